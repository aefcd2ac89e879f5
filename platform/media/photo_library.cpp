/*
 * Keeps a folder of videos as a library. Saving copies a movie in under a name built from its
 * title by videoFileStem. Fetching lists the folder's visible regular files, each with a creation
 * date, newest first, and video() looks one up by its file name. Every save and fetch first passes
 * checkAccess against the status held in the object, which requestAuthorization and
 * setAuthorizationStatus change.
 */
#include "platform/media/photo_library.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/storage/app_folders.h"
#include "platform/storage/files.h"
#include "platform/storage/staged_file.h"

namespace platform::media {

namespace fs = std::filesystem;

namespace {

// Stems are cut to this many bytes, counted after the leading and trailing trims.
constexpr size_t kMaxStemLength = 120;

}  // namespace

std::string videoFileStem(std::string_view title) {
    std::string stem;
    for (char c : title) {
        // Bytes are tested one at a time, so each byte of a multi-byte UTF-8 character becomes its
        // own "_"; e.g. "Trip: day 1" gives "Trip_ day 1".
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == ' ' || c == '-' || c == '_' || c == '.';
        stem.push_back(plain ? c : '_');
    }
    while (!stem.empty() && (stem.front() == '.' || stem.front() == ' ')) stem.erase(stem.begin());
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    if (stem.size() > kMaxStemLength) stem.resize(kMaxStemLength);
    // A title of only dots and spaces, or an empty one, leaves an empty stem and "video" stands
    // in; e.g. "..." loses every leading dot and gives "video".
    return stem.empty() ? "video" : stem;
}

PhotoLibrary PhotoLibrary::standard() {
    return PhotoLibrary(storage::AppFolders::current().videos);
}

// Only denied and restricted refuse; notDetermined passes like authorized, so a library never
// asked still saves and fetches.
Status PhotoLibrary::checkAccess() const {
    if (status_ == PhotoLibraryAuthorizationStatus::denied ||
        status_ == PhotoLibraryAuthorizationStatus::restricted)
        return fail(Error("photos", EACCES, "Access to the video library was denied"));
    return {};
}

void PhotoLibrary::requestAuthorization(
    const std::function<void(PhotoLibraryAuthorizationStatus)>& done) {
    // Only notDetermined changes; a denied or restricted status stays and is passed to done as it
    // is.
    if (status_ == PhotoLibraryAuthorizationStatus::notDetermined)
        status_ = PhotoLibraryAuthorizationStatus::authorized;
    if (done) done(status_);
}

Result<fs::path> PhotoLibrary::saveVideo(const fs::path& movie, std::string_view title) const {
    if (auto allowed = checkAccess(); !allowed) return fail(allowed.error());
    std::error_code ec;
    // The movie must be a regular file, with symlinks followed; the error_code keeps a failed stat
    // from throwing and counts it as no movie.
    if (!fs::is_regular_file(movie, ec))
        return fail(Error("file", ENOENT, "no movie at " + movie.string()));
    if (auto created = storage::createFolders(folder_); !created) return fail(created.error());
    const std::string stem = videoFileStem(title);
    // extension() keeps the dot, e.g. ".mp4"; a movie without one gives names with no extension.
    const std::string extension = movie.extension().string();
    auto nameFor = [&](int number) {
        // Number 1 has no suffix: "Trip.mp4", then "Trip 2.mp4", "Trip 3.mp4".
        return folder_ / (stem + (number == 1 ? "" : " " + std::to_string(number)) + extension);
    };
    // Copy under a private name first, then link it to the first free name: a link refuses
    // a name that exists, so a video saved at the same moment is never replaced.
    auto staged = storage::StagedFile::create(nameFor(1));
    if (!staged) return fail(staged.error());
    if (auto copied = staged->copyFrom(movie); !copied) return fail(copied.error());
    // EEXIST moves on to the next number; any other error ends the save with that errno's text.
    // Names up to "stem 9999" are tried before giving up.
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
    // A folder that cannot be listed reads as holding no videos rather than as an error.
    if (!listed) return found;
    for (auto& path : *listed) {
        // Names starting with "." are skipped, as is anything that is not a regular file;
        // is_regular_file follows symlinks here.
        if (path.filename().string().front() != '.' && fs::is_regular_file(path))
            found.push_back(path);
    }
    return found;
}

namespace {

// The birth time where the file system keeps one, else the modification time.
fs::file_time_type creationDateOf(const fs::path& path) {
    struct statx info {};
    // statx fills only the fields the file system supports; stx_mask says whether the birth time
    // was one of them.
    if (statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &info) == 0) {
        const auto& stamp = (info.stx_mask & STATX_BTIME) ? info.stx_btime : info.stx_mtime;
        auto since = std::chrono::seconds(stamp.tv_sec) + std::chrono::nanoseconds(stamp.tv_nsec);
        // The seconds and nanoseconds since the epoch become a system_clock point, which from_sys
        // carries onto the file clock.
        return fs::file_time_type::clock::from_sys(std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(since)));
    }
    std::error_code ec;
    // Reached when statx fails; the error_code keeps a failure here from throwing.
    return fs::last_write_time(path, ec);
}

}  // namespace

Result<std::vector<VideoAsset>> PhotoLibrary::fetchVideosNewestFirst() const {
    if (auto allowed = checkAccess(); !allowed) return fail(allowed.error());
    std::vector<VideoAsset> assets;
    for (auto& path : videos())
        assets.push_back({path.filename().string(), path, creationDateOf(path)});
    // Newest date first; equal dates order by name descending, so "b.mp4" comes before "a.mp4".
    std::sort(assets.begin(), assets.end(), [](const VideoAsset& a, const VideoAsset& b) {
        if (a.creationDate != b.creationDate) return a.creationDate > b.creationDate;
        return a.localIdentifier > b.localIdentifier;
    });
    return assets;
}

Result<std::optional<VideoAsset>> PhotoLibrary::newestVideo() const {
    auto all = fetchVideosNewestFirst();
    if (!all) return fail(all.error());
    // An empty library is a success holding no video; only a failed fetch is returned as an error.
    if (all->empty()) return std::optional<VideoAsset>();
    return std::optional<VideoAsset>(all->front());
}

Result<std::optional<VideoAsset>> PhotoLibrary::video(std::string_view localIdentifier) const {
    if (auto allowed = checkAccess(); !allowed) return fail(allowed.error());
    const fs::path name(localIdentifier);
    // Only a plain, visible file name of this folder: no separators, no "." or "..".
    if (localIdentifier.empty() || name.has_parent_path() || localIdentifier == "." ||
        localIdentifier == ".." || localIdentifier.front() == '.' ||
        localIdentifier.find('/') != std::string_view::npos)
        return std::optional<VideoAsset>();
    const fs::path path = folder_ / name;
    std::error_code ec;
    // symlink_status does not follow links, so a symbolic link in the folder counts as no video,
    // as do a missing file and a failed stat.
    if (!fs::is_regular_file(fs::symlink_status(path, ec))) return std::optional<VideoAsset>();
    return std::optional<VideoAsset>(
        VideoAsset{std::string(localIdentifier), path, creationDateOf(path)});
}

}  // namespace platform::media
