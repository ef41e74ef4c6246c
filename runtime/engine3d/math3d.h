// The 3D engine's vector and matrix maths. Matrices use the row-vector
// convention: a point p is transformed as p·M, translations sit in the fourth
// row, and A·B applies A first. Angles given by programs are degrees; the
// engine converts them with kDegreesToRadians and back with kRadiansToDegrees.
#pragma once
#include <cmath>
#include <cstdint>

namespace vantor::engine3d {

inline constexpr float kDegreesToRadians = 0.017453292f;
inline constexpr float kRadiansToDegrees = 57.29578f;
inline constexpr double kFullTurn = 6.283185258507729;  // one turn in radians as the engine wraps it

struct Vec3 {
    float x = 0, y = 0, z = 0;
};
inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline float length(Vec3 a) { return std::sqrt(dot(a, a)); }

struct Mat4 {
    float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

    static Mat4 identity() { return {}; }
    static Mat4 zero() {
        Mat4 r;
        for (auto& row : r.m)
            for (float& v : row) v = 0;
        return r;
    }
    Vec3 translation() const { return {m[3][0], m[3][1], m[3][2]}; }
    bool operator==(const Mat4&) const = default;
};

Mat4 operator*(const Mat4& a, const Mat4& b);
// p·M with w = 1 (no perspective division).
Vec3 transformPoint(Vec3 p, const Mat4& m);
// p·M for a direction (the fourth row is ignored).
Vec3 transformVector(Vec3 v, const Mat4& m);

Mat4 rotationX(float radians);
Mat4 rotationY(float radians);
Mat4 rotationZ(float radians);
Mat4 scaling(Vec3 s);
Mat4 translation(Vec3 t);

// Rotation orders of objects, limbs and the camera.
enum class RotationOrder : int32_t { xyz = 0, zyx = 1 };

// The rotation of an object or limb from its angles in degrees: Rz·Ry·Rx for
// XYZ, Rx·Ry·Rz for ZYX.
Mat4 objectRotation(Vec3 degrees, RotationOrder order);
// Rx·Ry·Rz of angles in degrees, whatever the order (MOVE OBJECT, FIX OBJECT PIVOT).
Mat4 facingRotation(Vec3 degrees);
// S·R·T: the local transform of an object or limb.
Mat4 localTransform(Vec3 scale, Vec3 degrees, RotationOrder order, Vec3 position);

// Wraps degrees into [0, 360): add 360 while negative, subtract 360 while 360
// or more. A value that is not finite gives 0; one so large that adding 360
// no longer changes it is reduced with fmod first so the loop ends.
float wrapDegrees(float a);
// Wraps radians into [0, one turn).
double wrapTurn(double a);

// The angles (radians, z = 0) that turn the +Z axis towards direction d:
// about Y first, then about X (POINT OBJECT, POINT CAMERA, limb directions).
Vec3 pointingAngles(Vec3 d);

// Left-handed look-at view from eye to target with up (0, 1, 0); false (and
// `out` untouched) when eye and target meet or no up axis can be found.
bool lookAtView(Vec3 eye, Vec3 target, Mat4& out);
// Perspective projection with the engine's fixed field of view; false when
// the planes are closer than 0.01.
inline constexpr float kFieldOfView = 0.3926991f;
bool perspective(float nearPlane, float farPlane, Mat4& out);

}  // namespace vantor::engine3d
