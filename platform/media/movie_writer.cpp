/*
 * Turns the inputs' packets into one muxed movie file. WriterCore is shared by the writer, its
 * inputs and the background finishing work; it owns the format context and the staged file. It
 * guards them with two locks: muxMutex_ covers the muxer and the file, and mutex_ covers status,
 * error, session start and the input list. MovieWriter checks the address in make; in startWriting
 * each input adds its stream, then openFile creates the staged file and writes the header. Inputs
 * then call writePacket, and finishWriting drains the encoders on a global queue before complete
 * writes the trailer and commits the staged file. A terminal state is set once through
 * setTerminal, and each state change wakes the registered inputs.
 */
#include "platform/media/movie_writer.h"

#include "platform/dispatch/queue.h"
#include "platform/media/detail/encoder.h"
#include "platform/media/detail/writer_core.h"

namespace platform::media {

namespace fs = std::filesystem;

namespace detail {

WriterCore::WriterCore(fs::path url, AVFormatContext* context)
    : url(std::move(url)), context_(context) {}

// Closes the I/O handle and drops the staged file before freeing the context that owns that
// handle.
WriterCore::~WriterCore() {
    closeFile();
    avformat_free_context(context_);
}

MovieWriter::Status WriterCore::status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

std::optional<Error> WriterCore::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

std::optional<MediaTime> WriterCore::sessionStart() const {
    std::lock_guard lock(mutex_);
    return sessionStart_;
}

// Only the first session start counts; later calls keep it, so every input measures its times from
// one point.
void WriterCore::setSessionStart(MediaTime time) {
    std::lock_guard lock(mutex_);
    if (!sessionStart_) sessionStart_ = time;
}

// Held weakly, as wakeInputs shows by locking each entry, so registering does not keep an input
// alive.
void WriterCore::registerInput(const std::shared_ptr<MovieWriterInput>& input) {
    std::lock_guard lock(mutex_);
    inputs_.push_back(input);
}

// Called from each input's prepare, before the header is written. The returned index becomes the
// stream_index of every packet that input writes.
Result<int> WriterCore::addStream(const AVCodecParameters* parameters, AVRational timeBase) {
    std::lock_guard lock(muxMutex_);
    AVStream* stream = avformat_new_stream(context_, nullptr);
    if (!stream) return fail(Error("media", AVERROR(ENOMEM), "cannot add a track"));
    if (int code = avcodec_parameters_copy(stream->codecpar, parameters); code < 0) {
        return fail(mediaError("cannot describe a track", code));
    }
    // Let the container pick its own tag, except for HEVC: "hvc1" (parameter sets in the
    // header only) is the tag that players on every platform accept.
    stream->codecpar->codec_tag =
        parameters->codec_id == AV_CODEC_ID_HEVC ? MKTAG('h', 'v', 'c', '1') : 0;
    // The muxer may change this time base when it writes the header; inputs therefore read it back
    // later through streamTimeBase.
    stream->time_base = timeBase;
    return stream->index;
}

AVRational WriterCore::streamTimeBase(int index) const {
    std::lock_guard lock(muxMutex_);
    return context_->streams[index]->time_base;
}

bool WriterCore::supports(AVMediaType type) const {
    return type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO;
}

// Within muxMutex_, mutex_ is only taken briefly through status() and for the status change, never
// the reverse. Each step that succeeds sets fileOpen_ or headerWritten_, so closeFileLocked later
// undoes exactly what was done.
Status WriterCore::openFile(int32_t movieTimeScale, int32_t videoTrackTimeScale) {
    {
        // A cancellation takes this lock too: one that came first leaves no file made.
        std::lock_guard lock(muxMutex_);
        // A cancel that ran first already set cancelled, so no staged file is created at all.
        if (status() != MovieWriter::Status::unknown) return fail("the movie was cancelled");
        auto staged = storage::StagedFile::create(url);
        if (!staged) return fail(staged.error());
        staged_ = std::move(*staged);
        // The encoder writes by name; the commit flushes what it wrote.
        if (int code = avio_open(&context_->pb, staged_->path().c_str(), AVIO_FLAG_WRITE);
            code < 0) {
            // Dropping the staged file before failing leaves nothing beside the address.
            staged_.reset();
            return fail(mediaError("cannot create " + url.string(), code));
        }
        fileOpen_ = true;
        AVDictionary* options = nullptr;
        av_dict_set_int(&options, "movie_timescale", movieTimeScale, 0);
        // A value of 0 (the writer's default) leaves the option out, so the container picks the
        // video time scale.
        if (videoTrackTimeScale > 0)
            av_dict_set_int(&options, "video_track_timescale", videoTrackTimeScale, 0);
        int code = avformat_write_header(context_, &options);
        av_dict_free(&options);
        // The file stays open here; startWriting's failWith closes it and drops the staged file.
        if (code < 0) return fail(mediaError("cannot start the movie " + url.string(), code));
        headerWritten_ = true;
        std::lock_guard stateLock(mutex_);
        status_ = MovieWriter::Status::writing;
    }
    // Inputs are woken after both locks are released, because writerStateChanged calls back into
    // status(), which takes mutex_.
    wakeInputs();
    return {};
}

// The packet's reference is consumed on every path: it is unreferenced when refused, and
// av_interleaved_write_frame takes ownership otherwise.
Status WriterCore::writePacket(AVPacket* packet) {
    int code;
    {
        std::lock_guard lock(muxMutex_);
        // After completion, failure or cancellation both flags are false, so late packets from
        // encoders are dropped here.
        if (!headerWritten_ || !fileOpen_) {
            av_packet_unref(packet);
            return fail("the movie is not being written");
        }
        AVRational base = context_->streams[packet->stream_index]->time_base;
        if (packet->pts != AV_NOPTS_VALUE) {
            // The end is pts plus duration, with a negative duration counted as 0. For example,
            // pts 3000 and duration 1000 at 1/30000 end at 4000/30000 s. movieEnd_ keeps the
            // largest end over all streams, and silent sound tracks are filled up to it.
            MediaTime end = timeOf(packet->pts + std::max<int64_t>(packet->duration, 0), base);
            if (end > movieEnd_) movieEnd_ = end;
        }
        code = av_interleaved_write_frame(context_, packet);
    }
    // The failure is recorded after muxMutex_ is released, because failWith takes that lock again
    // through closeFile.
    if (code < 0) {
        Error error = mediaError("cannot write to " + url.string(), code);
        failWith(error);
        return platform::fail(error);
    }
    return {};
}

MediaTime WriterCore::movieEnd() const {
    std::lock_guard lock(muxMutex_);
    return movieEnd_;
}

void WriterCore::failWith(Error error) {
    // Only the first terminal state wins; a failure after a cancel or after completion changes
    // nothing.
    if (!setTerminal(MovieWriter::Status::failed, std::move(error))) return;
    closeFile();
    wakeInputs();
}

// Called once by finishWriting's background work, after every encoder has drained.
void WriterCore::complete() {
    std::optional<Error> failure;
    {
        // From the check to the commit under the muxer's lock, which a cancellation takes too:
        // a cancellation either comes first (nothing moves into place) or finds the movie
        // complete.
        std::lock_guard lock(muxMutex_);
        // The writer was cancelled or failed meanwhile: the file is only closed and the staged
        // file dropped.
        if (status() != MovieWriter::Status::writing) {
            closeFileLocked();
            return;
        }
        int code = av_write_trailer(context_);
        // Both flags are cleared at once so no packet follows the trailer, even when closing
        // fails.
        headerWritten_ = false;
        const int closed = avio_closep(&context_->pb);
        fileOpen_ = false;
        // A trailer error takes precedence over a close error; either one fails the movie.
        if (code >= 0) code = closed;
        if (code < 0) {
            failure = mediaError("cannot complete the movie " + url.string(), code);
        } else if (auto committed = staged_->commitReplacing(); !committed) {
            failure = Error("file", committed.error().code,
                            "cannot move the movie into place at " + url.string());
        } else {
            setTerminal(MovieWriter::Status::completed, std::nullopt);
        }
        // On success the staged file is dropped after the commit. On failure it stays until
        // failWith's closeFile drops it, once muxMutex_ is released.
        if (!failure) {
            staged_.reset();
            return;
        }
    }
    failWith(std::move(*failure));
}

void WriterCore::cancel() {
    {
        std::lock_guard lock(muxMutex_);
        // setTerminal refuses once the status is completed, so a finished movie stays in place.
        if (!setTerminal(MovieWriter::Status::cancelled, std::nullopt)) return;
        closeFileLocked();
    }
    wakeInputs();
}

bool WriterCore::setTerminal(MovieWriter::Status status, std::optional<Error> error) {
    std::lock_guard lock(mutex_);
    if (status_ == MovieWriter::Status::completed || status_ == MovieWriter::Status::failed ||
        status_ == MovieWriter::Status::cancelled) {
        return false;
    }
    status_ = status;
    error_ = std::move(error);
    return true;
}

void WriterCore::closeFile() {
    std::lock_guard lock(muxMutex_);
    closeFileLocked();
}

// The caller holds muxMutex_. It may run repeatedly: fileOpen_ guards the close, and the rest only
// clears state.
void WriterCore::closeFileLocked() {
    if (fileOpen_) avio_closep(&context_->pb);
    fileOpen_ = false;
    headerWritten_ = false;
    staged_.reset();
}

// Live inputs are gathered under mutex_ and called without it; inputs already gone are skipped.
void WriterCore::wakeInputs() {
    std::vector<std::shared_ptr<MovieWriterInput>> alive;
    {
        std::lock_guard lock(mutex_);
        for (auto& weak : inputs_) {
            if (auto input = weak.lock()) alive.push_back(std::move(input));
        }
    }
    for (auto& input : alive) input->writerStateChanged();
}

}  // namespace detail

namespace {

// Only these two file types map to a muxer; any other gives null, which make reports as unknown.
const char* muxerName(const MovieFileType& type) {
    if (type == MovieFileType::mp4()) return "mp4";
    if (type == MovieFileType::quickTimeMovie()) return "mov";
    return nullptr;
}

}  // namespace

Result<std::shared_ptr<MovieWriter>> MovieWriter::make(fs::path url, MovieFileType fileType) {
    detail::quietLogs();
    const char* muxer = muxerName(fileType);
    if (!muxer) return fail("unknown movie file type \"" + fileType.identifier() + "\"");
    fs::path folder = url.parent_path();
    // A bare file name has an empty parent, which means the current folder.
    if (folder.empty()) folder = ".";
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        return fail(Error("file", ENOENT, "no folder for the movie " + url.string()));
    }
    // Writability is checked here, so the failure shows in make rather than in startWriting.
    if (::access(folder.c_str(), W_OK) != 0) {
        return fail(Error("file", errno, "cannot write into the folder of " + url.string()));
    }
    if (fs::is_directory(url, ec))
        return fail(Error("file", EISDIR, "a folder is in the way of " + url.string()));
    AVFormatContext* context = nullptr;
    if (int code = avformat_alloc_output_context2(&context, nullptr, muxer, nullptr);
        code < 0 || !context) {
        return fail(detail::mediaError("cannot prepare a movie", code));
    }
    auto core = std::make_shared<detail::WriterCore>(std::move(url), context);
    return std::shared_ptr<MovieWriter>(new MovieWriter(std::move(core), std::move(fileType)));
}

MovieWriter::MovieWriter(std::shared_ptr<detail::WriterCore> core, MovieFileType fileType)
    : core_(std::move(core)), fileType_(std::move(fileType)) {}

MovieWriter::~MovieWriter() {
    // A writer let go of half-way leaves nothing behind; one that is finishing completes
    // in the background (that work holds the core).
    if (!finishing_) cancelWriting();
}

const fs::path& MovieWriter::outputURL() const {
    return core_->url;
}

std::vector<MediaType> MovieWriter::availableMediaTypes() const {
    return {MediaType::video, MediaType::audio};
}

bool MovieWriter::canApply(const VideoSettings& settings) const {
    return detail::canEncode(settings);
}

bool MovieWriter::canApply(const AudioSettings& settings) const {
    return detail::canEncode(settings);
}

bool MovieWriter::canAdd(const MovieWriterInputPtr& input) const {
    // Adding closes once writing has started, and an input already attached to any core is
    // refused.
    if (!input || core_->status() != Status::unknown) return false;
    {
        std::lock_guard lock(input->mutex_);
        if (input->core_) return false;
    }
    if (input->mediaType() != MediaType::video && input->mediaType() != MediaType::audio)
        return false;
    // Settings must match the input's own media type and be encodable.
    if (input->videoSettings() &&
        (input->mediaType() != MediaType::video || !canApply(*input->videoSettings()))) {
        return false;
    }
    if (input->audioSettings() &&
        (input->mediaType() != MediaType::audio || !canApply(*input->audioSettings()))) {
        return false;
    }
    // A track passed through needs the description of what it carries.
    if (input->isPassthrough() && !input->sourceFormatHint()) return false;
    return true;
}

bool MovieWriter::add(const MovieWriterInputPtr& input) {
    if (!canAdd(input)) return false;
    input->attach(core_);
    core_->registerInput(input);
    inputs_.push_back(input);
    return true;
}

void MovieWriter::setMovieTimeScale(int32_t timeScale) {
    // Ignored once writing has started, because prepare and openFile have already used the value.
    if (timeScale > 0 && core_->status() == Status::unknown) movieTimeScale_ = timeScale;
}

void MovieWriter::setVideoTrackTimeScale(int32_t timeScale) {
    if (timeScale > 0 && core_->status() == Status::unknown) videoTrackTimeScale_ = timeScale;
}

// Inputs prepare first (encoders and streams), then the file opens. A failure at either step sets
// failed through failWith and stops there.
bool MovieWriter::startWriting() {
    if (core_->status() != Status::unknown) return false;
    for (auto& input : inputs_) {
        if (auto prepared = input->prepare(movieTimeScale_); !prepared) {
            core_->failWith(prepared.error());
            return false;
        }
    }
    if (auto opened = core_->openFile(movieTimeScale_, videoTrackTimeScale_); !opened) {
        core_->failWith(opened.error());
        return false;
    }
    return true;
}

void MovieWriter::startSession(MediaTime sourceTime) {
    core_->setSessionStart(sourceTime);
}

void MovieWriter::finishWriting(std::function<void()> completion) {
    // A second call, or a call when not writing, still gets its completion, on the global queue.
    if (finishing_ || core_->status() != Status::writing) {
        if (completion) dispatch::globalQueue()->async(std::move(completion));
        return;
    }
    finishing_ = true;
    // Marking finished queues each encoder's flush behind its samples, except for silent sound
    // tracks.
    for (auto& input : inputs_) input->markAsFinished();
    dispatch::globalQueue()->async(
        [core = core_, inputs = inputs_, completion = std::move(completion)]() mutable {
            // Silent sound inputs wait until the others have drained, because the length they fill
            // is the movie end those others produced.
            std::vector<MovieWriterInputPtr> silent;
            for (auto& input : inputs) {
                if (input->isSilentAudio()) {
                    silent.push_back(input);
                } else {
                    input->waitUntilDrained();
                }
            }
            for (auto& input : silent) input->finishWithSilence(core->movieEnd());
            core->complete();
            // This work lets go of the writer's parts before the completion runs: when the
            // completion lets the writer go, its encoders close there, not after it.
            silent.clear();
            inputs.clear();
            core.reset();
            if (completion) completion();
        });
}

void MovieWriter::cancelWriting() {
    abandon();
    // After the cancel, encode sees a writer that is no longer writing and skips the queued
    // samples, so this wait ends quickly.
    for (auto& input : inputs_) input->waitUntilDrained();
}

void MovieWriter::abandon() {
    core_->cancel();
}

MovieWriter::Status MovieWriter::status() const {
    return core_->status();
}

std::optional<Error> MovieWriter::error() const {
    return core_->error();
}

std::string_view toString(MovieWriter::Status status) {
    switch (status) {
        case MovieWriter::Status::unknown:
            return "unknown";
        case MovieWriter::Status::writing:
            return "writing";
        case MovieWriter::Status::completed:
            return "completed";
        case MovieWriter::Status::failed:
            return "failed";
        case MovieWriter::Status::cancelled:
            return "cancelled";
    }
    return "unknown";
}

}  // namespace platform::media
