#pragma once
// CollectionViewLayout: where a collection view's items go. A layout computes the frames of
// the items (content coordinates) from the collection view's item counts and size in
// prepare(), answers the items in a rectangle and the content size, and may pick where a
// released drag comes to rest (targetContentOffset).
//
// Life: a layout serves one collection view (CollectionView::setCollectionViewLayout
// attaches it). The collection view calls prepare() before it asks anything when the layout
// is invalid: at first, after invalidateLayout(), after a data change, and when the bounds
// size changes and shouldInvalidateLayoutForBoundsChange accepts it (the default does).
//
// Self-sizing: an item whose size is still an estimate answers the axes to fit in fitting();
// the collection view then asks the item's cell for its preferred size with the other axis
// fixed and hands the answer back through setFittedSize(), preparing again while answers
// change. Once fitted, an item answers no axes until its data changes.
//
// Thread: the main loop.

#include <functional>
#include <optional>
#include <vector>

#include "platform/base/geometry.h"
#include "platform/ui/collection/index_path.h"

namespace platform::ui {

class CollectionView;

enum class ScrollDirection { vertical, horizontal };

struct LayoutAttributes {
    IndexPath indexPath;
    Rect frame;
    float alpha = 1;
    bool operator==(const LayoutAttributes&) const = default;
};

// Which axes of an item's size its cell decides.
struct SizeFitting {
    bool width = false;
    bool height = false;
    bool any() const { return width || height; }
};

class CollectionViewLayout {
  public:
    CollectionViewLayout() = default;
    virtual ~CollectionViewLayout() = default;
    CollectionViewLayout(const CollectionViewLayout&) = delete;
    CollectionViewLayout& operator=(const CollectionViewLayout&) = delete;

    // The collection view this layout serves, or null before it is attached.
    CollectionView* collectionView() const { return collectionView_; }

    // Computes the layout; the collection view's counts and bounds are current.
    virtual void prepare() {}
    // The axis the content scrolls along (the collection view adds the safe area on it).
    virtual ScrollDirection contentScrollDirection() const { return ScrollDirection::vertical; }
    virtual Size collectionViewContentSize() const = 0;
    // The items whose frames meet `rect`, in index-path order.
    virtual std::vector<LayoutAttributes> layoutAttributesForElements(const Rect& rect) const = 0;
    virtual std::optional<LayoutAttributes> layoutAttributesForItem(
        const IndexPath& path) const = 0;
    // Where a released drag comes to rest: `proposed` is where the deceleration would end,
    // `velocity` in points per millisecond. The default keeps the proposal.
    virtual Point targetContentOffset(Point proposed, Point velocity) const;
    // Asked when the collection view's size changed: whether that needs prepare() again.
    virtual bool shouldInvalidateLayoutForBoundsChange(const Rect& newBounds) const;

    // Self-sizing hooks (see above); the defaults fit nothing.
    virtual SizeFitting fitting(const IndexPath& /*path*/) const { return {}; }
    // Takes a cell's preferred size; answers whether the layout changed.
    virtual bool setFittedSize(const IndexPath& /*path*/, Size /*size*/) { return false; }
    // Items moved (a data change): `map` gives each old index path's new place, or none for
    // a deleted item, so that fitted sizes follow their items.
    virtual void itemsMoved(
        const std::function<std::optional<IndexPath>(const IndexPath&)>& /*map*/) {}

    void invalidateLayout();
    bool isValid() const { return valid_; }

  protected:
    // For layouts that keep their items by section, then item, with `frameOf(item)` each
    // one's frame: the attributes of the items meeting `rect`, and of the item at `path`
    // (none outside them).
    template <typename Item, typename FrameOf>
    static std::vector<LayoutAttributes> attributesMeeting(
        const std::vector<std::vector<Item>>& items, const Rect& rect, FrameOf frameOf) {
        std::vector<LayoutAttributes> result;
        for (size_t s = 0; s < items.size(); ++s)
            for (size_t i = 0; i < items[s].size(); ++i)
                if (const Rect& frame = frameOf(items[s][i]); frame.intersects(rect))
                    result.push_back({{static_cast<int>(s), static_cast<int>(i)}, frame});
        return result;
    }
    template <typename Item, typename FrameOf>
    static std::optional<LayoutAttributes> attributesAt(const std::vector<std::vector<Item>>& items,
                                                        const IndexPath& path, FrameOf frameOf) {
        if (path.section < 0 || path.section >= static_cast<int>(items.size())) return std::nullopt;
        const auto& section = items[size_t(path.section)];
        if (path.item < 0 || path.item >= static_cast<int>(section.size())) return std::nullopt;
        return LayoutAttributes{path, frameOf(section[size_t(path.item)])};
    }
    static const Rect& itself(const Rect& frame) { return frame; }

  private:
    friend class CollectionView;
    CollectionView* collectionView_ = nullptr;
    bool valid_ = false;
};

}  // namespace platform::ui
