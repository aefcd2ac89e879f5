#pragma once
// LayoutItem: anything constraints can relate, a view or a layout guide: its anchors and the
// active constraints that refer to it. Main loop only.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/ui/layout/layout_anchor.h"

namespace platform::ui {

class View;

class LayoutItem : public std::enable_shared_from_this<LayoutItem> {
  public:
    virtual ~LayoutItem();

    LayoutXAxisAnchor leftAnchor() { return {weak_from_this(), LayoutAttribute::left}; }
    LayoutXAxisAnchor rightAnchor() { return {weak_from_this(), LayoutAttribute::right}; }
    LayoutXAxisAnchor leadingAnchor() { return {weak_from_this(), LayoutAttribute::leading}; }
    LayoutXAxisAnchor trailingAnchor() { return {weak_from_this(), LayoutAttribute::trailing}; }
    LayoutXAxisAnchor centerXAnchor() { return {weak_from_this(), LayoutAttribute::centerX}; }
    LayoutYAxisAnchor topAnchor() { return {weak_from_this(), LayoutAttribute::top}; }
    LayoutYAxisAnchor bottomAnchor() { return {weak_from_this(), LayoutAttribute::bottom}; }
    LayoutYAxisAnchor centerYAnchor() { return {weak_from_this(), LayoutAttribute::centerY}; }
    LayoutDimension widthAnchor() { return {weak_from_this(), LayoutAttribute::width}; }
    LayoutDimension heightAnchor() { return {weak_from_this(), LayoutAttribute::height}; }

    // The view this item belongs to: a view itself, a guide's owning view.
    virtual View* owningView() = 0;
    // The active constraints that name this item.
    const std::vector<LayoutConstraintPtr>& activeConstraints() const { return constraints_; }
    // Unique for the process: the solver's key for this item.
    uint64_t layoutId() const { return layoutId_; }

  protected:
    LayoutItem();

  private:
    friend class LayoutConstraint;
    std::vector<LayoutConstraintPtr> constraints_;
    uint64_t layoutId_;
};

}  // namespace platform::ui
