// ctest-label: ui
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/controls/button.h"
#include "platform/ui/controls/copyable_label.h"
#include "platform/ui/controls/pasteboard.h"
#include "platform/ui/gestures/gesture_dispatcher.h"
#include "platform/ui/host/headless_surface.h"
#include "platform/ui/view/touch.h"

using namespace platform::ui;
using platform::Point;

namespace {

// The clipboard the label is given: it keeps every text written to it.
class RecordingPasteboard : public Pasteboard {
  public:
    void setString(const std::string& text) override { written.push_back(text); }
    std::optional<std::string> string() const override {
        if (written.empty()) return std::nullopt;
        return written.back();
    }
    std::vector<std::string> written;
};

struct LabelStage {
    HeadlessSurface surface;
    std::shared_ptr<CopyableLabel> label;

    explicit LabelStage(std::shared_ptr<Pasteboard> pasteboard) {
        label = std::make_shared<CopyableLabel>(std::move(pasteboard),
                                                platform::Rect{40, 300, 240, 30});
        label->setText("support@korvane.app");
        GestureDispatcher::install(surface.window());
        surface.window().addSubview(label);
        surface.tick();
    }
    Point centre(View& view) { return view.convertPointTo(view.bounds().center(), nullptr); }
    // A finger resting on the label long enough for the menu.
    void longPress() {
        const Point at = centre(*label);
        surface.window().sendTouch(1, TouchPhase::began, at);
        surface.advance(0.6);
        surface.window().sendTouch(1, TouchPhase::ended, at);
        surface.tick();
    }
    void tap(View& view) {
        const Point at = centre(view);
        surface.window().sendTouch(2, TouchPhase::began, at);
        surface.advance(0.05);
        surface.window().sendTouch(2, TouchPhase::ended, at);
        surface.tick();
    }
};

}  // namespace

// Long press, Copy: the text goes to the pasteboard the label was given, the replaced text
// instead of the visible one when set; the menu shows again after each copy.
TEST(CopyableLabelTest, CopiesToThePasteboardItWasGiven) {
    auto pasteboard = std::make_shared<RecordingPasteboard>();
    LabelStage stage(pasteboard);
    EXPECT_FALSE(stage.label->isMenuVisible());
    stage.longPress();
    ASSERT_TRUE(stage.label->menuButton());
    stage.tap(*stage.label->menuButton());
    EXPECT_EQ(pasteboard->written, std::vector<std::string>{"support@korvane.app"});
    ASSERT_TRUE(stage.label->menuButton());

    stage.label->setReplacedText("mailto:support@korvane.app");
    stage.tap(*stage.label->menuButton());
    EXPECT_EQ(pasteboard->written,
              (std::vector<std::string>{"support@korvane.app", "mailto:support@korvane.app"}));
}

// A label given no pasteboard shows its menu and copies nothing.
TEST(CopyableLabelTest, WithoutAPasteboardCopiesNothing) {
    LabelStage stage(nullptr);
    stage.longPress();
    ASSERT_TRUE(stage.label->menuButton());
    stage.tap(*stage.label->menuButton());
    EXPECT_TRUE(stage.label->isMenuVisible());
}
