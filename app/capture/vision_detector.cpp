/*
 * Wraps the platform face and body-pose detectors. Each request runs on the calling thread, and
 * deliver turns its result into a DetectionOutcome. Failures are logged and handed to the
 * completion at once with their problem kind. Found observations are sorted by position and handed
 * over on the main queue. The helpers below give each body pose a rectangle from its confident
 * joints, so that poses can be sorted like faces.
 */
#include "app/capture/vision_detector.h"

#include <algorithm>
#include <limits>

#include "app/core/logger.h"
#include "platform/dispatch/main_loop.h"
#include "platform/vision/detectors.h"

namespace korvane {

namespace vision = platform::vision;

namespace {

template <class Observation, class Key>
void sortBy(std::vector<Observation>& observations, Key key) {
    // Stable, so observations whose key edges are equal keep the detector's order; for keys at x
    // 0.2, y 0.5 and x 0.2, y 0.1, the second comes first.
    std::stable_sort(observations.begin(), observations.end(), [&](const auto& a, const auto& b) {
        const platform::Rect left = key(a), right = key(b);
        if (left.minX() != right.minX()) return left.minX() < right.minX();
        return left.minY() < right.minY();
    });
}

template <class Observation>
void deliver(const char* what, vision::DetectionResult<Observation> result,
             const VisionDetector::Completion<Observation>& completion) {
    // Failure path: the completion runs synchronously on the caller's thread with no observations,
    // unlike the success path.
    if (!result) {
        const auto& failure = result.error();
        DetectionOutcome<Observation> outcome;
        outcome.message = failure.message;
        if (failure.kind == vision::DetectionFailure::Kind::noDetector) {
            outcome.problem = DetectionProblem::noDetector;
            KLOG_ERROR(std::string(what) + " detection: no detector (" + failure.message + ")");
        } else {
            outcome.problem = DetectionProblem::detectorFailed;
            KLOG_ERROR(std::string(what) + " detection failed: " + failure.message);
        }
        if (completion) completion(std::move(outcome));
        return;
    }
    platform::dispatch::main().async(
        [observations = std::move(result).value(), completion]() mutable {
            sortByPosition(observations);
            DetectionOutcome<Observation> outcome;
            outcome.observations = std::move(observations);
            if (completion) completion(std::move(outcome));
        });
}

}  // namespace

void sortByPosition(std::vector<FaceObservation>& faces) {
    sortBy(faces, [](const FaceObservation& face) { return face.boundingBox; });
}

void sortByPosition(std::vector<HumanBodyPoseObservation>& bodies) {
    sortBy(bodies, [](const HumanBodyPoseObservation& body) { return pointsBoundingBox(body); });
}

void VisionDetector::detectFaces(const platform::image::Image& image,
                                 Completion<FaceObservation> completion) {
    // An empty image skips detection and reports an empty outcome with problem none, at once.
    if (image.empty()) {
        if (completion) completion({});
        return;
    }
    deliver("Face", vision::detectFaceRectangles(image), completion);
}

void VisionDetector::detectBodyPose(const platform::image::Image& image,
                                    Completion<HumanBodyPoseObservation> completion) {
    if (image.empty()) {
        if (completion) completion({});
        return;
    }
    deliver("Body pose", vision::detectHumanBodyPose(image), completion);
}

platform::Rect pointsBoundingBox(const HumanBodyPoseObservation& observation) {
    auto points = observation.recognizedPoints();
    if (!points) return {};
    // The minima start at the largest double and the maxima at the lowest, so the first confident
    // joint sets all four.
    double minX = std::numeric_limits<double>::max(), minY = minX;
    double maxX = std::numeric_limits<double>::lowest(), maxY = maxX;
    bool any = false;
    for (const auto& [joint, point] : *points) {
        // Joints with confidence 0 or less are left out, the same rule that isJointVisible
        // applies.
        if (point.confidence <= 0) continue;
        any = true;
        minX = std::min(minX, point.location.x);
        minY = std::min(minY, point.location.y);
        maxX = std::max(maxX, point.location.x);
        maxY = std::max(maxY, point.location.y);
    }
    if (!any) return {};
    // Joints at x 0.3 and 0.6 and y 0.2 and 0.8 give origin 0.3, 0.2, width 0.3 and height 0.6.
    return {minX, minY, maxX - minX, maxY - minY};
}

bool isJointVisible(const HumanBodyPoseObservation& observation, JointName joint) {
    auto point = observation.recognizedPoint(joint);
    return point && point->confidence > 0;
}

}  // namespace korvane
