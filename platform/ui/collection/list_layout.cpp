/*
 * Lays out every section's items as rows stacked top to bottom and computes all frames in
 * prepare(). Attribute queries are then answered from that per-section cache. A row's height is
 * the configuration's rowHeight unless estimatedRowHeights is on and setFittedSize has stored a
 * height for its path. fitting() keeps asking for a height until one is stored. itemsMoved re-keys
 * the stored heights so they follow their items.
 */
#include "platform/ui/collection/list_layout.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/collection/collection_view.h"

namespace platform::ui {

ListLayout::ListLayout(ListConfiguration configuration) : configuration_(configuration) {}

void ListLayout::setConfiguration(const ListConfiguration& configuration) {
    configuration_ = configuration;
    invalidateLayout();
}

void ListLayout::prepare() {
    // Cleared first so that, without a collection view, queries find no frames and the content
    // size is zero.
    frames_.clear();
    contentSize_ = {};
    CollectionView* view = collectionView();
    if (!view) return;
    const ListConfiguration& c = configuration_;
    // Example: bounds 375 wide with a 10-point adjusted inset on each side gives 355; the max
    // keeps a narrow view from going negative.
    double width =
        std::max(0.0, view->bounds().width() - view->adjustedContentInset().horizontal());
    double rowWidth = std::max(0.0, width - c.contentInsets.horizontal());
    double y = c.contentInsets.top;
    for (int s = 0; s < view->numberOfSections(); ++s) {
        auto& frames = frames_.emplace_back();
        // Each section, even one with no items, gets its header gap before its rows and its footer
        // gap after them.
        y += c.sectionHeaderHeight;
        int count = view->numberOfItems(s);
        for (int i = 0; i < count; ++i) {
            double height = c.rowHeight;
            if (c.estimatedRowHeights) {
                // A stored fitted height replaces the estimate; paths without one keep rowHeight.
                if (auto it = fittedHeights_.find({s, i}); it != fittedHeights_.end())
                    height = it->second;
            }
            frames.push_back({c.contentInsets.left, y, rowWidth, height});
            y += height;
            // Spacing falls only between rows: three 44-point rows with spacing 8 take 44*3 + 2*8
            // = 148.
            if (i + 1 < count) y += c.rowSpacing;
        }
        y += c.sectionFooterHeight;
    }
    contentSize_ = {width, y + c.contentInsets.bottom};
}

std::vector<LayoutAttributes> ListLayout::layoutAttributesForElements(const Rect& rect) const {
    return attributesMeeting(frames_, rect, itself);
}

std::optional<LayoutAttributes> ListLayout::layoutAttributesForItem(const IndexPath& path) const {
    return attributesAt(frames_, path, itself);
}

SizeFitting ListLayout::fitting(const IndexPath& path) const {
    if (!configuration_.estimatedRowHeights || fittedHeights_.count(path)) return {};
    return {.width = false, .height = true};
}

bool ListLayout::setFittedSize(const IndexPath& path, Size size) {
    // Reads the frame before storing, so the result compares the new height with the height the
    // last prepare() used.
    auto current = layoutAttributesForItem(path);
    fittedHeights_[path] = size.height;
    // False when the path has no frame yet; the stored height still takes effect at the next
    // prepare().
    return current && std::abs(current->frame.height() - size.height) > 1e-6;
}

void ListLayout::itemsMoved(const std::function<std::optional<IndexPath>(const IndexPath&)>& map) {
    std::map<IndexPath, double> moved;
    for (const auto& [path, height] : fittedHeights_)
        if (auto to = map(path)) moved[*to] = height;
    fittedHeights_ = std::move(moved);
}

}  // namespace platform::ui
