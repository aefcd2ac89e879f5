/*
 * Gives each joint its text name and looks up the points that a body-pose observation holds.
 */
#include "platform/vision/observations.h"

#include <array>

namespace platform::vision {

const char* jointNameText(JointName joint) {
    static constexpr std::array<const char*, 19> names{
        "nose",          "left_eye",       "right_eye",  "left_ear",    "right_ear",
        "left_shoulder", "right_shoulder", "left_elbow", "right_elbow", "left_wrist",
        "right_wrist",   "left_hip",       "right_hip",  "left_knee",   "right_knee",
        "left_ankle",    "right_ankle",    "neck",       "root"};
    // The table follows the enum's declaration order, so adding or reordering a joint needs the
    // same change here.
    return names[static_cast<size_t>(joint)];
}

Result<RecognizedPoint> HumanBodyPoseObservation::recognizedPoint(JointName joint) const {
    auto found = points_.find(joint);
    if (found == points_.end()) {
        // A joint missing from the map fails; it is never returned as a zero-confidence point.
        return fail(
            Error("vision", 3, std::string("no point for the joint ") + jointNameText(joint)));
    }
    return found->second;
}

Result<std::map<JointName, RecognizedPoint>> HumanBodyPoseObservation::recognizedPoints() const {
    return points_;
}

}  // namespace platform::vision
