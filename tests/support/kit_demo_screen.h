#pragma once
// The kit demo: one phone screen of the UI kit's components (a heading, themed, vertical and
// highlighted buttons, tags, a switch, page dots, a progress ring and the two bubbles, about
// forty views), laid out with constraints on the app's black. It is what the real-window test
// opens in an SDL window and renders headless to compare, what `ui-kit-demo` shows, and what
// the UI benchmark draws.
//
// The "Continue" button's action writes "Tapped Continue" into the status line and calls
// `onTap` with the button's title. Nothing on it animates, so any two renders of one state
// are alike. Main loop only.

#include <functional>
#include <memory>
#include <string>

namespace platform::ui {
class Button;
class Label;
class View;
}  // namespace platform::ui

namespace korvane::test {

struct KitDemoScreen {
    std::shared_ptr<platform::ui::View> root;
    std::shared_ptr<platform::ui::Button> continueButton;
    std::shared_ptr<platform::ui::Label> status;
};

// A root view of `width` × `height` points (the window's size).
KitDemoScreen makeKitDemoScreen(double width, double height,
                                std::function<void(const std::string&)> onTap = {});

}  // namespace korvane::test
