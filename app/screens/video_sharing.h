#pragma once
// The share commands' grid looks, and the social-app link.
//
// InstagramManager saves a movie to the library, finds the newest video there and opens the
// social app's library link on it through the address opener. No social app exists on the
// desktop: the opener refuses the scheme and the completion reports "cannot open". Every
// outcome reaches the completion on the main loop, failures included.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/ui/share_sheet.h"
#include "platform/base/result.h"
#include "platform/media/photo_library.h"

namespace platform::system {
class AddressOpener;
}

namespace korvane {

// The share commands of the command grid.
enum class Command { shareVideo, instagramColor };

struct CommandLook {
    const char* icon;      // rendered as a template
    const char* titleKey;  // localized
    std::optional<const char*> backImage;
};
CommandLook commandLook(Command command);
// Titles with a space wrap onto two lines, others keep to one.
int commandTitleLines(std::string_view title);

class InstagramManager {
  public:
    static constexpr const char* libraryLinkPrefix = "instagram://library?LocalIdentifier=";

    enum class Outcome { opened, saveFailed, cannotOpen, invalidLink, noVideo };
    struct Result {
        Outcome outcome = Outcome::opened;
        bool failure = false;
        std::optional<std::string> reason;
    };

    InstagramManager(platform::media::PhotoLibrary library,
                     std::shared_ptr<platform::system::AddressOpener> opener);

    // Saves, finds the newest video and opens the link; the completion runs on the main loop.
    void shareVideo(const std::filesystem::path& movie,
                    std::function<void(const Result&)> completion = {});

    // The newest video of the library by its time of creation (last change); none when empty.
    static std::optional<std::filesystem::path> newestVideo(
        const platform::media::PhotoLibrary& library);

  private:
    platform::media::PhotoLibrary library_;
    std::shared_ptr<platform::system::AddressOpener> opener_;
};

}  // namespace korvane
