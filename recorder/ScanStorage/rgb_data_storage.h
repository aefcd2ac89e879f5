#pragma once
// RGBDataStorage: the colour movie "rgb.mp4" of a sequence: HEVC ("hvc1") in MPEG-4 at a
// fixed timeline of ten frames a second (time scale 240, 24 ticks a frame: frame n is shown
// at n tenths of a second, whatever rate it was captured at). The video is encoded at the
// target size with an average bit rate of width × 8 388 608 / 1920; frames come in at the
// frame size and are scaled by the encoder. The movie also carries a silent AAC track.
//
// Backlog: at most `maxBacklog` frames of a take wait for the encoder (two seconds of the
// movie unless told); append refuses the frames beyond, so a machine whose encoder falls
// behind keeps its memory bounded and loses frames instead. A take that is discarded, or
// replaced by a new preparation before it was finished, is thrown away: its waiting frames
// are dropped, not encoded, and its movie leaves nothing behind.
//
// Threads: prepareToWrite, append, finish and discard return at once, from any thread; the
// encoders are opened, fed and closed on the storage's queue ("rgb_compression",
// or the queue it is given), where all writer objects live. Nothing waits for the encoder
// but that queue (and the destructor, for the work already queued). finish reports from that
// queue once the movie's writer and its encoders are gone, so nothing of the movie runs
// after the report.

#include <atomic>
#include <memory>
#include <mutex>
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
    // `preset`: the encoder's speed preset (x265's names). `queue`: where the encoding runs
    // (none: a serial queue of its own); it must be serial.
    RGBDataStorage(ImagePixelType pixelType, FrameSize size, FrameSize targetSize,
                   std::string preset = kDefaultPreset, int maxBacklog = kDefaultMaxBacklog,
                   platform::dispatch::QueuePtr queue = nullptr);
    ~RGBDataStorage() override;

    // Fails at once when the movie cannot be made at the location (no folder, not writable);
    // an encoder that then does not open is logged, and finish reports the failure.
    platform::Status prepareToWrite(const std::filesystem::path& location) override;
    bool append(const PixelBuffer& frame) override;
    void finish(Completion completion) override;
    void discard() override;

    // (integer part of the target width × 8 388 608) / 1920, rounded toward zero.
    static int64_t averageBitRate(double targetWidth);
    static constexpr const char* kDefaultPreset = "ultrafast";
    static constexpr int kDefaultMaxBacklog = 20;  // two seconds at ten frames a second

    // Frames appended since the last preparation (tests, benchmarks).
    int count() const { return count_.load(); }
    // Frames handed to an encoder since the storage was made, of every take (tests).
    int encoded() const { return encoded_.load(); }

  private:
    struct Writer;
    struct Take;
    // Opens the encoders of a take's movie and makes it the one frames go to; on the queue.
    void start(const std::shared_ptr<Take>& take,
               std::shared_ptr<platform::media::MovieWriter> movie);
    void write(const std::shared_ptr<platform::image::PixelBuffer>& frame, const Take& take);

    const ImagePixelType pixelType_;
    const FrameSize size_;
    const FrameSize targetSize_;
    const std::string preset_;
    const int maxBacklog_;
    platform::dispatch::QueuePtr processingQ_;
    platform::dispatch::SequenceChecker processingSequence_{*processingQ_};
    std::shared_ptr<Writer> writer_;  // on processingQ_ only (processingSequence_)
    std::mutex takeMutex_;
    std::shared_ptr<Take> take_;  // the take frames go to (takeMutex_); none when finished
    std::atomic<bool> canWrite_{true};
    std::atomic<bool> receivedFirstFrame_{false};
    std::atomic<int> count_{0};
    std::atomic<int> encoded_{0};
};

}  // namespace qv7
