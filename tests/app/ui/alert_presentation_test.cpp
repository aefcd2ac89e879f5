// ctest-label: ui
#include <gtest/gtest.h>

#include "app/ui/bottom_sheet_alert.h"
#include "app/ui/theme_button.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/controls/label.h"
#include "platform/ui/screens/alert_controller.h"
#include "ui_fixture.h"

using namespace korvane;
using namespace platform::ui;
using korvane::test::UiFixture;

namespace {

// Adds a log of action runs to the UI fixture, where each entry records whether root still
// presented an alert when the action ran.
struct AlertFixture : UiFixture {
    std::vector<std::string> log;

    // Builds an alert with fixed texts and a cancel-style "Stay" first action. Only when
    // withSecond is set does it add a destructive "Leave" second action, so a test can leave the
    // second one unset.
    Alert make(Alert::Style style, bool withSecond) {
        Alert alert;
        alert.title = "Leave scanning?";
        alert.message = "Your photos will be lost.";
        alert.style = style;
        alert.first = {"Stay", Alert::Action::Style::cancel, [this] { record("first"); }};
        if (withSecond) {
            alert.second = Alert::Action{"Leave", Alert::Action::Style::destructive,
                                         [this] { record("second"); }};
        }
        return alert;
    }
    // Adds " while shown" if root still presents something and " after" otherwise, so "first
    // after" shows that the action ran only once the dismissal had finished.
    void record(const std::string& action) {
        log.push_back(action + (root->presentedViewController() ? " while shown" : " after"));
    }
};

}  // namespace

// For each of the two buttons: the action-sheet style arrives as a BSViewController wrapping a
// BottomSheetAlertViewController, and waiting 0.35 s lets it finish sliding in before the tap.
TEST(AlertPresentationTest, SheetButtonsRunTheirActionOnlyAfterTheSheetHasGone) {
    for (int button : {0, 1}) {
        SCOPED_TRACE(button);
        AlertFixture ui;
        presentAlert(ui.make(Alert::Style::actionSheet, true), *ui.root);
        auto sheet =
            std::dynamic_pointer_cast<BSViewController>(ui.root->presentedViewController());
        ASSERT_TRUE(sheet);
        auto content =
            std::dynamic_pointer_cast<BottomSheetAlertViewController>(sheet->childViewController());
        ui.run(0.35);
        ui.tap(button == 0 ? *content->firstButton() : *content->secondButton());
        EXPECT_TRUE(ui.log.empty());  // the 0.1 s slide out first
        // 0.2 s covers the 0.1 s slide out, after which the action has run and nothing is
        // presented.
        ui.run(0.2);
        EXPECT_EQ(ui.log, std::vector<std::string>{button == 0 ? "first after" : "second after"});
        EXPECT_FALSE(ui.root->presentedViewController());
    }
}

// With no title the title label is hidden while the message stays visible. With no second action
// the second button has an empty title, and tapping it dismisses the sheet without logging
// anything.
TEST(AlertPresentationTest, MissingTextsAndSecondAction) {
    AlertFixture ui;
    Alert alert = ui.make(Alert::Style::actionSheet, false);
    alert.title.reset();
    presentAlert(alert, *ui.root);
    auto sheet = std::dynamic_pointer_cast<BSViewController>(ui.root->presentedViewController());
    auto content =
        std::dynamic_pointer_cast<BottomSheetAlertViewController>(sheet->childViewController());
    ui.run(0.35);
    EXPECT_TRUE(content->titleLabel()->isHidden());
    EXPECT_FALSE(content->subtitleLabel()->isHidden());
    EXPECT_EQ(content->secondButton()->title(ControlState::normal), std::optional<std::string>(""));
    ui.tap(*content->secondButton());
    ui.run(0.2);
    EXPECT_FALSE(ui.root->presentedViewController());
    EXPECT_TRUE(ui.log.empty());
}

TEST(AlertPresentationTest, AlertStyleIsTheSystemDialogAndEachButtonRunsItsOwnAction) {
    for (size_t button : {0u, 1u}) {
        SCOPED_TRACE(button);
        AlertFixture ui;
        presentAlert(ui.make(Alert::Style::alert, true), *ui.root);
        auto dialog =
            std::dynamic_pointer_cast<AlertController>(ui.root->presentedViewController());
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->alertTitle(), std::optional<std::string>("Leave scanning?"));
        ASSERT_EQ(dialog->actions().size(), 2u);
        EXPECT_EQ(dialog->actions()[1].style, AlertAction::Style::destructive);
        // Presented with animation: it fades in over 0.3 s.
        ui.surface.advance(0.1);
        // The tick after a 0.1 s advance samples the drawn alpha partway through the fade, so it
        // is still below 1.
        ui.surface.tick();
        EXPECT_LT(dialog->view()->presented().alpha, 1.0f);
        ui.run(0.3);
        ui.tap(*dialog->buttons()[button]);
        // The tap alone does not run the action; it runs only once the 0.35 s has let the dialog
        // go.
        EXPECT_TRUE(ui.log.empty());
        ui.run(0.35);
        EXPECT_EQ(ui.log, std::vector<std::string>{button == 0 ? "first after" : "second after"});
    }
}

// The third addAction is refused with false, while the first two succeed.
TEST(AlertPresentationTest, TheDialogTakesAtMostTwoActions) {
    auto dialog = ViewController::create<AlertController>("Title", std::nullopt);
    EXPECT_TRUE(dialog->addAction({"One", AlertAction::Style::defaultStyle, {}}));
    EXPECT_TRUE(dialog->addAction({"Two", AlertAction::Style::cancel, {}}));
    EXPECT_FALSE(dialog->addAction({"Three", AlertAction::Style::defaultStyle, {}}));
}
