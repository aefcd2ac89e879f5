#pragma once
// CompositionalLayout: sections of groups of items, each sized relative to its container.
//
// An item's width and height are each a CompositionalDimension: a fraction of the container's width
// or height, an absolute length, or an estimate that the item's cell refines by fitting its
// constraints (self-sizing). An item's container is its group; a group's container is the
// section's content area (the collection view's size inside its content insets, less the
// section's insets).
//
// A group lays its items side by side (horizontal) or one above the other (vertical),
// interItemSpacing apart. Made with a count, it repeats its one item that many times and
// splits its length between them equally (two columns of (width − spacing) ⁄ 2). An
// estimated group length is the sum of its items' lengths, an estimated group breadth the
// largest of its items'. A section repeats its group for as many items as it has, groups
// interGroupSpacing apart, inside contentInsets. Sections follow each other along the scroll
// direction of the configuration (vertical unless set otherwise).
//
//   // Two columns, 16 points apart, rows 234 points high:
//   using D = CompositionalDimension;
//   CompositionalSize row{D::fractionalWidth(1), D::absolute(234)};
//   auto group = CompositionalGroup::horizontal(row, CompositionalItem{row}, 2);
//   group.interItemSpacing = 16;
//   auto layout = std::make_shared<CompositionalLayout>(
//       CompositionalSection{group, /*interGroupSpacing*/ 16, EdgeInsets{16, 16, 80, 16}});
//
// Thread: the main loop.

#include <functional>
#include <map>
#include <vector>

#include "platform/ui/collection/collection_view_layout.h"

namespace platform::ui {

struct CompositionalDimension {
    enum class Kind { fractionalWidth, fractionalHeight, absolute, estimated };
    Kind kind = Kind::fractionalWidth;
    double value = 1;

    static constexpr CompositionalDimension fractionalWidth(double f) {
        return {Kind::fractionalWidth, f};
    }
    static constexpr CompositionalDimension fractionalHeight(double f) {
        return {Kind::fractionalHeight, f};
    }
    static constexpr CompositionalDimension absolute(double points) {
        return {Kind::absolute, points};
    }
    static constexpr CompositionalDimension estimated(double points) {
        return {Kind::estimated, points};
    }

    bool isEstimated() const { return kind == Kind::estimated; }
    // The length in a container of `container` size (the estimate for estimated ones).
    double resolve(Size container) const;
    bool operator==(const CompositionalDimension&) const = default;
};

struct CompositionalSize {
    CompositionalDimension width;
    CompositionalDimension height;
    bool operator==(const CompositionalSize&) const = default;
};

struct CompositionalItem {
    CompositionalSize size;
};

struct CompositionalGroup {
    enum class Axis { horizontal, vertical };
    Axis axis = Axis::horizontal;
    CompositionalSize size;
    std::vector<CompositionalItem> subitems;
    // 0: the subitems as given; n > 0: subitems[0] repeated n times in equal parts.
    int count = 0;
    double interItemSpacing = 0;

    static CompositionalGroup horizontal(CompositionalSize size, CompositionalItem item, int count);
    static CompositionalGroup horizontal(CompositionalSize size,
                                         std::vector<CompositionalItem> subitems);
    static CompositionalGroup vertical(CompositionalSize size, CompositionalItem item, int count);
    static CompositionalGroup vertical(CompositionalSize size,
                                       std::vector<CompositionalItem> subitems);
    // How many items one group takes (at least 1).
    int itemsPerGroup() const;
};

struct CompositionalSection {
    CompositionalGroup group;
    double interGroupSpacing = 0;
    EdgeInsets contentInsets;
};

struct CompositionalConfiguration {
    ScrollDirection scrollDirection = ScrollDirection::vertical;
    double interSectionSpacing = 0;
};

// What a section provider knows: the collection view's size inside its content insets.
struct LayoutEnvironment {
    Size containerSize;
};

class CompositionalLayout : public CollectionViewLayout {
  public:
    using SectionProvider =
        std::function<CompositionalSection(int section, const LayoutEnvironment& environment)>;

    explicit CompositionalLayout(CompositionalSection section,
                                 CompositionalConfiguration configuration = {});
    explicit CompositionalLayout(SectionProvider provider,
                                 CompositionalConfiguration configuration = {});

    const CompositionalConfiguration& configuration() const { return configuration_; }

    void prepare() override;

    ScrollDirection contentScrollDirection() const override {
        return configuration_.scrollDirection;
    }
    Size collectionViewContentSize() const override { return contentSize_; }
    std::vector<LayoutAttributes> layoutAttributesForElements(const Rect& rect) const override;
    std::optional<LayoutAttributes> layoutAttributesForItem(const IndexPath& path) const override;
    SizeFitting fitting(const IndexPath& path) const override;
    bool setFittedSize(const IndexPath& path, Size size) override;
    void itemsMoved(const std::function<std::optional<IndexPath>(const IndexPath&)>& map) override;

  private:
    struct Placed {
        Rect frame;
        SizeFitting estimated;
    };
    Size placeGroup(const CompositionalGroup& group, Point origin, Size container, int section,
                    int first, int count);

    SectionProvider provider_;
    CompositionalConfiguration configuration_;
    std::vector<std::vector<Placed>> placed_;
    std::map<IndexPath, Size> fitted_;
    Size contentSize_;
};

}  // namespace platform::ui
