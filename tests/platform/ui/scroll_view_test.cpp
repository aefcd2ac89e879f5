// ctest-label: ui
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "platform/ui/animation/clock.h"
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
