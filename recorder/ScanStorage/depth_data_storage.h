#pragma once
// DepthDataStorage: the depth stream "depth.zip" of a sequence: one raw DEFLATE stream
// (RFC 1951: no zlib or gzip wrapper, no ZIP headers) whose inflated content is every stored
// depth frame's memory in storing order, height × bytes-per-row bytes each, without header,
// count or separator. A reader learns the frame size from the recording's other files.
//
// Output goes through a buffer of 2 × width × height bytes that is written out whenever it
// fills, so a frame never loses compressed output however large it is (32-bit depth maps
// included). A file that cannot be created or written makes finish report failure; nothing
// stops the host.
//
// Threads: prepareToWrite (which creates the file), append, finish and discard return at once,
// from any thread; compression and the rest of the file work run on the storage's queue
// ("depth_compression", or the queue it is given). A stream thrown away (discard, or a new
// preparation before the finish) compresses none of its queued frames.

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/dispatch/queue.h"
#include "platform/dispatch/sequence_checker.h"
#include "platform/image/pixel_buffer.h"
#include "recorder/ScanStorage/data_storers.h"

namespace qv7 {

class DepthDataStorage final : public DepthCameraDataStorer {
  public:
    // `queue`: where the compression runs (none: a serial queue of its own); it must be serial.
    explicit DepthDataStorage(FrameSize size, platform::dispatch::QueuePtr queue = nullptr);
    ~DepthDataStorage() override;

    platform::Status prepareToWrite(const std::filesystem::path& location) override;
    void append(const PixelBuffer& frame) override;
    void finish(std::function<void(bool ok)> completion) override;
    void discard() override;

  private:
    struct Stream;
    struct Take;
    // Makes the take's stream, on its new file, the one frames go to; on the queue.
    void start(const std::shared_ptr<Take>& take, FILE* file);
    void compress(const platform::image::PixelBufferPtr& frame, const Take& take);
    // Writes what the stream produced and points it at the whole buffer again.
    void drainOutput();
    void closeStream();

    const FrameSize size_;
    platform::dispatch::QueuePtr processingQ_;
    platform::dispatch::SequenceChecker processingSequence_{*processingQ_};
    std::unique_ptr<Stream> stream_;  // on processingQ_ only (processingSequence_)
    std::mutex takeMutex_;
    std::shared_ptr<Take> take_;  // the take frames go to (takeMutex_); none when finished
    std::atomic<bool> canWrite_{true};
    std::atomic<bool> prepared_{false};
};

}  // namespace qv7
