/*
 * Compresses depth frames into one raw DEFLATE file, with all zlib and file work done on a serial
 * queue. prepareToWrite checks the frame size, opens the file on the caller's thread, installs a
 * new Take under takeMutex_ and queues start, which builds the Stream that stream_ then owns.
 * append queues one compress task per frame, each holding its Take, and finish clears take_ and
 * queues the final Z_FINISH flush, the close and the report. A Take's discarded flag lets the
 * queued tasks of an abandoned preparation skip their work, while stream_ is touched only on the
 * queue.
 */
#include "recorder/ScanStorage/depth_data_storage.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

#include <spdlog/spdlog.h>

#include "recorder/Utils/pixel_buffer_internal.h"

namespace qv7 {

namespace {

// The level of the platform's ZLIB encoder.
constexpr int kCompressionLevel = 5;
// In zlib, negative window bits select raw DEFLATE with no header or trailer, here with a 2^15 =
// 32 KB window.
constexpr int kRawDeflateWindowBits = -15;

}  // namespace

// Owns the deflate state, the output buffer and the file, so resetting stream_ ends compression
// and closes the file in one step.
struct DepthDataStorage::Stream {
    z_stream z{};
    std::vector<uint8_t> buffer;
    FILE* file = nullptr;
    bool failed = false;  // a write failed: the stream is no longer whole

    ~Stream() {
        deflateEnd(&z);
        if (file) std::fclose(file);
    }
};

// One preparation's frames. Once discarded, what of it still waits on the queue is dropped.
struct DepthDataStorage::Take {
    // Set from the caller's thread and read on the queue, hence atomic.
    std::atomic<bool> discarded{false};
};

// processingSequence_ is declared after processingQ_, so the checker binds to whichever queue is
// chosen here.
DepthDataStorage::DepthDataStorage(FrameSize size, platform::dispatch::QueuePtr queue)
    : size_(size),
      processingQ_(queue ? std::move(queue)
                         : platform::dispatch::makeSerialQueue("depth_compression")) {}

DepthDataStorage::~DepthDataStorage() {
    // On a serial queue this block runs after every task already queued, so none of them outlives
    // the storage.
    processingQ_->sync([this] { closeStream(); });
}

void DepthDataStorage::closeStream() {
    processingSequence_.assertCurrent();
    stream_.reset();
}

platform::Status DepthDataStorage::prepareToWrite(const std::filesystem::path& location) {
    // Computed in double so a huge width × height cannot overflow before it is checked; 640 × 480
    // gives 307200.
    const double pixels = size_.width * size_.height;
    platform::Status result;
    FILE* file = nullptr;
    // The bound keeps the 2 × pixels output buffer within int, and so within uInt avail_out; NaN,
    // infinity and sizes under one pixel are refused.
    if (!std::isfinite(pixels) || pixels < 1 ||
        pixels > static_cast<double>(std::numeric_limits<int>::max() / 2)) {
        result = platform::fail("unusable depth frame size");
    } else if (file = std::fopen(location.c_str(), "wb"); !file) {
        result = platform::fail("Cannot create file at: " + location.string());
    }
    // A failed preparation installs no take, so later appends and discards find nothing.
    auto take = result ? std::make_shared<Take>() : nullptr;
    std::shared_ptr<Take> previous;
    {
        std::lock_guard lock(takeMutex_);
        previous = std::exchange(take_, take);
    }
    // A stream that was not finished is thrown away, and never waited for.
    if (previous) previous->discarded = true;
    // prepared_ is set even on failure, so appending after a failed preparation returns quietly
    // instead of aborting.
    prepared_ = true;
    canWrite_ = result.ok();
    if (!result) {
        // Drops the earlier stream, so nothing of a previous preparation keeps being written.
        processingQ_->async([this] { closeStream(); });
        return result;
    }
    processingQ_->async([this, take, file] { start(take, file); });
    return result;
}

void DepthDataStorage::start(const std::shared_ptr<Take>& take, FILE* file) {
    processingSequence_.assertCurrent();
    // The earlier stream, if any, is destroyed here, and its file is closed unfinished.
    closeStream();
    auto stream = std::make_unique<Stream>();
    // The file is attached before any early return, so the Stream destructor closes it on every
    // path below.
    stream->file = file;  // closed with the stream
    // When the take was discarded in the meantime, stream_ stays empty, so compress and finish
    // find no stream.
    if (take->discarded) return;
    if (deflateInit2(&stream->z, kCompressionLevel, Z_DEFLATED, kRawDeflateWindowBits, 8,
                     Z_DEFAULT_STRATEGY) != Z_OK) {
        // Clears the failed state before the destructor passes it to deflateEnd.
        stream->z = z_stream{};
        spdlog::warn(
            "recorder: the depth stream cannot start: Unable to initialize the "
            "compression stream.");
        return;
    }
    // Two bytes per pixel: 640 × 480 gives 614400 bytes, written out each time it fills.
    stream->buffer.resize(2 * static_cast<size_t>(size_.width * size_.height));
    stream->z.next_out = stream->buffer.data();
    stream->z.avail_out = static_cast<uInt>(stream->buffer.size());
    stream_ = std::move(stream);
}

// Frames that platformBuffer cannot convert are ignored, even before any preparation.
void DepthDataStorage::append(const PixelBuffer& frame) {
    auto buffer = platformBuffer(frame);
    if (!buffer) return;
    if (!prepared_) {
        std::fprintf(stderr, "Appending data before calling prepareToWrite(to:)\n");
        std::abort();
    }
    if (!canWrite_) return;
    std::shared_ptr<Take> take;
    {
        std::lock_guard lock(takeMutex_);
        take = take_;
    }
    if (!take) return;  // finished
    // Capturing the take lets a later discard of it skip this frame; the captured buffer keeps the
    // frame's memory alive until it is compressed.
    processingQ_->async([this, buffer, take] { compress(buffer, *take); });
}

void DepthDataStorage::discard() {
    std::shared_ptr<Take> take;
    {
        std::lock_guard lock(takeMutex_);
        take = std::exchange(take_, nullptr);
    }
    // After finish, take_ is already null, so a discard cannot cancel a stream that is being
    // finished.
    if (!take) return;  // nothing prepared, or its stream is being finished
    take->discarded = true;
    canWrite_ = false;
    processingQ_->async([this] { closeStream(); });
}

// Requires stream_. After a write failure, output is still consumed without being written, so
// deflate can keep running.
void DepthDataStorage::drainOutput() {
    processingSequence_.assertCurrent();
    Stream& stream = *stream_;
    // Example: with a 614400-byte buffer and avail_out 0, all 614400 bytes are written.
    const size_t produced = stream.buffer.size() - stream.z.avail_out;
    if (produced > 0 && !stream.failed &&
        std::fwrite(stream.buffer.data(), 1, produced, stream.file) != produced) {
        spdlog::warn("recorder: cannot write the depth stream");
        stream.failed = true;
    }
    stream.z.next_out = stream.buffer.data();
    stream.z.avail_out = static_cast<uInt>(stream.buffer.size());
}

void DepthDataStorage::compress(const platform::image::PixelBufferPtr& frame, const Take& take) {
    processingSequence_.assertCurrent();
    if (take.discarded || !stream_ || stream_->failed) return;
    z_stream& z = stream_->z;
    // The stream holds the pixels only: rows are fed one by one, without their padding.
    const size_t rowLength =
        static_cast<size_t>(frame->width()) * platform::image::bytesPerPixel(frame->format());
    for (int row = 0; row < frame->height(); ++row) {
        z.next_in = const_cast<Bytef*>(frame->row(row));
        z.avail_in = static_cast<uInt>(std::min(rowLength, frame->bytesPerRow()));
        // Feed the whole row, writing the buffer out whenever it fills.
        while (z.avail_in > 0 || z.avail_out == 0) {
            const int status = deflate(&z, Z_NO_FLUSH);
            // Z_BUF_ERROR only means no progress was possible this call, so it is not treated as a
            // failure.
            if (status != Z_OK && status != Z_BUF_ERROR) {
                spdlog::warn("recorder: depth compression failed ({})", status);
                stream_->failed = true;
                return;
            }
            if (z.avail_out == 0) {
                drainOutput();
            } else if (z.avail_in == 0) {
                break;
            }
        }
    }
    // Writes what deflate has produced so far; with Z_NO_FLUSH it may still hold input internally
    // until the finish.
    drainOutput();
}

void DepthDataStorage::finish(std::function<void(bool ok)> completion) {
    canWrite_ = false;
    {
        // The stream is over: its queued frames are still compressed, and a discard leaves it
        // alone.
        std::lock_guard lock(takeMutex_);
        // The take is not marked discarded, so the compress tasks queued before this one still run
        // first on the serial queue.
        take_.reset();
    }
    processingQ_->async([this, completion = std::move(completion)] {
        processingSequence_.assertCurrent();
        // There is no stream when the preparation failed, was discarded, or deflateInit2 failed.
        if (!stream_) {
            completion(false);
            return;
        }
        z_stream& z = stream_->z;
        z.next_in = nullptr;
        z.avail_in = 0;
        int status = Z_OK;
        // Z_FINISH is repeated with a drain after each call until Z_STREAM_END; Z_BUF_ERROR is
        // allowed because the drain frees the buffer.
        while (true) {
            status = deflate(&z, Z_FINISH);
            if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) break;
            drainOutput();
            if (status == Z_STREAM_END) break;
        }
        bool ok = status == Z_STREAM_END && !stream_->failed;
        // fclose flushes stdio's buffer, so its failure also counts against the result.
        if (stream_->file && std::fclose(stream_->file) != 0) ok = false;
        // Cleared so the Stream destructor does not close the file a second time.
        stream_->file = nullptr;
        closeStream();
        completion(ok);
    });
}

}  // namespace qv7
