/*
 * Lays out every item at itemSize in one line along the scroll direction. prepare() walks the
 * sections in order and pushes one running offset through each non-empty section's leading inset,
 * its items with spacing between them, and its trailing inset, centring each item across the line.
 * Each setter stores its value and invalidates the layout so prepare() runs again. The per-section
 * frames then answer the attribute queries.
 */
#include "platform/ui/collection/flow_layout.h"

#include <algorithm>

#include "platform/ui/collection/collection_view.h"

namespace platform::ui {

void FlowLayout::setScrollDirection(ScrollDirection direction) {
    direction_ = direction;
    invalidateLayout();
}

void FlowLayout::setItemSize(Size size) {
    itemSize_ = size;
    invalidateLayout();
}

void FlowLayout::setMinimumLineSpacing(double spacing) {
    lineSpacing_ = spacing;
    invalidateLayout();
}

void FlowLayout::setSectionInset(const EdgeInsets& inset) {
    sectionInset_ = inset;
    invalidateLayout();
}

void FlowLayout::prepare() {
    frames_.clear();
    contentSize_ = {};
    CollectionView* view = collectionView();
    if (!view) return;
    const EdgeInsets inset = view->adjustedContentInset();
    // Not clamped, so a line narrower than its insets gives a negative free space, which the max
    // below turns into 0.
    Size visible{view->bounds().width() - inset.horizontal(),
                 view->bounds().height() - inset.vertical()};
    bool horizontal = direction_ == ScrollDirection::horizontal;
    double along = 0;
    for (int s = 0; s < view->numberOfSections(); ++s) {
        int count = view->numberOfItems(s);
        // Empty sections still get a frame list so indexes match section numbers, but they add no
        // insets.
        auto& frames = frames_.emplace_back();
        if (count == 0) continue;
        const EdgeInsets& si = sectionInset_;
        along += horizontal ? si.left : si.top;
        for (int i = 0; i < count; ++i) {
            if (horizontal) {
                // For example, a 200-high line with insets 10 and 10 and 50-high items leaves 130
                // free, so each item's top sits at 10 + 65 = 75; an item taller than the line sits
                // at the top inset.
                double free = visible.height - si.vertical() - itemSize_.height;
                frames.push_back(
                    {along, si.top + std::max(0.0, free / 2), itemSize_.width, itemSize_.height});
                along += itemSize_.width;
            } else {
                double free = visible.width - si.horizontal() - itemSize_.width;
                frames.push_back(
                    {si.left + std::max(0.0, free / 2), along, itemSize_.width, itemSize_.height});
                along += itemSize_.height;
            }
            // Spacing only between items, so the trailing inset directly follows the last item.
            if (i + 1 < count) along += lineSpacing_;
        }
        along += horizontal ? si.right : si.bottom;
    }
    // The cross-axis size is clamped at 0, while the length along the line is whatever the offset
    // reached.
    contentSize_ = horizontal ? Size{along, std::max(0.0, visible.height)}
                              : Size{std::max(0.0, visible.width), along};
}

std::vector<LayoutAttributes> FlowLayout::layoutAttributesForElements(const Rect& rect) const {
    return attributesMeeting(frames_, rect, itself);
}

std::optional<LayoutAttributes> FlowLayout::layoutAttributesForItem(const IndexPath& path) const {
    return attributesAt(frames_, path, itself);
}

}  // namespace platform::ui
