#pragma once
// Sharing and saving a file from any screen: the share screen's finished video, the avatar
// list's avatar folder (developer switch).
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
// presentShareSheet covers the screen's window (its root view when it has none) with the
// share panel for `file`: the panel is modal, nothing below it (the tab bar included) takes a
// touch while it shows. The screen removes the panel when it goes away first. When the
// panel finishes it logs end_sharing with `params` (status = completed, shareType = the
// activity when completed), and after a completed "Save to Videos" it shows the
// "savedToCamera" alert on the screen if the screen is still there; `finished` runs last.
// A folder is offered without "Save to Videos" (only a movie can go to the videos). The panel
// holds the screen weakly and removes itself when finished.
//
// Main loop only.

#include <filesystem>
#include <functional>
#include <memory>

#include "app/core/pe_analytics.h"
#include "platform/dispatch/queue.h"
#include "platform/media/photo_library.h"
#include "platform/ui/share/share_activity.h"

namespace platform::system {
class FolderOpener;
}
namespace platform::ui {
class Pasteboard;
class SharePanel;
class ViewController;
}  // namespace platform::ui

namespace korvane {

using AnalyticsLog = std::function<void(PeAnalytics::Event, const PeAnalytics::Properties&)>;

struct SaveOutcome {
    bool success = false;
    std::optional<std::filesystem::path> saved;  // where the library keeps it
    std::optional<std::string> reason;           // why it failed
};

// The title the library names saved dance videos after.
inline constexpr const char* kSavedVideoTitle = "Korvane dance";

// The queue every save to the photo library runs on, one save at a time.
const platform::dispatch::QueuePtr& photoLibraryQueue();

void saveVideoToPhotos(const std::filesystem::path& url, const PeAnalytics::Properties& params,
                       const platform::media::PhotoLibrary& library, const AnalyticsLog& log,
                       std::function<void(const SaveOutcome&)> completion);

// The share panel's activities are platform::ui::share_activity; their ids go into shareType.
namespace share_activity = platform::ui::share_activity;

// Logs end_sharing; true when the "savedToCamera" confirmation is to be shown.
bool shareFinished(const PeAnalytics::Properties& params,
                   const std::optional<std::string>& activityType, bool completed,
                   const AnalyticsLog& log);

// What the panel's activities use besides the photo library.
struct ShareSheetServices {
    // "Open folder": shows the file's folder in the desktop's file manager.
    std::shared_ptr<platform::system::FolderOpener> folderOpener;
    // "Copy file path".
    std::shared_ptr<platform::ui::Pasteboard> pasteboard;
};

std::shared_ptr<platform::ui::SharePanel> presentShareSheet(const std::filesystem::path& file,
                                                            const PeAnalytics::Properties& params,
                                                            platform::ui::ViewController& screen,
                                                            const ShareSheetServices& services,
                                                            std::function<void()> finished = {});

}  // namespace korvane
