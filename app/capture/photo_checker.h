#pragma once
// PhotoChecker: whether a photo of an avatar-capture step may be kept. A face step needs a
// face; a body step needs both wrists and both knees of the leftmost body, with the eyes
// visible from the front and hidden from the back. A detection that could not run refuses
// the photo with its own log line.

#include <functional>

#include "app/capture/vision_detector.h"

namespace korvane {

struct PhotoChecker {
    enum class DetectionType { face, bodyFront, bodyBack };

    // Both call the completion synchronously on the caller's thread.
    void checkFace(const DetectionOutcome<FaceObservation>& detection,
                   const std::function<void(bool)>& completion) const;
    void checkBody(const DetectionOutcome<HumanBodyPoseObservation>& detection,
                   const std::function<void(bool)>& completion, DetectionType type) const;
};

}  // namespace korvane
