#include "platform/storage/json_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace platform::storage {

using nlohmann::json;

namespace {

struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

std::string sizeText(size_t bytes) {
    if (bytes % (1024 * 1024) == 0) return std::to_string(bytes / (1024 * 1024)) + " MB";
    if (bytes % 1024 == 0) return std::to_string(bytes / 1024) + " KB";
    return std::to_string(bytes) + " bytes";
}

// The whole content of a regular file, or why it cannot be had.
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
    struct stat info {};
    if (::fstat(in.fd, &info) != 0) {
        const int error = errno;
        return fail(
            Error("file", error, std::string("it cannot be read: ") + std::strerror(error)));
    }
    if (!S_ISREG(info.st_mode)) return fail(Error("file", EINVAL, "it is not a regular file"));
    const std::string tooLarge = "it is larger than " + sizeText(maxBytes);
    if (info.st_size < 0 || static_cast<uint64_t>(info.st_size) > maxBytes)
        return fail(Error("file", EFBIG, tooLarge));
    std::string content;
    content.reserve(static_cast<size_t>(info.st_size));
    char buffer[64 * 1024];
    while (true) {
        const ssize_t got = ::read(in.fd, buffer, sizeof buffer);
        if (got < 0) {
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

}  // namespace

int jsonNestingDepth(std::string_view text, int stopAt) {
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        switch (c) {
            case '"':
                inString = true;
                break;
            case '[':
            case '{':
                if (++depth > deepest) {
                    deepest = depth;
                    if (deepest > stopAt) return deepest;
                }
                break;
            case ']':
            case '}':
                if (depth > 0) --depth;
                break;
            default:
                break;
        }
    }
    return deepest;
}

Result<json> readJsonObjectFile(const std::filesystem::path& file, JsonFileLimits limits) {
    auto text = readRegularFile(file, limits.maxBytes);
    if (!text) return fail(text.error());
    if (jsonNestingDepth(*text, limits.maxDepth) > limits.maxDepth) {
        return fail(
            Error("file", EINVAL,
                  "it is nested deeper than " + std::to_string(limits.maxDepth) + " levels"));
    }
    try {
        json values = json::parse(*text);
        if (!values.is_object()) return fail(Error("file", EINVAL, "it holds no JSON object"));
        return values;
    } catch (const json::exception& error) {
        // "[json.exception.parse_error.101] parse error at line 1, column 3: ..."
        std::string cause = error.what();
        if (auto end = cause.find("] "); end != std::string::npos) cause = cause.substr(end + 2);
        return fail(Error("file", EINVAL, cause));
    }
}

}  // namespace platform::storage
