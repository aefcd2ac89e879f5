/*
 * Shows the user's avatars in a grid and carries out what the view model publishes. viewDidLoad
 * builds the collection view, then a diffable data source whose cell provider reaches makeCell
 * through a weak handle, then the bottom strip and main button, and only then subscribes to the
 * view model's publishers. Each published value lands in one handler that navigates, presents an
 * alert or share panel, renders a thumbnail, moves the highlight or applies a new item snapshot.
 * items_ keeps the last published list so that highlight updates and each appearance can reuse it.
 * The thumbnail renderer is made on the first screenshot request and never retried.
 */
#include "app/avatars/screens/avatars_view_controller.h"

#include "app/avatars/avatar_thumbnail_renderer.h"
#include "app/avatars/screens/avatar_cells.h"
#include "app/capture/tutorial_progress.h"
#include "app/core/config.h"
#include "app/core/console_line.h"
#include "app/core/palette.h"
#include "app/core/screens/tab_bar_controllers.h"
#include "app/ui/bottom_sheet_alert.h"
#include "app/ui/headings.h"
#include "app/ui/theme_button.h"
#include "app/ui/view_helpers.h"
#include "platform/base/bind_weak.h"
#include "platform/dispatch/main_loop.h"
#include "platform/storage/user_defaults.h"
#include "platform/system/localized_strings.h"
#include "platform/ui/controls/label.h"
#include "platform/ui/screens/navigation_controller.h"
#include "platform/ui/share/share_panel.h"

namespace korvane {

using namespace platform::ui;
using platform::system::localized;

AvatarsViewController::AvatarsViewController(std::shared_ptr<AvatarsViewModel> viewModel,
                                             Services services)
    : viewModel_(std::move(viewModel)), services_(std::move(services)) {
    printConsoleLine("init AvatarsViewController");
}

AvatarsViewController::~AvatarsViewController() {
    printConsoleLine("deinit AvatarsViewController");
    // Its share panel covers the window, outside this screen's views.
    if (sharePanel_) sharePanel_->removeFromSuperview();
}

// Built on the first call and reused after that. Its hidden state is read from the view model only
// at creation, so later changes to isHiddenMainButton do not reach it. A tap goes to the view
// model's tapMain.
const std::shared_ptr<ThemeButton>& AvatarsViewController::mainButton() {
    if (!mainButton_) {
        mainButton_ = ThemeButton::create();
        mainButton_->setStyle(
            ButtonBuilder::Style::large(ButtonBuilder::Style::CornerType::rounded));
        mainButton_->setTheme(ButtonBuilder::Theme::primary);
        mainButton_->setHidden(viewModel_->isHiddenMainButton());
        mainButton_->setTitle(localized("continue"), ControlState::normal);
        mainButton_->addAction(ControlEvent::touchUpInside,
                               platform::bindWeak(viewModel_, &AvatarsViewModel::tapMain));
    }
    return mainButton_;
}

void AvatarsViewController::viewDidLoad() {
    // The flag is read once, at load, so changing it later only takes effect on a screen loaded
    // after the change.
    if (platform::storage::UserDefaults::standard().boolValue(debugEnableAvatarImportingKey)) {
        // The bar button closure holds only a weak handle, so it does not keep the screen alive.
        // Once the screen is gone, the tap does nothing.
        std::weak_ptr<AvatarsViewController> screen =
            std::static_pointer_cast<AvatarsViewController>(shared_from_this());
        navigationItem().rightBarButtonItem =
            BarButtonItem{"Import dae", std::nullopt, nullptr, [screen] {
                              if (auto shown = screen.lock()) shown->showImportHint();
                          }};
    }
    // This must run before DataSource::make, which takes collectionView_.
    setupCollectionView();
    std::weak_ptr<AvatarsViewController> self =
        std::static_pointer_cast<AvatarsViewController>(shared_from_this());
    dataSource_ = DataSource::make(collectionView_,
                                   [self](CollectionView& view, const IndexPath& path,
                                          const AvatarItemModel& item) -> CellPtr {
                                       // If the screen has gone, the provider returns no cell
                                       // rather than touching a destroyed controller.
                                       auto screen = self.lock();
                                       return screen ? screen->makeCell(view, path, item) : nullptr;
                                   });
    setupLayout();
    // Subscribing comes last so that the first published values already find dataSource_, the
    // collection view and the button in place.
    bindViewModel();
}

void AvatarsViewController::showImportHint() {
    printConsoleLine(kImportHint);
    Alert hint;
    hint.title = "Import an avatar";
    hint.message = kImportHint;
    hint.style = Alert::Style::alert;
    hint.first.title = "OK";
    presentAlert(hint, *this);
}

void AvatarsViewController::setupCollectionView() {
    auto layout = std::make_shared<CompositionalLayout>(avatarGridSection());
    // The screen passes itself as the collection view's delegate through a weak pointer; that is
    // how didSelectItem is reached.
    std::weak_ptr<CollectionViewDelegate> delegate =
        std::dynamic_pointer_cast<CollectionViewDelegate>(shared_from_this());
    // All four cell types are registered up front because makeCell may dequeue any of them,
    // depending on the item.
    collectionView_ = makeCollectionView(
        *view(), layout,
        {cellRegistration<AvatarCell>(), cellRegistration<AddAvatarCell>(),
         cellRegistration<ProcessingAvatarCell>(), cellRegistration<AvatarFailedCell>()},
        delegate);
    collectionView_->setBackgroundColor(Palette::black());
}

void AvatarsViewController::setupLayout() {
    const Config::UI ui;
    const auto& root = view();
    gradienView_ = std::make_shared<GradientView>();
    gradienView_->setHidden(viewModel_->isHiddenMainButton());
    blackView_ = std::make_shared<View>();
    blackView_->setBackgroundColor(Palette::black());
    // Calling mainButton() here creates the button if needed, so mainButton_ is set by the time
    // the constraints below use it.
    addConstrainedSubviews(*root, {gradienView_, blackView_, mainButton()});
    // The gradient is 97 points tall and sits on the safe-area bottom. The black view fills the
    // space from the safe-area bottom to the root's bottom. The button is inset by
    // horizontalInsetL on each side and sits 10 points above the safe-area bottom.
    LayoutConstraint::activate({
        gradienView_->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
        gradienView_->trailingAnchor().constraintEqualTo(root->trailingAnchor()),
        gradienView_->bottomAnchor().constraintEqualTo(root->safeAreaLayoutGuide().bottomAnchor()),
        gradienView_->heightAnchor().constraintEqualToConstant(97),
        blackView_->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
        blackView_->trailingAnchor().constraintEqualTo(root->trailingAnchor()),
        blackView_->topAnchor().constraintEqualTo(root->safeAreaLayoutGuide().bottomAnchor()),
        blackView_->bottomAnchor().constraintEqualTo(root->bottomAnchor()),
        mainButton_->leadingAnchor().constraintEqualTo(root->leadingAnchor(), ui.horizontalInsetL),
        mainButton_->trailingAnchor().constraintEqualTo(root->trailingAnchor(),
                                                        -ui.horizontalInsetL),
        mainButton_->bottomAnchor().constraintEqualTo(root->safeAreaLayoutGuide().bottomAnchor(),
                                                      -10),
    });
}

// The item's fields are checked in order: avatar, failure, record id, and otherwise the add tile.
// For example, an item with only a record id and kind downloading gets a ProcessingAvatarCell
// configured with true.
CellPtr AvatarsViewController::makeCell(CollectionView& view, const IndexPath& path,
                                        const AvatarItemModel& item) {
    std::shared_ptr<SelectedAvatarCell> cell;
    if (const AvatarModel* avatar = item.avatarModel()) {
        auto avatarCell = dequeue<AvatarCell>(view, path);
        avatarCell->configure(*avatar, viewModel_);
        cell = avatarCell;
    } else if (const AvatarFailInfo* failed = item.failInfo()) {
        auto failedCell = dequeue<AvatarFailedCell>(view, path);
        failedCell->setItem(*failed);
        failedCell->setDelegate(viewModel_);
        cell = failedCell;
    } else if (auto record = item.recordId()) {
        auto processingCell = dequeue<ProcessingAvatarCell>(view, path);
        processingCell->configure(*record, item.kind() == AvatarItemModel::Kind::downloading);
        cell = processingCell;
    } else {
        cell = dequeue<AddAvatarCell>(view, path);
    }
    // The border shows only when global selection is on and this item equals the highlighted one.
    cell->setSelectedCell(viewModel_->enableGlobalSelection() &&
                          viewModel_->highlightedItem() == item);
    cell->updateSelection();
    return cell;
}

void AvatarsViewController::bindViewModel() {
    using platform::reactive::observe;
    using Self = AvatarsViewController;
    // Every handler below runs on the main queue. Each subscription is kept in cancellable_ for as
    // long as the screen lives.
    auto main = platform::dispatch::mainQueue();
    const auto& model = viewModel_;
    cancellable_.insert(observe(model->segueTypePublisher(), main, this, &Self::segueRequested));
    cancellable_.insert(observe(model->mainButtonIsEnabledPublisher(), main, this,
                                &Self::mainButtonEnabledChanged));
    cancellable_.insert(
        observe(model->highlightedItemPublisher(), main, this, &Self::updateHighlight));
    cancellable_.insert(
        observe(model->updateThubnalImageCellPublisher(), main, this, &Self::thumbnailCellChanged));
    cancellable_.insert(
        observe(model->makeScreenshotForObjetPublisher(), main, this, &Self::screenshotRequested));
    cancellable_.insert(
        observe(model->shareAvatarURLPublisher(), main, this, &Self::shareRequested));
    cancellable_.insert(observe(model->alertPublisher(), main, this, &Self::alertChanged));
    cancellable_.insert(observe(model->itemsPublisher(), main, this, &Self::itemsChanged));
}

void AvatarsViewController::segueRequested(
    const std::optional<AvatarsViewModel::SegueType>& segue) {
    // An empty value means nothing to do; the same holds for the thumbnail, share and alert
    // handlers.
    if (segue) handleSegue(*segue);
}

void AvatarsViewController::mainButtonEnabledChanged(bool enabled) {
    mainButton()->setEnabled(enabled);
}

void AvatarsViewController::thumbnailCellChanged(const std::optional<AvatarModel>& avatar) {
    if (avatar) refreshThumbnailCell(*avatar);
}

void AvatarsViewController::screenshotRequested(
    const std::optional<AvatarsViewModel::ScreenshotRequest>& request) {
    if (!request) return;
    // rendererTried_ makes sure make is called only once. Whatever it returned, possibly null, is
    // what renderRequest receives from then on.
    if (!rendererTried_) {
        rendererTried_ = true;
        renderer_ = AvatarThumbnailRenderer::make();
    }
    renderRequest(renderer_.get(), *viewModel_, *request);
}

void AvatarsViewController::shareRequested(const std::optional<std::filesystem::path>& folder) {
    if (!folder) return;
    // The returned panel is kept so that the destructor can remove it. shareClosed drops it once
    // the panel closes.
    sharePanel_ = presentShareSheet(*folder, {}, *this, services_.share,
                                    platform::bindWeak(this, &AvatarsViewController::shareClosed));
}

void AvatarsViewController::shareClosed() {
    sharePanel_.reset();
}

void AvatarsViewController::alertChanged(const std::optional<Alert>& alert) {
    if (alert) presentAlert(*alert, *this);
}

void AvatarsViewController::itemsChanged(const std::vector<AvatarItemModel>& items) {
    // The copy is kept for updateHighlight and viewDidAppear, which use the last list without
    // waiting for a new one.
    items_ = items;
    applySnapshot(items, dataSource_.get(), true);
}

void AvatarsViewController::handleSegue(const AvatarsViewModel::SegueType& segue) {
    using Kind = AvatarsViewModel::SegueType::Kind;
    // For a preview, the avatar goes to the delegate only when both exist. The screen pops either
    // way.
    if (segue.kind == Kind::preview) {
        if (auto delegate = delegate_.lock(); delegate && segue.avatar) {
            delegate->didSelectAvatar(*this, *segue.avatar);
        }
        if (auto* navigation = navigationController()) navigation->popViewController(true);
        return;
    }
    // The first time the tutorial comes first, through the navigator as everywhere else.
    if (!TutorialProgress::alreadyShown()) {
        // With no tutorial service set, the request does nothing.
        if (services_.presentTutorial) services_.presentTutorial(*this);
        return;
    }
    if (!services_.makeCreateAvatar) return;
    // The create screen is wrapped in a navigation stack with its bar hidden. It is shown full
    // screen with a cross-dissolve.
    auto navigation =
        ViewController::create<DefaultNavigationController>(services_.makeCreateAvatar());
    navigation->setNavigationBarHidden(true, false);
    navigation->setModalTransitionStyle(ModalTransitionStyle::crossDissolve);
    navigation->setModalPresentationStyle(ModalPresentationStyle::fullScreen);
    present(navigation, true);
}

void AvatarsViewController::updateHighlight(const std::optional<AvatarItemModel>& highlighted) {
    // Only cells that cellForItem returns for the kept items are updated. Items without a path, or
    // without a cell of the selectable type, are skipped.
    if (!viewModel_->enableGlobalSelection() || !dataSource_) return;
    for (const auto& item : items_) {
        auto path = dataSource_->indexPath(item);
        if (!path) continue;
        auto cell =
            std::dynamic_pointer_cast<SelectedAvatarCell>(collectionView_->cellForItem(*path));
        if (!cell) continue;
        cell->setSelectedCell(highlighted == item);
        cell->updateSelection();
    }
}

void AvatarsViewController::refreshThumbnailCell(const AvatarModel& avatar) {
    if (!dataSource_) return;
    // The path is found by rebuilding the avatar's item, so this depends on that item comparing
    // equal to the one in the snapshot.
    auto path = dataSource_->indexPath(AvatarItemModel::avatar(avatar));
    if (!path) return;
    if (auto cell = std::dynamic_pointer_cast<AvatarCell>(collectionView_->cellForItem(*path))) {
        cell->loadThumbnail(avatar);
    }
}

void AvatarsViewController::didSelectItem(CollectionView&, const IndexPath& path) {
    if (!dataSource_) return;
    // A path with no item behind it is ignored.
    if (auto item = dataSource_->itemIdentifier(path)) viewModel_->didSelect(*item);
}

void AvatarsViewController::viewWillAppear(bool) {
    // The same title goes to the tab bar's title label and item, to the navigation controller's
    // item and to this screen's own item.
    const std::string title = localized("avatarsTitle");
    if (auto* tabBar = dynamic_cast<DefaultTabBarController*>(tabBarController())) {
        tabBar->titleView()->titleLabel()->setText(title);
        tabBar->navigationItem().title = title;
    }
    if (auto* navigation = navigationController()) navigation->navigationItem().title = title;
    navigationItem().title = title;
    // The analytics properties start from the view model's sharing analytics, with the screen name
    // added.
    auto params = analyticsParams();
    params[PeAnalytics::PropertyKey::screen_name] = std::string("AvatarsViewController");
    PeAnalytics::log(PeAnalytics::Event::avatars_viewed, params);
}

void AvatarsViewController::viewDidAppear(bool) {
    // The view model learns that the screen is visible, and the kept items are reapplied on every
    // appearance.
    viewModel_->setViewDidAppeared(true);
    applySnapshot(items_, dataSource_.get(), true);
}

void AvatarsViewController::viewDidDisappear(bool) {
    viewModel_->setViewDidAppeared(false);
}

}  // namespace korvane
