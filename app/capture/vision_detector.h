#pragma once
// VisionDetector runs one detection on a photo and delivers the observations sorted by
// position (left edge, then bottom edge) on the main queue. A detection that could not run
// (no model: "no detector"; an error: "detector failed") is delivered as such, logged, and
// never passes for "nothing found".

#include <functional>
#include <string>
#include <vector>

#include "platform/image/image.h"
#include "platform/vision/observations.h"

namespace korvane {

using platform::vision::FaceObservation;
using platform::vision::HumanBodyPoseObservation;
using platform::vision::JointName;

enum class DetectionProblem { none, noDetector, detectorFailed };

template <class Observation>
struct DetectionOutcome {
    std::vector<Observation> observations;
    DetectionProblem problem = DetectionProblem::none;
    std::string message;  // what went wrong, for the log
};

class VisionDetector {
  public:
    template <class Observation>
    using Completion = std::function<void(DetectionOutcome<Observation>)>;

    // Detection runs on the calling thread. Sorted observations reach the completion on the
    // main queue; an empty image, or a detection that could not run, reach it at once on the
    // calling thread.
    static void detectFaces(const platform::image::Image& image,
                            Completion<FaceObservation> completion);
    static void detectBodyPose(const platform::image::Image& image,
                               Completion<HumanBodyPoseObservation> completion);
};

// Stable ascending order of the key rectangle's minimum x, then minimum y.
void sortByPosition(std::vector<FaceObservation>& faces);
void sortByPosition(std::vector<HumanBodyPoseObservation>& bodies);

// The rectangle spanned by the joints recognised with a confidence above 0; the zero rectangle
// when there are none or the points cannot be read.
platform::Rect pointsBoundingBox(const HumanBodyPoseObservation& observation);
// Recognised with a confidence above 0; a joint that cannot be read is not visible.
bool isJointVisible(const HumanBodyPoseObservation& observation, JointName joint);

}  // namespace korvane
