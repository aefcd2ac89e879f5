#pragma once
// PhotoLibrary: the user's video folder ($XDG_VIDEOS_DIR/Korvane, else ~/Videos/Korvane;
// under KORVANE_HOME when set). Saving copies a finished movie in under a name made from
// its title and never replaces a video already there: "title.mp4", then "title 2.mp4", …

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"

namespace platform::media {

class PhotoLibrary {
  public:
    explicit PhotoLibrary(std::filesystem::path folder) : folder_(std::move(folder)) {}
    // The library in the app's current video folder.
    static PhotoLibrary standard();

    const std::filesystem::path& folder() const { return folder_; }

    // Copies the movie into the library; returns where it now is. The folder is created
    // when missing. Characters that cannot stand in a file name are replaced by "_"; the
    // extension is the movie's own. Nothing is left behind on failure.
    Result<std::filesystem::path> saveVideo(const std::filesystem::path& movie,
                                            std::string_view title) const;
    // The videos in the library, sorted by name.
    std::vector<std::filesystem::path> videos() const;

  private:
    std::filesystem::path folder_;
};

// The title as a file name: letters, digits, " ", "-", "_" and "." kept, anything else
// "_"; no leading "."; "video" when nothing is left.
std::string videoFileStem(std::string_view title);

}  // namespace platform::media
