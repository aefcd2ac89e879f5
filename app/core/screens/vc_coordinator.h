#pragma once
// VCCoordinator: the app-level moves several screens share. Stateless apart from the makers
// of the screens it shows: the app's registry keeps the app's one (its makers from the
// composition root); a test makes its own or replaces the makers.
//
//   presentMainTabBar(from, completion)  a new tab bar (the tabBar maker's) as the root of a new
//       DefaultNavigationController, full screen, presented from `from` without animation;
//       the completion gets the tab bar once the presentation is done.
//   openWeb(from, address)   the kit's web page screen for the address: pushed (animated) on
//       `from`'s navigation controller, else presented modally (animated).
//   presentTutorial(from)    the scanning tutorial in a DefaultNavigationController with a
//       hidden bar, cross-dissolving in, full screen.
//   popToTabBar(from)        pops `from`'s navigation stack (animated) to the first
//       DefaultTabBarController from the bottom; nothing without a stack or a tab bar in it.
//
// Main loop only.

#include <functional>
#include <memory>
#include <string>

namespace platform::ui {
class ViewController;
}

namespace korvane {

class DefaultTabBarController;

class VCCoordinator {
  public:
    using ScreenPtr = std::shared_ptr<platform::ui::ViewController>;

    struct Makers {
        std::function<std::shared_ptr<DefaultTabBarController>()> tabBar;
        std::function<ScreenPtr(const std::string& address)> webScreen;
        std::function<ScreenPtr()> tutorial;
    };

    explicit VCCoordinator(Makers makers) : makers_(std::move(makers)) {}

    // Tests put their own screens in.
    void setMakers(Makers makers) { makers_ = std::move(makers); }
    const Makers& makers() const { return makers_; }

    void presentMainTabBar(
        platform::ui::ViewController& from,
        std::function<void(const std::shared_ptr<DefaultTabBarController>&)> completion = {});
    void openWeb(platform::ui::ViewController& from, const std::string& address);
    void presentTutorial(platform::ui::ViewController& from);
    void popToTabBar(platform::ui::ViewController& from);

  private:
    Makers makers_;
};

}  // namespace korvane
