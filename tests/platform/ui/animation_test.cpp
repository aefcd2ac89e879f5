// ctest-label: ui
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "platform/ui/animation/animator.h"
#include "platform/ui/animation/clock.h"
#include "platform/ui/animation/timing_curve.h"
#include "platform/ui/animation/view_animation.h"
#include "platform/ui/layout/layout_constraint.h"
#include "platform/ui/layout/layout_engine.h"
#include "platform/ui/layout/stack_view.h"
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

namespace {

// A view that wants a fixed size, as a one-line label or a button does.
class FixedSizeView : public View {
  public:
    explicit FixedSizeView(Size size) : size_(size) {}
    Size intrinsicContentSize() const override { return size_; }

  private:
    Size size_;
};

// A bottom sheet as the app builds one: a panel pinned to the window's bottom edge by a
// constant that pushes it below the window while hidden, as short as its content allows; the
// content (a title, a subtitle and two buttons in an equal-spacing stack) ends 8 above the
// content's safe area, which keeps its resting size while the panel moves (the extra bottom
// inset cancels the part below the edge).
struct SlidingSheet {
    ViewPtr panel = std::make_shared<View>();
    ViewPtr content = std::make_shared<View>(Rect{0, 0, 390, 844});  // a screen's first frame
    LayoutConstraintPtr bottom;

    explicit SlidingSheet(View& root) {
        auto title = std::make_shared<FixedSizeView>(Size{220, 27});
        auto subtitle = std::make_shared<FixedSizeView>(Size{240, 19});
        auto stack = std::make_shared<StackView>(
            std::vector<ViewPtr>{std::make_shared<FixedSizeView>(Size{80, 53}),
                                 std::make_shared<FixedSizeView>(Size{120, 53})});
        stack->setAxis(LayoutAxis::vertical);
        stack->setSpacing(12);
        stack->setAlignment(StackView::Alignment::fill);
        stack->setDistribution(StackView::Distribution::equalSpacing);
        for (const ViewPtr& v : std::vector<ViewPtr>{panel, content, title, subtitle, stack})
            v->setTranslatesAutoresizingMaskIntoConstraints(false);
        root.addSubview(panel);
        panel->addSubview(content);
        for (const ViewPtr& v : std::vector<ViewPtr>{title, subtitle, stack})
            content->addSubview(v);
        bottom = root.bottomAnchor().constraintEqualTo(panel->bottomAnchor());
        LayoutConstraint::activate({
            panel->leadingAnchor().constraintEqualTo(root.leadingAnchor()),
            panel->trailingAnchor().constraintEqualTo(root.trailingAnchor()),
            panel->topAnchor().constraintGreaterThanOrEqualTo(root.topAnchor()),
            panel->heightAnchor().constraintEqualToConstant(0)->withPriority(
                layout_priority::fittingSizeLevel),
            bottom,
            content->topAnchor().constraintEqualTo(panel->topAnchor()),
            content->bottomAnchor().constraintEqualTo(panel->bottomAnchor()),
            content->leadingAnchor().constraintEqualTo(panel->leadingAnchor()),
            content->trailingAnchor().constraintEqualTo(panel->trailingAnchor()),
            title->topAnchor().constraintEqualTo(content->topAnchor(), 17),
            title->leadingAnchor().constraintEqualTo(content->leadingAnchor(), 16),
            subtitle->topAnchor().constraintEqualTo(title->bottomAnchor(), 8),
            subtitle->leadingAnchor().constraintEqualTo(content->leadingAnchor(), 16),
            stack->topAnchor().constraintEqualTo(subtitle->bottomAnchor(), 24),
            stack->leadingAnchor().constraintEqualTo(content->leadingAnchor(), 16),
            stack->trailingAnchor().constraintEqualTo(content->trailingAnchor(), -16),
            stack->bottomAnchor().constraintLessThanOrEqualTo(
                content->safeAreaLayoutGuide().bottomAnchor(), -8),
        });
        // Hidden below the window by the height its content had when it was made.
        setOffset(-content->frame().height());
    }
    void setOffset(double constant) {
        bottom->setConstant(constant);
        content->setAdditionalSafeAreaInsets({0, 0, std::min(0.0, constant), 0});
    }
};

// What lies under a sheet: a screen whose bar and list follow the safe area and whose
// constants change while it is up, as a progress screen's do.
struct BusyScreen {
    ViewPtr view = std::make_shared<View>();
    std::vector<LayoutConstraintPtr> changing;

    explicit BusyScreen(View& root, int variant) {
        view->setTranslatesAutoresizingMaskIntoConstraints(false);
        root.addSubview(view);
        LayoutConstraint::activate({
            view->leadingAnchor().constraintEqualTo(root.leadingAnchor()),
            view->trailingAnchor().constraintEqualTo(root.trailingAnchor()),
            view->topAnchor().constraintEqualTo(root.topAnchor()),
            view->bottomAnchor().constraintEqualTo(root.bottomAnchor()),
        });
        ViewPtr above = nullptr;
        for (int i = 0; i < 4 + variant % 3; ++i) {
            auto item = std::make_shared<FixedSizeView>(Size{100 + 10.0 * i, 40 + 5.0 * variant});
            item->setTranslatesAutoresizingMaskIntoConstraints(false);
            view->addSubview(item);
            auto top = above ? item->topAnchor().constraintEqualTo(above->bottomAnchor(), 8)
                             : item->topAnchor().constraintEqualTo(
                                   view->safeAreaLayoutGuide().topAnchor(), 16);
            auto centre = item->centerXAnchor().constraintEqualTo(view->centerXAnchor(), 0);
            LayoutConstraint::activate({top, centre,
                                        item->bottomAnchor().constraintLessThanOrEqualTo(
                                            view->safeAreaLayoutGuide().bottomAnchor())});
            changing.push_back(centre);
            above = item;
        }
        auto left = std::make_shared<View>();
        auto right = std::make_shared<View>();
        for (auto& v : {left, right}) {
            v->setTranslatesAutoresizingMaskIntoConstraints(false);
            view->addSubview(v);
        }
        swapA = left->leadingAnchor().constraintEqualTo(view->centerXAnchor())->withPriority(950);
        LayoutConstraint::activate({
            left->leadingAnchor().constraintEqualTo(view->leadingAnchor())->withPriority(900),
            right->leadingAnchor().constraintEqualTo(view->centerXAnchor())->withPriority(900),
            swapA,
            right->leadingAnchor().constraintEqualTo(view->leadingAnchor())->withPriority(950),
            left->trailingAnchor().constraintEqualTo(view->trailingAnchor()),
            right->trailingAnchor().constraintEqualTo(view->trailingAnchor()),
            left->heightAnchor().constraintEqualToConstant(48),
            right->heightAnchor().constraintEqualTo(left->heightAnchor()),
            left->bottomAnchor().constraintEqualTo(view->safeAreaLayoutGuide().bottomAnchor(), -8),
            right->centerYAnchor().constraintEqualTo(left->centerYAnchor()),
        });
        auto label = std::make_shared<FixedSizeView>(Size{60, 20});
        label->setTranslatesAutoresizingMaskIntoConstraints(false);
        left->addSubview(label);
        LayoutConstraint::activate(
            {label->leadingAnchor().constraintEqualTo(left->leadingAnchor(), 26),
             label->centerYAnchor().constraintEqualTo(left->centerYAnchor()),
             label->trailingAnchor().constraintLessThanOrEqualTo(left->centerXAnchor(), -24)});
    }
    void step(int frame) {
        for (size_t i = 0; i < changing.size(); ++i) changing[i]->setConstant((frame + i) % 7);
        if (swapA) {
            swapA->setPriority(frame % 2 ? 850 : 950);
        }
    }
    LayoutConstraintPtr swapA;
};

}  // namespace

namespace {

// Every frame of the tree, depth first.
std::vector<Rect> framesOf(View& root) {
    std::vector<Rect> frames;
    for (std::vector<View*> stack{&root}; !stack.empty();) {
        View* v = stack.back();
        stack.pop_back();
        frames.push_back(v->frame());
        for (const auto& sub : v->subviews()) stack.push_back(sub.get());
    }
    return frames;
}

}  // namespace

// A window's life as an app lives it: sheets come in over screens, slide up and down, go;
// screens come and go, their constants change every frame, a priority swap moves a part. After
// every change each frame must be the one a first layout of the tree as it is now gives. (An
// engine that kept one solver for the window's life left a sheet's panel below the window
// after a few such rounds.)
TEST(ViewAnimation, ALongHistoryLaysOutAsAFirstLayoutDoes) {
    for (unsigned seed = 0; seed < 12; ++seed) {
        SCOPED_TRACE("history " + std::to_string(seed));
        std::mt19937 random(seed);
        AnimationStage s;
        s.window->setDeviceSafeAreaInsets({47, 0, 34, 0});
        std::vector<std::unique_ptr<SlidingSheet>> sheets;
        std::vector<std::unique_ptr<BusyScreen>> screens;
        for (int step = 0; step < 40; ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            switch (random() % 6) {
                case 0:
                    sheets.push_back(std::make_unique<SlidingSheet>(*s.window));
                    break;
                case 1:
                    screens.push_back(std::make_unique<BusyScreen>(*s.window, int(random() % 5)));
                    break;
                case 2:
                    if (!sheets.empty()) {
                        auto& sheet = *sheets[random() % sheets.size()];
                        const bool show = random() % 2;
                        // Shown in an animation block, as a sheet slides.
                        animate(0.3, [&] {
                            sheet.setOffset(show ? 0 : -sheet.content->frame().height());
                            s.window->layoutIfNeeded();
                        });
                    }
                    break;
                case 3:
                    if (!screens.empty())
                        screens[random() % screens.size()]->step(int(random() % 9));
                    break;
                case 4:
                    if (!sheets.empty()) {
                        auto gone = sheets.begin() + long(random() % sheets.size());
                        (*gone)->panel->removeFromSuperview();
                        sheets.erase(gone);
                    }
                    break;
                default:
                    if (!screens.empty()) {
                        auto gone = screens.begin() + long(random() % screens.size());
                        (*gone)->view->removeFromSuperview();
                        screens.erase(gone);
                    }
                    break;
            }
            s.step(1.0 / 60);
            const auto frames = framesOf(*s.window);
            LayoutEngine first;
            first.update(*s.window);
            ASSERT_EQ(framesOf(*s.window), frames);
            LayoutEngine::invalidate();  // the window's own engine takes over again
        }
    }
}
