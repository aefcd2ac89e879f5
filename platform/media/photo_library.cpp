#include "platform/media/photo_library.h"

#include <cerrno>
#include <cstring>

#include "platform/storage/app_folders.h"
#include "platform/storage/files.h"
#include "platform/storage/staged_file.h"

namespace platform::media {

namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxStemLength = 120;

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
    const std::string stem = videoFileStem(title);
    const std::string extension = movie.extension().string();
    auto nameFor = [&](int number) {
        return folder_ / (stem + (number == 1 ? "" : " " + std::to_string(number)) + extension);
    };
    // Copy under a private name first, then link it to the first free name: a link refuses
    // a name that exists, so a video saved at the same moment is never replaced.
    auto staged = storage::StagedFile::create(nameFor(1));
    if (!staged) return fail(staged.error());
    if (auto copied = staged->copyFrom(movie); !copied) return fail(copied.error());
    for (int number = 1; number < 10000; ++number) {
        fs::path target = nameFor(number);
        auto linked = staged->commitWithoutReplacing(target);
        if (linked) return target;
        if (staged->isCommitted()) return target;  // in place; only the folder's flush failed
        if (int code = linked.error().code; code != EEXIST)
            return fail(
                Error("file", code,
                      "cannot save the video as " + target.string() + ": " + std::strerror(code)));
    }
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
