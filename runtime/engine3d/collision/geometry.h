// Double-precision vectors, affine placements and axis-aligned boxes of the
// collision layer. Placements follow the engine's row-vector convention: a
// point p of a shape lands at p·linear + translation.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>

namespace vantor::engine3d::collision {

struct Vec3 {
    double x = 0, y = 0, z = 0;

    double operator[](int i) const { return i == 0 ? x : i == 1 ? y : z; }
    friend Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
    friend Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
    friend Vec3 operator-(Vec3 a) { return {-a.x, -a.y, -a.z}; }
    friend Vec3 operator*(Vec3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
    friend bool operator==(Vec3 a, Vec3 b) = default;
};

inline double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline double length2(Vec3 a) { return dot(a, a); }
inline bool isFinite(Vec3 a) { return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z); }

// p·linear + translation; `linear` is stored by rows.
struct Affine {
    std::array<std::array<double, 3>, 3> linear{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    Vec3 translation;

    Vec3 applyLinear(Vec3 p) const {
        const auto& m = linear;
        return {p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0], p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1],
                p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2]};
    }
    Vec3 apply(Vec3 p) const { return applyLinear(p) + translation; }
    // The direction u in shape space with support(u) placed = the placed shape's
    // support along the world direction v (u = linear · v as a column).
    Vec3 localDirection(Vec3 v) const {
        const auto& m = linear;
        return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
                m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
    }

    static Affine translate(Vec3 t) {
        Affine a;
        a.translation = t;
        return a;
    }
    // A 4x4 matrix of 16 floats, row by row, translation in the fourth row.
    static Affine fromRows4x4(const float* m) {
        Affine a;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) a.linear[r][c] = m[r * 4 + c];
        a.translation = {m[12], m[13], m[14]};
        return a;
    }
};

// p·first·then.
inline Affine compose(const Affine& first, const Affine& then) {
    Affine out;
    for (int r = 0; r < 3; ++r) {
        const Vec3 row{first.linear[r][0], first.linear[r][1], first.linear[r][2]};
        const Vec3 mapped = then.applyLinear(row);
        out.linear[r] = {mapped.x, mapped.y, mapped.z};
    }
    out.translation = then.apply(first.translation);
    return out;
}

// None when the linear part is singular (a zero scale, for instance).
inline std::optional<Affine> inverse(const Affine& a) {
    const auto& m = a.linear;
    const Vec3 r0{m[0][0], m[0][1], m[0][2]}, r1{m[1][0], m[1][1], m[1][2]}, r2{m[2][0], m[2][1], m[2][2]};
    const Vec3 c0 = cross(r1, r2), c1 = cross(r2, r0), c2 = cross(r0, r1);
    const double det = dot(r0, c0);
    const double scale = std::sqrt(length2(r0) * length2(r1) * length2(r2));
    if (!std::isfinite(det) || std::fabs(det) <= 1e-12 * scale || scale == 0) return std::nullopt;
    Affine inv;
    // The inverse of a matrix with rows r0, r1, r2 has columns c0, c1, c2 / det.
    for (int r = 0; r < 3; ++r) {
        inv.linear[r] = {c0[r] / det, c1[r] / det, c2[r] / det};
    }
    inv.translation = -inv.applyLinear(a.translation);
    return inv;
}

struct Box3 {
    Vec3 lo{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
            std::numeric_limits<double>::infinity()};
    Vec3 hi{-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
            -std::numeric_limits<double>::infinity()};

    void include(Vec3 p) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    void include(const Box3& b) {
        include(b.lo);
        include(b.hi);
    }
    // Touching boxes overlap: shapes that only touch are in contact.
    bool overlaps(const Box3& b) const {
        return lo.x <= b.hi.x && b.lo.x <= hi.x && lo.y <= b.hi.y && b.lo.y <= hi.y && lo.z <= b.hi.z && b.lo.z <= hi.z;
    }
    Vec3 centre() const { return (lo + hi) * 0.5; }
    Vec3 halfSize() const { return (hi - lo) * 0.5; }
    // Grown on every side by a margin relative to its size and place, wider
    // than the contact tolerance of the exact test, so bounds never drop a
    // pair that test calls touching.
    Box3 padded() const {
        const Vec3 h = halfSize();
        const double m = 1e-6 * (std::max({std::fabs(h.x), std::fabs(h.y), std::fabs(h.z)}) +
                                 std::max({std::fabs(lo.x), std::fabs(hi.x), std::fabs(lo.y), std::fabs(hi.y),
                                           std::fabs(lo.z), std::fabs(hi.z)})) +
                         1e-12;
        return {lo - Vec3{m, m, m}, hi + Vec3{m, m, m}};
    }
};

// The box enclosing `b` placed by `a`.
inline Box3 placedBox(const Box3& b, const Affine& a) {
    const Vec3 c = a.apply(b.centre()), h = b.halfSize();
    const auto& m = a.linear;
    const Vec3 e{std::fabs(m[0][0]) * h.x + std::fabs(m[1][0]) * h.y + std::fabs(m[2][0]) * h.z,
                 std::fabs(m[0][1]) * h.x + std::fabs(m[1][1]) * h.y + std::fabs(m[2][1]) * h.z,
                 std::fabs(m[0][2]) * h.x + std::fabs(m[1][2]) * h.y + std::fabs(m[2][2]) * h.z};
    return {c - e, c + e};
}

}  // namespace vantor::engine3d::collision
