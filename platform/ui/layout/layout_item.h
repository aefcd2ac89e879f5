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
    LayoutItem(const LayoutItem&) = delete;
    LayoutItem& operator=(const LayoutItem&) = delete;

    // Anchors may be taken at any time, in a constructor too (before a shared pointer owns
    // the item): constraints made there hold once activated.
    LayoutXAxisAnchor leftAnchor() { return {handle_, LayoutAttribute::left}; }
    LayoutXAxisAnchor rightAnchor() { return {handle_, LayoutAttribute::right}; }
    LayoutXAxisAnchor leadingAnchor() { return {handle_, LayoutAttribute::leading}; }
    LayoutXAxisAnchor trailingAnchor() { return {handle_, LayoutAttribute::trailing}; }
    LayoutXAxisAnchor centerXAnchor() { return {handle_, LayoutAttribute::centerX}; }
    LayoutYAxisAnchor topAnchor() { return {handle_, LayoutAttribute::top}; }
    LayoutYAxisAnchor bottomAnchor() { return {handle_, LayoutAttribute::bottom}; }
    LayoutYAxisAnchor centerYAnchor() { return {handle_, LayoutAttribute::centerY}; }
    LayoutDimension widthAnchor() { return {handle_, LayoutAttribute::width}; }
    LayoutDimension heightAnchor() { return {handle_, LayoutAttribute::height}; }
    LayoutAnchor anchor(LayoutAttribute attribute) { return {handle_, attribute}; }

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
    // What anchors refer to. Unlike weak_from_this(), it exists from construction on; it
    // goes with the item, so anchors and constraints of a destroyed item find nothing.
    std::shared_ptr<LayoutItem*> handle_;
};

}  // namespace platform::ui
