#include "platform/scene/math.h"

#include <algorithm>
#include <cmath>

namespace platform::scene {

Quat quatFromEuler(const Vec3& angles) {
    const Quat rx = glm::angleAxis(angles.x, Vec3(1, 0, 0));
    const Quat ry = glm::angleAxis(angles.y, Vec3(0, 1, 0));
    const Quat rz = glm::angleAxis(angles.z, Vec3(0, 0, 1));
    return rx * ry * rz;
}

Vec3 eulerFromQuat(const Quat& orientation) {
    // With R = Rx * Ry * Rz: R[row 0][col 2] = sin y, R[1][2] = -sin x cos y,
    // R[2][2] = cos x cos y, R[0][1] = -cos y sin z, R[0][0] = cos y cos z.
    const glm::mat3 r = glm::mat3_cast(glm::normalize(orientation));
    auto at = [&](int row, int column) { return r[column][row]; };  // glm is column-major
    const float sinY = std::clamp(at(0, 2), -1.0f, 1.0f);
    const float y = std::asin(sinY);
    if (std::abs(sinY) < 0.9999999f) {
        return {std::atan2(-at(1, 2), at(2, 2)), y, std::atan2(-at(0, 1), at(0, 0))};
    }
    // Gimbal lock: only x + z (or x - z) is defined; put it all in x.
    return {std::atan2(at(2, 1), at(1, 1)), y, 0.0f};
}

Quat quatFromAxisAngle(const AxisAngle& rotation) {
    const float length = glm::length(rotation.axis);
    if (length < 1e-12f) return Quat(1, 0, 0, 0);
    return glm::angleAxis(rotation.angle, rotation.axis / length);
}

AxisAngle axisAngleFromQuat(const Quat& orientation) {
    Quat q = glm::normalize(orientation);
    const float sinHalf = std::sqrt(std::max(0.0f, 1.0f - q.w * q.w));
    if (sinHalf < 1e-7f) return {};
    return {Vec3(q.x, q.y, q.z) / sinHalf, 2.0f * std::acos(std::clamp(q.w, -1.0f, 1.0f))};
}

Mat4 composeTransform(const Vec3& position, const Quat& orientation, const Vec3& scale) {
    Mat4 m = glm::mat4_cast(orientation);
    m[0] *= scale.x;
    m[1] *= scale.y;
    m[2] *= scale.z;
    m[3] = Vec4(position, 1.0f);
    return m;
}

void decomposeTransform(const Mat4& transform, Vec3& position, Quat& orientation, Vec3& scale) {
    position = Vec3(transform[3]);
    Vec3 columns[3] = {Vec3(transform[0]), Vec3(transform[1]), Vec3(transform[2])};
    scale = {glm::length(columns[0]), glm::length(columns[1]), glm::length(columns[2])};
    // A mirrored transform keeps a proper rotation by flipping one axis's scale.
    if (glm::dot(glm::cross(columns[0], columns[1]), columns[2]) < 0) scale.x = -scale.x;
    glm::mat3 rotation(1.0f);
    for (int i = 0; i < 3; ++i) {
        if (std::abs(scale[i]) > 1e-12f) rotation[i] = columns[i] / scale[i];
    }
    orientation = glm::normalize(glm::quat_cast(rotation));
}

void BoundingBox::add(const Vec3& point) {
    if (empty) {
        min = max = point;
        empty = false;
        return;
    }
    min = glm::min(min, point);
    max = glm::max(max, point);
}

void BoundingBox::add(const BoundingBox& other) {
    if (other.empty) return;
    add(other.min);
    add(other.max);
}

BoundingBox BoundingBox::transformed(const Mat4& transform) const {
    BoundingBox result;
    if (empty) return result;
    for (int corner = 0; corner < 8; ++corner) {
        const Vec3 p{(corner & 1) ? max.x : min.x, (corner & 2) ? max.y : min.y,
                     (corner & 4) ? max.z : min.z};
        result.add(Vec3(transform * Vec4(p, 1.0f)));
    }
    return result;
}

}  // namespace platform::scene
