/*
 * Writes a file under a hidden name tagged with the process id beside its target, and makes it
 * visible under the target's name only on commit. create opens the private name exclusively; write
 * and copyFrom append through the open descriptor. A commit flushes and closes that descriptor,
 * then renames over the target or links to a name that must not exist, and finally fsyncs the
 * folder. discard runs from the destructor, from move assignment and after a failed flush or
 * publish (but not after a link onto an existing name); it closes the descriptor and unlinks the
 * private file unless the commit went through. Failures are Error values in the "file" domain
 * carrying the errno.
 */
#include "platform/storage/staged_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <utility>

namespace platform::storage {

namespace fs = std::filesystem;

namespace {

// The code defaults to errno as it stands at the call. Callers that made another system call since
// pass the code they saved, as syncFolder does after close and commitWithoutReplacing does before
// discard.
Error errnoError(const std::string& what, const fs::path& path, int code = errno) {
    return Error("file", code, what + " " + path.string() + ": " + std::strerror(code));
}

}  // namespace

fs::path StagedFile::privateNameFor(const fs::path& target) {
    // There is one generator per thread, seeded once, so concurrent callers need no lock. Example:
    // target /a/b.json gives /a/.b.json.staged-1234-<random> in process 1234.
    static thread_local std::mt19937_64 random{std::random_device{}()};
    return target.parent_path() / ("." + target.filename().string() + StagedFile::kNameMarker +
                                   std::to_string(::getpid()) + "-" + std::to_string(random()));
}

Result<StagedFile> StagedFile::create(fs::path target, mode_t mode) {
    if (target.filename().empty())
        return fail(Error("file", EINVAL, "not a file name: " + target.string()));
    // O_EXCL makes an existing name fail with EEXIST instead of opening another file. Each
    // collision draws a new random name. The ninth failure (attempt 8), or any other errno, ends
    // the loop.
    for (int attempt = 0;; ++attempt) {
        fs::path path = privateNameFor(target);
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) return StagedFile(std::move(target), std::move(path), fd);
        if (errno != EEXIST || attempt == 8) return fail(errnoError("cannot create", path));
    }
}

StagedFile::StagedFile(fs::path target, fs::path path, int fd)
    : target_(std::move(target)), path_(std::move(path)), fd_(fd) {}

// The moved-from object is left with fd -1 and an empty path, so its destructor neither closes the
// descriptor nor unlinks the file this object now owns.
StagedFile::StagedFile(StagedFile&& other) noexcept
    : target_(std::move(other.target_)),
      path_(std::move(other.path_)),
      fd_(std::exchange(other.fd_, -1)),
      flushed_(other.flushed_),
      committed_(other.committed_) {
    other.path_.clear();
}

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept {
    if (this != &other) {
        // The file this object was staging is dropped first; a committed one stays where it is.
        discard();
        target_ = std::move(other.target_);
        path_ = std::move(other.path_);
        fd_ = std::exchange(other.fd_, -1);
        flushed_ = other.flushed_;
        committed_ = other.committed_;
        other.path_.clear();
    }
    return *this;
}

StagedFile::~StagedFile() {
    discard();
}

void StagedFile::discard() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    // A committed file lives under its published name, so only an uncommitted private name is
    // unlinked. Clearing path_ makes a second call do nothing.
    if (!committed_ && !path_.empty()) {
        ::unlink(path_.c_str());
        path_.clear();
    }
}

Status StagedFile::write(std::string_view bytes) {
    return write(bytes.data(), bytes.size());
}

Status StagedFile::write(const void* data, size_t size) {
    // After flush or discard the descriptor is gone, so nothing more can be appended.
    if (fd_ < 0) return fail(Error("file", EBADF, "no longer open: " + target_.string()));
    const char* bytes = static_cast<const char*>(data);
    size_t written = 0;
    // write may accept only part of the bytes, so the loop continues from where it stopped. EINTR
    // retries the call. Any other error returns, and the bytes already written stay in the private
    // file.
    while (written < size) {
        ssize_t n = ::write(fd_, bytes + written, size - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errnoError("cannot write", path_));
        }
        written += static_cast<size_t>(n);
    }
    return {};
}

Status StagedFile::copyFrom(const fs::path& source) {
    int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return fail(errnoError("cannot open", source));
    // The source is read in 1 MiB chunks through one buffer; a zero-byte read marks its end.
    std::string buffer(1 << 20, '\0');
    Status status;
    for (;;) {
        ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            status = fail(errnoError("cannot read", source));
            break;
        }
        if (n == 0) break;
        status = write(buffer.data(), static_cast<size_t>(n));
        // A failed write stops the copy; the source is closed either way.
        if (!status) break;
    }
    ::close(in);
    return status;
}

Status StagedFile::flush() {
    // flushed_ makes flush repeatable. A commitWithoutReplacing that failed with EEXIST has
    // already flushed and closed the descriptor, so the retry under another name would otherwise
    // fail with EBADF.
    if (flushed_) return {};
    if (fd_ < 0) return fail(Error("file", EBADF, "discarded: " + target_.string()));
    // fsync reaches what others wrote to the file by name as well: it flushes the file.
    if (::fsync(fd_) != 0) return fail(errnoError("cannot flush", path_));
    // The descriptor is closed before publishing, so nothing can be appended after the data
    // reached the disk. A close error counts as a failed flush.
    int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) return fail(errnoError("cannot flush", path_));
    flushed_ = true;
    return {};
}

Status StagedFile::syncFolder() {
    fs::path folder = target_.parent_path();
    // A bare file name has an empty parent, which means the current folder.
    if (folder.empty()) folder = ".";
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fail(errnoError("cannot open the folder", folder));
    // Syncing the folder makes the new name entry durable, not only the file's content.
    int synced = ::fsync(fd);
    // errno is saved before close can overwrite it.
    int code = errno;
    ::close(fd);
    if (synced != 0) return fail(errnoError("cannot flush the folder", folder, code));
    return {};
}

Status StagedFile::commitReplacing() {
    // A committed file, or a discarded one (path_ cleared), has nothing left to publish.
    if (committed_ || path_.empty())
        return fail(Error("file", EINVAL, "nothing staged for " + target_.string()));
    auto flushed = flush();
    // rename is skipped when the flush failed; either failure removes the private file.
    if (flushed && ::rename(path_.c_str(), target_.c_str()) != 0)
        flushed = fail(errnoError("cannot replace", target_));
    if (!flushed) {
        discard();
        return flushed;
    }
    // From here the target holds the bytes, so a failed folder sync is reported but nothing is
    // discarded.
    committed_ = true;
    return syncFolder();
}

Status StagedFile::commitWithoutReplacing() {
    return commitWithoutReplacing(target_);
}

Status StagedFile::commitWithoutReplacing(const fs::path& otherName) {
    if (committed_ || path_.empty())
        return fail(Error("file", EINVAL, "nothing staged for " + target_.string()));
    // link cannot work across file systems, and the private file sits in the target's folder, so
    // only names in that folder are accepted. This refusal leaves the file staged.
    if (otherName.parent_path() != target_.parent_path())
        return fail(Error("file", EXDEV,
                          "not in the folder of " + target_.string() + ": " + otherName.string()));
    if (auto flushed = flush(); !flushed) {
        discard();
        return flushed;
    }
    // link fails with EEXIST on a name that exists, so no existing file is replaced. On success
    // the data has two names, and the private one is then unlinked.
    if (::link(path_.c_str(), otherName.c_str()) != 0) {
        int code = errno;
        // The name is taken: stay staged so another one can be tried.
        if (code != EEXIST) discard();
        return fail(errnoError("cannot create", otherName, code));
    }
    // target_ becomes the name actually taken, so target() reports where the file ended up.
    target_ = otherName;
    ::unlink(path_.c_str());
    committed_ = true;
    return syncFolder();
}

}  // namespace platform::storage
