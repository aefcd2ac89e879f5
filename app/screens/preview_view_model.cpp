#include "app/screens/preview_view_model.h"

#include "app/core/console_line.h"
#include "app/core/logger.h"
#include "app/dance/video_generation_model.h"
#include "app/dance/virtual_object.h"
#include "app/screens/processing_view_model.h"
#include "platform/base/fatal.h"
#include "platform/dispatch/main_loop.h"
#include "platform/dispatch/sequence_checker.h"
#include "platform/system/localized_strings.h"

namespace korvane {

namespace dispatch = platform::dispatch;
using Key = PeAnalytics::PropertyKey;

namespace {

// Runs the task on the main loop: now when already there, else on its next turn.
void runOnMainLoop(std::function<void()> task) {
    if (dispatch::isMainThread()) {
        task();
    } else {
        dispatch::main().async(std::move(task));
    }
}

// The production's own node: a copy of a loaded avatar, else a fresh unloaded object for the
// same model file (the recording loads it). Never the node the pager shows.
std::shared_ptr<VirtualObject> previewProductionNode(const std::shared_ptr<VirtualObject>& avatar) {
    if (!avatar) return nullptr;
    if (auto copy = PreparedScene::productionCopy(*avatar)) return copy;
    return VirtualObject::make(avatar->modelURL());
}

}  // namespace

std::shared_ptr<PreviewViewModel> PreviewViewModel::make(
    DanceModel dance, SelectionType<std::vector<DanceModel>> selection,
    PeAnalytics::Properties sharingAnalytics, Services services) {
    std::shared_ptr<PreviewViewModel> model(new PreviewViewModel(
        std::move(dance), std::move(selection), sharingAnalytics, std::move(services)));
    model->subscribe(sharingAnalytics);
    return model;
}

PreviewViewModel::PreviewViewModel(DanceModel dance,
                                   SelectionType<std::vector<DanceModel>> selection,
                                   PeAnalytics::Properties sharingAnalytics, Services services)
    : selectedDance(std::move(dance)),
      sharingAnalytics_(std::move(sharingAnalytics)),
      selection_(std::move(selection)),
      services_(std::move(services)) {
    dispatch::assertMainThread();
    // The production started ahead takes the CPU the preview the person watches leaves.
    if (!services_.startProduction)
        services_.startProduction = [](VideoGenerationModel& model) {
            model.start(platform::dispatch::ThreadPriority::background);
        };
    if (!services_.cancelProduction)
        services_.cancelProduction = [](VideoGenerationModel& model) { model.cancel(); };
    if (!services_.dataStore) platform::fatal("PreviewViewModel needs a DataStore");
    dataStore_ = services_.dataStore;
    sharingAnalytics_.insert_or_assign(Key::screen_name, std::string(screenName));
}

PreviewViewModel::~PreviewViewModel() {
    printConsoleLine("deinit PreviewViewModel");
    dataStore_->cancelAll();
    // A production nobody follows would render on and could replace the movie of the one
    // the processing screen follows.
    if (production_ && production_ != handedOver_) services_.cancelProduction(*production_);
}

void PreviewViewModel::log(PeAnalytics::Event event,
                           const PeAnalytics::Properties& properties) const {
    if (services_.log) services_.log(event, properties);
}

std::shared_ptr<DancesPreviewViewModel> PreviewViewModel::dancesPreviewViewModel() {
    if (!dancesPreviewViewModel_) {
        std::vector<DanceModel> items = selection_.payload;
        if (items.empty()) items = {selectedDance.get()};
        dancesPreviewViewModel_ = DancesPreviewViewModel::make(
            std::move(items), selectedDance.get(), dataStore_, weak_from_this());
    }
    return dancesPreviewViewModel_;
}

bool PreviewViewModel::shouldStartPlayback() const {
    // With an avatar the movie waits for the staged scene, unless the dance cannot be staged.
    return viewIsAppeared.get() && videoUrl.get().has_value() &&
           (!selectedImage.get() || dancesPreviewViewModel_->isAnimationAdded.get() ||
            selectedDanceFailed());
}

bool PreviewViewModel::selectedDanceFailed() const {
    const auto dance = selectedDance.get();
    if (dataStore_->itemDictionary.get().count(dance) || dataStore_->isLoading(dance.identifier))
        return false;
    return dataStore_->failure(dance).has_value();
}

void PreviewViewModel::subscribe(const PeAnalytics::Properties& initialAnalytics) {
    using platform::reactive::observe;
    auto main = dispatch::mainQueue();
    auto pager = dancesPreviewViewModel();

    // 1. The thumbnail decides the button title, the main button and the looping movie.
    cancellable_.insert(
        observe(selectedImage.publisher(), main, this, &PreviewViewModel::selectedImageChanged));
    // 2. The selected avatar.
    cancellable_.insert(
        observe(services_.avatarModel, main, this, &PreviewViewModel::avatarModelChanged));
    // 3. Mute state to the pager.
    cancellable_.insert(
        observe(isVideoMuted.publisher(), main, this, &PreviewViewModel::videoMutedChanged));
    // 4. On screen or not: playback, mute, the viewed event and the dance's movie.
    cancellable_.insert(observe(viewIsAppeared.publisher(), main, this,
                                &PreviewViewModel::appearedChanged, initialAnalytics));
    // 5. A scene was staged: the scene shows instead of the movie.
    cancellable_.insert(
        observe(pager->isAnimationAdded.publisher().filter([](const bool& added) { return added; }),
                main, this, &PreviewViewModel::sceneStaged));
    // 6. The staged dance (re)started: the scene plays the sound, the movie stops.
    cancellable_.insert(observe(pager->isAnimationStarted.publisher(), main, this,
                                &PreviewViewModel::sceneStarted));
    // 7. Every scene: the speculative production and the pager's scene.
    cancellable_.insert(
        observe(preparedScene.publisher(), main, this, &PreviewViewModel::prepareVideoGeneration));
    // 8. The latest of parsed dances, selected dance and avatar node make the scene.
    cancellable_.insert(observe(dataStore_->itemDictionary.publisher(), main, this,
                                &PreviewViewModel::dictionaryChanged));
    cancellable_.insert(
        observe(selectedDance.publisher(), main, this, &PreviewViewModel::selectedDanceChanged));
    cancellable_.insert(
        observe(services_.virtualObject, main, this, &PreviewViewModel::virtualObjectChanged));
}

void PreviewViewModel::selectedImageChanged(const std::optional<platform::image::Image>& image) {
    const bool present = image.has_value();
    imageButtonTitle =
        platform::system::localized(present ? "previewChangeAvatar" : "previewAddAvatar");
    isMainButtonEnable = present;
    enableLooping = !present || selectedDanceFailed();
    sharingAnalytics_.insert_or_assign(Key::image_selected, present);
}

void PreviewViewModel::videoMutedChanged(bool muted) {
    dancesPreviewViewModel_->isVideoMuted = muted;
}

void PreviewViewModel::appearedChanged(const PeAnalytics::Properties& initialAnalytics,
                                       bool appeared) {
    startPlayback = shouldStartPlayback();
    if (!appeared) {
        isVideoMuted = true;
        return;
    }
    isVideoMuted = userTapToMuteVideo_;
    log(PeAnalytics::Event::preview_screen_viewed, initialAnalytics);
    auto operation = selectedDance.get().previewOperation;
    if (!operation) return;
    operation->start([weak =
                          weak_from_this()](const platform::Result<std::filesystem::path>& file) {
        if (file)
            runOnMainLoop(platform::bindWeak(weak, &PreviewViewModel::previewMovieLoaded, *file));
    });
}

void PreviewViewModel::previewMovieLoaded(const std::filesystem::path& url) {
    previewMovie_ = url;
    auto current = videoUrl.get();
    videoUrl = current ? *current : url;
    startPlayback = shouldStartPlayback();
}

void PreviewViewModel::sceneStaged() {
    sceneViewIsHidden = false;
    loading = false;
    enableLooping = false;
}

void PreviewViewModel::sceneStarted() {
    startPlayback = false;
}

void PreviewViewModel::dictionaryChanged(const DataStore::ItemDictionary& dictionary) {
    latestDictionary_ = dictionary;
    composePreparedScene();
    checkWaitFailure();
}

void PreviewViewModel::selectedDanceChanged(const DanceModel& dance) {
    latestDance_ = dance;
    composePreparedScene();
    checkWaitFailure();
}

void PreviewViewModel::virtualObjectChanged(const std::shared_ptr<VirtualObject>& object) {
    latestObject_ = object;
    composePreparedScene();
}

void PreviewViewModel::composePreparedScene() {
    if (!latestDictionary_ || !latestDance_ || !latestObject_) return;
    const auto& dictionary = *latestDictionary_;
    if (dictionary.empty()) return;
    auto parsed = dictionary.find(*latestDance_);
    if (parsed == dictionary.end() || !*latestObject_) {
        preparedScene = std::nullopt;
        return;
    }
    videoUrl = parsed->second.soundUrl;
    preparedScene = PreparedScene{parsed->second, *latestObject_};
}

void PreviewViewModel::prepareVideoGeneration(const std::optional<PreparedScene>& scene) {
    if (scene) {
        const bool same = production_ && production_->videoGenerationInfo().preparedScene == *scene;
        if (!same) {
            PreparedScene own{scene->parsedDanceModel, previewProductionNode(scene->virtualObject)};
            if (production_ && production_ != handedOver_) services_.cancelProduction(*production_);
            production_ = VideoGenerationModel::make(VideoGenerationInfo{std::move(own)});
            services_.startProduction(*production_);
        }
    }
    dancesPreviewViewModel_->preparedScene = scene;
}

void PreviewViewModel::tapMainButton() {
    dispatch::assertMainThread();
    loading = true;
    // A dance that failed to prepare before is tried again for this wait.
    const auto dance = selectedDance.get();
    if (!dataStore_->itemDictionary.get().count(dance) && !dataStore_->isLoading(dance.identifier))
        dataStore_->load(dance);
    cancellablePreparedScene_ = platform::reactive::observe(
        preparedScene.publisher()
            .filter([](const std::optional<PreparedScene>& scene) { return scene.has_value(); })
            .debounce(sceneWaitDebounce, dispatch::mainQueue()),
        dispatch::mainQueue(), this, &PreviewViewModel::sceneReady);
    checkWaitFailure();
}

void PreviewViewModel::checkWaitFailure() {
    // The spinner shows for a main-button wait, and from the avatar's thumbnail until the
    // avatar is staged: either way it ends when the dance cannot be prepared.
    if (!cancellablePreparedScene_.isActive() && !loading.get()) return;
    const auto dance = selectedDance.get();
    if (dataStore_->itemDictionary.get().count(dance) || dataStore_->isLoading(dance.identifier))
        return;
    auto failure = dataStore_->failure(dance);
    if (!failure) return;
    cancellablePreparedScene_.cancel();
    loading = false;
    // The person gets a plain sentence; the cause goes to the log. The dance's own movie plays
    // instead of the scene that cannot be staged.
    KLOG_INFO("The dance " + dance.name + " could not be prepared: " + failure->describe());
    enableLooping = true;
    startPlayback = shouldStartPlayback();
    Alert failed;
    failed.title = platform::system::localized("alertDancePreparationFailedTitle");
    failed.style = Alert::Style::alert;
    failed.first = Alert::Action{platform::system::localized("alertButtonOk"),
                                 Alert::Action::Style::defaultStyle, nullptr};
    alert = failed;
}

void PreviewViewModel::sceneReady(const std::optional<PreparedScene>& scene) {
    startVideoGeneration(*scene);
}

void PreviewViewModel::startVideoGeneration(const PreparedScene& scene) {
    loading = false;
    auto model = production_;
    if (!model) {
        PreparedScene own{scene.parsedDanceModel, previewProductionNode(scene.virtualObject)};
        model = VideoGenerationModel::make(VideoGenerationInfo{std::move(own)});
    }
    handedOver_ = model;
    ProcessingViewModel::Services processing;
    processing.startProduction = services_.startProduction;
    processing.cancelProduction = services_.cancelProduction;
    segueType = SegueType{SegueType::Kind::processing,
                          ProcessingViewModel::make(model, sharingAnalytics_, processing)};
    cancellablePreparedScene_.cancel();
}

void PreviewViewModel::tapPickImage() {
    dispatch::assertMainThread();
    isVideoMuted = true;
    log(PeAnalytics::Event::select_image_button_clicked, sharingAnalytics_);
    segueType = SegueType{SegueType::Kind::avatars, nullptr};
}

void PreviewViewModel::soundControlTapped() {
    dispatch::assertMainThread();
    const bool muted = !isVideoMuted.get();
    isVideoMuted = muted;
    userTapToMuteVideo_ = muted;
    auto properties = sharingAnalytics_;
    properties.insert_or_assign(Key::status, muted);
    log(PeAnalytics::Event::sound_button_clicked, properties);
}

void PreviewViewModel::avatarModelChanged(const std::optional<AvatarModel>& avatar) {
    if (!avatar) {
        if (selectedAvatarModel.get()) avatarCleared();
        return;
    }
    if (selectedAvatarModel.get() == avatar) return;
    for (const auto& [key, value] : avatar->analyticParams)
        sharingAnalytics_.insert_or_assign(key, value);
    selectedAvatarModel = avatar;
    auto operation = avatar->thumbnailOperation;
    operation.start(
        [weak = weak_from_this()](const platform::Result<platform::image::Image>& image) {
            std::optional<platform::image::Image> value;
            if (image) value = *image;
            runOnMainLoop(platform::bindWeak(weak, &PreviewViewModel::thumbnailLoaded, value));
        });
}

void PreviewViewModel::avatarCleared() {
    // The selected avatar is gone (deleted, or the selection cleared): the screen goes back
    // to its state without an avatar. Its scene went with its node; nothing may produce it.
    selectedAvatarModel = std::nullopt;
    cancellablePreparedScene_.cancel();
    loading = false;
    if (production_ && production_ != handedOver_) services_.cancelProduction(*production_);
    production_.reset();
    sceneViewIsHidden = true;
    // The card shows the dance's movie again, not the scene's sound file.
    videoUrl = previewMovie_;
    selectedImage = std::nullopt;
    startPlayback = shouldStartPlayback();
}

void PreviewViewModel::thumbnailLoaded(const std::optional<platform::image::Image>& image) {
    if (!image) {
        selectedImage = std::nullopt;
        return;
    }
    loading = true;
    selectedImage = image;
    checkWaitFailure();  // the dance may have failed already
}

void PreviewViewModel::didSelectAvatar(const PeAnalytics::Properties& listAnalytics,
                                       const AvatarModel& avatar) {
    dispatch::assertMainThread();
    sharingAnalytics_ = listAnalytics;
    sharingAnalytics_.insert_or_assign(Key::screen_name, std::string(screenName));
    // The list publishes its selection before it hands the avatar back, so the avatar may be
    // the selected one already: its keys and the picture's state are merged again here, or the
    // list's analytics would drop them for the rest of the road.
    for (const auto& [key, value] : avatar.analyticParams)
        sharingAnalytics_.insert_or_assign(key, value);
    sharingAnalytics_.insert_or_assign(Key::image_selected, selectedImage.get().has_value());
    avatarModelChanged(avatar);
}

void PreviewViewModel::didScrollToDance(const DanceModel& dance) {
    dispatch::assertMainThread();
    for (const auto& [key, value] : dance.analyticProperties)
        sharingAnalytics_.insert_or_assign(key, value);
    log(PeAnalytics::Event::did_scroll_to_dance, sharingAnalytics_);
    selectedDance = dance;
}

}  // namespace korvane
