// GJK intersection of two convex sets given by support mappings, in double
// precision. Touching counts as intersecting: sets closer than a tolerance
// relative to their size and the distance of their centres (kGjkTolerance, about the
// precision of the engine's float positions) are in contact, so exactly
// touching placements do not depend on rounding. Supports are asked along unit
// directions. The iteration is bounded; when it ends without a separating
// direction, or makes no further progress, the sets are taken as touching.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "runtime/engine3d/collision/geometry.h"

namespace vantor::engine3d::collision {

inline constexpr int kGjkMaxIterations = 64;
inline constexpr double kGjkTolerance = 1e-7;

// Up to four points of the Minkowski difference A - B.
struct Simplex {
    std::array<Vec3, 4> p;
    int size = 0;
};

// Replaces the simplex (its newest point last) by the smallest sub-simplex whose
// hull holds the point nearest the origin, and returns that point. A simplex of
// four points that encloses the origin stays whole and gives the origin.
Vec3 reduceSimplex(Simplex& s);

// S provides Vec3 support(Vec3) and Vec3 centre() (a point inside it).
template <class A, class B>
bool intersects(const A& a, const B& b) {
    const Vec3 ca = a.centre(), cb = b.centre();
    Vec3 v = ca - cb;  // a point of A - B
    if (!isFinite(v)) return false;
    if (length2(v) == 0) {  // coincident centres touch, when the shapes are well defined
        const Vec3 w = a.support({-1, 0, 0}) - b.support({1, 0, 0});
        return isFinite(w);
    }
    Simplex s;
    double best = std::numeric_limits<double>::infinity(), scale2 = length2(v);
    for (int iteration = 0; iteration < kGjkMaxIterations; ++iteration) {
        const Vec3 d = v * (1 / std::sqrt(length2(v)));
        const Vec3 pa = a.support(-d), pb = b.support(d);
        const Vec3 w = pa - pb;
        if (!isFinite(w)) return false;
        const double extent = std::sqrt(length2(pa - ca)) + std::sqrt(length2(pb - cb));
        scale2 = std::max(scale2, extent * extent);
        const double tolerance2 = kGjkTolerance * kGjkTolerance * scale2;
        // The plane with normal d through w has all of A - B beyond it: the
        // distance is at least d·w.
        const double gap = dot(d, w);
        if (gap > 0 && gap * gap > tolerance2) return false;
        for (int i = 0; i < s.size; ++i)
            if (s.p[i] == w) return true;  // no new point: v is at the origin up to rounding
        s.p[s.size++] = w;
        v = reduceSimplex(s);
        const double distance2 = length2(v);  // the distance is at most |v|
        if (s.size == 4 || distance2 <= tolerance2) return true;
        if (distance2 >= best) return true;  // no progress: zero up to rounding
        best = distance2;
    }
    return true;
}

}  // namespace vantor::engine3d::collision
