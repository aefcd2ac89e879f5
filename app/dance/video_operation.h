#pragma once
// VideoOperation: joins media files into one movie. It opens every file (asset) with a
// reader, pairs the readers' track outputs with inputs of one writer and streams the
// samples through, each input fed from a serial queue of its own under the writer's flow
// control. Video tracks are decoded and re-encoded with the settings' H.264 parameters;
// the other tracks of the first file pass through unchanged. How the video track is fed is
// left to a subclass (startVideoTransfer); MergeVideoWithSoundOperation is the one in use.
//
// The operation ends once: with the writer's outcome, a reader's failure, a set-up error
// (also written as "VideoOperation error <error>") or a cancellation. A writer whose
// operation has already ended is cancelled, so no movie appears for a failed operation. A
// cancellation abandons the movie at once, on the cancelling thread: nothing of it is at the
// output address or beside it when cancel() returns, however far the transfer's threads are.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "app/core/operations/progress_operation.h"
#include "app/dance/record_settings.h"
#include "platform/dispatch/group.h"
#include "platform/dispatch/queue.h"
#include "platform/media/movie_asset.h"
#include "platform/media/movie_reader.h"
#include "platform/media/movie_writer.h"
#include "platform/media/pixel_buffer_adaptor.h"

namespace korvane {

enum class PostProcessingError { NoMediaData };
Error makeError(PostProcessingError error);

class VideoOperation : public ProgressOperation {
  public:
    using OutputPtr = platform::media::MovieReaderTrackOutputPtr;
    using InputPtr = platform::media::MovieWriterInputPtr;
    using GroupPtr = std::shared_ptr<platform::dispatch::DispatchGroup>;

    // One output per asset (position i belongs to asset i's reader) and one writer input.
    struct VideoPair {
        std::vector<OutputPtr> outputs;
        InputPtr input;
    };
    // An output of the first asset's reader, written unchanged by the input.
    struct PassthroughPair {
        OutputPtr output;
        InputPtr input;
    };
    struct ReaderOutputs {
        std::vector<OutputPtr> video;
        std::vector<OutputPtr> other;
    };

    VideoOperation(std::vector<platform::media::MovieAssetPtr> assets,
                   std::filesystem::path outputURL, RecordSettings recordSettings,
                   std::optional<double> progressRate = std::nullopt);

    void main() override;
    // Any thread: ends the operation and abandons its movie (MovieWriter::abandon).
    void cancel() override;
    // Only the first end counts: later ones (a cancelled transfer noticing its
    // cancellation, a writer finishing after a failure) change nothing.
    void finish(FinishedType type) override;

    std::shared_ptr<platform::media::PixelBufferAdaptor> pixelBufferAdaptor() const;
    const std::filesystem::path& outputURL() const { return outputURL_; }
    const RecordSettings& recordSettings() const { return recordSettings_; }
    const std::vector<platform::media::MovieAssetPtr>& assets() const { return assets_; }

    // The readers' statuses folded into the most severe: unknown, failed, cancelled,
    // reading, completed (least); completed for no readers.
    static platform::media::MovieReader::Status combinedStatus(
        const std::vector<platform::media::MovieReader::Status>& statuses);

  protected:
    // Feeds the video inputs; does nothing here.
    virtual void startVideoTransfer(const std::vector<VideoPair>& pairs, const GroupPtr& group);
    virtual void startProcessing(const std::vector<platform::media::MovieAssetPtr>& assets);
    virtual void loadTracks(const std::vector<platform::media::MovieAssetPtr>& assets,
                            size_t index);
    virtual Result<std::vector<VideoPair>> makeVideoPairs(
        const std::vector<std::vector<OutputPtr>>& videoOutputs);
    virtual void startPassthroughTransfer(const std::vector<PassthroughPair>& pairs,
                                          const GroupPtr& group);
    virtual void completeTransfer(
        const std::vector<std::shared_ptr<platform::media::MovieReader>>& readers,
        const std::shared_ptr<platform::media::MovieWriter>& writer);

    std::vector<ReaderOutputs> makeReaderOutputs(
        const std::vector<std::vector<platform::media::AssetTrack>>& tracksPerAsset,
        const std::vector<platform::media::MediaType>& availableMediaTypes) const;
    Result<std::vector<PassthroughPair>> makePassthroughPairs(
        const std::optional<std::vector<OutputPtr>>& otherOutputs) const;
    void handleWriterFinished(const platform::media::MovieWriter& writer);

    // "Track data transfer queue: <output> -> <input>."
    static platform::dispatch::QueuePtr makeTransferQueue(const OutputPtr& output,
                                                          const InputPtr& input);
    std::weak_ptr<VideoOperation> weakSelf();

  private:
    // Set-up and start; an error ends the operation.
    platform::Status setUpAndStart(const std::vector<platform::media::MovieAssetPtr>& assets);

    std::vector<platform::media::MovieAssetPtr> assets_;
    std::filesystem::path outputURL_;
    RecordSettings recordSettings_;
    mutable std::mutex mutex_;
    std::shared_ptr<platform::media::PixelBufferAdaptor> pixelBufferAdaptor_;
    // The movie a cancellation abandons; not held, so the writer's parts go as they did.
    std::weak_ptr<platform::media::MovieWriter> writer_;
    bool ended_ = false;
    double startedAt_ = 0;  // monotonic seconds when main() began, for the stage timings
};

}  // namespace korvane
