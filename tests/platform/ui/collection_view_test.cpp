// ctest-label: ui
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "platform/ui/animation/clock.h"
#include "platform/ui/collection/collection_view.h"
#include "platform/ui/collection/compositional_layout.h"
#include "platform/ui/collection/diffable_data_source.h"
#include "platform/ui/collection/flow_layout.h"
#include "platform/ui/collection/list_layout.h"
#include "platform/ui/layout/layout_constraint.h"
#include "platform/ui/view/window.h"

using namespace platform;
using namespace platform::ui;

namespace {

// A cell whose content is a box of a given size (so that fitting has something to fit), with
// the item it shows and what an asynchronous load has put in it.
class CollectionTextCell : public CollectionViewCell {
  public:
    // Item identifier the provider last configured this cell with; prepareForReuse empties it, so
    // the hide and show lines the events log writes always carry the current item.
    std::string text;
    // Written only by CellLoader::finishAll, and only when the load's use token still matches this
    // cell's current use; prepareForReuse empties it.
    std::string loaded;
    // Counts prepareForReuse calls; after one scroll of a whole screen, each of the nine cells has
    // been reused exactly once.
    int reuses = 0;
    ViewPtr box = std::make_shared<View>();
    // Kept so the provider can change the box size per item from CollectionStage::boxSizes;
    // otherwise the box stays 40 by 40.
    LayoutConstraintPtr width, height;

    // The box is pinned at leading and top, with bottom and trailing only at most the content
    // view's edges, so the cell can be larger than the box but fitting has the box's size to
    // report.
    CollectionTextCell() {
        box->setTranslatesAutoresizingMaskIntoConstraints(false);
        contentView().addSubview(box);
        width = box->widthAnchor().constraintEqualToConstant(40);
        height = box->heightAnchor().constraintEqualToConstant(40);
        // Only the width is lowered below required, so the solver may give up the box width when
        // it conflicts with the cell's width, while the height stays required.
        width->setPriority(layout_priority::defaultHigh);
        LayoutConstraint::activate({
            box->leadingAnchor().constraintEqualTo(contentView().leadingAnchor()),
            box->topAnchor().constraintEqualTo(contentView().topAnchor()),
            box->bottomAnchor().constraintLessThanOrEqualTo(contentView().bottomAnchor()),
            box->trailingAnchor().constraintLessThanOrEqualTo(contentView().trailingAnchor()),
            width,
            height,
        });
    }
    // The base reset runs first, then the counter and both strings are cleared, so a reused cell
    // never shows the previous item's text or load result.
    void prepareForReuse() override {
        CollectionViewCell::prepareForReuse();
        ++reuses;
        text.clear();
        loaded.clear();
    }
};

using TextDataSource = DiffableDataSource<int, std::string>;

// Records delegate callbacks as text lines such as "show item3 0.3" and collects the paths passed
// to prefetch and cancel, so tests compare whole sequences; the casts assume every cell is a
// CollectionTextCell, which holds for the one kind the stage registers.
class CollectionEvents : public CollectionViewDelegate, public CollectionViewPrefetchDataSource {
  public:
    std::vector<std::string> log;
    std::vector<IndexPath> prefetched, cancelled;
    std::vector<std::pair<Point, Point>> hookCalls;

    void willDisplayCell(CollectionView&, CollectionViewCell& cell, const IndexPath& p) override {
        log.push_back("show " + static_cast<CollectionTextCell&>(cell).text + " " + describe(p));
    }
    void didEndDisplayingCell(CollectionView&, CollectionViewCell& cell,
                              const IndexPath& p) override {
        log.push_back("hide " + static_cast<CollectionTextCell&>(cell).text + " " + describe(p));
    }
    void didSelectItem(CollectionView&, const IndexPath& p) override {
        log.push_back("select " + describe(p));
    }
    // Paths are appended across calls; tests clear the vector between phases to see only the
    // newest requests.
    void prefetchItems(CollectionView&, const std::vector<IndexPath>& paths) override {
        prefetched.insert(prefetched.end(), paths.begin(), paths.end());
    }
    void cancelPrefetchingItems(CollectionView&, const std::vector<IndexPath>& paths) override {
        cancelled.insert(cancelled.end(), paths.begin(), paths.end());
    }
    // Formats a path as section dot item, so {0, 4} becomes "0.4".
    static std::string describe(const IndexPath& p) {
        return std::to_string(p.section) + "." + std::to_string(p.item);
    }
};

// itemNames(3) gives item0, item1, item2; the names are distinct, so each is a separate identity
// in a snapshot.
std::vector<std::string> itemNames(int count, const std::string& prefix = "item") {
    std::vector<std::string> result;
    for (int i = 0; i < count; ++i) result.push_back(prefix + std::to_string(i));
    return result;
}

// Stands in for asynchronous loads: each Pending holds the cell weakly, so a freed cell is
// skipped, plus the use token taken when the load started.
struct CellLoader {
    struct Pending {
        std::weak_ptr<CollectionTextCell> cell;
        CollectionViewCell::UseToken use;
        std::string item;
    };
    // Appended to by the stage's cell provider, once per configured cell.
    std::vector<Pending> pending;
    // Runs the loads started so far; a load for a cell reused since is dropped.
    void finishAll() {
        for (auto& p : pending) {
            // Lock fails when the cell has been freed; isCurrentUse fails once the cell has been
            // dequeued for another item after the token was taken.
            auto cell = p.cell.lock();
            if (cell && cell->isCurrentUse(p.use)) cell->loaded = p.item;
        }
        // Cleared so a second call does not replay the same loads.
        pending.clear();
    }
};

// Builds a window on a virtual clock, a collection view filling it with the given layout, one
// registered cell kind and a diffable data source whose provider dequeues, configures and starts a
// load for each cell; the events object is the delegate.
struct CollectionStage {
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>(10);
    std::shared_ptr<Window> window;
    std::shared_ptr<CollectionView> view;
    std::shared_ptr<TextDataSource> source;
    std::shared_ptr<CollectionEvents> events = std::make_shared<CollectionEvents>();
    CellLoader loader;
    // Counts factory calls, i.e. cells created rather than taken from the reuse pool.
    int made = 0;
    // Per-item box size applied in the provider; items absent from the map keep the 40 by 40 box.
    std::map<std::string, Size> boxSizes;

    explicit CollectionStage(std::shared_ptr<CollectionViewLayout> layout, Size size = {390, 844},
                             EdgeInsets safeArea = {}) {
        window = std::make_shared<Window>(size, safeArea, clock);
        view = std::make_shared<CollectionView>(Rect{{0, 0}, size}, std::move(layout));
        // The factory and the provider capture this, so they update this stage's counters and
        // loader.
        view->registerCell("CollectionTextCell", [this] {
            ++made;
            return std::make_shared<CollectionTextCell>();
        });
        source = TextDataSource::make(
            view, [this](CollectionView& v, const IndexPath& p, const std::string& item) {
                auto cell = std::static_pointer_cast<CollectionTextCell>(
                    v.dequeueReusableCell("CollectionTextCell", p));
                cell->text = item;
                if (auto it = boxSizes.find(item); it != boxSizes.end()) {
                    cell->width->setConstant(it->second.width);
                    cell->height->setConstant(it->second.height);
                }
                // The token is taken after dequeueing and configuring, so it identifies this
                // configuration; any later dequeue of the same cell makes it stale.
                loader.pending.push_back({cell, cell->currentUse(), item});
                return CellPtr(cell);
            });
        view->setDelegate(events);
        window->addSubview(view);
    }
    // Applies a snapshot with the single section 0 holding the items, then ticks the window so
    // layout and display callbacks run before the caller checks anything.
    void show(const std::vector<std::string>& items, bool animated = false) {
        TextDataSource::Snapshot snapshot;
        snapshot.appendSections({0});
        snapshot.appendItems(items);
        source->apply(snapshot, animated);
        window->tick();
    }
    CollectionTextCell& cell(const IndexPath& p) {
        auto c = view->cellForItem(p);
        // The streamed path names which item had no cell when the check fails.
        EXPECT_TRUE(c) << CollectionEvents::describe(p);
        return static_cast<CollectionTextCell&>(*c);
    }
    // Advances the clock before ticking, so animations are sampled at the new time.
    void step(double seconds) {
        clock->advance(seconds);
        window->tick();
    }
};

// Header height 0 puts row n at y = 100 n for height 100, which the first test's frame checks rely
// on.
std::shared_ptr<ListLayout> rowLayout(double height) {
    return std::make_shared<ListLayout>(
        ListConfiguration{.rowHeight = height, .sectionHeaderHeight = 0});
}

using Dim = CompositionalDimension;

// Each group is a row of two items; with insets top 16, left 16, bottom 80, right 16 and 16
// between items, a 390-point width gives items (390 − 32 − 16) / 2 = 171 wide at x 16 and 203, and
// rows 16 apart.
CompositionalSection twoColumnGrid(CompositionalDimension height) {
    CompositionalSize size{Dim::fractionalWidth(1), height};
    auto group = CompositionalGroup::horizontal(size, CompositionalItem{size}, 2);
    group.interItemSpacing = 16;
    return {group, 16, EdgeInsets{16, 16, 80, 16}};
}

}  // namespace

TEST(CollectionView, ScrolledAwayCellsAreReusedResetAndDropStaleLoads) {
    CollectionStage s(rowLayout(100));
    // With 100 rows of 100 points the content is 10000 high; row 8 spans 800 to 900 and is partly
    // on screen, so nine cells exist.
    s.show(itemNames(100));
    // 844 points show rowLayout 0…8.
    EXPECT_EQ(s.view->indexPathsForVisibleItems().size(), 9u);
    EXPECT_EQ(s.made, 9);
    EXPECT_EQ(s.view->contentSize(), (Size{390, 10000}));
    s.view->selectItem({0, 2});
    EXPECT_TRUE(s.cell({0, 2}).isSelected());
    // The loads of the first screen are set aside, so the loads started while scrolling finish
    // first; the explicit clear makes the moved-from vector's state definite.
    auto oldLoads = std::move(s.loader.pending);
    s.loader.pending.clear();

    // Offset 1000 shows 1000 to 1844, rows 10 to 18, so the nine cells of rows 0 to 8 go to the
    // pool and come back.
    s.view->setContentOffset({0, 1000});
    // Rows 10…18 are shown in the same nine cells.
    auto visible = s.view->indexPathsForVisibleItems();
    ASSERT_EQ(visible.size(), 9u);
    EXPECT_EQ(visible.front(), (IndexPath{0, 10}));
    EXPECT_EQ(s.made, 9);
    for (const auto& p : visible) {
        CollectionTextCell& cell = s.cell(p);
        EXPECT_EQ(cell.reuses, 1);
        EXPECT_EQ(cell.text, "item" + std::to_string(p.item));
        EXPECT_FALSE(cell.isSelected());
        EXPECT_FALSE(cell.isHidden());
        EXPECT_EQ(cell.frame(), (Rect{0, 100.0 * p.item, 390, 100}));
    }
    // The loads started for rowLayout 0…8 finish late: none shows in the reused cells.
    s.loader.pending.insert(s.loader.pending.end(), oldLoads.begin(), oldLoads.end());
    // New loads set each reused cell's loaded text first; the older loads carry stale tokens and
    // are dropped, so they cannot overwrite it with item0 to item8.
    s.loader.finishAll();
    for (const auto& p : visible) EXPECT_EQ(s.cell(p).loaded, s.cell(p).text);
    // Row 2 keeps its selection for when it comes back.
    EXPECT_EQ(s.view->indexPathsForSelectedItems(), (std::vector<IndexPath>{{0, 2}}));
    s.view->setContentOffset({0, 0});
    EXPECT_TRUE(s.cell({0, 2}).isSelected());

    // Three screens were shown (start, offset 1000, back to 0), giving 27 show lines; two screens
    // were hidden, giving 18 hide lines.
    int shown = 0, hidden = 0;
    for (const auto& line : s.events->log) {
        // rfind with position 0 only matches at the start, so this is a starts-with test.
        shown += line.rfind("show", 0) == 0;
        hidden += line.rfind("hide", 0) == 0;
    }
    EXPECT_EQ(shown, 27);
    EXPECT_EQ(hidden, 18);
}

TEST(CollectionViewDeathTest, DequeueOfAnUnregisteredIdentifierStops) {
    // The threadsafe style runs the dying statement in a freshly started process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CollectionStage s(rowLayout(100));
    EXPECT_DEATH(s.view->dequeueReusableCell("MissingCell", {0, 0}),
                 "Could not dequeue cell with identifier MissingCell");
}

TEST(DiffableSnapshot, DifferenceByIdentity) {
    using Snapshot = TextDataSource::Snapshot;
    auto make = [](std::vector<std::string> items) {
        Snapshot s;
        s.appendSections({0});
        s.appendItems(items);
        return s;
    };
    // moved maps each old path to its new path for items in both snapshots, including those whose
    // index does not change, such as a staying at 0.0 in the first case.
    struct Case {
        const char* name;
        std::vector<std::string> before, after;
        std::vector<IndexPath> deleted, inserted;
        std::map<IndexPath, IndexPath> moved;
    };
    const Case cases[] = {
        {"insert in the middle",
         {"a", "b"},
         {"a", "x", "b"},
         {},
         {{0, 1}},
         {{{0, 0}, {0, 0}}, {{0, 1}, {0, 2}}}},
        {"delete the first",
         {"a", "b", "c"},
         {"b", "c"},
         {{0, 0}},
         {},
         {{{0, 1}, {0, 0}}, {{0, 2}, {0, 1}}}},
        {"move last to first",
         {"a", "b", "c"},
         {"c", "a", "b"},
         {},
         {},
         {{{0, 0}, {0, 1}}, {{0, 1}, {0, 2}}, {{0, 2}, {0, 0}}}},
        {"replace all", {"a", "b"}, {"c"}, {{0, 0}, {0, 1}}, {{0, 0}}, {}},
        {"from nothing", {}, {"a"}, {}, {{0, 0}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // In "insert in the middle", a keeps 0.0, b goes from 0.1 to 0.2 and x is inserted at 0.1;
        // newItemCounts holds one count per section of the new snapshot.
        CollectionUpdate u = snapshotDifference(make(c.before), make(c.after));
        EXPECT_EQ(u.deleted, c.deleted);
        EXPECT_EQ(u.inserted, c.inserted);
        EXPECT_EQ(u.moved, c.moved);
        EXPECT_EQ(u.newItemCounts, std::vector<int>{static_cast<int>(c.after.size())});
    }
}

TEST(DiffableSnapshot, DuplicatesKeepTheFirstAndGoOn) {
    TextDataSource::Snapshot s;
    // The repeated section 0 is ignored, so only two sections exist.
    s.appendSections({0, 1, 0});
    EXPECT_EQ(s.sectionIdentifiers(), (std::vector<int>{0, 1}));
    s.appendItems({"a", "b", "a"}, 0);
    // b is dropped here because it already sits in section 0: identities are unique across the
    // whole snapshot, not per section.
    s.appendItems({"c", "b"}, 1);
    EXPECT_EQ(s.itemIdentifiers(0), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(s.itemIdentifiers(1), (std::vector<std::string>{"c"}));
    EXPECT_EQ(s.indexPathOf("c"), (IndexPath{1, 0}));
    EXPECT_EQ(s.numberOfItems(), 3);
    // Without sections, items have nowhere to go.
    TextDataSource::Snapshot empty;
    // appendItems with no section argument adds nothing when the snapshot has no sections.
    empty.appendItems({"a"});
    EXPECT_EQ(empty.numberOfItems(), 0);
}

TEST(DiffableDataSource, ApplyKeepsTheCellsOfItemsThatStay) {
    CollectionStage s(rowLayout(100));
    s.show({"a", "b", "c"});
    auto cellA = s.view->cellForItem({0, 0});
    auto cellC = s.view->cellForItem({0, 2});
    auto cellB = s.view->cellForItem({0, 1});
    s.events->log.clear();

    // c and a keep their cells and only move, so they produce no show or hide lines; b's removal
    // frees its cell and x is configured in it, giving exactly the two logged lines.
    s.show({"c", "x", "a"});
    EXPECT_EQ(s.view->cellForItem({0, 0}), cellC);
    EXPECT_EQ(s.view->cellForItem({0, 2}), cellA);
    // a is now item 2, so its frame starts at 2 × 100.
    EXPECT_EQ(cellA->frame().y(), 200);
    EXPECT_EQ(s.cell({0, 1}).text, "x");
    // The new item took the deleted item's cell.
    EXPECT_EQ(s.view->cellForItem({0, 1}), cellB);
    EXPECT_EQ(s.events->log, (std::vector<std::string>{"hide b 0.1", "show x 0.1"}));
    EXPECT_EQ(s.source->itemIdentifier({0, 2}), "a");
    EXPECT_EQ(s.source->indexPath("x"), (IndexPath{0, 1}));
    // A path past the end gives nullopt rather than an item.
    EXPECT_EQ(s.source->itemIdentifier({0, 3}), std::nullopt);
}

TEST(DiffableDataSource, AnimatedApplyFadesDeletedAndInsertedItems) {
    CollectionStage s(rowLayout(100));
    s.show({"a", "b"});
    auto cellB = s.view->cellForItem({0, 1});
    // With animation, b's cell stays on screen while it fades, so it is not in the pool and x
    // needs a third cell.
    s.show({"a", "x"}, true);
    auto cellX = s.view->cellForItem({0, 1});
    // The deleted item's cell is still fading out, so the new item got a new cell.
    EXPECT_NE(cellX, cellB);
    EXPECT_EQ(s.made, 3);
    // At 0.1 seconds both fades are under way, so each alpha lies strictly between 0 and 1.
    s.step(0.1);
    EXPECT_GT(cellB->presented().alpha, 0.0f);
    EXPECT_LT(cellB->presented().alpha, 1.0f);
    EXPECT_GT(cellX->presented().alpha, 0.0f);
    EXPECT_LT(cellX->presented().alpha, 1.0f);
    // By 0.4 seconds both fades are complete: x is fully opaque and b's cell is hidden.
    s.step(0.3);
    EXPECT_FLOAT_EQ(cellX->presented().alpha, 1.0f);
    EXPECT_TRUE(cellB->isHidden());
    // Faded out, it is back in the pool and serves the next new item.
    s.show({"a", "x", "y"});
    EXPECT_EQ(s.view->cellForItem({0, 2}), cellB);
    EXPECT_FLOAT_EQ(cellB->alpha(), 1.0f);
}

TEST(CompositionalLayout, TwoColumnGridOnA375PointScreen) {
    CollectionStage s(std::make_shared<CompositionalLayout>(twoColumnGrid(Dim::absolute(234))),
                      {375, 812});
    // At width 375 each item is (375 − 32 − 16) / 2 = 163.5 wide; the second column starts at 16 +
    // 163.5 + 16 = 195.5, and rows start at 16, 266 and 516.
    s.show(itemNames(5));
    struct Expect {
        int item;
        Rect frame;
    };
    const Expect expected[] = {
        {0, {16, 16, 163.5, 234}},
        {1, {195.5, 16, 163.5, 234}},
        {2, {16, 266, 163.5, 234}},
        {4, {16, 516, 163.5, 234}},
    };
    for (const Expect& e : expected) {
        SCOPED_TRACE(e.item);
        auto a = s.view->layoutAttributesForItem({0, e.item});
        ASSERT_TRUE(a);
        EXPECT_EQ(a->frame, e.frame);
    }
    // Three rows of 234 with two 16-point gaps, plus the 16 top and 80 bottom insets, give 830.
    EXPECT_EQ(s.view->contentSize(), (Size{375, 16 + 3 * 234 + 2 * 16 + 80}));
}

TEST(CompositionalLayout, EstimatedHeightsAreResolvedByFitting) {
    CollectionStage s(std::make_shared<CompositionalLayout>(twoColumnGrid(Dim::estimated(250))));
    // Row 0: 100 and 130 high; row 1: 90 and (from its estimate) 60.
    s.boxSizes = {
        {"item0", {40, 100}}, {"item1", {40, 130}}, {"item2", {40, 90}}, {"item3", {40, 60}}};
    // Each cell is fitted on its own height, not its row's: item 0 is 100 high even though item 1
    // makes its row 130.
    s.show(itemNames(4));
    auto frame = [&](int item) { return s.view->layoutAttributesForItem({0, item})->frame; };
    EXPECT_EQ(frame(0), (Rect{16, 16, 171, 100}));
    EXPECT_EQ(frame(1), (Rect{203, 16, 171, 130}));
    // The second row starts below the taller of the first.
    EXPECT_EQ(frame(2), (Rect{16, 16 + 130 + 16, 171, 90}));
    EXPECT_EQ(frame(3).height(), 60);
    // 16 + 130 + 16 + 90 + 80 = 332: the second row is as high as its taller item, 90.
    EXPECT_EQ(s.view->contentSize().height, 16 + 130 + 16 + 90 + 80);
    EXPECT_EQ(s.cell({0, 1}).frame(), frame(1));
}

TEST(CompositionalLayout, HorizontalRowOfEstimatedWidths) {
    // One horizontally scrolling row of items as wide as their content.
    CompositionalSize estimated{Dim::estimated(30), Dim::estimated(30)};
    // Each group holds one item, so the 12 points of section spacing separate the items.
    auto group = CompositionalGroup::horizontal(estimated, {CompositionalItem{estimated}});
    auto layout = std::make_shared<CompositionalLayout>(
        CompositionalSection{group, 12, EdgeInsets{0, 16, 14, 16}},
        CompositionalConfiguration{.scrollDirection = ScrollDirection::horizontal});
    CollectionStage s(layout, {390, 100});
    s.boxSizes = {
        {"item0", {80, 44}}, {"item1", {120, 44}}, {"item2", {200, 44}}, {"item3", {90, 44}}};
    s.show(itemNames(4));
    auto frame = [&](int item) { return s.view->layoutAttributesForItem({0, item})->frame; };
    // Widths come from the boxes: x goes 16, 16 + 80 + 12 = 108, 108 + 120 + 12 = 240 and 240 +
    // 200 + 12 = 452; the top inset is 0, so y is 0.
    EXPECT_EQ(frame(0), (Rect{16, 0, 80, 44}));
    EXPECT_EQ(frame(1), (Rect{108, 0, 120, 44}));
    EXPECT_EQ(frame(2), (Rect{240, 0, 200, 44}));
    EXPECT_EQ(frame(3), (Rect{452, 0, 90, 44}));
    // 16 + 490 + 36 + 16 = 558 wide; the height stays the view's 100.
    EXPECT_EQ(s.view->contentSize(), (Size{16 + 80 + 120 + 200 + 90 + 3 * 12 + 16, 100}));
}

TEST(ListLayout, GroupedRowsUnderSectionGaps) {
    auto layout = std::make_shared<ListLayout>(
        ListConfiguration{.rowHeight = 60, .sectionHeaderHeight = 35, .sectionFooterHeight = 10});
    CollectionStage s(layout);
    TextDataSource::Snapshot snapshot;
    snapshot.appendSections({0, 1});
    snapshot.appendItems({"a", "b"}, 0);
    snapshot.appendItems({"c"}, 1);
    s.source->apply(snapshot, false);
    s.window->tick();
    // Row 1 sits below the 35-point header and row 0: 35 + 60 = 95.
    EXPECT_EQ(s.view->layoutAttributesForItem({0, 1})->frame, (Rect{0, 95, 390, 60}));
    // Section 1's header starts after two rows and section 0's footer, at 165, so its first row is
    // at 200.
    EXPECT_EQ(s.view->layoutAttributesForItem({1, 0})->frame,
              (Rect{0, 35 + 120 + 10 + 35, 390, 60}));
    // Section 1 adds its row and its 10-point footer, for 270 in all.
    EXPECT_EQ(s.view->contentSize().height, 35 + 120 + 10 + 35 + 60 + 10);
    EXPECT_EQ(s.cell({1, 0}).text, "c");
}

TEST(CollectionView, PrefetchesAScreenAheadAndCancelsWhatFallsBehind) {
    CollectionStage s(rowLayout(100));
    // Set before show, so the first display already requests prefetches.
    s.view->setPrefetchDataSource(s.events);
    s.show(itemNames(100));
    auto items = [](const std::vector<IndexPath>& paths) {
        std::vector<int> result;
        for (const auto& p : paths) result.push_back(p.item);
        return result;
    };
    // Visible 0…8; the next screen (to 1688 points) reaches row 16.
    EXPECT_EQ(items(s.events->prefetched), (std::vector<int>{9, 10, 11, 12, 13, 14, 15, 16}));
    s.events->prefetched.clear();
    // Offset 2000 shows 2000 to 2844, rows 20 to 28; a screen either side spans 1156 to 3688, rows
    // 11 to 36.
    s.view->setContentOffset({0, 2000});
    // Visible 20…28; a screen either side reaches rowLayout 11…36; 9 and 10 fall behind.
    EXPECT_EQ(items(s.events->cancelled), (std::vector<int>{9, 10}));
    // Rows 11 to 16 were already requested and 20 to 28 are visible, so only 17 to 19 and 29 to 36
    // are new.
    EXPECT_EQ(items(s.events->prefetched),
              (std::vector<int>{17, 18, 19, 29, 30, 31, 32, 33, 34, 35, 36}));
}

TEST(CollectionView, TapSelectsTheItemUnderTheFinger) {
    CollectionStage s(rowLayout(100));
    s.show(itemNames(20));
    s.view->setContentOffset({0, 250});
    auto selectedBackground = std::make_shared<View>();
    s.cell({0, 4}).setSelectedBackgroundView(selectedBackground);
    // The selected background stays hidden until the cell is selected.
    EXPECT_TRUE(selectedBackground->isHidden());
    s.events->log.clear();
    // Window y 180 is content y 430: row 4.
    s.window->sendTouch(1, TouchPhase::began, {100, 180});
    // 0.05 seconds between down and up keeps this a tap.
    s.clock->advance(0.05);
    s.window->sendTouch(1, TouchPhase::ended, {100, 180});
    // Only a select line appears: the touch did not scroll, so no cell was shown or hidden.
    EXPECT_EQ(s.events->log, std::vector<std::string>{"select 0.4"});
    EXPECT_TRUE(s.cell({0, 4}).isSelected());
    EXPECT_FALSE(selectedBackground->isHidden());
    EXPECT_EQ(s.view->indexPathForCell(s.cell({0, 4})), (IndexPath{0, 4}));
}

namespace {

// Snaps a released drag to whole cards, the way a pager would: the page under the current
// offset, rounded by the direction of the flick.
class SnappingLayout : public FlowLayout {
  public:
    // Mutable because the hook is const and still records each call's proposed offset and
    // velocity.
    mutable std::vector<std::pair<Point, Point>> calls;
    int prepared = 0;

    // Before the base layout runs, sets left and right insets of (390 − 338) / 2 = 26 for the
    // test's sizes, so the first and last cards can rest centred.
    void prepare() override {
        ++prepared;
        if (auto* view = collectionView()) {
            double side = (view->bounds().width() - itemSize().width) / 2;
            view->setContentInset({0, side, 0, side});
        }
        FlowLayout::prepare();
    }
    // The proposed x is ignored; the page is found from the current offset instead. With page 350
    // and inset 26, an offset of 74 gives p = 100 / 350 ≈ 0.29; a positive velocity takes the
    // ceiling, 1, so the rest is 350 − 26 = 324.
    Point targetContentOffset(Point proposed, Point velocity) const override {
        calls.push_back({proposed, velocity});
        CollectionView* view = collectionView();
        double page = itemSize().width + minimumLineSpacing();
        double inset = view->contentInset().left;
        double p = (view->contentOffset().x + inset) / page;
        // Zero velocity rounds to the nearest card, negative floors and positive ceils, so a flick
        // never moves more than one card from where the finger lifted.
        double b = velocity.x == 0 ? std::round(p) : velocity.x < 0 ? std::floor(p) : std::ceil(p);
        return {page * b - inset, proposed.y};
    }
};

}  // namespace

TEST(FlowLayout, SnappingHooksSeeOffsetAndVelocityAndDecideTheRest) {
    struct Case {
        const char* name;
        double releaseAt;    // content offset x when the finger lifts
        double fingerSpeed;  // points per second, positive to the right
        // A finger moving left at 2000 points per second moves the content right, so the hook
        // hears +2.
        double velocity;     // what the hook hears, points per millisecond
        double rest;         // card n rests at 350 n − 26
    };
    const Case cases[] = {
        {"still, past half a card", 525 - 26 + 1, 0, 0, 674},
        {"still, before half a card", 150 - 26, 0, 0, -26},
        {"flick left moves on", 100 - 26, -2000, 2, 324},
        {"flick right moves back", 600 - 26, 2000, -2, 324},
        {"flick left at a card stays", 350 - 26, -2000, 2, 324},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto layout = std::make_shared<SnappingLayout>();
        layout->setItemSize({338, 500});
        layout->setMinimumLineSpacing(12);
        CollectionStage s(layout);
        s.view->setDecelerationRate(deceleration_rate::fast);
        s.show(itemNames(10));
        EXPECT_GE(layout->prepared, 1);
        EXPECT_EQ(s.view->contentInset().left, 26);
        // Item 1 starts 338 + 12 = 350 along, and is centred vertically: (844 − 500) / 2 = 172.
        EXPECT_EQ(s.view->layoutAttributesForItem({0, 1})->frame, (Rect{350, 172, 338, 500}));

        // Drag so that the offset reaches releaseAt: 100 points, then lift.
        double dragged = c.fingerSpeed == 0 ? 100 : c.fingerSpeed > 0 ? -100 : 100;
        s.view->setContentOffset({c.releaseAt - dragged, 0});
        long id = 1;
        Point from{200, 400};
        s.window->sendTouch(id, TouchPhase::began, from);
        if (c.fingerSpeed == 0) {
            s.clock->advance(0.1);
            s.window->sendTouch(id, TouchPhase::moved, from - Point{dragged, 0});
            s.clock->advance(0.3);  // rests: no speed left
        } else {
            // Ten 10-point moves, 5 milliseconds apart, give 100 points in 50 milliseconds, i.e.
            // 2000 points per second.
            for (int i = 1; i <= 10; ++i) {
                s.clock->advance(0.005);
                s.window->sendTouch(id, TouchPhase::moved, from - Point{dragged * i / 10, 0});
            }
        }
        // ASSERT stops the case here if the drag did not land where the table expects, since
        // velocity and rest follow from it.
        ASSERT_NEAR(s.view->contentOffset().x, c.releaseAt, 1e-9);
        s.window->sendTouch(id, TouchPhase::ended, from - Point{dragged, 0});
        ASSERT_EQ(layout->calls.size(), 1u);
        EXPECT_NEAR(layout->calls[0].second.x, c.velocity, 1e-9);
        // 120 steps of 1/60 second give the settle animation two seconds.
        for (int i = 0; i < 120; ++i) s.step(1.0 / 60);
        EXPECT_NEAR(s.view->contentOffset().x, c.rest, 1e-9);
    }
}

TEST(FlowLayout, ScrollToItemCentresIt) {
    auto layout = std::make_shared<FlowLayout>();
    layout->setItemSize({200, 300});
    layout->setMinimumLineSpacing(10);
    layout->setSectionInset({0, 20, 0, 20});
    CollectionStage s(layout);
    s.show(itemNames(10));
    // With a 20-point inset and 210 per item, item 3 spans 650 to 850 and its centre 750 is put at
    // 195, half the view's width.
    s.view->scrollToItem({0, 3}, ScrollPosition::centeredHorizontally, false);
    // Item 3 spans 650…850; centred in 390 points.
    EXPECT_EQ(s.view->contentOffset(), (Point{750 - 195, 0}));
    // Offset 555 shows 555 to 945: items 2 (440 to 640), 3 and 4 (860 to 1060).
    EXPECT_EQ(s.view->indexPathsForVisibleItems(),
              (std::vector<IndexPath>{{0, 2}, {0, 3}, {0, 4}}));
    // The last item cannot be centred past the end.
    s.view->scrollToItem({0, 9}, ScrollPosition::centeredHorizontally, false);
    // The offset is clamped to the content width less the view width, so item 9 ends flush with
    // the right edge rather than centred.
    EXPECT_EQ(s.view->contentOffset().x, s.view->contentSize().width - 390);
}

TEST(CollectionView, ContentStartsClearOfTheSafeAreaAlongItsAxis) {
    // A vertical grid filling a phone screen: its first row starts below the top of the safe
    // area and its last can scroll above the bottom one; the sides stay as they are.
    CollectionStage grid(std::make_shared<CompositionalLayout>(twoColumnGrid(Dim::absolute(234))),
                         {390, 844}, EdgeInsets{91, 0, 83, 0});
    grid.show(itemNames(10));
    EXPECT_EQ(grid.view->adjustedContentInset(), (EdgeInsets{91, 0, 83, 0}));
    // Starting at −91 places content y 0 at window y 91, the top of the safe area.
    EXPECT_EQ(grid.view->contentOffset(), (Point{0, -91}));
    Rect first = grid.cell({0, 0}).convertRectTo(grid.cell({0, 0}).bounds(), nullptr);
    EXPECT_EQ(first, (Rect{16, 91 + 16, 171, 234}));
    // The bottom inset lets the end of the content scroll up to 83 points above the bottom of the
    // 844-point view.
    EXPECT_DOUBLE_EQ(grid.view->maxContentOffset().y, grid.view->contentSize().height + 83 - 844);

    // A horizontal row under the same bars keeps its vertical place: only the sides would
    // take the safe area.
    auto flow = std::make_shared<FlowLayout>();
    flow->setScrollDirection(ScrollDirection::horizontal);
    flow->setItemSize({300, 500});
    CollectionStage row(flow, {390, 844}, EdgeInsets{91, 0, 83, 0});
    row.show(itemNames(5));
    // The safe area's sides are 0, so the horizontal row takes no inset at all.
    EXPECT_EQ(row.view->adjustedContentInset(), (EdgeInsets{}));
    EXPECT_EQ(row.view->contentOffset(), (Point{0, 0}));
}
