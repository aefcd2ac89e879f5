#pragma once
// Face-rectangle and body-pose detection on real models with OpenCV's DNN module.
// Faces: BlazeFace (ONNX), or OpenCV's Haar cascade when no BlazeFace model is present.
// Body pose: MoveNet Thunder (ONNX, converted at set-up) decoded into 17 keypoints plus neck
// and root; a joint counts only above kJointConfidenceThreshold, else its confidence is 0.
// A body seen from behind (its left shoulder on the picture's left) has no recognised nose
// or eyes, however sure the model is of them.
//
// Detection runs synchronously on the calling thread; detectors may be used from any thread.
// A missing model answers DetectionFailure::noDetector, never an empty list.

#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/result.h"
#include "platform/image/image.h"
#include "platform/vision/observations.h"

namespace platform::vision {

struct DetectionFailure {
    enum class Kind { noDetector, failed };
    Kind kind = Kind::failed;
    std::string message;
};

template <class T>
using DetectionResult = Result<std::vector<T>, DetectionFailure>;

// MoveNet gives 0.02-0.08 to every joint of an empty scene; real joints of the test photos
// score from about 0.31 up (0.58 up on the full-body renders), hidden ones stay below 0.2 -
// except nose and eyes behind a head, which the facing rule above takes care of.
inline constexpr float kJointConfidenceThreshold = 0.3f;
// BlazeFace scores at or below this are no face (a coffee cup scores 0.63, the test face 0.88).
inline constexpr float kFaceScoreThreshold = 0.75f;

// Where the models live: $KORVANE_MODELS, else ${XDG_CACHE_HOME:-~/.cache}/korvane/models
// (~: the user's home, platform/base/user_home.h).
std::filesystem::path defaultModelsFolder();
// Points the detectors at another folder (tests); models are loaded again on next use.
void setModelsFolder(const std::filesystem::path& folder);
std::filesystem::path modelsFolder();
// The Haar cascade used when no BlazeFace model is present (opencv-data's frontal-face
// cascade by default); empty turns the fallback off.
std::filesystem::path defaultFaceCascadePath();
void setFaceCascadePath(const std::filesystem::path& path);

DetectionResult<FaceObservation> detectFaceRectangles(const image::Image& image);
DetectionResult<HumanBodyPoseObservation> detectHumanBodyPose(const image::Image& image);

// Which face detector is in use: "blazeface", "haar" or "" when none.
std::string faceDetectorKind();

}  // namespace platform::vision
