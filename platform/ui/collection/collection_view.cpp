/*
 * Keeps a map from index paths to on-screen cells in step with a layout and a weakly held data
 * source. layoutCells is the central pass: it caches the item counts, prepares the layout when it
 * is invalid, and runs up to kFittingRounds of self-sizing. It then ends the display of cells
 * whose items left visibleRect, places the rest and refreshes prefetching. Cells that leave go
 * through enqueue into per-identifier pools, and dequeueReusableCell draws from those pools before
 * it calls a factory. reloadData, reloadItems and applyUpdate rewrite visible_, selected_,
 * prefetched_ and counts_, and invalidate the layout so the next pass rebuilds from them.
 */
#include "platform/ui/collection/collection_view.h"

#include <algorithm>

#include "platform/base/fatal.h"
#include "platform/dispatch/sequence_checker.h"
#include "platform/ui/animation/view_animation.h"
#include "platform/ui/gestures/tap_gesture_recognizer.h"

namespace platform::ui {

namespace {
// Length of the fade-out of removed cells and of the fade-in of inserted ones, passed to animate.
constexpr double kFadeDuration = 0.25;
// Rounds of fitting estimated sizes within one layout pass.
constexpr int kFittingRounds = 4;
}  // namespace

CollectionView::CollectionView(Rect frame, std::shared_ptr<CollectionViewLayout> layout)
    : ScrollView(frame) {
    // setCollectionViewLayout stops the process on a null layout, so every view starts with one.
    setCollectionViewLayout(std::move(layout));
    // handleTap runs only once the recognizer reaches the ended state.
    tap_ = std::make_shared<TapGestureRecognizer>([this](GestureRecognizer& g) {
        if (g.state() == GestureState::ended) handleTap();
    });
    // Turned off so that recognizing a tap does not cancel the touches that the cells' subviews
    // receive.
    tap_->setCancelsTouchesInView(false);
    addGestureRecognizer(tap_);
}

CollectionView::~CollectionView() {
    // The layout is shared and may outlive this view; clearing its back pointer keeps
    // invalidateLayout from reaching a destroyed view.
    if (layout_) layout_->collectionView_ = nullptr;
}

void CollectionView::setCollectionViewLayout(std::shared_ptr<CollectionViewLayout> layout) {
    if (!layout) fatal("CollectionView: a layout is required");
    // The old layout is detached for the same reason before it is dropped.
    if (layout_) layout_->collectionView_ = nullptr;
    layout_ = std::move(layout);
    layout_->collectionView_ = this;
    // Forces prepare() on the next layout pass, with this view's counts and bounds.
    layout_->invalidateLayout();
}

void CollectionView::setDataSource(std::weak_ptr<CollectionViewDataSource> dataSource) {
    dataSource_ = std::move(dataSource);
    // A new source invalidates every shown cell and every cached count.
    reloadData();
}

void CollectionView::setDelegate(std::weak_ptr<CollectionViewDelegate> delegate) {
    delegate_ = delegate;
    // If the delegate is already gone, the scroll view gets an empty pointer.
    ScrollView::setDelegate(std::weak_ptr<ScrollViewDelegate>(delegate.lock()));
}

void CollectionView::setPrefetchDataSource(
    std::weak_ptr<CollectionViewPrefetchDataSource> prefetch) {
    prefetch_ = std::move(prefetch);
    // Items prefetched for the old source are forgotten without a cancel call.
    prefetched_.clear();
}

// --- Cells -----------------------------------------------------------------------------------

void CollectionView::registerCell(const std::string& identifier, CellFactory factory) {
    // Cells already pooled under this identifier stay, and they are reused before the new factory
    // is asked.
    factories_[identifier] = std::move(factory);
}

bool CollectionView::isRegistered(const std::string& identifier) const {
    return factories_.count(identifier) > 0;
}

CellPtr CollectionView::dequeueReusableCell(const std::string& identifier, const IndexPath&) {
    dispatch::assertMainThread();
    auto factory = factories_.find(identifier);
    if (factory == factories_.end() || !factory->second)
        fatal("Could not dequeue cell with identifier " + identifier);
    // The pool is a stack: the cell enqueued last is handed out first.
    auto& pool = pool_[identifier];
    if (!pool.empty()) {
        CellPtr cell = pool.back();
        pool.pop_back();
        // The pooled cell was hidden by enqueue; prepareForReuse shows it again and ends its
        // previous use.
        cell->prepareForReuse();
        return cell;
    }
    CellPtr cell = factory->second();
    if (!cell) fatal("Could not dequeue cell with identifier " + identifier);
    // Only factory-made cells get an identifier, which is what lets enqueue pool them later.
    cell->reuseIdentifier_ = identifier;
    return cell;
}

void CollectionView::enqueue(const CellPtr& cell) {
    // Stops a running fade so that a pooled cell does not keep animating.
    cell->removeAllAnimations();
    if (cell->reuseIdentifier().empty()) {
        // Not made by dequeue: nothing can take it back.
        cell->removeFromSuperview();
        return;
    }
    // The cell stays a subview while pooled, so cellFor skips insertSubview when the cell comes
    // back.
    cell->setHidden(true);
    pool_[cell->reuseIdentifier()].push_back(cell);
}

void CollectionView::endDisplaying(const IndexPath& path, const CellPtr& cell) {
    // The delegate hears of the cell before it is pooled and possibly reused.
    if (auto d = delegate_.lock()) d->didEndDisplayingCell(*this, *cell, path);
    enqueue(cell);
}

CellPtr CollectionView::cellFor(const IndexPath& path, std::map<IndexPath, CellPtr>& fresh) {
    // Order: a cell already on screen, then one made earlier in this pass (during fitting), then a
    // new one from the data source, so each item gets one cell per pass.
    if (auto it = visible_.find(path); it != visible_.end()) return it->second;
    if (auto it = fresh.find(path); it != fresh.end()) return it->second;
    auto source = dataSource_.lock();
    // With no data source or no cell, the item is simply skipped in this pass.
    if (!source) return nullptr;
    CellPtr cell = source->cellForItem(*this, path);
    if (!cell) return nullptr;
    // Inserted at index 0, behind the subviews already present.
    if (cell->superview() != this) insertSubview(cell, 0);
    cell->setHidden(false);
    fresh[path] = cell;
    return cell;
}

// --- Data ------------------------------------------------------------------------------------

void CollectionView::ensureCounts() {
    // counts_ stays cached until reloadData resets it or applyUpdate replaces it.
    if (counts_) return;
    // Emplaced before the source check, so a missing source caches zero sections instead of asking
    // again.
    counts_.emplace();
    auto source = dataSource_.lock();
    if (!source) return;
    // Negative answers clamp to zero: -3 sections gives none.
    int sections = std::max(0, source->numberOfSections(*this));
    for (int s = 0; s < sections; ++s)
        counts_->push_back(std::max(0, source->numberOfItems(*this, s)));
}

int CollectionView::numberOfSections() {
    ensureCounts();
    return static_cast<int>(counts_->size());
}

int CollectionView::numberOfItems(int section) {
    ensureCounts();
    if (section < 0 || section >= static_cast<int>(counts_->size())) return 0;
    return (*counts_)[section];
}

void CollectionView::reloadData() {
    dispatch::assertMainThread();
    auto shown = std::move(visible_);
    // Cleared explicitly, because the moved-from map is not guaranteed empty before the delegate
    // callbacks below run.
    visible_.clear();
    for (auto& [path, cell] : shown) endDisplaying(path, cell);
    selected_.clear();
    if (auto prefetch = prefetch_.lock(); prefetch && !prefetched_.empty())
        prefetch->cancelPrefetchingItems(*this, {prefetched_.begin(), prefetched_.end()});
    prefetched_.clear();
    counts_.reset();
    // Maps every old path to none, so the layout drops every fitted size.
    layout_->itemsMoved([](const IndexPath&) { return std::optional<IndexPath>(); });
    layout_->invalidateLayout();
    setNeedsLayout();
}

void CollectionView::reloadItems(const std::vector<IndexPath>& paths) {
    // The set drops duplicate paths so that no cell is ended twice.
    std::set<IndexPath> reloaded(paths.begin(), paths.end());
    for (const IndexPath& path : reloaded) {
        auto it = visible_.find(path);
        if (it == visible_.end()) continue;
        CellPtr cell = it->second;
        visible_.erase(it);
        endDisplaying(path, cell);
    }
    // Reloaded items lose their fitted sizes; all other items keep theirs in place.
    layout_->itemsMoved([&](const IndexPath& p) {
        return reloaded.count(p) ? std::optional<IndexPath>() : std::optional<IndexPath>(p);
    });
    layout_->invalidateLayout();
    // Lays out at once, so the data source is asked for the reloaded cells now.
    layoutCells();
}

void CollectionView::applyUpdate(const CollectionUpdate& update, bool animated) {
    dispatch::assertMainThread();
    // Animation is skipped while the view has no window.
    animated = animated && window();
    // A path missing from update.moved counts as deleted, so every item that stays must be listed
    // there, even one that keeps its index.
    auto mapPath = [&](const IndexPath& p) -> std::optional<IndexPath> {
        auto it = update.moved.find(p);
        if (it == update.moved.end()) return std::nullopt;
        return it->second;
    };

    std::map<IndexPath, CellPtr> remapped;
    for (auto& [path, cell] : visible_) {
        // A staying item's cell is kept and rekeyed under its new path.
        if (auto to = mapPath(path)) {
            remapped[*to] = cell;
            continue;
        }
        if (auto d = delegate_.lock()) d->didEndDisplayingCell(*this, *cell, path);
        if (!animated) {
            enqueue(cell);
            continue;
        }
        // fading_ keeps the cell until its fade ends; the completion pools it only if it is still
        // listed there and both the view and the cell are alive.
        fading_.push_back(cell);
        std::weak_ptr<CollectionViewCell> weakCell = cell;
        // The completion captures raw this, so it first checks that the view still exists.
        std::weak_ptr<View> weakSelf = sharedView();
        animate(
            {.duration = kFadeDuration, .curve = TimingCurve::easeOut()},
            [&] { cell->setAlpha(0); },
            [this, weakSelf, weakCell](bool) {
                auto self = weakSelf.lock();
                auto faded = weakCell.lock();
                if (!self || !faded) return;
                auto it = std::find(fading_.begin(), fading_.end(), faded);
                if (it == fading_.end()) return;
                fading_.erase(it);
                enqueue(faded);
            });
    }
    visible_ = std::move(remapped);

    // Selection follows moved items; deleted selected items drop out without a delegate call.
    std::set<IndexPath> selected;
    for (const IndexPath& p : selected_)
        if (auto to = mapPath(p)) selected.insert(*to);
    selected_ = std::move(selected);

    std::set<IndexPath> prefetched;
    std::vector<IndexPath> cancelled;
    // Prefetched items that were deleted are cancelled, and the rest are rekeyed.
    for (const IndexPath& p : prefetched_) {
        if (auto to = mapPath(p))
            prefetched.insert(*to);
        else
            cancelled.push_back(p);
    }
    prefetched_ = std::move(prefetched);
    if (auto prefetch = prefetch_.lock(); prefetch && !cancelled.empty())
        prefetch->cancelPrefetchingItems(*this, cancelled);

    // The layout remaps its fitted sizes before the new counts take effect.
    layout_->itemsMoved(mapPath);
    // The counts come from the update, so the data source is not asked for them.
    counts_ = update.newItemCounts;
    layout_->invalidateLayout();
    if (!animated) {
        layoutCells();
        return;
    }
    // Marks inserted paths so that layoutCells fades in their cells when they appear.
    fadeIn_.insert(update.inserted.begin(), update.inserted.end());
    // Laying out inside animate lets the frames of staying cells move to their new places
    // smoothly.
    animate({.duration = kFadeDuration, .curve = TimingCurve::easeInOut()}, [&] { layoutCells(); });
}

// --- Layout ----------------------------------------------------------------------------------

Rect CollectionView::visibleRect() const {
    return bounds();
}

void CollectionView::prepareLayoutIfNeeded() {
    // Only a change of size triggers this check, never scrolling alone. A layout that is already
    // invalid is not asked.
    if (bounds().size != preparedSize_ && layout_->isValid() &&
        layout_->shouldInvalidateLayoutForBoundsChange(bounds()))
        layout_->valid_ = false;
    if (layout_->isValid()) return;
    // Set before prepare(), so an invalidateLayout() call made during prepare() leaves the layout
    // invalid for the next pass.
    layout_->valid_ = true;
    preparedSize_ = bounds().size;
    layout_->prepare();
    // The content size is refreshed after every prepare, so the scrollable range follows the
    // layout.
    setContentSize(layout_->collectionViewContentSize());
}

ScrollView::Axes CollectionView::automaticallyAdjustedAxes() const {
    bool vertical = layout_->contentScrollDirection() == ScrollDirection::vertical;
    // Only the axis the layout scrolls along is adjusted automatically.
    return {!vertical, vertical};
}

void CollectionView::adjustedContentInsetDidChange() {
    layout_->invalidateLayout();
}

void CollectionView::layoutSubviews() {
    ScrollView::layoutSubviews();
    // Cells are placed again on every layout of the scroll view, and on every scroll below.
    layoutCells();
}

void CollectionView::contentOffsetDidChange() {
    layoutCells();
}

void CollectionView::layoutCells() {
    dispatch::assertMainThread();
    // Guards against re-entry: setting frames, content size or delegate callbacks here can ask for
    // layout again.
    if (inLayout_) return;
    inLayout_ = true;
    ensureCounts();
    prepareLayoutIfNeeded();

    std::map<IndexPath, CellPtr> fresh;
    std::vector<LayoutAttributes> attributes;
    // For example, if round 0 places 44-point estimated rows and a cell prefers 80, setFittedSize
    // reports a change, the layout is prepared again and the items are queried anew. The loop
    // stops when nothing changes or after four rounds.
    for (int round = 0; round < kFittingRounds; ++round) {
        attributes = layout_->layoutAttributesForElements(visibleRect());
        bool changed = false;
        for (const LayoutAttributes& a : attributes) {
            SizeFitting fit = layout_->fitting(a.indexPath);
            if (!fit.any()) continue;
            CellPtr cell = cellFor(a.indexPath, fresh);
            if (!cell) continue;
            Size preferred = cell->preferredLayoutSize(a.frame.size, fit.width, fit.height);
            changed = layout_->setFittedSize(a.indexPath, preferred) || changed;
        }
        if (!changed) break;
        // Forces prepare() even though the bounds are unchanged.
        layout_->valid_ = false;
        prepareLayoutIfNeeded();
    }

    std::set<IndexPath> wanted;
    for (const LayoutAttributes& a : attributes) wanted.insert(a.indexPath);
    // Cells whose items are no longer in the rectangle end their display and are pooled.
    for (auto it = visible_.begin(); it != visible_.end();) {
        if (wanted.count(it->first)) {
            ++it;
            continue;
        }
        CellPtr cell = it->second;
        IndexPath path = it->first;
        it = visible_.erase(it);
        endDisplaying(path, cell);
    }

    auto delegate = delegate_.lock();
    for (const LayoutAttributes& a : attributes) {
        // A cell made during fitting in this pass also counts as appearing.
        bool appearing = !visible_.count(a.indexPath);
        CellPtr cell = cellFor(a.indexPath, fresh);
        if (!cell) continue;
        // Removed from fresh so that the loop at the end pools only the cells that were never
        // placed.
        fresh.erase(a.indexPath);
        // An appearing cell jumps straight to its frame, even inside applyUpdate's animation; only
        // staying cells animate.
        if (appearing)
            performWithoutAnimation([&] { cell->setFrame(a.frame); });
        else
            cell->setFrame(a.frame);
        cell->placeContent();
        bool selected = selected_.count(a.indexPath) > 0;
        // setSelected is called only on a change.
        if (cell->isSelected() != selected) cell->setSelected(selected);
        if (!appearing) {
            // Unchanged values are left alone, so that a running fade goes on.
            if (cell->alpha() != a.alpha) cell->setAlpha(a.alpha);
            continue;
        }
        // The cell joins visible_ before willDisplayCell, so cellForItem finds it during the
        // callback.
        visible_[a.indexPath] = cell;
        if (fadeIn_.count(a.indexPath)) {
            performWithoutAnimation([&] { cell->setAlpha(0); });
            animate({.duration = kFadeDuration, .curve = TimingCurve::easeOut()},
                    [&] { cell->setAlpha(a.alpha); });
        } else {
            performWithoutAnimation([&] { cell->setAlpha(a.alpha); });
        }
        if (delegate) delegate->willDisplayCell(*this, *cell, a.indexPath);
    }
    // Cells made for fitting whose items then fell outside the view.
    for (auto& [path, cell] : fresh) enqueue(cell);
    // Cleared even for inserted items that were off screen; they appear later without a fade.
    fadeIn_.clear();
    updatePrefetching();
    inLayout_ = false;
}

void CollectionView::updatePrefetching() {
    auto prefetch = prefetch_.lock();
    if (!prefetch) return;
    Rect b = bounds();
    // The direction is read from the content size. Bounds 320×480 with content 960×480 is
    // horizontal; content 320×2000, or larger on both axes, is vertical.
    bool horizontal = contentSize().width > b.width() && contentSize().height <= b.height();
    // One screen on each side: bounds at y=100 with height 480 give y=-380 and height 1440.
    Rect ahead = horizontal ? Rect{b.x() - b.width(), b.y(), 3 * b.width(), b.height()}
                            : Rect{b.x(), b.y() - b.height(), b.width(), 3 * b.height()};
    std::set<IndexPath> near;
    for (const LayoutAttributes& a : layout_->layoutAttributesForElements(ahead))
        if (!visible_.count(a.indexPath)) near.insert(a.indexPath);
    std::vector<IndexPath> start, cancel;
    for (const IndexPath& p : near)
        if (!prefetched_.count(p)) start.push_back(p);
    // An item that scrolled into view is not cancelled; it leaves prefetched_ silently.
    for (const IndexPath& p : prefetched_)
        if (!near.count(p) && !visible_.count(p)) cancel.push_back(p);
    prefetched_ = std::move(near);
    // Cancels are sent before new prefetches.
    if (!cancel.empty()) prefetch->cancelPrefetchingItems(*this, cancel);
    if (!start.empty()) prefetch->prefetchItems(*this, start);
}

Point CollectionView::targetContentOffsetForRelease(Point naturalTarget, Point velocity) {
    return layout_->targetContentOffset(naturalTarget, velocity);
}

// --- What is on screen -------------------------------------------------------------------------

std::vector<CellPtr> CollectionView::visibleCells() const {
    std::vector<CellPtr> cells;
    // visible_ is a sorted map, so the cells come in index-path order.
    for (const auto& [path, cell] : visible_) cells.push_back(cell);
    return cells;
}

std::vector<IndexPath> CollectionView::indexPathsForVisibleItems() const {
    std::vector<IndexPath> paths;
    for (const auto& [path, cell] : visible_) paths.push_back(path);
    return paths;
}

CellPtr CollectionView::cellForItem(const IndexPath& path) const {
    auto it = visible_.find(path);
    return it == visible_.end() ? nullptr : it->second;
}

std::optional<IndexPath> CollectionView::indexPathForCell(const CollectionViewCell& cell) const {
    for (const auto& [path, shown] : visible_)
        if (shown.get() == &cell) return path;
    return std::nullopt;
}

std::optional<IndexPath> CollectionView::indexPathForItem(Point point) {
    ensureCounts();
    prepareLayoutIfNeeded();
    // A 1×1 query rectangle, with the containment check keeping only frames that really hold the
    // point.
    for (const LayoutAttributes& a : layout_->layoutAttributesForElements({point, {1, 1}}))
        if (a.frame.contains(point)) return a.indexPath;
    return std::nullopt;
}

std::optional<LayoutAttributes> CollectionView::layoutAttributesForItem(const IndexPath& path) {
    ensureCounts();
    prepareLayoutIfNeeded();
    return layout_->layoutAttributesForItem(path);
}

void CollectionView::scrollToItem(const IndexPath& path, ScrollPosition position, bool animated) {
    auto attributes = layoutAttributesForItem(path);
    // An unknown path leaves the offset unchanged.
    if (!attributes) return;
    Rect f = attributes->frame;
    Point offset = contentOffset();
    // Only one axis moves. For example, centeredVertically with an item midY of 500 in a
    // 400-point-tall view gives y = 300.
    switch (position) {
        case ScrollPosition::centeredHorizontally:
            offset.x = f.midX() - bounds().width() / 2;
            break;
        case ScrollPosition::centeredVertically:
            offset.y = f.midY() - bounds().height() / 2;
            break;
        case ScrollPosition::top:
            offset.y = f.minY();
            break;
        case ScrollPosition::left:
            offset.x = f.minX();
            break;
    }
    setContentOffset(clampedOffset(offset), animated);
}

// --- Selection -------------------------------------------------------------------------------

std::vector<IndexPath> CollectionView::indexPathsForSelectedItems() const {
    return {selected_.begin(), selected_.end()};
}

void CollectionView::selectItem(const IndexPath& path, bool) {
    // Iterates over a copy because deselectItem erases from selected_.
    for (const IndexPath& p : std::set<IndexPath>(selected_))
        if (p != path) deselectItem(p);
    selected_.insert(path);
    if (auto cell = cellForItem(path)) cell->setSelected(true);
}

void CollectionView::deselectItem(const IndexPath& path, bool) {
    selected_.erase(path);
    if (auto cell = cellForItem(path)) cell->setSelected(false);
}

void CollectionView::handleTap() {
    if (!allowsSelection_) return;
    // The tap location in this view's coordinates is used as the content point.
    auto path = indexPathForItem(tap_->locationIn(this));
    if (!path) return;
    auto delegate = delegate_.lock();
    if (delegate && !delegate->shouldSelectItem(*this, *path)) return;
    // Other items are deselected with a delegate notice. selectItem then finds nothing left to
    // deselect, and tapping the selected item again still reports didSelectItem.
    for (const IndexPath& p : std::set<IndexPath>(selected_)) {
        if (p == *path) continue;
        deselectItem(p);
        if (delegate) delegate->didDeselectItem(*this, p);
    }
    selectItem(*path);
    if (delegate) delegate->didSelectItem(*this, *path);
}

}  // namespace platform::ui
