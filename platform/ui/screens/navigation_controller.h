#pragma once
// NavigationController: a stack of screens with a navigation bar on top. The top screen's
// view fills the controller's view, under the bar; its safe area starts below the bar while
// the bar shows. Pushing slides the new screen in from the trailing edge, popping slides it
// out (0.3 s when animated); the screens hear their appearance calls. The bar shows the top
// screen's navigation item: its title (or title view), a left item (or a back button when the
// screen is not the root and does not hide it) and a right item, in the bar's appearance.
//
//   auto navigation = ViewController::create<NavigationController>(root);
//   navigation->pushViewController(detail, true);
//   if (auto list = navigation->first<AvatarsViewController>()) ...
//
// Main loop only.

#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/screens/view_controller.h"

namespace platform::ui {

class Label;

struct NavigationBarAppearance {
    std::optional<Color> barTintColor;                     // the bar's background; none is clear
    Color tintColor = Color::fromRGBA8(0x0a, 0x84, 0xff);  // bar items
    Color titleColor = Color::black();
    bool translucent = true;         // stored; the bar is drawn as it is coloured
    std::optional<Image> backImage;  // the back button's icon; "Back" text without one
};

// The bar itself; its controller builds its contents.
class NavigationBar : public View {
  public:
    static constexpr double height = 44;
    NavigationBar();

    const NavigationBarAppearance& appearance() const { return appearance_; }
    void setAppearance(NavigationBarAppearance appearance);
    // Rebuilds the bar for `item`; `onBack` (empty: no back button) is the back action.
    void show(const NavigationItem& item, std::function<void()> onBack);
    // What the bar shows now, for tests.
    const std::shared_ptr<Label>& titleLabel() const { return titleLabel_; }
    const ViewPtr& leftView() const { return left_; }
    const ViewPtr& titleView() const { return titleView_; }
    const ViewPtr& rightView() const { return right_; }

    // A bar button takes the touches of the bar's whole height and of at least 44 points
    // across around it, out to the bar's edge on its outer side: a finger a few points beside
    // a short title still reaches it.
    ViewPtr hitTest(Point point, const TouchEvent* event) override;
    static constexpr double minimumTouchWidth = 44;

  protected:
    void layoutSubviews() override;

  private:
    ViewPtr makeItemView(const BarButtonItem& item);

    NavigationBarAppearance appearance_;
    std::shared_ptr<Label> titleLabel_;
    ViewPtr titleView_;
    ViewPtr left_;
    ViewPtr right_;
};

class NavigationController : public ViewController {
  public:
    explicit NavigationController(std::shared_ptr<ViewController> root = nullptr);

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return stack_; }
    std::shared_ptr<ViewController> topViewController() const;
    // The top controller, or what it presents.
    std::shared_ptr<ViewController> visibleViewController() const;
    // The first controller of type T from the bottom of the stack, or none.
    template <class T>
    std::shared_ptr<T> first() const {
        for (const auto& controller : stack_) {
            if (auto found = std::dynamic_pointer_cast<T>(controller)) return found;
        }
        return nullptr;
    }

    void pushViewController(const std::shared_ptr<ViewController>& controller, bool animated,
                            Completion completion = {});
    // The popped controller; none at the root.
    std::shared_ptr<ViewController> popViewController(bool animated, Completion completion = {});
    // The popped controllers (none when `controller` is not on the stack).
    std::vector<std::shared_ptr<ViewController>> popToViewController(
        const std::shared_ptr<ViewController>& controller, bool animated);
    std::vector<std::shared_ptr<ViewController>> popToRootViewController(bool animated);
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers,
                            bool animated);

    const std::shared_ptr<NavigationBar>& navigationBar() const { return bar_; }
    bool isNavigationBarHidden() const { return barHidden_; }
    void setNavigationBarHidden(bool hidden, bool animated);
    // Re-reads the top controller's navigation item (after it changed it).
    void updateNavigationBar();

  protected:
    void viewDidLoad() override;

  private:
    void show(const std::shared_ptr<ViewController>& incoming,
              const std::shared_ptr<ViewController>& outgoing, bool forward, bool animated,
              Completion completion);
    void embed(const std::shared_ptr<ViewController>& controller);
    void applyBarInsets(const std::shared_ptr<ViewController>& controller);

    std::vector<std::shared_ptr<ViewController>> stack_;
    std::shared_ptr<NavigationBar> bar_;
    bool barHidden_ = false;
};

}  // namespace platform::ui
