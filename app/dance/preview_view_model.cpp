#include "app/dance/preview_view_model.h"

#include "app/core/console_line.h"
#include "app/core/logger.h"
#include "app/dance/processing_view_model.h"
#include "app/dance/video_generation_model.h"
#include "app/dance/virtual_object.h"
#include "platform/dispatch/main_loop.h"
#include "platform/dispatch/sequence_checker.h"
#include "platform/system/bundle.h"

namespace korvane {

namespace dispatch = platform::dispatch;
using Key = PeAnalytics::PropertyKey;

namespace {

std::string previewText(const std::string& key) {
    return platform::system::Bundle::main().localizedString(key);
}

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
    if (!services_.startProduction)
        services_.startProduction = [](VideoGenerationModel& model) { model.start(); };
    if (!services_.cancelProduction)
        services_.cancelProduction = [](VideoGenerationModel& model) { model.cancel(); };
    dataStore_ = services_.dataStore ? services_.dataStore : DataStore::make();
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
    std::weak_ptr<PreviewViewModel> weak = weak_from_this();
    auto main = dispatch::mainQueue();
    auto pager = dancesPreviewViewModel();

    // 1. The thumbnail decides the button title, the main button and the looping movie.
    cancellable_.insert(selectedImage.publisher().receiveOn(main).sink([weak](const auto& image) {
        auto self = weak.lock();
        if (!self) return;
        const bool present = image.has_value();
        self->imageButtonTitle = previewText(present ? "previewChangeAvatar" : "previewAddAvatar");
        self->isMainButtonEnable = present;
        self->enableLooping = !present || self->selectedDanceFailed();
        self->sharingAnalytics_.insert_or_assign(Key::image_selected, present);
    }));
    // 2. The selected avatar.
    cancellable_.insert(
        services_.avatarModel.receiveOn(main).sink([weak](const std::optional<AvatarModel>& a) {
            if (auto self = weak.lock()) self->avatarModelChanged(a);
        }));
    // 3. Mute state to the pager.
    cancellable_.insert(isVideoMuted.publisher().receiveOn(main).sink([weak](const bool& muted) {
        auto self = weak.lock();
        if (self) self->dancesPreviewViewModel_->isVideoMuted = muted;
    }));
    // 4. On screen or not: playback, mute, the viewed event and the dance's movie.
    cancellable_.insert(viewIsAppeared.publisher().receiveOn(main).sink(
        [weak, initialAnalytics](const bool& appeared) {
            auto self = weak.lock();
            if (!self) return;
            self->startPlayback = self->shouldStartPlayback();
            if (!appeared) {
                self->isVideoMuted = true;
                return;
            }
            self->isVideoMuted = self->userTapToMuteVideo_;
            self->log(PeAnalytics::Event::preview_screen_viewed, initialAnalytics);
            auto operation = self->selectedDance.get().previewOperation;
            if (!operation) return;
            operation->start([weak](const platform::Result<std::filesystem::path>& file) {
                if (!file) return;
                runOnMainLoop([weak, url = *file] {
                    auto self = weak.lock();
                    if (!self) return;
                    auto current = self->videoUrl.get();
                    self->videoUrl = current ? *current : url;
                    self->startPlayback = self->shouldStartPlayback();
                });
            });
        }));
    // 5. A scene was staged: the scene shows instead of the movie.
    cancellable_.insert(pager->isAnimationAdded.publisher()
                            .receiveOn(main)
                            .filter([](const bool& added) { return added; })
                            .sink([weak](const bool&) {
                                auto self = weak.lock();
                                if (!self) return;
                                self->sceneViewIsHidden = false;
                                self->loading = false;
                                self->enableLooping = false;
                            }));
    // 6. The staged dance (re)started: the scene plays the sound, the movie stops.
    cancellable_.insert(
        pager->isAnimationStarted.publisher().receiveOn(main).sink([weak](const bool&) {
            if (auto self = weak.lock()) self->startPlayback = false;
        }));
    // 7. Every scene: the speculative production and the pager's scene.
    cancellable_.insert(preparedScene.publisher().receiveOn(main).sink(
        [weak](const std::optional<PreparedScene>& scene) {
            if (auto self = weak.lock()) self->prepareVideoGeneration(scene);
        }));
    // 8. The latest of parsed dances, selected dance and avatar node make the scene.
    cancellable_.insert(dataStore_->itemDictionary.publisher().receiveOn(main).sink(
        [weak](const DataStore::ItemDictionary& dictionary) {
            auto self = weak.lock();
            if (!self) return;
            self->latestDictionary_ = dictionary;
            self->composePreparedScene();
            self->checkWaitFailure();
        }));
    cancellable_.insert(
        selectedDance.publisher().receiveOn(main).sink([weak](const DanceModel& dance) {
            auto self = weak.lock();
            if (!self) return;
            self->latestDance_ = dance;
            self->composePreparedScene();
            self->checkWaitFailure();
        }));
    cancellable_.insert(services_.virtualObject.receiveOn(main).sink(
        [weak](const std::shared_ptr<VirtualObject>& object) {
            auto self = weak.lock();
            if (!self) return;
            self->latestObject_ = object;
            self->composePreparedScene();
        }));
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
    std::weak_ptr<PreviewViewModel> weak = weak_from_this();
    cancellablePreparedScene_ =
        preparedScene.publisher()
            .filter([](const std::optional<PreparedScene>& scene) { return scene.has_value(); })
            .debounce(sceneWaitDebounce, dispatch::mainQueue())
            .receiveOn(dispatch::mainQueue())
            .sink([weak](const std::optional<PreparedScene>& scene) {
                if (auto self = weak.lock()) self->startVideoGeneration(*scene);
            });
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
    failed.title = previewText("alertDancePreparationFailedTitle");
    failed.style = Alert::Style::alert;
    failed.first =
        Alert::Action{previewText("alertButtonOk"), Alert::Action::Style::defaultStyle, nullptr};
    alert = failed;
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
    if (!avatar) return;
    if (selectedAvatarModel.get() == avatar) return;
    for (const auto& [key, value] : avatar->analyticParams)
        sharingAnalytics_.insert_or_assign(key, value);
    selectedAvatarModel = avatar;
    std::weak_ptr<PreviewViewModel> weak = weak_from_this();
    auto operation = avatar->thumbnailOperation;
    operation.start([weak](const platform::Result<platform::image::Image>& image) {
        std::optional<platform::image::Image> value;
        if (image) value = *image;
        runOnMainLoop([weak, value] {
            auto self = weak.lock();
            if (!self) return;
            if (!value) {
                self->selectedImage = std::nullopt;
                return;
            }
            self->loading = true;
            self->selectedImage = value;
            self->checkWaitFailure();  // the dance may have failed already
        });
    });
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
