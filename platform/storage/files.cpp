/*
 * File helpers built on std::filesystem and POSIX calls, where failures come back as Error values
 * of domain "file" instead of exceptions. Whole-file writes go through writeAll, which fills a
 * StagedFile and commits it over the target. Reads come from readText, which reads any path it can
 * open, or from readRegularFile, which checks the type and size of the descriptor it actually
 * opened before reading and keeps checking the size while it reads. Moves try a plain rename, then
 * clear the target and rename again, and only then copy. Names from outside are checked with
 * isSafePathSegment before they are joined into a path.
 */
#include "platform/storage/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/storage/staged_file.h"

namespace platform::storage {

namespace {

// The code is the error_code's value, so callers can compare it with errno constants; the message
// joins the action, the path and the system's text.
Error fileError(const std::string& what, const fs::path& path, const std::error_code& ec) {
    return Error("file", ec.value(), what + " " + path.string() + ": " + ec.message());
}

// Each step returns at its first failure; the target is only touched by commitReplacing, after all
// the bytes have been written to the staged file.
Status writeAll(const fs::path& file, const char* data, size_t size) {
    auto staged = StagedFile::create(file);
    if (!staged) return fail(staged.error());
    if (auto written = staged->write(data, size); !written) return written;
    return staged->commitReplacing();
}

// Owns one descriptor and closes it on scope exit, so every early return in readRegularFile
// releases it; -1 means there is nothing to close.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// Picks the largest unit that divides the size exactly: 16777216 gives "16 MB", 2048 gives "2 KB",
// 1536 gives "1536 bytes", and 0 gives "0 MB".
std::string sizeText(size_t bytes) {
    if (bytes % (1024 * 1024) == 0) return std::to_string(bytes / (1024 * 1024)) + " MB";
    if (bytes % 1024 == 0) return std::to_string(bytes / 1024) + " KB";
    return std::to_string(bytes) + " bytes";
}

}  // namespace

Status createFolders(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fail(fileError("cannot create folder", folder, ec));
    // The second check turns a path that exists but is not a folder into an ENOTDIR error,
    // whatever create_directories reported for it.
    if (!fs::is_directory(folder, ec))
        return fail(Error("file", ENOTDIR, "not a folder: " + folder.string()));
    return {};
}

Status removeItem(const fs::path& path) {
    std::error_code ec;
    // With an error_code, a path that is already missing is not an error; only a removal that
    // fails is.
    fs::remove_all(path, ec);
    if (ec) return fail(fileError("cannot remove", path, ec));
    return {};
}

Status moveReplacing(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    // symlink_status looks at the link itself, so a dangling link still counts as something to
    // move.
    if (!fs::exists(fs::symlink_status(from, ec))) {
        return fail(Error("file", ENOENT, "nothing to move at " + from.string()));
    }
    fs::rename(from, to, ec);
    if (!ec) return {};
    // A folder in the way, or another file system: clear the target and copy.
    std::error_code removeError;
    // Its error is ignored because the rename or the copy that follows reports the failure that
    // matters.
    fs::remove_all(to, removeError);
    fs::rename(from, to, ec);
    if (!ec) return {};
    // The last resort, for a move across file systems: a recursive copy over the target, then the
    // source is removed.
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    if (ec) return fail(fileError("cannot move to", to, ec));
    fs::remove_all(from, ec);
    return {};
}

Status copyReplacing(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec) return fail(fileError("cannot copy to", to, ec));
    return {};
}

Status writeAtomically(const fs::path& file, std::string_view content) {
    return writeAll(file, content.data(), content.size());
}

Status writeAtomically(const fs::path& file, const Bytes& content) {
    return writeAll(file, reinterpret_cast<const char*>(content.data()), content.size());
}

Result<std::string> readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    // Every open failure is reported with ENOENT, whatever the underlying cause.
    if (!in) return fail(Error("file", ENOENT, "cannot open " + file.string()));
    std::ostringstream buffer;
    buffer << in.rdbuf();
    // Only bad() counts as a failure here; an empty file yields an empty string.
    if (in.bad()) return fail(Error("file", EIO, "cannot read " + file.string()));
    return buffer.str();
}

Result<std::string> readRegularFile(const std::filesystem::path& file, size_t maxBytes) {
    // Non-blocking, so that opening a pipe with no writer returns at once; the type is then
    // checked on what was opened, never on the name (which may change in between).
    Descriptor in{::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    if (in.fd < 0) {
        const int error = errno;
        if (error == ENOENT) return fail(Error("file", ENOENT, "there is no such file"));
        return fail(
            Error("file", error, std::string("it cannot be opened: ") + std::strerror(error)));
    }
    // fstat runs on the descriptor, not the name, so a file swapped in after open cannot slip past
    // the type and size checks.
    struct stat info {};
    if (::fstat(in.fd, &info) != 0) {
        const int error = errno;
        return fail(
            Error("file", error, std::string("it cannot be read: ") + std::strerror(error)));
    }
    if (!S_ISREG(info.st_mode)) return fail(Error("file", EINVAL, "it is not a regular file"));
    const std::string tooLarge = "it is larger than " + sizeText(maxBytes);
    // The declared size is checked before any read: with maxBytes 1024, a file of 2048 bytes fails
    // with EFBIG without a byte being read.
    if (info.st_size < 0 || static_cast<uint64_t>(info.st_size) > maxBytes)
        return fail(Error("file", EFBIG, tooLarge));
    std::string content;
    content.reserve(static_cast<size_t>(info.st_size));
    char buffer[64 * 1024];
    while (true) {
        const ssize_t got = ::read(in.fd, buffer, sizeof buffer);
        if (got < 0) {
            // A read interrupted by a signal is retried, not reported.
            if (errno == EINTR) continue;
            const int error = errno;
            return fail(
                Error("file", error, std::string("it cannot be read: ") + std::strerror(error)));
        }
        if (got == 0) break;
        // A file that grows while it is read is held to the same bound.
        if (content.size() + static_cast<size_t>(got) > maxBytes)
            return fail(Error("file", EFBIG, tooLarge));
        content.append(buffer, static_cast<size_t>(got));
    }
    return content;
}

// Reads through readText, so it shares that function's errors; the text's bytes are copied into
// the vector.
Result<Bytes> readBytes(const fs::path& file) {
    auto text = readText(file);
    if (!text) return fail(text.error());
    return Bytes(text->begin(), text->end());
}

// Any error, including no permission to look, reads as false.
bool fileExists(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

bool folderExists(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

Result<std::vector<fs::path>> listFolder(const fs::path& folder) {
    std::error_code ec;
    std::vector<fs::path> entries;
    // The loop stops at the first error from construction or from increment, and a partial list is
    // then dropped in favour of the error.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        entries.push_back(it->path());
    }
    if (ec) return fail(fileError("cannot list", folder, ec));
    std::sort(entries.begin(), entries.end());
    return entries;
}

bool isSafePathSegment(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    // The explicit length 3 keeps the NUL in the set; a plain literal would end before it. "a/b"
    // fails, while "..." passes.
    return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

Status checkSafePathSegment(std::string_view name, std::string_view what) {
    if (isSafePathSegment(name)) return {};
    return fail(
        Error("file", EINVAL,
              std::string(what) + " is not a safe file name: \"" + std::string(name) + "\""));
}

}  // namespace platform::storage
