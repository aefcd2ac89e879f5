/*
 * Shows a scene through a render thread owned by each view. The main loop never touches the scene:
 * it queues closures in Shared::changes and sets size, clipped area and play/show flags under
 * Shared's mutex, then wakes the thread. The thread applies queued changes, renders at the
 * configured rate while everything it needs is present, and posts each frame with the animation
 * events it passed to the main loop, where takeFrame() stores the picture and releases the
 * in-flight slot. Shared is held through shared_ptr by the view, its thread and the posted
 * closures, so it outlives the view; the view pointer in it is cleared when the view goes. A
 * process-wide registry lets stopAllRendering() end every thread.
 */
#include "platform/ui/scene/scene_view.h"

#include <pthread.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/base/stage_timings.h"
#include "platform/dispatch/main_loop.h"
#include "platform/dispatch/sequence_checker.h"
#include "platform/scene/offscreen_renderer.h"
#include "platform/ui/draw/gfx/image.h"
#include "platform/ui/draw/render/graphics_context.h"
#include "platform/ui/view/window.h"

namespace platform::ui {

namespace {

using SteadyClock = std::chrono::steady_clock;

// What only the render thread touches.
struct RenderState {
    // Set only by the changes queued from setScene(); a null scene keeps the thread idle.
    scene::ScenePtr scene;
    scene::NodePtr pointOfView;
    std::unique_ptr<scene::OffscreenRenderer> renderer;
    // What the renderer was last told; a fresh renderer resets it to empty so a non-empty area is
    // sent again.
    Rect area;  // the part of the frame last asked of the renderer
    // Once set nothing clears it, so after a failed renderer this view renders no more frames.
    bool failed = false;
    // Set at the first frame rendered for the current scene; setScene() clears it so time starts
    // again from 0.
    std::optional<SteadyClock::time_point> startedAt;
    // Where each animation with events stood at the last frame (progress of its pass).
    std::map<const scene::AnimationPlayer*, std::pair<std::weak_ptr<scene::AnimationPlayer>, float>>
        lastProgress;
};

// The handlers of the events that playback passed between the last frame and this one.
std::vector<std::function<void()>> passedEvents(RenderState& state, double time) {
    // Players that are inactive, or whose animation has no events, are left out of `seen`, so when
    // they come back they count as first seen again.
    std::vector<std::function<void()>> handlers;
    std::map<const scene::AnimationPlayer*, std::pair<std::weak_ptr<scene::AnimationPlayer>, float>>
        seen;
    state.scene->rootNode()->enumerateHierarchy([&](scene::Node& node) {
        for (const auto& key : node.animationKeys()) {
            auto player = node.animationPlayer(key);
            if (!player || !player->animation() || player->animation()->animationEvents.empty())
                continue;
            auto sample = player->sampleAt(time);
            if (!sample.active) continue;
            float now = sample.progress;
            auto last = state.lastProgress.find(player.get());
            // The weak pointer tells a player that has gone from a new one made at the same
            // address; an expired one counts as first.
            bool first = last == state.lastProgress.end() || last->second.first.expired();
            float before = first ? 0 : last->second.second;
            for (const auto& event : player->animation()->animationEvents) {
                if (!event.handler) continue;
                float at = event.keyTime;
                // First sight fires every key time up to now, so key time 0 fires at the first
                // frame. Otherwise a drop in progress means a new pass: before 0.9, now 0.1 fires
                // events after 0.9 or at or before 0.1.
                bool passed = first           ? at <= now
                              : now >= before ? (at > before && at <= now)
                                              : (at > before || at <= now);  // a new pass began
                if (passed) handlers.push_back(event.handler);
            }
            seen[player.get()] = {player, now};
        }
    });
    state.lastProgress = std::move(seen);
    return handlers;
}

}  // namespace

// State shared by the main loop and the render thread; every field but `view`, `options` and
// `thread` is read and written under `mutex`.
struct SceneView::Shared {
    SceneViewOptions options;
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    bool playing = true;
    bool shown = true;  // neither the view nor an ancestor is hidden
    // Frames handed to the main loop and not taken yet. The thread draws the next frame while
    // the main loop still holds one (so the main loop's latency does not hold up drawing),
    // but never runs further ahead than that.
    int framesInFlight = 0;
    static constexpr int kMostFramesInFlight = 2;
    int width = 0;
    int height = 0;
    Rect area;  // the part of the frame that shows (pixels); empty: all of it
    std::vector<std::function<void(RenderState&)>> changes;
    std::thread thread;  // none once the program has stopped all rendering

    // Main loop only: the view, while it lives.
    SceneView* view = nullptr;

    void run(const std::shared_ptr<Shared>& self);
    // Stops the thread and waits for it. Main thread.
    void end();

    // The render threads of all views, for stopAllRendering(). Never destroyed: a view may go
    // during the process's exit.
    struct Threads {
        std::mutex mutex;
        std::set<std::shared_ptr<Shared>> running;
        bool stopped = false;  // stopAllRendering() was called: no thread starts any more
    };
    static Threads& threads() {
        // Allocated once and never freed, so views destroyed during process exit still find a live
        // registry.
        static auto* all = new Threads();
        return *all;
    }
};

struct SceneView::Presented {
    Image image;
    Rect rect;  // where the picture goes in the view (points)
    Size pixels;
};

void SceneView::Shared::run(const std::shared_ptr<Shared>& self) {
    pthread_setname_np(pthread_self(), "scene view");
    RenderState state;
    const auto interval = std::chrono::duration_cast<SteadyClock::duration>(
        std::chrono::duration<double>(1 / std::max(1.0, options.framesPerSecond)));
    auto nextFrame = SteadyClock::now();
    std::unique_lock lock(mutex);
    while (true) {
        auto ready = [&] {
            return playing && shown && framesInFlight < kMostFramesInFlight && width > 0 &&
                   height > 0 && state.scene && state.pointOfView && !state.failed;
        };
        // While ready, sleep until the next frame is due; otherwise sleep until something changes
        // that could make it ready.
        if (ready())
            wake.wait_until(lock, nextFrame, [&] { return stop || !changes.empty() || !ready(); });
        else
            wake.wait(lock, [&] { return stop || !changes.empty() || ready(); });
        if (stop) break;
        if (!changes.empty()) {
            // Changes run with the lock released so the main loop can keep queueing; the loop then
            // starts over to check readiness with the new state.
            auto pending = std::move(changes);
            changes.clear();
            lock.unlock();
            for (auto& change : pending) change(state);
            lock.lock();
            continue;
        }
        if (!ready() || SteadyClock::now() < nextFrame) continue;
        const int w = width, h = height;
        const Rect area = this->area;
        // Counted before the lock is released, so the frame being drawn already holds a slot and
        // the main loop and thread agree on the limit.
        ++framesInFlight;
        lock.unlock();

        std::optional<StageTimings::Scope> rendering(std::in_place, "scene render");
        if (!state.renderer || state.renderer->width() != w || state.renderer->height() != h) {
            state.renderer.reset();
            auto made = scene::OffscreenRenderer::create({.width = w, .height = h});
            if (!made) {
                spdlog::error("scene view: no renderer: {}", made.error().describe());
                state.failed = true;
                rendering.reset();
                lock.lock();
                // No frame will be handed over, so its slot is given back here.
                --framesInFlight;
                continue;
            }
            state.renderer = std::move(made).value();
            state.area = {};
        }
        if (area != state.area) {
            state.renderer->setReadBackArea(area);
            state.area = area;
        }
        const Rect drawn = state.renderer->readBackArea();
        if (!state.startedAt) state.startedAt = SteadyClock::now();
        // With no sceneTime source the clock runs from startedAt on the steady clock, including
        // time spent paused or hidden.
        double time =
            options.sceneTime
                ? options.sceneTime()
                : std::chrono::duration<double>(SteadyClock::now() - *state.startedAt).count();
        auto frame = state.renderer->render(*state.scene, state.pointOfView, time, Color::clear());
        rendering.reset();
        // Events are sampled at the same time as the frame, so their handlers run on the main loop
        // right after that frame is taken.
        auto events = passedEvents(state, time);
        if (!frame) spdlog::warn("scene view: frame not drawn: {}", frame.error().describe());

        std::optional<platform::image::Image> picture;
        if (frame) picture = std::move(frame).value();
        dispatch::main().async(
            [self, picture = std::move(picture), events = std::move(events), drawn, w, h] {
                if (self->view) self->view->takeFrame(picture, drawn, Size{double(w), double(h)});
                for (auto& handler : events) handler();
            });
        lock.lock();
        nextFrame += interval;
        // A thread that has fallen behind resumes from now instead of rendering a burst of
        // catch-up frames.
        if (auto now = SteadyClock::now(); nextFrame < now) nextFrame = now;
    }
}

void SceneView::Shared::end() {
    {
        std::lock_guard lock(mutex);
        stop = true;
    }
    wake.notify_all();
    // Waits for a frame under way to finish; after the first join the thread is no longer
    // joinable, so a later call only sets `stop` again.
    if (thread.joinable()) thread.join();
}

SceneView::SceneView(Rect frame, SceneViewOptions options)
    : View(frame), shared_(std::make_shared<Shared>()) {
    setUserInteractionEnabled(false);
    shared_->options = std::move(options);
    shared_->view = this;
    auto& threads = Shared::threads();
    std::lock_guard lock(threads.mutex);
    if (threads.stopped) {
        // With rendering stopped for good no thread starts, and `stop` makes isRendering() report
        // false.
        shared_->stop = true;
        return;
    }
    shared_->thread = std::thread([shared = shared_] { shared->run(shared); });
    threads.running.insert(shared_);
}

SceneView::~SceneView() {
    dispatch::assertMainThread();
    // Cleared first so frames already posted by the thread skip this view.
    shared_->view = nullptr;
    {
        auto& threads = Shared::threads();
        std::lock_guard lock(threads.mutex);
        threads.running.erase(shared_);
    }
    shared_->end();
}

void SceneView::stopAllRendering() {
    dispatch::assertMainThread();
    std::set<std::shared_ptr<Shared>> running;
    {
        auto& threads = Shared::threads();
        std::lock_guard lock(threads.mutex);
        threads.stopped = true;
        // The set is taken out under the lock and the threads are joined outside it, so a view
        // made or destroyed meanwhile does not block on the join.
        running.swap(threads.running);
    }
    for (const auto& shared : running) shared->end();
}

void SceneView::setScene(scene::ScenePtr scene, scene::NodePtr pointOfView) {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->changes.push_back([scene = std::move(scene), pointOfView = std::move(pointOfView)](
                                       RenderState& state) mutable {
            state.scene = std::move(scene);
            state.pointOfView = std::move(pointOfView);
            // A new scene restarts time from 0 and forgets event progress, so key-time-0 events
            // fire again at its first frame.
            state.lastProgress.clear();
            state.startedAt.reset();
        });
    }
    shared_->wake.notify_all();
    updatePixelSize();
}

void SceneView::perform(std::function<void(scene::Scene&)> change) {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->changes.push_back([change = std::move(change)](RenderState& state) {
            // A change queued before any scene is set is dropped.
            if (state.scene) change(*state.scene);
        });
    }
    shared_->wake.notify_all();
}

void SceneView::setPointOfView(scene::NodePtr pointOfView) {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->changes.push_back([pointOfView = std::move(pointOfView)](RenderState& state) {
            state.pointOfView = pointOfView;
        });
    }
    shared_->wake.notify_all();
}

bool SceneView::isRendering() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->playing && shared_->shown && !shared_->stop;
}

void SceneView::hiddenAncestryDidChange() {
    const bool shown = !isHiddenOrHasHiddenAncestor();
    {
        std::lock_guard lock(shared_->mutex);
        // No change in visibility: the thread is not woken.
        if (shown == shared_->shown) return;
        shared_->shown = shown;
    }
    shared_->wake.notify_all();
}

bool SceneView::isPlaying() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->playing;
}

void SceneView::setPlaying(bool playing) {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->playing = playing;
    }
    shared_->wake.notify_all();
}

uint64_t SceneView::deliveredFrameCount() const {
    return delivered_;
}

Size SceneView::lastFramePixelSize() const {
    return presented_ ? presented_->pixels : Size{};
}

void SceneView::setFrameObserver(std::function<void()> observer) {
    frameObserver_ = std::move(observer);
}

void SceneView::takeFrame(const std::optional<platform::image::Image>& picture, Rect drawn,
                          Size pixels) {
    StageTimings::Scope timing("scene frame upload");
    {
        std::lock_guard lock(shared_->mutex);
        // Released first, even for a missing picture, so the thread can render its next frame.
        --shared_->framesInFlight;
    }
    shared_->wake.notify_all();
    if (!picture || picture->empty()) return;
    double scale = window() ? window()->scale() : 2;
    const std::optional<Rect> before =
        presented_ ? std::optional<Rect>(pictureRect()) : std::nullopt;
    presented_ = std::make_unique<Presented>(Presented{
        Image::fromBitmap(*picture, scale),
        {drawn.minX() / scale, drawn.minY() / scale, drawn.width() / scale, drawn.height() / scale},
        pixels});
    ++delivered_;
    updatePixelSize();  // the superview may have moved without laying this view out
    // Only the picture changed: the window redraws that part of itself.
    setNeedsDisplayInRect(before ? before->united(pictureRect()) : pictureRect());
    if (frameObserver_) frameObserver_();
}

void SceneView::draw(GraphicsContext& context, const Rect& /*rect*/) {
    if (presented_) context.drawImage(presented_->image, pictureRect());
}

Rect SceneView::pictureRect() const {
    // The picture was drawn for bounds of its frame's size: scaled with them until the next.
    const Rect& rect = presented_->rect;
    const double scale = window() ? window()->scale() : 2;
    const double sx = bounds().width() * scale / presented_->pixels.width;
    const double sy = bounds().height() * scale / presented_->pixels.height;
    return {bounds().minX() + rect.minX() * sx, bounds().minY() + rect.minY() * sy,
            rect.width() * sx, rect.height() * sy};
}

void SceneView::layoutSubviews() {
    updatePixelSize();
}

void SceneView::didMoveToWindow() {
    updatePixelSize();
}

void SceneView::updatePixelSize() {
    double scale = window() ? window()->scale() : 2;
    // Rounded, not rounded up: 100.3 points at scale 2 is 201 pixels.
    int width = int(std::lround(bounds().width() * scale));
    int height = int(std::lround(bounds().height() * scale));
    // A superview that clips shows only part of the view: only that part is drawn.
    Rect area;
    if (View* parent = superview(); parent && parent->clipsToBounds() && width > 0 && height > 0) {
        // The parent's bounds in this view's coordinates, cut to this view: the part a clipping
        // parent lets show.
        const Rect shown = convertRectFrom(parent->bounds(), parent).intersection(bounds());
        const Rect visible = shown.isEmpty() ? Rect{} : shown;
        // Points become pixels of the frame: a 100×100 point view at scale 2 whose parent shows
        // only x 50 to 100 asks for {100, 0, 100, 200}.
        area = {(visible.minX() - bounds().minX()) * width / bounds().width(),
                (visible.minY() - bounds().minY()) * height / bounds().height(),
                visible.width() * width / bounds().width(),
                visible.height() * height / bounds().height()};
        // An empty area would mean all of the frame, so a hidden view asks for the smallest
        // non-empty area.
        if (area.isEmpty()) area = {0, 0, 1, 1};  // nothing shows: the least there is
        // All of the frame shows: stored as empty, the same as an unclipped parent.
        if (area == Rect{0, 0, double(width), double(height)}) area = {};
    }
    {
        std::lock_guard lock(shared_->mutex);
        // Unchanged size and area: the thread is not woken and the renderer is not rebuilt.
        if (width == shared_->width && height == shared_->height && area == shared_->area) return;
        shared_->width = width;
        shared_->height = height;
        shared_->area = area;
    }
    shared_->wake.notify_all();
}

}  // namespace platform::ui
