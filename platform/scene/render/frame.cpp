#include "platform/scene/render/frame.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <glm/gtc/matrix_transform.hpp>

#include "platform/scene/light.h"

namespace platform::scene::render {

float linearFromSrgb(float value) {
    return value <= 0.04045f ? value / 12.92f : std::pow((value + 0.055f) / 1.055f, 2.4f);
}

Vec4 linearColor(const Color& color) {
    return {linearFromSrgb(color.red), linearFromSrgb(color.green), linearFromSrgb(color.blue),
            color.alpha};
}

namespace {

Vec3 scaled(const Color& color, float intensity) {
    return Vec3(linearColor(color)) * (intensity / 1000.0f);
}

void collect(const Node& node, FrameContents& frame) {
    if (node.isHidden()) return;
    if (const auto& geometry = node.geometry()) {
        frame.items.push_back({&node, geometry, node.skinner(), node.presentationWorldTransform()});
    }
    if (const auto& light = node.light()) {
        switch (light->type) {
            case Light::Type::ambient:
                frame.ambient += scaled(light->color, light->intensity);
                break;
            case Light::Type::omni:
                if (int(frame.omniLights.size()) < kMaxOmniLights) {
                    const Vec3 position(node.presentationWorldTransform()[3]);
                    const Vec3 attenuation(light->attenuationStartDistance,
                                           light->attenuationEndDistance,
                                           light->attenuationFalloffExponent);
                    frame.omniLights.push_back({position, scaled(light->color, light->intensity),
                                                attenuation, light.get()});
                    if (light->castsShadow && frame.shadowLight < 0)
                        frame.shadowLight = int(frame.omniLights.size()) - 1;
                }
                break;
        }
    }
    for (const NodePtr& child : node.childNodes()) collect(*child, frame);
}

}  // namespace

FrameContents collectFrame(const Node& root) {
    FrameContents frame;
    collect(root, frame);
    return frame;
}

namespace {

// Every vertex of a mesh this size or smaller is a sample, so that the shadow's outline holds
// all of it; larger meshes give every n-th.
constexpr size_t kMostSamples = 16384;

float cross(const Vec2& o, const Vec2& a, const Vec2& b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Andrew's monotone chain; counter-clockwise in (x, z).
std::vector<Vec2> convexHull(std::vector<Vec2> points) {
    std::sort(points.begin(), points.end(),
              [](const Vec2& a, const Vec2& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    if (points.size() < 3) return points;
    std::vector<Vec2> hull(points.size() * 2);
    size_t k = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], points[i]) <= 0) --k;
        hull[k++] = points[i];
    }
    for (size_t i = points.size() - 1, lower = k + 1; i > 0; --i) {
        while (k >= lower && cross(hull[k - 2], hull[k - 1], points[i - 1]) <= 0) --k;
        hull[k++] = points[i - 1];
    }
    hull.resize(k - 1);
    return hull;
}

}  // namespace

void CasterSamples::addPoint(const Vec3& point) {
    bounds.add(point);
    points.push_back(point);
}

void CasterSamples::addPoints(const std::vector<Vec3>& many) {
    const size_t step = std::max<size_t>(1, many.size() / kMostSamples);
    for (size_t i = 0; i < many.size(); ++i) {
        bounds.add(many[i]);
        if (i % step == 0) points.push_back(many[i]);
    }
}

void CasterSamples::addBox(const BoundingBox& box) {
    if (box.empty) return;
    for (int corner = 0; corner < 8; ++corner) {
        addPoint({(corner & 1) ? box.max.x : box.min.x, (corner & 2) ? box.max.y : box.min.y,
                  (corner & 4) ? box.max.z : box.min.z});
    }
}

std::optional<std::vector<Vec2>> shadowOutline(const Mat4& floorWorld,
                                               const Mat4& lightViewProjection,
                                               const CasterSamples& casters, float reach) {
    if (casters.points.empty()) return std::nullopt;
    // The casters' spots in the map, in its clip space (x, y in -1...1: twice the texture's
    // units).
    std::vector<Vec2> spots;
    spots.reserve(casters.points.size());
    for (const Vec3& world : casters.points) {
        const glm::vec4 clip = lightViewProjection * glm::vec4(world, 1.0f);
        if (clip.w <= 1e-6f) return std::nullopt;  // behind the light
        spots.emplace_back(clip.x / clip.w, clip.y / clip.w);
    }
    // Grown by the reach: every corner becomes the corners of an octagon around a circle of
    // the reach's radius, which holds the circle.
    constexpr float kEighth = 3.14159265f / 4;
    const float corner = 2 * std::max(reach, 0.0f) / std::cos(kEighth / 2);
    std::vector<Vec2> grown;
    for (const Vec2& spot : convexHull(std::move(spots))) {
        for (int k = 0; k < 8; ++k) {
            grown.push_back(spot + corner * Vec2(std::cos(k * kEighth), std::sin(k * kEighth)));
        }
    }
    // Each corner carried onto the floor along its ray from the light: a projection keeps the
    // outline convex as long as every corner's ray comes down to the floor.
    const Mat4 fromMap = glm::inverse(floorWorld) * glm::inverse(lightViewProjection);
    std::vector<Vec2> onFloor;
    for (const Vec2& spot : convexHull(std::move(grown))) {
        const glm::vec4 nearEnd = fromMap * glm::vec4(spot, -1.0f, 1.0f);
        const glm::vec4 farEnd = fromMap * glm::vec4(spot, 1.0f, 1.0f);
        if (std::abs(nearEnd.w) < 1e-12f || std::abs(farEnd.w) < 1e-12f) return std::nullopt;
        const Vec3 from = Vec3(nearEnd) / nearEnd.w;
        const Vec3 toward = Vec3(farEnd) / farEnd.w;
        // The ray must start above the floor and come down to it.
        if (from.y <= 0 || toward.y >= from.y) return std::nullopt;
        const Vec3 hit = from + (toward - from) * (from.y / (from.y - toward.y));
        onFloor.emplace_back(hit.x, hit.z);
    }
    std::vector<Vec2> outline = convexHull(std::move(onFloor));
    if (outline.size() < 3) return std::nullopt;
    return outline;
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
