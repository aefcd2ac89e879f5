#pragma once
// MergeVideoWithSoundOperation: the last step of a production. It writes the recording's
// frames, re-encoded, together with the sound file's other tracks (its sound), passed
// through unchanged from start to end, into the final movie, and reports progress per
// frame at the rate its dependency (the recording) offers.
//
// Before anything is written, both files are read to their ends, packet by packet without
// decoding: a recording cut short, a sound cut short (a broken download) or one that ends
// more than a frame before the picture fails the merge with the reason, and a damaged sound
// in the caches folder is removed so the next preparation fetches it again. A sound longer
// than the picture is kept whole.

#include "app/dance/video_operation.h"

namespace korvane {

class MergeVideoWithSoundOperation : public VideoOperation {
  public:
    // The sound file comes first: its video tracks decide the pairing and its sound passes
    // through. The movie goes to the settings' output address.
    MergeVideoWithSoundOperation(const std::filesystem::path& videoURL,
                                 const std::filesystem::path& soundURL,
                                 const RecordSettings& recordSettings);

    // A sound may end up to one frame (at 30 a second) before the picture: a dance of 16 s is
    // 481 key frames, and the last one, the dance's final pose, starts as its sound ends.
    static constexpr double kSoundShortfallAllowance = 1.0 / 30 + 0.005;

    void main() override;

  protected:
    void startVideoTransfer(const std::vector<VideoPair>& pairs, const GroupPtr& group) override;

  private:
    platform::Status checkInputs() const;

    std::filesystem::path videoURL_;
    std::filesystem::path soundURL_;
};

}  // namespace korvane
