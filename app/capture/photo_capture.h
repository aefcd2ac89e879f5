#pragma once
// PhotoCapture: the camera engine of avatar capture. One capture session with a BGRA video
// output and a depth output joined by a synchroniser; an armed capture turns the next
// synchronised frame into one photo with the camera parameters of the camera in use
// (cached per camera). Configuration, start, stop and flip run on the session queue; photos
// are made and delivered on the data-output queue.
//
// An armed capture always ends in exactly one completion call: the photo, or none when no
// photo could be made (dropped or missing frame, failed copy, session stopped, cancelled).
//
// No usable camera (none in the device registry, e.g. the settings name a device this
// machine lacks): the session is not started and the unavailable handler hears it, once per
// start, on the session queue. A later start looks for a camera again, first asking the
// camera lookup for devices that have appeared since.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "app/capture/camera_parameters.h"
#include "app/capture/preview_host.h"
#include "platform/capture/device.h"
#include "platform/capture/preview_layer.h"
#include "platform/capture/session.h"
#include "platform/dispatch/queue.h"
#include "platform/dispatch/sequence_checker.h"
#include "platform/image/image.h"

namespace korvane {

struct PhotoWithParams {
    platform::image::Image image;  // scale 1, upright
    CameraParameters params;
};

class PhotoCapture : public platform::capture::DataOutputSynchronizerDelegate,
                     public std::enable_shared_from_this<PhotoCapture> {
  public:
    using Completion = std::function<void(std::optional<PhotoWithParams>)>;

    // Looks for cameras that were missing so far and registers them (loadCaptureDevices).
    using CameraLookup = std::function<void()>;

    // `lookForCameras` runs on the session queue whenever a start has no camera yet, so a
    // camera connected after the app started is found when the screen opens again. The app's
    // lookup, the settings' cameras, when none is given.
    static std::shared_ptr<PhotoCapture> make(CameraLookup lookForCameras = {});

    // Keeps the view, then on the session queue: the first-time configuration (back camera,
    // else any camera there is; photo preset) and the start when authorised. `completion` runs on
    // the session queue after the session has started; not when it was running already or access is
    // not authorised.
    void start(std::shared_ptr<PreviewHost> previewView, std::function<void()> completion);
    // Stops a running session on the session queue. An armed capture is disarmed and answered
    // with no photo.
    void stop();
    // Called on the session queue when a start finds no camera to run.
    void setUnavailableHandler(std::function<void()> handler);
    // Disarms an armed capture and answers it with no photo (`reason` goes to the log);
    // nothing when none is armed. Any thread.
    void cancelCapture(const std::string& reason);
    // Switches between the back and the front camera; `completion` runs on the main queue.
    void flip(std::function<void()> completion);

    // Arming: the completion first, then the flag. capture() does both; arming a stopped
    // session answers no photo at once.
    void setCompletion(Completion completion);
    void setShouldCapture(bool armed);
    void capture(Completion completion);

    platform::capture::FlashMode currentFlashMode() const { return flashMode_; }
    void setCurrentFlashMode(platform::capture::FlashMode mode) { flashMode_ = mode; }

    std::shared_ptr<platform::capture::DeviceInput> deviceInput() const;
    const std::shared_ptr<platform::capture::CaptureSession>& session() const { return session_; }
    const platform::dispatch::QueuePtr& sessionQueue() const { return sessionQueue_; }
    const platform::dispatch::QueuePtr& dataOutputQueue() const { return dataOutputQueue_; }
    std::shared_ptr<platform::capture::VideoPreviewLayer> videoLayer() const;
    bool isCaptureSessionSetuped() const { return captureSessionSetuped_; }
    bool isPreviewSetuped() const { return previewSetuped_; }
    bool shouldCapture() const { return shouldCapture_; }
    std::optional<CameraParameters> params() const;
    CameraParameters::CameraType defaultCameraType() const;

    void dataOutputSynchronizer(
        platform::capture::DataOutputSynchronizer& synchronizer,
        const platform::capture::SynchronizedDataCollection& collection) override;

  private:
    struct Token {};

  public:
    PhotoCapture(Token, CameraLookup lookForCameras);

  private:
    static platform::capture::CaptureDevicePtr captureDevice(platform::capture::Position position);
    static void configureDevice(platform::capture::CaptureDevice& device);
    void setupCaptureSession(platform::capture::Position position);
    void configureVideoOutput(platform::capture::Position position);
    // Session-queue steps of start() and stop().
    void configureAndStart(const std::function<void()>& completion);
    void startIfAuthorized(std::function<void()> completion);
    void startRunning(const std::function<void()>& completion);
    void stopRunning();
    void setupPreviewLayer();
    void refreshDefaultCameraType();
    void switchCamera();
    // Takes the armed completion and answers it with no photo, logging why.
    void finishWithoutPhoto(const std::string& reason);
    std::optional<PhotoWithParams> makePhoto(
        const platform::capture::SynchronizedDataCollection& collection, std::string& failure);

    const CameraLookup lookForCameras_;
    const platform::dispatch::QueuePtr sessionQueue_;
    const platform::dispatch::QueuePtr dataOutputQueue_;
    const std::shared_ptr<platform::capture::CaptureSession> session_;
    const std::shared_ptr<platform::capture::VideoDataOutput> videoDataOutput_;
    const std::shared_ptr<platform::capture::DepthDataOutput> depthDataOutput_;
    // Asserted by the methods that run on each queue.
    platform::dispatch::SequenceChecker sessionSequence_;
    platform::dispatch::SequenceChecker dataOutputSequence_;

    // Session-queue state.
    std::shared_ptr<platform::capture::CaptureConnection> videoConnection_;
    std::shared_ptr<platform::capture::DataOutputSynchronizer> outputSynchronizer_;
    std::atomic<bool> captureSessionSetuped_{false};
    std::atomic<bool> previewSetuped_{false};

    mutable std::mutex
        mutex_;  // guards the fields below, shared by the session and data-output queues
    std::shared_ptr<platform::capture::DeviceInput> deviceInput_;
    std::shared_ptr<PreviewHost> previewView_;
    std::shared_ptr<platform::capture::VideoPreviewLayer> videoLayer_;
    std::optional<CameraParameters> params_;
    CameraParameters::CameraType defaultCameraType_ = CameraParameters::CameraType::trueDepth;
    Completion completion_;
    std::function<void()> unavailableHandler_;

    std::atomic<bool> shouldCapture_{false};
    std::atomic<platform::capture::FlashMode> flashMode_{platform::capture::FlashMode::off};
    // Main queue only. Last, so it ends before the preview view it observes goes.
    platform::Cancellable boundsObservation_;
};

}  // namespace korvane
