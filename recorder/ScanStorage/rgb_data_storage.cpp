#include "recorder/ScanStorage/rgb_data_storage.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include <spdlog/spdlog.h>

#include "platform/media/movie_writer.h"
#include "platform/media/pixel_buffer_adaptor.h"
#include "recorder/Utils/pixel_buffer_internal.h"

namespace qv7 {

namespace media = platform::media;
namespace image = platform::image;

namespace {

constexpr int32_t kTimeScale = 240;
constexpr int64_t kTicksPerFrame = 24;  // a tenth of a second

// Copies rows of 4-byte pixels, never more rows or bytes than either side holds.
void copyRows(const uint8_t* from, size_t fromRow, int fromRows, image::PixelBuffer& to) {
    const int rows = std::min(fromRows, to.height());
    const size_t length = std::min(fromRow, to.bytesPerRow());
    for (int row = 0; row < rows; ++row) {
        std::memcpy(to.row(row), from + fromRow * static_cast<size_t>(row), length);
    }
}

}  // namespace

struct RGBDataStorage::Writer {
    std::shared_ptr<media::MovieWriter> writer;
    std::shared_ptr<media::MovieWriterInput> videoInput;
    std::shared_ptr<media::MovieWriterInput> audioInput;
    std::shared_ptr<media::PixelBufferAdaptor> adaptor;
};

// One preparation's frames. Once discarded, what of it still waits on the queue is dropped.
struct RGBDataStorage::Take {
    std::atomic<bool> discarded{false};
    std::atomic<int> backlog{0};  // frames queued and not yet written
};

RGBDataStorage::RGBDataStorage(ImagePixelType pixelType, FrameSize size, FrameSize targetSize,
                               std::string preset, int maxBacklog,
                               platform::dispatch::QueuePtr queue)
    : pixelType_(pixelType),
      size_(size),
      targetSize_(targetSize),
      preset_(std::move(preset)),
      maxBacklog_(std::max(1, maxBacklog)),
      processingQ_(queue ? std::move(queue)
                         : platform::dispatch::makeSerialQueue("rgb_compression")) {}

RGBDataStorage::~RGBDataStorage() {
    // Queued work refers to this storage: let it run out first.
    processingQ_->sync([] {});
}

int64_t RGBDataStorage::averageBitRate(double targetWidth) {
    return static_cast<int64_t>(targetWidth) * 8388608 / 1920;
}

platform::Status RGBDataStorage::prepareToWrite(const std::filesystem::path& location) {
    auto made = media::MovieWriter::make(location, media::MovieFileType::mp4());
    auto take = made ? std::make_shared<Take>() : nullptr;
    std::shared_ptr<Take> previous;
    {
        std::lock_guard lock(takeMutex_);
        previous = std::exchange(take_, take);
    }
    // A take that was not finished is thrown away, and never waited for.
    if (previous) previous->discarded = true;
    canWrite_ = take != nullptr;
    if (!made) {
        // The storage writes nothing until the next preparation.
        processingQ_->async([this] {
            processingSequence_.assertCurrent();
            writer_.reset();
        });
        return platform::fail(made.error());
    }
    processingQ_->async(
        [this, take, movie = std::move(*made)]() mutable { start(take, std::move(movie)); });
    return {};
}

void RGBDataStorage::start(const std::shared_ptr<Take>& take,
                           std::shared_ptr<media::MovieWriter> movie) {
    processingSequence_.assertCurrent();
    // An earlier take's movie that was not finished goes without a trace.
    writer_.reset();
    count_ = 0;
    receivedFirstFrame_ = false;
    if (take->discarded) return;
    auto writer = std::make_shared<Writer>();
    writer->writer = std::move(movie);
    media::VideoSettings video;
    video.codec = media::VideoCodec::hevc;
    video.width = static_cast<int>(targetSize_.width);
    video.height = static_cast<int>(targetSize_.height);
    video.expectedFrameRate = 10;
    video.preset = preset_;
    video.averageBitRate = averageBitRate(targetSize_.width);
    writer->videoInput = media::MovieWriterInput::makeVideo(video);
    writer->videoInput->setExpectsMediaDataInRealTime(true);
    media::PixelBufferAttributes attributes;
    attributes.pixelFormat =
        pixelType_ == ImagePixelType::yuv ? image::PixelFormat::argb32 : image::PixelFormat::bgra32;
    attributes.width = static_cast<int>(size_.width);
    attributes.height = static_cast<int>(size_.height);
    writer->adaptor = std::make_shared<media::PixelBufferAdaptor>(writer->videoInput, attributes);
    writer->audioInput = media::MovieWriterInput::makeAudio(media::AudioSettings{});
    writer->audioInput->setExpectsMediaDataInRealTime(true);
    writer->writer->setMovieTimeScale(kTimeScale);
    writer->writer->setVideoTrackTimeScale(kTimeScale);
    if (!writer->writer->add(writer->videoInput) || !writer->writer->add(writer->audioInput)) {
        spdlog::warn(
            "recorder: the colour movie cannot start: the writer takes no HEVC and AAC "
            "tracks");
        return;
    }
    if (!writer->writer->startWriting()) {
        const auto error = writer->writer->error();
        spdlog::warn("recorder: the colour movie cannot start: {}",
                     error ? error->message : std::string("the writer does not start"));
        return;
    }
    writer_ = std::move(writer);
}

bool RGBDataStorage::append(const PixelBuffer& frame) {
    auto buffer = platformBuffer(frame);
    if (!buffer || !canWrite_) return true;
    std::shared_ptr<Take> take;
    {
        std::lock_guard lock(takeMutex_);
        take = take_;
    }
    if (!take) return true;  // never prepared, or finished
    if (take->backlog.fetch_add(1) >= maxBacklog_) {
        take->backlog.fetch_sub(1);
        return false;
    }
    processingQ_->async([this, buffer, take] {
        write(buffer, *take);
        take->backlog.fetch_sub(1);
    });
    return true;
}

void RGBDataStorage::discard() {
    std::shared_ptr<Take> take;
    {
        std::lock_guard lock(takeMutex_);
        take = std::exchange(take_, nullptr);
    }
    if (!take) return;  // nothing prepared, or its movie is being finished
    take->discarded = true;
    canWrite_ = false;
    processingQ_->async([this] {
        processingSequence_.assertCurrent();
        writer_.reset();  // the movie is cancelled and leaves nothing behind
    });
}

void RGBDataStorage::write(const image::PixelBufferPtr& frame, const Take& take) {
    processingSequence_.assertCurrent();
    if (take.discarded || !writer_) return;
    if (!receivedFirstFrame_.exchange(true))
        writer_->writer->startSession(platform::MediaTime::zero());
    // Wait for the encoder (on this queue, never on the capture thread) rather than lose a
    // frame whose timestamp line is already kept; a take thrown away meanwhile waits no more.
    while (!writer_->videoInput->waitUntilReadyForMoreMediaData(std::chrono::seconds(1))) {
        if (take.discarded) return;
        if (writer_->writer->status() != media::MovieWriter::Status::writing) break;
    }
    auto pool = writer_->adaptor->pixelBufferPool();
    if (!pool) return;
    auto made = pool->makePixelBuffer();
    if (!made) return;
    image::PixelBuffer& target = **made;
    if (pixelType_ == ImagePixelType::yuv) {
        if (auto converted = argbFromYCbCr(*frame)) {
            const ARGBImage upright = converted->height < converted->width
                                          ? turnedClockwise(*converted)
                                          : std::move(*converted);
            copyRows(upright.pixels.data(), upright.bytesPerRow(), upright.height, target);
        } else {
            spdlog::warn("recorder: a colour frame of format {} cannot be converted",
                         image::pixelFormatName(frame->format()));
        }
    } else {
        copyRows(frame->baseAddress(), frame->bytesPerRow(), frame->height(), target);
    }
    const int n = count_.load();
    ++encoded_;
    if (!writer_->adaptor->append(*made, platform::MediaTime{n * kTicksPerFrame, kTimeScale})) {
        spdlog::warn("recorder: the movie writer refused colour frame {}", n);
    }
    count_ = n + 1;
}

void RGBDataStorage::finish(Completion completion) {
    canWrite_ = false;
    {
        // The take is over: its queued frames are still written, and a discard leaves its
        // movie alone.
        std::lock_guard lock(takeMutex_);
        take_.reset();
    }
    processingQ_->async([this, completion = std::move(completion)] {
        processingSequence_.assertCurrent();
        auto writer = std::move(writer_);
        writer_.reset();
        if (!writer) {
            completion(false, platform::Error("there is no colour movie to finish"));
            return;
        }
        if (!receivedFirstFrame_) {
            // A movie without a frame is no movie: nothing is left behind.
            writer->writer->cancelWriting();
            completion(false, platform::Error("no colour frame was stored"));
            return;
        }
        writer->videoInput->markAsFinished();
        auto movie = writer->writer;
        // The end is told from this queue, after this task: the writer and its encoders are
        // gone by then, so nothing of the movie outlives the report.
        movie->finishWriting([queue = processingQ_, writer = std::move(writer),
                              completion = std::move(completion)]() mutable {
            queue->async([writer = std::move(writer),
                          completion = std::move(completion)]() mutable {
                const bool ok = writer->writer->status() == media::MovieWriter::Status::completed;
                std::optional<platform::Error> error;
                if (!ok) {
                    error = writer->writer->error().value_or(
                        platform::Error("the colour movie was not completed"));
                }
                writer.reset();
                completion(ok, std::move(error));
            });
        });
    });
}

}  // namespace qv7
