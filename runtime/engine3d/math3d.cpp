/*
 * Builds and combines the 4x4 matrices that place objects, limbs and the camera, and turns
 * directions into angles and back. The axis rotations, scaling and translation are multiplied
 * together by objectRotation and localTransform, and the left factor acts first. pointingAngles
 * and lookAtView start from a direction or a pair of points instead. Nothing here keeps state, and
 * the two functions that can fail write their output only on success.
 */
#include "runtime/engine3d/math3d.h"

namespace vantor::engine3d {

Mat4 operator*(const Mat4& a, const Mat4& b) {
    Mat4 r = Mat4::zero();
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0;
            for (int k = 0; k < 4; ++k) s += a.m[i][k] * b.m[k][j];
            r.m[i][j] = s;
        }
    return r;
}

Vec3 transformPoint(Vec3 p, const Mat4& m) {
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]};
}

Vec3 transformVector(Vec3 v, const Mat4& m) {
    return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0], v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
            v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2]};
}

Mat4 rotationX(float a) {
    const float c = std::cos(a), s = std::sin(a);
    // A new Mat4 is the identity, so only the four entries that differ are written. A positive
    // angle turns +Z towards -Y.
    Mat4 r;
    r.m[1][1] = c, r.m[1][2] = s;
    r.m[2][1] = -s, r.m[2][2] = c;
    return r;
}

Mat4 rotationY(float a) {
    const float c = std::cos(a), s = std::sin(a);
    // A positive angle turns +Z towards +X, which is why pointingAngles can take its Y angle from
    // atan2(x, z).
    Mat4 r;
    r.m[0][0] = c, r.m[0][2] = -s;
    r.m[2][0] = s, r.m[2][2] = c;
    return r;
}

Mat4 rotationZ(float a) {
    const float c = std::cos(a), s = std::sin(a);
    Mat4 r;
    r.m[0][0] = c, r.m[0][1] = s;
    r.m[1][0] = -s, r.m[1][1] = c;
    return r;
}

Mat4 scaling(Vec3 s) {
    Mat4 r;
    r.m[0][0] = s.x, r.m[1][1] = s.y, r.m[2][2] = s.z;
    return r;
}

Mat4 translation(Vec3 t) {
    Mat4 r;
    r.m[3][0] = t.x, r.m[3][1] = t.y, r.m[3][2] = t.z;
    return r;
}

Mat4 objectRotation(Vec3 d, RotationOrder order) {
    const Mat4 rx = rotationX(d.x * kDegreesToRadians);
    const Mat4 ry = rotationY(d.y * kDegreesToRadians);
    const Mat4 rz = rotationZ(d.z * kDegreesToRadians);
    return order == RotationOrder::xyz ? rz * ry * rx : rx * ry * rz;
}

Mat4 facingRotation(Vec3 d) { return objectRotation(d, RotationOrder::zyx); }

// Scale comes first so it acts along the model's own axes; translation comes last so the position
// is neither turned nor scaled.
Mat4 localTransform(Vec3 scale, Vec3 degrees, RotationOrder order, Vec3 position) {
    return scaling(scale) * objectRotation(degrees, order) * translation(position);
}

float wrapDegrees(float a) {
    if (!std::isfinite(a)) return 0.0f;
    // fmod keeps the sign of a, so a huge negative value still needs the loop below.
    if (a + 360.0f == a || a - 360.0f == a) a = std::fmod(a, 360.0f);
    while (a < 0.0f || a >= 360.0f) {
        if (a < 0.0f) a += 360.0f;
        // Tested again in the same pass: a tiny negative such as -1e-9 rounds to exactly 360 when
        // 360 is added, and this brings it to 0.
        if (a >= 360.0f) a -= 360.0f;
    }
    return a + 0.0f;  // -0 becomes 0
}

double wrapTurn(double a) {
    if (!std::isfinite(a)) return 0.0;
    while (a < 0.0) a += kFullTurn;
    while (a >= kFullTurn) a -= kFullTurn;
    return a;
}

Vec3 pointingAngles(Vec3 d) {
    const double y = wrapTurn(std::atan2(double(d.x), double(d.z)));
    // Undoing the Y turn leaves the direction in the YZ plane, where one X angle is enough. For d
    // = (0, 1, 0), y is 0 and x is -90 degrees, wrapped to about 4.712 radians.
    const Vec3 r = transformVector(d, rotationY(float(-y)));
    const double x = wrapTurn(-std::atan2(double(r.y), double(r.z)));
    return {float(x), float(y), 0.0f};
}

bool lookAtView(Vec3 eye, Vec3 target, Mat4& out) {
    const Vec3 view = target - eye;
    const float distance = length(view);
    if (distance < 1e-6f) return false;
    const Vec3 z = view * (1.0f / distance);
    const auto orthogonal = [&](Vec3 up) { return up - z * dot(up, z); };
    Vec3 y = orthogonal({0, 1, 0});
    if (length(y) < 1e-6f) {
        y = Vec3{0, 1, 0} - z * z.y;
        if (length(y) < 1e-6f) {
            // Looking straight up or down leaves nothing of world Y across the view, so world Z
            // serves as up. With z = (0, 1, 0) this gives y = (0, 0, 1) and x = (-1, 0, 0).
            y = Vec3{0, 0, 1} - z * z.z;
            if (length(y) < 1e-6f) return false;
        }
    }
    y = y * (1.0f / length(y));
    const Vec3 x = cross(y, z);
    Mat4 v;
    v.m[0][0] = x.x, v.m[0][1] = y.x, v.m[0][2] = z.x, v.m[0][3] = 0;
    v.m[1][0] = x.y, v.m[1][1] = y.y, v.m[1][2] = z.y, v.m[1][3] = 0;
    v.m[2][0] = x.z, v.m[2][1] = y.z, v.m[2][2] = z.z, v.m[2][3] = 0;
    // The eye measured along each axis and negated, so the eye itself lands on the origin.
    v.m[3][0] = -dot(eye, x), v.m[3][1] = -dot(eye, y), v.m[3][2] = -dot(eye, z), v.m[3][3] = 1;
    out = v;
    return true;
}

bool perspective(float n, float f, Mat4& out) {
    if (std::fabs(f - n) < 0.01f) return false;
    const float c = std::cos(kFieldOfView / 2) / std::sin(kFieldOfView / 2);
    Mat4 p = Mat4::zero();
    p.m[0][0] = c;
    p.m[1][1] = c;
    // With m[2][3] = 1, w becomes the view depth, and after the division depth n maps to 0 and f
    // to 1. For n = 1 and f = 5 the terms are 1.25 and -1.25, so depth 5 gives (6.25 - 1.25) / 5 =
    // 1.
    p.m[2][2] = f / (f - n);
    p.m[2][3] = 1;
    p.m[3][2] = -n * f / (f - n);
    out = p;
    return true;
}

}  // namespace vantor::engine3d
