#pragma once
// Window: the root view of a screen. It holds what the whole tree shares: the safe-area
// insets of the device (status bar, home indicator), the scale of pixels per point, the
// animator that runs on the display tick, and touch delivery. The window host (host/) owns
// one and feeds it ticks and input; tests make one directly and step its clock.
//
//   auto clock = std::make_shared<VirtualClock>();
//   auto window = std::make_shared<Window>(Size{390, 844}, EdgeInsets{47, 0, 34, 0}, clock);
//   window->addSubview(root);
//   window->tick();            // animations, then layout
//   clock->advance(0.25); window->tick();
//
// Main loop only.

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/view/view.h"

namespace platform::ui {

class Animator;
class Clock;

// Sees the window's touches before the views under them do, and its display ticks: the
// gesture layer's dispatcher (gestures/) is one. The window owns the one it is given.
class TouchInterceptor {
  public:
    virtual ~TouchInterceptor() = default;
    // True keeps the event from the view under the touch.
    virtual bool interceptTouch(const TouchPtr& touch, const TouchEvent& event) = 0;
    // At the start of every tick, with the clock's time (timing gestures use it).
    virtual void tick(double /*now*/) {}
};

class Window : public View {
  public:
    // The default clock is the monotonic clock of the process.
    explicit Window(Size size = {390, 844}, EdgeInsets safeAreaInsets = {},
                    std::shared_ptr<Clock> clock = nullptr);
    ~Window() override;

    Window* asWindow() override { return this; }

    // The device's unsafe edges, in points.
    const EdgeInsets& deviceSafeAreaInsets() const { return deviceInsets_; }
    void setDeviceSafeAreaInsets(const EdgeInsets& insets);
    double scale() const { return scale_; }
    void setScale(double scale);

    Animator& animator() { return *animator_; }
    Clock& clock() { return *clock_; }
    const std::shared_ptr<Clock>& sharedClock() const { return clock_; }

    // One display tick: advances animations to the clock's time, then lays out the tree.
    // Answers whether something changed on screen since the last frame was drawn.
    bool tick();
    bool needsDisplay() const { return needsDisplay_; }
    void setNeedsDisplayOfWindow() {
        needsDisplay_ = true;
        dirtyRect_.reset();
    }
    // Asks for a redraw of `rect` (window points) alone; a host may redraw more.
    void setNeedsDisplayInRect(const Rect& rect);
    // What the next redraw has to cover when only part of the window changed since the last
    // one; none when the whole window waits for a redraw (or nothing does).
    const std::optional<Rect>& dirtyRect() const { return dirtyRect_; }
    void didDisplay() {
        needsDisplay_ = false;
        dirtyRect_.reset();
    }

    // A touch from the input device, in window points. A new touch (began) goes to the view
    // hitTest finds; the later phases of the same id go to that view too. The event's time is
    // `timestamp` (seconds on the window's clock) when the device says when it happened (a busy
    // main loop may handle it later: gestures time themselves by it), else the clock's now.
    // Answers false when a touch that begins is dropped because of a transition (below); every
    // other event answers true.
    bool sendTouch(long id, TouchPhase phase, Point location,
                   std::optional<double> timestamp = std::nullopt);
    // Hears each touch event before the view under the touch, and every tick (the gesture
    // layer installs its dispatcher here). The window keeps it for its life.
    void setTouchInterceptor(std::shared_ptr<TouchInterceptor> interceptor) {
        interceptor_ = std::move(interceptor);
    }
    const std::shared_ptr<TouchInterceptor>& touchInterceptor() const { return interceptor_; }
    const std::map<long, TouchPtr>& activeTouches() const { return touches_; }

    // While a screen transition runs (presenting, dismissing, pushing, popping), touches that
    // begin on the screens it moves are dropped: the screen going away no longer takes them
    // and the one below must not either. A region is the root view of a moving screen; a
    // touch whose view lies in one is dropped, while a screen shown above them (a sheet over
    // a navigation stack that pushes) keeps taking its touches. Without a region the whole
    // window drops new touches. Touches already down go on to their end. Calls nest; each
    // begin needs its end, with the same region.
    void beginIgnoringInteraction() { ++ignoringInteraction_; }
    void endIgnoringInteraction() {
        if (ignoringInteraction_ > 0) --ignoringInteraction_;
    }
    void beginIgnoringInteraction(const ViewPtr& region);
    void endIgnoringInteraction(const View* region);
    // Whether any transition holds touches back now, in the whole window or a region.
    bool isIgnoringInteraction() const;
    // Whether a touch beginning on `view` now would be dropped.
    bool isIgnoringInteraction(const View* view) const;

  private:
    EdgeInsets deviceInsets_;
    double scale_ = 2;
    std::shared_ptr<Clock> clock_;
    std::unique_ptr<Animator> animator_;
    bool needsDisplay_ = true;
    std::optional<Rect> dirtyRect_;  // with needsDisplay_: only this part changed
    std::map<long, TouchPtr> touches_;
    std::shared_ptr<TouchInterceptor> interceptor_;
    int ignoringInteraction_ = 0;
    std::vector<std::weak_ptr<View>> ignoredRegions_;  // one entry per begin
};

// Keeps a window ignoring new touches from its creation until end() or its destruction, so a
// transition's completion that never runs (its window gone) still lets go. With regions, only
// touches that begin in them are dropped (the screens the transition moves); without, the
// whole window's. Main loop only.
//
//   auto block = std::make_shared<IgnoringInteraction>(*window, std::vector{in, out});
//   animate(0.3, [&] { ... }, [block](bool) { block->end(); ... });
class IgnoringInteraction {
  public:
    explicit IgnoringInteraction(Window& window, std::vector<ViewPtr> regions = {});
    ~IgnoringInteraction() { end(); }
    IgnoringInteraction(const IgnoringInteraction&) = delete;
    IgnoringInteraction& operator=(const IgnoringInteraction&) = delete;
    void end();

  private:
    std::weak_ptr<View> window_;
    std::vector<std::weak_ptr<View>> regions_;
    bool whole_ = false;
};

}  // namespace platform::ui
