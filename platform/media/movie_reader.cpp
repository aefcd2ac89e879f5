/*
 * Serves samples from one opened file to several track outputs. ReaderCore owns the demuxer: each
 * added output watches its track through a slot, and whichever output needs a packet reads ahead,
 * queueing each packet into every slot watching that stream, so outputs can be pulled in any
 * order. Outputs without settings return stored packets; outputs with settings own a Decoder that
 * yields decoder pictures, converted pixel buffers or interleaved float sound. Outputs are added
 * while the status is unknown, startReading opens the decoders, and the last output to end
 * completes the reader.
 */
#include "platform/media/movie_reader.h"

#include "platform/base/stage_timings.h"
#include "platform/media/detail/reader_core.h"
#include "platform/media/pixel_buffer_pool.h"

namespace platform::media {

namespace detail {

MovieReader::Status ReaderCore::status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

std::optional<Error> ReaderCore::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

// Slots are only appended, so each returned index stays valid for the output that holds it.
int ReaderCore::watch(int trackID) {
    std::lock_guard lock(demuxMutex_);
    slots_.push_back({trackID, {}});
    return static_cast<int>(slots_.size()) - 1;
}

// Only the first call takes effect. With no outputs the reader completes at once; otherwise
// outputsLeft_ counts the outputs that still have to report their end.
void ReaderCore::startReading(size_t outputCount) {
    std::lock_guard lock(mutex_);
    if (status_ != MovieReader::Status::unknown) return;
    status_ = outputCount == 0 ? MovieReader::Status::completed : MovieReader::Status::reading;
    outputsLeft_ = outputCount;
}

// Hands out the oldest packet queued for this slot, reading more from the file while the queue is
// empty. A packet for another watched stream waits in that slot, and a packet of an unwatched
// stream is dropped. An output that is not pulled keeps collecting packets while the others read
// ahead.
std::shared_ptr<StoredPacket> ReaderCore::nextPacket(int slot) {
    std::lock_guard lock(demuxMutex_);
    auto& queue = slots_[slot].waiting;
    while (queue.empty()) {
        // Once the end has been seen or reading has stopped, every call returns null without
        // touching the file.
        if (endOfFile_ || !isReading()) return nullptr;
        auto packet = std::make_shared<StoredPacket>();
        int code = av_read_frame(input.get(), packet->packet.get());
        if (code == AVERROR_EOF) {
            endOfFile_ = true;
            return nullptr;
        }
        if (code < 0) {
            // A read error fails the whole reader; here the status mutex is taken inside the demux
            // mutex.
            failWith(mediaError("cannot read " + std::string(input->url ? input->url : "the movie"),
                                code));
            return nullptr;
        }
        // Outputs share the packet: the decoder reads it, pass-through writes a copy.
        packet->timeBase = input->streams[packet->packet->stream_index]->time_base;
        // For example, a stored output and a decoded output both watching stream 0 receive the
        // same shared packet.
        for (auto& each : slots_) {
            if (each.trackID == packet->packet->stream_index) each.waiting.push_back(packet);
        }
    }
    auto packet = std::move(queue.front());
    queue.pop_front();
    return packet;
}

void ReaderCore::outputEnded() {
    std::lock_guard lock(mutex_);
    // Each output calls this once through reachEnd. The status becomes completed only when the
    // count hits zero while still reading, so a cancelled reader stays cancelled.
    if (outputsLeft_ > 0 && --outputsLeft_ == 0 && status_ == MovieReader::Status::reading) {
        status_ = MovieReader::Status::completed;
    }
}

void ReaderCore::failWith(Error error) {
    std::lock_guard lock(mutex_);
    // The first failure wins: a completed, failed or cancelled reader keeps its status and error.
    if (status_ != MovieReader::Status::reading && status_ != MovieReader::Status::unknown) return;
    status_ = MovieReader::Status::failed;
    error_ = std::move(error);
}

void ReaderCore::cancel() {
    std::lock_guard lock(mutex_);
    // Completed and failed readers are left as they are.
    if (status_ == MovieReader::Status::reading || status_ == MovieReader::Status::unknown) {
        status_ = MovieReader::Status::cancelled;
    }
}

}  // namespace detail

// Decoding state of an output with settings.
struct MovieReaderTrackOutput::Decoder {
    detail::CodecPtr codec;
    detail::FramePtr frame{av_frame_alloc()};
    detail::ScalerPtr scaler;
    detail::ResamplerPtr resampler;
    // Replaced whenever the picture size changes, since its buffers have one fixed size.
    std::shared_ptr<PixelBufferPool> pool;
    // Rebuilt along with the pool or the resampler, or, for decoder pictures, whenever the size or
    // pixel format recorded below changes.
    std::optional<FormatDescription> decodedFormat;
    // The size and layout decodedFormat describes, for decoder pictures.
    int describedWidth = 0, describedHeight = 0, describedFormat = AV_PIX_FMT_NONE;
    // Set once the null packet has gone in; after that, EAGAIN means no more frames will come.
    bool sentEnd = false;
};

namespace {

// Each of FFmpeg's frame threads keeps its own pictures; two keep up with any of our movies
// (a movie's merge, a player) without the memory of one thread a core.
constexpr int kDecoderThreads = 2;

Result<detail::CodecPtr> openDecoder(const AVCodecParameters* parameters, AVRational timeBase) {
    auto context = ffmpeg::openDecoder(parameters, kDecoderThreads, timeBase);
    if (context) return std::move(context).value();
    // Maps the failed step to a message. For an open failure the decoder is looked up again only
    // to name it.
    const std::string name = avcodec_get_name(parameters->codec_id);
    switch (context.error().step) {
        case ffmpeg::DecoderFailure::Step::find:
            return fail("no decoder for " + name);
        case ffmpeg::DecoderFailure::Step::setUp:
            return fail(detail::mediaError("cannot set up a decoder", context.error().code));
        case ffmpeg::DecoderFailure::Step::open:
            break;
    }
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    return fail(detail::mediaError(std::string("cannot open the ") + codec->name + " decoder",
                                   context.error().code));
}

// The description of decoded samples: raw pictures or float sound.
FormatDescription decodedDescription(const AVCodecContext* decoder, AVRational timeBase,
                                     AVPixelFormat pixelFormat) {
    // Video is described as raw pictures of the decoder's size in the given pixel format; sound as
    // little-endian float PCM with the decoder's rate and layout, where the pixel format plays no
    // part.
    detail::CodecParametersPtr parameters(avcodec_parameters_alloc());
    parameters->codec_type = decoder->codec_type;
    if (decoder->codec_type == AVMEDIA_TYPE_VIDEO) {
        parameters->codec_id = AV_CODEC_ID_RAWVIDEO;
        parameters->width = decoder->width;
        parameters->height = decoder->height;
        parameters->format = pixelFormat;
    } else {
        parameters->codec_id = AV_CODEC_ID_PCM_F32LE;
        parameters->sample_rate = decoder->sample_rate;
        av_channel_layout_copy(&parameters->ch_layout, &decoder->ch_layout);
        parameters->format = AV_SAMPLE_FMT_FLT;
    }
    return detail::describeParameters(parameters.get(), timeBase);
}

}  // namespace

std::shared_ptr<MovieReaderTrackOutput> MovieReaderTrackOutput::make(
    AssetTrack track, std::optional<OutputSettings> settings) {
    return std::shared_ptr<MovieReaderTrackOutput>(
        new MovieReaderTrackOutput(std::move(track), std::move(settings)));
}

MovieReaderTrackOutput::MovieReaderTrackOutput(AssetTrack track,
                                               std::optional<OutputSettings> settings)
    : track_(std::move(track)), settings_(std::move(settings)) {}

MovieReaderTrackOutput::~MovieReaderTrackOutput() = default;

std::string MovieReaderTrackOutput::description() const {
    // For example: "video track 0 of clip.mp4 (decoded)".
    return std::string(toString(track_.mediaType)) + " track " + std::to_string(track_.trackID) +
           " of " + track_.assetURL.filename().string() + (settings_ ? " (decoded)" : " (stored)");
}

image::SampleBufferPtr MovieReaderTrackOutput::copyNextSampleBuffer() {
    std::lock_guard lock(mutex_);
    // Null for an output never added, one that has ended, or a reader that is not reading. The
    // output's mutex makes calls on one output run one at a time.
    if (!core_ || ended_ || !core_->isReading()) return nullptr;
    if (!settings_) return nextStored(*core_);
    // Only the decoding path is timed; stored packets are not.
    StageTimings::Scope timing(track_.mediaType == MediaType::video ? "decode video"
                                                                    : "decode sound");
    return nextDecoded(*core_);
}

void MovieReaderTrackOutput::reachEnd(detail::ReaderCore& core) {
    // The guard makes the core's count of open outputs drop once per output.
    if (ended_) return;
    ended_ = true;
    core.outputEnded();
}

image::SampleBufferPtr MovieReaderTrackOutput::nextStored(detail::ReaderCore& core) {
    auto packet = core.nextPacket(slot_);
    if (!packet) {
        // A null packet while still reading means the file has ended; a null after a cancel or
        // failure does not end this output.
        if (core.isReading()) reachEnd(core);
        return nullptr;
    }
    // The asset's description is used when it has one; otherwise one is built from the stream's
    // parameters for every packet.
    auto format =
        track_.formatDescriptions.empty()
            ? detail::describeParameters(core.parameters(track_.trackID), packet->timeBase)
            : track_.formatDescriptions.front();
    return makePacketSample(std::move(packet), std::move(format));
}

// Alternates between receiving frames and sending this slot's packets until a frame comes out. At
// the file's end it sends one null packet to drain the decoder, and the next EOF or EAGAIN ends
// the output.
image::SampleBufferPtr MovieReaderTrackOutput::nextDecoded(detail::ReaderCore& core) {
    Decoder& decoder = *decoder_;
    AVCodecContext* codec = decoder.codec.get();
    AVRational timeBase = core.timeBase(track_.trackID);
    while (core.isReading()) {
        int code = avcodec_receive_frame(codec, decoder.frame.get());
        if (code == AVERROR_EOF) {
            reachEnd(core);
            return nullptr;
        }
        if (code == AVERROR(EAGAIN)) {
            if (decoder.sentEnd) {
                reachEnd(core);
                return nullptr;
            }
            auto packet = core.nextPacket(slot_);
            // Reading stopped by cancel or failure: return without counting this output as ended.
            if (!packet && !core.isReading()) return nullptr;
            // A null packet while still reading is the file's end and is sent as the decoder's
            // drain signal.
            int sent = avcodec_send_packet(codec, packet ? packet->packet.get() : nullptr);
            if (!packet) decoder.sentEnd = true;
            if (sent < 0 && sent != AVERROR_EOF) {
                core.failWith(detail::mediaError("cannot decode " + description(), sent));
                return nullptr;
            }
            continue;
        }
        if (code < 0) {
            core.failWith(detail::mediaError("cannot decode " + description(), code));
            return nullptr;
        }
        AVFrame* frame = decoder.frame.get();
        MediaTime time = detail::timeOf(frame->best_effort_timestamp, timeBase);
        // Frames without a packet duration get an invalid duration rather than 0.
        MediaTime duration = frame->pkt_duration > 0 ? detail::timeOf(frame->pkt_duration, timeBase)
                                                     : MediaTime::invalid();
        image::SampleBufferPtr sample;
        // Decoder pictures are handed out as they are; the description is rebuilt only when a
        // frame's size or format differs from the last one, for example when a stream changes from
        // 1280×720 to 1920×1080.
        if (track_.mediaType == MediaType::video &&
            std::get<VideoOutputSettings>(*settings_).decoderPictures) {
            // The frame's planes move into the sample as they are: no conversion, no copy.
            if (decoder.describedWidth != frame->width ||
                decoder.describedHeight != frame->height ||
                decoder.describedFormat != frame->format) {
                decoder.describedWidth = frame->width;
                decoder.describedHeight = frame->height;
                decoder.describedFormat = frame->format;
                decoder.decodedFormat =
                    decodedDescription(codec, timeBase, static_cast<AVPixelFormat>(frame->format));
            }
            auto picture = std::make_shared<DecodedPicture>();
            // Moving the reference leaves the decoder's frame empty for the next receive, which is
            // why this path returns before the unref below.
            av_frame_move_ref(picture->frame.get(), frame);
            return makeDecodedPictureSample(std::move(picture), time, duration,
                                            decoder.decodedFormat);
        } else if (track_.mediaType == MediaType::video) {
            auto format = std::get<VideoOutputSettings>(*settings_).pixelFormat;
            // Only the size is compared, because the pool's pixel format comes from the settings
            // and does not change.
            if (!decoder.pool || decoder.pool->attributes().width != frame->width ||
                decoder.pool->attributes().height != frame->height) {
                auto pool = PixelBufferPool::make({format, frame->width, frame->height});
                if (!pool) {
                    core.failWith(pool.error());
                    return nullptr;
                }
                decoder.pool = *pool;
                decoder.decodedFormat =
                    decodedDescription(codec, timeBase, detail::avPixelFormat(format));
            }
            // sws_getCachedContext keeps the same context when the parameters match and replaces
            // it otherwise. release hands it ownership and reset takes back what it returns. The
            // size stays the same, so only the pixel format is converted.
            decoder.scaler.reset(sws_getCachedContext(
                decoder.scaler.release(), frame->width, frame->height,
                static_cast<AVPixelFormat>(frame->format), frame->width, frame->height,
                detail::avPixelFormat(format), SWS_BILINEAR, nullptr, nullptr, nullptr));
            if (decoder.scaler) {
                // Pictures keep the colours they were encoded with (HD video is BT.709).
                int space = frame->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT;
                const int* coefficients = sws_getCoefficients(space);
                // The source range is full when the frame says JPEG range, and the output is full
                // range. Brightness is 0, and contrast and saturation are 1.0 in 16.16 fixed
                // point.
                sws_setColorspaceDetails(decoder.scaler.get(), coefficients,
                                         frame->color_range == AVCOL_RANGE_JPEG, coefficients, 1, 0,
                                         1 << 16, 1 << 16);
            }
            auto buffer = decoder.pool->makePixelBuffer();
            // A failed buffer reports its own error; a missing scaler gets a plain message.
            if (!decoder.scaler || !buffer) {
                core.failWith(buffer ? Error("cannot convert a decoded picture") : buffer.error());
                return nullptr;
            }
            // The converted picture is one packed plane with the buffer's own row stride.
            uint8_t* planes[1] = {(*buffer)->baseAddress()};
            int strides[1] = {static_cast<int>((*buffer)->bytesPerRow())};
            sws_scale(decoder.scaler.get(), frame->data, frame->linesize, 0, frame->height, planes,
                      strides);
            sample = makeImageSample(std::move(*buffer), time, duration, decoder.decodedFormat);
        } else {
            // Built from the first frame; it converts only the sample format to interleaved float,
            // keeping the frame's rate and layout.
            if (!decoder.resampler) {
                SwrContext* raw = nullptr;
                int made = swr_alloc_set_opts2(&raw, &frame->ch_layout, AV_SAMPLE_FMT_FLT,
                                               frame->sample_rate, &frame->ch_layout,
                                               static_cast<AVSampleFormat>(frame->format),
                                               frame->sample_rate, 0, nullptr);
                decoder.resampler.reset(raw);
                if (made < 0 || swr_init(decoder.resampler.get()) < 0) {
                    core.failWith("cannot convert decoded sound");
                    return nullptr;
                }
                decoder.decodedFormat = decodedDescription(codec, timeBase, AV_PIX_FMT_BGRA);
            }
            image::AudioSamples audio;
            audio.sampleRate = frame->sample_rate;
            audio.channels = frame->ch_layout.nb_channels;
            // Sized for every input sample, for example 1024 stereo samples take 2048 floats, then
            // shrunk to what swr_convert actually wrote.
            audio.interleaved.resize(size_t(frame->nb_samples) * audio.channels);
            uint8_t* out[1] = {reinterpret_cast<uint8_t*>(audio.interleaved.data())};
            int converted =
                swr_convert(decoder.resampler.get(), out, frame->nb_samples,
                            const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
            if (converted < 0) {
                core.failWith(detail::mediaError("cannot convert decoded sound", converted));
                return nullptr;
            }
            audio.interleaved.resize(size_t(converted) * audio.channels);
            sample = makeAudioSample(std::move(audio), time, decoder.decodedFormat);
        }
        // The pixels or sound have been copied out, so the frame is cleared for the next receive.
        av_frame_unref(frame);
        return sample;
    }
    // Reached when reading stops by cancel or failure; the output is not counted as ended.
    return nullptr;
}

Result<std::shared_ptr<MovieReader>> MovieReader::make(MovieAssetPtr asset) {
    if (!asset) return fail("no asset to read");
    // Opens its own input, independent of the asset's load, so the asset's tracks need not be
    // loaded first.
    auto input = detail::openInput(asset->url());
    if (!input) return fail(input.error());
    auto core = std::make_shared<detail::ReaderCore>(std::move(*input));
    return std::shared_ptr<MovieReader>(new MovieReader(std::move(asset), std::move(core)));
}

MovieReader::MovieReader(MovieAssetPtr asset, std::shared_ptr<detail::ReaderCore> core)
    : asset_(std::move(asset)), core_(std::move(core)) {}

MovieReader::~MovieReader() {
    // Cancels, so the core that outputs still share leaves the reading state when the reader goes.
    cancelReading();
}

bool MovieReader::canAdd(const MovieReaderTrackOutputPtr& output) const {
    // An output qualifies only before reading starts, for the same file, with a track ID inside
    // the stream count, not yet added anywhere, and with settings of the kind its media type
    // needs.
    if (!output || core_->status() != Status::unknown) return false;
    if (output->track().assetURL != asset_->url()) return false;
    int id = output->track().trackID;
    if (id < 0 || id >= static_cast<int>(core_->input->nb_streams)) return false;
    {
        std::lock_guard lock(output->mutex_);
        if (output->core_) return false;
    }
    if (output->outputSettings()) {
        bool fits = std::holds_alternative<VideoOutputSettings>(*output->outputSettings())
                        ? output->mediaType() == MediaType::video
                        : output->mediaType() == MediaType::audio;
        if (!fits) return false;
    }
    return true;
}

bool MovieReader::add(const MovieReaderTrackOutputPtr& output) {
    if (!canAdd(output)) return false;
    std::lock_guard lock(output->mutex_);
    output->core_ = core_;
    // The slot is registered before reading starts, so it sees every packet of its track from the
    // file's beginning.
    output->slot_ = core_->watch(output->track().trackID);
    outputs_.push_back(output);
    return true;
}

bool MovieReader::startReading() {
    if (core_->status() != Status::unknown) return false;
    // Opens decoders in the order outputs were added. The first failure fails the whole reader,
    // moving it from unknown to failed, and later outputs get no decoder.
    for (auto& output : outputs_) {
        if (!output->outputSettings()) continue;
        int id = output->track().trackID;
        auto codec = openDecoder(core_->parameters(id), core_->timeBase(id));
        if (!codec) {
            core_->failWith(codec.error());
            return false;
        }
        std::lock_guard lock(output->mutex_);
        output->decoder_ = std::make_unique<MovieReaderTrackOutput::Decoder>();
        output->decoder_->codec = std::move(*codec);
    }
    // Stored outputs are counted too, since each must report its end before the reader completes.
    core_->startReading(outputs_.size());
    return true;
}

void MovieReader::cancelReading() {
    core_->cancel();
}

MovieReader::Status MovieReader::status() const {
    return core_->status();
}

std::optional<Error> MovieReader::error() const {
    return core_->error();
}

std::string_view toString(MovieReader::Status status) {
    switch (status) {
        case MovieReader::Status::unknown:
            return "unknown";
        case MovieReader::Status::reading:
            return "reading";
        case MovieReader::Status::completed:
            return "completed";
        case MovieReader::Status::failed:
            return "failed";
        case MovieReader::Status::cancelled:
            return "cancelled";
    }
    return "unknown";
}

}  // namespace platform::media
