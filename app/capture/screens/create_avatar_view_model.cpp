/*
 * Holds the state of the five-step avatar capture and the helpers that map each PhotoStep to its
 * raw value, analytics value, title and example picture. make() checks the detection services,
 * then subscribes to camera access, app foreground and background, and its own appearance and
 * preview values, which together produce enableCamera. A capture goes to face or body-pose
 * detection, and the result is stored for the step and turned into a preview mode. tapNext
 * advances the step, and on the last step finishScan checks for every photo, stores the scan, and
 * publishes the finish segue. close() and tapCamera publish segues or alerts that the controller
 * acts on.
 */
#include "app/capture/screens/create_avatar_view_model.h"

#include "app/capture/photo_checker.h"
#include "app/core/console_line.h"
#include "app/core/logger.h"
#include "app/core/pe_analytics.h"
#include "platform/base/bind_weak.h"
#include "platform/base/fatal.h"
#include "platform/dispatch/main_loop.h"
#include "platform/dispatch/notification_center.h"
#include "platform/dispatch/sequence_checker.h"
#include "platform/storage/user_defaults.h"
#include "platform/system/application.h"
#include "platform/system/localized_strings.h"

namespace korvane {

namespace {

using Key = PeAnalytics::PropertyKey;
using AccessStatus = AccessChecker::Status;

}  // namespace

std::optional<PhotoStep> photoStepFromRawValue(int raw) {
    // Only 0 to 4 are valid, one per step; anything else gives nullopt.
    if (raw < 0 || raw > 4) return std::nullopt;
    return static_cast<PhotoStep>(raw);
}

PhotoStep next(PhotoStep step) {
    // Wraps after the last value: (4 + 1) % 5 = 0. tapNext never calls it on faceProfileAlt.
    return static_cast<PhotoStep>((static_cast<int>(step) + 1) % 5);
}

std::string_view analyticsValue(PhotoStep step) {
    switch (step) {
        case PhotoStep::bodyFront:
            return "bodyFront";
        case PhotoStep::bodyBack:
            return "bodyBack";
        case PhotoStep::faceFront:
            return "faceFront";
        case PhotoStep::faceProfile:
            return "faceProfile";
        case PhotoStep::faceProfileAlt:
            return "faceProfileAlt";
    }
    // Reached only for a value outside the enum, which photoStepFromRawValue never produces.
    return "";
}

std::string_view titleKey(PhotoStep step) {
    switch (step) {
        case PhotoStep::bodyFront:
            return "photoStepBodyFront";
        case PhotoStep::bodyBack:
            return "photoStepBodyBack";
        case PhotoStep::faceFront:
            return "photoStepFaceFront";
        case PhotoStep::faceProfile:
        // Both profile steps share one title.
        case PhotoStep::faceProfileAlt:
            return "photoStepFaceProfile";
    }
    return "";
}

std::string title(PhotoStep step) {
    return platform::system::localized(std::string(titleKey(step)));
}

std::string_view exampleImageName(PhotoStep step) {
    switch (step) {
        case PhotoStep::bodyFront:
            return "picBodyFront";
        case PhotoStep::bodyBack:
            return "picBodyBack";
        case PhotoStep::faceFront:
            return "picFaceFront";
        case PhotoStep::faceProfile:
        case PhotoStep::faceProfileAlt:
            return "picFaceProfile";
    }
    return "";
}

bool exampleImageFlipped(PhotoStep step) {
    return step == PhotoStep::faceProfileAlt;
}

bool isFaceStep(PhotoStep step) {
    return step == PhotoStep::faceFront || step == PhotoStep::faceProfile ||
           step == PhotoStep::faceProfileAlt;
}

std::shared_ptr<CreateAvatarViewModel> CreateAvatarViewModel::make(Services services) {
    // Stops the program unless both detections are present, before any object is built.
    platform::dispatch::assertMainThread();
    if (!services.detectFaces || !services.detectBodyPose) {
        platform::fatal("CreateAvatarViewModel needs its face and body-pose detections");
    }
    std::shared_ptr<CreateAvatarViewModel> model(new CreateAvatarViewModel(std::move(services)));
    // subscribe runs only after the shared_ptr owns the model, since its callbacks are bound
    // weakly to it.
    model->subscribe();
    return model;
}

CreateAvatarViewModel::CreateAvatarViewModel(Services services) : services_(std::move(services)) {}

CreateAvatarViewModel::~CreateAvatarViewModel() {
    printConsoleLine("deinit CreateAvatarViewModel");
}

void CreateAvatarViewModel::subscribe() {
    using platform::bindWeak;
    using platform::reactive::observe;
    using Self = CreateAvatarViewModel;
    auto main = platform::dispatch::mainQueue();
    cancellable_.insert(
        observe(services_.accessChecker->videoAccessStatusPublisher().map(
                    [](const AccessStatus& status) { return status == AccessStatus::authorized; }),
                main, this, &Self::updateCameraPermission));
    auto& center = platform::dispatch::NotificationCenter::defaultCenter();
    using platform::system::Application;
    // Backgrounding counts as the view going away, which drops enableCamera; foregrounding
    // restores it.
    cancellable_.insert(center.addObserver(Application::sceneDidEnterBackgroundNotification,
                                           bindWeak(this, &Self::setViewIsAppeared, false), main));
    cancellable_.insert(center.addObserver(Application::sceneWillEnterForegroundNotification,
                                           bindWeak(this, &Self::setViewIsAppeared, true), main));
    // The latest of both: a new value of either recomputes the camera switch.
    cancellable_.insert(
        observe(viewIsAppeared_.publisher(), main, this, &Self::updateEnableCamera));
    // The handler ignores the value it receives and recomputes from the stored flags.
    cancellable_.insert(observe(previewMode_.publisher(), main, this, &Self::updateEnableCamera));
}

void CreateAvatarViewModel::updateCameraPermission(bool granted) {
    isCameraAccessGranted_.set(granted);
    // A grant switches the camera on at once. A refusal leaves enableCamera as it was, and only
    // updateEnableCamera lowers it.
    if (granted) enableCamera_.set(true);
}

void CreateAvatarViewModel::updateEnableCamera() {
    // Example: access granted but the view not appeared gives false.
    enableCamera_.set(isCameraAccessGranted_.get() && viewIsAppeared_.get());
}

void CreateAvatarViewModel::didCapture(const PhotoWithParams& photo) {
    platform::dispatch::assertMainThread();
    // With the debug default set, the photo is stored as accepted without any detection.
    if (platform::storage::UserDefaults::standard().boolValue(debugEnableDefaultScanKey)) {
        storePhoto(photo, true);
        return;
    }
    const PhotoStep step = currentStep();
    if (isFaceStep(step)) {
        services_.detectFaces(photo.image,
                              platform::bindWeak(this, &CreateAvatarViewModel::faceChecked, photo));
        return;
    }
    // Every step that is not a face step is one of the two body steps, so only bodyFront and
    // bodyBack are possible here.
    const auto type = step == PhotoStep::bodyFront ? PhotoChecker::DetectionType::bodyFront
                                                   : PhotoChecker::DetectionType::bodyBack;
    services_.detectBodyPose(
        photo.image, platform::bindWeak(this, &CreateAvatarViewModel::bodyChecked, photo, type));
}

void CreateAvatarViewModel::faceChecked(const PhotoWithParams& photo,
                                        const DetectionOutcome<FaceObservation>& outcome) {
    PhotoChecker().checkFace(outcome, [&](bool accepted) { storePhoto(photo, accepted); });
    // A missing detector still lets checkFace decide on the photo, and the alert is shown in
    // addition.
    if (outcome.problem == DetectionProblem::noDetector) showNoDetectorAlert();
}

void CreateAvatarViewModel::bodyChecked(const PhotoWithParams& photo,
                                        PhotoChecker::DetectionType type,
                                        const DetectionOutcome<HumanBodyPoseObservation>& outcome) {
    PhotoChecker().checkBody(
        outcome, [&](bool accepted) { storePhoto(photo, accepted); }, type);
    if (outcome.problem == DetectionProblem::noDetector) showNoDetectorAlert();
}

void CreateAvatarViewModel::storePhoto(const PhotoWithParams& photo, bool accepted) {
    KLOG_INFO("Photo for " + std::string(analyticsValue(currentStep())) +
              (accepted ? " accepted" : " refused"));
    // A retake replaces the step's earlier photo. Refused photos are stored too, so they count as
    // present in finishScan.
    dictionary_.insert_or_assign(currentStep(), photo);
    currentTakenImage_.set(photo.image);
    // The image is published before the mode.
    previewMode_.set(accepted ? PreviewMode::enable : PreviewMode::wrongPhoto);
}

void CreateAvatarViewModel::tapNext() {
    platform::dispatch::assertMainThread();
    const PhotoStep step = currentStep();
    if (step == PhotoStep::faceProfileAlt) {
        finishScan();
        return;
    }
    std::string cameraType;
    // The analytics camera type is empty when the step has no stored photo.
    if (auto found = dictionary_.find(step); found != dictionary_.end()) {
        cameraType = std::string(cameraTypeRawValue(found->second.params.cameraType));
    }
    PeAnalytics::log(PeAnalytics::Event::create_avatar_pasted_step,
                     {{Key::create_avatar_pasted_step, std::string(analyticsValue(step))},
                      {Key::camera_type, cameraType}});
    // The next step starts with the review hidden.
    currentStep_.set(next(step));
    previewMode_.set(PreviewMode::disable);
}

void CreateAvatarViewModel::finishScan() {
    // Stored once: a second tap on "Next" that arrives before the screen has gone (a double
    // click handled in one turn of the main loop) makes no second avatar.
    if (segueType_.get() == SegueType::finish) return;
    // The first step without a photo becomes the current step, and the user is told.
    for (PhotoStep step : kAllPhotoSteps) {
        if (dictionary_.contains(step)) continue;
        // Back to the first step without a photo; the others stay.
        KLOG_ERROR("Avatar scan not sent: no photo for " + std::string(analyticsValue(step)));
        currentStep_.set(step);
        previewMode_.set(PreviewMode::disable);
        showAlert("alertScanMissingPhotoTitle", "alertScanMissingPhotoSubtitle");
        return;
    }
    auto stored = services_.storeScan(*makeUserScan());
    // A failed store shows an alert and leaves the segue unset, so Next can be tapped again.
    if (!stored) {
        KLOG_ERROR("Avatar scan not stored: " + stored.error().describe());
        showAlert("alertScanNotStoredTitle", "alertScanNotStoredSubtitle");
        return;
    }
    segueType_.set(SegueType::finish);
}

std::optional<UserScan> CreateAvatarViewModel::makeUserScan() const {
    // Gives a pointer to the stored photo, or null when the step has none; a single null makes the
    // whole scan nullopt.
    auto photo = [this](PhotoStep step) -> const PhotoWithParams* {
        auto found = dictionary_.find(step);
        return found == dictionary_.end() ? nullptr : &found->second;
    };
    const auto* bodyFront = photo(PhotoStep::bodyFront);
    const auto* bodyBack = photo(PhotoStep::bodyBack);
    const auto* faceFront = photo(PhotoStep::faceFront);
    const auto* faceProfile = photo(PhotoStep::faceProfile);
    const auto* faceProfileAlt = photo(PhotoStep::faceProfileAlt);
    if (!bodyFront || !bodyBack || !faceFront || !faceProfile || !faceProfileAlt) {
        return std::nullopt;
    }
    UserScan scan;
    scan.bodyFront = bodyFront->image;
    scan.bodyBack = bodyBack->image;
    // Body parameters come from bodyFront and face parameters from faceFront.
    scan.bodyParams = bodyFront->params;
    scan.faceFront = faceFront->image;
    scan.faceProfile = faceProfile->image;
    scan.faceProfileAlt = faceProfileAlt->image;
    scan.faceParams = faceFront->params;
    // Files are numbered within each set: body 00001–00002 and face 00001–00003.
    scan.bodyFrontName = "00001.jpg";
    scan.bodyBackName = "00002.jpg";
    scan.faceFrontName = "00001.jpg";
    scan.faceProfileName = "00002.jpg";
    scan.faceProfileNameAlt = "00003.jpg";
    scan.paramsName = "camera_parameters.json";
    return scan;
}

void CreateAvatarViewModel::tapRetake() {
    // The step stays the same, so the next capture replaces this step's photo.
    previewMode_.set(PreviewMode::disable);
}

void CreateAvatarViewModel::tapCamera() {
    switch (services_.accessChecker->videoAccessStatus()) {
        case AccessStatus::restricted:
        case AccessStatus::denied:
            segueType_.set(SegueType::iOSSettings);
            break;
        case AccessStatus::notDetermined:
            // A new status arrives through videoAccessStatusPublisher and reaches
            // updateCameraPermission.
            services_.accessChecker->requestAccess(AccessChecker::MediaType::video);
            break;
        case AccessStatus::authorized:
            break;
    }
}

void CreateAvatarViewModel::close() {
    platform::dispatch::assertMainThread();
    // On the first step the screen closes at once; on later steps an action sheet asks first.
    if (currentStep() == PhotoStep::bodyFront) {
        segueType_.set(SegueType::close);
        return;
    }
    Alert alert;
    alert.style = Alert::Style::actionSheet;
    alert.title = platform::system::localized("alertCloseAvatarScanningTitle");
    alert.message = platform::system::localized("alertCloseAvatarScanningSubtitle");
    alert.first = Alert::Action{platform::system::localized("alertButtonCancelScanning"),
                                Alert::Action::Style::defaultStyle,
                                platform::bindWeak(this, &CreateAvatarViewModel::cancelScanning)};
    // The continue action does nothing, so the scan simply goes on.
    alert.second = Alert::Action{platform::system::localized("alertButtonContinueScanning"),
                                 Alert::Action::Style::defaultStyle, [] {}};
    alert_.set(alert);
}

void CreateAvatarViewModel::cancelScanning() {
    PeAnalytics::log(
        PeAnalytics::Event::create_avatar_screen_closed,
        {{Key::create_avatar_pasted_step, std::string(analyticsValue(currentStep()))}});
    segueType_.set(SegueType::close);
}

void CreateAvatarViewModel::showNoDetectorAlert() {
    showAlert("alertPhotoCheckUnavailableTitle", "alertPhotoCheckUnavailableSubtitle");
}

void CreateAvatarViewModel::showAlert(const std::string& titleKey, const std::string& messageKey) {
    Alert alert;
    alert.style = Alert::Style::alert;
    alert.title = platform::system::localized(titleKey);
    alert.message = platform::system::localized(messageKey);
    // One OK action with an empty handler.
    alert.first = Alert::Action{
        platform::system::localized("alertButtonOk"), Alert::Action::Style::defaultStyle, {}};
    alert_.set(alert);
}

}  // namespace korvane
