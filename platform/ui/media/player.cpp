/*
 * Plays one media file at a time on the main loop. A PlayerItem holds the file, what is learned
 * about it once it opens, and its end observers. Player owns one decoder per item and a repeating
 * timer whose tick moves playback time forward by the main loop's clock. startItem replaces the
 * decoder and bumps a generation counter, so didOpen drops an open report that arrives late for an
 * earlier item. Every setter changes state and then calls updateTimer and/or updateAudio, which
 * take or let go of the timer and the sound device from rate, mute, volume and readiness.
 */
#include "platform/ui/media/player.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>

#include "platform/base/bind_weak.h"
#include "platform/dispatch/main_loop.h"
#include "platform/dispatch/sequence_checker.h"
#include "platform/dispatch/timer.h"
#include "platform/ui/draw/gfx/image.h"
#include "platform/ui/media/detail/media_decoder.h"

namespace platform::ui {

namespace {
// The display tick the player steps with while playing.
constexpr auto kTickInterval = std::chrono::microseconds(1'000'000 / 60);
}  // namespace

// --- Item --------------------------------------------------------------------------------

struct PlayerItem::Observers {
    // Only ever incremented, so the id in a cancelled handle cannot match an observer added later.
    int nextId = 0;
    // Handlers sit behind shared_ptr so that the copy taken in postDidPlayToEnd keeps each one
    // alive even if it is removed while the handlers run.
    std::vector<std::pair<int, std::shared_ptr<EndHandler>>> handlers;
};

// The observer list has its own shared_ptr so a Cancellable can hold it weakly and outlive the
// item.
PlayerItem::PlayerItem(std::filesystem::path file)
    : file_(std::move(file)), observers_(std::make_shared<Observers>()) {}

PlayerItem::~PlayerItem() = default;

std::shared_ptr<PlayerItem> PlayerItem::make(std::filesystem::path file) {
    dispatch::assertMainThread();
    // The constructor is private, so make_shared cannot reach it and plain new is used.
    return std::shared_ptr<PlayerItem>(new PlayerItem(std::move(file)));
}

Cancellable PlayerItem::observeDidPlayToEnd(EndHandler handler) {
    dispatch::assertMainThread();
    int id = observers_->nextId++;
    observers_->handlers.emplace_back(id, std::make_shared<EndHandler>(std::move(handler)));
    // Cancelling after the item is gone finds the weak pointer expired and does nothing.
    return Cancellable([weak = std::weak_ptr<Observers>(observers_), id] {
        dispatch::assertMainThread();
        if (auto observers = weak.lock())
            std::erase_if(observers->handlers,
                          [id](const auto& entry) { return entry.first == id; });
    });
}

size_t PlayerItem::endObserverCount() const {
    return observers_->handlers.size();
}

void PlayerItem::postDidPlayToEnd() {
    dispatch::assertMainThread();
    // A copy: handlers may add or remove observers.
    auto handlers = observers_->handlers;
    // Needs the item to be owned by a shared_ptr, which make ensures.
    auto self = shared_from_this();
    // A handler removed during this loop is still called this round, because the copy holds it.
    for (auto& [id, handler] : handlers) (*handler)(self);
}

// --- Player ------------------------------------------------------------------------------

struct Player::Impl {
    // tick is bound through this weak pointer, so the timer does nothing once the player is
    // destroyed.
    std::weak_ptr<Player> self;
    PlayerItemPtr item;
    std::unique_ptr<detail::MediaDecoder> decoder;
    uint64_t itemGeneration = 0;  // which decoder an open report belongs to
    // Set only by a successful didOpen for the current generation; cleared by every startItem.
    bool itemReady = false;

    float rate = 0;
    bool muted = false;
    float volume = 1;
    ActionAtItemEnd actionAtItemEnd = ActionAtItemEnd::pause;
    Size preferredPixels;

    double playbackTime = 0;
    // Empty means the next tick counts no elapsed time. It is cleared when the timer starts or
    // stops, on seek and on a new item, so paused or seeking time is never added.
    std::optional<dispatch::Clock::time_point> lastTick;
    // Keeps the end from being posted again on later ticks until seekToZero or a new item clears
    // it.
    bool ended = false;
    bool waiting = false;

    // The picture shown; a decoded one is made into an Image when first asked for, so that a
    // player nobody shows (a movie played for its sound) makes no images. The image shows
    // the decoded pixels where they are: their memory goes back to the decoder for a later
    // picture once the image (and every copy of it) is let go.
    std::optional<Image> image;
    std::optional<detail::Picture> decodedImage;
    // Bumped when a picture is set and also when it is cleared.
    uint64_t frameCount = 0;
    int nextObserver = 0;
    std::vector<std::pair<int, std::shared_ptr<std::function<void()>>>> frameObservers;

    std::unique_ptr<dispatch::Timer> timer;
    std::shared_ptr<detail::AudioOutput> audio;
    // The device last let go, until whoever still holds it lets it go too.
    std::weak_ptr<detail::AudioOutput> releasedAudio;

    // Iterates a copy, so an observer may cancel itself or others while being called.
    void notifyFrame() {
        auto observers = frameObservers;
        for (auto& [id, handler] : observers) (*handler)();
    }

    // setImage and setDecodedImage each leave at most one of image and decodedImage set.
    void setImage(std::optional<Image> next) {
        image = std::move(next);
        decodedImage.reset();
        ++frameCount;
        notifyFrame();
    }

    void setDecodedImage(detail::Picture picture) {
        image.reset();
        decodedImage = std::move(picture);
        ++frameCount;
        notifyFrame();
    }

    // Converts a decoded picture into an Image on first request. Later calls return that same
    // image until the next picture arrives.
    const std::optional<Image>& currentImage() {
        if (decodedImage) {
            auto& picture = *decodedImage;
            image = Image::fromPixelMemory(std::move(picture.pixels), picture.width, picture.height,
                                           picture.stride, true);
            decodedImage.reset();
        }
        return image;
    }

    bool wantsSound() const {
        return rate > 0 && !muted && volume > 0 && itemReady && item && item->hasAudio();
    }

    // Holds the device only while sound is wanted.
    void updateAudio() {
        if (!decoder) {
            audio.reset();
            return;
        }
        // Sound is wanted only at rate above 0, unmuted, with volume above 0, on a ready item that
        // has audio.
        if (wantsSound()) {
            if (!audio) {
                // The device let go a moment ago may still be held by the decoder for the
                // block it was writing: a second one cannot be opened beside it, so that one
                // comes back.
                audio = releasedAudio.lock();
                if (!audio) audio = detail::AudioOutput::open();
                if (audio) decoder->setAudioOutput(audio);
            }
            if (audio) {
                audio->setVolume(volume);
                audio->setPaused(false);
            }
        } else if (audio) {
            // The decoder is detached from the device first. A weak reference is kept so the
            // device can be taken back while the decoder still holds it.
            decoder->setAudioOutput(nullptr);
            releasedAudio = audio;
            audio.reset();
        }
    }

    void updateTimer() {
        // The timer also runs while the item's status is unknown, so tick can report waiting
        // during the open.
        bool run = rate > 0 && item && item->status() != PlayerItem::Status::failed;
        if (run && !timer) {
            lastTick.reset();
            timer = dispatch::Timer::repeating(kTickInterval, bindWeak(self, &Player::tick));
        } else if (!run && timer) {
            timer.reset();
            lastTick.reset();
        }
    }

    // Clears all per-item state before making a new decoder. The generation is bumped even with no
    // item, so an open report still in flight for the old decoder is dropped.
    void startItem(const std::shared_ptr<Player>& player) {
        decoder.reset();
        audio.reset();
        itemReady = false;
        playbackTime = 0;
        ended = false;
        lastTick.reset();
        ++itemGeneration;
        if (!item) return;
        auto generation = itemGeneration;
        auto weak = std::weak_ptr<Player>(player);
        decoder = std::make_unique<detail::MediaDecoder>(
            item->file(), [weak, generation](Result<detail::MediaInfo> opened) {
                // The open report is hopped onto the main loop and holds the player weakly; a
                // player destroyed meanwhile ignores it.
                dispatch::main().async([weak, generation, opened = std::move(opened)] {
                    if (auto player = weak.lock()) player->impl_->didOpen(generation, opened);
                });
            });
        // A new decoder starts with the size already asked for by views.
        applyTargetSize();
    }

    void applyTargetSize() {
        // Rounds up. For example, 639.2 × 359.5 preferred pixels become a 640 × 360 target.
        if (decoder)
            decoder->setTargetSize(int(std::ceil(preferredPixels.width)),
                                   int(std::ceil(preferredPixels.height)));
    }

    void didOpen(uint64_t generation, const Result<detail::MediaInfo>& opened) {
        // A stale report is ignored. For example, after two item swaps, generation 3 arrives while
        // itemGeneration is 4.
        if (generation != itemGeneration || !item) return;
        if (!opened) {
            item->status_ = PlayerItem::Status::failed;
            item->error_ = opened.error();
            spdlog::error("player: cannot play {}: {}", item->file().string(),
                          opened.error().describe());
            decoder.reset();
            // With status now failed, updateTimer stops the timer, so the player stays blank and
            // posts no end.
            updateTimer();
            return;
        }
        const auto& info = opened.value();
        item->status_ = PlayerItem::Status::readyToPlay;
        item->error_.reset();
        item->duration_ = info.duration;
        item->presentationSize_ = {double(info.width), double(info.height)};
        item->hasVideo_ = info.hasVideo;
        item->hasAudio_ = info.hasAudio;
        itemReady = true;
        // Playing may already have been asked for before the open finished, so sound can start
        // now.
        updateAudio();
    }
};

Player::Player(Key, PlayerItemPtr item) : impl_(std::make_unique<Impl>()) {
    impl_->item = std::move(item);
}

Player::~Player() {
    impl_->timer.reset();
    impl_->decoder.reset();
}

std::shared_ptr<Player> Player::make(PlayerItemPtr item) {
    dispatch::assertMainThread();
    // Key is private to Player, so only make can pass one; make_shared can still call the public
    // constructor.
    auto player = std::make_shared<Player>(Key{}, std::move(item));
    // Set before anything can start the timer, which binds tick through this pointer.
    player->impl_->self = player;
    player->impl_->startItem(player);
    return player;
}

const PlayerItemPtr& Player::currentItem() const {
    return impl_->item;
}

void Player::replaceCurrentItem(PlayerItemPtr item) {
    dispatch::assertMainThread();
    impl_->item = std::move(item);
    impl_->startItem(shared_from_this());
    // Clears only a picture that is actually shown, so frame observers are not woken for nothing.
    if (impl_->image || impl_->decodedImage) impl_->setImage(std::nullopt);
    // The rate is kept: the timer runs on for a new item and stops when there is none.
    impl_->updateTimer();
}

void Player::play() {
    dispatch::assertMainThread();
    impl_->rate = 1;
    impl_->updateTimer();
    // Called after the rate changes, because wantsSound reads it.
    impl_->updateAudio();
}

void Player::pause() {
    dispatch::assertMainThread();
    impl_->rate = 0;
    impl_->updateTimer();
    impl_->updateAudio();
}

float Player::rate() const {
    return impl_->rate;
}

TimeControlStatus Player::timeControlStatus() const {
    // For example, a rate of 1 with an item still opening gives waitingToPlay.
    if (impl_->rate == 0 || !impl_->item) return TimeControlStatus::paused;
    if (!impl_->itemReady || impl_->waiting) return TimeControlStatus::waitingToPlay;
    return TimeControlStatus::playing;
}

bool Player::isMuted() const {
    return impl_->muted;
}

void Player::setMuted(bool muted) {
    dispatch::assertMainThread();
    impl_->muted = muted;
    impl_->updateAudio();
}

float Player::volume() const {
    return impl_->volume;
}

void Player::setVolume(float volume) {
    dispatch::assertMainThread();
    // For example, 1.5 becomes 1 and -0.2 becomes 0.
    impl_->volume = std::clamp(volume, 0.0f, 1.0f);
    impl_->updateAudio();
}

// True only while a device is actually held, which requires wantsSound and a successful open.
bool Player::isPlayingSound() const {
    return impl_->audio != nullptr;
}

ActionAtItemEnd Player::actionAtItemEnd() const {
    return impl_->actionAtItemEnd;
}

void Player::setActionAtItemEnd(ActionAtItemEnd action) {
    impl_->actionAtItemEnd = action;
}

double Player::currentTime() const {
    return impl_->playbackTime;
}

// Keeps the shown picture. Clearing ended lets the end post again on the next pass, and clearing
// lastTick keeps the next tick from counting the seek.
void Player::seekToZero() {
    dispatch::assertMainThread();
    impl_->playbackTime = 0;
    impl_->ended = false;
    impl_->lastTick.reset();
    if (impl_->decoder) impl_->decoder->seekToZero();
}

const std::optional<Image>& Player::currentImage() const {
    return impl_->currentImage();
}

uint64_t Player::frameCount() const {
    return impl_->frameCount;
}

Cancellable Player::observeFrames(std::function<void()> handler) {
    dispatch::assertMainThread();
    int id = impl_->nextObserver++;
    impl_->frameObservers.emplace_back(id,
                                       std::make_shared<std::function<void()>>(std::move(handler)));
    // The handle holds the player weakly; cancelling after the player is gone does nothing.
    return Cancellable([weak = weak_from_this(), id] {
        if (auto player = weak.lock())
            std::erase_if(player->impl_->frameObservers,
                          [id](const auto& entry) { return entry.first == id; });
    });
}

size_t Player::pictureBuffersMade() const {
    // Zero when there is no decoder, meaning no item or a failed one.
    return impl_->decoder ? impl_->decoder->pictureBuffersMade() : 0;
}

void Player::setPreferredPixelSize(Size pixels) {
    dispatch::assertMainThread();
    impl_->preferredPixels = pixels;
    // Applied to the running decoder now, and to later decoders through startItem.
    impl_->applyTargetSize();
}

void Player::tick() {
    dispatch::assertMainThread();
    auto& d = *impl_;
    if (d.rate == 0 || !d.item || !d.decoder) return;
    auto now = dispatch::main().now();
    // For example, ticks 16.667 ms apart at rate 1 advance 0.016667 s. The first tick after
    // lastTick was cleared advances 0.
    double elapsed =
        d.lastTick ? std::chrono::duration<double>(now - *d.lastTick).count() * d.rate : 0.0;
    d.lastTick = now;
    // lastTick is still updated, so the time spent opening is never added later.
    if (!d.itemReady) {
        d.waiting = true;
        return;
    }
    double candidate = d.playbackTime + elapsed;
    // Time moves to the candidate only if the decoder supplies a due picture or nothing is still
    // to come before it. Otherwise it stays put.
    auto take = d.decoder->takeDue(candidate);
    if (take.frame) {
        d.waiting = false;
        d.playbackTime = candidate;
        d.setDecodedImage(std::move(take.frame->picture));
    } else if (!take.ended &&
               (d.item->hasVideo() ? take.queueEmpty : candidate > take.decodedUntil)) {
        // The next picture (or sound) is not decoded yet: time waits for it rather than skip
        // it.
        d.waiting = true;
    } else {
        // Nothing is due and nothing is missing: a later picture is queued, sound is decoded past
        // the candidate, or decoding has ended.
        d.waiting = false;
        d.playbackTime = candidate;
    }
    // The end needs the decoder finished, its queue drained and the time at endTime. The time is
    // clamped, so a candidate of 10.012 with endTime 10.0 becomes 10.0.
    if (take.ended && take.queueEmpty && !d.ended && d.playbackTime >= take.endTime) {
        d.ended = true;
        d.playbackTime = take.endTime;
        if (d.actionAtItemEnd == ActionAtItemEnd::pause) pause();
        // Observers hear it in a turn of their own, so that they may seek, swap the item or
        // drop the player.
        dispatch::main().async([item = std::weak_ptr<PlayerItem>(d.item)] {
            if (auto alive = item.lock()) alive->postDidPlayToEnd();
        });
    }
}

}  // namespace platform::ui
