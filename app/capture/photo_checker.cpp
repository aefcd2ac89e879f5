/*
 * Decides whether an avatar-capture photo is kept from a face or body-pose detection result,
 * answering through a completion called synchronously. Both checks first refuse any detection that
 * reported a problem, then any with no observations; body checks then judge only the first
 * observation's joints, with the eye rule flipped between front and back steps.
 */
#include "app/capture/photo_checker.h"

#include "app/core/logger.h"

namespace korvane {

namespace {

// True when the detection could not run: the photo is refused and the reason logged.
template <class Observation>
bool refusedForProblem(const DetectionOutcome<Observation>& detection) {
    // Each known problem either lets the check go on (none) or refuses with its own error line, so
    // a failed detection is logged once, here, and never reported as a plain rejection.
    switch (detection.problem) {
        case DetectionProblem::none:
            return false;
        case DetectionProblem::noDetector:
            KLOG_ERROR("Photo check refused: no detector");
            return true;
        case DetectionProblem::detectorFailed:
            KLOG_ERROR("Photo check refused: detector failed: " + detection.message);
            return true;
    }
    // Reached only for a problem value outside the listed cases, which is treated as a refusal
    // without a log line.
    return true;
}

}  // namespace

void PhotoChecker::checkFace(const DetectionOutcome<FaceObservation>& detection,
                             const std::function<void(bool)>& completion) const {
    // Any number of faces above zero accepts the photo; an empty observation list rejects it
    // without logging.
    const bool accepted = !refusedForProblem(detection) && !detection.observations.empty();
    if (completion) completion(accepted);
}

void PhotoChecker::checkBody(const DetectionOutcome<HumanBodyPoseObservation>& detection,
                             const std::function<void(bool)>& completion,
                             DetectionType type) const {
    if (refusedForProblem(detection) || detection.observations.empty()) {
        if (completion) completion(false);
        return;
    }
    const auto& body = detection.observations.front();  // only the first (leftmost) body counts
    const bool eyesVisible =
        isJointVisible(body, JointName::leftEye) || isJointVisible(body, JointName::rightEye);
    const bool limbsVisible =
        isJointVisible(body, JointName::leftWrist) && isJointVisible(body, JointName::rightWrist) &&
        isJointVisible(body, JointName::leftKnee) && isJointVisible(body, JointName::rightKnee);
    // Front accepts a body with all four limb joints and at least one eye visible; back needs the
    // same limbs with both eyes hidden, so a back photo where one eye shows is rejected.
    const bool accepted =
        limbsVisible && (type == DetectionType::bodyFront ? eyesVisible : !eyesVisible);
    if (completion) completion(accepted);
}

}  // namespace korvane
