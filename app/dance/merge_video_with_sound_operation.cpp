#include "app/dance/merge_video_with_sound_operation.h"

#include <cstdio>

#include "app/dance/damaged_cache_file.h"
#include "platform/media/movie_check.h"

namespace korvane {

namespace media = platform::media;

MergeVideoWithSoundOperation::MergeVideoWithSoundOperation(const std::filesystem::path& videoURL,
                                                           const std::filesystem::path& soundURL,
                                                           const RecordSettings& recordSettings)
    : VideoOperation({media::MovieAsset::make(soundURL), media::MovieAsset::make(videoURL)},
                     recordSettings.outputURL().valueOr({}), recordSettings, std::nullopt),
      videoURL_(videoURL),
      soundURL_(soundURL) {}

void MergeVideoWithSoundOperation::main() {
    if (isCancelled()) return;
    if (auto checked = checkInputs(); !checked) {
        finish(FinishedType::failure(checked.error()));
        writeLine("VideoOperation error " + checked.error().describe());
        return;
    }
    VideoOperation::main();
}

platform::Status MergeVideoWithSoundOperation::checkInputs() const {
    auto picture = media::checkMovie(videoURL_);
    if (!picture) return platform::fail("The recording cannot be read: " + picture.error().message);
    const auto* frames = picture->firstTrack(media::MediaType::video);
    if (!frames) return platform::fail("The recording has no picture");

    auto sound = media::checkMovie(soundURL_);
    const auto* audio = sound ? sound->firstTrack(media::MediaType::audio) : nullptr;
    if (!sound || !audio) {
        const std::string reason =
            sound ? soundURL_.filename().string() + " has no sound track" : sound.error().message;
        forgetDamagedCacheFile(soundURL_);
        return platform::fail("The dance's sound cannot be played: " + reason);
    }
    if (audio->endSeconds + kSoundShortfallAllowance < frames->endSeconds) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "The dance's sound (%s) lasts %.2f s, shorter than its %.2f s of picture",
                      soundURL_.filename().c_str(), audio->endSeconds, frames->endSeconds);
        return platform::fail(text);
    }
    return {};
}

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
                } else {
                    (void)input->append(sample);  // the decoder's picture, encoded as it is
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
