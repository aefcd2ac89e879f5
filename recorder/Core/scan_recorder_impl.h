#pragma once
// The recorder facade's inner side: the capture chain (source, preview, device logger), the
// sequence store and the rules that decide which frames and samples reach it. ScanRecorder
// (qv7/recorder.h) forwards to it; tests make it with an environment of their own.
//
// Threads: the operations on the host's thread; didCapture on the capture source's delivery
// thread; the sensor callbacks on the logger's thread; selector completions on any thread.
// The pointers the threads share are guarded by one lock, which is never held while calling
// out (delegate, selector, filters, store, source). canWrite and the two counters are atomic.
//
// Ownership: the source and the device logger hold the Impl weakly as their delegate, and so
// do selector completions: a completion whose recorder is gone does nothing. ScanRecorder's
// destructor calls release, which stops the chain (shutdown), so no frame arrives after it.
// Each of the host's operations holds the Impl for its length (HostCall): a recorder that the
// host lets go from a callback the operation makes (a state change, a completion) finishes
// that operation first, and shuts down when it returns.

#include <atomic>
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
    Impl(std::shared_ptr<ScanSequence> sequence, int height, RecorderEnvironment environment);
    ~Impl() override;

    std::vector<CameraType> availableCameras(const ScanSequenceType& type) const;
    bool canUse(CameraType camera, const ScanSequenceType& type) const;

    void prepareForRecord(const RecorderSettings& settings,
                          std::shared_ptr<ImageFilter> imageFilter,
                          std::shared_ptr<SensorFilter> sensorFilter, PrepareCompletion completion);
    void startRecord();
    void cancelRecord(std::function<void()> completion);
    void stopRecord(StopCompletion completion);
    // Stops the capture source and the device logger and lets them go.
    void shutdown();
    // The host let go of its recorder: shutdown now, or, inside a host call, once the
    // outermost host call returns.
    void release();

    // One of the host's operations in progress, on the stack of the ScanRecorder call that
    // holds the Impl for it.
    class HostCall {
      public:
        explicit HostCall(Impl& impl);
        ~HostCall();
        HostCall(const HostCall&) = delete;
        HostCall& operator=(const HostCall&) = delete;

      private:
        Impl& impl_;
    };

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

    std::mutex hostCallsMutex_;
    int hostCalls_ = 0;      // guarded by hostCallsMutex_
    bool released_ = false;  // guarded by hostCallsMutex_

    std::atomic<bool> canWrite_{false};
    std::atomic<bool> shutDown_{false};  // the host let the recorder go: store nothing more
    std::atomic<long> count_{0};         // frames seen while not recording
    std::atomic<long> captureCount_{0};  // frames counted while recording without a selector

    // Hands a sensor sample to the filter and, while recording, to the store (`append`).
    template <typename Data, typename Append>
    void routeSample(const Data& data, Append append);
};

}  // namespace qv7
