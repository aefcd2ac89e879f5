#include "app/dance/merge_video_with_sound_operation.h"

namespace korvane {

namespace media = platform::media;

MergeVideoWithSoundOperation::MergeVideoWithSoundOperation(const std::filesystem::path& videoURL,
                                                           const std::filesystem::path& soundURL,
                                                           const RecordSettings& recordSettings)
    : VideoOperation({media::MovieAsset::make(soundURL), media::MovieAsset::make(videoURL)},
                     recordSettings.outputURL().valueOr({}), recordSettings, std::nullopt) {}

void MergeVideoWithSoundOperation::startVideoTransfer(const std::vector<VideoPair>& pairs,
                                                      const GroupPtr& group) {
    if (pairs.empty()) {
        // The sound file decides the pairing; without a video track there is nothing to pair.
        finish(FinishedType::failure(
            Error("MergeVideoWithSoundOperation needs a video track in the sound file")));
        return;
    }
    const VideoPair& pair = pairs.front();
    if (pair.outputs.empty()) {
        finish(FinishedType::failure(Error("Something gone wrong")));
        return;
    }
    auto output = pair.outputs.back();  // the recording's frames
    auto queue = makeTransferQueue(output, pair.input);
    auto adaptor = pixelBufferAdaptor();
    group->enter();
    std::weak_ptr<media::MovieWriterInput> weakInput = pair.input;
    pair.input->requestMediaDataWhenReady(queue, [weak = weakSelf(), output, weakInput, adaptor,
                                                  group] {
        auto input = weakInput.lock();
        if (!input) return;
        auto self = weak.lock();
        if (self) {
            if (!input->isReadyForMoreMediaData()) return;
            while (!self->isCancelled()) {
                auto sample = output->copyNextSampleBuffer();
                if (!sample) break;
                if (sample->imageBuffer()) {
                    (void)adaptor->append(sample->imageBuffer(), sample->presentationTimeStamp());
                }
                self->advanceProgress();
                if (!input->isReadyForMoreMediaData()) return;
            }
        }
        // Done, cancelled, or nobody waits for the movie any more.
        input->markAsFinished();
        group->leave();
    });
}

}  // namespace korvane
