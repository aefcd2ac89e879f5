#pragma once
// ScanRecorder: records one sequence of a recording — colour frames, depth frames, the camera
// calibration and motion-sensor logs — into the sequence's folder.
//
//   auto recording = qv7::QV7ScanService::shared().newRecording(/*withHead=*/false);
//   qv7::ScanRecorder recorder(recording->bodySequence(), /*height=*/180);
//   recorder.setPreviewView(view);                 // required before preparing; kept weakly
//   recorder.setDelegate(myDelegate);              // optional; kept weakly
//   auto cameras = recorder.availableCameras(qv7::ScanSequenceType::body());
//   recorder.prepareForRecord(qv7::QV7RecorderSettings(cameras.front()), nullptr, nullptr,
//       [&](std::optional<qv7::QV7RecordInitError> error) { /* preview runs when none */ });
//   recorder.startRecord();
//   ...
//   recorder.stopRecord([](std::shared_ptr<qv7::ScanSequence> sequence,
//                          std::optional<qv7::QV7RecordError> error) { /* files complete */ });
//
// Which camera backs each camera type is the host's choice (RecorderHost::capture, setup.h),
// read when the recorder is made. A recorder serves one sequence and, in practice, one camera
// type: the store of the sequence is made by the first prepareForRecord and keeps its layout.
//
// Frames: while recording, without a selector every third frame with its images (every sixth
// for lidar) is stored; frames lacking the colour image (or, for lidar and trueDepth, the
// depth map) are neither stored nor counted. With a selector every frame is offered to it and
// what it hands back is stored. While not recording, an image filter sees about `fps` frames a
// second. A sensor filter sees every motion and thermal sample from prepare until stop;
// samples are stored only while recording. Frames and motion samples are stamped on one clock
// (the time since the machine started), so their timelines line up; the sequence's files
// carry that timeline as seconds since 1970, moved by one offset taken when the recording's
// first frame or sample is stored.
//
// Threads: the host calls the operations on one thread of its choice. prepareForRecord's
// completion runs on that thread, or, when access had to be asked, on the thread the answer
// comes on. Frames, selector offers and image-filter calls come on the capture thread; sensor
// filters on the sensor logger's thread; stopRecord's completion on a storage thread. The
// recorder is safe to stop from any thread, and to destroy at any point on any thread, inside
// any of its own calls to the host included (a state change, a completion, a selector's offer,
// an image or sensor filter's call). An operation in progress when the host lets go finishes
// first (a stop still completes with its sequence); then the recorder stops its capture and
// its sensors (no frame or sample follows), and a selector completion that comes after that is
// dropped.
//
// Misuse stops the process with a fixed message (a sequence the library did not make,
// preparing without a preview view, an image filter whose fps is not positive); refused
// camera access, a camera that cannot be opened and a sequence folder that cannot be written
// (storageError: nothing is set up, so nothing is recorded) come back as QV7RecordInitError
// values. A camera that shows pictures but cannot record them (a V4L2 camera without a usable
// calibration) completes prepareForRecord with cameraSetupError while its preview runs; the
// log says why, and again when recording starts.
//
// A camera that goes away while the recorder uses it (a V4L2 camera unplugged, or no longer
// answering) stops the recorder by itself, as stopRecord would: the delegate is told
// `finished` (on the capture thread), and a recording in progress keeps what it stored. The
// host's stopRecord then answers with that outcome: the sequence, or rgbRecordError when no
// frame was stored (as when the camera went while only the preview ran). Preparing again
// completes with cameraSetupError while the camera is missing.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "qv7/errors.h"
#include "qv7/export.h"
#include "qv7/pixel_buffer.h"
#include "qv7/preview_view.h"
#include "qv7/scan_recording.h"
#include "qv7/sensor_data.h"
#include "qv7/types.h"

namespace qv7 {

class QV7_EXPORT RecorderDelegate {
  public:
    virtual ~RecorderDelegate();
    // Every state change, on the thread that caused it.
    virtual void recorder(RecordState changed) = 0;
};

class QV7_EXPORT RecorderFrameSelector {
  public:
    // What to store: a colour image (none: store nothing), a depth map (may be none) and the
    // attachments (none: store nothing). Call it once, on any thread, now or later.
    using Completion = std::function<void(PixelBuffer rgb, PixelBuffer depth,
                                          std::optional<Attachments> attachments)>;
    virtual ~RecorderFrameSelector();
    virtual void shouldStore(const PixelBuffer& rgb, const PixelBuffer& depth,
                             const Attachments& attachments, Completion completion) = 0;
};

class QV7_EXPORT RecorderSettings {
  public:
    virtual ~RecorderSettings();
    virtual CameraType cameraType() const = 0;
};

struct QV7_EXPORT QV7RecorderSettings final : RecorderSettings {
    explicit QV7RecorderSettings(CameraType type) : type_(type) {}
    CameraType cameraType() const override { return type_; }

  private:
    CameraType type_;
};

class QV7_EXPORT ImageFilter {
  public:
    virtual ~ImageFilter();
    // About how many frames a second the filter wants; must be positive.
    virtual int fps() const = 0;
    virtual void process(const PixelBuffer& rgb, const PixelBuffer& depth,
                         const Attachments& attachments) = 0;
};

class QV7_EXPORT SensorFilter {
  public:
    virtual ~SensorFilter();
    virtual void process(const AccelerometerData& accelerometer) = 0;
    virtual void process(const GyroscopeData& gyroscope) = 0;
    virtual void process(const ThermalData& thermal) = 0;
};

class QV7_EXPORT Recorder {
  public:
    using PrepareCompletion = std::function<void(std::optional<QV7RecordInitError>)>;
    using StopCompletion =
        std::function<void(std::shared_ptr<ScanSequence>, std::optional<QV7RecordError>)>;

    virtual ~Recorder();
    virtual bool canUse(CameraType camera, const ScanSequenceType& type) const = 0;
    virtual std::vector<CameraType> availableCameras(const ScanSequenceType& type) const = 0;
    virtual std::shared_ptr<RecorderDelegate> delegate() const = 0;
    virtual void setDelegate(const std::shared_ptr<RecorderDelegate>& delegate) = 0;
    virtual std::shared_ptr<RecorderFrameSelector> selector() const = 0;
    virtual void setSelector(const std::shared_ptr<RecorderFrameSelector>& selector) = 0;
    virtual std::shared_ptr<PreviewView> previewView() const = 0;
    virtual void setPreviewView(const std::shared_ptr<PreviewView>& view) = 0;
    virtual void prepareForRecord(const RecorderSettings& settings,
                                  std::shared_ptr<ImageFilter> imageFilter,
                                  std::shared_ptr<SensorFilter> sensorFilter,
                                  PrepareCompletion completion) = 0;
    virtual void startRecord() = 0;
    virtual void cancelRecord(std::function<void()> completion) = 0;
    virtual void stopRecord(StopCompletion completion) = 0;
};

class QV7_EXPORT ScanRecorder final : public Recorder {
  public:
    // `sequence` must come from one of the library's recordings; `height` is written to the
    // sequence's "userData.json".
    ScanRecorder(std::shared_ptr<ScanSequence> sequence, int height);
    ~ScanRecorder() override;
    ScanRecorder(const ScanRecorder&) = delete;
    ScanRecorder& operator=(const ScanRecorder&) = delete;

    bool canUse(CameraType camera, const ScanSequenceType& type) const override;
    std::vector<CameraType> availableCameras(const ScanSequenceType& type) const override;
    std::shared_ptr<RecorderDelegate> delegate() const override;
    void setDelegate(const std::shared_ptr<RecorderDelegate>& delegate) override;
    std::shared_ptr<RecorderFrameSelector> selector() const override;
    void setSelector(const std::shared_ptr<RecorderFrameSelector>& selector) override;
    std::shared_ptr<PreviewView> previewView() const override;
    void setPreviewView(const std::shared_ptr<PreviewView>& view) override;
    void prepareForRecord(const RecorderSettings& settings,
                          std::shared_ptr<ImageFilter> imageFilter,
                          std::shared_ptr<SensorFilter> sensorFilter,
                          PrepareCompletion completion) override;
    void startRecord() override;
    void cancelRecord(std::function<void()> completion) override;
    void stopRecord(StopCompletion completion) override;

    RecordState state() const;

    // The library's side.
    struct QV7_LOCAL Impl;
    QV7_LOCAL explicit ScanRecorder(std::shared_ptr<Impl> impl);
    const std::shared_ptr<Impl>& impl() const { return impl_; }

  private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace qv7
