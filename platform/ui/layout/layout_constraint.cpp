/*
 * Implements how constraints are made, activated and changed. Every anchor method goes through
 * LayoutConstraint::make, which builds the constraint inside a shared_ptr; the private Key lets
 * only make call the constructor, so shared_from_this always has an owner. Activation registers
 * the constraint in the constraints_ list of each related item, so layout can find it from either
 * side. Every change that has an effect goes through changed(), which stamps a new revision, moves
 * the engine generation on and marks the affected views for layout.
 */
#include "platform/ui/layout/layout_constraint.h"

#include <algorithm>

#include "platform/ui/layout/layout_engine.h"
#include "platform/ui/layout/layout_item.h"
#include "platform/ui/view/view.h"

namespace platform::ui {

LayoutConstraintPtr LayoutAnchor::make(LayoutRelation relation, const LayoutAnchor* second,
                                       double multiplier, double constant) const {
    return LayoutConstraint::make(*this, relation, second, multiplier, constant);
}

LayoutConstraint::LayoutConstraint(Key, LayoutAnchor first, LayoutRelation relation,
                                   std::optional<LayoutAnchor> second, double multiplier,
                                   double constant)
    : first_(std::move(first)),
      relation_(relation),
      second_(std::move(second)),
      multiplier_(multiplier),
      constant_(constant) {}

LayoutConstraintPtr LayoutConstraint::make(const LayoutAnchor& first, LayoutRelation relation,
                                           const LayoutAnchor* second, double multiplier,
                                           double constant) {
    std::optional<LayoutAnchor> other;
    if (second) other = *second;
    // With no second anchor the multiplier is stored as 0, so a constant-only constraint never
    // carries a stray factor.
    return std::make_shared<LayoutConstraint>(Key{}, first, relation, std::move(other),
                                              second ? multiplier : 0, constant);
}

void LayoutConstraint::activate(const std::vector<LayoutConstraintPtr>& constraints) {
    for (const auto& c : constraints)
        if (c) c->setActive(true);
}

void LayoutConstraint::deactivate(const std::vector<LayoutConstraintPtr>& constraints) {
    for (const auto& c : constraints)
        if (c) c->setActive(false);
}

LayoutItem* LayoutConstraint::secondItem() const {
    return second_ ? second_->item() : nullptr;
}

void LayoutConstraint::setActive(bool active) {
    // Repeated activations and deactivations do nothing: no duplicate list entries and no new
    // revision.
    if (active == active_) return;
    auto first = first_.item();
    auto second = secondItem();
    if (active) {
        // A constraint whose item is gone cannot hold anything.
        if (!first || (second_ && !second)) return;
        active_ = true;
        auto self = shared_from_this();
        first->constraints_.push_back(self);
        // A constraint between two anchors of the same item is listed only once on that item.
        if (second && second != first) second->constraints_.push_back(self);
    } else {
        active_ = false;
        for (LayoutItem* item : {first, second}) {
            if (!item) continue;
            auto& list = item->constraints_;
            // Removes the entry from both items; an item that is already gone is skipped.
            list.erase(std::remove(list.begin(), list.end(), shared_from_this()), list.end());
        }
    }
    changed();
}

void LayoutConstraint::setConstant(double constant) {
    if (constant == constant_) return;
    constant_ = constant;
    // An inactive constraint is in no solve, so changing it alone needs no new layout pass.
    if (active_) changed();
}

void LayoutConstraint::setPriority(LayoutPriority priority) {
    // Clamped to the range from 1 to required; a value outside it is stored at the nearest bound.
    // For example, 0 becomes 1.
    priority = std::clamp(priority, 1.0f, layout_priority::required);
    if (priority == priority_) return;
    priority_ = priority;
    if (active_) changed();
}

LayoutConstraintPtr LayoutConstraint::withPriority(LayoutPriority priority) {
    setPriority(priority);
    return shared_from_this();
}

void LayoutConstraint::changed() {
    static uint64_t lastRevision = 0;  // main loop only
    // One counter shared by all constraints, so revisions put every change in order across the
    // whole app.
    revision_ = ++lastRevision;
    LayoutEngine::invalidate();
    // The views of both items lay out again (the superview of each, as its subviews move).
    for (LayoutItem* item : {first_.item(), secondItem()}) {
        if (!item) continue;
        View* view = item->owningView();
        if (!view) continue;
        view->setNeedsLayout();
        if (view->superview()) view->superview()->setNeedsLayout();
    }
}

}  // namespace platform::ui
