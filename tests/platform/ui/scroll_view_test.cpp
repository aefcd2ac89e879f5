// ctest-label: ui
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "platform/ui/animation/clock.h"
#include "platform/ui/controls/control.h"
#include "platform/ui/gestures/tap_gesture_recognizer.h"
#include "platform/ui/scroll/scroll_view.h"
#include "platform/ui/view/window.h"

using namespace platform;
using namespace platform::ui;

namespace {

class ScrollRecordingDelegate : public ScrollViewDelegate {
  public:
    std::optional<Point> replaceTarget;
    Point velocity;
    Point proposedTarget;
    int didScroll = 0;
    int endedDecelerating = 0;
    int endedAnimation = 0;
    std::optional<bool> willDecelerate;

    void scrollViewDidScroll(ScrollView&) override { ++didScroll; }
    void scrollViewWillEndDragging(ScrollView&, Point v, Point& target) override {
        velocity = v;
        proposedTarget = target;
        if (replaceTarget) target = *replaceTarget;
    }
    void scrollViewDidEndDragging(ScrollView&, bool decelerate) override {
        willDecelerate = decelerate;
    }
    void scrollViewDidEndDecelerating(ScrollView&) override { ++endedDecelerating; }
    void scrollViewDidEndScrollingAnimation(ScrollView&) override { ++endedAnimation; }
};

struct ScrollStage {
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>(10);
    std::shared_ptr<Window> window = std::make_shared<Window>(Size{390, 844}, EdgeInsets{}, clock);
    std::shared_ptr<ScrollView> scroll = std::make_shared<ScrollView>(Rect{0, 0, 390, 844});
    std::shared_ptr<ScrollRecordingDelegate> delegate = std::make_shared<ScrollRecordingDelegate>();
    long nextTouch = 1;

    ScrollStage() {
        scroll->setContentSize({390, 5000});
        scroll->setDelegate(delegate);
        window->addSubview(scroll);
        window->tick();
    }
    void step(double seconds) {
        clock->advance(seconds);
        window->tick();
    }
    // A finger from `from` to `to` in `steps` equal moves over `seconds`, lifted at once.
    void drag(Point from, Point to, double seconds, int steps = 10) {
        long id = nextTouch++;
        window->sendTouch(id, TouchPhase::began, from);
        for (int i = 1; i <= steps; ++i) {
            clock->advance(seconds / steps);
            window->sendTouch(id, TouchPhase::moved, from + (to - from) * (double(i) / steps));
        }
        window->sendTouch(id, TouchPhase::ended, to);
    }
    // Three seconds at 60 Hz: longer than any glide.
    void settle() {
        for (int i = 0; i < 180; ++i) step(1.0 / 60);
    }
};

}  // namespace

TEST(ScrollView, DragMovesTheContentWithTheFinger) {
    ScrollStage s;
    // A slow drag: the finger rests before lifting, so nothing glides.
    long id = s.nextTouch++;
    s.window->sendTouch(id, TouchPhase::began, {200, 600});
    s.clock->advance(0.1);
    s.window->sendTouch(id, TouchPhase::moved, {200, 400});
    EXPECT_TRUE(s.scroll->isDragging());
    EXPECT_DOUBLE_EQ(s.scroll->contentOffset().y, 200);
    EXPECT_DOUBLE_EQ(s.scroll->contentOffset().x, 0);  // content as wide as the view: no x
    s.clock->advance(0.2);
    s.window->sendTouch(id, TouchPhase::moved, {230, 300});
    s.clock->advance(0.2);
    s.window->sendTouch(id, TouchPhase::ended, {230, 300});
    EXPECT_FALSE(s.scroll->isDragging());
    EXPECT_EQ(s.delegate->willDecelerate, false);
    EXPECT_EQ(s.scroll->contentOffset(), (Point{0, 300}));
    EXPECT_EQ(s.delegate->velocity, (Point{0, 0}));
}

TEST(ScrollView, DecelerationEndsWhereTheDelegatesTargetSays) {
    struct Case {
        const char* name;
        Point start;
        Point from, to;  // the finger, over 0.1 s
        std::optional<Point> delegateTarget;
        Point rest;
    };
    // Finger 300 points up in 0.1 s: content velocity +3 points/ms; the normal rate glides
    // 3 × 0.998 ⁄ 0.002 = 1497 points beyond the release.
    const Case cases[] = {
        {"natural glide", {0, 1000}, {200, 600}, {200, 300}, std::nullopt, {0, 1000 + 300 + 1497}},
        {"delegate snaps back", {0, 1000}, {200, 600}, {200, 300}, Point{0, 1200}, {0, 1200}},
        {"delegate snaps ahead", {0, 1000}, {200, 600}, {200, 300}, Point{0, 2000}, {0, 2000}},
        {"target past the end is clamped",
         {0, 3500},
         {200, 600},
         {200, 300},
         Point{0, 9000},
         {0, 5000 - 844}},
        {"downward flick stops at the top", {0, 400}, {200, 300}, {200, 600}, std::nullopt, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScrollStage s;
        s.scroll->setContentOffset(c.start);
        s.delegate->replaceTarget = c.delegateTarget;
        s.drag(c.from, c.to, 0.1);
        EXPECT_EQ(s.delegate->willDecelerate, true);
        EXPECT_NEAR(std::abs(s.delegate->velocity.y), 3.0, 1e-9);
        EXPECT_TRUE(s.scroll->isDecelerating());
        Point released = s.scroll->contentOffset();
        s.step(0.1);
        // Mid-glide: between the release and the rest, heading the right way.
        double mid = s.scroll->contentOffset().y;
        EXPECT_TRUE((mid - released.y) * (c.rest.y - released.y) >= 0);
        s.settle();
        EXPECT_FALSE(s.scroll->isDecelerating());
        EXPECT_NEAR(s.scroll->contentOffset().y, c.rest.y, 1e-9);
        EXPECT_EQ(s.delegate->endedDecelerating, 1);
        EXPECT_GT(s.delegate->didScroll, 5);
    }
}

TEST(ScrollView, FastRateGlidesAFifthAsFar) {
    ScrollStage s;
    s.scroll->setDecelerationRate(deceleration_rate::fast);
    s.scroll->setContentOffset({0, 1000});
    s.drag({200, 600}, {200, 300}, 0.1);
    EXPECT_NEAR(s.delegate->proposedTarget.y, 1300 + 3 * 0.99 / 0.01, 1e-6);
    s.settle();
    EXPECT_NEAR(s.scroll->contentOffset().y, 1597, 1e-9);
}

TEST(ScrollView, DragPastTheTopRubberBandsAndSpringsBack) {
    ScrollStage s;
    long id = s.nextTouch++;
    s.window->sendTouch(id, TouchPhase::began, {200, 300});
    s.clock->advance(0.1);
    s.window->sendTouch(id, TouchPhase::moved, {200, 600});
    // Past the top the content follows at a third of the finger.
    EXPECT_NEAR(s.scroll->contentOffset().y, -100, 1e-9);
    s.clock->advance(0.5);
    s.window->sendTouch(id, TouchPhase::ended, {200, 600});
    EXPECT_EQ(s.delegate->willDecelerate, true);
    s.settle();
    EXPECT_EQ(s.scroll->contentOffset(), (Point{0, 0}));

    // Without bounces the drag stops at the end.
    s.scroll->setBounces(false);
    id = s.nextTouch++;
    s.window->sendTouch(id, TouchPhase::began, {200, 300});
    s.clock->advance(0.1);
    s.window->sendTouch(id, TouchPhase::moved, {200, 600});
    EXPECT_DOUBLE_EQ(s.scroll->contentOffset().y, 0);
    s.window->sendTouch(id, TouchPhase::ended, {200, 600});
}

TEST(ScrollView, AWheelNotchScrollsFortyPointsWithoutGliding) {
    // The window host turns a wheel notch into an instant 40-point drag.
    ScrollStage s;
    long id = s.nextTouch++;
    s.window->sendTouch(id, TouchPhase::began, {200, 400});
    s.window->sendTouch(id, TouchPhase::moved, {200, 360});
    s.window->sendTouch(id, TouchPhase::ended, {200, 360});
    EXPECT_EQ(s.scroll->contentOffset(), (Point{0, 40}));
    EXPECT_FALSE(s.scroll->isDecelerating());
}

// Input a busy main loop handles late: each touch carries when it happened, and the view
// times the drag by that. A notch whose touches are handled while the clock runs on is still
// over at once; a finger that rested before lifting throws nothing when its last move and the
// lift are handled together; a flick handled all at once glides at its own speed.
TEST(ScrollView, InputHandledLateIsTimedByWhenItHappened) {
    struct Event {
        TouchPhase phase;
        double y;
        double happened;  // seconds after the touch began
        double handled;
    };
    struct Case {
        const char* name;
        std::vector<Event> events;
        double velocity;  // points/ms, as the delegate hears it
        double offset;    // at the release
    };
    std::vector<Event> flick{{TouchPhase::began, 600, 0, 0.3}};
    for (int i = 1; i <= 10; ++i)
        flick.push_back({TouchPhase::moved, 600 - 30.0 * i, 0.01 * i, 0.3});
    flick.push_back({TouchPhase::ended, 300, 0.1, 0.3});
    const Case cases[] = {
        {"a wheel notch handled while the clock runs on",
         {{TouchPhase::began, 400, 0, 0},
          {TouchPhase::moved, 360, 0, 0.03},
          {TouchPhase::ended, 360, 0, 0.06}},
         0,
         40},
        {"a drag held still, its last move and the lift handled together",
         {{TouchPhase::began, 600, 0, 0},
          {TouchPhase::moved, 500, 0.05, 0.05},
          {TouchPhase::moved, 400, 0.1, 0.45},
          {TouchPhase::ended, 400, 0.4, 0.45}},
         0,
         200},
        {"a flick handled all at once", flick, 3, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScrollStage s;
        const double start = s.clock->now();
        const long id = s.nextTouch++;
        for (const Event& event : c.events) {
            s.clock->set(start + event.handled);
            s.window->sendTouch(id, event.phase, {200, event.y}, start + event.happened);
        }
        EXPECT_NEAR(s.delegate->velocity.y, c.velocity, 1e-6);
        EXPECT_EQ(s.delegate->willDecelerate, c.velocity != 0);
        EXPECT_EQ(s.scroll->isDecelerating(), c.velocity != 0);
        EXPECT_NEAR(s.delegate->proposedTarget.y - c.offset, c.velocity * 0.998 / 0.002, 1e-6);
    }
}

TEST(ScrollView, AnimatedScrollEndsOnItsTargetAndADragStopsIt) {
    ScrollStage s;
    s.scroll->setContentOffset({0, 900}, true);
    EXPECT_EQ(s.scroll->contentOffset(), (Point{0, 0}));  // starts on the next tick
    s.step(0.15);
    EXPECT_GT(s.scroll->contentOffset().y, 0);
    EXPECT_LT(s.scroll->contentOffset().y, 900);
    s.settle();
    EXPECT_EQ(s.scroll->contentOffset(), (Point{0, 900}));
    EXPECT_EQ(s.delegate->endedAnimation, 1);

    // A deceleration caught by a new finger stays where the finger caught it.
    s.drag({200, 600}, {200, 300}, 0.1);
    s.step(0.2);
    long id = s.nextTouch++;
    s.window->sendTouch(id, TouchPhase::began, {100, 400});
    s.window->sendTouch(id, TouchPhase::moved, {100, 420});
    Point caught = s.scroll->contentOffset();
    EXPECT_FALSE(s.scroll->isDecelerating());
    s.step(0.5);
    EXPECT_EQ(s.scroll->contentOffset(), caught);
    EXPECT_EQ(s.delegate->endedDecelerating, 0);
    s.clock->advance(0.5);
    s.window->sendTouch(id, TouchPhase::ended, {100, 420});
}

TEST(ScrollView, RangeFollowsInsetsAndScrollRectToVisible) {
    ScrollStage s;
    s.scroll->setContentInset({10, 26, 80, 26});
    EXPECT_EQ(s.scroll->minContentOffset(), (Point{-26, -10}));
    // Content as wide as the view: x may move between the side insets only.
    EXPECT_EQ(s.scroll->maxContentOffset(), (Point{26, 5000 + 80 - 844}));
    s.scroll->scrollRectToVisible({0, 2000, 100, 100}, false);
    EXPECT_EQ(s.scroll->contentOffset(), (Point{0, 2100 - 844}));
    s.scroll->scrollRectToVisible({0, 50, 100, 100}, false);
    EXPECT_EQ(s.scroll->contentOffset(), (Point{0, 50}));
}

TEST(ScrollView, ATouchWhileDeceleratingStopsTheContentAndTapsNothing) {
    ScrollStage s;
    // Content with a tap recogniser (right half) and a control (left half).
    auto card = std::make_shared<View>(Rect{0, 0, 390, 5000});
    int taps = 0;
    card->addGestureRecognizer(std::make_shared<TapGestureRecognizer>(
        [&](GestureRecognizer& g) { taps += g.state() == GestureState::ended; }));
    auto control = std::make_shared<Control>(Rect{0, 0, 195, 5000});
    int presses = 0;
    control->addAction(ControlEvent::touchUpInside, [&] { ++presses; });
    s.scroll->addSubview(card);
    s.scroll->addSubview(control);
    auto tap = [&](Point at) {
        long id = s.nextTouch++;
        s.window->sendTouch(id, TouchPhase::began, at);
        s.clock->advance(0.05);
        s.window->sendTouch(id, TouchPhase::ended, at);
    };
    const Point onCard{300, 400}, onControl{100, 400};

    for (Point at : {onCard, onControl}) {
        s.drag({200, 600}, {200, 300}, 0.1);
        s.step(0.2);
        ASSERT_TRUE(s.scroll->isDecelerating());
        int ended = s.delegate->endedDecelerating;
        tap(at);
        Point stopped = s.scroll->contentOffset();
        EXPECT_FALSE(s.scroll->isDecelerating());
        EXPECT_EQ(s.delegate->endedDecelerating, ended + 1);
        s.settle();
        EXPECT_EQ(s.scroll->contentOffset(), stopped);
    }
    EXPECT_EQ(taps, 0);
    EXPECT_EQ(presses, 0);

    // At rest a tap is a tap again.
    tap(onCard);
    tap(onControl);
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(presses, 1);

    // The finger that stops the content may drag it on.
    s.drag({200, 600}, {200, 300}, 0.1);
    s.step(0.2);
    ASSERT_TRUE(s.scroll->isDecelerating());
    Point before = s.scroll->contentOffset();
    long id = s.nextTouch++;
    s.window->sendTouch(id, TouchPhase::began, {300, 600});
    s.clock->advance(0.2);
    s.window->sendTouch(id, TouchPhase::moved, {300, 500});
    EXPECT_TRUE(s.scroll->isDragging());
    EXPECT_DOUBLE_EQ(s.scroll->contentOffset().y, before.y + 100);
    s.clock->advance(0.2);
    s.window->sendTouch(id, TouchPhase::ended, {300, 500});
    EXPECT_EQ(taps, 1);
}

TEST(ScrollView, IndicatorsShowWhileScrollingAndFadeAfter) {
    ScrollStage s;
    EXPECT_FALSE(s.scroll->verticalScrollIndicator());  // nothing until something scrolls
    s.scroll->setContentOffset({0, 1000});
    EXPECT_FALSE(s.scroll->verticalScrollIndicator());

    long id = s.nextTouch++;
    s.window->sendTouch(id, TouchPhase::began, {200, 600});
    s.clock->advance(0.1);
    s.window->sendTouch(id, TouchPhase::moved, {200, 400});
    s.step(0);
    const auto& bar = s.scroll->verticalScrollIndicator();
    ASSERT_TRUE(bar);
    EXPECT_FALSE(bar->isHidden());
    EXPECT_FLOAT_EQ(bar->presented().alpha, 1);
    EXPECT_EQ(s.scroll->subviews().back(), s.scroll->horizontalScrollIndicator());
    // Content only as wide as the view: no horizontal bar.
    EXPECT_TRUE(s.scroll->horizontalScrollIndicator()->isHidden());
    // On the trailing edge, as long as the visible share of the content, where the offset
    // lies in its range (in the content's coordinates, so it stays on screen).
    double track = 844 - 2 * 3;
    double length = track * 844 / 5000;
    double at = 3 + (1200.0 / (5000 - 844)) * (track - length);
    Rect frame = bar->frame();
    EXPECT_DOUBLE_EQ(frame.x(), 390 - 3 - 3);
    EXPECT_DOUBLE_EQ(frame.width(), 3);
    EXPECT_NEAR(frame.height(), length, 1e-6);
    EXPECT_NEAR(frame.y(), 1200 + at, 1e-6);

    s.clock->advance(0.3);
    s.window->sendTouch(id, TouchPhase::ended, {200, 400});  // rested: no glide
    s.step(0.3);
    EXPECT_FLOAT_EQ(bar->presented().alpha, 1);  // still there a moment
    for (int i = 0; i < 60; ++i) s.step(1.0 / 60);
    EXPECT_FLOAT_EQ(bar->presented().alpha, 0);

    // Turned off, it stays hidden through a drag.
    s.scroll->setShowsVerticalScrollIndicator(false);
    s.drag({200, 600}, {200, 500}, 0.5);
    s.step(0);
    EXPECT_TRUE(bar->isHidden());
}

TEST(ScrollView, TheSafeAreaAddsToTheInsetAsTheBehaviourSays) {
    using B = ContentInsetAdjustmentBehavior;
    struct Case {
        const char* name;
        B behaviour;
        Size content;
        EdgeInsets adjusted;
    };
    // A phone in landscape-like insets: notch and home indicator above and below, and sides.
    const EdgeInsets safe{47, 10, 34, 12};
    const Case cases[] = {
        {"automatic: top and bottom", B::automatic, {390, 3000}, {47, 0, 34 + 5, 0}},
        {"automatic: sides too when wider", B::automatic, {900, 3000}, {47, 10, 34 + 5, 12}},
        {"scrollable axes: only what scrolls", B::scrollableAxes, {900, 300}, {0, 10, 5, 12}},
        {"always: every edge", B::always, {390, 300}, {47, 10, 34 + 5, 12}},
        {"never", B::never, {390, 3000}, {0, 0, 5, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto clock = std::make_shared<VirtualClock>(10);
        auto window = std::make_shared<Window>(Size{390, 844}, safe, clock);
        auto scroll = std::make_shared<ScrollView>(Rect{0, 0, 390, 844});
        scroll->setContentInsetAdjustmentBehavior(c.behaviour);
        scroll->setContentSize(c.content);
        scroll->setContentInset({0, 0, 5, 0});
        window->addSubview(scroll);
        window->tick();
        EXPECT_EQ(scroll->adjustedContentInset(), c.adjusted);
        // Resting at the start, it moved to the new start: the content begins clear of the
        // top of the safe area.
        EXPECT_EQ(scroll->contentOffset(), (Point{-c.adjusted.left, -c.adjusted.top}));
        EXPECT_EQ(scroll->minContentOffset(), (Point{-c.adjusted.left, -c.adjusted.top}));
        EXPECT_DOUBLE_EQ(scroll->maxContentOffset().y,
                         std::max(-c.adjusted.top, c.content.height + c.adjusted.bottom - 844));
    }
}

TEST(ScrollView, AViewScrolledAwayFromTheStartStaysWhenTheSafeAreaChanges) {
    auto clock = std::make_shared<VirtualClock>(10);
    auto window = std::make_shared<Window>(Size{390, 844}, EdgeInsets{47, 0, 34, 0}, clock);
    auto scroll = std::make_shared<ScrollView>(Rect{0, 0, 390, 844});
    scroll->setContentSize({390, 3000});
    window->addSubview(scroll);
    window->tick();
    EXPECT_EQ(scroll->contentOffset(), (Point{0, -47}));
    scroll->setContentOffset({0, 600});
    window->setDeviceSafeAreaInsets({20, 0, 0, 0});
    window->tick();
    EXPECT_EQ(scroll->adjustedContentInset(), (EdgeInsets{20, 0, 0, 0}));
    EXPECT_EQ(scroll->contentOffset(), (Point{0, 600}));
}
