#pragma once
// MergeVideoWithSoundOperation: the last step of a production. It writes the recording's
// frames, re-encoded, together with the sound file's other tracks (its sound), passed
// through unchanged from start to end, into the final movie, and reports progress per
// frame at the rate its dependency (the recording) offers.
//
// Before anything is written, both files are read to their ends, packet by packet, and the
// sound is decoded: a recording cut short, a damaged sound (cut short by a broken download,
// sound data its decoder refuses, or no sound track) or a sound file without a video track
// fails the merge with the reason, and a damaged sound in the caches folder is removed so the next
// preparation fetches it again. Every frame and the whole sound are written, whatever their
// lengths: a sound longer than the picture is kept whole, and a video whose sound ends before its
// picture plays its last frames silent.

#include "app/dance/video_operation.h"

namespace korvane {

class MergeVideoWithSoundOperation : public VideoOperation {
  public:
    // The sound file comes first: its video tracks decide the pairing and its sound passes
    // through. The movie goes to the settings' output address.
    MergeVideoWithSoundOperation(const std::filesystem::path& videoURL,
                                 const std::filesystem::path& soundURL,
                                 const RecordSettings& recordSettings);

    // The failure of a sound file without a video track: the pairing has nothing to take.
    static constexpr const char* kNoVideoTrackInSound =
        "MergeVideoWithSoundOperation needs a video track in the sound file";

    // Whether the merge can take the sound file: it plays to its end with a sound track that
    // decodes, and it has a video track for the pairing. Read to its end with its sound
    // decoded and its pictures not (a few milliseconds a second of sound); a damaged one in the
    // caches folder is removed. Any thread; a production asks it before
    // it renders, so a sound the merge would refuse costs no rendering.
    static platform::Status checkSound(const std::filesystem::path& soundURL);

    void main() override;

  protected:
    void startVideoTransfer(const std::vector<VideoPair>& pairs, const GroupPtr& group) override;

  private:
    platform::Status checkInputs() const;

    std::filesystem::path videoURL_;
    std::filesystem::path soundURL_;
};

}  // namespace korvane
