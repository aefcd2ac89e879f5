#pragma once
// MergeVideoWithSoundOperation: the last step of a production. It writes the recording's
// frames, re-encoded, together with the sound file's other tracks (its sound), passed
// through unchanged from start to end, into the final movie, and reports progress per
// frame at the rate its dependency (the recording) offers.

#include "app/dance/video_operation.h"

namespace korvane {

class MergeVideoWithSoundOperation : public VideoOperation {
  public:
    // The sound file comes first: its video tracks decide the pairing and its sound passes
    // through. The movie goes to the settings' output address.
    MergeVideoWithSoundOperation(const std::filesystem::path& videoURL,
                                 const std::filesystem::path& soundURL,
                                 const RecordSettings& recordSettings);

  protected:
    void startVideoTransfer(const std::vector<VideoPair>& pairs, const GroupPtr& group) override;
};

}  // namespace korvane
