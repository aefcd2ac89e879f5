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

constexpr size_t kMostSamples = 1024;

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

std::optional<std::vector<Vec2>> shadowOutline(const Mat4& floorWorld, const Vec3& lightPosition,
                                               const CasterSamples& casters, float blur) {
    if (casters.points.empty()) return std::nullopt;
    const Mat4 toFloor = glm::inverse(floorWorld);
    const Vec3 light = Vec3(toFloor * glm::vec4(lightPosition, 1.0f));
    std::vector<Vec2> flat;
    flat.reserve(casters.points.size() * 2);
    float farthest = 1;
    for (const Vec3& world : casters.points) {
        const Vec3 c = Vec3(toFloor * glm::vec4(world, 1.0f));
        if (light.y <= c.y + 1e-4f) return std::nullopt;
        const float along = light.y / (light.y - c.y);  // from the light through the point to y = 0
        const Vec3 hit = light + (c - light) * along;
        farthest = std::max(farthest, along);
        flat.emplace_back(c.x, c.z);
        flat.emplace_back(hit.x, hit.z);
    }
    const std::vector<Vec2> hull = convexHull(std::move(flat));
    const float margin = blur * farthest + 0.02f;
    if (hull.size() < 3) {
        // Everything in one point or line: a square around it.
        Vec2 low = hull.front(), high = hull.front();
        for (const Vec2& p : hull) {
            low = glm::min(low, p);
            high = glm::max(high, p);
        }
        low -= margin;
        high += margin;
        return std::vector<Vec2>{low, {high.x, low.y}, high, {low.x, high.y}};
    }
    // Each corner moves out along the bisector of its edges' normals, far enough that both
    // edges move out by the margin (capped at sharp corners).
    std::vector<Vec2> grown(hull.size());
    auto normal = [](const Vec2& a, const Vec2& b) {
        return glm::normalize(Vec2(b.y - a.y, a.x - b.x));
    };
    for (size_t i = 0; i < hull.size(); ++i) {
        const Vec2& previous = hull[(i + hull.size() - 1) % hull.size()];
        const Vec2& next = hull[(i + 1) % hull.size()];
        const Vec2 n1 = normal(previous, hull[i]), n2 = normal(hull[i], next);
        const Vec2 bisector = glm::normalize(n1 + n2);
        grown[i] = hull[i] + bisector * (margin / std::max(glm::dot(bisector, n1), 0.3f));
    }
    return grown;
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
