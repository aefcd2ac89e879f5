#pragma once
// Bottom sheets: one child screen slid up from the bottom edge over a dimmed backdrop.
//
// BSViewController is the container. It presents itself over the full screen (the caller
// presents it without animation) and slides the panel up in 0.3 s while the backdrop darkens
// to "black" at 0.72. The user closes it by tapping the backdrop, by dragging the panel down
// (released after a downward flick faster than 1500 points per second, or after more than
// 30 % of the panel's height; otherwise it springs back in 0.2 s), or through the child's
// own dismissal. Every way out runs hide(): a 0.1 s slide out while the backdrop clears, then
// a dismissal without animation, then the completion.
//
// BSChildViewController is the base of sheet content: a round close button in the top-right
// corner, the "hole" background, and a dismissal that goes through the container's hide.
// Its view loads at creation (create<T>() runs didCreate), so subclasses store their state in
// their constructors and build their views in viewDidLoad.
//
// SheetWithTitlesChildViewController adds a title and a subtitle at the top; subclasses place
// their content below the subtitle and close the vertical chain, which sets the sheet's
// height.
//
// Animation blocks and completions hold the container weakly. Main loop only.
//
//   auto sheet = ViewController::create<BSViewController>(
//       ViewController::create<BottomSheetAlertViewController>(alert));
//   presenter.present(sheet, false);

#include <functional>
#include <memory>

#include "app/core/analytics_view_controller.h"
#include "app/core/config.h"
#include "platform/ui/layout/layout_constraint.h"
#include "platform/ui/screens/view_controller.h"

namespace platform::ui {
class GestureRecognizer;
class Label;
class PanGestureRecognizer;
}  // namespace platform::ui

namespace korvane {

class ThemeButton;

class BSViewController : public platform::ui::ViewController {
  public:
    explicit BSViewController(std::shared_ptr<platform::ui::ViewController> child);

    void hide(std::function<void()> completion = {});

    // Gesture actions.
    void panGesture(platform::ui::PanGestureRecognizer& gesture);
    void topViewTap();

    const std::shared_ptr<platform::ui::ViewController>& childViewController() const {
        return child_;
    }
    const platform::ui::ViewPtr& contentView() const { return contentView_; }
    const platform::ui::ViewPtr& tapView() const { return tapView_; }
    const platform::ui::LayoutConstraintPtr& contentViewBottomConstraint() const {
        return bottomConstraint_;
    }
    const platform::Rect& originBeforeAnimation() const { return originBeforeAnimation_; }

    void viewDidLayoutSubviews() override;

  protected:
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

  private:
    void setPanelOffset(double constant);
    void panned(platform::ui::GestureRecognizer& gesture);
    void showBackdrop();
    void hideBackdrop();
    void layOut();
    void dismissHidden(const std::function<void()>& completion);

    double touchYPointBeforePan_ = 0;
    double bottomConstrainValueBeforePan_ = 0;
    platform::ui::ViewPtr contentView_;
    platform::ui::LayoutConstraintPtr bottomConstraint_;
    platform::ui::LayoutConstraintPtr dragHeight_;
    platform::ui::ViewPtr tapView_;
    std::shared_ptr<platform::ui::ViewController> child_;
    platform::Rect originBeforeAnimation_;
};

class BSChildViewController : public platform::ui::ViewController, public AnalyticsViewController {
  public:
    BSChildViewController();
    ~BSChildViewController() override;

    const std::shared_ptr<ThemeButton>& closeButton();
    virtual void tapCloseButton();
    // Inside a sheet: the sheet's hide, with the completion (the animated flag is ignored).
    void dismiss(bool animated, Completion completion = {}) override;

  protected:
    void didCreate() override;
    void viewDidLoad() override;
    virtual void setupCloseButton();

    Config::UI config_;

  private:
    std::shared_ptr<ThemeButton> closeButton_;
};

class SheetWithTitlesChildViewController : public BSChildViewController {
  public:
    const std::shared_ptr<platform::ui::Label>& titleLabel();
    const std::shared_ptr<platform::ui::Label>& subtitleLabel();

  protected:
    void viewDidLoad() override;
    virtual void setupTitles();

  private:
    std::shared_ptr<platform::ui::Label> titleLabel_;
    std::shared_ptr<platform::ui::Label> subtitleLabel_;
};

}  // namespace korvane
