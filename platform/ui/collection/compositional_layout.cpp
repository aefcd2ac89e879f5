/*
 * Computes item frames for a compositional layout. prepare() asks the section provider for each
 * section, cuts the section's items into runs of itemsPerGroup(), and has placeGroup() put each
 * run along the group's axis, moving along the scroll direction by each group's returned size. The
 * frames go into placed_, one list per section, together with which axes were estimated. fitting()
 * reports those axes to the view, setFittedSize() records the cell's fitted size in fitted_, and
 * the next prepare() uses the fitted lengths. itemsMoved() carries fitted_ to new index paths so
 * fitted sizes survive reordering.
 */
#include "platform/ui/collection/compositional_layout.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/collection/collection_view.h"

namespace platform::ui {

// Fractions scale by the matching side of the container, so fractionalWidth(0.5) in a 320-wide
// container gives 160; absolute and estimated lengths ignore the container.
double CompositionalDimension::resolve(Size container) const {
    switch (kind) {
        case Kind::fractionalWidth:
            return container.width * value;
        case Kind::fractionalHeight:
            return container.height * value;
        case Kind::absolute:
        case Kind::estimated:
            return value;
    }
    // Reached only when kind holds a value outside the enum, and then falls back to the raw value.
    return value;
}

CompositionalGroup CompositionalGroup::horizontal(CompositionalSize size, CompositionalItem item,
                                                  int count) {
    // count is clamped to at least 1, so a group made this way always takes the equal-split path
    // in placeGroup().
    return {Axis::horizontal, size, {item}, std::max(1, count), 0};
}

CompositionalGroup CompositionalGroup::horizontal(CompositionalSize size,
                                                  std::vector<CompositionalItem> subitems) {
    // count 0 marks a group that uses its subitems as given, one item per subitem.
    return {Axis::horizontal, size, std::move(subitems), 0, 0};
}

CompositionalGroup CompositionalGroup::vertical(CompositionalSize size, CompositionalItem item,
                                                int count) {
    return {Axis::vertical, size, {item}, std::max(1, count), 0};
}

CompositionalGroup CompositionalGroup::vertical(CompositionalSize size,
                                                std::vector<CompositionalItem> subitems) {
    return {Axis::vertical, size, std::move(subitems), 0, 0};
}

int CompositionalGroup::itemsPerGroup() const {
    if (count > 0) return count;
    // An empty subitems list still takes 1, so prepare()'s loop over groups always advances.
    return std::max<int>(1, static_cast<int>(subitems.size()));
}

// Wraps the one section in a provider that returns it for every section index and ignores the
// environment.
CompositionalLayout::CompositionalLayout(CompositionalSection section,
                                         CompositionalConfiguration configuration)
    : provider_([section](int, const LayoutEnvironment&) { return section; }),
      configuration_(configuration) {}

CompositionalLayout::CompositionalLayout(SectionProvider provider,
                                         CompositionalConfiguration configuration)
    : provider_(std::move(provider)), configuration_(configuration) {}

// Places count items, starting at item index first, into placed_[section] and returns the group's
// final size, with estimated group lengths replaced by what the items add up to.
Size CompositionalLayout::placeGroup(const CompositionalGroup& group, Point origin, Size container,
                                     int section, int first, int count) {
    bool horizontal = group.axis == CompositionalGroup::Axis::horizontal;
    Size groupSize{group.size.width.resolve(container), group.size.height.resolve(container)};
    const CompositionalItem fallback{};
    // A repeated group reuses subitems[0] for every slot; with no subitems a default item is used,
    // whose width and height are both fractionalWidth(1) and so both resolve to the group's width.
    auto itemFor = [&](int j) -> const CompositionalItem& {
        if (group.subitems.empty()) return fallback;
        return group.count > 0 ? group.subitems[0] : group.subitems[j];
    };
    double length = horizontal ? groupSize.width : groupSize.height;
    // Equal share along the axis: a 320-wide horizontal group of 2 with spacing 16 gives (320 −
    // 16) / 2 = 152 per item.
    double equalPart =
        group.count > 0 ? (length - group.interItemSpacing * (group.count - 1)) / group.count : 0;

    // Item sizes: resolved against the group, estimates replaced by what the cells fitted.
    std::vector<Size> sizes;
    // Per item, whether each axis still waits for a cell's fitted size; the split axis of a
    // repeated group is never estimated because its length is forced.
    std::vector<SizeFitting> estimated;
    for (int j = 0; j < count; ++j) {
        const CompositionalSize& s = itemFor(j).size;
        Size size{s.width.resolve(groupSize), s.height.resolve(groupSize)};
        if (group.count > 0) (horizontal ? size.width : size.height) = equalPart;
        SizeFitting est{s.width.isEstimated() && !(horizontal && group.count > 0),
                        s.height.isEstimated() && !(!horizontal && group.count > 0)};
        // A fitted size replaces only the axes that were estimated, so a fitted width cannot
        // override an absolute or fractional width.
        if (auto it = fitted_.find({section, first + j}); it != fitted_.end()) {
            if (est.width) size.width = it->second.width;
            if (est.height) size.height = it->second.height;
        }
        sizes.push_back(size);
        estimated.push_back(est);
    }
    // Estimated group lengths follow their items.
    double sum = 0, largest = 0;
    for (const Size& s : sizes) {
        sum += horizontal ? s.width : s.height;
        largest = std::max(largest, horizontal ? s.height : s.width);
    }
    // Spacing is counted only between items, so 3 items 16 apart add 32 and a single item adds
    // none.
    sum += group.interItemSpacing * std::max(0, count - 1);
    if (horizontal) {
        if (group.size.width.isEstimated()) groupSize.width = sum;
        if (group.size.height.isEstimated()) groupSize.height = largest;
    } else {
        if (group.size.height.isEstimated()) groupSize.height = sum;
        if (group.size.width.isEstimated()) groupSize.width = largest;
    }

    auto& placed = placed_[section];
    double along = horizontal ? origin.x : origin.y;
    for (int j = 0; j < count; ++j) {
        const CompositionalSize& s = itemFor(j).size;
        Size size = sizes[j];
        // Items sized by a fraction of an estimated group follow the group's final size.
        if (s.height.kind == CompositionalDimension::Kind::fractionalHeight)
            size.height = s.height.value * groupSize.height;
        // Fractional widths are recomputed from the final group width only for non-repeated
        // groups; a repeated group keeps the widths from the first pass.
        if (s.width.kind == CompositionalDimension::Kind::fractionalWidth && group.count == 0)
            size.width = s.width.value * groupSize.width;
        Rect frame = horizontal ? Rect{along, origin.y, size.width, size.height}
                                : Rect{origin.x, along, size.width, size.height};
        // Items are appended in order, so placed_[section][i] is item i only while prepare() calls
        // groups in ascending first.
        placed.push_back({frame, estimated[j]});
        // The spacing after the last item is never used, because prepare() advances by the
        // returned group size and not by this offset.
        along += (horizontal ? size.width : size.height) + group.interItemSpacing;
    }
    return groupSize;
}

// Rebuilds placed_ and contentSize_ from scratch; without a collection view both stay empty.
void CompositionalLayout::prepare() {
    placed_.clear();
    contentSize_ = {};
    CollectionView* view = collectionView();
    if (!view) return;
    const EdgeInsets inset = view->adjustedContentInset();
    // Clamped at 0 so insets larger than the bounds never give negative container sizes.
    Size visible{std::max(0.0, view->bounds().width() - inset.horizontal()),
                 std::max(0.0, view->bounds().height() - inset.vertical())};
    LayoutEnvironment environment{visible};
    bool vertical = configuration_.scrollDirection == ScrollDirection::vertical;
    double along = 0;
    int sections = view->numberOfSections();
    for (int s = 0; s < sections; ++s) {
        // Every section gets a list, even an empty one, so placed_ indexes match section numbers.
        placed_.emplace_back();
        CompositionalSection section = provider_(s, environment);
        const EdgeInsets& si = section.contentInsets;
        Size container{std::max(0.0, visible.width - si.horizontal()),
                       std::max(0.0, visible.height - si.vertical())};
        int count = view->numberOfItems(s);
        int perGroup = section.group.itemsPerGroup();
        along += vertical ? si.top : si.left;
        // For example, 5 items with perGroup 2 make groups starting at 0, 2 and 4, holding 2, 2
        // and 1 items.
        for (int first = 0; first < count; first += perGroup) {
            int n = std::min(perGroup, count - first);
            Point origin = vertical ? Point{si.left, along} : Point{along, si.top};
            Size size = placeGroup(section.group, origin, container, s, first, n);
            along += vertical ? size.height : size.width;
            // Spacing goes only between groups, never after the last one.
            if (first + perGroup < count) along += section.interGroupSpacing;
        }
        along += vertical ? si.bottom : si.right;
        if (s + 1 < sections) along += configuration_.interSectionSpacing;
    }
    // The cross-axis extent is the visible size, so the content is only as long as the laid-out
    // groups along the scroll direction.
    contentSize_ = vertical ? Size{visible.width, along} : Size{along, visible.height};
}

std::vector<LayoutAttributes> CompositionalLayout::layoutAttributesForElements(
    const Rect& rect) const {
    // Answers from placed_ as built by the last prepare().
    return attributesMeeting(placed_, rect,
                             [](const auto& item) -> const Rect& { return item.frame; });
}

std::optional<LayoutAttributes> CompositionalLayout::layoutAttributesForItem(
    const IndexPath& path) const {
    return attributesAt(placed_, path, [](const auto& item) -> const Rect& { return item.frame; });
}

SizeFitting CompositionalLayout::fitting(const IndexPath& path) const {
    // Once an item has a fitted size it reports nothing more to fit, for as long as its entry
    // stays in fitted_.
    if (fitted_.count(path)) return {};
    if (path.section < 0 || path.section >= static_cast<int>(placed_.size())) return {};
    const auto& items = placed_[path.section];
    if (path.item < 0 || path.item >= static_cast<int>(items.size())) return {};
    return items[path.item].estimated;
}

// Stores the size even when the path has no frame yet, so it applies once the item is laid out;
// returns true only when an estimated axis differs from the current frame by more than 1e-6.
bool CompositionalLayout::setFittedSize(const IndexPath& path, Size size) {
    // Read before storing, so the comparison is against the frame placed with the old size.
    auto current = layoutAttributesForItem(path);
    fitted_[path] = size;
    if (!current) return false;
    SizeFitting est = placed_[path.section][path.item].estimated;
    return (est.width && std::abs(current->frame.width() - size.width) > 1e-6) ||
           (est.height && std::abs(current->frame.height() - size.height) > 1e-6);
}

void CompositionalLayout::itemsMoved(
    const std::function<std::optional<IndexPath>(const IndexPath&)>& map) {
    std::map<IndexPath, Size> moved;
    for (const auto& [path, size] : fitted_)
        if (auto to = map(path)) moved[*to] = size;
    fitted_ = std::move(moved);
}

}  // namespace platform::ui
