#pragma once
// CaptureSession: one camera input, colour and depth outputs, and a synchroniser that joins
// each colour frame with the depth of the same instant and hands the pair to its delegate on
// a serial queue. Frames reach outputs already turned the way their connection asks
// (portrait, mirrored) with the camera's intrinsic matrix attached where the profile has it.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/base/result.h"
#include "platform/capture/device.h"
#include "platform/capture/preview_layer.h"
#include "platform/dispatch/queue.h"
#include "platform/image/pixel_buffer.h"
#include "platform/image/sample_buffer.h"

namespace platform::capture {

// Sample attachment: the colour frame's 3x3 intrinsic matrix (see intrinsicMatrixData).
inline constexpr const char* kCameraIntrinsicMatrixKey = "CameraIntrinsicMatrix";

class CaptureConnection {
  public:
    CaptureConnection(MediaType mediaType, bool intrinsicMatrixDeliverySupported)
        : mediaType_(mediaType), intrinsicDeliverySupported_(intrinsicMatrixDeliverySupported) {}

    MediaType mediaType() const { return mediaType_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    bool isVideoMirrored() const { return mirrored_; }
    void setVideoMirrored(bool mirrored) { mirrored_ = mirrored; }
    VideoOrientation videoOrientation() const { return orientation_; }
    void setVideoOrientation(VideoOrientation orientation) { orientation_ = orientation; }
    bool isCameraIntrinsicMatrixDeliverySupported() const { return intrinsicDeliverySupported_; }
    bool isCameraIntrinsicMatrixDeliveryEnabled() const { return intrinsicDeliveryEnabled_; }
    // Has no effect where delivery is not supported.
    void setCameraIntrinsicMatrixDeliveryEnabled(bool enabled) {
        intrinsicDeliveryEnabled_ = enabled && intrinsicDeliverySupported_;
    }

  private:
    const MediaType mediaType_;
    const bool intrinsicDeliverySupported_;
    std::atomic<bool> enabled_{true};
    std::atomic<bool> mirrored_{false};
    std::atomic<VideoOrientation> orientation_{VideoOrientation::landscapeRight};
    std::atomic<bool> intrinsicDeliveryEnabled_{false};
};

class DataOutputSynchronizer;

class CaptureOutput {
  public:
    virtual ~CaptureOutput() = default;
    virtual MediaType mediaType() const = 0;
    // The output's link to the session's camera; none while it has no camera of its kind.
    std::shared_ptr<CaptureConnection> connection(MediaType mediaType) const;

  private:
    friend class CaptureSession;
    friend class DataOutputSynchronizer;
    mutable std::mutex mutex_;
    std::shared_ptr<CaptureConnection> connection_;
    std::weak_ptr<DataOutputSynchronizer> synchronizer_;
};

class VideoDataOutput : public CaptureOutput {
  public:
    MediaType mediaType() const override { return MediaType::video; }
    // Only BGRA is delivered; other formats are refused.
    bool setPixelFormat(image::PixelFormat format) { return format == image::PixelFormat::bgra32; }
    image::PixelFormat pixelFormat() const { return image::PixelFormat::bgra32; }
    bool alwaysDiscardsLateVideoFrames() const { return discardsLate_; }
    void setAlwaysDiscardsLateVideoFrames(bool discards) { discardsLate_ = discards; }

  private:
    std::atomic<bool> discardsLate_{true};
};

class DepthDataOutput : public CaptureOutput {
  public:
    MediaType mediaType() const override { return MediaType::depthData; }
    bool isFilteringEnabled() const { return filtering_; }
    void setFilteringEnabled(bool enabled) { filtering_ = enabled; }

  private:
    std::atomic<bool> filtering_{true};
};

struct DepthData {
    image::PixelBufferPtr depthDataMap;
    std::optional<CameraCalibrationData> cameraCalibrationData;
    // The same depth as depthFloat16 or depthFloat32; none for other formats or a missing map.
    std::optional<DepthData> converting(image::PixelFormat format) const;
};

struct SynchronizedSampleBufferData {
    image::SampleBuffer sampleBuffer;  // the oriented picture, its time, its intrinsics
    bool sampleBufferWasDropped = false;
    DroppedReason droppedReason = DroppedReason::none;
    std::string description() const;
};

struct SynchronizedDepthData {
    DepthData depthData;
    bool depthDataWasDropped = false;
    DroppedReason droppedReason = DroppedReason::none;
};

using SynchronizedData = std::variant<SynchronizedSampleBufferData, SynchronizedDepthData>;

class SynchronizedDataCollection {
  public:
    void add(const CaptureOutput* output, SynchronizedData data) {
        entries_.emplace_back(output, std::move(data));
    }
    // The data of one output, or none when the collection holds nothing from it.
    const SynchronizedData* synchronizedData(const CaptureOutput& output) const;
    size_t count() const { return entries_.size(); }

  private:
    std::vector<std::pair<const CaptureOutput*, SynchronizedData>> entries_;
};

class DataOutputSynchronizerDelegate {
  public:
    virtual ~DataOutputSynchronizerDelegate() = default;
    virtual void dataOutputSynchronizer(DataOutputSynchronizer& synchronizer,
                                        const SynchronizedDataCollection& collection) = 0;
};

class DataOutputSynchronizer : public std::enable_shared_from_this<DataOutputSynchronizer> {
  public:
    // Takes over the outputs from any earlier synchroniser; the first output leads.
    static std::shared_ptr<DataOutputSynchronizer> make(
        std::vector<std::shared_ptr<CaptureOutput>> outputs);

    const std::vector<std::shared_ptr<CaptureOutput>>& dataOutputs() const { return outputs_; }
    // Collections go to the delegate on the queue, one at a time; the delegate is held weakly.
    void setDelegate(std::weak_ptr<DataOutputSynchronizerDelegate> delegate,
                     dispatch::QueuePtr queue);

    // Called by the session for each frame. While an earlier collection is still being handled
    // and the video output discards late frames, the new one is dropped.
    void deliver(SynchronizedDataCollection collection, bool discardsLate);
    size_t discardedLateCount() const { return discardedLate_; }

  private:
    struct Token {};

  public:
    DataOutputSynchronizer(Token, std::vector<std::shared_ptr<CaptureOutput>> outputs);

  private:
    const std::vector<std::shared_ptr<CaptureOutput>> outputs_;
    mutable std::mutex mutex_;
    std::weak_ptr<DataOutputSynchronizerDelegate> delegate_;
    dispatch::QueuePtr queue_;
    std::atomic<bool> inFlight_{false};
    std::atomic<size_t> discardedLate_{0};
};

class DeviceInput {
  public:
    // Fails when the device cannot be opened for capture.
    static Result<std::shared_ptr<DeviceInput>> make(CaptureDevicePtr device);
    const CaptureDevicePtr& device() const { return device_; }
    explicit DeviceInput(CaptureDevicePtr device) : device_(std::move(device)) {}

  private:
    CaptureDevicePtr device_;
};

class CaptureSession : public std::enable_shared_from_this<CaptureSession> {
  public:
    static std::shared_ptr<CaptureSession> make();

    // Changes between begin and commit take effect together at commit (a running session
    // switches its camera then).
    void beginConfiguration();
    void commitConfiguration();
    SessionPreset sessionPreset() const;
    void setSessionPreset(SessionPreset preset);

    bool canAddInput(const std::shared_ptr<DeviceInput>& input) const;
    void addInput(std::shared_ptr<DeviceInput> input);
    void removeInput(const std::shared_ptr<DeviceInput>& input);
    std::vector<std::shared_ptr<DeviceInput>> inputs() const;

    bool canAddOutput(const std::shared_ptr<CaptureOutput>& output) const;
    void addOutput(std::shared_ptr<CaptureOutput> output);
    void removeOutput(const std::shared_ptr<CaptureOutput>& output);
    std::vector<std::shared_ptr<CaptureOutput>> outputs() const;

    void startRunning();
    void stopRunning();
    bool isRunning() const;

    // Preview layers see every delivered colour frame; held weakly.
    void addPreviewLayer(const std::shared_ptr<VideoPreviewLayer>& layer);

    // Stops the camera's source. May run on that source's thread, when the frame handling held
    // the session last; the source then lets its thread end after the frame.
    ~CaptureSession();

  private:
    struct Token {};

  public:
    explicit CaptureSession(Token) {}

  private:
    void refreshConnectionsLocked();
    // Starts, stops or switches the camera's source to match the inputs and running state.
    void updateSource();
    void handleFrame(const Frame& frame);

    std::mutex sourceSwitchMutex_;  // serialises source start/stop; never held with mutex_ while a
                                    // source runs a sink
    mutable std::mutex mutex_;
    int configurationDepth_ = 0;
    SessionPreset preset_ = SessionPreset::high;
    std::vector<std::shared_ptr<DeviceInput>> inputs_;
    std::vector<std::shared_ptr<CaptureOutput>> outputs_;
    bool running_ = false;
    std::shared_ptr<FrameSource> activeSource_;
    std::vector<std::weak_ptr<VideoPreviewLayer>> previewLayers_;
};

}  // namespace platform::capture
