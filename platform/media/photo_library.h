#pragma once
// PhotoLibrary: the user's video folder ($XDG_VIDEOS_DIR/Korvane, else ~/Videos/Korvane;
// under KORVANE_HOME when set). Saving copies a finished movie in under a name made from
// its title and never replaces a video already there: "title.mp4", then "title 2.mp4", …
//
// Fetching lists the videos newest first by creation date (the file's birth time where the
// file system keeps one, else its modification time; equal dates fall back to the name).
// Each carries a local identifier, its file name in the library, which stays the same for as
// long as the video is there; identifiers never name anything outside the folder.
//
// Access: Linux asks no question, so a library is authorised unless its owner records
// another answer (the permissions screen, tests). Denied or restricted, saving and fetching
// fail with "Access to the video library was denied" and the library is left alone.
//
// Threads: a value; any thread, one call at a time per object.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"

namespace platform::media {

enum class PhotoLibraryAuthorizationStatus { notDetermined, restricted, denied, authorized };

// One video of the library.
struct VideoAsset {
    std::string localIdentifier;  // the file name in the library
    std::filesystem::path path;
    std::filesystem::file_time_type creationDate;
};

class PhotoLibrary {
  public:
    explicit PhotoLibrary(
        std::filesystem::path folder,
        PhotoLibraryAuthorizationStatus status = PhotoLibraryAuthorizationStatus::authorized)
        : folder_(std::move(folder)), status_(status) {}
    // The library in the app's current video folder.
    static PhotoLibrary standard();

    const std::filesystem::path& folder() const { return folder_; }

    PhotoLibraryAuthorizationStatus authorizationStatus() const { return status_; }
    void setAuthorizationStatus(PhotoLibraryAuthorizationStatus status) { status_ = status; }
    // Answers at once on the calling thread: a status not yet determined becomes authorised.
    void requestAuthorization(const std::function<void(PhotoLibraryAuthorizationStatus)>& done);

    // Every video, newest first.
    Result<std::vector<VideoAsset>> fetchVideosNewestFirst() const;
    // The newest video; none in an empty library.
    Result<std::optional<VideoAsset>> newestVideo() const;
    // The video of a local identifier; none when it is gone or the identifier is not a plain
    // file name of this library.
    Result<std::optional<VideoAsset>> video(std::string_view localIdentifier) const;

    // Copies the movie into the library; returns where it now is. The folder is created
    // when missing. Characters that cannot stand in a file name are replaced by "_"; the
    // extension is the movie's own. Nothing is left behind on failure.
    Result<std::filesystem::path> saveVideo(const std::filesystem::path& movie,
                                            std::string_view title) const;
    // The videos in the library, sorted by name.
    std::vector<std::filesystem::path> videos() const;

  private:
    Status checkAccess() const;

    std::filesystem::path folder_;
    PhotoLibraryAuthorizationStatus status_;
};

// The title as a file name: letters, digits, " ", "-", "_" and "." kept, anything else
// "_"; no leading "."; "video" when nothing is left.
std::string videoFileStem(std::string_view title);

}  // namespace platform::media
