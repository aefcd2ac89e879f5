#pragma once
// Observations of the vision layer. Points and rectangles (platform/base/geometry.h) are
// normalised to the image (0 to 1) with the origin at the lower left, as the app's checks expect.

#include <map>
#include <string>
#include <vector>

#include "platform/base/geometry.h"
#include "platform/base/result.h"

namespace platform::vision {

// One label of a classifier with its confidence.
struct ClassificationObservation {
    std::string identifier;
    float confidence = 0;
};

struct FaceObservation {
    Rect boundingBox;
    float confidence = 0;
};

enum class JointName {
    nose,
    leftEye,
    rightEye,
    leftEar,
    rightEar,
    leftShoulder,
    rightShoulder,
    leftElbow,
    rightElbow,
    leftWrist,
    rightWrist,
    leftHip,
    rightHip,
    leftKnee,
    rightKnee,
    leftAnkle,
    rightAnkle,
    neck,  // between the shoulders
    root,  // between the hips
};
const char* jointNameText(JointName joint);

struct RecognizedPoint {
    Point location;
    // 0 for a joint the detector did not recognise (below its own threshold).
    float confidence = 0;
};

class HumanBodyPoseObservation {
  public:
    HumanBodyPoseObservation() = default;
    explicit HumanBodyPoseObservation(std::map<JointName, RecognizedPoint> points)
        : points_(std::move(points)) {}

    // Fails for a joint the observation does not hold.
    Result<RecognizedPoint> recognizedPoint(JointName joint) const;
    // Every joint the observation holds.
    Result<std::map<JointName, RecognizedPoint>> recognizedPoints() const;

  private:
    std::map<JointName, RecognizedPoint> points_;
};

}  // namespace platform::vision
