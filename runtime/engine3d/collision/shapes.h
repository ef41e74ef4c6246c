// Convex primitive shapes given by support mappings (the point of the shape
// farthest along a direction, in shape coordinates; Y is the axis of cylinder
// and cone), and placed shapes that GJK queries in a common space.
#pragma once

#include <array>
#include <cmath>

#include "runtime/engine3d/collision/geometry.h"

namespace vantor::engine3d::collision {

enum class ConvexKind : unsigned char { sphere, box, cylinder, cone };

// Parameters by kind: sphere radius; box half extents; cylinder radius and half
// height; cone base radius, half height and the sine of its half-angle.
struct Convex {
    ConvexKind kind = ConvexKind::sphere;
    double radius = 0;
    Vec3 half;  // box
    double halfHeight = 0;
    double sine = 0;  // cone

    // Negative sizes (a box made with a negative width) give the shape of their magnitude.
    static Convex sphere(double r) { return {ConvexKind::sphere, std::fabs(r), {}, 0, 0}; }
    static Convex box(Vec3 half) {
        return {ConvexKind::box, 0, {std::fabs(half.x), std::fabs(half.y), std::fabs(half.z)}, 0, 0};
    }
    static Convex cylinder(double r, double halfHeight) {
        return {ConvexKind::cylinder, std::fabs(r), {}, std::fabs(halfHeight), 0};
    }
    // The apex sits 2h above the base, so the half-angle's sine is r / sqrt(r² + (2h)²).
    static Convex cone(double r, double halfHeight) {
        r = std::fabs(r);
        halfHeight = std::fabs(halfHeight);
        const double slant = std::sqrt(r * r + 4 * halfHeight * halfHeight);
        return {ConvexKind::cone, r, {}, halfHeight, slant > 0 ? r / slant : 0};
    }

    Vec3 support(Vec3 v) const;
};

inline constexpr double kTinyDirection = 1e-10;

inline Vec3 Convex::support(Vec3 v) const {
    switch (kind) {
        case ConvexKind::sphere: {
            const double n = std::sqrt(length2(v));
            return n > kTinyDirection ? v * (radius / n) : Vec3{};
        }
        case ConvexKind::box:
            return {v.x >= 0 ? half.x : -half.x, v.y >= 0 ? half.y : -half.y, v.z >= 0 ? half.z : -half.z};
        case ConvexKind::cylinder: {
            const double s = std::sqrt(v.x * v.x + v.z * v.z);
            const double y = v.y >= 0 ? halfHeight : -halfHeight;
            if (s > kTinyDirection) return {radius * v.x / s, y, radius * v.z / s};
            return {0, y, 0};
        }
        case ConvexKind::cone: {
            if (v.y > std::sqrt(length2(v)) * sine) return {0, halfHeight, 0};
            const double s = std::sqrt(v.x * v.x + v.z * v.z);
            if (s > kTinyDirection) return {radius * v.x / s, -halfHeight, radius * v.z / s};
            return {0, -halfHeight, 0};
        }
    }
    return {};
}

// A convex shape with its placement: supports in the common space.
struct PlacedConvex {
    const Convex& shape;
    const Affine& place;

    Vec3 support(Vec3 v) const { return place.apply(shape.support(place.localDirection(v))); }
    // A point inside the shape (its origin is inside every primitive).
    Vec3 centre() const { return place.translation; }
    // A box holding the placed shape, from its sizes and the placement alone.
    // Every point support() gives lies in it, also where support() falls back
    // to a point on the axis for a direction too short to normalise, which a
    // box of six supports would not promise.
    Box3 bounds() const;
};

inline Box3 PlacedConvex::bounds() const {
    const auto& m = place.linear;
    // A size times a length, 0 for a zero size whatever the placement.
    const auto times = [](double size, double length) { return size == 0 ? 0 : size * length; };
    Vec3 e;
    for (int j = 0; j < 3; ++j) {
        // How far the shape's x, y and z reach along world axis j.
        const double x = std::fabs(m[0][j]), y = std::fabs(m[1][j]), z = std::fabs(m[2][j]);
        double reach = 0;
        switch (shape.kind) {
            case ConvexKind::sphere: reach = times(shape.radius, std::hypot(x, y, z)); break;
            case ConvexKind::box:
                reach = times(shape.half.x, x) + times(shape.half.y, y) + times(shape.half.z, z);
                break;
            // The cone lies inside the cylinder of its base radius and height.
            case ConvexKind::cylinder:
            case ConvexKind::cone: reach = times(shape.radius, std::hypot(x, z)) + times(shape.halfHeight, y); break;
        }
        (j == 0 ? e.x : j == 1 ? e.y : e.z) = reach;
    }
    return {place.translation - e, place.translation + e};
}

// A triangle in the common space (degenerate ones act as segments or points).
struct Triangle {
    std::array<Vec3, 3> p;

    Vec3 support(Vec3 v) const {
        const double d0 = dot(p[0], v), d1 = dot(p[1], v), d2 = dot(p[2], v);
        if (d0 >= d1 && d0 >= d2) return p[0];
        return d1 >= d2 ? p[1] : p[2];
    }
    Vec3 centre() const { return (p[0] + p[1] + p[2]) * (1.0 / 3.0); }
    Box3 bounds() const {
        Box3 b;
        for (const Vec3& q : p) b.include(q);
        return b;
    }
};

}  // namespace vantor::engine3d::collision
