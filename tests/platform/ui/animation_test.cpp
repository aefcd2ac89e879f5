// ctest-label: ui
#include <gtest/gtest.h>

#include <cmath>

#include "platform/ui/animation/animator.h"
#include "platform/ui/animation/clock.h"
#include "platform/ui/animation/timing_curve.h"
#include "platform/ui/animation/view_animation.h"
#include "platform/ui/layout/layout_constraint.h"
#include "platform/ui/view/window.h"

using namespace platform;
using namespace platform::ui;

namespace {

struct AnimationStage {
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>(100);
    std::shared_ptr<Window> window = std::make_shared<Window>(Size{390, 844}, EdgeInsets{}, clock);
    std::shared_ptr<View> view = std::make_shared<View>(Rect{0, 0, 100, 100});
    AnimationStage() { window->addSubview(view); }
    void step(double seconds) {
        clock->advance(seconds);
        window->tick();
    }
};

}  // namespace

TEST(TimingCurves, KnownPoints) {
    EXPECT_DOUBLE_EQ(TimingCurve::linear().progress(0.3), 0.3);
    EXPECT_DOUBLE_EQ(TimingCurve::easeOut().progress(0), 0);
    EXPECT_DOUBLE_EQ(TimingCurve::easeOut().progress(1), 1);
    EXPECT_GT(TimingCurve::easeOut().progress(0.5), 0.5);
    EXPECT_LT(TimingCurve::easeIn().progress(0.5), 0.5);
    EXPECT_NEAR(TimingCurve::easeInOut().progress(0.5), 0.5, 1e-6);
    // A curve with control points on the diagonal is linear.
    EXPECT_NEAR(TimingCurve::cubicBezier(0.25, 0.25, 0.75, 0.75).progress(0.8), 0.8, 1e-6);
}

TEST(ViewAnimation, PresentedValuesFollowTheVirtualClock) {
    AnimationStage s;
    std::vector<bool> completions;
    animate(
        {.duration = 1, .delay = 0.5, .curve = TimingCurve::linear()},
        [&] {
            s.view->setAlpha(0);
            s.view->setCenter({250, 50});
            s.view->setBackgroundColor(Color::white());
        },
        [&](bool finished) { completions.push_back(finished); });
    // The model changes at once; the screen waits for the delay.
    EXPECT_FLOAT_EQ(s.view->alpha(), 0);
    EXPECT_FLOAT_EQ(s.view->presented().alpha, 1);
    s.step(0.25);
    EXPECT_FLOAT_EQ(s.view->presented().alpha, 1);
    s.step(0.5);  // a quarter through
    EXPECT_FLOAT_EQ(s.view->presented().alpha, 0.75f);
    EXPECT_NEAR(s.view->presented().center.x, 100, 1e-9);
    EXPECT_FLOAT_EQ(s.view->presented().backgroundColor->alpha, 0.25f);
    EXPECT_TRUE(completions.empty());
    s.step(0.75);
    EXPECT_FLOAT_EQ(s.view->presented().alpha, 0);
    EXPECT_EQ(s.view->presented().center, (Point{250, 50}));
    EXPECT_EQ(completions, std::vector<bool>{true});
    EXPECT_FALSE(s.window->animator().isAnimating());
}

TEST(ViewAnimation, TransformsTurnRatherThanShrink) {
    AnimationStage s;
    animate({.duration = 1, .curve = TimingCurve::linear()},
            [&] { s.view->setTransform(AffineTransform::rotation(M_PI * 0.9)); });
    s.step(0.5);
    const AffineTransform& t = s.view->presented().transform;
    EXPECT_NEAR(std::hypot(t.a, t.b), 1, 1e-9);  // no scale lost half-way
    EXPECT_NEAR(std::atan2(t.b, t.a), M_PI * 0.45, 1e-9);
}

TEST(ViewAnimation, ReplacingRemovingAndZeroDuration) {
    AnimationStage s;
    std::vector<std::string> log;
    animate(
        {.duration = 1, .curve = TimingCurve::linear()}, [&] { s.view->setAlpha(0); },
        [&](bool f) { log.push_back(std::string("first ") + (f ? "finished" : "stopped")); });
    s.step(0.5);
    // A new animation of the same property starts from what is on screen.
    animate(
        {.duration = 1, .curve = TimingCurve::linear()}, [&] { s.view->setAlpha(1); },
        [&](bool f) { log.push_back(std::string("second ") + (f ? "finished" : "stopped")); });
    EXPECT_EQ(log, std::vector<std::string>{"first finished"});
    s.step(0.5);
    EXPECT_FLOAT_EQ(s.view->presented().alpha, 0.75f);

    // Removing stops at the model value and says so.
    s.view->removeAllAnimations();
    EXPECT_FLOAT_EQ(s.view->presented().alpha, 1);
    EXPECT_EQ(log, (std::vector<std::string>{"first finished", "second stopped"}));

    // A change without animation replaces a running one at once.
    animate(1, [&] { s.view->setCornerRadius(20); });
    s.step(0.1);
    s.view->setCornerRadius(4);
    EXPECT_DOUBLE_EQ(s.view->presented().cornerRadius, 4);
    EXPECT_FALSE(s.window->animator().isAnimating());

    // Zero duration: applied, completion before animate() returns.
    bool done = false;
    animate(
        0, [&] { s.view->setAlpha(0.5f); }, [&](bool f) { done = f; });
    EXPECT_TRUE(done);
    EXPECT_FLOAT_EQ(s.view->presented().alpha, 0.5f);

    // Inside performWithoutAnimation nothing animates, even in a block.
    animate(1, [&] { performWithoutAnimation([&] { s.view->setAlpha(0.2f); }); });
    EXPECT_FLOAT_EQ(s.view->presented().alpha, 0.2f);

    // An empty block completes on the next tick.
    bool emptyDone = false;
    animate(
        1, [] {}, [&](bool f) { emptyDone = f; });
    EXPECT_TRUE(emptyDone);  // no view involved: at once
}

TEST(ViewAnimation, ConstraintChangesAnimateThroughLayoutIfNeeded) {
    AnimationStage s;
    auto root = std::make_shared<View>(Rect{0, 0, 390, 844});
    s.window->addSubview(root);
    auto sheet = std::make_shared<View>();
    sheet->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->addSubview(sheet);
    auto top = sheet->topAnchor().constraintEqualTo(root->bottomAnchor());
    LayoutConstraint::activate({
        top,
        sheet->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
        sheet->trailingAnchor().constraintEqualTo(root->trailingAnchor()),
        sheet->heightAnchor().constraintEqualToConstant(300),
    });
    s.window->tick();
    EXPECT_EQ(sheet->frame().y(), 844);

    bool shown = false;
    animate(
        {.duration = 0.4, .curve = TimingCurve::linear()},
        [&] {
            top->setConstant(-300);
            root->layoutIfNeeded();
        },
        [&](bool finished) { shown = finished; });
    EXPECT_EQ(sheet->frame().y(), 544);                  // model: where it goes
    EXPECT_DOUBLE_EQ(sheet->presented().center.y, 994);  // screen: where it was
    s.step(0.1);
    EXPECT_NEAR(sheet->presented().center.y, 994 - 75, 1e-9);
    s.step(0.3);
    EXPECT_DOUBLE_EQ(sheet->presented().center.y, 694);
    EXPECT_TRUE(shown);
}
