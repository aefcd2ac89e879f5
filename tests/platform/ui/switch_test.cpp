// ctest-label: ui
#include <gtest/gtest.h>

#include "platform/ui/controls/switch.h"
#include "platform/ui/host/headless_surface.h"
#include "platform/ui/view/touch.h"

using namespace platform::ui;
using platform::Point;

namespace {

// Puts a switch at (100, 200) in a headless window, counts its valueChanged actions and records
// the value each touchUpInside action reads.
struct SwitchFixture {
    HeadlessSurface surface;
    // Given a zero size; the first test shows the frame ends up at Switch::size all the same.
    std::shared_ptr<Switch> toggle = std::make_shared<Switch>(platform::Rect{100, 200, 0, 0});
    int changes = 0;
    std::vector<bool> seenOnTouchUp;  // isOn as touch-up-inside actions read it

    SwitchFixture() {
        surface.window().addSubview(toggle);
        toggle->addAction(ControlEvent::valueChanged, [this] { ++changes; });
        toggle->addAction(ControlEvent::touchUpInside,
                          [this] { seenOnTouchUp.push_back(toggle->isOn()); });
        // One surface tick before any test touches or reads the switch.
        surface.tick();
    }
    // Window point at x (switch coordinates) on its middle line.
    Point at(double x) const { return {100 + x, 200 + 15.5}; }
    // Each touch is followed by 0.02 s of surface time; with the switch 31 high, at(10) is the
    // window point (110, 215.5).
    void touch(TouchPhase phase, double x) {
        surface.window().sendTouch(1, phase, at(x));
        surface.advance(0.02);
    }
    void settle() {
        // Thirty steps of 1/60 s, half a second in all, enough for the thumb to reach its end.
        for (int i = 0; i < 30; ++i) surface.advance(1.0 / 60);
    }
};

}  // namespace

TEST(SwitchTest, IsTheStandardSizeAndStartsOff) {
    SwitchFixture ui;
    EXPECT_EQ(ui.toggle->frame().size, Switch::size);
    EXPECT_EQ(ui.toggle->intrinsicContentSize(), (platform::Size{51, 31}));
    EXPECT_FALSE(ui.toggle->isOn());
    // Off rests at 0 and on at 1, as the later tests check after settling.
    EXPECT_EQ(ui.toggle->thumbPosition(), 0);
}

TEST(SwitchTest, UserChangesSendValueChangedOnceCodeChangesSendNothing) {
    struct Gesture {
        const char* what;
        bool startOn;
        std::vector<std::pair<TouchPhase, double>> touches;
        bool endOn;
        int changes;
    };
    // x is in switch coordinates across its 51-point width: a tap toggles wherever it lands, a
    // drag decides by its direction, a drag back to where it began changes nothing, and a 2-point
    // wobble still counts as a tap.
    const Gesture gestures[] = {
        {"tap turns on", false, {{TouchPhase::began, 10}, {TouchPhase::ended, 10}}, true, 1},
        {"tap turns off", true, {{TouchPhase::began, 40}, {TouchPhase::ended, 40}}, false, 1},
        {"drag across to the right",
         false,
         {{TouchPhase::began, 8},
          {TouchPhase::moved, 25},
          {TouchPhase::moved, 45},
          {TouchPhase::ended, 45}},
         true,
         1},
        {"drag that comes back changes nothing",
         false,
         {{TouchPhase::began, 8},
          {TouchPhase::moved, 45},
          {TouchPhase::moved, 6},
          {TouchPhase::ended, 6}},
         false,
         0},
        {"drag towards the side it is on already",
         true,
         {{TouchPhase::began, 30}, {TouchPhase::moved, 48}, {TouchPhase::ended, 48}},
         true,
         0},
        {"a small wobble is still a tap",
         false,
         {{TouchPhase::began, 10}, {TouchPhase::moved, 12}, {TouchPhase::ended, 12}},
         true,
         1},
        {"cancelled", false, {{TouchPhase::began, 10}, {TouchPhase::cancelled, 10}}, false, 0},
    };
    for (const Gesture& g : gestures) {
        SCOPED_TRACE(g.what);
        SwitchFixture ui;
        // setOn from code before the gesture leaves changes at 0.
        ui.toggle->setOn(g.startOn);
        EXPECT_EQ(ui.changes, 0);
        for (auto [phase, x] : g.touches) ui.touch(phase, x);
        ui.settle();
        EXPECT_EQ(ui.toggle->isOn(), g.endOn);
        EXPECT_EQ(ui.changes, g.changes);
        EXPECT_EQ(ui.toggle->thumbPosition(), g.endOn ? 1 : 0);
        // The value has already changed when touchUpInside actions run; a cancelled gesture sends
        // no touchUpInside, so the loop then checks nothing.
        for (bool seen : ui.seenOnTouchUp) EXPECT_EQ(seen, g.endOn);
    }
}

TEST(SwitchTest, TheThumbSlidesOnTheDisplayClockWhenAnimated) {
    SwitchFixture ui;
    ui.toggle->setOn(true, true);
    EXPECT_TRUE(ui.toggle->isOn());  // the value changes at once
    // A tenth of a second into the animation the thumb is strictly between its ends.
    ui.surface.advance(0.1);
    EXPECT_GT(ui.toggle->thumbPosition(), 0);
    EXPECT_LT(ui.toggle->thumbPosition(), 1);
    ui.settle();
    EXPECT_EQ(ui.toggle->thumbPosition(), 1);
    ui.toggle->setOn(false);  // without animation: at once
    EXPECT_EQ(ui.toggle->thumbPosition(), 0);
}

TEST(SwitchTest, ADisabledSwitchIgnoresTouches) {
    SwitchFixture ui;
    // With the switch disabled the tap below changes neither the value nor the count.
    ui.toggle->setEnabled(false);
    ui.touch(TouchPhase::began, 10);
    ui.touch(TouchPhase::ended, 10);
    ui.settle();
    EXPECT_FALSE(ui.toggle->isOn());
    EXPECT_EQ(ui.changes, 0);
}
