/*
 * Runs one video, muted by default and looping, inside a player view that is made on first use.
 * playMain builds a fresh player for mainURL, attaches it to the view, registers an end observer
 * and remembers the URL. stopMain pauses the view's player, empties it and drops every end
 * observer. playerItemDidReachEnd seeks back to zero when looping is on.
 */
#include "app/ui/video_view_controller.h"

#include "app/ui/view_helpers.h"
#include "platform/base/bind_weak.h"
#include "platform/dispatch/sequence_checker.h"
#include "platform/ui/layout/pin_edges.h"

namespace korvane {

using namespace platform::ui;

VideoViewController::~VideoViewController() = default;

bool VideoViewController::isMainURLChanged() const {
    // If nothing has been played yet there is no change, even when mainURL is set.
    if (!lastUsedMainUrl) return false;
    return !mainURL || *mainURL != *lastUsedMainUrl;
}

// Made on the first call, from viewDidLoad or playMain, whichever comes first; later calls return
// the same view.
const std::shared_ptr<PlayerView>& VideoViewController::mainVideoPlayerView() {
    if (!playerView_) {
        playerView_ = std::make_shared<PlayerView>();
        playerView_->setVideoGravity(VideoGravity::resizeAspect);
        playerView_->setClipsToBounds(true);
    }
    return playerView_;
}

void VideoViewController::viewDidLoad() {
    auto& player = mainVideoPlayerView();
    player->setTranslatesAutoresizingMaskIntoConstraints(false);
    view()->addSubview(player);
    pinEdgesToSuperview(*player);
}

void VideoViewController::playMain() {
    platform::dispatch::assertMainThread();
    if (!mainURL) return;
    // Each call makes a new player, which replaces the previous one in this field and in the view.
    mainPlayer = Player::make(PlayerItem::make(*mainURL));
    mainPlayer->setMuted(isMainMuted);
    mainPlayer->setActionAtItemEnd(ActionAtItemEnd::none);
    mainVideoPlayerView()->setPlayer(mainPlayer);
    endObservations_.push_back(mainPlayer->currentItem()->observeDidPlayToEnd(
        platform::bindWeak(this, &VideoViewController::playerItemDidReachEnd)));
    mainPlayer->play();
    isStopped = false;
    lastUsedMainUrl = mainURL;
}

void VideoViewController::stopMain() {
    platform::dispatch::assertMainThread();
    isStopped = true;
    if (const auto& player = mainVideoPlayerView()->player()) {
        player->pause();
        player->replaceCurrentItem(nullptr);
    }
    endObservations_.clear();
}

void VideoViewController::playerItemDidReachEnd(const PlayerItemPtr& item) {
    platform::dispatch::assertMainThread();
    if (!item || !enableLooping) return;
    // Ends of items other than the current player's item, such as those still observed from an
    // earlier playMain, are ignored.
    if (mainPlayer && mainPlayer->currentItem() == item) mainPlayer->seekToZero();
}

}  // namespace korvane
