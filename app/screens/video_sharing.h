#pragma once
// Saving and sharing a finished dance video.
//
// saveVideoToPhotos copies the movie into the photo library (the user's Videos folder) on a
// queue of its own, logs end_saving there with the caller's properties, and then calls the
// completion on the main loop with how it went: the saved file, or why it failed.
//
// The share panel offers the file to the desktop: save it to Videos, copy its path, or open
// its folder. shareFinished() logs end_sharing for the panel's outcome (status = completed;
// shareType = the activity, only when completed) and says whether the "savedToCamera"
// confirmation is due: only when a save to Videos completed.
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

#include "app/core/pe_analytics.h"
#include "platform/base/result.h"
#include "platform/media/photo_library.h"
#include "platform/ui/share/share_activity.h"

namespace platform::system {
class AddressOpener;
}

namespace korvane {

using AnalyticsLog = std::function<void(PeAnalytics::Event, const PeAnalytics::Properties&)>;

struct SaveOutcome {
    bool success = false;
    std::optional<std::filesystem::path> saved;  // where the library keeps it
    std::optional<std::string> reason;           // why it failed
};

// The title the library names saved dance videos after.
inline constexpr const char* kSavedVideoTitle = "Korvane dance";

void saveVideoToPhotos(const std::filesystem::path& url, const PeAnalytics::Properties& params,
                       const platform::media::PhotoLibrary& library, const AnalyticsLog& log,
                       std::function<void(const SaveOutcome&)> completion);

// The share panel's activities are platform::ui::share_activity; their ids go into shareType.
namespace share_activity = platform::ui::share_activity;

// Logs end_sharing; true when the "savedToCamera" confirmation is to be shown.
bool shareFinished(const PeAnalytics::Properties& params,
                   const std::optional<std::string>& activityType, bool completed,
                   const AnalyticsLog& log);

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
