#pragma once
// ShareViewModel: the state of the result screen after a finished production. It points at
// the final movie (the "video" record settings' file), asks the screen to save it to the
// photo library as soon as the screen has loaded and to offer it for sharing when the share
// button is tapped (the saved copy in the library once there is one: the movie in the caches
// is replaced by the next production), keeps the result video muted while the screen is not visible
// (and follows the person's own choice while it is), asks for the rating prompt once visible, and
// logs the screen's events.
//
// Thread: main loop. The three subscriptions (mute choice, visibility, return to the
// foreground) re-deliver on the main loop: right after creation the first two run with
// their current values, so the video is muted before the screen shows.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/core/alert.h"
#include "app/core/pe_analytics.h"
#include "platform/base/cancellable.h"
#include "platform/reactive/published.h"

namespace korvane {

struct ShareItem {
    std::filesystem::path url;
};

class ShareViewModel : public std::enable_shared_from_this<ShareViewModel> {
  public:
    static constexpr const char* screenName = "share_screen";

    // One request for the screen to carry out.
    struct Share {
        enum class ActionType { save, share };
        std::filesystem::path url;
        PeAnalytics::Properties params;
        ActionType type = ActionType::save;
    };
    enum class SegueType { close };

    struct Services {
        std::function<void(PeAnalytics::Event, const PeAnalytics::Properties&)> log;
        // The movie to save and share; the final movie of the "video" settings when empty.
        std::optional<std::filesystem::path> movie;
    };

    static std::shared_ptr<ShareViewModel> make(PeAnalytics::Properties sharingAnalytics,
                                                Services services);
    ~ShareViewModel();
    ShareViewModel(const ShareViewModel&) = delete;
    ShareViewModel& operator=(const ShareViewModel&) = delete;

    platform::reactive::Published<std::optional<Share>> share;
    platform::reactive::Published<std::optional<std::filesystem::path>> videoUrl;
    platform::reactive::Published<bool> askRate{false};
    platform::reactive::Published<bool> isVideoMuted{false};
    platform::reactive::Published<std::optional<bool>> isTappedMuteButton;
    platform::reactive::Published<std::optional<SegueType>> segueType;
    platform::reactive::Published<bool> userTapToMuteVideo{false};
    // Written by the screen (and by the return to the foreground).
    platform::reactive::Published<bool> viewIsAppeared{false};
    // A save the library refused or that failed: the screen shows it.
    platform::reactive::Published<std::optional<Alert>> alert;
    // True once a save has completed.
    platform::reactive::Published<bool> isSaved{false};

    // The automatic save, once the screen has loaded.
    void save();
    // The share button.
    void shareTapped();
    // The video's mute control.
    void toggleMute();
    // How the save the screen carried out ended: where the library keeps the copy, or why it
    // failed.
    void saveFinished(bool success, const std::optional<std::string>& reason,
                      const std::optional<std::filesystem::path>& saved = std::nullopt);
    // What the share button offers: the saved copy while it exists, else the movie.
    std::filesystem::path sharedFile() const;

    const ShareItem& selectedItem() const { return selectedItem_; }
    const PeAnalytics::Properties& sharingAnalytics() const { return sharingAnalytics_; }

  private:
    ShareViewModel(PeAnalytics::Properties sharingAnalytics, Services services);
    void subscribe();
    void updateMute();
    void appearedChanged(bool shown);
    void enteredForeground();

    PeAnalytics::Properties sharingAnalytics_;
    ShareItem selectedItem_;
    std::optional<std::filesystem::path> savedCopy_;
    Services services_;
    platform::CancellableSet cancellable_;
};

}  // namespace korvane
