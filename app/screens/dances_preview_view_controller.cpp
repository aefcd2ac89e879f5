/*
 * Runs the preview pager: a horizontal collection of dance cards over which a 3D scene shows the
 * selected avatar dancing, with the dance's sound. viewDidLoad builds the layout, the collection
 * view, its diffable data source and the scene stack, then binds to the preview model. The model's
 * items fill the data source; scroll requests centre a card; prepared scenes are debounced and
 * staged on the scene view's render thread. Each animation start replays the sound, mute changes
 * reach the player and the visible cards, and scrolling to rest reports the centred card back to
 * the model. Cell display and prefetch start loads in the model's data store, and cells leaving
 * the screen cancel them.
 */
#include "app/screens/dances_preview_view_controller.h"

#include "app/core/config.h"
#include "app/core/console_line.h"
#include "app/core/logger.h"
#include "app/dance/default_scene_view.h"
#include "app/dance/virtual_object.h"
#include "app/screens/dance_preview_cell.h"
#include "app/screens/dance_scene_stage.h"
#include "platform/base/bind_weak.h"
#include "platform/dispatch/main_loop.h"
#include "platform/ui/layout/layout_constraint.h"
#include "platform/ui/media/player.h"
#include "platform/ui/scene/scene_view.h"

namespace korvane {

using namespace platform::ui;

// Width minus both side insets, never below zero; for example a width of 375 gives a 323-point
// card whose height is 323 times videoPreviewRatio.
platform::Size DancesPreviewViewController::cardSize(double width) {
    const double cardWidth = std::max(0.0, width - 2 * sideInset);
    return {cardWidth, cardWidth * Config::shared().ui.videoPreviewRatio};
}

DancesPreviewViewController::DancesPreviewViewController(
    std::shared_ptr<DancesPreviewViewModel> viewModel)
    : viewModel_(std::move(viewModel)) {
    printConsoleLine("init DancesPreviewViewController");
}

DancesPreviewViewController::~DancesPreviewViewController() {
    printConsoleLine("deinit DancesPreviewViewController");
    if (soundPlayer_) soundPlayer_->pause();
}

void DancesPreviewViewController::viewDidLoad() {
    // shared_from_this requires that a shared_ptr already owns this controller by the time the
    // view loads.
    auto screen = std::static_pointer_cast<DancesPreviewViewController>(shared_from_this());
    std::weak_ptr<DancesPreviewViewController> weak = screen;
    layout_ = std::make_shared<DancesCollectionViewFlowLayout>();
    layout_->setScrollDirection(ScrollDirection::horizontal);
    layout_->setMinimumLineSpacing(cardSpacing);
    layout_->setItemSize(cardSize(view()->bounds().width()));
    collectionView_ = makeCollectionView(*view(), layout_, {cellRegistration<DancePreviewCell>()},
                                         std::weak_ptr<CollectionViewDelegate>(screen));
    collectionView_->setDecelerationRate(deceleration_rate::fast);
    collectionView_->setShowsHorizontalScrollIndicator(false);
    // The cell provider holds the controller weakly, so the data source does not keep it alive;
    // once the controller is gone it returns nullptr.
    dataSource_ = DataSource::make(
        collectionView_,
        [weak](CollectionView& view, const IndexPath& path, const DanceModel& dance) -> CellPtr {
            auto self = weak.lock();
            return self ? self->makeCell(view, path, dance) : nullptr;
        });
    // The scene is built before bind because stageScene and the mute handler use sceneView_ and
    // dataSource_ without creating them.
    setupSceneLayout();
    collectionView_->setPrefetchDataSource(std::weak_ptr<CollectionViewPrefetchDataSource>(screen));
    bind();
}

void DancesPreviewViewController::viewDidLayoutSubviews() {
    const double width = view()->bounds().width();
    // laidOutWidth_ starts at 0, so a first pass at width 0 changes nothing and a deferred scroll
    // waits for a real width.
    if (width == laidOutWidth_) return;
    laidOutWidth_ = width;
    layout_->setItemSize(cardSize(width));
    layout_->invalidateLayout();
    // A scroll requested before the strip had a width is replayed once, then dropped.
    if (pendingScroll_ && width > 0) {
        auto dance = *pendingScroll_;
        pendingScroll_.reset();
        scrollTo(dance);
    }
}

void DancesPreviewViewController::setupSceneLayout() {
    const auto& root = view();
    root->setBackgroundColor(platform::Color::clear());
    collectionView_->setBackgroundColor(platform::Color::clear());

    // The floor is enabled and updated before setScene, because after that call the scene may only
    // be touched on the render thread.
    auto stageView = std::make_shared<DefaultSceneView>();
    stageView->setEnableFloor(true);
    stage_ = DanceSceneStage::make(stageView, viewModel_);
    stageView->updateFloor();
    sceneView_ = std::make_shared<SceneView>();
    sceneView_->setUserInteractionEnabled(false);
    // From here on the scene belongs to the scene view's render thread.
    sceneView_->setScene(stageView->scene(), stageView->pointOfView());

    sceneContainerView_ = std::make_shared<View>();
    sceneContainerView_->setBackgroundColor(platform::Color::clear());
    sceneContainerView_->setCornerRadius(Config::shared().ui.videoPreviewCornerRadius);
    sceneContainerView_->setUserInteractionEnabled(false);
    sceneContainerView_->setClipsToBounds(true);
    sceneContainerView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    sceneView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    sceneContainerView_->addSubview(sceneView_);
    root->addSubview(sceneContainerView_);

    const auto& ui = Config::shared().ui;
    // The container is the root width minus both side insets, the same width cardSize gives a
    // card, centred on the root, so the scene sits over the centred card. Its height follows
    // videoPreviewRatio, while the scene view's height follows videoGenerateRatio and is clipped
    // by the container.
    LayoutConstraint::activate({
        sceneContainerView_->widthAnchor().constraintEqualTo(root->widthAnchor(), 1,
                                                             -2 * sideInset),
        sceneContainerView_->heightAnchor().constraintEqualTo(sceneContainerView_->widthAnchor(),
                                                              ui.videoPreviewRatio, 0),
        sceneContainerView_->centerXAnchor().constraintEqualTo(root->centerXAnchor()),
        sceneContainerView_->centerYAnchor().constraintEqualTo(root->centerYAnchor()),
        sceneView_->widthAnchor().constraintEqualTo(sceneContainerView_->widthAnchor()),
        sceneView_->heightAnchor().constraintEqualTo(sceneView_->widthAnchor(),
                                                     ui.videoGenerateRatio, 0),
        sceneView_->centerXAnchor().constraintEqualTo(sceneContainerView_->centerXAnchor()),
        sceneView_->centerYAnchor().constraintEqualTo(sceneContainerView_->centerYAnchor()),
    });
}

// A card gets its parsed entry only when the data store's itemDictionary already has one for this
// dance, and otherwise nullopt. It also gets the controller as its sound delegate and the model's
// current mute state.
CellPtr DancesPreviewViewController::makeCell(CollectionView& view, const IndexPath& path,
                                              const DanceModel& dance) {
    auto cell = dequeue<DancePreviewCell>(view, path);
    const auto& parsed = viewModel_->dataStore()->itemDictionary.get();
    auto found = parsed.find(dance);
    cell->configure(found == parsed.end() ? std::nullopt : std::optional(found->second), false);
    std::weak_ptr<SoundControlDelegate> delegate =
        std::static_pointer_cast<DancesPreviewViewController>(shared_from_this());
    cell->soundView()->delegate = delegate;
    cell->soundView()->setVideoMuted(viewModel_->isVideoMuted.get());
    return cell;
}

void DancesPreviewViewController::bind() {
    using platform::reactive::observe;
    using Self = DancesPreviewViewController;
    auto main = platform::dispatch::mainQueue();
    cancellable_.insert(observe(viewModel_->items.publisher(), main, this, &Self::itemsChanged));
    // Only transitions to started trigger the sound; a false value is filtered out.
    cancellable_.insert(observe(viewModel_->isAnimationStarted.publisher().filter(
                                    [](const bool& started) { return started; }),
                                main, this, &Self::playDanceSound));
    // Empty requests and repeats of the same dance are dropped, so one request scrolls once.
    cancellable_.insert(observe(
        viewModel_->scrollToItem.publisher()
            .filter([](const std::optional<DanceModel>& dance) { return dance.has_value(); })
            .removeDuplicates(),
        main, this, &Self::scrollToRequested));
    cancellable_.insert(
        observe(viewModel_->isVideoMuted.publisher(), main, this, &Self::applyMute));
    // Equal consecutive scenes are dropped first, and the debounce then stages only the last scene
    // of a burst.
    cancellable_.insert(observe(
        viewModel_->preparedScene.publisher().removeDuplicates().debounce(stagingDebounce, main),
        main, this, &Self::stageScene));
}

void DancesPreviewViewController::itemsChanged(const std::vector<DanceModel>& items) {
    // items_ is kept so applyMute can find the on-screen cell of each dance.
    items_ = items;
    applySnapshot(items, dataSource_.get(), true);
}

void DancesPreviewViewController::scrollToRequested(const std::optional<DanceModel>& dance) {
    // The filter in bind guarantees a value here.
    scrollTo(*dance);
}

void DancesPreviewViewController::scrollTo(const DanceModel& dance) {
    if (!dataSource_) return;
    // Forces layout first, so the width check and the index path lookup see current geometry.
    view()->layoutIfNeeded();
    if (collectionView_->bounds().width() <= 0) {
        pendingScroll_ = dance;  // not laid out yet: once it is
        return;
    }
    collectionView_->layoutCells();
    // A dance the data source does not hold produces no scroll.
    if (auto path = dataSource_->indexPath(dance))
        collectionView_->scrollToItem(*path, ScrollPosition::centeredHorizontally, false);
}

// Returns the node already held while the model file stays the same. Otherwise it makes a
// production copy, or a fresh load when no copy can be made. A null avatar yields null and leaves
// ownNode_ as it was.
std::shared_ptr<VirtualObject> DancesPreviewViewController::ownNode(
    const std::shared_ptr<VirtualObject>& avatar) {
    if (!avatar) return nullptr;
    if (ownNode_ && ownNode_->modelURL() == avatar->modelURL()) return ownNode_;
    ownNode_ = PreparedScene::productionCopy(*avatar);
    // Not loaded yet: a load of its own, on the render thread.
    if (!ownNode_) ownNode_ = VirtualObject::make(avatar->modelURL());
    return ownNode_;
}

void DancesPreviewViewController::stageScene(const std::optional<PreparedScene>& scene) {
    if (!scene || !scene->virtualObject) return;  // what was staged stays on screen
    // The scene on screen pairs the dance with the pager's own node, never the model's node.
    PreparedScene onScreen{scene->parsedDanceModel, ownNode(scene->virtualObject)};
    stagedScene_ = onScreen;
    // The closure keeps the stage and a copy of the scene, so it does not depend on this
    // controller while it runs on the render thread. A failed staging is only logged.
    sceneView_->perform([stage = stage_, onScreen](platform::scene::Scene&) {
        if (auto staged = stage->stage(onScreen); !staged) {
            KLOG_ERROR("The dance " + onScreen.parsedDanceModel.id +
                       " cannot be staged: " + staged.error().describe());
        }
    });
}

void DancesPreviewViewController::playDanceSound() {
    // Reads the model's current prepared scene, which may be newer than the last staged one
    // because staging is debounced.
    auto scene = viewModel_->preparedScene.get();
    if (!scene) return;
    if (soundPlayer_) soundPlayer_->pause();
    // A new player each time, so the sound restarts from the beginning with every animation start.
    soundPlayer_ = Player::make(PlayerItem::make(scene->parsedDanceModel.soundUrl));
    soundPlayer_->setActionAtItemEnd(ActionAtItemEnd::pause);
    // Only the sound of the file plays; nothing shows its pictures, so they are made at the
    // least size there is instead of the movie's own.
    soundPlayer_->setPreferredPixelSize({1, 1});
    soundPlayer_->setVolume(viewModel_->isVideoMuted.get() ? 0.0f : 1.0f);
    soundPlayer_->play();
}

void DancesPreviewViewController::applyMute(bool muted) {
    // Cards not on screen are skipped here; makeCell gives them the current mute state when they
    // appear.
    if (soundPlayer_) soundPlayer_->setVolume(muted ? 0.0f : 1.0f);
    if (!dataSource_ || !collectionView_) return;
    for (const auto& dance : items_) {
        auto path = dataSource_->indexPath(dance);
        if (!path) continue;
        if (auto cell =
                std::dynamic_pointer_cast<DancePreviewCell>(collectionView_->cellForItem(*path)))
            cell->soundView()->setVideoMuted(muted);
    }
}

void DancesPreviewViewController::setScenePlaying(bool playing) {
    if (sceneView_) sceneView_->setPlaying(playing);
}

void DancesPreviewViewController::selectClosestItem() {
    if (!collectionView_ || !dataSource_) return;
    std::vector<IndexPath> paths;
    std::vector<double> midXs;
    // paths and midXs stay in step, index for index, so the index closestCardIndex returns selects
    // the matching path.
    for (const auto& path : collectionView_->indexPathsForVisibleItems()) {
        auto cell = collectionView_->cellForItem(path);
        if (!cell) continue;
        paths.push_back(path);
        midXs.push_back(cell->frame().midX());
    }
    auto closest = closestCardIndex(midXs, collectionView_->bounds().midX());
    if (!closest) return;
    if (auto dance = dataSource_->itemIdentifier(paths[*closest]))
        viewModel_->didScrollToDance(*dance);
}

void DancesPreviewViewController::scrollViewDidEndDragging(ScrollView&, bool willDecelerate) {
    // When the drag hands over to deceleration, selection waits for scrollViewDidEndDecelerating,
    // so each stop reports once.
    if (!willDecelerate) selectClosestItem();
}

void DancesPreviewViewController::scrollViewDidEndDecelerating(ScrollView&) {
    selectClosestItem();
}

void DancesPreviewViewController::willDisplayCell(CollectionView&, CollectionViewCell& cell,
                                                  const IndexPath& path) {
    auto* card = dynamic_cast<DancePreviewCell*>(&cell);
    if (!card || !dataSource_) return;
    auto dance = dataSource_->itemIdentifier(path);
    if (!dance) return;
    // The completion is bound weakly to the card, together with the card's currentUse() value
    // taken at display time.
    viewModel_->parsedDance(
        *dance, platform::bindWeak(card, &DancePreviewCell::configureForUse, card->currentUse()));
}

void DancesPreviewViewController::didEndDisplayingCell(CollectionView&, CollectionViewCell&,
                                                       const IndexPath& path) {
    cancelLoading({path});
}

void DancesPreviewViewController::prefetchItems(CollectionView&,
                                                const std::vector<IndexPath>& paths) {
    if (!dataSource_) return;
    for (const auto& path : paths) {
        // Prefetch starts the dance's load in the preview's data store before its card shows.
        if (auto dance = dataSource_->itemIdentifier(path)) viewModel_->dataStore()->load(*dance);
    }
}

void DancesPreviewViewController::cancelPrefetchingItems(CollectionView&,
                                                         const std::vector<IndexPath>& paths) {
    cancelLoading(paths);
}

// Loads are cancelled by dance identifier; paths the data source no longer maps are skipped.
void DancesPreviewViewController::cancelLoading(const std::vector<IndexPath>& paths) {
    if (!dataSource_) return;
    for (const auto& path : paths) {
        if (auto dance = dataSource_->itemIdentifier(path))
            viewModel_->dataStore()->cancelLoading(dance->identifier);
    }
}

void DancesPreviewViewController::soundControlTapped(SoundControlProtocol&) {
    viewModel_->soundControlTapped();
}

}  // namespace korvane
