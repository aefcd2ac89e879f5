#pragma once
// DanceViewController: the dance catalogue, the root of the dance tab. It shows the sections
// of its DanceViewModel in a vertical collection: the full-width avatar banner first when the
// model has it, then a two-column grid of dance cells per catalogue tab. Dance cells play
// their preview clips only while on screen; clips of cells about to scroll in are fetched
// ahead and those fetches cancelled when no longer needed. A tap on a dance goes to the
// model; its `preview` transition pushes the preview screen on the navigation stack (nothing
// without one). A tap on the banner does nothing.
//
// Each appearance asks for the tracking permission (answered at once here), logs
// items_viewed with screen_name "DanceViewController", writes "danceTitle" into the tab bar's
// title and restarts the visible clips; leaving the screen stops them. The model's sections
// are applied with animation; a return to the foreground applies them without animation and
// restarts the clips.
//
// Main loop only. Make it with ViewController::create<DanceViewController>(model, services).

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/core/analytics_view_controller.h"
#include "app/screens/dance_view_model.h"
#include "app/ui/collection_helpers.h"
#include "platform/base/cancellable.h"
#include "platform/reactive/publisher.h"
#include "platform/ui/screens/view_controller.h"

namespace platform::ui {
class GradientView;
}

namespace korvane {

class DanceCell;

class DanceViewController : public platform::ui::ViewController,
                            public AnalyticsViewController,
                            public platform::ui::CollectionViewDelegate,
                            public platform::ui::CollectionViewPrefetchDataSource {
  public:
    using DataSource = platform::ui::DiffableDataSource<DanceCollection, DanceModelItem>;
    using Snapshot = platform::ui::DiffableSnapshot<DanceCollection, DanceModelItem>;
    using ScreenPtr = std::shared_ptr<platform::ui::ViewController>;

    struct Services {
        // The newest avatar's state, for the banner.
        platform::reactive::Publisher<bool> isReadyCell;
        platform::reactive::Publisher<bool> isFailedCell;
        // Asks for the tracking permission when it was never answered.
        std::function<void()> requestTracking;
        std::function<void(PeAnalytics::Event, const PeAnalytics::Properties&)> log;
        // The preview screen for a selection, with the catalogue's sharing analytics.
        std::function<ScreenPtr(const DanceViewModel::SegueType&, const PeAnalytics::Properties&)>
            makePreview;
        // Warms the face detector up once, off the main loop; nothing when empty.
        std::function<void()> detectFacesInSampleImage;
    };

    DanceViewController(std::shared_ptr<DanceViewModel> viewModel, Services services);
    ~DanceViewController() override;

    const std::shared_ptr<DanceViewModel>& viewModel() const { return viewModel_; }
    const std::shared_ptr<platform::ui::CollectionView>& collectionView() const {
        return collectionView_;
    }
    const std::shared_ptr<DataSource>& dataSource() const { return dataSource_; }
    const std::optional<Snapshot>& currentSnapshot() const { return currentSnapshot_; }
    const std::vector<DanceCollection>& collections() const { return collections_; }
    const std::shared_ptr<platform::ui::GradientView>& gradienView() const { return gradienView_; }

    // Starts the clip of every dance cell on screen.
    void restartVisibleVideos();
    // Stops the clip of every dance cell of the current sections that is on screen.
    void stopVisibleVideos();

    // CollectionViewDelegate
    void didSelectItem(platform::ui::CollectionView& view,
                       const platform::ui::IndexPath& path) override;
    void willDisplayCell(platform::ui::CollectionView& view, platform::ui::CollectionViewCell& cell,
                         const platform::ui::IndexPath& path) override;
    void didEndDisplayingCell(platform::ui::CollectionView& view,
                              platform::ui::CollectionViewCell& cell,
                              const platform::ui::IndexPath& path) override;
    // CollectionViewPrefetchDataSource
    void prefetchItems(platform::ui::CollectionView& view,
                       const std::vector<platform::ui::IndexPath>& paths) override;
    void cancelPrefetchingItems(platform::ui::CollectionView& view,
                                const std::vector<platform::ui::IndexPath>& paths) override;

  protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

  private:
    void setupUI();
    void bind();
    void applySnapshot(bool animated);
    void navigate(const DanceViewModel::SegueType& segue);
    void segueRequested(const std::optional<DanceViewModel::SegueType>& segue);
    void collectionsChanged(const std::vector<DanceCollection>& collections);
    void reloadRequested();
    void titleChanged(const std::optional<std::string>& title);
    platform::ui::CellPtr makeCell(platform::ui::CollectionView& view,
                                   const platform::ui::IndexPath& path, const DanceModelItem& item);
    std::vector<DanceModel> dancesAtIndexPaths(
        const std::vector<platform::ui::IndexPath>& paths) const;

    std::shared_ptr<DanceViewModel> viewModel_;
    Services services_;
    std::shared_ptr<platform::ui::CollectionView> collectionView_;
    std::shared_ptr<DataSource> dataSource_;
    std::optional<Snapshot> currentSnapshot_;
    std::vector<DanceCollection> collections_;
    std::shared_ptr<platform::ui::GradientView> gradienView_;
    platform::CancellableSet cancellable_;
};

// The compositional section of the avatar banner: one full-width item 62 points high, insets
// 24 / 16 / 0 / 16.
platform::ui::CompositionalSection danceAvatarBannerSection();

}  // namespace korvane
