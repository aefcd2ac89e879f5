#pragma once
// RGBDataStorage: the colour movie "rgb.mp4" of a sequence: HEVC ("hvc1") in MPEG-4 at a
// fixed timeline of ten frames a second (time scale 240, 24 ticks a frame: frame n is shown
// at n tenths of a second, whatever rate it was captured at). The video is encoded at the
// target size with an average bit rate of width × 8 388 608 / 1920; frames come in at the
// frame size and are scaled by the encoder. The movie also carries a silent AAC track.
//
// Backlog: at most `maxBacklog` frames wait for the encoder (two seconds of the movie unless
// told); append refuses the frames beyond, so a machine whose encoder falls behind keeps its
// memory bounded and loses frames instead.
//
// Threads: prepareToWrite runs on the caller's thread and waits for the storage's queue
// ("rgb_compression") to finish earlier work; append and finish return at once. All writer
// objects live on that queue.

#include <atomic>
#include <memory>
#include <string>

#include "platform/dispatch/queue.h"
#include "platform/dispatch/sequence_checker.h"
#include "platform/image/pixel_buffer.h"
#include "recorder/ScanStorage/data_storers.h"

namespace platform::media {
class MovieWriter;
class MovieWriterInput;
class PixelBufferAdaptor;
}  // namespace platform::media

namespace qv7 {

class RGBDataStorage final : public ImageCameraDataStorer {
  public:
    // `preset`: the encoder's speed preset (x265's names).
    RGBDataStorage(ImagePixelType pixelType, FrameSize size, FrameSize targetSize,
                   std::string preset = kDefaultPreset, int maxBacklog = kDefaultMaxBacklog);
    ~RGBDataStorage() override;

    platform::Status prepareToWrite(const std::filesystem::path& location) override;
    bool append(const PixelBuffer& frame) override;
    void finish(Completion completion) override;

    // (integer part of the target width × 8 388 608) / 1920, rounded toward zero.
    static int64_t averageBitRate(double targetWidth);
    static constexpr const char* kDefaultPreset = "ultrafast";
    static constexpr int kDefaultMaxBacklog = 20;  // two seconds at ten frames a second

    // Frames appended since the last preparation (tests, benchmarks).
    int count() const { return count_.load(); }

  private:
    struct Writer;
    void write(const std::shared_ptr<platform::image::PixelBuffer>& frame);

    const ImagePixelType pixelType_;
    const FrameSize size_;
    const FrameSize targetSize_;
    const std::string preset_;
    const int maxBacklog_;
    std::atomic<int> backlog_{0};  // frames queued and not yet written
    platform::dispatch::QueuePtr processingQ_;
    platform::dispatch::SequenceChecker processingSequence_{*processingQ_};
    std::shared_ptr<Writer> writer_;  // on processingQ_ only (processingSequence_)
    std::atomic<bool> canWrite_{true};
    std::atomic<bool> receivedFirstFrame_{false};
    std::atomic<int> count_{0};
};

}  // namespace qv7
