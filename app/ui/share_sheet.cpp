/*
 * Shares or saves an exported file. presentShareSheet builds the platform share panel and wires in
 * the pasteboard, an optional folder opener and a video saver that goes through saveVideoToPhotos.
 * Saving runs on one serial background queue and reports back on the main loop. When the panel
 * closes, shareFinished logs the result and reports whether the user chose save-to-videos. In that
 * case a "saved" alert is shown on the screen, if the screen still exists.
 */
#include "app/ui/share_sheet.h"

#include <system_error>

#include "app/ui/bottom_sheet_alert.h"
#include "platform/dispatch/main_loop.h"
#include "platform/media/photo_library.h"
#include "platform/system/folder_opener.h"
#include "platform/system/localized_strings.h"
#include "platform/ui/screens/view_controller.h"
#include "platform/ui/share/share_panel.h"
#include "platform/ui/view/window.h"

namespace korvane {

namespace ui = platform::ui;
namespace dispatch = platform::dispatch;
namespace fs = std::filesystem;
using Key = PeAnalytics::PropertyKey;

const dispatch::QueuePtr& photoLibraryQueue() {
    // A function-local static, created once on the first call; having one serial queue means saves
    // run one after another.
    static const dispatch::QueuePtr queue = dispatch::makeSerialQueue("photo-library");
    return queue;
}

void saveVideoToPhotos(const fs::path& url, const PeAnalytics::Properties& params,
                       const platform::media::PhotoLibrary& library, const AnalyticsLog& log,
                       std::function<void(const SaveOutcome&)> completion) {
    photoLibraryQueue()->async([url, params, library, log, completion = std::move(completion)] {
        SaveOutcome outcome;
        // On failure, the error's description becomes the reason; the end_saving event is logged
        // either way.
        auto saved = library.saveVideo(url, kSavedVideoTitle);
        if (saved) {
            outcome.success = true;
            outcome.saved = *saved;
        } else {
            outcome.reason = saved.error().describe();
        }
        if (log) log(PeAnalytics::Event::end_saving, params);
        // The completion always runs on the main loop, so it can touch the UI.
        if (completion) dispatch::main().async([completion, outcome] { completion(outcome); });
    });
}

bool shareFinished(const PeAnalytics::Properties& params,
                   const std::optional<std::string>& activityType, bool completed,
                   const AnalyticsLog& log) {
    auto properties = params;
    // The status records completion; the share type is added only for completed shares with a
    // known activity.
    properties.insert_or_assign(Key::status, completed);
    if (completed && activityType) properties.insert_or_assign(Key::shareType, *activityType);
    if (log) log(PeAnalytics::Event::end_sharing, properties);
    // An empty activity never equals the save-to-videos name, so only a completed save returns
    // true.
    return completed && activityType == std::string(share_activity::saveToVideos);
}

std::shared_ptr<ui::SharePanel> presentShareSheet(const std::filesystem::path& file,
                                                  const PeAnalytics::Properties& params,
                                                  ui::ViewController& screen,
                                                  const ShareSheetServices& services,
                                                  std::function<void()> finished) {
    ui::ShareServices panelServices;
    panelServices.pasteboard = services.pasteboard;
    if (auto opener = services.folderOpener) {
        panelServices.openFolder = [opener](const std::filesystem::path& folder) {
            return opener->open(folder);
        };
    }
    // Saves started from the panel log no analytics, since they pass empty params and a null log.
    // A failure with no reason reports "failed".
    panelServices.saveVideo = [](const std::filesystem::path& movie,
                                 std::function<void(platform::Status)> done) {
        saveVideoToPhotos(
            movie, {}, platform::media::PhotoLibrary::standard(), nullptr,
            [done](const SaveOutcome& outcome) {
                done(outcome.success
                         ? platform::Status{}
                         : platform::Status(platform::fail(outcome.reason.value_or("failed"))));
            });
    };
    auto panel = ui::SharePanel::create(file, panelServices);
    std::error_code error;
    // The error_code overload reports a missing or unreadable path as not a directory instead of
    // throwing. A folder can't be saved as a video, so that activity is hidden.
    if (std::filesystem::is_directory(file, error)) {
        panel->setExcludedActivities({share_activity::saveToVideos});
    }
    // The pointer is weak so the pending panel does not keep the screen alive. If the screen is
    // gone, no alert shows, but finished still runs.
    std::weak_ptr<ui::ViewController> weak = screen.weak_from_this();
    panel->setCompletion([weak, params, finished = std::move(finished)](
                             std::optional<std::string> activity, bool completed) {
        const bool confirm =
            shareFinished(params, activity, completed,
                          [](PeAnalytics::Event event, const PeAnalytics::Properties& properties) {
                              PeAnalytics::log(event, properties);
                          });
        if (confirm) {
            if (auto presenter = weak.lock()) {
                Alert saved;
                saved.title = platform::system::localized("savedToCamera");
                saved.style = Alert::Style::alert;
                saved.first =
                    Alert::Action{std::string("Ok"), Alert::Action::Style::defaultStyle, nullptr};
                presentAlert(saved, *presenter);
            }
        }
        if (finished) finished();
    });
    // The panel is modal: it covers the whole window (the tab bar too), so nothing below it
    // takes a touch while it shows.
    ui::View* window = screen.view()->window();
    panel->present(window ? *window : *screen.view());
    return panel;
}

}  // namespace korvane
