#include "recorder/ScanStorage/rgb_data_storage.h"

#include <algorithm>
#include <cstring>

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

RGBDataStorage::RGBDataStorage(ImagePixelType pixelType, FrameSize size, FrameSize targetSize,
                               std::string preset, int maxBacklog)
    : pixelType_(pixelType),
      size_(size),
      targetSize_(targetSize),
      preset_(std::move(preset)),
      maxBacklog_(std::max(1, maxBacklog)),
      processingQ_(platform::dispatch::makeSerialQueue("rgb_compression")) {}

RGBDataStorage::~RGBDataStorage() {
    // Queued work refers to this storage: let it run out first.
    processingQ_->sync([] {});
}

int64_t RGBDataStorage::averageBitRate(double targetWidth) {
    return static_cast<int64_t>(targetWidth) * 8388608 / 1920;
}

platform::Status RGBDataStorage::prepareToWrite(const std::filesystem::path& location) {
    platform::Status result;
    // On the queue, so that nothing of an earlier recording still runs against the new movie.
    processingQ_->sync([&] {
        processingSequence_.assertCurrent();
        count_ = 0;
        canWrite_ = true;
        receivedFirstFrame_ = false;
        auto made = media::MovieWriter::make(location, media::MovieFileType::mp4());
        if (!made) {
            result = platform::fail(made.error());
            return;
        }
        auto writer = std::make_shared<Writer>();
        writer->writer = std::move(*made);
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
        attributes.pixelFormat = pixelType_ == ImagePixelType::yuv ? image::PixelFormat::argb32
                                                                   : image::PixelFormat::bgra32;
        attributes.width = static_cast<int>(size_.width);
        attributes.height = static_cast<int>(size_.height);
        writer->adaptor =
            std::make_shared<media::PixelBufferAdaptor>(writer->videoInput, attributes);
        writer->audioInput = media::MovieWriterInput::makeAudio(media::AudioSettings{});
        writer->audioInput->setExpectsMediaDataInRealTime(true);
        writer->writer->setMovieTimeScale(kTimeScale);
        writer->writer->setVideoTrackTimeScale(kTimeScale);
        if (!writer->writer->add(writer->videoInput) || !writer->writer->add(writer->audioInput)) {
            result = platform::fail("the movie writer takes no HEVC and AAC tracks");
            return;
        }
        if (!writer->writer->startWriting()) {
            result = platform::fail(writer->writer->error().value_or(
                platform::Error("cannot start the movie " + location.string())));
            return;
        }
        writer_ = std::move(writer);
    });
    if (!result) {
        // The storage writes nothing until the next preparation.
        processingQ_->sync([&] {
            processingSequence_.assertCurrent();
            writer_.reset();
        });
        canWrite_ = false;
    }
    return result;
}

bool RGBDataStorage::append(const PixelBuffer& frame) {
    auto buffer = platformBuffer(frame);
    if (!buffer || !canWrite_) return true;
    if (backlog_.fetch_add(1) >= maxBacklog_) {
        backlog_.fetch_sub(1);
        return false;
    }
    processingQ_->async([this, buffer] {
        write(buffer);
        backlog_.fetch_sub(1);
    });
    return true;
}

void RGBDataStorage::write(const image::PixelBufferPtr& frame) {
    processingSequence_.assertCurrent();
    if (!writer_) return;
    if (!receivedFirstFrame_.exchange(true))
        writer_->writer->startSession(platform::MediaTime::zero());
    // Wait for the encoder (on this queue, never on the capture thread) rather than lose a
    // frame whose timestamp line is already kept.
    while (!writer_->videoInput->waitUntilReadyForMoreMediaData(std::chrono::seconds(1))) {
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
    if (!writer_->adaptor->append(*made, platform::MediaTime{n * kTicksPerFrame, kTimeScale})) {
        spdlog::warn("recorder: the movie writer refused colour frame {}", n);
    }
    count_ = n + 1;
}

void RGBDataStorage::finish(Completion completion) {
    canWrite_ = false;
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
        movie->finishWriting([writer, completion] {
            if (writer->writer->status() == media::MovieWriter::Status::completed) {
                completion(true, std::nullopt);
            } else {
                completion(false, writer->writer->error().value_or(
                                      platform::Error("the colour movie was not completed")));
            }
        });
    });
}

}  // namespace qv7
