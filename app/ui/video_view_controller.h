#pragma once
// VideoViewController: a child screen that plays one video file full-bleed (aspect fit,
// clipped), without controls, muted and looping by default.
//
// mainURL, isMainMuted and enableLooping are plain fields: a change takes effect at the next
// playMain (looping: at the next end of the video). To mute the video that is playing, the
// owner sets isMainMuted and the mute of mainPlayer itself. Owners restart their video with
// the rule: when isMainURLChanged() or isStopped, stopMain then playMain; else seek the
// current item back to zero.
//
// The end of the video is heard on the main loop (the player posts it there), where a looping
// controller seeks back to zero; the player keeps its rate, so the video plays again. A video
// that cannot be played leaves the view blank; the player logs why. Main loop only.
//
//   auto video = ViewController::create<VideoViewController>();
//   video->mainURL = resources / "tutorial.mp4";
//   parent->addChild(video); container->addSubview(video->view()); video->didMove(parent);
//   video->playMain();

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "platform/base/cancellable.h"
#include "platform/ui/media/player.h"
#include "platform/ui/media/player_view.h"
#include "platform/ui/screens/view_controller.h"

namespace korvane {

class VideoViewController : public platform::ui::ViewController {
  public:
    VideoViewController() = default;
    ~VideoViewController() override;

    // What playMain plays next.
    std::optional<std::filesystem::path> mainURL;
    // The file of the last playMain.
    std::optional<std::filesystem::path> lastUsedMainUrl;
    bool enableLooping = true;
    // The mute of each new player.
    bool isMainMuted = true;
    platform::ui::PlayerPtr mainPlayer;
    bool isStopped = true;

    // True exactly when lastUsedMainUrl is set and differs from mainURL (an unset mainURL
    // differs).
    bool isMainURLChanged() const;

    // The embedded player view, made on first use.
    const std::shared_ptr<platform::ui::PlayerView>& mainVideoPlayerView();

    // Plays mainURL from the start in a new player; nothing while mainURL is unset.
    virtual void playMain();
    // Pauses, takes the item out of the player and stops hearing its ends.
    virtual void stopMain();
    // The end of an item, on the main loop: with looping, back to zero; else the last frame
    // stays.
    virtual void playerItemDidReachEnd(const platform::ui::PlayerItemPtr& item);

    // End observations in place (one per playMain since the last stopMain).
    size_t endObservationCount() const { return endObservations_.size(); }

  protected:
    void viewDidLoad() override;

  private:
    std::shared_ptr<platform::ui::PlayerView> playerView_;
    std::vector<platform::Cancellable> endObservations_;
};

}  // namespace korvane
