#pragma once
// The recorder facade's inner side: the capture chain (source, preview, device logger), the
// sequence store and the rules that decide which frames and samples reach it. ScanRecorder
// (qv7/recorder.h) forwards to it; tests make it with an environment of their own.
//
// Threads: the operations on the host's thread; didCapture on the capture source's delivery
// thread; the sensor callbacks on the logger's thread; selector completions on any thread.
// The pointers the threads share are guarded by one lock, which is never held while calling
// out (delegate, selector, filters, store, source). canWrite and the counters are atomic.
//
// Operations (prepare, start, cancel, stop) run one at a time, in the order they are called
// (perform): one called while another is in progress, from inside that one's own calls to the
// host (a state change, a completion) or from another thread, waits and runs once that one
// is complete, on the thread it completes on. A stop is in progress until its outcome is
// known; what was called meanwhile (inside its `finished`, say) runs once its completion has
// returned, so it finds the sequence written and reported and the old chain stopped. A stop
// that nothing waits for is complete as its completion is called: what the host calls from
// the completion, or once it has heard it, runs at once. A preparation whose sequence folder
// another recorder still writes (its stop in progress, say) is complete once it has had its
// turn of the folder (QV7SequenceStore::takeFolder) and prepared: at once when the folder was
// free, else through the environment's handOver, off the thread the other let go on.
//
// Exit: a stop holds the process's exit until its completion has run. A recorder the host
// holds registers for the exit (watchExit): as the exit begins, endAtExit stops its chain and
// throws an unstopped take away, closing its encoders before it returns, whatever operation is
// in progress; nothing is set up or stored afterwards.
//
// Ownership: the source and the device logger hold the Impl weakly as their delegate, and so
// do selector completions: a completion whose recorder is gone does nothing. ScanRecorder's
// destructor calls release, which takes a hold on the process's exit and, once no operation
// is in progress or waiting, shuts down: the chain stops (no frame or sample follows), a take
// that was not stopped is thrown away as a cancel would (its files removed, its frames still
// waiting for the encoders dropped), and the store and the filters are let go through the
// environment's teardown, off the releasing thread, the filters last. The hold goes with the
// last of that work and with the Impl.

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "qv7/recorder.h"
#include "recorder/Core/recorder_environment.h"
#include "recorder/ScanStorage/Models/qv7_sequence.h"

namespace qv7 {

struct ScanRecorder::Impl final : CameraDataCapturerDelegate,
                                  DeviceLoggerDelegate,
                                  std::enable_shared_from_this<ScanRecorder::Impl> {
    // Marks an operation complete; called once.
    using Done = std::function<void()>;
    // One of the host's operations, run by perform; it calls `done` once it is complete.
    using Operation = std::function<void(Done done)>;

    Impl(std::shared_ptr<ScanSequence> sequence, int height, RecorderEnvironment environment);
    ~Impl() override;

    std::vector<CameraType> availableCameras(const ScanSequenceType& type) const;
    bool canUse(CameraType camera, const ScanSequenceType& type) const;

    // Runs the operation now, or once the operations in progress and waiting are complete.
    // The Impl must be owned by a shared_ptr.
    void perform(Operation operation);

    // The operations themselves, run by perform; each is complete when it returns, but for
    // stopRecord, which is complete once its outcome is known (completeStop).
    void prepareForRecord(
        const RecorderSettings& settings, std::shared_ptr<ImageFilter> imageFilter,
        std::shared_ptr<SensorFilter> sensorFilter, PrepareCompletion completion,
        Done done = [] {});
    void startRecord();
    void cancelRecord(std::function<void()> completion);
    void stopRecord(
        StopCompletion completion, Done done = [] {});
    // Stops the capture source and the device logger and lets them go; throws an unfinished
    // take away and lets go of the store and the filters through the teardown.
    void shutdown();
    // The host let go of its recorder: a hold on the process's exit is taken at once; then
    // shutdown now, or once the operations in progress and waiting are complete.
    void release();
    // Registers endAtExit with the environment's exit; the Impl must be owned by a shared_ptr.
    void watchExit();
    // The process is exiting: the chain stops and a take that was not stopped is thrown away
    // (its encoders closed) now, on the exiting thread, whatever is in progress; a stop whose
    // store is finishing completes (its hold keeps the exit waiting).
    void endAtExit();

    void didCapture(const PixelBuffer& rgb, const PixelBuffer& depth,
                    const Attachments& attachments) override;
    // The camera of the current chain went away: the recorder stops as stopRecord would
    // (without a completion), so a recording keeps what it stored and the delegate hears
    // `finished`; the host's stopRecord then answers with that outcome.
    void didLoseCamera(CameraDataCapturer& source, const std::string& reason) override;
    void didReceive(const GyroscopeData& data) override;
    void didReceive(const AccelerometerData& data) override;
    void didReceive(const ThermalData& data) override;

    RecordState state() const;
    bool canWrite() const { return canWrite_; }
    std::shared_ptr<CameraDataCapturer> cameraCapturer() const;
    std::shared_ptr<QV7SequenceStore> sequenceStore() const;
    RawDeviceLogger& deviceLogger() { return *deviceLogger_; }

  private:
    // Declared first, so that it goes last: the exit waits for the whole Impl.
    std::shared_ptr<void> exitHold_;  // guarded by operationsMutex_

  public:
    mutable std::mutex mutex;
    std::weak_ptr<RecorderDelegate> delegate;
    std::weak_ptr<RecorderFrameSelector> selector;
    std::weak_ptr<PreviewView> previewView;

  private:
    // Sets the state and tells the delegate (outside the lock).
    void changeState(RecordState state);
    // Builds the capture chain; an error when the camera cannot be set up.
    std::optional<QV7RecordInitError> setupCapture();
    void prepareStore(const PixelBuffer& rgb, CameraType type);
    // The rest of a preparation, once the store has its folder (or cannot have it).
    void prepareInFolder(CameraType type, QV7SequenceStore& store, const platform::Status& folder,
                         const PrepareCompletion& completion);
    // Whether the recorder no longer sets anything up: shut down, or the process exiting.
    bool ending() const;
    // The environment's carryExit, or none.
    std::shared_ptr<void> carryExit() const;
    // Runs the waiting operations in order until none is left or one completes later.
    void runWaiting();
    // The stop's outcome is known: `report` tells the host. With operations waiting, they run
    // after it (`done`); with none, the stop is complete before it.
    void completeStop(const std::function<void()>& report, const Done& done);

    const RecorderEnvironment environment_;
    const std::shared_ptr<ScanSequence> sequence_;
    const int height_;
    const std::unique_ptr<RawDeviceLogger> deviceLogger_;

    // Guarded by `mutex`.
    RecordState state_ = RecordState::ready;
    std::optional<CameraType> cameraType_;
    std::shared_ptr<CameraDataCapturer> cameraCapturer_;
    std::shared_ptr<QV7SequenceStore> sequenceStore_;
    std::shared_ptr<ImageFilter> imageFilter_;
    std::shared_ptr<SensorFilter> sensorFilter_;

    std::mutex operationsMutex_;
    std::deque<Operation> waiting_;    // guarded by operationsMutex_, as are the two below
    bool operating_ = false;           // an operation is in progress
    bool released_ = false;            // the host let go
    std::shared_ptr<void> exitWatch_;  // guarded by operationsMutex_

    std::atomic<bool> canWrite_{false};
    std::atomic<bool> shutDown_{false};  // the host let the recorder go: store nothing more
    std::atomic<long> count_{0};         // frames seen while not recording
    std::atomic<long> captureCount_{0};  // frames counted while recording without a selector
    std::atomic<long> recordings_{0};    // recordings started: a selector answer stores only
                                         // into the recording it was offered in

    // Hands a sensor sample to the filter and, while recording, to the store (`append`).
    template <typename Data, typename Append>
    void routeSample(const Data& data, Append append);
};

}  // namespace qv7
