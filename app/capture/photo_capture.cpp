/*
 * Runs a camera capture session that hands out one photo with its camera parameters on each
 * request. Setup, starting, stopping and flipping run on a serial session queue, while frame
 * delivery runs on a separate data output queue; each handler asserts it is on its own queue. A
 * mutex guards the fields that both queues and outside callers read. capture stores a completion
 * and arms an atomic flag. The synchronizer callback consumes the flag on the next video/depth
 * collection, copies the frame, builds the camera parameters once per camera and calls the
 * completion. stop and cancelCapture disarm a pending capture and answer it with none.
 */
#include "app/capture/photo_capture.h"

#include <variant>

#include "app/capture/camera_parameters_builder.h"
#include "app/capture/capture_devices.h"
#include "app/capture/pixel_buffer_utils.h"
#include "app/core/logger.h"
#include "platform/base/bind_weak.h"
#include "platform/capture/authorization.h"
#include "platform/capture/system_sound.h"
#include "platform/dispatch/main_loop.h"

namespace korvane {

namespace capture = platform::capture;
namespace dispatch = platform::dispatch;

// make passes Token{} to build this. The object must be owned by a shared_ptr, since later code
// takes weak_from_this and shared_from_this. Each sequence is bound to its queue so that
// assertCurrent can check which queue a method runs on.
PhotoCapture::PhotoCapture(Token, CameraLookup lookForCameras)
    : lookForCameras_(std::move(lookForCameras)),
      sessionQueue_(dispatch::makeSerialQueue("ru.n58rivers.Korvane.CameraSerialQueue")),
      dataOutputQueue_(dispatch::makeSerialQueue("video data queue")),
      session_(capture::CaptureSession::make()),
      videoDataOutput_(std::make_shared<capture::VideoDataOutput>()),
      depthDataOutput_(std::make_shared<capture::DepthDataOutput>()),
      sessionSequence_(*sessionQueue_),
      dataOutputSequence_(*dataOutputQueue_) {}

std::shared_ptr<PhotoCapture> PhotoCapture::make(CameraLookup lookForCameras) {
    // The default lookup loads the capture devices and ignores the result.
    if (!lookForCameras) lookForCameras = [] { (void)loadCaptureDevices(); };
    return std::make_shared<PhotoCapture>(Token{}, std::move(lookForCameras));
}

std::shared_ptr<capture::DeviceInput> PhotoCapture::deviceInput() const {
    // The getters copy under the mutex because both queues and outside callers read these fields.
    std::lock_guard lock(mutex_);
    return deviceInput_;
}

std::shared_ptr<capture::VideoPreviewLayer> PhotoCapture::videoLayer() const {
    std::lock_guard lock(mutex_);
    return videoLayer_;
}

std::optional<CameraParameters> PhotoCapture::params() const {
    std::lock_guard lock(mutex_);
    return params_;
}

CameraParameters::CameraType PhotoCapture::defaultCameraType() const {
    std::lock_guard lock(mutex_);
    return defaultCameraType_;
}

capture::CaptureDevicePtr PhotoCapture::captureDevice(capture::Position position) {
    using capture::DeviceType;
    const std::vector<DeviceType> types =
        position == capture::Position::front
            ? std::vector{DeviceType::builtInTrueDepthCamera, DeviceType::builtInDualCamera,
                          DeviceType::builtInWideAngleCamera}
            // At the back the wide-angle camera comes before the dual camera: back photos have no
            // depth.
            : std::vector{DeviceType::builtInTrueDepthCamera, DeviceType::builtInWideAngleCamera,
                          DeviceType::builtInDualCamera};
    auto devices = capture::discoverDevices(types, capture::MediaType::video, position);
    // A desktop often has one camera, a webcam facing the user: it serves whichever side
    // was asked for.
    if (devices.empty()) {
        // Falls back to a camera of any position when none faces the requested side.
        devices = capture::discoverDevices(types, capture::MediaType::video,
                                           capture::Position::unspecified);
    }
    return devices.empty() ? nullptr : devices.front();
}

void PhotoCapture::configureDevice(capture::CaptureDevice& device) {
    // Settings can be changed only while the device is locked. If locking fails, setup goes on
    // with the device unconfigured.
    auto locked = device.lockForConfiguration();
    if (!locked) {
        KLOG_INFO("setupCaptureSession error " + locked.error().describe());
        return;
    }
    if (device.isWhiteBalanceModeSupported(capture::WhiteBalanceMode::continuousAutoWhiteBalance)) {
        device.setWhiteBalanceMode(capture::WhiteBalanceMode::continuousAutoWhiteBalance);
    }
    if (device.isExposureModeSupported(capture::ExposureMode::continuousAutoExposure)) {
        device.setExposureMode(capture::ExposureMode::continuousAutoExposure);
    }
    if (device.isFocusModeSupported(capture::FocusMode::continuousAutoFocus)) {
        device.setFocusMode(capture::FocusMode::continuousAutoFocus);
    }
    // Caps automatic exposure at 1/100 s.
    device.setActiveMaxExposureDuration(platform::MediaTime{1, 100});
    device.unlockForConfiguration();
}

void PhotoCapture::setupCaptureSession(capture::Position position) {
    sessionSequence_.assertCurrent();
    // When no camera is found, deviceInput_ keeps its earlier value and that input is added again.
    if (auto device = captureDevice(position)) {
        configureDevice(*device);
        auto input = capture::DeviceInput::make(device);
        std::lock_guard lock(mutex_);
        // A failed DeviceInput::make clears deviceInput_, so startRunning later reports the camera
        // as unavailable.
        deviceInput_ = input ? *input : nullptr;
    }
    auto input = deviceInput();
    if (!input) return;
    if (session_->canAddInput(input)) session_->addInput(input);

    std::vector<std::shared_ptr<capture::CaptureOutput>> synchronized;
    if (session_->canAddOutput(videoDataOutput_)) {
        session_->addOutput(videoDataOutput_);
        synchronized.push_back(videoDataOutput_);
        // The video connection is configured only when the output was freshly added to this
        // session.
        configureVideoOutput(input->device()->position());
    }
    if (session_->canAddOutput(depthDataOutput_)) {
        session_->addOutput(depthDataOutput_);
        depthDataOutput_->setFilteringEnabled(false);
        if (auto connection = depthDataOutput_->connection(capture::MediaType::depthData)) {
            connection->setEnabled(true);
            connection->setVideoMirrored(true);
            connection->setVideoOrientation(capture::VideoOrientation::portrait);
            synchronized.push_back(depthDataOutput_);
        } else {
            KLOG_INFO("No AVCaptureConnection");
        }
    }
    // The synchronizer covers only the outputs that were added, and includes depth only when it
    // has a connection. Its callbacks arrive on dataOutputQueue_.
    outputSynchronizer_ = capture::DataOutputSynchronizer::make(synchronized);
    outputSynchronizer_->setDelegate(weak_from_this(), dataOutputQueue_);
}

void PhotoCapture::configureVideoOutput(capture::Position position) {
    sessionSequence_.assertCurrent();
    videoDataOutput_->setPixelFormat(platform::image::PixelFormat::bgra32);
    videoDataOutput_->setAlwaysDiscardsLateVideoFrames(true);
    videoConnection_ = videoDataOutput_->connection(capture::MediaType::video);
    if (!videoConnection_) return;
    videoConnection_->setCameraIntrinsicMatrixDeliveryEnabled(
        videoConnection_->isCameraIntrinsicMatrixDeliverySupported());
    videoConnection_->setVideoMirrored(position != capture::Position::back);
    videoConnection_->setVideoOrientation(capture::VideoOrientation::portrait);
}

void PhotoCapture::start(std::shared_ptr<PreviewHost> previewView,
                         std::function<void()> completion) {
    {
        std::lock_guard lock(mutex_);
        // The host is stored before any work is queued; the main-thread block in setupPreviewLayer
        // reads it later under the mutex.
        previewView_ = std::move(previewView);
    }
    // Setup and start run on the session queue, off the caller's thread.
    sessionQueue_->async(
        platform::bindWeak(this, &PhotoCapture::configureAndStart, std::move(completion)));
}

void PhotoCapture::configureAndStart(const std::function<void()>& completion) {
    sessionSequence_.assertCurrent();
    // Set up once; without a camera the next start looks again.
    if (!captureSessionSetuped_ || !deviceInput()) {
        // A camera named in the settings may have been connected since the last look.
        if (!deviceInput()) lookForCameras_();
        session_->beginConfiguration();
        setupCaptureSession(capture::Position::back);
        session_->setSessionPreset(capture::SessionPreset::photo);
        session_->commitConfiguration();
        captureSessionSetuped_ = true;
    }
    startIfAuthorized(completion);
}

void PhotoCapture::startIfAuthorized(std::function<void()> completion) {
    sessionSequence_.assertCurrent();
    // When the session is already running, nothing else happens and the completion is not called.
    if (session_->isRunning()) return;
    // Starting is queued again, behind any session work that is already pending, rather than run
    // inline.
    sessionQueue_->async(
        platform::bindWeak(this, &PhotoCapture::startRunning, std::move(completion)));
}

void PhotoCapture::startRunning(const std::function<void()>& completion) {
    sessionSequence_.assertCurrent();
    session_->setSessionPreset(capture::SessionPreset::photo);
    // Without video authorization the session stays stopped, and neither the completion nor the
    // unavailable handler is called.
    if (capture::authorizationStatus(capture::MediaType::video) !=
        capture::AuthorizationStatus::authorized) {
        session_->stopRunning();
        return;
    }
    if (!deviceInput()) {
        // Running without a camera would show black and arm captures that never end.
        KLOG_INFO("No camera: no usable capture device is connected or configured");
        session_->stopRunning();
        std::function<void()> unavailable;
        {
            std::lock_guard lock(mutex_);
            // The handler is copied under the lock and called outside it, so it may call
            // setUnavailableHandler without deadlocking the mutex.
            unavailable = unavailableHandler_;
        }
        if (unavailable) unavailable();
        return;
    }
    session_->startRunning();
    refreshDefaultCameraType();
    // The completion runs on the session queue, after the session has started.
    if (completion) completion();
    // The preview layer is created only once, on the first successful start.
    if (!previewSetuped_) {
        setupPreviewLayer();
        previewSetuped_ = true;
    }
}

void PhotoCapture::setupPreviewLayer() {
    sessionSequence_.assertCurrent();
    auto layer = capture::VideoPreviewLayer::make(session_);
    {
        std::lock_guard lock(mutex_);
        videoLayer_ = layer;
    }
    // Holds the capture object until attached. The layer follows its host's bounds from then on.
    dispatch::main().async([self = shared_from_this(), layer] {
        std::shared_ptr<PreviewHost> host;
        {
            std::lock_guard lock(self->mutex_);
            host = self->previewView_;
        }
        layer->setVideoGravity(capture::VideoGravity::resizeAspectFill);
        // Without a host the layer exists but is never attached.
        if (!host) return;
        layer->setFrame(host->bounds());
        host->addPreviewLayer(layer);
        std::weak_ptr<capture::VideoPreviewLayer> weakLayer = layer;
        // The observation is stored on this object. It holds the layer only weakly, so it does not
        // keep the layer alive.
        self->boundsObservation_ = host->observeBounds([weakLayer](platform::Rect bounds) {
            if (auto attached = weakLayer.lock()) attached->setFrame(bounds);
        });
    });
}

void PhotoCapture::refreshDefaultCameraType() {
    std::lock_guard lock(mutex_);
    if (!deviceInput_) return;
    // Every position other than front, including an unspecified webcam, counts as the back camera.
    defaultCameraType_ = deviceInput_->device()->position() == capture::Position::front
                             ? CameraParameters::CameraType::rgbFront
                             : CameraParameters::CameraType::rgbBack;
}

void PhotoCapture::stop() {
    // A pending capture is answered with none even when the session is not running.
    finishWithoutPhoto("the session stopped");
    if (!session_->isRunning()) return;
    sessionQueue_->async(platform::bindWeak(this, &PhotoCapture::stopRunning));
}

void PhotoCapture::stopRunning() {
    sessionSequence_.assertCurrent();
    session_->stopRunning();
}

void PhotoCapture::setUnavailableHandler(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    unavailableHandler_ = std::move(handler);
}

void PhotoCapture::cancelCapture(const std::string& reason) {
    finishWithoutPhoto(reason);
}

void PhotoCapture::flip(std::function<void()> completion) {
    std::weak_ptr<PhotoCapture> weakSelf = weak_from_this();
    // A flip holds this object only weakly. Its completion still runs on the main thread even if
    // the object is gone.
    sessionQueue_->async([weakSelf, completion = std::move(completion)] {
        if (auto self = weakSelf.lock()) self->switchCamera();
        dispatch::main().async([completion] {
            if (completion) completion();
        });
    });
}

void PhotoCapture::switchCamera() {
    sessionSequence_.assertCurrent();
    {
        std::lock_guard lock(mutex_);
        // Cleared so that the next photo rebuilds the parameters for the new camera.
        params_.reset();
    }
    session_->beginConfiguration();
    // Every input and output is removed so that setupCaptureSession can add them again for the
    // other side.
    for (const auto& input : session_->inputs()) session_->removeInput(input);
    for (const auto& output : session_->outputs()) session_->removeOutput(output);
    // Without a current input nothing is added back, and the session is committed empty.
    if (auto input = deviceInput()) {
        const auto current = input->device()->position();
        setupCaptureSession(current == capture::Position::front ? capture::Position::back
                                                                : capture::Position::front);
        refreshDefaultCameraType();
    }
    session_->commitConfiguration();
}

void PhotoCapture::setCompletion(Completion completion) {
    std::lock_guard lock(mutex_);
    completion_ = std::move(completion);
}

void PhotoCapture::setShouldCapture(bool armed) {
    // Set after setCompletion in capture, so a consumer that exchanges true reads the new
    // completion under the mutex.
    shouldCapture_.store(armed, std::memory_order_release);
}

void PhotoCapture::capture(Completion completion) {
    // When the session is not running, the completion is answered with none on the data output
    // queue, the same queue normal answers use.
    if (!session_->isRunning()) {
        // Kept armed, it would fire at some later start; answer now instead.
        KLOG_INFO("No photo: the session is not running");
        dataOutputQueue_->async([completion = std::move(completion)] {
            if (completion) completion(std::nullopt);
        });
        return;
    }
    // A new capture replaces any completion still pending, and that earlier completion is never
    // called.
    setCompletion(std::move(completion));
    setShouldCapture(true);
}

void PhotoCapture::finishWithoutPhoto(const std::string& reason) {
    // Whichever of this method and the delivery callback exchanges the flag first answers the
    // capture; the other returns.
    if (!shouldCapture_.exchange(false, std::memory_order_acq_rel)) return;
    Completion completion;
    {
        std::lock_guard lock(mutex_);
        completion = completion_;
    }
    KLOG_INFO("No photo: " + reason);
    if (!completion) return;
    // Answered on the data output queue, like a delivered photo.
    dataOutputQueue_->async([completion] { completion(std::nullopt); });
}

void PhotoCapture::dataOutputSynchronizer(capture::DataOutputSynchronizer&,
                                          const capture::SynchronizedDataCollection& collection) {
    dataOutputSequence_.assertCurrent();
    // One armed capture consumes exactly one collection, whatever happens next.
    if (!shouldCapture_.exchange(false, std::memory_order_acq_rel)) return;
    // The shutter sound plays before the photo is built, even if building it then fails.
    capture::playSystemSound(capture::kShutterSoundID);
    Completion completion;
    {
        std::lock_guard lock(mutex_);
        completion = completion_;
    }
    std::string failure;
    auto photo = makePhoto(collection, failure);
    if (!photo) KLOG_INFO("No photo: " + failure);
    // Called on the data output queue with the photo, or with none after the failure has been
    // logged.
    if (completion) completion(std::move(photo));
}

std::optional<PhotoWithParams> PhotoCapture::makePhoto(
    const capture::SynchronizedDataCollection& collection, std::string& failure) {
    dataOutputSequence_.assertCurrent();
    const auto* videoEntry = collection.synchronizedData(*videoDataOutput_);
    const auto* video =
        videoEntry ? std::get_if<capture::SynchronizedSampleBufferData>(videoEntry) : nullptr;
    if (!video) {
        KLOG_INFO("Unable to get sync data");
        failure = "no video data";
        return std::nullopt;
    }
    if (video->sampleBufferWasDropped) {
        KLOG_INFO("dropped video: " + video->description());
        KLOG_INFO("drop reason: " + std::to_string(static_cast<int>(video->droppedReason)));
        failure = "the video frame was dropped";
        return std::nullopt;
    }
    const auto& sample = video->sampleBuffer;
    if (!sample.imageBuffer()) {
        failure = "the frame has no picture";
        return std::nullopt;
    }
    // Copied first: the camera's buffer goes back to its pool at once.
    auto copy = deepCopy(*sample.imageBuffer(), {});
    if (!copy) {
        failure = "the frame could not be copied";
        return std::nullopt;
    }
    auto picture = imageFromPixelBuffer(copy);
    if (!picture) {
        failure = "the frame could not be converted";
        return std::nullopt;
    }
    // Built from the frame alone and the current camera type; used when depth gives no parameters.
    const CameraParameters withoutDepth = rgbCameraParameters(sample, defaultCameraType());

    std::optional<capture::DepthData> depth;
    if (const auto* depthEntry = collection.synchronizedData(*depthDataOutput_)) {
        if (const auto* synchronizedDepth =
                std::get_if<capture::SynchronizedDepthData>(depthEntry)) {
            depth =
                synchronizedDepth->depthData.converting(platform::image::PixelFormat::depthFloat16);
            if (synchronizedDepth->depthDataWasDropped) {
                failure = "the depth frame was dropped";
                return std::nullopt;
            }
        }
    }
    CameraParameters parameters;
    {
        std::lock_guard lock(mutex_);
        // Computed for the first photo after setup or a flip, then reused until switchCamera
        // clears it.
        if (!params_) params_ = depthCameraParameters(depth, sample).value_or(withoutDepth);
        parameters = *params_;
    }
    return PhotoWithParams{*picture, parameters};
}

}  // namespace korvane
