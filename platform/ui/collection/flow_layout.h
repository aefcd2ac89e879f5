#pragma once
// FlowLayout: the items of all sections in one line along the scroll direction (a strip of
// cards for horizontal scrolling, a column for vertical), each itemSize large,
// minimumLineSpacing apart, with sectionInset around each non-empty section and the items
// centred across the line.
//
// Subclasses customise it through two hooks: prepare() (call FlowLayout::prepare() within it;
// it is the place to set the collection view's content insets from its width) and
// targetContentOffset(proposed, velocity) (where a released drag comes to rest; snapping
// pagers round to whole cards there; the velocity is in points per millisecond).
//
//   class Pager : public FlowLayout {
//       void prepare() override { ...; FlowLayout::prepare(); }
//       Point targetContentOffset(Point proposed, Point velocity) const override { ... }
//   };
//
// Thread: the main loop.

#include <vector>

#include "platform/ui/collection/collection_view_layout.h"

namespace platform::ui {

class FlowLayout : public CollectionViewLayout {
  public:
    ScrollDirection scrollDirection() const { return direction_; }
    void setScrollDirection(ScrollDirection direction);
    Size itemSize() const { return itemSize_; }
    void setItemSize(Size size);
    double minimumLineSpacing() const { return lineSpacing_; }
    void setMinimumLineSpacing(double spacing);
    const EdgeInsets& sectionInset() const { return sectionInset_; }
    void setSectionInset(const EdgeInsets& inset);

    void prepare() override;

    ScrollDirection contentScrollDirection() const override { return direction_; }
    Size collectionViewContentSize() const override { return contentSize_; }
    std::vector<LayoutAttributes> layoutAttributesForElements(const Rect& rect) const override;
    std::optional<LayoutAttributes> layoutAttributesForItem(const IndexPath& path) const override;

  private:
    ScrollDirection direction_ = ScrollDirection::horizontal;
    Size itemSize_{50, 50};
    double lineSpacing_ = 10;
    EdgeInsets sectionInset_;
    std::vector<std::vector<Rect>> frames_;
    Size contentSize_;
};

}  // namespace platform::ui
