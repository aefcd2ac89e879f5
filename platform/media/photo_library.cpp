#include "platform/media/photo_library.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/storage/app_folders.h"
#include "platform/storage/files.h"

namespace platform::media {

namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxStemLength = 120;

Error errnoError(const std::string& what, const fs::path& path) {
    return Error("file", errno, what + " " + path.string() + ": " + std::strerror(errno));
}

}  // namespace

std::string videoFileStem(std::string_view title) {
    std::string stem;
    for (char c : title) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == ' ' || c == '-' || c == '_' || c == '.';
        stem.push_back(plain ? c : '_');
    }
    while (!stem.empty() && (stem.front() == '.' || stem.front() == ' ')) stem.erase(stem.begin());
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    if (stem.size() > kMaxStemLength) stem.resize(kMaxStemLength);
    return stem.empty() ? "video" : stem;
}

PhotoLibrary PhotoLibrary::standard() {
    return PhotoLibrary(storage::AppFolders::current().videos);
}

Result<fs::path> PhotoLibrary::saveVideo(const fs::path& movie, std::string_view title) const {
    std::error_code ec;
    if (!fs::is_regular_file(movie, ec))
        return fail(Error("file", ENOENT, "no movie at " + movie.string()));
    if (auto created = storage::createFolders(folder_); !created) return fail(created.error());
    // Copy under a private name first, then link it to the first free name: link() refuses
    // a name that exists, so a video saved at the same moment is never replaced.
    fs::path staging =
        folder_ / (".saving-" + std::to_string(::getpid()) + "-" + movie.filename().string());
    if (auto copied = storage::copyReplacing(movie, staging); !copied) {
        ::unlink(staging.c_str());
        return fail(copied.error());
    }
    const std::string stem = videoFileStem(title);
    const std::string extension = movie.extension().string();
    for (int number = 1; number < 10000; ++number) {
        fs::path target =
            folder_ / (stem + (number == 1 ? "" : " " + std::to_string(number)) + extension);
        if (::link(staging.c_str(), target.c_str()) == 0) {
            ::unlink(staging.c_str());
            return target;
        }
        if (errno != EEXIST) {
            Error error = errnoError("cannot save the video as", target);
            ::unlink(staging.c_str());
            return fail(error);
        }
    }
    ::unlink(staging.c_str());
    return fail("too many videos named \"" + stem + "\"");
}

std::vector<fs::path> PhotoLibrary::videos() const {
    std::vector<fs::path> found;
    auto listed = storage::listFolder(folder_);
    if (!listed) return found;
    for (auto& path : *listed) {
        if (path.filename().string().front() != '.' && fs::is_regular_file(path))
            found.push_back(path);
    }
    return found;
}

}  // namespace platform::media
