/*
 * Takes exclusive flock locks on a file or a folder, either waiting for the lock or giving up when
 * another holder has it. Each entry point opens the target and locks it. It then either hands the
 * descriptor to a FileLock, which closes it on destruction, or closes the descriptor itself.
 */
#include "platform/storage/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace platform::storage {

namespace {

// Takes the lock of the open descriptor when it is free; none when another holder has it.
// The descriptor is the lock's from then on, or closed.
Result<std::optional<int>> tryLock(int fd, const std::filesystem::path& file) {
    // EINTR is retried. Any other failure closes the descriptor; EWOULDBLOCK means another holder
    // has the lock and is returned as an empty optional, not as an error.
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EINTR) continue;
        ::close(fd);
        if (error == EWOULDBLOCK) return std::optional<int>();
        return fail(Error("file", error, file.string() + ": " + std::strerror(error)));
    }
    return std::optional<int>(fd);
}

}  // namespace

Result<std::optional<FileLock>> FileLock::tryAcquire(const std::filesystem::path& file) {
    // O_CREAT creates a missing lock file with owner-only permissions, and O_NOFOLLOW makes the
    // open fail when the path is a symbolic link.
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return fail(Error("file", errno, file.string() + ": " + std::strerror(errno)));
    auto locked = tryLock(fd, file);
    if (!locked) return fail(locked.error());
    if (!*locked) return std::optional<FileLock>();
    return std::optional<FileLock>(FileLock(**locked));
}

Result<std::optional<FileLock>> FileLock::tryAcquireFolder(const std::filesystem::path& folder) {
    // The folder is opened read-only, which is all that flock needs.
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return fail(Error("file", errno, folder.string() + ": " + std::strerror(errno)));
    auto locked = tryLock(fd, folder);
    if (!locked) return fail(locked.error());
    if (!*locked) return std::optional<FileLock>();
    return std::optional<FileLock>(FileLock(**locked));
}

Result<FileLock> FileLock::acquire(const std::filesystem::path& file) {
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return fail(Error("file", errno, file.string() + ": " + std::strerror(errno)));
    // Blocks until the lock is free; only interrupted waits are retried.
    while (::flock(fd, LOCK_EX) != 0) {
        const int error = errno;
        if (error == EINTR) continue;
        ::close(fd);
        return fail(Error("file", error, file.string() + ": " + std::strerror(error)));
    }
    return FileLock(fd);
}

// The moved-from object is left holding -1, so its destructor closes nothing.
FileLock::FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        // Closing the old descriptor releases any lock this object held before it takes over the
        // other one's.
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FileLock::~FileLock() {
    if (fd_ >= 0) ::close(fd_);  // closing the last descriptor releases the lock
}

}  // namespace platform::storage
