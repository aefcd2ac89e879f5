#pragma once
// StackView: lays out its arranged subviews in a row or a column with constraints of its
// own. Along the axis: spacing (per view after it with setCustomSpacing), and a distribution:
// fill (sizes from the views' own constraints, intrinsic sizes, hugging and compression),
// fillEqually (equal sizes), equalSpacing (equal gaps, at least the spacing). Across the
// axis: an alignment. Hidden arranged views take no space. The stack itself draws nothing
// but its background. Views given to the constructor join its subviews when the stack joins
// a superview or first lays out. Main loop only.
//
//   auto stack = std::make_shared<StackView>(std::vector<ViewPtr>{icon, title});
//   stack->setAxis(LayoutAxis::vertical);
//   stack->setSpacing(4);
//   stack->setAlignment(StackView::Alignment::center);

#include <map>
#include <vector>

#include "platform/ui/layout/layout_constraint.h"
#include "platform/ui/view/view.h"

namespace platform::ui {

class StackView : public View {
  public:
    enum class Distribution { fill, fillEqually, equalSpacing };
    // leading/trailing are top/bottom for a horizontal stack.
    enum class Alignment { fill, leading, center, trailing };

    explicit StackView(std::vector<ViewPtr> arrangedSubviews = {});
    ~StackView() override;

    const std::vector<ViewPtr>& arrangedSubviews() const { return arranged_; }
    // Also adds the view as a subview (and turns off its mask translation).
    void addArrangedSubview(const ViewPtr& view);
    void insertArrangedSubview(const ViewPtr& view, size_t index);
    // Leaves it a subview, as the phone platform does; remove it from the superview too to
    // drop it.
    void removeArrangedSubview(const View* view);

    LayoutAxis axis() const { return axis_; }
    void setAxis(LayoutAxis axis);
    double spacing() const { return spacing_; }
    void setSpacing(double spacing);
    void setCustomSpacing(double spacing, const View* afterView);
    double customSpacing(const View* afterView) const;
    Distribution distribution() const { return distribution_; }
    void setDistribution(Distribution distribution);
    Alignment alignment() const { return alignment_; }
    void setAlignment(Alignment alignment);

  protected:
    void subviewVisibilityDidChange(View* subview) override;
    void didMoveToSuperview() override;
    void layoutSubviews() override;
    void willRemoveSubview(View* subview) override;

  private:
    void rebuild();

    std::vector<ViewPtr> arranged_;
    LayoutAxis axis_ = LayoutAxis::horizontal;
    double spacing_ = 0;
    std::map<const View*, double> customSpacing_;
    Distribution distribution_ = Distribution::fill;
    Alignment alignment_ = Alignment::fill;
    std::vector<LayoutConstraintPtr> constraints_;
    std::vector<std::shared_ptr<LayoutGuide>> spacers_;
    bool pending_ = true;  // views given to the constructor wait for an owner
};

}  // namespace platform::ui
