#pragma once
// ListLayout: rows the width of the collection view (inside its content insets, less the
// configuration's insets) one below the other, each section between a header gap and a
// footer gap: the grouped list of a settings table. Rows are rowHeight high, or, with
// estimatedRowHeights, as high as their cells' constraints make them at that width
// (rowHeight is then the estimate).
//
//   auto layout = std::make_shared<ListLayout>(ListConfiguration{.rowHeight = 60});
//
// Thread: the main loop.

#include <map>
#include <vector>

#include "platform/ui/collection/collection_view_layout.h"

namespace platform::ui {

struct ListConfiguration {
    double rowHeight = 44;
    bool estimatedRowHeights = false;
    double rowSpacing = 0;
    double sectionHeaderHeight = 35;
    double sectionFooterHeight = 0;
    EdgeInsets contentInsets{};
};

class ListLayout : public CollectionViewLayout {
  public:
    explicit ListLayout(ListConfiguration configuration = {});

    const ListConfiguration& configuration() const { return configuration_; }
    void setConfiguration(const ListConfiguration& configuration);

    void prepare() override;
    Size collectionViewContentSize() const override { return contentSize_; }
    std::vector<LayoutAttributes> layoutAttributesForElements(const Rect& rect) const override;
    std::optional<LayoutAttributes> layoutAttributesForItem(const IndexPath& path) const override;
    SizeFitting fitting(const IndexPath& path) const override;
    bool setFittedSize(const IndexPath& path, Size size) override;
    void itemsMoved(const std::function<std::optional<IndexPath>(const IndexPath&)>& map) override;

  private:
    ListConfiguration configuration_;
    std::vector<std::vector<Rect>> frames_;
    std::map<IndexPath, double> fittedHeights_;
    Size contentSize_;
};

}  // namespace platform::ui
