#pragma once
// DancesPreviewViewController: the preview's dance pager. A horizontal strip of dance cards
// (the dances of the catalogue section the person came from) that snaps to whole cards, and
// over the centred card the live 3D scene in which the selected avatar dances the centred
// dance, looping, with the dance's sound.
//
// When the strip comes to rest, the card nearest the middle (the first of equal distances)
// is reported to the model as the selected dance; the preview model prepares the scene and
// hands it back through the model's preparedScene, which is staged here 5 ms after the last
// of a burst (equal consecutive scenes are dropped). Cards about to show have their dances
// prefetched into the preview's store; a card that leaves the screen stops its dance's
// download.
//
// The scene: the stage (DanceSceneStage over a DefaultSceneView with the floor on) is handed
// to a SceneView, whose render thread owns it from then on; every staging runs there. The
// avatar on screen is the pager's own copy of the scene's node (a clone of a loaded node, or
// a fresh load of the same model file), so the render thread never shares a node with the
// main loop or with a production. The dance's sound plays from its start each time the
// staged animation (re)starts, at volume 0 while muted.
//
// Its view goes into the preview screen's container; it is not a child controller, so the
// owner pauses and resumes the scene (setScenePlaying) as the screen comes and goes.
// Main loop only.

#include <memory>
#include <optional>
#include <vector>

#include "app/dance/prepared_scene.h"
#include "app/screens/dances_preview_view_model.h"
#include "app/ui/collection_helpers.h"
#include "app/ui/sound_control_view.h"
#include "platform/base/cancellable.h"
#include "platform/ui/screens/view_controller.h"

namespace platform::ui {
class Player;
class SceneView;
}  // namespace platform::ui

namespace korvane {

class DanceSceneStage;
class DancesCollectionViewFlowLayout;
class VirtualObject;

class DancesPreviewViewController : public platform::ui::ViewController,
                                    public platform::ui::CollectionViewDelegate,
                                    public platform::ui::CollectionViewPrefetchDataSource,
                                    public SoundControlDelegate {
  public:
    using DataSource = platform::ui::DiffableDataSource<Section, DanceModel>;

    static constexpr double sideInset = 26;
    static constexpr double cardSpacing = 12;
    static constexpr std::chrono::milliseconds stagingDebounce{5};

    explicit DancesPreviewViewController(std::shared_ptr<DancesPreviewViewModel> viewModel);
    ~DancesPreviewViewController() override;

    const std::shared_ptr<DancesPreviewViewModel>& viewModel() const { return viewModel_; }
    const std::shared_ptr<platform::ui::CollectionView>& collectionView() const {
        return collectionView_;
    }
    const std::shared_ptr<DataSource>& dataSource() const { return dataSource_; }
    const std::vector<DanceModel>& items() const { return items_; }
    const std::shared_ptr<platform::ui::SceneView>& sceneView() const { return sceneView_; }
    const std::shared_ptr<platform::ui::View>& sceneContainerView() const {
        return sceneContainerView_;
    }
    // The stage lives on the scene view's render thread: read it only inside
    // sceneView()->perform().
    const std::shared_ptr<DanceSceneStage>& stage() const { return stage_; }
    // The scene last handed to the render thread for staging (with the pager's own node).
    const std::optional<PreparedScene>& stagedScene() const { return stagedScene_; }
    // The player of the dance's sound, once a dance started.
    const std::shared_ptr<platform::ui::Player>& soundPlayer() const { return soundPlayer_; }
    // The card size for a strip `width` points wide.
    static platform::Size cardSize(double width);

    // Reports the card nearest the middle as the selected dance.
    void selectClosestItem();
    // Renders the scene (true) or holds its last frame (false).
    void setScenePlaying(bool playing);

    // ScrollViewDelegate
    void scrollViewDidEndDragging(platform::ui::ScrollView& view, bool willDecelerate) override;
    void scrollViewDidEndDecelerating(platform::ui::ScrollView& view) override;
    // CollectionViewDelegate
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
    // SoundControlDelegate: a card's mute control.
    void soundControlTapped(SoundControlProtocol& control) override;

  protected:
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

  private:
    void setupSceneLayout();
    void bind();
    platform::ui::CellPtr makeCell(platform::ui::CollectionView& view,
                                   const platform::ui::IndexPath& path, const DanceModel& dance);
    void itemsChanged(const std::vector<DanceModel>& items);
    void scrollToRequested(const std::optional<DanceModel>& dance);
    void scrollTo(const DanceModel& dance);
    void stageScene(const std::optional<PreparedScene>& scene);
    std::shared_ptr<VirtualObject> ownNode(const std::shared_ptr<VirtualObject>& avatar);
    void playDanceSound();
    void applyMute(bool muted);
    void cancelLoading(const std::vector<platform::ui::IndexPath>& paths);

    std::shared_ptr<DancesPreviewViewModel> viewModel_;
    std::vector<DanceModel> items_;
    std::shared_ptr<DancesCollectionViewFlowLayout> layout_;
    std::shared_ptr<platform::ui::CollectionView> collectionView_;
    std::shared_ptr<DataSource> dataSource_;
    std::shared_ptr<platform::ui::SceneView> sceneView_;
    std::shared_ptr<platform::ui::View> sceneContainerView_;
    std::shared_ptr<DanceSceneStage> stage_;
    std::optional<PreparedScene> stagedScene_;
    std::shared_ptr<VirtualObject> ownNode_;
    std::shared_ptr<platform::ui::Player> soundPlayer_;
    std::optional<DanceModel> pendingScroll_;
    double laidOutWidth_ = 0;
    platform::CancellableSet cancellable_;
};

}  // namespace korvane
