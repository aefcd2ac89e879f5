#pragma once
// TabBarController: screens side by side behind a tab bar at the bottom; one shows at a time.
// Each screen's tab-bar item gives its tab a title, an image and a selected image; the
// selected tab is drawn in `tintColor`, the others in `unselectedItemTintColor`. A tap on a
// tab asks the delegate (shouldSelect) and then selects it and tells the delegate
// (didSelect). The selected screen's view fills the controller's view; its safe area ends
// above the bar. Main loop only.
//
//   auto tabs = ViewController::create<TabBarController>();
//   tabs->setViewControllers({dances, avatars, settings});
//   tabs->setTintColor(Palette::primary());

#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/screens/view_controller.h"

namespace platform::ui {

class Button;

struct TabBarControllerDelegate {
    std::function<bool(TabBarController&, ViewController&)> shouldSelect;
    std::function<void(TabBarController&, ViewController&)> didSelect;
};

class TabBar : public View {
  public:
    static constexpr double height = 49;
    TabBar();

    // Rebuilds the tabs; `onTap` gets a tab's index.
    void setItems(const std::vector<TabBarItem>& items, std::function<void(size_t)> onTap);
    void setSelectedIndex(size_t index);
    void setColors(Color tint, Color unselectedTint);
    const std::vector<std::shared_ptr<Button>>& buttons() const { return buttons_; }

  protected:
    void layoutSubviews() override;

  private:
    void refresh();

    std::vector<TabBarItem> items_;
    std::vector<std::shared_ptr<Button>> buttons_;
    size_t selected_ = 0;
    Color tint_ = Color::fromRGBA8(0x0a, 0x84, 0xff);
    Color unselected_ = Color::white().withAlpha(0.48f);
};

class TabBarController : public ViewController {
  public:
    TabBarController();

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const {
        return controllers_;
    }
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers);
    size_t selectedIndex() const { return selected_; }
    void setSelectedIndex(size_t index);
    std::shared_ptr<ViewController> selectedViewController() const;

    const std::shared_ptr<TabBar>& tabBar() const { return bar_; }
    void setTintColor(Color color);
    void setUnselectedItemTintColor(Color color);
    void setBarBackgroundColor(std::optional<Color> color);

    TabBarControllerDelegate delegate;

    // A tap on tab `index`, as the bar reports it.
    void tapTab(size_t index);

  protected:
    void viewDidLoad() override;

  private:
    void showSelected(const std::shared_ptr<ViewController>& previous);

    std::vector<std::shared_ptr<ViewController>> controllers_;
    std::shared_ptr<TabBar> bar_;
    size_t selected_ = 0;
    Color tint_ = Color::fromRGBA8(0x0a, 0x84, 0xff);
    Color unselected_ = Color::white().withAlpha(0.48f);
};

}  // namespace platform::ui
