/*
 * Drives one movie from assets to file: main() loads each asset's tracks in turn through callbacks
 * bound to a weak pointer, then setUpAndStart builds the readers, one writer and the video and
 * passthrough pairs, and starts the transfers in one dispatch group. When every transfer has left
 * the group, completeTransfer folds the readers' statuses and either finishes the writer, whose
 * outcome handleWriterFinished turns into the operation's end, or cancels it. mutex_ guards the
 * adaptor, the weak writer and the ended_ flag, which the cancelling thread, the set-up thread and
 * the transfer threads share.
 */
#include "app/dance/video_operation.h"

#include <algorithm>

#include "platform/base/bind_weak.h"
#include "platform/base/fatal.h"
#include "platform/base/stage_timings.h"

namespace korvane {

namespace image = platform::image;
namespace media = platform::media;
namespace dispatch = platform::dispatch;
using media::MovieReader;
using platform::fail;

namespace {

// Ranks the statuses so combinedStatus keeps the worst: for {completed, failed, reading} the ranks
// are 0, 3 and 1, so failed wins; a value outside the enum ranks 4, like unknown.
int severity(MovieReader::Status status) {
    switch (status) {
        case MovieReader::Status::unknown:
            return 4;
        case MovieReader::Status::failed:
            return 3;
        case MovieReader::Status::cancelled:
            return 2;
        case MovieReader::Status::reading:
            return 1;
        case MovieReader::Status::completed:
            return 0;
    }
    return 4;
}

// Declared noreturn, so the switch cases that call it need no return of their own.
[[noreturn]] void stopWithProgrammingError(const std::string& message) {
    platform::fatal(message);
}

}  // namespace

// Each case gives domain "PostProcessingError", code 0 and its case name; the return after the
// switch covers a value outside the enum.
Error makeError(PostProcessingError error) {
    switch (error) {
        case PostProcessingError::NoMediaData:
            return Error("PostProcessingError", 0, "NoMediaData");
    }
    return Error("PostProcessingError", 0, "NoMediaData");
}

VideoOperation::VideoOperation(std::vector<media::MovieAssetPtr> assets,
                               std::filesystem::path outputURL, RecordSettings recordSettings,
                               std::optional<double> progressRate)
    : ProgressOperation(progressRate),
      assets_(std::move(assets)),
      outputURL_(std::move(outputURL)),
      recordSettings_(std::move(recordSettings)) {}

// The cast holds because shared_from_this on this object points to a VideoOperation; the weak
// pointer lets callbacks held by assets, writers and queues outlive the operation without keeping
// it alive.
std::weak_ptr<VideoOperation> VideoOperation::weakSelf() {
    return std::static_pointer_cast<VideoOperation>(shared_from_this());
}

// Locked because setUpAndStart writes the adaptor on another thread.
std::shared_ptr<media::PixelBufferAdaptor> VideoOperation::pixelBufferAdaptor() const {
    std::lock_guard lock(mutex_);
    return pixelBufferAdaptor_;
}

// The flag is tested and set under the lock, so of two ends racing (a cancellation and a
// transfer's completion) only one reaches ProgressOperation::finish.
void VideoOperation::finish(FinishedType type) {
    {
        std::lock_guard lock(mutex_);
        if (ended_) return;
        ended_ = true;
    }
    // startedAt_ stays 0 when main() returned on a cancellation, so such a run adds no timing.
    if (startedAt_ > 0)
        platform::StageTimings::add("merge (whole)",
                                    platform::StageTimings::monotonicSeconds() - startedAt_, 0);
    ProgressOperation::finish(std::move(type));
}

// The order matters: setUpAndStart publishes writer_ under the same lock only if not cancelled, so
// either this call sees the writer and abandons it, or set-up sees the cancellation and starts
// nothing.
void VideoOperation::cancel() {
    // Marked first: a writer set up from now on is never started (setUpAndStart).
    Operation::cancel();
    std::shared_ptr<media::MovieWriter> writer;
    {
        std::lock_guard lock(mutex_);
        // A writer already gone leaves nothing to abandon.
        writer = writer_.lock();
    }
    if (writer) writer->abandon();
    AsyncOperation::cancel();
}

void VideoOperation::main() {
    if (isCancelled()) return;
    startedAt_ = platform::StageTimings::monotonicSeconds();
    loadTracks(assets_, 0);
}

// Each asset's completion calls this again with the next index: with three assets, 0, 1, 2, then 3
// reaches startProcessing; with no assets it goes straight there.
void VideoOperation::loadTracks(const std::vector<media::MovieAssetPtr>& assets, size_t index) {
    if (index >= assets.size()) {
        startProcessing(assets);
        return;
    }
    assets[index]->loadTracks(
        platform::bindWeak(weakSelf(), &VideoOperation::loadTracks, assets, index + 1));
}

// Checked again because loading the tracks takes time, during which a cancellation may come.
void VideoOperation::startProcessing(const std::vector<media::MovieAssetPtr>& assets) {
    if (isCancelled()) return;
    // Only a real set-up error ends the operation here; a cancellation seen during set-up returns
    // success and is left to cancel().
    if (auto started = setUpAndStart(assets); !started) {
        finish(FinishedType::failure(started.error()));
        writeLine("VideoOperation error " + started.error().describe());
    }
}

platform::Status VideoOperation::setUpAndStart(const std::vector<media::MovieAssetPtr>& assets) {
    std::vector<std::vector<media::AssetTrack>> tracksPerAsset;
    for (const auto& asset : assets) {
        std::optional<Error> error;
        // The asset's own error is used when it gives one, otherwise a message naming its file.
        if (asset->statusOfTracks(&error) != media::MovieAsset::LoadStatus::loaded) {
            return fail(error.value_or(
                Error("the tracks of " + asset->url().string() + " are not loaded")));
        }
        tracksPerAsset.push_back(asset->tracks());
    }
    // One reader per asset, in the assets' order, so position i of a VideoPair's outputs belongs
    // to readers[i].
    std::vector<std::shared_ptr<MovieReader>> readers;
    for (const auto& asset : assets) {
        auto reader = MovieReader::make(asset);
        if (!reader) return fail(reader.error());
        readers.push_back(*reader);
    }
    auto made = media::MovieWriter::make(outputURL_, recordSettings_.aVFileType);
    if (!made) return fail(made.error());
    auto writer = *made;

    // Per asset, only tracks of media types the writer accepts get outputs.
    auto outputs = makeReaderOutputs(tracksPerAsset, writer->availableMediaTypes());
    std::vector<std::vector<OutputPtr>> videoOutputs;
    for (const auto& each : outputs) videoOutputs.push_back(each.video);
    auto videoPairs = makeVideoPairs(videoOutputs);
    if (!videoPairs) return fail(videoPairs.error());
    // Only the first asset's non-video tracks are passed through.
    auto passthroughPairs =
        makePassthroughPairs(outputs.empty() ? std::nullopt : std::optional(outputs.front().other));
    if (!passthroughPairs) return fail(passthroughPairs.error());

    for (const auto& pair : *videoPairs) {
        // The bound is the shorter of the two lists, so an output without a reader is skipped.
        for (size_t i = 0; i < pair.outputs.size() && i < readers.size(); ++i) {
            if (!readers[i]->add(pair.outputs[i]))
                return fail("cannot read " + pair.outputs[i]->description());
        }
        if (!writer->add(pair.input)) return fail("cannot write " + pair.input->description());
        // The adaptor is replaced for each pair, so with several video pairs it belongs to the
        // last.
        std::lock_guard lock(mutex_);
        pixelBufferAdaptor_ = std::make_shared<media::PixelBufferAdaptor>(
            pair.input,
            media::PixelBufferAttributes{image::PixelFormat::bgra32,
                                         static_cast<int>(recordSettings_.frameSize.width),
                                         static_cast<int>(recordSettings_.frameSize.height)});
    }
    for (const auto& pair : *passthroughPairs) {
        if (!readers.empty() && !readers.front()->add(pair.output)) {
            return fail("cannot read " + pair.output->description());
        }
        if (!writer->add(pair.input)) return fail("cannot write " + pair.input->description());
    }

    {
        // A cancellation from now on abandons this writer's movie; one that came first ended
        // the operation, and nothing is started.
        std::lock_guard lock(mutex_);
        // An empty status is success: startProcessing reports no failure and the cancellation ends
        // the operation.
        if (isCancelled()) return {};
        writer_ = writer;
    }
    // A file already at the output address is removed before writing starts; a missing file's
    // error is ignored.
    std::error_code ignored;
    std::filesystem::remove(outputURL_, ignored);

    // On a failed start, only the readers already started are cancelled: if reader 2 fails,
    // readers 0 and 1 are.
    for (size_t i = 0; i < readers.size(); ++i) {
        if (!readers[i]->startReading()) {
            for (size_t j = 0; j < i; ++j) readers[j]->cancelReading();
            return fail("Cant start reading at index " + std::to_string(i) + " " +
                        readers[i]->error().value_or(Error("unknown error")).describe());
        }
    }
    // If cancel() abandoned the writer between publishing it and this start, the failed start is
    // the cancellation's doing and is not reported.
    if (!writer->startWriting()) {
        for (const auto& reader : readers) reader->cancelReading();
        if (isCancelled()) return {};  // abandoned on the way: the cancellation ended it
        return fail(writer->error().value_or(Error("the movie writer did not start")));
    }
    // The session starts at time zero.
    writer->startSession(platform::MediaTime::zero());

    auto group = std::make_shared<dispatch::DispatchGroup>();
    startVideoTransfer(*videoPairs, group);
    startPassthroughTransfer(*passthroughPairs, group);
    // The closure holds the readers and the writer, so they live until the transfers end even if
    // the operation goes; then nothing finishes the movie and it is cancelled.
    group->notify(dispatch::globalQueue(), [weak = weakSelf(), readers, writer] {
        if (auto self = weak.lock()) {
            self->completeTransfer(readers, writer);
        } else {
            writer->cancelWriting();  // nobody waits for this movie any more
        }
    });
    return {};
}

std::vector<VideoOperation::ReaderOutputs> VideoOperation::makeReaderOutputs(
    const std::vector<std::vector<media::AssetTrack>>& tracksPerAsset,
    const std::vector<media::MediaType>& availableMediaTypes) const {
    std::vector<ReaderOutputs> result;
    for (const auto& tracks : tracksPerAsset) {
        ReaderOutputs outputs;
        for (const auto& track : tracks) {
            // A track the writer cannot take is skipped.
            if (std::find(availableMediaTypes.begin(), availableMediaTypes.end(),
                          track.mediaType) == availableMediaTypes.end()) {
                continue;
            }
            if (track.mediaType == media::MediaType::video) {
                // The decoder's own pictures go to the encoder: no conversion to RGB and back.
                outputs.video.push_back(media::MovieReaderTrackOutput::make(
                    track, media::VideoOutputSettings{image::PixelFormat::argb32, true}));
            } else {
                // Non-video tracks get no output settings, so their samples stay as stored.
                outputs.other.push_back(media::MovieReaderTrackOutput::make(track, std::nullopt));
            }
        }
        result.push_back(std::move(outputs));
    }
    return result;
}

// Builds the b-th pair from the b-th video output of every asset; the encoder input is shaped by a
// format hint read through separate probe readers, which are cancelled on every way out so the
// real readers start fresh.
Result<std::vector<VideoOperation::VideoPair>> VideoOperation::makeVideoPairs(
    const std::vector<std::vector<OutputPtr>>& videoOutputs) {
    if (videoOutputs.empty()) return fail(makeError(PostProcessingError::NoMediaData));
    std::vector<std::shared_ptr<MovieReader>> probes;
    std::vector<std::vector<OutputPtr>> probeOutputs;
    // Probes are made for the shorter of the assets and the video output lists, in the same order.
    for (size_t i = 0; i < assets_.size() && i < videoOutputs.size(); ++i) {
        auto probe = MovieReader::make(assets_[i]);
        if (!probe) return fail(probe.error());
        std::vector<OutputPtr> outputs;
        for (const auto& output : videoOutputs[i]) {
            auto copy =
                media::MovieReaderTrackOutput::make(output->track(), output->outputSettings());
            (*probe)->add(copy);
            outputs.push_back(copy);
        }
        probes.push_back(*probe);
        probeOutputs.push_back(std::move(outputs));
    }
    auto cancelProbes = [&] {
        for (auto& probe : probes) probe->cancelReading();
    };
    for (auto& probe : probes) {
        if (!probe->startReading()) {
            cancelProbes();
            return fail(probe->error().value_or(Error("a probe reader did not start")));
        }
    }
    std::vector<VideoPair> pairs;
    // The first asset sets the track count: with two video tracks there and one in the second
    // asset, b = 1 fails.
    for (size_t b = 0; b < videoOutputs.front().size(); ++b) {
        VideoPair pair;
        for (const auto& outputs : videoOutputs) {
            if (b >= outputs.size()) {
                cancelProbes();
                return fail(
                    "VideoOperation needs as many video tracks in every file as in the first");
            }
            pair.outputs.push_back(outputs[b]);
        }
        std::optional<media::FormatDescription> hint;
        // Reads the first asset's probe until a sample carries a format description; a track that
        // ends without one gives NoMediaData.
        while (auto sample = probeOutputs.front()[b]->copyNextSampleBuffer()) {
            if (media::formatDescription(*sample)) {
                hint = media::formatDescription(*sample);
                break;
            }
        }
        if (!hint) {
            cancelProbes();
            return fail(makeError(PostProcessingError::NoMediaData));
        }
        pair.input = media::MovieWriterInput::makeVideo(recordSettings_.avOutputParams, hint);
        pairs.push_back(std::move(pair));
    }
    cancelProbes();
    return pairs;
}

// Each passed-through track takes its first format description as the writer input's source
// format; a track without one fails the set-up, and no tracks give an empty, successful list.
Result<std::vector<VideoOperation::PassthroughPair>> VideoOperation::makePassthroughPairs(
    const std::optional<std::vector<OutputPtr>>& otherOutputs) const {
    if (!otherOutputs) return fail(makeError(PostProcessingError::NoMediaData));
    std::vector<PassthroughPair> pairs;
    for (const auto& output : *otherOutputs) {
        if (output->track().formatDescriptions.empty())
            return fail(makeError(PostProcessingError::NoMediaData));
        auto input = media::MovieWriterInput::makePassthrough(
            output->mediaType(), output->track().formatDescriptions.front());
        pairs.push_back({output, input});
    }
    return pairs;
}

// One serial queue per pair, named after both ends.
dispatch::QueuePtr VideoOperation::makeTransferQueue(const OutputPtr& output,
                                                     const InputPtr& input) {
    return dispatch::makeSerialQueue("Track data transfer queue: " + output->description() +
                                     " -> " + input->description() + ".");
}

void VideoOperation::startVideoTransfer(const std::vector<VideoPair>&, const GroupPtr&) {}

// Each pair enters the group once and leaves it once, when its input is marked finished: out of
// samples, a refused append, or the operation gone or cancelled.
void VideoOperation::startPassthroughTransfer(const std::vector<PassthroughPair>& pairs,
                                              const GroupPtr& group) {
    for (const auto& pair : pairs) {
        auto queue = makeTransferQueue(pair.output, pair.input);
        group->enter();
        std::weak_ptr<media::MovieWriterInput> weakInput = pair.input;
        // The input is held weakly, so the callback does not keep it alive.
        pair.input->requestMediaDataWhenReady(
            queue, [weak = weakSelf(), output = pair.output, weakInput, group] {
                auto input = weakInput.lock();
                if (!input) return;
                while (input->isReadyForMoreMediaData()) {
                    auto self = weak.lock();
                    // Once the operation is cancelled or gone, no sample is read and the input is
                    // finished, so the group still completes and completeTransfer runs.
                    bool more = self && !self->isCancelled();
                    platform::image::SampleBufferPtr sample =
                        more ? output->copyNextSampleBuffer() : nullptr;
                    if (!sample || !input->append(sample)) {
                        input->markAsFinished();
                        group->leave();
                        return;
                    }
                }
            });
    }
}

MovieReader::Status VideoOperation::combinedStatus(
    const std::vector<MovieReader::Status>& statuses) {
    // Starts from completed, the least severe, so an empty list stays completed.
    auto combined = MovieReader::Status::completed;
    for (auto status : statuses) {
        if (severity(status) > severity(combined)) combined = status;
    }
    return combined;
}

void VideoOperation::completeTransfer(const std::vector<std::shared_ptr<MovieReader>>& readers,
                                      const std::shared_ptr<media::MovieWriter>& writer) {
    // Cancelled, or already ended by a failure: nothing of this movie is wanted.
    if (isCancelled() || isFinished()) {
        for (const auto& reader : readers) reader->cancelReading();
        writer->cancelWriting();
    }
    std::vector<MovieReader::Status> statuses;
    for (const auto& reader : readers) statuses.push_back(reader->status());
    // A reader still reading counts as done: every transfer has left the group, and the writer
    // finishes with what was appended.
    switch (combinedStatus(statuses)) {
        case MovieReader::Status::completed:
        case MovieReader::Status::reading:
            // The writer is captured so it outlives this call until its finishing callback runs.
            writer->finishWriting([weak = weakSelf(), writer] {
                if (auto self = weak.lock()) self->handleWriterFinished(*writer);
            });
            return;
        // Combined failed means some reader failed; the first failed one's error ends the
        // operation, so for [completed, failed] it is the second's.
        case MovieReader::Status::failed: {
            writer->cancelWriting();
            for (const auto& reader : readers) {
                if (reader->status() == MovieReader::Status::failed) {
                    finish(
                        FinishedType::failure(reader->error().value_or(Error("a reader failed"))));
                    return;
                }
            }
            return;
        }
        // The readers were cancelled, so the movie is dropped and the operation ends cancelled.
        case MovieReader::Status::cancelled:
            writer->cancelWriting();
            finish(FinishedType::cancelled());
            return;
        // A reader whose status is unknown after its transfer is treated as a programming error
        // and stops the process.
        case MovieReader::Status::unknown:
            stopWithProgrammingError("Unexpected terminal asset reader status: " +
                                     std::string(media::toString(MovieReader::Status::unknown)) +
                                     ".");
    }
}

// Only completed, failed or cancelled can follow finishWriting; any other status stops the
// process.
void VideoOperation::handleWriterFinished(const media::MovieWriter& writer) {
    switch (writer.status()) {
        case media::MovieWriter::Status::completed:
            finish(FinishedType::success());
            return;
        case media::MovieWriter::Status::failed:
            finish(FinishedType::failure(
                writer.error().value_or(Error("the movie could not be written"))));
            return;
        case media::MovieWriter::Status::cancelled:
            finish(FinishedType::cancelled());
            return;
        default:
            stopWithProgrammingError("Unexpected terminal asset writer status: " +
                                     std::string(media::toString(writer.status())) + ".");
    }
}

}  // namespace korvane
