// ctest-label: ui
#include <gtest/gtest.h>

#include "app/core/palette.h"
#include "app/ui/bottom_sheet.h"
#include "app/ui/bottom_sheet_alert.h"
#include "app/ui/theme_button.h"
#include "platform/ui/controls/label.h"
#include "platform/ui/screens/alert_controller.h"
#include "ui_fixture.h"

using namespace korvane;
using namespace platform::ui;
using korvane::test::UiFixture;
using platform::Point;
using platform::Rect;

namespace {

// Each action logs whether root still presents the sheet when it runs. The lambdas hold log and ui
// by reference, so both must outlive the presented alert, as they do within each test.
Alert twoActionAlert(std::vector<std::string>& log, UiFixture& ui) {
    Alert alert;
    alert.title = "Delete avatar?";
    alert.message = "It cannot be undone.";
    alert.first = {"Cancel", Alert::Action::Style::cancel, [&log, &ui] {
                       log.push_back(ui.root->presentedViewController() ? "first while shown"
                                                                        : "first after dismissal");
                   }};
    alert.second = Alert::Action{"Delete", Alert::Action::Style::destructive, [&log, &ui] {
                                     log.push_back(ui.root->presentedViewController()
                                                       ? "second while shown"
                                                       : "second after dismissal");
                                 }};
    return alert;
}

// Keeps the presented sheet and its alert content after show, so the helpers and tests can read
// frames and buttons.
struct SheetFixture : UiFixture {
    std::vector<std::string> log;
    std::shared_ptr<BSViewController> sheet;
    std::shared_ptr<BottomSheetAlertViewController> content;

    void show(Alert alert) {
        presentAlert(alert, *root);
        sheet = std::dynamic_pointer_cast<BSViewController>(root->presentedViewController());
        ASSERT_TRUE(sheet);
        content =
            std::dynamic_pointer_cast<BottomSheetAlertViewController>(sheet->childViewController());
        ASSERT_TRUE(content);
        // The 0.05 s beyond the slide makes sure the panel is at rest before anything measures it.
        run(0.35);  // the 0.3 s slide in
    }
    // Both helpers read the panel's frame in the sheet view's coordinates, so a top that grows
    // means the panel moved down.
    double panelHeight() { return sheet->contentView()->frame().height(); }
    double panelTop() { return sheet->contentView()->frame().minY(); }
    // A drag on the panel: down past the pan threshold, then `distance` more over `seconds`.
    void drag(double distance, double seconds, int steps = 6) {
        // The touch starts 80 points below the panel's top, at x 195, the middle of the
        // 390-point-wide window the tests assume.
        Point start{195, panelTop() + 80};
        touch(7, TouchPhase::began, start);
        surface.advance(0.05);
        // The first 12-point move goes in the drag's direction before the timed steps, so the
        // total travel from the touch down is distance plus 12 (or minus 12 upwards).
        Point began{start.x, start.y + (distance >= 0 ? 12 : -12)};
        touch(7, TouchPhase::moved, began);
        // The distance is spread evenly over the steps. For example, 60 points over 2.0 s in 6
        // steps gives 10 points every 1/3 s, while 0.01 s makes the same steps a flick.
        for (int i = 1; i <= steps; ++i) {
            surface.advance(seconds / steps);
            touch(7, TouchPhase::moved, {began.x, began.y + distance * i / steps});
        }
        // A short pause and a tick after the last move let the release be handled before the test
        // runs the window on.
        surface.advance(0.01);
        touch(7, TouchPhase::ended, {began.x, began.y + distance});
        surface.tick();
    }
};

}  // namespace

TEST(BottomSheetTest, SlidesInOverADarkenedBackdrop) {
    SheetFixture ui;
    std::vector<std::string> log;
    ui.show(twoActionAlert(log, ui));
    EXPECT_EQ(ui.sheet->contentViewBottomConstraint()->constant(), 0);
    EXPECT_EQ(ui.sheet->view()->backgroundColor(), Palette::black().withAlpha(0.72f));
    EXPECT_NEAR(ui.sheet->contentView()->frame().maxY(), 844, 0.5);
    EXPECT_GT(ui.panelHeight(), 100);
    // Secondary above primary, both full width less 16 on each side.
    auto first = ui.content->firstButton();
    auto second = ui.content->secondButton();
    EXPECT_EQ(first->theme(), ButtonBuilder::Theme::secondary);
    EXPECT_EQ(second->theme(), ButtonBuilder::Theme::primary);
    Rect firstFrame = first->convertRectTo(first->bounds(), nullptr);
    Rect secondFrame = second->convertRectTo(second->bounds(), nullptr);
    EXPECT_LT(firstFrame.maxY(), secondFrame.minY());
    EXPECT_NEAR(firstFrame.width(), 390 - 32, 0.5);
    EXPECT_FALSE(ui.content->titleLabel()->isHidden());
    EXPECT_FALSE(ui.content->subtitleLabel()->isHidden());
}

// Read from the cases, a slow drag hides only past 30 % of the panel's height, a fast downward
// flick hides even at 10 %, and an upward flick never hides.
TEST(BottomSheetTest, DragRule) {
    struct Case {
        const char* name;
        double fractionOfHeight;  // of the panel's height; negative drags upwards
        double seconds;
        bool hides;
    };
    const Case cases[] = {
        {"slow drag of exactly 30 %", 0.30, 2.0, false},
        {"slow drag just over 30 %", 0.32, 2.0, true},
        {"short fast downward flick", 0.10, 0.01, true},
        {"fast upward flick", -0.20, 0.01, false},
        {"slow short drag", 0.10, 1.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SheetFixture ui;
        std::vector<std::string> log;
        ui.show(twoActionAlert(log, ui));
        double height = ui.panelHeight();
        double restingTop = ui.panelTop();
        ui.drag(c.fractionOfHeight * height, c.seconds);
        // Half a second lets either the hide or the return to the resting top finish before the
        // check.
        ui.run(0.5);
        EXPECT_EQ(ui.root->presentedViewController() == nullptr, c.hides);
        if (!c.hides) {
            EXPECT_NEAR(ui.panelTop(), restingTop, 0.5);
        }
        EXPECT_TRUE(log.empty());  // no way out by dragging runs an action
    }
}

// Moving up from the start of the pan leaves the panel in place, and moving down lowers it. Moving
// back above the start then leaves it at the lowered spot rather than lifting it.
TEST(BottomSheetTest, APanThatMovesUpLeavesThePanelWhereItWas) {
    SheetFixture ui;
    std::vector<std::string> log;
    ui.show(twoActionAlert(log, ui));
    double top = ui.panelTop();
    Point start{195, top + 80};
    ui.touch(3, TouchPhase::began, start);
    ui.surface.advance(0.2);
    ui.touch(3, TouchPhase::moved, {195, start.y - 40});
    ui.surface.advance(0.2);
    ui.touch(3, TouchPhase::moved, {195, start.y - 80});
    ui.surface.tick();
    EXPECT_NEAR(ui.panelTop(), top, 0.5);
    // Down 60 below the start of the pan, then back above it: the panel stays where it was
    // last moved to until release.
    ui.surface.advance(0.2);
    ui.touch(3, TouchPhase::moved, {195, start.y + 40});
    ui.surface.tick();
    double lowered = ui.panelTop();
    EXPECT_GT(lowered, top + 50);
    ui.surface.advance(0.2);
    ui.touch(3, TouchPhase::moved, {195, start.y - 100});
    ui.surface.tick();
    EXPECT_NEAR(ui.panelTop(), lowered, 0.5);
}

// hide first sets the bottom constraint to minus the content's height, which moves the panel off
// the bottom. The completion waits until the sheet has been dismissed and its view removed from
// the hierarchy, so it is not yet run 0.05 s in.
TEST(BottomSheetTest, HideSequenceRunsTheCompletionAfterTheDismissal) {
    SheetFixture ui;
    std::vector<std::string> log;
    ui.show(twoActionAlert(log, ui));
    double childHeight = ui.content->view()->frame().height();
    ui.sheet->hide([&] {
        log.push_back(ui.root->presentedViewController() ? "completion while shown"
                                                         : "completion after dismissal");
    });
    EXPECT_EQ(ui.sheet->contentViewBottomConstraint()->constant(), -childHeight);
    ui.surface.advance(0.05);
    ui.surface.tick();
    EXPECT_TRUE(ui.root->presentedViewController());
    EXPECT_TRUE(log.empty());
    ui.run(0.1);
    EXPECT_EQ(log, std::vector<std::string>{"completion after dismissal"});
    EXPECT_FALSE(ui.root->presentedViewController());
    EXPECT_EQ(ui.sheet->view()->superview(), nullptr);
}

// Both ways out must dismiss the sheet without running either action. The backdrop touch lands at
// y 100, well above a panel that rests on the bottom edge.
TEST(BottomSheetTest, CloseButtonAndBackdropCloseWithoutAnAction) {
    for (bool backdrop : {false, true}) {
        SCOPED_TRACE(backdrop ? "backdrop" : "close button");
        SheetFixture ui;
        std::vector<std::string> log;
        ui.show(twoActionAlert(log, ui));
        if (backdrop) {
            ui.touch(1, TouchPhase::began, {195, 100});
            ui.surface.advance(0.05);
            ui.touch(1, TouchPhase::ended, {195, 100});
        } else {
            ui.tap(*ui.content->closeButton());
        }
        ui.run(0.3);
        EXPECT_FALSE(ui.root->presentedViewController());
        EXPECT_TRUE(log.empty());
    }
}

// Presented directly rather than inside a BSViewController, the child dismisses without animation
// and calls its completion within one tick.
TEST(BottomSheetTest, AChildOutsideASheetDismissesTheOrdinaryWay) {
    UiFixture ui;
    auto child = ViewController::create<SheetWithTitlesChildViewController>();
    ASSERT_TRUE(ui.root->present(child, false));
    bool done = false;
    child->dismiss(false, [&] { done = true; });
    ui.surface.tick();
    EXPECT_TRUE(done);
    EXPECT_FALSE(ui.root->presentedViewController());
}
