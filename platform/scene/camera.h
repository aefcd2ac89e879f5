#pragma once
// A perspective camera. The node that carries it is the point of view: the camera sits at
// the node's origin and looks down the node's -z axis, +y up.

#include "platform/scene/math.h"

namespace platform::scene {

class Camera {
  public:
    enum class ProjectionDirection { vertical, horizontal };

    // Field of view in degrees along `projectionDirection`.
    float fieldOfView = 60.0f;
    ProjectionDirection projectionDirection = ProjectionDirection::vertical;
    float zNear = 1.0f;
    float zFar = 100.0f;

    // The projection for a viewport of the given aspect (width / height).
    Mat4 projection(float aspect) const;
};

}  // namespace platform::scene
