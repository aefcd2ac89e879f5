// ctest-label: scene
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "platform/scene/render/frame.h"

namespace render = platform::scene::render;
using platform::scene::Mat4;
using platform::scene::Vec2;
using platform::scene::Vec3;

namespace {

// A figure with an arm raised toward the light: points from the floor up, one far out.
render::CasterSamples figure() {
    render::CasterSamples casters;
    for (float y = 0; y <= 1.7f; y += 0.1f) {
        casters.addPoint({-0.15f, y, 0});
        casters.addPoint({0.15f, y, 0.05f});
    }
    casters.addPoint({0.6f, 1.5f, 0.1f});
    casters.addPoint({0.75f, 2.1f, 0.2f});  // the raised hand
    return casters;
}

Vec2 spotOf(const Mat4& lightViewProjection, const Vec3& world) {
    const glm::vec4 clip = lightViewProjection * glm::vec4(world, 1);
    return {clip.x / clip.w, clip.y / clip.w};
}

float cross(Vec2 a, Vec2 b) {
    return a.x * b.y - a.y * b.x;
}

// Whether `point` is inside a convex polygon (either winding).
bool inside(const std::vector<Vec2>& polygon, Vec2 point) {
    int sign = 0;
    for (size_t i = 0; i < polygon.size(); ++i) {
        const Vec2 a = polygon[i], b = polygon[(i + 1) % polygon.size()];
        const float side = cross(b - a, point - a);
        if (std::abs(side) < 1e-9f) continue;
        const int s = side > 0 ? 1 : -1;
        if (sign != 0 && s != sign) return false;
        sign = s;
    }
    return true;
}

float distanceToSegment(Vec2 p, Vec2 a, Vec2 b) {
    const Vec2 ab = b - a;
    const float t =
        std::clamp(glm::dot(p - a, ab) / std::max(glm::dot(ab, ab), 1e-12f), 0.0f, 1.0f);
    return glm::length(p - (a + ab * t));
}

// The distance in the map from `spot` to the nearest caster spot, or to a segment between
// two of them (the casters stand for a solid between their points).
float mapDistance(const std::vector<Vec2>& casterSpots, Vec2 spot) {
    Vec2 low(1e9f), high(-1e9f);
    for (const Vec2& c : casterSpots) {
        low = glm::min(low, c);
        high = glm::max(high, c);
    }
    // Far outside their box: the box's distance is close enough.
    const Vec2 outside = glm::max(glm::max(low - spot, spot - high), Vec2(0));
    if (glm::length(outside) > 0.5f) return glm::length(outside);
    float nearest = 1e9f;
    for (size_t i = 0; i < casterSpots.size(); ++i)
        for (size_t j = i; j < casterSpots.size(); ++j)
            nearest = std::min(nearest, distanceToSegment(spot, casterSpots[i], casterSpots[j]));
    return nearest;
}

}  // namespace

// Every floor point whose spot in the map lies within the reach of the casters' spots is
// inside the outline, wherever the light stands; and the outline holds little more.
TEST(ShadowOutline, HoldsEveryFloorPointAShadowTestCanReach) {
    struct Case {
        const char* name;
        Vec3 light;
    };
    const Case cases[] = {
        {"overhead", {0.1f, 6, 0.2f}},
        {"in front, high", {0, 4, 4}},
        {"low at the side", {4, 2.6f, 1}},  // the raised hand throws its shadow far
    };
    const render::CasterSamples casters = figure();
    const float reach = 0.04f;  // texture units
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Mat4 lightViewProjection = render::shadowViewProjection(c.light, casters.bounds, 200);
        // A floor moved and turned, as the stage places it.
        const Mat4 floorWorld =
            glm::rotate(glm::translate(Mat4(1), Vec3(0.3f, 0, -0.2f)), 0.4f, Vec3(0, 1, 0));
        const auto outline = render::shadowOutline(floorWorld, lightViewProjection, casters, reach);
        ASSERT_TRUE(outline.has_value());
        std::vector<Vec2> casterSpots;
        for (const Vec3& p : casters.points) casterSpots.push_back(spotOf(lightViewProjection, p));

        int reached = 0, inOutline = 0, missed = 0;
        for (float x = -12; x <= 12; x += 0.06f) {
            for (float z = -12; z <= 12; z += 0.06f) {
                const Vec3 world = Vec3(floorWorld * glm::vec4(x, 0, z, 1));
                const float distance = mapDistance(casterSpots, spotOf(lightViewProjection, world));
                const bool within = inside(*outline, {x, z});
                inOutline += within;
                if (distance <= 2 * reach) {  // clip space spans twice the texture's units
                    ++reached;
                    missed += !within;
                }
            }
        }
        EXPECT_GT(reached, 100);
        EXPECT_EQ(missed, 0);
        // The octagons' corners and the hull between separate spots add some; the old
        // outline held several times the reached area.
        EXPECT_LT(inOutline, 2 * reached);
    }
}

TEST(ShadowOutline, NoneWhereTheShadowHasNoEnd) {
    const render::CasterSamples casters = figure();
    // The light among the casters: rays from the grown outline go up as well as down.
    const Mat4 amongThem = render::shadowViewProjection({0, 1.9f, 0}, casters.bounds, 200);
    EXPECT_FALSE(render::shadowOutline(Mat4(1), amongThem, casters, 0.04f).has_value());
    // Below the floor, no ray comes down to it.
    const Mat4 below = render::shadowViewProjection({0, -3, 2}, casters.bounds, 200);
    EXPECT_FALSE(render::shadowOutline(Mat4(1), below, casters, 0.04f).has_value());
    EXPECT_FALSE(render::shadowOutline(Mat4(1), below, render::CasterSamples{}, 0.04f));
}
