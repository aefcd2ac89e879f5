#pragma once
// The app's text headers and dark chrome, all white text on dark backgrounds:
// - TitleView: one bold 22-point title, pinned to the view's edges (bars show it);
// - GradientView: the black fade that lifts text off pictures: transparent at the top,
//   "black" at 0.85 at 53 % of the height, opaque "black" at the bottom; never takes touches;
// - HeadingView: a title over a subtitle, with factories for the app's six heading looks;
// - TitleViewController: a screen header with the fixed title "Preview" and subtitle
//   "Check song and your photo";
// - DefaultNavigationController: a navigation controller with a black translucent bar,
//   "primary" bar items, white titles and a light status bar.
// Make views and controllers with their create() (two-phase). Main loop only.

#include <memory>

#include "app/core/analytics_view_controller.h"
#include "app/core/config.h"
#include "platform/ui/draw/text/font.h"
#include "platform/ui/screens/navigation_controller.h"
#include "platform/ui/view/gradient_view.h"

namespace platform::ui {
class Label;
class StackView;
}  // namespace platform::ui

namespace korvane {

class TitleView : public platform::ui::View {
  public:
    static std::shared_ptr<TitleView> create();
    const std::shared_ptr<platform::ui::Label>& titleLabel();

  protected:
    virtual void setupLayout();

  private:
    std::shared_ptr<platform::ui::Label> titleLabel_;
};

class GradientView : public platform::ui::GradientView {
  public:
    GradientView();
};

class HeadingView : public platform::ui::View {
  public:
    static std::shared_ptr<HeadingView> create();
    // A heading with the given look; texts empty.
    static std::shared_ptr<HeadingView> make(platform::ui::FontWeight titleWeight, double spacing,
                                             double titleSize, double subtitleSize);
    static std::shared_ptr<HeadingView> mediumHeading();
    static std::shared_ptr<HeadingView> largeHeading();
    static std::shared_ptr<HeadingView> compactHeading();
    static std::shared_ptr<HeadingView> bubbleHeading();
    static std::shared_ptr<HeadingView> captionHeading();
    static std::shared_ptr<HeadingView> cellHeading();

    const std::shared_ptr<platform::ui::StackView>& textStackView();
    const std::shared_ptr<platform::ui::Label>& titleLabel();
    const std::shared_ptr<platform::ui::Label>& subtitleLabel();

  private:
    void setup();

    std::shared_ptr<platform::ui::StackView> textStackView_;
    std::shared_ptr<platform::ui::Label> titleLabel_;
    std::shared_ptr<platform::ui::Label> subtitleLabel_;
};

class TitleViewController : public platform::ui::ViewController, public AnalyticsViewController {
  public:
    static constexpr double topSpacing = 12;
    static constexpr double textSpacing = 8;

    const std::shared_ptr<platform::ui::StackView>& textStackView();
    const std::shared_ptr<platform::ui::Label>& titleLabel();
    const std::shared_ptr<platform::ui::Label>& subtitleLabel();

  protected:
    void viewDidLoad() override;
    virtual void setupLayout();

  private:
    Config::UI config_;
    std::shared_ptr<platform::ui::StackView> textStackView_;
    std::shared_ptr<platform::ui::Label> titleLabel_;
    std::shared_ptr<platform::ui::Label> subtitleLabel_;
};

class DefaultNavigationController : public platform::ui::NavigationController {
  public:
    using NavigationController::NavigationController;
    platform::ui::StatusBarStyle preferredStatusBarStyle() const override {
        return platform::ui::StatusBarStyle::lightContent;
    }

  protected:
    void viewDidLoad() override;
};

}  // namespace korvane
