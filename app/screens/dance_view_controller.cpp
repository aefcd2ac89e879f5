/*
 * Builds and drives the dance catalogue screen. viewDidLoad creates the collection and its
 * diffable data source, then subscribes to the view model. The model's section lists are copied
 * into collections_ and turned into snapshots, and makeCell fills cells from the snapshot items.
 * Clip playback follows the collection's display callbacks and the screen's appearance, while the
 * prefetch callbacks start or cancel each dance's preview fetch. Selections go to the view model,
 * and segues go through services_, whose empty functions are skipped.
 */
#include "app/screens/dance_view_controller.h"

#include "app/core/console_line.h"
#include "app/core/palette.h"
#include "app/core/screens/tab_bar_controllers.h"
#include "app/screens/dance_cells.h"
#include "app/ui/video_view_controller.h"
#include "platform/dispatch/main_loop.h"
#include "platform/system/localized_strings.h"
#include "platform/ui/layout/layout_constraint.h"
#include "platform/ui/screens/navigation_controller.h"
#include "platform/ui/screens/tab_bar_controller.h"
#include "platform/ui/view/gradient_view.h"

namespace korvane {

using namespace platform::ui;
using platform::system::localized;

CompositionalSection danceAvatarBannerSection() {
    // The item fills its group, so the banner takes the group's full width and its 62 points of
    // height.
    CompositionalSize itemSize{CompositionalDimension::fractionalWidth(1),
                               CompositionalDimension::fractionalHeight(1)};
    CompositionalSize groupSize{CompositionalDimension::fractionalWidth(1),
                                CompositionalDimension::absolute(62)};
    auto group = CompositionalGroup::horizontal(groupSize, {CompositionalItem{itemSize}});
    return CompositionalSection{group, 0, platform::EdgeInsets{24, 16, 0, 16}};
}

DanceViewController::DanceViewController(std::shared_ptr<DanceViewModel> viewModel,
                                         Services services)
    : viewModel_(std::move(viewModel)), services_(std::move(services)) {
    printConsoleLine("init DanceViewController");
}

DanceViewController::~DanceViewController() {
    printConsoleLine("deinit DanceViewController");
}

void DanceViewController::viewDidLoad() {
    // setupUI must run before bind: without a data source, applySnapshot only stores the snapshot
    // and applies nothing.
    setupUI();
    bind();
    if (services_.detectFacesInSampleImage) services_.detectFacesInSampleImage();
}

void DanceViewController::setupUI() {
    auto screen = std::static_pointer_cast<DanceViewController>(shared_from_this());
    std::weak_ptr<DanceViewController> weak = screen;
    auto layout = std::make_shared<CompositionalLayout>(
        [weak](int section, const LayoutEnvironment&) -> CompositionalSection {
            // The layout and cell closures hold only a weak pointer, so they do not keep the
            // screen alive. Once the screen is gone they return an empty section or no cell.
            auto self = weak.lock();
            // Any section index outside collections_ gets an empty section instead of an
            // out-of-range read.
            if (!self || section < 0 || section >= static_cast<int>(self->collections_.size()))
                return CompositionalSection{};
            if (self->collections_[section].section.kind ==
                DanceCollection::SectionType::Kind::processingAvatar)
                return danceAvatarBannerSection();
            return danceGridSection();
        });
    const auto& root = view();
    root->setBackgroundColor(Palette::black());
    collectionView_ = makeCollectionView(
        *root, layout,
        {cellRegistration<DanceCell>(), cellRegistration<DanceAvatarProcessingCell>()},
        std::weak_ptr<CollectionViewDelegate>(screen));
    collectionView_->setBackgroundColor(Palette::black());
    collectionView_->setAlwaysBounceVertical(false);
    collectionView_->setPrefetchDataSource(std::weak_ptr<CollectionViewPrefetchDataSource>(screen));

    gradienView_ = std::make_shared<GradientView>();
    gradienView_->setUserInteractionEnabled(false);
    const auto black = Palette::black();
    // The gradient runs from opaque black at the top to clear at its 98-point bottom, over the
    // collection. Because interaction is off, touches pass through it to the cells below.
    gradienView_->setGradient({{black.withAlpha(1), black.withAlpha(0)}, {0, 1}});
    gradienView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->addSubview(gradienView_);
    LayoutConstraint::activate({
        gradienView_->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
        gradienView_->topAnchor().constraintEqualTo(root->topAnchor()),
        gradienView_->trailingAnchor().constraintEqualTo(root->trailingAnchor()),
        gradienView_->heightAnchor().constraintEqualToConstant(98),
    });

    dataSource_ = DataSource::make(
        collectionView_,
        [weak](CollectionView& view, const IndexPath& path, const DanceModelItem& item) -> CellPtr {
            auto self = weak.lock();
            return self ? self->makeCell(view, path, item) : nullptr;
        });
}

CellPtr DanceViewController::makeCell(CollectionView& view, const IndexPath& path,
                                      const DanceModelItem& item) {
    if (item.kind == DanceModelItem::Kind::processing) {
        auto cell = dequeue<DanceAvatarProcessingCell>(view, path);
        // The banner's clear button reaches the view model through this weak delegate. follow()
        // replaces the subscriptions a reused banner held, so repeated dequeues do not stack them.
        cell->setDelegate(viewModel_);
        cell->follow(services_.isReadyCell, services_.isFailedCell);
        return cell;
    }
    auto cell = dequeue<DanceCell>(view, path);
    // item.model may be empty, which leaves the cell blank instead of showing an earlier dance.
    cell->configure(item.model);
    return cell;
}

void DanceViewController::bind() {
    using platform::reactive::observe;
    using Self = DanceViewController;
    // Segues, sections and true reload values are delivered on the main queue; the title sink runs
    // on whatever thread its publisher emits on.
    auto main = platform::dispatch::mainQueue();
    cancellable_.insert(
        observe(viewModel_->segueType.publisher(), main, this, &Self::segueRequested));
    cancellable_.insert(
        observe(viewModel_->collections.publisher(), main, this, &Self::collectionsChanged));
    cancellable_.insert(
        observe(viewModel_->reload.publisher().filter([](const bool& reload) { return reload; }),
                main, this, &Self::reloadRequested));
    cancellable_.insert(
        viewModel_->title.publisher().sink(platform::bindWeak(this, &Self::titleChanged)));
}

void DanceViewController::segueRequested(const std::optional<DanceViewModel::SegueType>& segue) {
    if (segue) navigate(*segue);
}

void DanceViewController::collectionsChanged(const std::vector<DanceCollection>& collections) {
    collections_ = collections;
    // Model updates animate. The reload path below rebuilds the same sections without animation,
    // after restarting the clips.
    applySnapshot(true);
}

void DanceViewController::reloadRequested() {
    restartVisibleVideos();
    applySnapshot(false);
}

void DanceViewController::titleChanged(const std::optional<std::string>& title) {
    if (title) setTitle(*title);
}

void DanceViewController::applySnapshot(bool animated) {
    Snapshot snapshot;
    for (const auto& collection : collections_) {
        // Each DanceCollection is its own section identifier, in the model's order, and holds its
        // items.
        snapshot.appendSections({collection});
        snapshot.appendItems(collection.items, collection);
    }
    // The snapshot is kept even when no data source exists yet.
    currentSnapshot_ = snapshot;
    if (dataSource_) dataSource_->apply(snapshot, animated);
}

void DanceViewController::navigate(const DanceViewModel::SegueType& segue) {
    auto* navigation = navigationController();
    // Without a navigation stack or a preview factory the segue is dropped; a null preview also
    // pushes nothing.
    if (!navigation || !services_.makePreview) return;
    if (auto preview = services_.makePreview(segue, viewModel_->sharingAnalytics()))
        navigation->pushViewController(preview, true);
}

void DanceViewController::didSelectItem(CollectionView&, const IndexPath& path) {
    if (!dataSource_) return;
    auto item = dataSource_->itemIdentifier(path);
    // Only dance items that have a model are selectable; the banner returns here.
    if (!item || item->kind != DanceModelItem::Kind::dance || !item->model) return;
    viewModel_->selectItem(*item->model, SelectionType<IndexPath>::main({path.section, path.item}));
}

void DanceViewController::willDisplayCell(CollectionView&, CollectionViewCell& cell,
                                          const IndexPath&) {
    // Clips start when a dance cell is shown and stop when it leaves, so off-screen cells do not
    // keep playing.
    if (auto* dance = dynamic_cast<DanceCell*>(&cell)) dance->vc()->playMain();
}

void DanceViewController::didEndDisplayingCell(CollectionView&, CollectionViewCell& cell,
                                               const IndexPath&) {
    if (auto* dance = dynamic_cast<DanceCell*>(&cell)) dance->vc()->stopMain();
}

void DanceViewController::restartVisibleVideos() {
    if (!collectionView_) return;
    for (const auto& cell : collectionView_->visibleCells()) {
        if (auto dance = std::dynamic_pointer_cast<DanceCell>(cell)) dance->vc()->playMain();
    }
}

void DanceViewController::stopVisibleVideos() {
    if (!collectionView_ || !dataSource_) return;
    for (const auto& collection : collections_) {
        for (const auto& item : collection.items) {
            // Items with no index path in the current data, and paths without a dance cell, are
            // skipped.
            auto path = dataSource_->indexPath(item);
            if (!path) continue;
            if (auto dance =
                    std::dynamic_pointer_cast<DanceCell>(collectionView_->cellForItem(*path)))
                dance->vc()->stopMain();
        }
    }
}

std::vector<DanceModel> DanceViewController::dancesAtIndexPaths(
    const std::vector<IndexPath>& paths) const {
    std::vector<DanceModel> dances;
    // Returns an empty list without a data source. Non-dance items and dances without a model are
    // left out, so the result can be shorter than paths.
    if (!dataSource_) return dances;
    for (const auto& path : paths) {
        auto item = dataSource_->itemIdentifier(path);
        if (item && item->kind == DanceModelItem::Kind::dance && item->model)
            dances.push_back(*item->model);
    }
    return dances;
}

void DanceViewController::prefetchItems(CollectionView&, const std::vector<IndexPath>& paths) {
    for (const auto& dance : dancesAtIndexPaths(paths)) {
        if (dance.previewOperation)
            dance.previewOperation->start([](const platform::Result<std::filesystem::path>&) {});
    }
}

void DanceViewController::cancelPrefetchingItems(CollectionView&,
                                                 const std::vector<IndexPath>& paths) {
    for (const auto& dance : dancesAtIndexPaths(paths)) {
        // Cancels the fetch started in prefetchItems for dances no longer expected to scroll in.
        if (dance.previewOperation) dance.previewOperation->cancel();
    }
}

void DanceViewController::viewWillAppear(bool animated) {
    if (services_.requestTracking) services_.requestTracking();
    auto params = analyticsParams();
    // Only screen_name is replaced on each appearance; the other stored parameters are kept.
    params.insert_or_assign(PeAnalytics::PropertyKey::screen_name,
                            std::string("DanceViewController"));
    setAnalyticsParams(params);
    if (services_.log) services_.log(PeAnalytics::Event::items_viewed, params);
    auto* navigation = navigationController();
    if (navigation) navigation->setNavigationBarHidden(false, animated);
    const std::string title = localized("danceTitle");
    // The same localized title goes to the tab, to this screen's navigation item and to the tab
    // bar controller's item.
    showTabTitle(*this, title);
    navigationItem().title = title;
    if (auto* tabBar = tabBarController()) tabBar->navigationItem().title = title;
    restartVisibleVideos();
}

void DanceViewController::viewWillDisappear(bool) {
    // Covers cells that are still on screen as the screen leaves; didEndDisplayingCell already
    // stops clips that scroll away.
    stopVisibleVideos();
}

}  // namespace korvane
