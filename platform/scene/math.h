#pragma once
// Vector types of the scene layer (glm underneath) and the few conversions every part of
// the layer shares.
//
// Conventions:
// - Right-handed, y up, a camera looks down its -z axis; lengths in scene units, angles in
//   radians.
// - Euler angles (x, y, z) are pitch, yaw and roll. A vector is rotated about the fixed z
//   axis first, then about y, then about x: R = Rx(x) * Ry(y) * Rz(z).
// - A quaternion written as (x, y, z, w) in comments and tests is built with quatXYZW;
//   glm's own constructor takes w first.

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace platform::scene {

using Vec2 = glm::vec2;
using Vec3 = glm::vec3;
using Vec4 = glm::vec4;
using Quat = glm::quat;
using Mat4 = glm::mat4;

inline Quat quatXYZW(float x, float y, float z, float w) {
    return Quat(w, x, y, z);
}
inline Vec4 toXYZW(const Quat& q) {
    return {q.x, q.y, q.z, q.w};
}
inline Quat fromXYZW(const Vec4& v) {
    return Quat(v.w, v.x, v.y, v.z);
}

// Euler angles (pitch, yaw, roll) to an orientation and back, after the convention above.
Quat quatFromEuler(const Vec3& angles);
Vec3 eulerFromQuat(const Quat& orientation);

// An axis (need not be unit length) and an angle; the zero rotation reads as axis (0, 0, 1)
// and angle 0.
struct AxisAngle {
    Vec3 axis{0, 0, 1};
    float angle = 0;
};
Quat quatFromAxisAngle(const AxisAngle& rotation);
AxisAngle axisAngleFromQuat(const Quat& orientation);

// Translation * rotation * scale.
Mat4 composeTransform(const Vec3& position, const Quat& orientation, const Vec3& scale);
// The inverse of composeTransform for transforms without shear; the rotation part of a
// sheared matrix is its nearest rotation.
void decomposeTransform(const Mat4& transform, Vec3& position, Quat& orientation, Vec3& scale);

// An axis-aligned box; empty until something is added.
struct BoundingBox {
    Vec3 min{0};
    Vec3 max{0};
    bool empty = true;

    void add(const Vec3& point);
    void add(const BoundingBox& other);
    // The box around the eight corners of this box after `transform`.
    BoundingBox transformed(const Mat4& transform) const;
};

}  // namespace platform::scene
