// ctest-label: ui
#include <gtest/gtest.h>

#include <cmath>

#include "platform/ui/view/window.h"

using namespace platform;
using namespace platform::ui;

namespace {

// Records the touches that reach it.
class TouchRecorder : public View {
  public:
    using View::View;
    // One entry per call: the phase, then the first touch's location in this view, rounded to
    // whole points.
    std::vector<std::string> events;
    void touchesBegan(const TouchSet& touches, const TouchEvent&) override {
        events.push_back("began " + where(touches));
    }
    void touchesMoved(const TouchSet& touches, const TouchEvent&) override {
        events.push_back("moved " + where(touches));
    }
    void touchesEnded(const TouchSet& touches, const TouchEvent&) override {
        events.push_back("ended " + where(touches));
    }

  private:
    std::string where(const TouchSet& touches) const {
        // Converts into this view's own coordinates. For a view at x = 100, the window's (150, 50)
        // reads "50,50".
        Point p = touches.front()->location(this);
        return std::to_string(static_cast<int>(std::lround(p.x))) + "," +
               std::to_string(static_cast<int>(std::lround(p.y)));
    }
};

bool near(Point a, Point b) {
    return std::abs(a.x - b.x) < 1e-9 && std::abs(a.y - b.y) < 1e-9;
}

}  // namespace

TEST(HitTesting, FollowsRotationsScalesAndBoundsOrigins) {
    auto window = std::make_shared<Window>(Size{390, 844});
    // A 200 × 100 card centred at (195, 300), turned a quarter clockwise: on screen it stands
    // 100 wide and 200 tall.
    auto card = std::make_shared<View>(Rect{95, 250, 200, 100});
    // Turns the card about its centre, (195, 300). Its frame becomes (145, 200), 100 wide and 200
    // tall.
    card->setTransform(AffineTransform::rotation(M_PI / 2));
    window->addSubview(card);
    // A button in the card's top-left corner.
    auto button = std::make_shared<View>(Rect{0, 0, 40, 20});
    card->addSubview(button);

    EXPECT_TRUE(near(card->frame().origin, {145, 200}));
    EXPECT_NEAR(card->frame().width(), 100, 1e-9);
    EXPECT_NEAR(card->frame().height(), 200, 1e-9);
    // The card's top-left corner is now its top-right corner on screen.
    Point corner = card->convertPointTo({0, 0}, nullptr);
    // The corner lies (−100, −50) from the centre. A quarter turn clockwise maps (x, y) to (−y,
    // x), giving (50, −100), so it sits at (245, 200).
    EXPECT_TRUE(near(corner, {245, 200})) << corner.x << "," << corner.y;
    EXPECT_TRUE(near(card->convertPointFrom(corner, nullptr), {0, 0}));

    struct Case {
        Point onScreen;
        const View* expected;
    };
    // Each point is undone through the turn. (240, 205) is (45, −95) from the centre, which turns
    // back to (−95, −45), so it is (5, 5) in the card and inside the button. (160, 205) gives (5,
    // 85): in the card but not in the button.
    const std::vector<Case> cases = {
        {{240, 205}, button.get()},  // inside the turned button
        {{160, 205}, card.get()},    // inside the card, far from the button
        {{200, 260}, card.get()},    // where the button would be without the turn
        {{100, 300}, window.get()},  // outside the card's turned outline, inside its old frame
        {{195, 395}, card.get()},    // below the old frame, inside the turned card
    };
    for (const Case& c : cases)
        EXPECT_EQ(window->hitTest(c.onScreen, nullptr).get(), c.expected)
            << c.onScreen.x << "," << c.onScreen.y;

    // Scaled up twice about its centre, then a scrolled bounds origin.
    card->setTransform(AffineTransform::scale(2, 2));
    EXPECT_EQ(window->hitTest({0, 205}, nullptr).get(), button.get());
    // With a bounds origin of (0, 50), the same screen point is (2.5, 52.5) in the card's bounds.
    // That is past the button, which lies at y 0 to 20, so the card is hit.
    card->setBounds({0, 50, 200, 100});
    EXPECT_EQ(window->hitTest({0, 205}, nullptr).get(), card.get());
    // A bounds origin leaves a subview's own frame where it was in its parent's coordinates.
    EXPECT_TRUE(near(button->convertPointTo({0, 0}, card.get()), {0, 0}));
    EXPECT_TRUE(near(card->convertPointTo({0, 50}, nullptr), {-5, 200}));
}

TEST(HitTesting, PassesThroughViewsThatTakeNoTouches) {
    auto window = std::make_shared<Window>(Size{390, 844});
    auto below = std::make_shared<View>(Rect{0, 0, 390, 844});
    auto overlay = std::make_shared<View>(Rect{0, 0, 390, 844});
    auto badge = std::make_shared<View>(Rect{10, 10, 50, 50});
    window->addSubview(below);
    window->addSubview(overlay);
    overlay->addSubview(badge);

    struct Case {
        const char* name;
        std::function<void()> change;
        const View* atBadge;
        const View* elsewhere;
    };
    const std::vector<Case> cases = {
        {"all interactive", [] {}, badge.get(), overlay.get()},
        {"overlay without interaction", [&] { overlay->setUserInteractionEnabled(false); },
         below.get(), below.get()},
        {"overlay hidden", [&] { overlay->setHidden(true); }, below.get(), below.get()},
        {"overlay nearly transparent", [&] { overlay->setAlpha(0.005f); }, below.get(),
         below.get()},
        {"badge without interaction", [&] { badge->setUserInteractionEnabled(false); },
         overlay.get(), overlay.get()},
        {"badge outside its clipping parent still misses",
         [&] {
             // The overlay's frame begins at (20, 20), so (15, 15) lies outside it. The badge's
             // part there, at (−20, −20) to (30, 30) on screen, is never reached, and the touch
             // falls to `below`.
             badge->setFrame({-40, -40, 50, 50});
             overlay->setFrame({20, 20, 370, 824});
         },
         below.get(), overlay.get()},
    };
    // Every case first puts all the changed properties back, so no earlier change carries into the
    // next case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        overlay->setUserInteractionEnabled(true);
        overlay->setHidden(false);
        overlay->setAlpha(1);
        overlay->setFrame({0, 0, 390, 844});
        badge->setUserInteractionEnabled(true);
        badge->setFrame({10, 10, 50, 50});
        c.change();
        EXPECT_EQ(window->hitTest({15, 15}, nullptr).get(), c.atBadge);
        EXPECT_EQ(window->hitTest({200, 400}, nullptr).get(), c.elsewhere);
    }
}

TEST(TouchDelivery, LaterPhasesGoToTheViewTheTouchBeganIn) {
    auto window = std::make_shared<Window>(Size{390, 844});
    auto left = std::make_shared<TouchRecorder>(Rect{0, 0, 100, 100});
    auto right = std::make_shared<TouchRecorder>(Rect{100, 0, 100, 100});
    window->addSubview(left);
    window->addSubview(right);
    window->sendTouch(7, TouchPhase::began, {50, 50});
    window->sendTouch(7, TouchPhase::moved, {150, 60});
    window->sendTouch(7, TouchPhase::ended, {160, 60});
    // Moves and the lift at (150, 60) and (160, 60) still go to `left`, where the touch began, and
    // are read in its coordinates. Once it ends, no touch is left active.
    EXPECT_EQ(left->events,
              (std::vector<std::string>{"began 50,50", "moved 150,60", "ended 160,60"}));
    EXPECT_TRUE(right->events.empty());
    EXPECT_TRUE(window->activeTouches().empty());

    // An interceptor (the gesture layer) can keep events from the view.
    struct KeepsMoves : TouchInterceptor {
        bool interceptTouch(const TouchPtr& t, const TouchEvent&) override {
            // Returns true for moves only, which keeps them from the view. `right` then hears
            // "began" and "ended", at 150 − 100 = 50 in its own coordinates.
            return t->phase() == TouchPhase::moved;
        }
    };
    window->setTouchInterceptor(std::make_shared<KeepsMoves>());
    window->sendTouch(8, TouchPhase::began, {150, 50});
    window->sendTouch(8, TouchPhase::moved, {150, 70});
    window->sendTouch(8, TouchPhase::ended, {150, 70});
    EXPECT_EQ(right->events, (std::vector<std::string>{"began 50,50", "ended 50,70"}));
}

TEST(TouchDelivery, UnhandledTouchesGoUpTheResponderChain) {
    auto window = std::make_shared<Window>(Size{390, 844});
    auto container = std::make_shared<TouchRecorder>(Rect{0, 0, 200, 200});
    auto plain = std::make_shared<View>(Rect{20, 20, 50, 50});
    window->addSubview(container);
    container->addSubview(plain);
    window->sendTouch(1, TouchPhase::began, {30, 30});
    window->sendTouch(1, TouchPhase::ended, {30, 30});
    // The plain view under the touch does not take it, so it goes to its parent. The container is
    // at the window's origin, so the point reads 30,30.
    EXPECT_EQ(container->events, (std::vector<std::string>{"began 30,30", "ended 30,30"}));
}
