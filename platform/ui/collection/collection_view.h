#pragma once
// CollectionView: a scroll view that shows a list of items through reusable cells placed by
// a layout (CollectionViewLayout: CompositionalLayout, FlowLayout, ListLayout).
//
// Cells: register a cell kind under a reuse identifier with a factory; the data source's
// cellForItem dequeues one with dequeueReusableCell(identifier, path): a cell from the reuse
// pool (it hears prepareForReuse first) or a new one from the factory. Only the cells of the
// items on screen exist as subviews in use; an item that scrolls away gives its cell back to
// the pool (didEndDisplayingCell), one that scrolls in takes one (willDisplayCell). Dequeuing
// an identifier that was never registered is a programming error: the process stops with
// "Could not dequeue cell with identifier <identifier>".
//
// Data: the data source answers the counts and the cells; reloadData() asks again for
// everything, applyUpdate() (what the diffable data source uses) keeps the cells of items that
// stay, moves them to their new places and fades inserted and deleted ones when animated.
// Prefetching: the prefetch data source hears of items about to come into view (one screen
// ahead in the scroll direction) and of those no longer about to.
//
// Selection: a tap on an item selects it (single selection) unless the delegate refuses;
// selectItem/deselectItem do it from code without telling the delegate.
//
// The data source, the delegate and the prefetch data source are held weakly. Thread: the
// main loop. Layout happens in layoutSubviews (the window's tick, or layoutIfNeeded()).
//
//   auto list = std::make_shared<CollectionView>(frame, std::make_shared<FlowLayout>());
//   list->registerCell("DanceCell", [] { return std::make_shared<DanceCell>(); });
//   list->setDataSource(dataSource);   // e.g. a DiffableDataSource
//   list->setDelegate(controller);

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/ui/collection/collection_view_cell.h"
#include "platform/ui/collection/collection_view_layout.h"
#include "platform/ui/collection/index_path.h"
#include "platform/ui/scroll/scroll_view.h"

namespace platform::ui {

class CollectionView;
class TapGestureRecognizer;
using CellPtr = std::shared_ptr<CollectionViewCell>;

class CollectionViewDataSource {
  public:
    virtual ~CollectionViewDataSource() = default;
    virtual int numberOfSections(CollectionView& /*view*/) { return 1; }
    virtual int numberOfItems(CollectionView& view, int section) = 0;
    // A configured cell for the item, from view.dequeueReusableCell.
    virtual CellPtr cellForItem(CollectionView& view, const IndexPath& path) = 0;
};

class CollectionViewDelegate : public ScrollViewDelegate {
  public:
    virtual bool shouldSelectItem(CollectionView& /*view*/, const IndexPath& /*path*/) {
        return true;
    }
    virtual void didSelectItem(CollectionView& /*view*/, const IndexPath& /*path*/) {}
    virtual void didDeselectItem(CollectionView& /*view*/, const IndexPath& /*path*/) {}
    virtual void willDisplayCell(CollectionView& /*view*/, CollectionViewCell& /*cell*/,
                                 const IndexPath& /*path*/) {}
    virtual void didEndDisplayingCell(CollectionView& /*view*/, CollectionViewCell& /*cell*/,
                                      const IndexPath& /*path*/) {}
};

class CollectionViewPrefetchDataSource {
  public:
    virtual ~CollectionViewPrefetchDataSource() = default;
    virtual void prefetchItems(CollectionView& view, const std::vector<IndexPath>& paths) = 0;
    virtual void cancelPrefetchingItems(CollectionView& /*view*/,
                                        const std::vector<IndexPath>& /*paths*/) {}
};

// A change of the data: the new counts and where each old item went.
struct CollectionUpdate {
    std::vector<int> newItemCounts;  // per section
    // Old index path → new index path of the items that stay (moved or not).
    std::map<IndexPath, IndexPath> moved;
    std::vector<IndexPath> deleted;   // old index paths
    std::vector<IndexPath> inserted;  // new index paths
};

enum class ScrollPosition { centeredHorizontally, centeredVertically, top, left };

class CollectionView : public ScrollView {
  public:
    using CellFactory = std::function<CellPtr()>;

    CollectionView(Rect frame, std::shared_ptr<CollectionViewLayout> layout);
    ~CollectionView() override;

    CollectionViewLayout& collectionViewLayout() { return *layout_; }
    void setCollectionViewLayout(std::shared_ptr<CollectionViewLayout> layout);

    void setDataSource(std::weak_ptr<CollectionViewDataSource> dataSource);
    void setDelegate(std::weak_ptr<CollectionViewDelegate> delegate);
    std::shared_ptr<CollectionViewDelegate> collectionDelegate() const { return delegate_.lock(); }
    void setPrefetchDataSource(std::weak_ptr<CollectionViewPrefetchDataSource> prefetch);

    // --- Cells ---------------------------------------------------------------------------
    // A later registration of the same identifier replaces the factory.
    void registerCell(const std::string& identifier, CellFactory factory);
    bool isRegistered(const std::string& identifier) const;
    // A cell for `path` (see the header comment); stops the process for an unregistered id.
    CellPtr dequeueReusableCell(const std::string& identifier, const IndexPath& path);

    // --- Data ----------------------------------------------------------------------------
    void reloadData();
    // Asks the data source for new cells of these items (when on screen).
    void reloadItems(const std::vector<IndexPath>& paths);
    void applyUpdate(const CollectionUpdate& update, bool animated);
    int numberOfSections();
    int numberOfItems(int section);

    // --- What is on screen ---------------------------------------------------------------
    std::vector<CellPtr> visibleCells() const;
    // Sorted.
    std::vector<IndexPath> indexPathsForVisibleItems() const;
    // The cell of a visible item, else null.
    CellPtr cellForItem(const IndexPath& path) const;
    std::optional<IndexPath> indexPathForCell(const CollectionViewCell& cell) const;
    // The item under a point in content coordinates.
    std::optional<IndexPath> indexPathForItem(Point point);
    std::optional<LayoutAttributes> layoutAttributesForItem(const IndexPath& path);
    void scrollToItem(const IndexPath& path, ScrollPosition position, bool animated);

    // --- Selection -----------------------------------------------------------------------
    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool allows) { allowsSelection_ = allows; }
    std::vector<IndexPath> indexPathsForSelectedItems() const;
    void selectItem(const IndexPath& path, bool animated = false);
    void deselectItem(const IndexPath& path, bool animated = false);

    // Lays out now (cells, sizes, prefetching); the window's tick does it otherwise.
    void layoutCells();

  protected:
    void layoutSubviews() override;
    Axes automaticallyAdjustedAxes() const override;
    void adjustedContentInsetDidChange() override;
    Point targetContentOffsetForRelease(Point naturalTarget, Point velocity) override;
    void contentOffsetDidChange() override;

  private:
    void ensureCounts();
    void prepareLayoutIfNeeded();
    CellPtr cellFor(const IndexPath& path, std::map<IndexPath, CellPtr>& fresh);
    void enqueue(const CellPtr& cell);
    void endDisplaying(const IndexPath& path, const CellPtr& cell);
    void updatePrefetching();
    void handleTap();
    Rect visibleRect() const;

    std::shared_ptr<CollectionViewLayout> layout_;
    std::weak_ptr<CollectionViewDataSource> dataSource_;
    std::weak_ptr<CollectionViewDelegate> delegate_;
    std::weak_ptr<CollectionViewPrefetchDataSource> prefetch_;
    std::unordered_map<std::string, CellFactory> factories_;
    std::unordered_map<std::string, std::vector<CellPtr>> pool_;
    std::map<IndexPath, CellPtr> visible_;
    std::vector<CellPtr> fading_;
    std::set<IndexPath> selected_;
    std::set<IndexPath> prefetched_;
    std::set<IndexPath> fadeIn_;
    std::optional<std::vector<int>> counts_;
    Size preparedSize_;
    bool allowsSelection_ = true;
    bool inLayout_ = false;
    std::shared_ptr<TapGestureRecognizer> tap_;
};

}  // namespace platform::ui
