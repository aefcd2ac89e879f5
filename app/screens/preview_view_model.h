#pragma once
// PreviewViewModel: the preview step of the dance road. It joins the selected dance, once
// its files are on the device, with the selected avatar's scene node into a PreparedScene,
// starts producing the video on a copy of the node at once (speculatively, while the person
// still watches), and on the main button waits for a scene and hands the running production
// to the processing screen. It drives what the preview screen shows: the pick-avatar title,
// the main button, the avatar's thumbnail, the spinner, and which of two visuals shows (the
// dance's movie, or the live scene in the dance pager).
//
// Productions: an equal scene (same dance id, same avatar model file) never restarts one; a
// different scene cancels the one before (unless the processing screen follows it) and
// starts a new one; an absent scene changes nothing. When the selected avatar goes away (deleted),
// the screen returns to its state without one: no scene, no picture, the main button off, and
// the production of that avatar cancelled. The model cancels the production it
// still owns when it goes away. When the selected dance cannot be prepared while the spinner
// shows (a pending main-button wait, or the avatar not staged yet), the spinner stops and an
// alert gives the reason.
//
// Thread: main loop. Every subscription re-delivers on the main loop, in the order they are
// made, so one value's sinks run in a fixed order; the main-button wait is debounced 5 ms on
// the main loop's clock. Results of the preview-file and thumbnail producers that arrive on
// another thread hop to the main loop before a field is written.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/avatars/avatar_model.h"
#include "app/core/alert.h"
#include "app/core/pe_analytics.h"
#include "app/dance/dance_model.h"
#include "app/dance/data_store.h"
#include "app/dance/prepared_scene.h"
#include "app/screens/dance_view_model.h"
#include "app/screens/dances_preview_view_model.h"
#include "platform/base/cancellable.h"
#include "platform/image/image.h"
#include "platform/reactive/published.h"

namespace korvane {

class ProcessingViewModel;
class VideoGenerationModel;

class PreviewViewModel : public DancesPreviewViewModelDelegate,
                         public std::enable_shared_from_this<PreviewViewModel> {
  public:
    static constexpr const char* screenName = "preview";
    static constexpr std::chrono::milliseconds sceneWaitDebounce{5};

    struct SegueType {
        enum class Kind { processing, avatars };
        Kind kind = Kind::avatars;
        std::shared_ptr<ProcessingViewModel> processing;  // processing only
    };

    struct Services {
        // The selected avatar and its scene node (none without an avatar).
        platform::reactive::Publisher<std::optional<AvatarModel>> avatarModel;
        platform::reactive::Publisher<std::shared_ptr<VirtualObject>> virtualObject;
        std::function<void(PeAnalytics::Event, const PeAnalytics::Properties&)> log;
        // Start and stop productions; the production's own start() in the background (it
        // takes the CPU the preview leaves) and cancel() when empty.
        std::function<void(VideoGenerationModel&)> startProduction;
        std::function<void(VideoGenerationModel&)> cancelProduction;
        // The store this screen parses into: one of its own (needed).
        std::shared_ptr<DataStore> dataStore;
    };

    static std::shared_ptr<PreviewViewModel> make(DanceModel dance,
                                                  SelectionType<std::vector<DanceModel>> selection,
                                                  PeAnalytics::Properties sharingAnalytics,
                                                  Services services);
    // Cancels the store's loads and the production it still owns.
    ~PreviewViewModel() override;
    PreviewViewModel(const PreviewViewModel&) = delete;
    PreviewViewModel& operator=(const PreviewViewModel&) = delete;

    // Published state (a new subscriber gets the current value first, then every assignment).
    platform::reactive::Published<std::optional<SegueType>> segueType;
    platform::reactive::Published<bool> isVideoMuted{false};
    platform::reactive::Published<std::optional<std::string>> imageButtonTitle;
    platform::reactive::Published<bool> isMainButtonEnable{false};
    platform::reactive::Published<std::optional<platform::image::Image>> selectedImage;
    platform::reactive::Published<bool> loading{false};
    platform::reactive::Published<bool> startPlayback{false};
    platform::reactive::Published<std::optional<std::filesystem::path>> videoUrl;
    platform::reactive::Published<bool> sceneViewIsHidden{true};
    platform::reactive::Published<std::optional<AvatarModel>> selectedAvatarModel;
    platform::reactive::Published<std::optional<PreparedScene>> preparedScene;
    // Written by the screen: true while it is on screen.
    platform::reactive::Published<bool> viewIsAppeared{false};
    platform::reactive::Published<bool> enableLooping{false};
    platform::reactive::Published<DanceModel> selectedDance;
    platform::reactive::Published<std::optional<Alert>> alert;

    // Waits for a scene (5 ms after the last one), then opens processing with the production.
    void tapMainButton();
    // Mutes and asks for the avatar list.
    void tapPickImage();
    // The mute control (the movie's, or a card's through the pager).
    void soundControlTapped() override;
    // The avatar list reports the avatar picked, with its own analytics dictionary.
    void didSelectAvatar(const PeAnalytics::Properties& listAnalytics, const AvatarModel& avatar);
    // The pager came to rest on this dance.
    void didScrollToDance(const DanceModel& dance) override;

    // The pager's model, made on first use over this screen's store.
    std::shared_ptr<DancesPreviewViewModel> dancesPreviewViewModel();

    const PeAnalytics::Properties& sharingAnalytics() const { return sharingAnalytics_; }
    const std::shared_ptr<VideoGenerationModel>& videoGenerationModelOfCurrentPreparedScene()
        const {
        return production_;
    }
    bool userTapToMuteVideo() const { return userTapToMuteVideo_; }
    bool isWaitingForScene() const { return cancellablePreparedScene_.isActive(); }
    const std::shared_ptr<DataStore>& dataStore() const { return dataStore_; }
    bool shouldStartPlayback() const;
    // The selected dance is neither parsed nor loading, and its last load failed.
    bool selectedDanceFailed() const;

  private:
    PreviewViewModel(DanceModel dance, SelectionType<std::vector<DanceModel>> selection,
                     PeAnalytics::Properties sharingAnalytics, Services services);
    void subscribe(const PeAnalytics::Properties& initialAnalytics);
    // What the subscriptions and completions call, on the main loop.
    void selectedImageChanged(const std::optional<platform::image::Image>& image);
    void avatarModelChanged(const std::optional<AvatarModel>& avatar);
    void videoMutedChanged(bool muted);
    void appearedChanged(const PeAnalytics::Properties& initialAnalytics, bool appeared);
    void previewMovieLoaded(const std::filesystem::path& url);
    void avatarCleared();
    void thumbnailLoaded(const std::optional<platform::image::Image>& image);
    void sceneStaged();
    void sceneStarted();
    void sceneReady(const std::optional<PreparedScene>& scene);
    void dictionaryChanged(const DataStore::ItemDictionary& dictionary);
    void selectedDanceChanged(const DanceModel& dance);
    void virtualObjectChanged(const std::shared_ptr<VirtualObject>& object);
    void composePreparedScene();
    void prepareVideoGeneration(const std::optional<PreparedScene>& scene);
    void startVideoGeneration(const PreparedScene& scene);
    void checkWaitFailure();
    void log(PeAnalytics::Event event, const PeAnalytics::Properties& properties) const;

    PeAnalytics::Properties sharingAnalytics_;
    bool userTapToMuteVideo_ = false;
    std::shared_ptr<VideoGenerationModel> production_;
    std::shared_ptr<VideoGenerationModel> handedOver_;  // the one processing follows
    platform::CancellableSet cancellable_;
    platform::Cancellable cancellablePreparedScene_;
    SelectionType<std::vector<DanceModel>> selection_;
    Services services_;
    std::shared_ptr<DataStore> dataStore_;
    std::shared_ptr<DancesPreviewViewModel> dancesPreviewViewModel_;
    // The dance's preview movie once it is on the device; videoUrl holds the scene's sound
    // file instead while an avatar is staged.
    std::optional<std::filesystem::path> previewMovie_;

    // The latest values of the three sources a scene is composed from.
    std::optional<DataStore::ItemDictionary> latestDictionary_;
    std::optional<DanceModel> latestDance_;
    std::optional<std::shared_ptr<VirtualObject>> latestObject_;
};

}  // namespace korvane
