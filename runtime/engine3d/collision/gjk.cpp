// The nearest-point step of GJK: Voronoi regions of segments, triangles and
// tetrahedra, with degenerate simplices (coincident or collinear points, flat
// tetrahedra) reduced through their faces so no division by zero occurs.
#include "runtime/engine3d/collision/gjk.h"

#include <cmath>

namespace vantor::engine3d::collision {

namespace {

// A candidate answer: the point nearest the origin together with only those corners whose hull
// carries it, so corners that do not matter drop out of the simplex.
struct Nearest {
    Vec3 point;
    Simplex simplex;
};

Nearest onPoint(Vec3 a) {
    Nearest n{a, {}};
    n.simplex.p[0] = a;
    n.simplex.size = 1;
    return n;
}

// Projects the origin on the line and clamps to the ends. With a = (1, 1, 0) and b = (-3, 1, 0), t
// = 4 / 16 = 0.25 and the nearest point is (0, 1, 0), carried by both ends. Coincident ends return
// before the division by len2.
Nearest onSegment(Vec3 a, Vec3 b) {
    const Vec3 ab = b - a;
    const double len2 = length2(ab);
    if (len2 == 0) return onPoint(a);
    const double t = -dot(a, ab) / len2;
    if (t <= 0) return onPoint(a);
    if (t >= 1) return onPoint(b);
    Nearest n{a + ab * t, {}};
    n.simplex.p[0] = a;
    n.simplex.p[1] = b;
    n.simplex.size = 2;
    return n;
}

// On equal distances x, the earlier candidate, is kept.
Nearest better(const Nearest& x, const Nearest& y) { return length2(y.point) < length2(x.point) ? y : x; }

// Nearest point of triangle abc to the origin (Ericson's region tests).
Nearest onTriangle(Vec3 a, Vec3 b, Vec3 c) {
    const Vec3 ab = b - a, ac = c - a;
    const double n2 = length2(cross(ab, ac));
    // n2 equals |ab|²·|ac|² times the squared sine of the angle at a, so the limit means a sine of
    // 1e-10 whatever the size. The negated comparison also sends zero-length sides and NaN to the
    // edges.
    if (!(n2 > 1e-20 * length2(ab) * length2(ac)))
        return better(better(onSegment(a, b), onSegment(a, c)), onSegment(b, c));
    const Vec3 ap = -a;
    const double d1 = dot(ab, ap), d2 = dot(ac, ap);
    if (d1 <= 0 && d2 <= 0) return onPoint(a);
    const Vec3 bp = -b;
    const double d3 = dot(ab, bp), d4 = dot(ac, bp);
    if (d3 >= 0 && d4 <= d3) return onPoint(b);
    // vc, vb and va are the unscaled weights of c, b and a at the origin's projection. One that is
    // not positive puts the projection on or beyond the opposite edge, and the two dot products
    // beside it confirm it lies between that edge's ends.
    const double vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) return onSegment(a, b);
    const Vec3 cp = -c;
    const double d5 = dot(ab, cp), d6 = dot(ac, cp);
    if (d6 >= 0 && d5 <= d6) return onPoint(c);
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) return onSegment(a, c);
    const double va = d3 * d6 - d5 * d4;
    if (va <= 0 && d4 - d3 >= 0 && d5 - d6 >= 0) return onSegment(b, c);
    const double denom = va + vb + vc;
    if (!(denom > 0)) return better(better(onSegment(a, b), onSegment(a, c)), onSegment(b, c));
    const double v = vb / denom, w = vc / denom;
    Nearest n{a + ab * v + ac * w, {}};
    n.simplex.p[0] = a;
    n.simplex.p[1] = b;
    n.simplex.p[2] = c;
    n.simplex.size = 3;
    return n;
}

Nearest onTetrahedron(const std::array<Vec3, 4>& p) {
    // Each row holds the three corners of a face, then the corner opposite it.
    static constexpr int kFaces[4][4] = {{0, 1, 2, 3}, {0, 1, 3, 2}, {0, 2, 3, 1}, {1, 2, 3, 0}};
    const double volume = dot(p[1] - p[0], cross(p[2] - p[0], p[3] - p[0]));
    const double scale = std::sqrt(length2(p[1] - p[0]) * length2(p[2] - p[0]) * length2(p[3] - p[0]));
    // A flat tetrahedron has no reliable inner side, so every face is tried and the simplex never
    // comes back with four points, which intersects() would read as contact.
    const bool flat = !(std::fabs(volume) > 1e-12 * scale);
    bool found = false, inside = true;
    Nearest best;
    for (const auto& f : kFaces) {
        const Vec3 a = p[f[0]], b = p[f[1]], c = p[f[2]], opposite = p[f[3]];
        if (!flat) {
            // The origin is outside this face when it lies on the side away from
            // the opposite corner; on the face itself counts as inside.
            const Vec3 n = cross(b - a, c - a);
            const double sideOrigin = dot(n, -a), sideOpposite = dot(n, opposite - a);
            if (!(sideOrigin * sideOpposite < 0)) continue;
        }
        inside = false;
        const Nearest n = onTriangle(a, b, c);
        best = found ? better(best, n) : n;
        found = true;
    }
    // No face separates the origin from the opposite corner: all four points stay and the point is
    // zero.
    if (inside) {
        Nearest n{{}, {}};
        n.simplex.p = p;
        n.simplex.size = 4;
        return n;
    }
    return best;
}

}  // namespace

// Needs at least one point in s. The newest point is passed first, so the survivors may change
// order; the caller appends its next point after them, which keeps the newest last.
Vec3 reduceSimplex(Simplex& s) {
    Nearest n;
    switch (s.size) {
        case 1: n = onPoint(s.p[0]); break;
        case 2: n = onSegment(s.p[1], s.p[0]); break;
        case 3: n = onTriangle(s.p[2], s.p[0], s.p[1]); break;
        default: n = onTetrahedron(s.p); break;
    }
    s = n.simplex;
    return n.point;
}

}  // namespace vantor::engine3d::collision
