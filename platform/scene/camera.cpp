/*
 * Builds the camera's perspective projection.
 */
#include "platform/scene/camera.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

namespace platform::scene {

Mat4 Camera::projection(float aspect) const {
    float verticalFov = glm::radians(fieldOfView);
    if (projectionDirection == ProjectionDirection::horizontal) {
        // A horizontal angle becomes the vertical one glm::perspective takes: tan(v/2) = tan(h/2)
        // / aspect.
        verticalFov = 2.0f * std::atan(std::tan(verticalFov / 2.0f) / aspect);
    }
    // Keeps near positive and far beyond it so the matrix stays finite.
    const float nearPlane = std::max(zNear, 1e-4f);
    const float farPlane = std::max(zFar, nearPlane * 1.001f);
    return glm::perspective(verticalFov, aspect, nearPlane, farPlane);
}

}  // namespace platform::scene
