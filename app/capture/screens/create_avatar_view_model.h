#pragma once
// CreateAvatarViewModel: the state machine behind the avatar photo capture. It walks the user
// through five photos in a fixed order (body front, body back, face front, face profile, the
// other face profile), decides when the camera may run, checks each captured photo with the
// face or body-pose detection, keeps the last photo of every step, raises the leave-scanning
// confirmation, reports the flow's analytics events, and after the fifth photo hands the scan
// to the avatar store.
//
// The flow ends with `finish` only once the scan is stored, and stores it once: a failed store,
// or a photo missing at the end, is shown as an alert and the photos stay for another try. A photo
// that could not be checked because the detector's model is missing is refused, and the alert says
// why.
//
// Threads: main loop only (asserted). Subscriptions deliver on the main loop one turn after the
// change; detection results arrive there too. Every closure it hands out holds it weakly.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/capture/access_checker.h"
#include "app/capture/capture_delegates.h"
#include "app/capture/photo_capture.h"
#include "app/capture/photo_checker.h"
#include "app/capture/vision_detector.h"
#include "app/core/alert.h"
#include "app/qubo/user_scan.h"
#include "platform/base/cancellable.h"
#include "platform/base/result.h"
#include "platform/reactive/published.h"

namespace korvane {

class CreateAvatarViewModel : public CameraViewControllerDelegate,
                              public CameraPreviewDelegate,
                              public AccessPhotoAudioViewDelegate,
                              public std::enable_shared_from_this<CreateAvatarViewModel> {
  public:
    enum class PhotoStep { bodyFront = 0, bodyBack, faceFront, faceProfile, faceProfileAlt };
    enum class PreviewMode { enable, disable, wrongPhoto };
    enum class SegueType { iOSSettings, close, finish };

    struct Services {
        // Stores the scan and makes the "processing" avatar record; gives the new avatar's id.
        std::function<platform::Result<std::string>(const UserScan&)> storeScan;
        std::shared_ptr<AccessChecker> accessChecker;
        // The detections (VisionDetector::detectFaces and detectBodyPose in the app); make()
        // stops the process without both.
        std::function<void(const platform::image::Image&,
                           VisionDetector::Completion<FaceObservation>)>
            detectFaces;
        std::function<void(const platform::image::Image&,
                           VisionDetector::Completion<HumanBodyPoseObservation>)>
            detectBodyPose;
    };

    static constexpr const char* debugEnableDefaultScanKey = "debugEnableDefaultScan";

    static std::shared_ptr<CreateAvatarViewModel> make(Services services);
    ~CreateAvatarViewModel() override;
    CreateAvatarViewModel(const CreateAvatarViewModel&) = delete;
    CreateAvatarViewModel& operator=(const CreateAvatarViewModel&) = delete;

    // Published state; a new subscriber gets the current value first.
    template <class T>
    using Publisher = platform::reactive::Publisher<T>;
    Publisher<PhotoStep> currentStepPublisher() const { return currentStep_.publisher(); }
    PhotoStep currentStep() const { return currentStep_.get(); }
    Publisher<bool> isCameraAccessGrantedPublisher() const {
        return isCameraAccessGranted_.publisher();
    }
    bool isCameraAccessGranted() const { return isCameraAccessGranted_.get(); }
    Publisher<std::optional<platform::image::Image>> currentTakenImagePublisher() const {
        return currentTakenImage_.publisher();
    }
    std::optional<platform::image::Image> currentTakenImage() const {
        return currentTakenImage_.get();
    }
    Publisher<bool> enableCameraPublisher() const { return enableCamera_.publisher(); }
    bool enableCamera() const { return enableCamera_.get(); }
    Publisher<std::optional<SegueType>> segueTypePublisher() const {
        return segueType_.publisher();
    }
    std::optional<SegueType> segueType() const { return segueType_.get(); }
    Publisher<PreviewMode> previewModePublisher() const { return previewMode_.publisher(); }
    PreviewMode previewMode() const { return previewMode_.get(); }
    Publisher<std::optional<Alert>> alertPublisher() const { return alert_.publisher(); }
    std::optional<Alert> alert() const { return alert_.get(); }
    bool viewIsAppeared() const { return viewIsAppeared_.get(); }
    // Set by the screen: true on will-appear, false on did-disappear.
    void setViewIsAppeared(bool appeared) { viewIsAppeared_.set(appeared); }

    // The last photo of each step, accepted or not.
    const std::map<PhotoStep, PhotoWithParams>& dictionary() const { return dictionary_; }

    // The camera screen's photo: checks it, then stores it for the current step.
    void didCapture(const PhotoWithParams& photo) override;
    // The review's buttons.
    void tapNext() override;
    void tapRetake() override;
    // The permission view's buttons.
    void tapCamera() override;
    void tapAudio() override {}
    // The close button: leaves at once on the first step, else asks.
    void close();

  private:
    explicit CreateAvatarViewModel(Services services);
    void subscribe();
    void storePhoto(const PhotoWithParams& photo, bool accepted);
    void faceChecked(const PhotoWithParams& photo,
                     const DetectionOutcome<FaceObservation>& outcome);
    void bodyChecked(const PhotoWithParams& photo, PhotoChecker::DetectionType type,
                     const DetectionOutcome<HumanBodyPoseObservation>& outcome);
    std::optional<UserScan> makeUserScan() const;
    void finishScan();
    void cancelScanning();
    void updateCameraPermission(bool granted);
    void updateEnableCamera();
    void showNoDetectorAlert();
    void showAlert(const std::string& titleKey, const std::string& messageKey);

    const Services services_;
    platform::reactive::Published<PhotoStep> currentStep_{PhotoStep::bodyFront};
    platform::reactive::Published<bool> isCameraAccessGranted_{false};
    platform::reactive::Published<std::optional<platform::image::Image>> currentTakenImage_;
    platform::reactive::Published<bool> enableCamera_{false};
    platform::reactive::Published<std::optional<SegueType>> segueType_;
    platform::reactive::Published<PreviewMode> previewMode_{PreviewMode::disable};
    platform::reactive::Published<std::optional<Alert>> alert_;
    platform::reactive::Published<bool> viewIsAppeared_{false};
    std::map<PhotoStep, PhotoWithParams> dictionary_;
    platform::CancellableSet cancellable_;
};

using PhotoStep = CreateAvatarViewModel::PhotoStep;

// The steps in order.
constexpr PhotoStep kAllPhotoSteps[] = {PhotoStep::bodyFront, PhotoStep::bodyBack,
                                        PhotoStep::faceFront, PhotoStep::faceProfile,
                                        PhotoStep::faceProfileAlt};
// From a raw value 0...4; none outside.
std::optional<PhotoStep> photoStepFromRawValue(int raw);
// The step after this one; after the last, the first.
PhotoStep next(PhotoStep step);
// The case name, also the analytics value ("bodyFront", ...).
std::string_view analyticsValue(PhotoStep step);
// The localized title's key; both profile steps share one.
std::string_view titleKey(PhotoStep step);
std::string title(PhotoStep step);
// The example picture's image name, and whether it is shown mirrored (the other profile).
std::string_view exampleImageName(PhotoStep step);
bool exampleImageFlipped(PhotoStep step);
bool isFaceStep(PhotoStep step);

}  // namespace korvane
