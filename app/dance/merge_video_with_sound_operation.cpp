/*
 * Checks both inputs before anything is written, then runs VideoOperation. The sound asset is
 * given first and the recording second. When handed the pairs, startVideoTransfer feeds the
 * recording's samples from the first pair's last output into that pair's writer input. It does
 * this on a transfer queue, inside the group, and leaves the group once the input is marked
 * finished.
 */
#include "app/dance/merge_video_with_sound_operation.h"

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
    // Cancelled before starting: returns without calling finish.
    if (isCancelled()) return;
    // A failed check finishes with the reason and also writes it to the console.
    if (auto checked = checkInputs(); !checked) {
        finish(FinishedType::failure(checked.error()));
        writeLine("VideoOperation error " + checked.error().describe());
        return;
    }
    VideoOperation::main();
}

platform::Status MergeVideoWithSoundOperation::checkSound(const std::filesystem::path& soundURL) {
    auto sound = media::checkMovie(soundURL, media::CheckDepth::soundDecoded);
    // An unreadable file gives the checker's message; a missing audio track gives the file name.
    // Both remove the cached file.
    if (!sound || !sound->firstTrack(media::MediaType::audio)) {
        const std::string reason =
            sound ? soundURL.filename().string() + " has no sound track" : sound.error().message;
        forgetDamagedCacheFile(soundURL);
        return platform::fail("The dance's sound cannot be played: " + reason);
    }
    // Not damaged, but no file to merge with: fetching it again would give the same.
    if (!sound->firstTrack(media::MediaType::video)) {
        return platform::fail(kNoVideoTrackInSound + (" (" + soundURL.filename().string() + ")"));
    }
    return {};
}

platform::Status MergeVideoWithSoundOperation::checkInputs() const {
    auto picture = media::checkMovie(videoURL_);
    // The sound is checked only after the recording has a readable video track.
    if (!picture) return platform::fail("The recording cannot be read: " + picture.error().message);
    if (!picture->firstTrack(media::MediaType::video))
        return platform::fail("The recording has no picture");
    return checkSound(soundURL_);
}

void MergeVideoWithSoundOperation::startVideoTransfer(const std::vector<VideoPair>& pairs,
                                                      const GroupPtr& group) {
    if (pairs.empty()) {
        // The sound file decides the pairing; without a video track there is nothing to pair.
        finish(FinishedType::failure(Error(kNoVideoTrackInSound)));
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
    // The group is entered once and left only after markAsFinished, when the loop ends. The block
    // keeps only a weak reference to the input.
    group->enter();
    std::weak_ptr<media::MovieWriterInput> weakInput = pair.input;
    pair.input->requestMediaDataWhenReady(queue, [weak = weakSelf(), output, weakInput, adaptor,
                                                  group] {
        auto input = weakInput.lock();
        if (!input) return;
        auto self = weak.lock();
        if (self) {
            // Not ready: the block returns and waits to be called again, while the group stays
            // entered.
            if (!input->isReadyForMoreMediaData()) return;
            while (!self->isCancelled()) {
                auto sample = output->copyNextSampleBuffer();
                // No further sample means the recording is exhausted.
                if (!sample) break;
                if (sample->imageBuffer()) {
                    (void)adaptor->append(sample->imageBuffer(), sample->presentationTimeStamp());
                } else {
                    (void)input->append(sample);  // the decoder's picture, encoded as it is
                }
                // Progress advances once per sample written.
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
