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
// Frames dropped: the colour encoder keeps at most two seconds of the movie (20 frames)
// waiting. A frame stored while it is that far behind (a busy machine, a large trueDepth
// movie) is dropped whole — no movie frame, no depth map, no timestamp line — so the files of
// a sequence always agree. The host learns it from the log only: the stop logs the warning
// "recorder: <sequence folder>: <n> frames were dropped, the colour encoder was behind".
//
// Log: the library logs through spdlog's default logger (the process's one, in the shared
// libspdlog): warnings for what goes wrong, info and debug lines for what it does, each
// starting with "recorder: ". A host that uses spdlog shares that logger and may replace it
// (spdlog::set_default_logger); otherwise spdlog writes to standard output.
//
// Ownership: the recorder holds the preview view, the delegate and the selector weakly (the
// host keeps them; once gone they are not called), and owns the image and sensor filters given
// to prepareForRecord until the next preparation replaces them or the recorder ends. Ending,
// it lets them go last, once its capture, its sensors and its storage have stopped: a filter's
// destructor is the host's sign that nothing of the recorder runs any more.
//
// Threads: the host calls the operations on one thread of its choice. prepareForRecord's
// completion runs on that thread, or, when access had to be asked, on the thread the answer
// comes on, or, when it waited for its sequence (below), on a thread of the library's. Frames,
// selector offers and image-filter calls come on the capture thread; sensor filters on the sensor
// logger's thread; stopRecord's completion on a storage thread.
//
// Operations run one at a time, in the order they are called, each on the state the host has
// been told: one called while another is in progress — inside that one's state change or
// completion, or from another thread — waits, and runs once that one is complete, on the
// thread it completes on (with its completion, then, on that thread too). prepareForRecord,
// startRecord and cancelRecord are complete when they return. stopRecord is complete when its
// outcome is known: what was called while it ran then runs after its completion has returned;
// a stop that nothing waits for is complete as its completion is called. A host must not wait
// inside a callback for an operation it called there: that operation runs after the callback.
//
// What a host may call from the recorder's calls to it:
//   - recorder(changed), prepareForRecord's and cancelRecord's completions: any operation, and
//     letting the recorder go; the operation runs once the one that called the host is
//     complete. prepareForRecord inside `finished` runs after the stop has written its
//     sequence and called its completion, and then prepares as every preparation does (the
//     sequence is reset: its files go, so take them in the stop's completion). cancelRecord
//     inside `scanning` runs as the start returns: nothing is stored after it.
//   - stopRecord's completion: any operation, and letting go; it runs at once, or, when
//     operations called while the stop ran are waiting, after them. The sequence's files are
//     complete when the completion is called.
//   - a selector's offer, an image filter's or a sensor filter's call: any operation, and
//     letting go; it runs at once, on that thread (while an operation is in progress on
//     another thread, once that one is complete). A stop or a cancel there ends the storing: a
//     selector answer that comes after it, or after a new start, stores nothing. A stop inside
//     an offer or an image filter's call ends the capture with that call: no frame follows.
//
// One recorder at a time writes a sequence. A prepareForRecord on a sequence that another
// recorder of this process still writes (its stop in progress, as when a screen is left and
// entered again while the stop runs; or its preview or recording still running) waits for its
// turn: it runs, and completes, once that recorder's stop has called its completion (that take
// stays whole until then; this preparation's reset then removes it, as any preparation
// does), or once that recorder was let go and has ended. A host that keeps two recorders of one
// sequence at work waits until it stops or lets go of the first. A sequence that a recorder of
// another process holds is refused at once: prepareForRecord completes with storageError and
// leaves that process's files alone; it can be prepared once that recorder has stopped or
// ended.
//
// Preparing again while recording ends the recording unstopped, as a cancel would: what it
// stored goes with the reset, and nothing is stored until the next start. A stop then reports
// no sequence (rgbRecordError): no stop reports a sequence without its camera parameters.
//
// Letting go: the recorder may be destroyed at any point on any thread, inside any of its own
// calls to the host included. Operations in progress or waiting complete first (a stop still
// completes with its sequence); then the recorder shuts down: its capture and its sensors stop
// (no frame or sample follows), and a selector answer that comes after that is dropped. A take
// that was not stopped is thrown away as a cancel would: its files are removed as the recorder
// shuts down (the movie being made a moment later), and its frames still waiting for the
// encoders are dropped, not encoded. The encoders close off the host's thread, so the call
// that lets go returns at once; the process's exit waits until every recorder the host let go
// of has ended (below). A host that lets a recorder go inside one of its calls returns from
// that call before it ends the process: an exit that waits for the call it is made from would
// never end.
//
// Exit: the process's exit (a return from main, std::exit, on any thread, inside the
// recorder's calls too):
//   - waits for a stop in progress until its completion has run and the take is whole, even
//     when nothing but that completion holds the recorder. An exit made inside the stop's own
//     calls does not wait for it: one in `finished` throws the take away (as below), one in
//     the completion finds the take whole;
//   - ends every recorder the host still holds, whatever it does: its capture and sensors stop
//     and a recording (or the preview's prepared movie) is thrown away as a cancel would: its
//     files go, and its encoders close before the exit goes on. Once the exit has begun nothing
//     is stored and no encoder opens, but that of a stop the exit waits for when it had not
//     opened yet; a preparation still waiting for its sequence completes with storageError;
//   - waits for the recorders the host let go of.
// So a stop's completion, and the destructors of the filters a recorder owns, may run during
// the exit. The exit's wait is one of the process's exit handlers, registered as the
// recorder's work begins (a recorder made while none exists): exit handlers and the
// destructors of statics run in the reverse order of their registration, so a host's statics
// made before then are still there, while those made afterwards (a function-local static
// first used later, say) may already be gone when a late callback (a stop's completion, a
// filter's destructor) runs during static destruction: such a callback must not rely on them.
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

// Held weakly by the recorder.
class QV7_EXPORT RecorderDelegate {
  public:
    virtual ~RecorderDelegate();
    // Every state change, on the thread that caused it, in the order of the operations: an
    // operation called from here runs once the one that told it is complete (see above).
    virtual void recorder(RecordState changed) = 0;
};

// Held weakly by the recorder. Offers come on the capture thread while recording.
class QV7_EXPORT RecorderFrameSelector {
  public:
    // What to store: a colour image (none: store nothing), a depth map (may be none) and the
    // attachments (none: store nothing). Call it once, on any thread, now or later; an answer
    // that comes once its recording has ended (stopped, cancelled, prepared again) or the
    // recorder has gone stores nothing.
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

// Owned by the recorder from prepareForRecord on (see Ownership above); called on the capture
// thread while not recording.
class QV7_EXPORT ImageFilter {
  public:
    virtual ~ImageFilter();
    // About how many frames a second the filter wants; must be positive.
    virtual int fps() const = 0;
    virtual void process(const PixelBuffer& rgb, const PixelBuffer& depth,
                         const Attachments& attachments) = 0;
};

// Owned by the recorder from prepareForRecord on (see Ownership above); called on the sensor
// logger's thread.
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
