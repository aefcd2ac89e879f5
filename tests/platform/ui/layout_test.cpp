// ctest-label: ui
#include <gtest/gtest.h>

#include <functional>

#include "platform/ui/layout/cassowary/solver.h"
#include "platform/ui/layout/layout_constraint.h"
#include "platform/ui/layout/layout_engine.h"
#include "platform/ui/layout/pin_edges.h"
#include "platform/ui/layout/stack_view.h"
#include "platform/ui/view/window.h"

using namespace platform;
using namespace platform::ui;
using cassowary::Expression;
using cassowary::RelationalOperator;
using cassowary::Solver;
using cassowary::Variable;

namespace {

// A view that wants a fixed size, like a one-line label or an icon.
class SizedView : public View {
  public:
    explicit SizedView(Size size) : size_(size) {}
    Size intrinsicContentSize() const override { return size_; }
    // Calling invalidateIntrinsicContentSize after storing the new size is what makes the next
    // layout pass read it again; the last step of IntrinsicSizesHugAndResist relies on this to see
    // the 40 by 30 size.
    void setSize(Size size) {
        size_ = size;
        invalidateIntrinsicContentSize();
    }

  private:
    Size size_;
};

// Wrapped text: the height follows the width (20 points per 100 points of width lost).
class WrappingView : public View {
  public:
    // The width is noIntrinsicMetric, so only constraints decide it. The 20 here is the height of
    // a single line.
    Size intrinsicContentSize() const override { return {noIntrinsicMetric, 20}; }
    // Lines are ceil(300 / width) at 20 points each: width 300 gives 1 line and 20, width 150
    // gives 2 lines and 40, width 100 gives 3 lines and 60. A width of zero or less returns one
    // line, so the division never runs with a zero divisor.
    double intrinsicHeightForWidth(double width) const override {
        return width <= 0 ? 20 : 20 * std::ceil(300 / width);
    }
};

// Turning off autoresizing-mask translation means the view's frame comes only from the constraints
// a test activates. Until then it has no position of its own.
std::shared_ptr<View> autoView() {
    auto view = std::make_shared<View>();
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    return view;
}

// Like autoView, but the view also reports a fixed intrinsic size, so constraints only need to
// place it.
std::shared_ptr<SizedView> sized(double w, double h) {
    auto view = std::make_shared<SizedView>(Size{w, h});
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    return view;
}

// A phone-sized window with a notch and a home indicator.
struct Screen {
    // The insets are ordered top, left, bottom, right, as the later checks show: the safe area
    // frame is 844 - 47 - 34 = 763 tall, starting at y 47.
    std::shared_ptr<Window> window =
        std::make_shared<Window>(Size{390, 844}, EdgeInsets{47, 0, 34, 0});
    // Each test calls this after changing constraints, priorities, frames or insets, and reads
    // frames only afterwards.
    void layout() { window->layoutIfNeeded(); }
};

}  // namespace

// Each constraint is written as an expression compared with zero. So x - 10 >= 0 means x >= 10,
// and x + y - 100 == 0 ties y to 100 - x.
TEST(ConstraintSolver, RequiredHoldOptionalTradeByStrength) {
    Solver solver;
    Variable x("x"), y("y");
    ASSERT_TRUE(
        solver.addConstraint({Expression(x) - 10, RelationalOperator::greaterOrEqual}).ok());
    ASSERT_TRUE(
        solver.addConstraint({Expression(x) + Expression(y) - 100, RelationalOperator::equal})
            .ok());
    // Two wishes for x: the stronger one wins, the required bound clips the weaker.
    cassowary::Constraint weak(Expression(x) - 0, RelationalOperator::equal,
                               cassowary::strength::fromPriority(250));
    cassowary::Constraint strong(Expression(x) - 70, RelationalOperator::equal,
                                 cassowary::strength::fromPriority(750));
    ASSERT_TRUE(solver.addConstraint(weak).ok());
    // Solved values reach the Variables only through updateVariables, so value() is read after it.
    solver.updateVariables();
    // The weak wish x = 0 cannot go below the required x >= 10, so x settles at 10 and the
    // required sum gives y = 100 - 10 = 90.
    EXPECT_DOUBLE_EQ(x.value(), 10);
    EXPECT_DOUBLE_EQ(y.value(), 90);
    ASSERT_TRUE(solver.addConstraint(strong).ok());
    solver.updateVariables();
    // Priority 750 outweighs 250, so x takes the strong value of 70. The required sum would then
    // give y = 30.
    EXPECT_DOUBLE_EQ(x.value(), 70);
    ASSERT_TRUE(solver.removeConstraint(strong).ok());
    solver.updateVariables();
    // With the strong constraint gone, the weak wish is again clipped by the required bound.
    EXPECT_DOUBLE_EQ(x.value(), 10);

    // A required contradiction is refused and changes nothing.
    EXPECT_FALSE(solver.addConstraint({Expression(x) - 5, RelationalOperator::lessOrEqual}).ok());
    // x <= 5 clashed with x >= 10 above; x + y = 50 clashes with the required x + y = 100 in the
    // same way. Each is refused whole.
    EXPECT_FALSE(
        solver.addConstraint({Expression(x) + Expression(y) - 50, RelationalOperator::equal}).ok());
    // The refusals must leave the earlier solution as it was.
    solver.updateVariables();
    EXPECT_DOUBLE_EQ(x.value(), 10);
    EXPECT_DOUBLE_EQ(y.value(), 90);
    // The strong constraint was already removed, so removing it a second time fails.
    EXPECT_FALSE(solver.removeConstraint(strong).ok());
    EXPECT_FALSE(solver.addConstraint(weak).ok());  // already there
}

TEST(ConstraintSolver, EditVariablesFollowSuggestionsWithinBounds) {
    Solver solver;
    Variable left("left"), width("width");
    // The expression has no constant, so this reads left >= 0. The next constraint keeps left +
    // width <= 390.
    ASSERT_TRUE(solver.addConstraint({Expression(left), RelationalOperator::greaterOrEqual}).ok());
    ASSERT_TRUE(solver
                    .addConstraint({Expression(left) + Expression(width) - 390,
                                    RelationalOperator::lessOrEqual})
                    .ok());
    ASSERT_TRUE(solver.addConstraint({Expression(width) - 100, RelationalOperator::equal}).ok());
    // The edit strength of 500 is below required, so a suggestion only moves left as far as the
    // required bounds allow.
    ASSERT_TRUE(solver.addEditVariable(left, cassowary::strength::fromPriority(500)).ok());
    struct Case {
        double suggested, expected;
    };
    // A suggestion of -30 is clipped to 0 by left >= 0. A suggestion of 400 is clipped to 390 -
    // 100 = 290 by the right bound, because width is held at 100.
    for (Case c : {Case{50, 50}, Case{-30, 0}, Case{400, 290}, Case{120, 120}}) {
        ASSERT_TRUE(solver.suggestValue(left, c.suggested).ok());
        solver.updateVariables();
        EXPECT_DOUBLE_EQ(left.value(), c.expected) << "suggested " << c.suggested;
        EXPECT_DOUBLE_EQ(width.value(), 100);
    }
    // An edit variable at required strength is refused.
    EXPECT_FALSE(solver.addEditVariable(width, cassowary::strength::required).ok());
    EXPECT_TRUE(solver.removeEditVariable(left).ok());
    // Once left is no longer an edit variable, suggestions for it fail.
    EXPECT_FALSE(solver.suggestValue(left, 3).ok());
}

TEST(ConstraintLayout, PinsToSafeAreaAndEdgesAfterALayoutPass) {
    Screen screen;
    // Root is given an explicit frame and keeps its autoresizing mask, so constraints place only
    // the header and the button.
    auto root = std::make_shared<View>(Rect{0, 0, 390, 844});
    screen.window->addSubview(root);
    auto header = autoView();
    auto button = autoView();
    root->addSubview(header);
    root->addSubview(button);
    // In the two-argument form the number is a constant offset. In the three-argument form it is a
    // multiplier followed by a constant. So the button's width is 0.5 * 390 + 10 = 205, and its
    // height is 0.25 * 205 = 51.25.
    LayoutConstraint::activate({
        header->topAnchor().constraintEqualTo(root->safeAreaLayoutGuide().topAnchor()),
        header->leadingAnchor().constraintEqualTo(root->leadingAnchor(), 16),
        header->trailingAnchor().constraintEqualTo(root->trailingAnchor(), -16),
        header->heightAnchor().constraintEqualToConstant(44),
        button->bottomAnchor().constraintEqualTo(root->safeAreaLayoutGuide().bottomAnchor(), -16),
        button->centerXAnchor().constraintEqualTo(root->centerXAnchor()),
        button->widthAnchor().constraintEqualTo(root->widthAnchor(), 0.5, 10),
        button->heightAnchor().constraintEqualTo(button->widthAnchor(), 0.25, 0),
    });
    screen.layout();
    // Header: top at the safe area's 47, x at 16, width 390 - 16 - 16 = 358.
    EXPECT_EQ(header->frame(), (Rect{16, 47, 358, 44}));
    // Button: x is (390 - 205) / 2 = 92.5, and its bottom sits at 844 - 34 - 16 = 794, so y is 794
    // - 51.25.
    EXPECT_EQ(button->frame(), (Rect{92.5, 844 - 34 - 16 - 51.25, 205, 51.25}));
    EXPECT_EQ(root->safeAreaInsets(), (EdgeInsets{47, 0, 34, 0}));
    EXPECT_EQ(root->safeAreaLayoutGuide().layoutFrame(), (Rect{0, 47, 390, 763}));

    // The device's insets change (rotation, another phone): the same constraints follow.
    screen.window->setDeviceSafeAreaInsets({20, 0, 0, 0});
    // Top inset 20 and bottom inset 0: the header moves up to y 20 and the button's bottom moves
    // down to 844 - 16.
    screen.layout();
    EXPECT_EQ(header->frame().y(), 20);
    EXPECT_EQ(button->frame().maxY(), 844 - 16);
}

TEST(ConstraintLayout, PrioritiesAndInequalitiesChangedAtRunTime) {
    Screen screen;
    auto root = std::make_shared<View>(Rect{0, 0, 390, 844});
    screen.window->addSubview(root);
    auto sheet = autoView();
    root->addSubview(sheet);
    // A sheet shown at the bottom or moved below the screen by swapping priorities.
    auto shown = sheet->bottomAnchor().constraintEqualTo(root->bottomAnchor())->withPriority(999);
    auto hidden = sheet->topAnchor().constraintEqualTo(root->bottomAnchor())->withPriority(1);
    LayoutConstraint::activate({
        sheet->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
        sheet->trailingAnchor().constraintEqualTo(root->trailingAnchor()),
        sheet->heightAnchor().constraintEqualToConstant(300),
        sheet->topAnchor().constraintGreaterThanOrEqualTo(root->topAnchor(), 100),
        shown,
        hidden,
    });
    screen.layout();
    // Shown wins at 999, so the bottom is at 844 and y is 844 - 300 = 544. That is above the
    // 100-point floor.
    EXPECT_EQ(sheet->frame(), (Rect{0, 544, 390, 300}));

    shown->setPriority(1);
    hidden->setPriority(999);
    screen.layout();
    // With the priorities swapped, the sheet's top sits on the root's bottom edge, off screen.
    EXPECT_EQ(sheet->frame().y(), 844);

    // Required against required: the one that comes later is left out until the other goes.
    hidden->setPriority(layout_priority::required);
    screen.layout();
    // Both constraints are now required, and with a height of 300 they cannot both hold. The one
    // made required second, shown, is left out, so the sheet stays at 844.
    shown->setPriority(layout_priority::required);
    screen.layout();
    EXPECT_EQ(sheet->frame().y(), 844);
    hidden->setActive(false);
    screen.layout();
    // Once hidden is deactivated, the required shown constraint is applied and y returns to 544.
    EXPECT_EQ(sheet->frame().y(), 544);
    // Lowering shown below required lets the required top >= 100 win when the two clash in the
    // next step.
    shown->setPriority(999);

    // The required inequality holds against the wish to sit higher.
    shown->setConstant(-600);
    screen.layout();
    // Shown would put the bottom at 844 - 600 = 244 and so the top at -56. The required inequality
    // lifts the top to 100 instead.
    EXPECT_EQ(sheet->frame(), (Rect{0, 100, 390, 300}));

    // Constants are editable.
    shown->setConstant(-20);
    screen.layout();
    // The bottom is at 844 - 20. The top is then 524, which is within the floor.
    EXPECT_EQ(sheet->frame().maxY(), 824);
}

TEST(ConstraintLayout, IntrinsicSizesHugAndResist) {
    Screen screen;
    auto root = std::make_shared<View>(Rect{0, 0, 390, 844});
    screen.window->addSubview(root);
    auto title = sized(120, 20);
    auto value = sized(80, 20);
    root->addSubview(title);
    root->addSubview(value);
    // Two labels in a row across 200 points: the one that hugs less takes the slack.
    auto wide = value->trailingAnchor().constraintEqualTo(root->leadingAnchor(), 300);
    LayoutConstraint::activate({
        title->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
        value->leadingAnchor().constraintEqualTo(title->trailingAnchor(), 8),
        wide,
        title->topAnchor().constraintEqualTo(root->topAnchor()),
        value->topAnchor().constraintEqualTo(root->topAnchor()),
    });
    // Value's horizontal hugging is raised to 251 and title's is left as is. The test expects
    // title to be the one that stretches.
    value->setContentHuggingPriority(251, LayoutAxis::horizontal);
    screen.layout();
    // The room is 300 - 8 = 292 for intrinsic widths totalling 200. Title takes the 92 spare
    // points: 120 + 92 = 212, so value starts at 212 + 8 = 220.
    EXPECT_EQ(title->frame(), (Rect{0, 0, 212, 20}));
    EXPECT_EQ(value->frame(), (Rect{220, 0, 80, 20}));

    // Too little room: the one with less compression resistance shrinks.
    auto narrow = value->trailingAnchor().constraintEqualTo(root->leadingAnchor(), 150);
    wide->setActive(false);
    narrow->setActive(true);
    // There are now 150 - 8 = 142 points for 200 points of content. Title's resistance is lowered
    // to 749 and value's is left as is, and the test expects title to give way.
    title->setContentCompressionResistancePriority(749, LayoutAxis::horizontal);
    screen.layout();
    EXPECT_EQ(value->frame(), (Rect{70, 0, 80, 20}));
    // Value keeps its 80 points and ends at 150, so it starts at 70. Title gets 70 - 8 = 62.
    EXPECT_EQ(title->frame().width(), 62);

    // A new intrinsic size takes effect at the next pass.
    value->setSize({40, 30});
    screen.layout();
    // Value is now 40 wide and ends at 150, so it starts at 110. Its height of 30 also comes from
    // the new intrinsic size.
    EXPECT_EQ(value->frame(), (Rect{110, 0, 40, 30}));
}

TEST(ConstraintLayout, LeadingAndTrailingFollowTheLayoutDirection) {
    Screen screen;
    auto root = std::make_shared<View>(Rect{0, 0, 390, 844});
    screen.window->addSubview(root);
    auto badge = autoView();
    root->addSubview(badge);
    LayoutConstraint::activate({
        badge->leadingAnchor().constraintEqualTo(root->leadingAnchor(), 10),
        badge->topAnchor().constraintEqualTo(root->topAnchor()),
        badge->widthAnchor().constraintEqualToConstant(50),
        badge->heightAnchor().constraintEqualToConstant(50),
    });
    screen.layout();
    EXPECT_EQ(badge->frame().x(), 10);
    root->setSemanticContentAttribute(SemanticContentAttribute::forceRightToLeft);
    screen.layout();
    // Forcing right-to-left makes leading the right edge. The inset of 10 then counts from x 390,
    // giving 390 - 10 - 50 = 330.
    EXPECT_EQ(badge->frame().x(), 390 - 10 - 50);
}

TEST(StackViewLayout, DistributionsAlignmentsSpacingAndHiddenViews) {
    struct Case {
        const char* name;
        LayoutAxis axis;
        StackView::Distribution distribution;
        StackView::Alignment alignment;
        bool hideMiddle;
        // Arranged views are 24x24, 64x18 and 40x10. Spacing is 4, except 10 after the title. With
        // centre alignment on a vertical axis, the icon's x is (64 - 24) / 2 = 20 and the stack is
        // 24 + 4 + 18 + 10 + 10 = 66 tall.
        std::vector<Rect> expected;  // frames in the stack, hidden views left out
        Size stackSize;
    };
    using D = StackView::Distribution;
    using A = StackView::Alignment;
    // When the title is hidden, its custom spacing of 10 drops out with it. Icon and caption are
    // then 4 apart: 24 + 4 + 10 = 38 tall and 40 wide, with the icon at (40 - 24) / 2 = 8.
    // Horizontally the widths sum to 24 + 4 + 64 + 10 + 40 = 142.
    const std::vector<Case> cases = {
        {"vertical centred icon over title",
         LayoutAxis::vertical,
         D::fill,
         A::center,
         false,
         {{20, 0, 24, 24}, {0, 28, 64, 18}, {12, 56, 40, 10}},
         {64, 66}},
        {"hidden view takes no space",
         LayoutAxis::vertical,
         D::fill,
         A::center,
         true,
         {{8, 0, 24, 24}, {0, 28, 40, 10}},
         {40, 38}},
        {"horizontal fill, leading alignment",
         LayoutAxis::horizontal,
         D::fill,
         A::leading,
         false,
         {{0, 0, 24, 24}, {28, 0, 64, 18}, {102, 0, 40, 10}},
         {142, 24}},
        {"vertical fill alignment stretches across",
         LayoutAxis::vertical,
         D::fill,
         A::fill,
         false,
         {{0, 0, 64, 24}, {0, 28, 64, 18}, {0, 56, 64, 10}},
         {64, 66}},
        {"trailing alignment",
         LayoutAxis::vertical,
         D::fill,
         A::trailing,
         false,
         {{40, 0, 24, 24}, {0, 28, 64, 18}, {24, 56, 40, 10}},
         {64, 66}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Screen screen;
        auto icon = sized(24, 24);
        auto title = sized(64, 18);
        auto caption = sized(40, 10);
        // The stack has no size constraints, so its size comes only from the arranged views'
        // intrinsic sizes and the spacing.
        auto stack = std::make_shared<StackView>(std::vector<ViewPtr>{icon, title, caption});
        stack->setTranslatesAutoresizingMaskIntoConstraints(false);
        screen.window->addSubview(stack);
        stack->setAxis(c.axis);
        stack->setSpacing(4);
        // The custom spacing applies only to the gap after the title and replaces the spacing of 4
        // there.
        stack->setCustomSpacing(10, title.get());
        stack->setDistribution(c.distribution);
        stack->setAlignment(c.alignment);
        LayoutConstraint::activate({
            stack->leadingAnchor().constraintEqualTo(screen.window->leadingAnchor(), 100),
            stack->topAnchor().constraintEqualTo(screen.window->topAnchor(), 200),
        });
        if (c.hideMiddle) title->setHidden(true);
        screen.layout();
        // Only leading and top are constrained, so the origin is (100, 200) and the size is the
        // case's computed stackSize.
        EXPECT_EQ(stack->frame(), (Rect{{100, 200}, c.stackSize}));
        std::vector<Rect> frames;
        // Hidden views stay in arrangedSubviews, so they are filtered out here to match the
        // expected list.
        for (const auto& v : stack->arrangedSubviews())
            if (!v->isHidden()) frames.push_back(v->frame());
        EXPECT_EQ(frames, c.expected);
    }
}

TEST(StackViewLayout, FillEquallyAndEqualSpacingInAFixedSize) {
    Screen screen;
    // The axis is not set here, and the expected frames show the views laid side by side.
    auto a = sized(30, 20), b = sized(50, 20), c = sized(10, 20);
    auto stack = std::make_shared<StackView>(std::vector<ViewPtr>{a, b, c});
    stack->setTranslatesAutoresizingMaskIntoConstraints(false);
    screen.window->addSubview(stack);
    stack->setSpacing(6);
    stack->setDistribution(StackView::Distribution::fillEqually);
    LayoutConstraint::activate({
        stack->leadingAnchor().constraintEqualTo(screen.window->leadingAnchor()),
        stack->topAnchor().constraintEqualTo(screen.window->topAnchor()),
        stack->widthAnchor().constraintEqualToConstant(312),
    });
    screen.layout();
    // Fill equally splits the width after the two gaps of 6: (312 - 12) / 3 = 100 each, at x 0,
    // 106 and 212.
    EXPECT_EQ(a->frame(), (Rect{0, 0, 100, 20}));
    EXPECT_EQ(b->frame(), (Rect{106, 0, 100, 20}));
    EXPECT_EQ(c->frame(), (Rect{212, 0, 100, 20}));

    stack->setDistribution(StackView::Distribution::equalSpacing);
    screen.layout();
    EXPECT_EQ(a->frame(), (Rect{0, 0, 30, 20}));
    // Equal spacing keeps the intrinsic widths, which total 90, and spreads the rest into the
    // gaps.
    EXPECT_EQ(b->frame(), (Rect{141, 0, 50, 20}));  // gaps of (312 - 90) / 2 = 111
    EXPECT_EQ(c->frame(), (Rect{302, 0, 10, 20}));

    // Showing and hiding re-arranges at the next pass.
    b->setHidden(true);
    screen.layout();
    // With b hidden, the single gap is 312 - 40 = 272, so c starts at 30 + 272 = 302, the same x
    // as before.
    EXPECT_EQ(c->frame().x(), 302);
    EXPECT_EQ(a->frame().x(), 0);
}

TEST(ConstraintLayout, SelfSizingAtAFixedWidth) {
    // A cell: 12 points of padding around wrapped text; its height follows the width it gets.
    auto cell = std::make_shared<View>(Rect{0, 0, 320, 44});
    auto text = std::make_shared<WrappingView>();
    text->setTranslatesAutoresizingMaskIntoConstraints(false);
    cell->addSubview(text);
    LayoutConstraint::activate({
        text->leadingAnchor().constraintEqualTo(cell->leadingAnchor(), 12),
        text->trailingAnchor().constraintEqualTo(cell->trailingAnchor(), -12),
        text->topAnchor().constraintEqualTo(cell->topAnchor(), 12),
        text->bottomAnchor().constraintEqualTo(cell->bottomAnchor(), -12),
    });
    struct Case {
        double width, height;
    };
    // The text gets the width minus 24 points of padding. Width 324 leaves 300, one line of 20,
    // plus 24 = 44. Width 174 leaves 150, two lines, 40 + 24 = 64. Width 124 leaves 100, three
    // lines, 60 + 24 = 84.
    for (Case c : {Case{324, 44}, Case{174, 64}, Case{124, 84}}) {
        // A required horizontal priority holds the width at the target. fittingSizeLevel lets the
        // height shrink to what the constraints need, even though the target height is 0.
        Size size = cell->systemLayoutSizeFitting({c.width, 0}, layout_priority::required,
                                                  layout_priority::fittingSizeLevel);
        EXPECT_EQ(size, (Size{c.width, c.height})) << "at width " << c.width;
    }
    // Frames are left alone.
    EXPECT_EQ(cell->frame(), (Rect{0, 0, 320, 44}));
}

TEST(ConstraintLayout, RemovingAViewDropsConstraintsThatLeaveItsSubtree) {
    Screen screen;
    auto card = autoView();
    auto inner = autoView();
    screen.window->addSubview(card);
    card->addSubview(inner);
    // Outside links card to the window, which lies beyond the card's subtree. Inside links two
    // views that both leave with the card.
    auto outside = card->topAnchor().constraintEqualTo(screen.window->topAnchor(), 10);
    auto inside = inner->widthAnchor().constraintEqualTo(card->widthAnchor());
    LayoutConstraint::activate({outside, inside});
    card->removeFromSuperview();
    // Removing the card deactivates constraints that reach outside its subtree and keeps those
    // wholly inside it.
    EXPECT_FALSE(outside->isActive());
    EXPECT_TRUE(inside->isActive());
}

namespace {

// A frame-laid view that centres a fixed-size child by constraints made in its constructor,
// before any shared pointer owns it (as the kit's progress ring and settings rows do).
class CentringView : public View {
  public:
    // child_ is built in the initialiser list, so the body can add it and activate anchors while
    // no shared pointer owns this view yet.
    explicit CentringView(Rect frame) : View(frame), child_(sized(20, 10)) {
        addSubview(child_);
        // The centring holds for any frame: in a 48 by 48 box the 20 by 10 child lands at (48 -
        // 20) / 2 = 14 and (48 - 10) / 2 = 19.
        LayoutConstraint::activate({
            child_->centerXAnchor().constraintEqualTo(centerXAnchor()),
            child_->centerYAnchor().constraintEqualTo(centerYAnchor()),
        });
    }
    const std::shared_ptr<SizedView>& child() const { return child_; }

  private:
    std::shared_ptr<SizedView> child_;
};

using Expected = std::vector<std::pair<ViewPtr, Rect>>;

struct MixedCase {
    const char* name;
    // Builds a tree in the window and returns the views to check with the frames (in their
    // superviews) that a layout pass must give them.
    std::function<Expected(Window&)> build;
};

}  // namespace

TEST(ConstraintLayout, FrameLaidAndConstrainedViewsMix) {
    const std::vector<MixedCase> cases = {
        {"frame-laid parent, constraints made in its constructor",
         [](Window& window) {
             auto box = std::make_shared<CentringView>(Rect{100, 200, 48, 48});
             window.addSubview(box);
             return Expected{{box, {100, 200, 48, 48}}, {box->child(), {14, 19, 20, 10}}};
         }},
        {"constrained parent whose constructor constrains its child",
         [](Window& window) {
             auto box = std::make_shared<CentringView>(Rect{});
             box->setTranslatesAutoresizingMaskIntoConstraints(false);
             window.addSubview(box);
             LayoutConstraint::activate({
                 box->leadingAnchor().constraintEqualTo(window.leadingAnchor(), 100),
                 box->topAnchor().constraintEqualTo(window.topAnchor(), 200),
                 box->widthAnchor().constraintEqualToConstant(48),
                 box->heightAnchor().constraintEqualToConstant(48),
             });
             return Expected{{box, {100, 200, 48, 48}}, {box->child(), {14, 19, 20, 10}}};
         }},
        {"frame-laid parent, constraints made after it is owned",
         [](Window& window) {
             auto parent = std::make_shared<View>(Rect{30, 40, 200, 100});
             auto child = autoView();
             window.addSubview(parent);
             parent->addSubview(child);
             LayoutConstraint::activate({
                 child->trailingAnchor().constraintEqualTo(parent->trailingAnchor(), -10),
                 child->bottomAnchor().constraintEqualTo(parent->bottomAnchor(), -10),
                 child->widthAnchor().constraintEqualToConstant(50),
                 child->heightAnchor().constraintEqualTo(parent->heightAnchor(), 0.5, 0),
             });
             // Trailing -10 puts the child's right edge at 190 and a width of 50 puts x at 140.
             // Height is 0.5 * 100 = 50 and the bottom is at 90, so y is 40.
             return Expected{{parent, {30, 40, 200, 100}}, {child, {140, 40, 50, 50}}};
         }},
        {"constrained parent keeps its frame-laid children where they were put",
         [](Window& window) {
             auto parent = autoView();
             auto child = std::make_shared<View>(Rect{5, 6, 70, 80});
             window.addSubview(parent);
             parent->addSubview(child);
             LayoutConstraint::activate({
                 parent->leadingAnchor().constraintEqualTo(window.leadingAnchor(), 20),
                 parent->trailingAnchor().constraintEqualTo(window.trailingAnchor(), -20),
                 parent->topAnchor().constraintEqualTo(window.safeAreaLayoutGuide().topAnchor()),
                 parent->heightAnchor().constraintEqualToConstant(300),
             });
             // Parent: 390 - 20 - 20 = 350 wide, top at the safe area's 47. The child keeps its
             // own frame.
             return Expected{{parent, {20, 47, 350, 300}}, {child, {5, 6, 70, 80}}};
         }},
        {"frame-laid, constrained, frame-laid and constrained again, nested",
         [](Window& window) {
             auto outer = std::make_shared<View>(Rect{10, 100, 300, 400});
             auto middle = autoView();
             auto inner = std::make_shared<CentringView>(Rect{25, 35, 100, 50});
             window.addSubview(outer);
             outer->addSubview(middle);
             middle->addSubview(inner);
             LayoutConstraint::activate({
                 middle->leadingAnchor().constraintEqualTo(outer->leadingAnchor(), 50),
                 middle->topAnchor().constraintEqualTo(outer->topAnchor(), 60),
                 middle->widthAnchor().constraintEqualToConstant(200),
                 middle->heightAnchor().constraintEqualToConstant(150),
             });
             // The centring child is measured against inner's 100 by 50 frame: (100 - 20) / 2 = 40
             // and (50 - 10) / 2 = 20.
             return Expected{{outer, {10, 100, 300, 400}},
                             {middle, {50, 60, 200, 150}},
                             {inner, {25, 35, 100, 50}},
                             {inner->child(), {40, 20, 20, 10}}};
         }},
        {"frame-laid parent resized after a first pass",
         [](Window& window) {
             auto box = std::make_shared<CentringView>(Rect{100, 200, 48, 48});
             window.addSubview(box);
             window.layoutIfNeeded();
             box->setFrame({50, 60, 100, 80});
             // After the resize the child re-centres in 100 by 80: x (100 - 20) / 2 = 40, y (80 -
             // 10) / 2 = 35.
             return Expected{{box, {50, 60, 100, 80}}, {box->child(), {40, 35, 20, 10}}};
         }},
        {"frame-laid parent's bounds size changed after a first pass",
         [](Window& window) {
             auto box = std::make_shared<CentringView>(Rect{100, 200, 48, 48});
             window.addSubview(box);
             window.layoutIfNeeded();
             // A bounds size change keeps the frame's centre at 100 + 24 = 124, so x becomes 124 -
             // 44 = 80. The child sits at (88 - 20) / 2 = 34.
             box->setBounds({0, 0, 88, 48});  // about the same centre
             return Expected{{box, {80, 200, 88, 48}}, {box->child(), {34, 19, 20, 10}}};
         }},
        {"frame-laid child added to a constrained parent after a first pass",
         [](Window& window) {
             auto parent = autoView();
             window.addSubview(parent);
             LayoutConstraint::activate({
                 parent->leadingAnchor().constraintEqualTo(window.leadingAnchor()),
                 parent->topAnchor().constraintEqualTo(window.topAnchor()),
                 parent->widthAnchor().constraintEqualToConstant(120),
                 parent->heightAnchor().constraintEqualToConstant(60),
             });
             window.layoutIfNeeded();
             auto box = std::make_shared<CentringView>(Rect{10, 10, 40, 40});
             parent->addSubview(box);
             // The view added after the first pass is laid out at the next one: (40 - 20) / 2 = 10
             // and (40 - 10) / 2 = 15.
             return Expected{{parent, {0, 0, 120, 60}},
                             {box, {10, 10, 40, 40}},
                             {box->child(), {10, 15, 20, 10}}};
         }},
        {"constrained child of a scrolled frame-laid parent scrolls with the content",
         [](Window& window) {
             auto scroller = std::make_shared<View>(Rect{0, 100, 390, 400});
             auto content = autoView();
             window.addSubview(scroller);
             scroller->addSubview(content);
             // Only the bounds origin moves, like a scroll offset of 250. The expected frame of
             // the content shows that this origin does not change it.
             scroller->setBounds({0, 250, 390, 400});
             LayoutConstraint::activate({
                 content->topAnchor().constraintEqualTo(scroller->topAnchor(), 10),
                 content->leadingAnchor().constraintEqualTo(scroller->leadingAnchor()),
                 content->widthAnchor().constraintEqualTo(scroller->widthAnchor()),
                 content->heightAnchor().constraintEqualToConstant(1000),
             });
             return Expected{{scroller, {0, 100, 390, 400}}, {content, {0, 10, 390, 1000}}};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Screen screen;
        Expected expected = c.build(*screen.window);
        screen.layout();
        for (const auto& [view, frame] : expected) EXPECT_EQ(view->frame(), frame);
    }
}

TEST(ConstraintLayout, ScrollingSolvesNothing) {
    Screen screen;
    auto scroller = std::make_shared<View>(Rect{0, 100, 390, 400});
    auto content = autoView();
    screen.window->addSubview(scroller);
    scroller->addSubview(content);
    LayoutConstraint::activate({
        content->topAnchor().constraintEqualTo(scroller->topAnchor(), 10),
        content->leadingAnchor().constraintEqualTo(scroller->leadingAnchor()),
        content->widthAnchor().constraintEqualTo(scroller->widthAnchor()),
        content->heightAnchor().constraintEqualToConstant(1000),
    });
    screen.layout();
    // The generation counter read here is compared after the scrolling loop.
    const uint64_t solved = LayoutEngine::generation();
    // The loop runs 16 steps, from offset 0 to 600 in steps of 40. Only the bounds origin changes,
    // never the size.
    for (double offset = 0; offset <= 600; offset += 40) {
        scroller->setBounds({0, offset, 390, 400});
        // Forcing a pass shows that even a pass that runs does not bump the generation when only
        // the origin moved.
        scroller->setNeedsLayout();
        screen.layout();
        EXPECT_EQ(content->frame(), (Rect{0, 10, 390, 1000}));
        // In window space the content moves opposite the offset. At offset 40 its top is at 100 +
        // 10 - 40 = 70.
        EXPECT_EQ(content->convertRectTo(content->bounds(), nullptr).y(), 100 + 10 - offset);
    }
    EXPECT_EQ(LayoutEngine::generation(), solved);
    // A new size is new to the solver.
    scroller->setBounds({0, 600, 300, 400});
    screen.layout();
    EXPECT_GT(LayoutEngine::generation(), solved);
    EXPECT_EQ(content->frame().width(), 300);
}

TEST(ConstraintLayout, PinEdgesToSuperviewFillsItInsetOrWaits) {
    Screen screen;
    auto root = std::make_shared<View>(Rect{0, 0, 390, 844});
    screen.window->addSubview(root);

    auto alone = autoView();
    // A view without a superview gets an empty result and nothing is activated.
    EXPECT_TRUE(pinEdgesToSuperview(*alone).empty());  // no superview: nothing to pin to

    auto filled = autoView();
    auto inset = autoView();
    auto later = autoView();
    root->addSubview(filled);
    root->addSubview(inset);
    root->addSubview(later);
    EXPECT_EQ(pinEdgesToSuperview(*filled).size(), 4u);
    // The constraints activate by default, so the returned list can be dropped. The insets are top
    // 10, left 20, bottom 30, right 40.
    pinEdgesToSuperview(*inset, EdgeInsets{10, 20, 30, 40});
    // With activate false, the four constraints come back inactive and are activated later with
    // LayoutConstraint::activate.
    auto waiting = pinEdgesToSuperview(*later, EdgeInsets::all(5), /*activate=*/false);
    ASSERT_EQ(waiting.size(), 4u);
    for (const auto& constraint : waiting) EXPECT_FALSE(constraint->isActive());
    screen.layout();
    EXPECT_EQ(filled->frame(), (Rect{0, 0, 390, 844}));
    EXPECT_EQ(inset->frame(), (Rect{20, 10, 390 - 20 - 40, 844 - 10 - 30}));

    LayoutConstraint::activate(waiting);
    screen.layout();
    // An inset of 5 on every side leaves 390 - 10 = 380 by 844 - 10 = 834.
    EXPECT_EQ(later->frame(), (Rect{5, 5, 380, 834}));
}
