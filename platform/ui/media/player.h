#pragma once
// Player: plays one local movie or sound file at a time, without controls of its own. A
// PlayerView shows its pictures; its sound goes to the default audio device (SDL2).
//
// Contract:
//   - An item is a local file. It is opened and decoded on a thread of the player's own, so
//     nothing of it blocks the main loop. An item that cannot be opened or decoded turns
//     `failed`: its error is logged once ("player: cannot play <file>: <reason>"), the
//     player shows nothing (views stay blank) and no end is posted for it.
//   - play() and pause() set the rate (1 or 0). Playback time follows the main loop's clock
//     (dispatch::main().now(), so tests step it with dispatch::ManualTime); when the next
//     picture is not decoded yet, the time waits for it instead of skipping it.
//   - At the end of the item, its end observers are called on the main loop, once per pass.
//     With ActionAtItemEnd::pause the rate drops to 0; with ::none the player keeps its rate
//     and holds the last picture, so an observer that calls seekToZero() loops the item.
//   - seekToZero() starts the item again from its first picture; the picture shown stays
//     until the first new one is decoded. replaceCurrentItem(nullptr) stops decoding and
//     clears the picture.
//   - Sound: muted or at volume 0 nothing is decoded for the device and no device is held;
//     setMuted/setVolume take effect at once for what is playing. Without an audio device
//     (no sound server; tests use SDL_AUDIODRIVER=dummy) the player plays silently and logs
//     that once.
//
// Threads: Player and PlayerItem are main-loop objects (asserted). The decoder thread hands
// pictures over under a lock and reports readiness and failure with main().async.
//
//   auto player = Player::make(PlayerItem::make(resources / "tutorial.mp4"));
//   player->setMuted(true);
//   player->setActionAtItemEnd(ActionAtItemEnd::none);
//   auto loop = player->currentItem()->observeDidPlayToEnd(
//       platform::bindWeak(player, &Player::seekToZero));   // holds the player weakly
//   playerView->setPlayer(player);
//   player->play();

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/base/cancellable.h"
#include "platform/base/error.h"
#include "platform/base/geometry.h"

namespace platform::ui {

class Image;
class Player;

class PlayerItem : public std::enable_shared_from_this<PlayerItem> {
  public:
    enum class Status { unknown, readyToPlay, failed };
    using EndHandler = std::function<void(const std::shared_ptr<PlayerItem>&)>;

    static std::shared_ptr<PlayerItem> make(std::filesystem::path file);
    ~PlayerItem();

    const std::filesystem::path& file() const { return file_; }
    Status status() const { return status_; }
    // Why the item failed (set with status failed).
    const std::optional<Error>& error() const { return error_; }
    // Length in seconds, known once ready (0 before).
    double duration() const { return duration_; }
    // Size of the pictures in pixels; zero for sound only or before ready.
    Size presentationSize() const { return presentationSize_; }
    bool hasVideo() const { return hasVideo_; }
    bool hasAudio() const { return hasAudio_; }

    // Called on the main loop each time a player plays this item to its end. The handle
    // removes the observer (dropping it removes it too).
    [[nodiscard]] Cancellable observeDidPlayToEnd(EndHandler handler);
    size_t endObserverCount() const;

  private:
    friend class Player;
    explicit PlayerItem(std::filesystem::path file);
    void postDidPlayToEnd();

    std::filesystem::path file_;
    Status status_ = Status::unknown;
    std::optional<Error> error_;
    double duration_ = 0;
    Size presentationSize_;
    bool hasVideo_ = false;
    bool hasAudio_ = false;
    struct Observers;
    std::shared_ptr<Observers> observers_;
};

using PlayerItemPtr = std::shared_ptr<PlayerItem>;

enum class ActionAtItemEnd { pause, none };
enum class TimeControlStatus { paused, waitingToPlay, playing };

class Player : public std::enable_shared_from_this<Player> {
    struct Key {
        explicit Key() = default;
    };

  public:
    struct Impl;
    Player(Key, PlayerItemPtr item);
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    static std::shared_ptr<Player> make(PlayerItemPtr item = nullptr);

    const PlayerItemPtr& currentItem() const;
    // Stops the current item and starts decoding the new one (none: nothing shows). The
    // rate stays as it was.
    void replaceCurrentItem(PlayerItemPtr item);

    void play();
    void pause();
    float rate() const;
    TimeControlStatus timeControlStatus() const;

    bool isMuted() const;
    void setMuted(bool muted);
    // 0...1, multiplied with the samples.
    float volume() const;
    void setVolume(float volume);

    // Whether sound goes to the audio device now: playing an item with sound, not muted, at a
    // volume above 0, with a device.
    bool isPlayingSound() const;

    ActionAtItemEnd actionAtItemEnd() const;
    void setActionAtItemEnd(ActionAtItemEnd action);

    // Seconds of the item played so far.
    double currentTime() const;
    void seekToZero();

    // The picture for the current time; none before the first one or without an item.
    const std::optional<Image>& currentImage() const;
    // Counts the pictures shown so far (tests, views that redraw on change).
    uint64_t frameCount() const;
    // Called on the main loop each time the picture changes (or is cleared).
    [[nodiscard]] Cancellable observeFrames(std::function<void()> handler);
    // The largest size in pixels any view shows the pictures at; pictures are scaled to cover
    // it (keeping their shape) while decoding, so that a view whose size is theirs copies
    // them as they are. Zero (the default) keeps the file's size.
    void setPreferredPixelSize(Size pixels);
    // The memory the current item's pictures have taken so far: a few buffers, each reused
    // for picture after picture once the image that showed it is let go.
    size_t pictureBuffersMade() const;

    // One step of playback at the main loop's time; the player's own timer calls it while
    // playing. Public for tests that step time by hand.
    void tick();

  private:
    std::unique_ptr<Impl> impl_;
};

using PlayerPtr = std::shared_ptr<Player>;

}  // namespace platform::ui
