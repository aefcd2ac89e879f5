#include "app/avatars/screens/avatars_view_controller.h"

#include "app/avatars/avatar_thumbnail_renderer.h"
#include "app/avatars/screens/avatar_cells.h"
#include "app/capture/screens/create_avatar_view_controller.h"
#include "app/capture/tutorial_progress.h"
#include "app/core/config.h"
#include "app/core/console_line.h"
#include "app/core/palette.h"
#include "app/core/screens/tab_bar_controllers.h"
#include "app/core/screens/vc_coordinator.h"
#include "app/ui/bottom_sheet_alert.h"
#include "app/ui/headings.h"
#include "app/ui/theme_button.h"
#include "platform/dispatch/main_loop.h"
#include "platform/storage/user_defaults.h"
#include "platform/ui/controls/label.h"
#include "platform/ui/screens/navigation_controller.h"
#include "platform/ui/share/share_panel.h"
#include "platform/ui/text/localized_strings.h"

namespace korvane {

using namespace platform::ui;

AvatarsViewController::AvatarsViewController(std::shared_ptr<AvatarsViewModel> viewModel,
                                             ShareSheetServices shareServices)
    : viewModel_(std::move(viewModel)), shareServices_(std::move(shareServices)) {
    printConsoleLine("init AvatarsViewController");
}

AvatarsViewController::~AvatarsViewController() {
    printConsoleLine("deinit AvatarsViewController");
}

const std::shared_ptr<ThemeButton>& AvatarsViewController::mainButton() {
    if (!mainButton_) {
        mainButton_ = ThemeButton::create();
        mainButton_->setStyle(
            ButtonBuilder::Style::large(ButtonBuilder::Style::CornerType::rounded));
        mainButton_->setTheme(ButtonBuilder::Theme::primary);
        mainButton_->setHidden(viewModel_->isHiddenMainButton());
        mainButton_->setTitle(localized("continue"), ControlState::normal);
        std::weak_ptr<AvatarsViewModel> model = viewModel_;
        mainButton_->addAction(ControlEvent::touchUpInside, [model] {
            if (auto viewModel = model.lock()) viewModel->tapMain();
        });
    }
    return mainButton_;
}

void AvatarsViewController::viewDidLoad() {
    if (platform::storage::UserDefaults::standard().boolValue(debugEnableAvatarImportingKey)) {
        navigationItem().rightBarButtonItem = BarButtonItem{
            "Import dae", std::nullopt, nullptr,
            [] { printConsoleLine("Drop an avatar archive (.zip) on the window to import it"); }};
    }
    setupCollectionView();
    std::weak_ptr<AvatarsViewController> self =
        std::static_pointer_cast<AvatarsViewController>(shared_from_this());
    dataSource_ = DataSource::make(collectionView_,
                                   [self](CollectionView& view, const IndexPath& path,
                                          const AvatarItemModel& item) -> CellPtr {
                                       auto screen = self.lock();
                                       return screen ? screen->makeCell(view, path, item) : nullptr;
                                   });
    setupLayout();
    bindViewModel();
}

void AvatarsViewController::setupCollectionView() {
    auto layout = std::make_shared<CompositionalLayout>(avatarGridSection());
    std::weak_ptr<CollectionViewDelegate> delegate =
        std::dynamic_pointer_cast<CollectionViewDelegate>(shared_from_this());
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
    for (const ViewPtr& subview : std::vector<ViewPtr>{gradienView_, blackView_, mainButton()}) {
        subview->setTranslatesAutoresizingMaskIntoConstraints(false);
        root->addSubview(subview);
    }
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
    cell->setSelectedCell(viewModel_->enableGlobalSelection() &&
                          viewModel_->highlightedItem() == item);
    cell->updateSelection();
    return cell;
}

void AvatarsViewController::bindViewModel() {
    auto main = platform::dispatch::mainQueue();
    std::weak_ptr<AvatarsViewController> self =
        std::static_pointer_cast<AvatarsViewController>(shared_from_this());
    const auto& model = viewModel_;
    cancellable_.insert(model->segueTypePublisher().receiveOn(main).sink(
        [self](const std::optional<AvatarsViewModel::SegueType>& segue) {
            auto screen = self.lock();
            if (screen && segue) screen->handleSegue(*segue);
        }));
    cancellable_.insert(
        model->mainButtonIsEnabledPublisher().receiveOn(main).sink([self](const bool& enabled) {
            if (auto screen = self.lock()) screen->mainButton()->setEnabled(enabled);
        }));
    cancellable_.insert(model->highlightedItemPublisher().receiveOn(main).sink(
        [self](const std::optional<AvatarItemModel>& item) {
            if (auto screen = self.lock()) screen->updateHighlight(item);
        }));
    cancellable_.insert(model->updateThubnalImageCellPublisher().receiveOn(main).sink(
        [self](const std::optional<AvatarModel>& avatar) {
            auto screen = self.lock();
            if (screen && avatar) screen->refreshThumbnailCell(*avatar);
        }));
    cancellable_.insert(model->makeScreenshotForObjetPublisher().receiveOn(main).sink(
        [self](const std::optional<AvatarsViewModel::ScreenshotRequest>& request) {
            auto screen = self.lock();
            if (!screen || !request) return;
            if (!screen->rendererTried_) {
                screen->rendererTried_ = true;
                screen->renderer_ = AvatarThumbnailRenderer::make();
            }
            renderRequest(screen->renderer_.get(), *screen->viewModel_, *request);
        }));
    cancellable_.insert(model->shareAvatarURLPublisher().receiveOn(main).sink(
        [self](const std::optional<std::filesystem::path>& folder) {
            auto screen = self.lock();
            if (!screen || !folder) return;
            std::weak_ptr<AvatarsViewController> weak = screen;
            screen->sharePanel_ =
                presentShareSheet(*folder, {}, *screen, screen->shareServices_, [weak] {
                    if (auto list = weak.lock()) list->sharePanel_.reset();
                });
        }));
    cancellable_.insert(
        model->alertPublisher().receiveOn(main).sink([self](const std::optional<Alert>& alert) {
            auto screen = self.lock();
            if (screen && alert) presentAlert(*alert, *screen);
        }));
    cancellable_.insert(model->itemsPublisher().receiveOn(main).sink(
        [self](const std::vector<AvatarItemModel>& items) {
            auto screen = self.lock();
            if (!screen) return;
            screen->items_ = items;
            applySnapshot(items, screen->dataSource_.get(), true);
        }));
}

void AvatarsViewController::handleSegue(const AvatarsViewModel::SegueType& segue) {
    using Kind = AvatarsViewModel::SegueType::Kind;
    if (segue.kind == Kind::preview) {
        if (auto delegate = delegate_.lock(); delegate && segue.avatar) {
            delegate->didSelectAvatar(*this, *segue.avatar);
        }
        if (auto* navigation = navigationController()) navigation->popViewController(true);
        return;
    }
    // The first time the tutorial comes first, through the navigator as everywhere else.
    if (!TutorialProgress::alreadyShown()) {
        VCCoordinator::shared().presentTutorial(*this);
        return;
    }
    auto navigation = ViewController::create<DefaultNavigationController>(
        ViewController::create<CreateAvatarViewController>());
    navigation->setNavigationBarHidden(true, false);
    navigation->setModalTransitionStyle(ModalTransitionStyle::crossDissolve);
    navigation->setModalPresentationStyle(ModalPresentationStyle::fullScreen);
    present(navigation, true);
}

void AvatarsViewController::updateHighlight(const std::optional<AvatarItemModel>& highlighted) {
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
    auto path = dataSource_->indexPath(AvatarItemModel::avatar(avatar));
    if (!path) return;
    if (auto cell = std::dynamic_pointer_cast<AvatarCell>(collectionView_->cellForItem(*path))) {
        cell->loadThumbnail(avatar);
    }
}

void AvatarsViewController::didSelectItem(CollectionView&, const IndexPath& path) {
    if (!dataSource_) return;
    if (auto item = dataSource_->itemIdentifier(path)) viewModel_->didSelect(*item);
}

void AvatarsViewController::viewWillAppear(bool) {
    const std::string title = localized("avatarsTitle");
    if (auto* tabBar = dynamic_cast<DefaultTabBarController*>(tabBarController())) {
        tabBar->titleView()->titleLabel()->setText(title);
        tabBar->navigationItem().title = title;
    }
    if (auto* navigation = navigationController()) navigation->navigationItem().title = title;
    navigationItem().title = title;
    auto params = analyticsParams();
    params[PeAnalytics::PropertyKey::screen_name] = std::string("AvatarsViewController");
    PeAnalytics::log(PeAnalytics::Event::avatars_viewed, params);
}

void AvatarsViewController::viewDidAppear(bool) {
    viewModel_->setViewDidAppeared(true);
    applySnapshot(items_, dataSource_.get(), true);
}

void AvatarsViewController::viewDidDisappear(bool) {
    viewModel_->setViewDidAppeared(false);
}

}  // namespace korvane
