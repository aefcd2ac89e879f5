#pragma once
// Builds CameraParameters from what the camera delivers with a frame.

#include <optional>

#include "app/capture/camera_parameters.h"
#include "platform/capture/session.h"

namespace korvane {

// The colour frame's intrinsic matrix in matrix form; none when the sample carries no
// intrinsic-matrix data block of at least 48 bytes.
std::optional<std::string> rgbIntrinsicMatrixText(const platform::image::SampleBuffer& sample);

// The full record of a calibrated camera (type trueDepth); none without an intrinsic matrix in
// the sample, without depth, or without calibration in the depth.
std::optional<CameraParameters> depthCameraParameters(
    const std::optional<platform::capture::DepthData>& depth,
    const platform::image::SampleBuffer& sample);

// The colour matrix and the frame size only; every other calibration member is empty.
CameraParameters rgbCameraParameters(const platform::image::SampleBuffer& sample,
                                     CameraParameters::CameraType cameraType);

}  // namespace korvane
