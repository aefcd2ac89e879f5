// ctest-label: ui
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/controls/control.h"
#include "platform/ui/gestures/gesture_dispatcher.h"
#include "platform/ui/gestures/long_press_gesture_recognizer.h"
#include "platform/ui/gestures/pan_gesture_recognizer.h"
#include "platform/ui/gestures/tap_gesture_recognizer.h"
#include "platform/ui/host/headless_surface.h"
#include "platform/ui/view/touch.h"

using namespace platform::ui;
using platform::Point;
using platform::Rect;

namespace {

// Gives the word each state has in the test logs, as in "tap ended"; the "?" after the switch is
// only reached by a value outside the enumeration.
const char* name(GestureState state) {
    switch (state) {
        case GestureState::possible:
            return "possible";
        case GestureState::began:
            return "began";
        case GestureState::changed:
            return "changed";
        case GestureState::ended:
            return "ended";
        case GestureState::cancelled:
            return "cancelled";
        case GestureState::failed:
            return "failed";
    }
    return "?";
}

// A window with the gesture layer, a card in it, and a log of what the recognisers said.
struct GestureFixture {
    // Hosts the window with no display: `window()` takes the touches, and `tick()` and
    // `advance(seconds)` move the clock that timed recognisers read.
    HeadlessSurface surface;
    // Lies at (20, 100) in the window, so the window's (100, 200) is (80, 100) in the card, as the
    // long-press test checks.
    std::shared_ptr<View> card = std::make_shared<View>(Rect{20, 100, 350, 400});
    std::vector<std::string> log;

    // The dispatcher is installed before the card is added and before any touch, and one tick runs
    // before a case sends its first touch.
    GestureFixture() {
        GestureDispatcher::install(surface.window());
        surface.window().addSubview(card);
        surface.tick();
    }
    // Returns an action that appends `who` and the recogniser's state at each call. It captures
    // `this`, so the fixture must stay where it is while any recogniser can call it.
    GestureRecognizer::Action recorder(std::string who) {
        return [this, who](GestureRecognizer& recognizer) {
            log.push_back(who + " " + name(recognizer.state()));
        };
    }
    // Every touch is touch 1. The clock then moves on by `after` seconds, so `after` is the gap a
    // timed recogniser sees before the next touch.
    void touch(TouchPhase phase, Point at, double after = 0.05) {
        surface.window().sendTouch(1, phase, at);
        surface.advance(after);
    }
};

void expectNear(Point actual, Point expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-6);
    EXPECT_NEAR(actual.y, expected.y, 1e-6);
}

// A control that logs its own events.
struct LoggedControl {
    // Lies at (100, 100) in its parent. Inside the card it covers (120, 200) to (220, 260) in the
    // window, so (150, 230) is on it and (300, 450) is not.
    std::shared_ptr<Control> control = std::make_shared<Control>(Rect{100, 100, 100, 60});
    // The actions hold `log` by reference: the vector must outlive the control.
    explicit LoggedControl(std::vector<std::string>& log) {
        control->addAction(ControlEvent::touchUpInside, [&log] { log.push_back("control tap"); });
        control->addAction(ControlEvent::touchCancel, [&log] { log.push_back("control cancel"); });
    }
};

}  // namespace

TEST(GestureTest, TapsAndWhatIsNoTap) {
    struct Case {
        const char* what;
        std::vector<std::pair<TouchPhase, Point>> touches;
        double holdBeforeLift;
        std::vector<std::string> log;
    };
    // A 5 × 3 point wobble is still a tap. A 40 point move, a hold of 1 s before the lift, or a
    // cancel gives no tap, and nothing is logged.
    const Case cases[] = {
        {"down and up",
         {{TouchPhase::began, {100, 200}}, {TouchPhase::ended, {100, 200}}},
         0.05,
         {"tap ended"}},
        {"a small wobble",
         {{TouchPhase::began, {100, 200}},
          {TouchPhase::moved, {105, 203}},
          {TouchPhase::ended, {105, 203}}},
         0.05,
         {"tap ended"}},
        {"moved away",
         {{TouchPhase::began, {100, 200}},
          {TouchPhase::moved, {140, 200}},
          {TouchPhase::ended, {140, 200}}},
         0.05,
         {}},
        {"held too long",
         {{TouchPhase::began, {100, 200}}, {TouchPhase::ended, {100, 200}}},
         1.0,
         {}},
        {"cancelled",
         {{TouchPhase::began, {100, 200}}, {TouchPhase::cancelled, {100, 200}}},
         0.05,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GestureFixture ui;
        auto tap = std::make_shared<TapGestureRecognizer>(ui.recorder("tap"));
        ui.card->addGestureRecognizer(tap);
        for (size_t i = 0; i < c.touches.size(); ++i) {
            // True for the touch just before the last, so the gap after it is the hold before the
            // lift. For two touches that is i = 0.
            bool beforeLift = i + 2 == c.touches.size();
            ui.touch(c.touches[i].first, c.touches[i].second, beforeLift ? c.holdBeforeLift : 0.05);
        }
        EXPECT_EQ(ui.log, c.log);
        // After every case, whether or not a tap was recognised, the recogniser is back at
        // `possible`.
        EXPECT_EQ(tap->state(), GestureState::possible);  // ready for the next one
    }
}

TEST(GestureTest, LongPressStates) {
    struct Case {
        const char* what;
        std::vector<std::pair<TouchPhase, Point>> touches;  // 0.2 s apart
        std::vector<std::string> log;
    };
    const Point at{100, 200};
    // Touches come 0.2 s apart. In the first case the press begins on a rest, and the move after
    // it gives "changed". A lift at 0.2 s is too soon. A 30 point move before the press begins
    // fails it, so the rests after that do not start it.
    const Case cases[] = {
        {"rests, moves, lifts",
         {{TouchPhase::began, at},
          {TouchPhase::stationary, at},
          {TouchPhase::stationary, at},
          {TouchPhase::moved, {140, 260}},
          {TouchPhase::ended, {140, 260}}},
         {"press began", "press changed", "press ended"}},
        {"lifted too soon", {{TouchPhase::began, at}, {TouchPhase::ended, at}}, {}},
        {"moved too far too soon",
         {{TouchPhase::began, at},
          {TouchPhase::moved, {130, 200}},
          {TouchPhase::stationary, at},
          {TouchPhase::stationary, at},
          {TouchPhase::ended, at}},
         {}},
        {"cancelled after it began",
         {{TouchPhase::began, at},
          {TouchPhase::stationary, at},
          {TouchPhase::stationary, at},
          {TouchPhase::cancelled, at}},
         {"press began", "press cancelled"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GestureFixture ui;
        auto press = std::make_shared<LongPressGestureRecognizer>(ui.recorder("press"));
        ui.card->addGestureRecognizer(press);
        for (auto [phase, point] : c.touches) {
            // A resting finger sends nothing: only the display tick moves time on.
            if (phase == TouchPhase::stationary) {
                // Moves the clock on with no touch event, as a finger at rest sends none.
                ui.surface.advance(0.2);
            } else {
                ui.touch(phase, point, 0.2);
            }
        }
        EXPECT_EQ(ui.log, c.log);
    }
}

TEST(GestureTest, LongPressBeginsOnTheClockWhileTheFingerRests) {
    GestureFixture ui;
    auto press = std::make_shared<LongPressGestureRecognizer>(ui.recorder("press"));
    ui.card->addGestureRecognizer(press);
    // At 0.45 s nothing has begun. After 0.1 s more, with no touch sent, the press begins, so its
    // wait ends between 0.45 and 0.55 s on the clock alone. Its location, (100, 200) less the
    // card's origin (20, 100), is (80, 100).
    ui.touch(TouchPhase::began, {100, 200}, 0.45);
    EXPECT_TRUE(ui.log.empty());
    ui.surface.advance(0.1);
    EXPECT_EQ(ui.log, std::vector<std::string>{"press began"});
    expectNear(press->locationIn(ui.card.get()), {80, 100});
}

TEST(GestureTest, PanTranslationAndVelocityInAView) {
    GestureFixture ui;
    // The card drawn at half size: its own points are twice the window's.
    ui.card->setTransform(AffineTransform::scale(0.5, 0.5));
    std::vector<Point> translations;
    auto pan = std::make_shared<PanGestureRecognizer>([&](GestureRecognizer& recognizer) {
        auto& p = static_cast<PanGestureRecognizer&>(recognizer);
        ui.log.push_back(std::string("pan ") + name(p.state()));
        translations.push_back(p.translationIn(nullptr));
    });
    ui.card->addGestureRecognizer(pan);

    Point start = ui.card->center();
    ui.touch(TouchPhase::began, start, 0.1);
    ui.touch(TouchPhase::moved, {start.x + 4, start.y}, 0.1);  // under the 10-point threshold
    EXPECT_TRUE(ui.log.empty());
    // The steps go from (20, 10) to (50, 25) past the start in the window. That is translation
    // (100, 50) in the card and a velocity of 200, 100 points a second there.
    for (int step = 2; step <= 5; ++step) {
        ui.touch(TouchPhase::moved, {start.x + 10.0 * step, start.y + 5.0 * step}, 0.1);
    }
    // 10 points right and 5 down every 0.1 s: 100 and 50 points a second on the window.
    Point velocity = pan->velocityIn(nullptr);
    EXPECT_NEAR(velocity.x, 100, 1);
    EXPECT_NEAR(velocity.y, 50, 1);
    Point inCard = pan->velocityIn(ui.card.get());
    EXPECT_NEAR(inCard.x, 200, 2);
    EXPECT_NEAR(inCard.y, 100, 2);
    expectNear(pan->translationIn(ui.card.get()), {100, 50});

    // Makes the current point, start + (50, 25), the zero. The next move to start + (60, 25) then
    // reads (10, 0).
    pan->setTranslation({0, 0}, nullptr);
    ui.touch(TouchPhase::moved, {start.x + 60, start.y + 25}, 0.1);
    expectNear(pan->translationIn(nullptr), {10, 0});
    ui.touch(TouchPhase::ended, {start.x + 60, start.y + 25});
    // The log must hold at least "began", one "changed" and "ended". The lift comes at the last
    // move's point, so the translation reported with "ended" is still (10, 0).
    ASSERT_GE(ui.log.size(), 3u);
    EXPECT_EQ(ui.log.front(), "pan began");
    EXPECT_EQ(ui.log[1], "pan changed");
    EXPECT_EQ(ui.log.back(), "pan ended");
    expectNear(translations.back(), {10, 0});
}

TEST(GestureTest, ControlsWinOverAnAncestorsTapButNotItsPan) {
    struct Case {
        const char* what;
        bool pan;
        Point from, to;
        std::vector<std::string> log;
    };
    // A tap on the control goes to the control and not to the card's tap recogniser. A tap beside
    // it reaches the card. A drag that starts on the control lets the card's pan begin, and the
    // control is then told of a cancel.
    const Case cases[] = {
        {"tap on the control", false, {150, 230}, {150, 230}, {"control tap"}},
        {"tap beside the control", false, {300, 450}, {300, 450}, {"card tap ended"}},
        {"drag across the control: the pan takes it",
         true,
         {150, 230},
         {250, 330},
         {"card pan began", "control cancel", "card pan changed", "card pan ended"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GestureFixture ui;
        LoggedControl control(ui.log);
        ui.card->addSubview(control.control);  // at (120, 200) in the window
        if (c.pan) {
            ui.card->addGestureRecognizer(
                std::make_shared<PanGestureRecognizer>(ui.recorder("card pan")));
        } else {
            ui.card->addGestureRecognizer(
                std::make_shared<TapGestureRecognizer>(ui.recorder("card tap")));
        }
        ui.touch(TouchPhase::began, c.from);
        if (c.from != c.to) {
            // Midway, (200, 280) for the drag, is already about 70 points from where the touch
            // began.
            ui.touch(TouchPhase::moved, {(c.from.x + c.to.x) / 2, (c.from.y + c.to.y) / 2});
            ui.touch(TouchPhase::moved, c.to);
        }
        ui.touch(TouchPhase::ended, c.to);
        EXPECT_EQ(ui.log, c.log);
    }
}

TEST(GestureTest, ViewsWithoutInteractionPassTouchesToWhatLiesUnder) {
    GestureFixture ui;
    LoggedControl control(ui.log);
    ui.card->addSubview(control.control);
    // The veil covers the whole window above the card. While it takes touches, its tap wins over
    // the control under it. With interaction off, the same touches reach the control.
    auto veil = std::make_shared<View>(Rect{0, 0, 390, 844});
    auto veilTap = std::make_shared<TapGestureRecognizer>(ui.recorder("veil tap"));
    veil->addGestureRecognizer(veilTap);
    ui.surface.window().addSubview(veil);
    const Point onControl{150, 230};

    ui.touch(TouchPhase::began, onControl);
    ui.touch(TouchPhase::ended, onControl);
    EXPECT_EQ(ui.log, std::vector<std::string>{"veil tap ended"});

    ui.log.clear();
    veil->setUserInteractionEnabled(false);
    ui.touch(TouchPhase::began, onControl);
    ui.touch(TouchPhase::ended, onControl);
    EXPECT_EQ(ui.log, std::vector<std::string>{"control tap"});
}

TEST(GestureTest, EachWindowOwnsItsDispatcher) {
    auto first = std::make_shared<Window>(Size{390, 844});
    auto dispatcher = GestureDispatcher::install(*first);
    // Installing twice on the same window gives back the same dispatcher, and the window holds it
    // as its touch interceptor.
    EXPECT_EQ(GestureDispatcher::install(*first), dispatcher);
    EXPECT_EQ(first->touchInterceptor(), dispatcher);
    std::weak_ptr<GestureDispatcher> gone = dispatcher;
    dispatcher.reset();
    first.reset();
    // The weak pointer expires once the local pointer and the window are both gone, so nothing
    // else keeps the dispatcher alive.
    EXPECT_TRUE(gone.expired());  // it goes with its window

    // A new window, wherever it lies in memory, starts with a dispatcher of its own that
    // knows no earlier touches; a tap on it is recognised.
    auto second = std::make_shared<Window>(Size{390, 844});
    auto card = std::make_shared<View>(Rect{0, 0, 390, 844});
    second->addSubview(card);
    int taps = 0;
    card->addGestureRecognizer(std::make_shared<TapGestureRecognizer>(
        [&](GestureRecognizer& g) { taps += g.state() == GestureState::ended; }));
    // Installed after the recogniser was added. The two touches come with no clock advance between
    // them, and they still make exactly one tap.
    GestureDispatcher::install(*second);
    second->sendTouch(1, TouchPhase::began, {100, 100});
    second->sendTouch(1, TouchPhase::ended, {100, 100});
    EXPECT_EQ(taps, 1);
}
