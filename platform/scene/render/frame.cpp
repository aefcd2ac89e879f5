#include "platform/scene/render/frame.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "platform/scene/light.h"

namespace platform::scene::render {

namespace {

Vec3 scaled(const Color& color, float intensity) {
    return Vec3(color.red, color.green, color.blue) * (intensity / 1000.0f);
}

void collect(const Node& node, FrameContents& frame) {
    if (node.hidden()) return;
    if (const auto& geometry = node.geometry()) {
        frame.items.push_back({&node, geometry, node.skinner(), node.presentationWorldTransform()});
    }
    if (const auto& light = node.light()) {
        switch (light->type) {
            case Light::Type::ambient: frame.ambient += scaled(light->color, light->intensity); break;
            case Light::Type::omni:
                if (int(frame.omniLights.size()) < kMaxOmniLights) {
                    const Vec3 position(node.presentationWorldTransform()[3]);
                    const Vec3 attenuation(light->attenuationStartDistance, light->attenuationEndDistance,
                                           light->attenuationFalloffExponent);
                    frame.omniLights.push_back({position, scaled(light->color, light->intensity), attenuation, light.get()});
                    if (light->castsShadow && frame.shadowLight < 0) frame.shadowLight = int(frame.omniLights.size()) - 1;
                }
                break;
        }
    }
    for (const SharedNode& child : node.childNodes()) collect(*child, frame);
}

}  // namespace

FrameContents collectFrame(const Node& root) {
    FrameContents frame;
    collect(root, frame);
    return frame;
}

Mat4 shadowViewProjection(const Vec3& lightPosition, const BoundingBox& casters, float reach) {
    const Vec3 center = (casters.min + casters.max) * 0.5f;
    const float radius = std::max(glm::length(casters.max - casters.min) * 0.5f, 1e-3f);
    Vec3 direction = center - lightPosition;
    float distance = glm::length(direction);
    float fieldOfView;
    float nearPlane;
    if (distance <= radius * 1.05f) {
        // The light sits among the casters: look at them as widely as a projection allows.
        if (distance < 1e-5f) direction = Vec3(0, -1, 0);
        fieldOfView = glm::radians(150.0f);
        nearPlane = std::max(radius * 0.01f, 1e-3f);
    } else {
        fieldOfView = 2.0f * std::asin(std::min(radius / distance, 1.0f)) * 1.05f;
        nearPlane = std::max(distance - radius, 1e-3f);
    }
    distance = std::max(distance, 1e-5f);
    const float farPlane = distance + radius + std::max(reach, radius);
    const Vec3 forward = glm::normalize(direction);
    const Vec3 up = std::abs(forward.y) > 0.99f ? Vec3(0, 0, 1) : Vec3(0, 1, 0);
    const Mat4 view = glm::lookAt(lightPosition, lightPosition + forward, up);
    return glm::perspective(fieldOfView, 1.0f, nearPlane, farPlane) * view;
}

}  // namespace platform::scene::render
