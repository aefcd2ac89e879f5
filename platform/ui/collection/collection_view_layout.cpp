/*
 * Supplies the base layout's defaults: keep the proposed resting offset, prepare again on every
 * size change, and invalidate by clearing the flag and asking the attached view to lay out.
 */
#include "platform/ui/collection/collection_view_layout.h"

#include "platform/ui/collection/collection_view.h"

namespace platform::ui {

Point CollectionViewLayout::targetContentOffset(Point proposed, Point /*velocity*/) const {
    return proposed;
}

bool CollectionViewLayout::shouldInvalidateLayoutForBoundsChange(const Rect& /*newBounds*/) const {
    return true;
}

void CollectionViewLayout::invalidateLayout() {
    valid_ = false;
    // With no attached view, only the flag changes.
    if (collectionView_) collectionView_->setNeedsLayout();
}

}  // namespace platform::ui
