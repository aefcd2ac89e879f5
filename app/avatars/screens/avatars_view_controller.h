#pragma once
// AvatarsViewController: the user's avatars as a two-column grid: the create tile, the presets,
// the avatars being made or failed and the finished ones. A thin view over AvatarsViewModel:
// it draws the items with the avatar cells, passes taps on, and carries out what the view model
// publishes: navigation (the chosen avatar back to the preview, or the way to a new avatar
// through the tutorial or straight to the capture), alerts, and thumbnail rendering through
// the offscreen renderer (none on a machine without a GPU context: then no thumbnails).
//
// The grid fills the screen and scrolls under the bars; its content is inset by the screen's
// safe area, so the first row starts below the navigation bar and its title, and the last one
// ends above the tab bar.
//
// In the avatar tab (screen tabBar) the "continue" button and the selection border stay hidden;
// after the preview (afterPreview) "continue" hands the chosen avatar to the delegate and goes
// back. With "debugEnableAvatarImporting" a bar button explains the import in a dialog: an
// archive dropped on the window (handleDroppedFile). With "debugEnableAvatarSharing" a finished
// avatar's share button offers its folder in the share panel. Main loop only.

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "app/avatars/avatars_view_model.h"
#include "app/core/analytics_view_controller.h"
#include "app/ui/collection_helpers.h"
#include "app/ui/share_sheet.h"
#include "platform/base/cancellable.h"
#include "platform/ui/screens/view_controller.h"

namespace korvane {

class AvatarThumbnailRenderer;
class AvatarsViewController;
class GradientView;
class ThemeButton;

class AvatarsViewControllerDelegate {
  public:
    virtual ~AvatarsViewControllerDelegate() = default;
    virtual void didSelectAvatar(AvatarsViewController& screen, const AvatarModel& avatar) = 0;
};

class AvatarsViewController : public platform::ui::ViewController,
                              public AnalyticsViewController,
                              public platform::ui::CollectionViewDelegate {
  public:
    static constexpr const char* debugEnableAvatarImportingKey = "debugEnableAvatarImporting";
    // What the import button says, in a dialog over the list (and on the console).
    static constexpr const char* kImportHint =
        "Drop an avatar archive (.zip) on the window to import it.";

    // What the list leads to besides itself.
    struct Services {
        // The share panel's, for the avatar folder (a developer switch).
        ShareSheetServices share;
        // The scanning tutorial over `from`, before the first new avatar (the navigator's).
        std::function<void(platform::ui::ViewController& from)> presentTutorial;
        // The create-avatar screen, presented in a barless navigation stack once the
        // tutorial has been seen.
        std::function<std::shared_ptr<platform::ui::ViewController>()> makeCreateAvatar;
    };

    AvatarsViewController(std::shared_ptr<AvatarsViewModel> viewModel, Services services);
    ~AvatarsViewController() override;

    const std::shared_ptr<AvatarsViewModel>& viewModel() const { return viewModel_; }
    void setDelegate(std::weak_ptr<AvatarsViewControllerDelegate> delegate) {
        delegate_ = std::move(delegate);
    }
    PeAnalytics::Properties analyticsParams() const override {
        return viewModel_->sharingAnalytics();
    }
    const std::shared_ptr<platform::ui::CollectionView>& collectionView() const {
        return collectionView_;
    }
    const std::shared_ptr<ThemeButton>& mainButton();

    void didSelectItem(platform::ui::CollectionView& view,
                       const platform::ui::IndexPath& path) override;

  protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

  private:
    using DataSource = platform::ui::DiffableDataSource<Section, AvatarItemModel>;
    void showImportHint();
    void setupCollectionView();
    void setupLayout();
    void bindViewModel();
    platform::ui::CellPtr makeCell(platform::ui::CollectionView& view,
                                   const platform::ui::IndexPath& path,
                                   const AvatarItemModel& item);
    void handleSegue(const AvatarsViewModel::SegueType& segue);
    void updateHighlight(const std::optional<AvatarItemModel>& highlighted);
    void refreshThumbnailCell(const AvatarModel& avatar);
    // What the view model's values change, one method each.
    void segueRequested(const std::optional<AvatarsViewModel::SegueType>& segue);
    void mainButtonEnabledChanged(bool enabled);
    void thumbnailCellChanged(const std::optional<AvatarModel>& avatar);
    void screenshotRequested(const std::optional<AvatarsViewModel::ScreenshotRequest>& request);
    void shareRequested(const std::optional<std::filesystem::path>& folder);
    void shareClosed();
    void alertChanged(const std::optional<Alert>& alert);
    void itemsChanged(const std::vector<AvatarItemModel>& items);

    std::weak_ptr<AvatarsViewControllerDelegate> delegate_;
    std::shared_ptr<AvatarsViewModel> viewModel_;
    Services services_;
    std::shared_ptr<platform::ui::View> sharePanel_;
    std::unique_ptr<AvatarThumbnailRenderer> renderer_;
    bool rendererTried_ = false;
    std::vector<AvatarItemModel> items_;
    std::shared_ptr<DataSource> dataSource_;
    std::shared_ptr<platform::ui::CollectionView> collectionView_;
    std::shared_ptr<ThemeButton> mainButton_;
    std::shared_ptr<GradientView> gradienView_;
    platform::ui::ViewPtr blackView_;
    platform::CancellableSet cancellable_;
};

}  // namespace korvane
