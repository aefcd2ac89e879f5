#pragma once
// ProcessingViewModel: the state of the screen that follows a dance video's production.
// It shows the production's progress, asks once for notification permission when the
// progress first passes 0.3 and the person has finished at least two videos before, counts
// a finished video under "numberOfRecordedVideo" and asks for the share screen. A production
// that fails becomes an alert with the reason and a way back; closing (confirmed in a bottom
// sheet) cancels the production, so an abandoned one never renders on and never replaces the
// movie a later share screen saves.
//
// Thread: main loop. The production publishes from its own queue; every subscription here
// re-delivers on the main loop. bind() subscribes and starts the production (which does
// nothing when it already runs, the usual case: the preview started it).

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/core/alert.h"
#include "app/core/pe_analytics.h"
#include "app/engagement/remote_notification.h"
#include "platform/base/cancellable.h"
#include "platform/reactive/published.h"

namespace korvane {

class VideoGenerationModel;

class ProcessingViewModel : public std::enable_shared_from_this<ProcessingViewModel> {
  public:
    static constexpr const char* numberOfRecordedVideoKey = "numberOfRecordedVideo";
    static constexpr const char* screenName = "processing";

    enum class SegueType { close, shareView };

    struct Services {
        // Start and stop the production; the production's own start() and cancel() when empty.
        std::function<void(VideoGenerationModel&)> startProduction;
        std::function<void(VideoGenerationModel&)> cancelProduction;
        // Asks for notification permission; the shared handler's request when empty.
        std::function<void()> requestPermission;
    };

    static std::shared_ptr<ProcessingViewModel> make(
        std::shared_ptr<VideoGenerationModel> videoGeneration,
        PeAnalytics::Properties sharingAnalytics, Services services = {});
    ~ProcessingViewModel();
    ProcessingViewModel(const ProcessingViewModel&) = delete;
    ProcessingViewModel& operator=(const ProcessingViewModel&) = delete;

    platform::reactive::Published<std::optional<SegueType>> segueType;
    platform::reactive::Published<double> currentProgress{0.0};
    platform::reactive::Published<std::optional<Alert>> alert;

    // Follows the production and starts it. Once; called by the screen when it has loaded.
    void bind();
    // Publishes the close confirmation.
    void tapClose();
    // The user confirmed the close: the production stops and the screen leaves.
    void cancelProcessing();

    const PeAnalytics::Properties& sharingAnalytics() const { return sharingAnalytics_; }
    const std::shared_ptr<VideoGenerationModel>& videoGeneration() const {
        return videoGeneration_;
    }
    const RemoteNotificationAsker& remoteNotificationAsker() const { return asker_; }
    // The finished production's own movie, to hand on; none when it kept none.
    std::optional<std::filesystem::path> movie() const;

  private:
    ProcessingViewModel(std::shared_ptr<VideoGenerationModel> videoGeneration,
                        PeAnalytics::Properties sharingAnalytics, Services services);
    void progressChanged(double progress);
    void generationFinished();

    PeAnalytics::Properties sharingAnalytics_;
    RemoteNotificationAsker asker_;
    std::shared_ptr<VideoGenerationModel> videoGeneration_;
    Services services_;
    platform::CancellableSet cancellable_;
    bool bound_ = false;
    bool cancelled_ = false;
};

}  // namespace korvane
