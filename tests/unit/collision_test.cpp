// Collision layer: support mappings, GJK against closed-form answers, mesh box
// trees against brute force, the pair search against the all-pairs loop, and
// the object-level contact rules.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <numbers>
#include <random>
#include <set>
#include <tuple>
#include <vector>

#include "runtime/engine3d/collision/contacts.h"
#include "runtime/engine3d/collision/gjk.h"
#include "runtime/engine3d/collision/mesh_shape.h"
#include "runtime/engine3d/collision/registry.h"
#include "runtime/engine3d/collision/shape_codes.h"

using namespace vantor::engine3d::collision;

namespace {

Affine rotationY(double degrees, Vec3 at = {}) {
    const double a = degrees * std::numbers::pi / 180, c = std::cos(a), s = std::sin(a);
    Affine r;
    r.linear = {{{c, 0, -s}, {0, 1, 0}, {s, 0, c}}};
    r.translation = at;
    return r;
}

Affine randomPlacement(std::mt19937& rng, double spread) {
    std::uniform_real_distribution<double> u(-1, 1);
    // A random rotation from a normalised quaternion, a scale and a position.
    double q[4] = {u(rng), u(rng), u(rng), u(rng)};
    const double n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    for (double& x : q) x /= n;
    const double w = q[0], x = q[1], y = q[2], z = q[3];
    Affine a;
    a.linear = {{{1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y)},
                 {2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x)},
                 {2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)}}};
    a.translation = {u(rng) * spread, u(rng) * spread, u(rng) * spread};
    return a;
}

bool touch(const Convex& a, const Affine& pa, const Convex& b, const Affine& pb) {
    return intersects(PlacedConvex{a, pa}, PlacedConvex{b, pb});
}

// Distance from a point to an axis-aligned box of half extents h at the origin.
double boxDistance(Vec3 p, Vec3 h) {
    const double dx = std::max(std::fabs(p.x) - h.x, 0.0), dy = std::max(std::fabs(p.y) - h.y, 0.0),
                 dz = std::max(std::fabs(p.z) - h.z, 0.0);
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace

// ---------------------------------------------------------------- supports

// The support point is a point of the shape, and no point of the shape lies
// farther along the direction (sampled over the surface). The cone's apex is
// 2h above its base; a sine taken with h alone picks the base rim for
// directions where the apex is farther.
TEST(CollisionSupport, IsTheFarthestPointOfEachPrimitive) {
    const double r = 1.0, h = 1.0;
    std::vector<std::pair<Convex, std::vector<Vec3>>> shapes;
    std::vector<Vec3> cone{{0, h, 0}}, cylinder, box, sphere;
    for (int k = 0; k < 72; ++k) {
        const double a = k * std::numbers::pi / 36, c = std::cos(a), s = std::sin(a);
        cone.push_back({r * c, -h, r * s});
        cylinder.push_back({r * c, h, r * s});
        cylinder.push_back({r * c, -h, r * s});
        for (int m = 0; m < 36; ++m) {
            const double b = m * std::numbers::pi / 35 - std::numbers::pi / 2;
            sphere.push_back({r * std::cos(b) * c, r * std::sin(b), r * std::cos(b) * s});
        }
    }
    for (int k = 0; k < 8; ++k) box.push_back({k & 1 ? 2.0 : -2.0, k & 2 ? 0.5 : -0.5, k & 4 ? 1.0 : -1.0});
    shapes.push_back({Convex::cone(r, h), cone});
    shapes.push_back({Convex::cylinder(r, h), cylinder});
    shapes.push_back({Convex::sphere(r), sphere});
    shapes.push_back({Convex::box({2, 0.5, 1}), box});

    std::mt19937 rng(7);
    std::normal_distribution<double> n;
    for (const auto& [shape, points] : shapes) {
        for (int trial = 0; trial < 2000; ++trial) {
            const Vec3 v{n(rng), n(rng), n(rng)};
            const Vec3 s = shape.support(v);
            double best = -1e300;
            for (const Vec3& p : points) best = std::max(best, dot(p, v));
            ASSERT_GE(dot(s, v), best - 1e-9 * std::sqrt(length2(v)))
                << "kind " << int(shape.kind) << " v " << v.x << "," << v.y << "," << v.z;
        }
    }
    // The case that tells the two sines apart: along (1, 0.6, 0) the apex (0.6)
    // beats the rim (0.4).
    EXPECT_EQ(Convex::cone(1, 1).support({1, 0.6, 0}), (Vec3{0, 1, 0}));
    EXPECT_DOUBLE_EQ(Convex::cone(1, 1).sine, 1 / std::sqrt(5.0));
}

TEST(CollisionSupport, DegenerateDirectionsAndSizesGiveFinitePoints) {
    for (const Convex& c : {Convex::sphere(0), Convex::sphere(1), Convex::box({}), Convex::cylinder(1, 0),
                            Convex::cylinder(0, 0), Convex::cone(0, 0), Convex::cone(1, 0), Convex::cone(0, 1)}) {
        for (const Vec3 v : {Vec3{}, Vec3{0, 1, 0}, Vec3{0, -1, 0}, Vec3{1e-12, 0, 0}}) {
            EXPECT_TRUE(isFinite(c.support(v))) << int(c.kind);
        }
    }
}

// ---------------------------------------------------------------- GJK

struct ClosedFormCase {
    const char* name;
    Convex a;
    Affine pa;
    Convex b;
    Affine pb;
    bool touching;
};

// Sphere/sphere, box/box and sphere/box at touching, overlapping and separated
// placements, with answers from the closed forms.
TEST(CollisionGjk, AgreesWithClosedFormsAtChosenPlacements) {
    const Convex s1 = Convex::sphere(1), s2 = Convex::sphere(2), unit = Convex::box({1, 1, 1});
    const Convex slab = Convex::box({3, 0.5, 2});
    const Affine o;
    const auto at = [](double x, double y, double z) { return Affine::translate({x, y, z}); };
    const double diagonal = 3 / std::sqrt(3.0);  // (1,1,1)·d with |d| = 3
    const ClosedFormCase cases[] = {
        {"spheres touching on x", s1, o, s2, at(3, 0, 0), true},
        {"spheres touching on a diagonal", s1, o, s2, at(diagonal, diagonal, diagonal), true},
        {"spheres touching at (3, 4, 0)", s2, o, Convex::sphere(3), at(3, 4, 0), true},
        {"spheres overlapping", s1, o, s2, at(2.5, 1, 0), true},
        {"spheres apart by a hair", s1, o, s2, at(3 + 1e-5, 0, 0), false},
        {"spheres far apart", s1, o, s1, at(0, 0, -10), false},
        {"sphere inside sphere", s1, at(0.2, 0, 0), s2, o, true},
        {"coincident centres", s1, at(4, 5, 6), s1, at(4, 5, 6), true},
        {"boxes face to face", unit, o, unit, at(2, 0, 0), true},
        {"boxes edge to edge", unit, o, unit, at(2, 2, 0), true},
        {"boxes corner to corner", unit, o, unit, at(2, -2, 2), true},
        {"boxes overlapping", unit, o, slab, at(1.5, 1.2, -1), true},
        {"boxes apart on y", unit, o, slab, at(0, 1.5 + 1e-5, 0), false},
        {"boxes apart diagonally", unit, o, unit, at(2.01, 2.01, 0), false},
        {"rotated box corner reaching a box", unit, o, unit, rotationY(45, {1 + std::sqrt(2.0) - 1e-5, 0, 0}), true},
        {"rotated box corner short of a box", unit, o, unit, rotationY(45, {1 + std::sqrt(2.0) + 1e-5, 0, 0}), false},
        {"sphere on a box face", s1, at(0, 2, 0), unit, o, true},
        {"sphere near a box edge", s1, at(1 + 0.7, 1 + 0.7, 0), unit, o, true},
        {"sphere off a box edge", s1, at(1 + 0.71, 1 + 0.71, 0), unit, o, false},
        {"sphere off a box corner", s1, at(1.6, 1.6, 1.6), unit, o, false},
        {"sphere near a box corner", s1, at(1.57, 1.57, 1.57), unit, o, true},
        {"sphere in a box", s1, o, slab, at(0.5, 0, 0), true},
        {"zero boxes at one point", Convex::box({}), at(1, 1, 1), Convex::box({}), at(1, 1, 1), true},
        {"zero boxes apart", Convex::box({}), at(1, 1, 1), Convex::box({}), at(1, 1, 1.5), false},
        {"zero sphere on a box face", Convex::sphere(0), at(1, 0.3, 0.2), unit, o, true},
    };
    for (const ClosedFormCase& c : cases) {
        EXPECT_EQ(touch(c.a, c.pa, c.b, c.pb), c.touching) << c.name;
        EXPECT_EQ(touch(c.b, c.pb, c.a, c.pa), c.touching) << c.name << " (swapped)";
    }
}

// Random placements against the closed forms, away from the touching band
// where rounding may decide either way.
TEST(CollisionGjk, AgreesWithClosedFormsAtRandomPlacements) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(-3, 3), size(0.1, 2);
    int touching = 0, apart = 0;
    for (int trial = 0; trial < 20000; ++trial) {
        const Vec3 p{u(rng), u(rng), u(rng)};
        const double r1 = size(rng), r2 = size(rng);
        const Vec3 h1{size(rng), size(rng), size(rng)}, h2{size(rng), size(rng), size(rng)};
        const Affine at = Affine::translate(p), o;
        // sphere/sphere
        const double gapSS = std::sqrt(length2(p)) - r1 - r2;
        // sphere/box: the sphere at p, the box at the origin
        const double gapSB = boxDistance(p, h1) - r1;
        // box/box: axis-aligned intervals
        const double gapBB =
            std::max({std::fabs(p.x) - h1.x - h2.x, std::fabs(p.y) - h1.y - h2.y, std::fabs(p.z) - h1.z - h2.z});
        const std::tuple<double, bool> checks[] = {
            {gapSS, touch(Convex::sphere(r1), o, Convex::sphere(r2), at)},
            {gapSB, touch(Convex::sphere(r1), at, Convex::box(h1), o)},
            {gapBB, touch(Convex::box(h1), o, Convex::box(h2), at)},
        };
        for (const auto& [gap, result] : checks) {
            if (std::fabs(gap) < 1e-6) continue;
            ASSERT_EQ(result, gap < 0) << "trial " << trial << " gap " << gap;
            (gap < 0 ? touching : apart)++;
        }
    }
    EXPECT_GT(touching, 5000);
    EXPECT_GT(apart, 5000);
}

// The cone's slant: a small sphere just outside the upper slant touches only
// a cone whose support reaches the apex for steep directions.
TEST(CollisionGjk, ConeSlantUsesTheFullHeight) {
    const Convex cone = Convex::cone(1, 1);  // apex (0, 1, 0), base rim at y = -1
    // Outward normal of the slant in the XY plane: (2, 1) / sqrt(5); the slant
    // point at a quarter of the way down from the apex is (0.25, 0.5).
    const Vec3 normal{2 / std::sqrt(5.0), 1 / std::sqrt(5.0), 0};
    const Vec3 onSlant{0.25, 0.5, 0};
    const Convex ball = Convex::sphere(0.1);
    EXPECT_TRUE(touch(cone, {}, ball, Affine::translate(onSlant + normal * 0.099)));
    EXPECT_FALSE(touch(cone, {}, ball, Affine::translate(onSlant + normal * 0.101)));
}

TEST(CollisionGjk, DegeneratePlacementsEndWithAnAnswer) {
    const Convex unit = Convex::box({1, 1, 1});
    Affine flat;  // zero scale on y
    flat.linear = {{{1, 0, 0}, {0, 0, 0}, {0, 0, 1}}};
    EXPECT_TRUE(touch(unit, flat, unit, Affine::translate({0, 0.9, 0})));
    EXPECT_FALSE(touch(unit, flat, unit, Affine::translate({0, 1.1, 0})));
    Affine nothing;
    nothing.linear = {};
    EXPECT_TRUE(touch(unit, nothing, unit, Affine::translate({0.5, 0.5, 0.5})));
    EXPECT_FALSE(touch(unit, nothing, unit, Affine::translate({3, 0, 0})));
    const double nan = std::nan("");
    EXPECT_FALSE(touch(unit, Affine::translate({nan, 0, 0}), unit, {}));
    Affine broken;  // finite position, undefined orientation
    broken.linear[1][1] = nan;
    EXPECT_FALSE(touch(unit, broken, unit, {}));
    EXPECT_FALSE(touch(Convex::sphere(nan), {}, unit, {}));
    // A negative size gives the shape of its magnitude.
    EXPECT_TRUE(touch(Convex::box({-1, -1, -1}), {}, unit, Affine::translate({1.9, 0, 0})));
    EXPECT_FALSE(touch(Convex::sphere(-1), {}, unit, Affine::translate({2.1, 0, 0})));
    EXPECT_FALSE(touch(unit, Affine::translate({1e308, 1e308, 0}), unit, Affine::translate({-1e308, 0, 0})));
    // Collinear and coincident triangle corners act as a segment and a point.
    const Triangle segment{{Vec3{-1, 0, 0}, Vec3{0, 0, 0}, Vec3{1, 0, 0}}};
    const Triangle point{{Vec3{0, 2, 0}, Vec3{0, 2, 0}, Vec3{0, 2, 0}}};
    const Convex ball = Convex::sphere(0.5);
    EXPECT_TRUE(intersects(segment, PlacedConvex{ball, Affine::translate({0.9, 0.4, 0})}));
    EXPECT_FALSE(intersects(segment, PlacedConvex{ball, Affine::translate({0.9, 0.6, 0})}));
    EXPECT_TRUE(intersects(point, PlacedConvex{ball, Affine::translate({0, 1.6, 0})}));
    EXPECT_FALSE(intersects(point, segment));
}

// ---------------------------------------------------------------- mesh trees

namespace {

std::shared_ptr<const MeshShape> randomSoup(std::mt19937& rng, int triangles, double spread, double size) {
    std::uniform_real_distribution<double> u(-spread, spread), d(-size, size);
    std::vector<Vec3> v;
    std::vector<std::array<uint32_t, 3>> t;
    for (int i = 0; i < triangles; ++i) {
        const Vec3 c{u(rng), u(rng), u(rng)};
        for (int k = 0; k < 3; ++k) v.push_back(c + Vec3{d(rng), d(rng), d(rng)});
        // Some degenerate ones: collinear or collapsed corners.
        if (i % 17 == 0) v.back() = v[v.size() - 2] * 2.0 - v[v.size() - 3];
        if (i % 23 == 0) v.back() = v[v.size() - 2];
        t.push_back({uint32_t(3 * i), uint32_t(3 * i + 1), uint32_t(3 * i + 2)});
    }
    return std::make_shared<const MeshShape>(std::move(v), t);
}

}  // namespace

TEST(CollisionMeshTree, FindsEveryTriangleWhoseBoxOverlaps) {
    std::mt19937 rng(3);
    const auto mesh = randomSoup(rng, 3000, 10, 1);
    std::uniform_real_distribution<double> u(-11, 11), e(0, 3);
    for (int trial = 0; trial < 300; ++trial) {
        const Vec3 c{u(rng), u(rng), u(rng)}, h{e(rng), e(rng), e(rng)};
        const Box3 box{c - h, c + h};
        std::set<uint32_t> visited;
        mesh->anyInBox(box, [&](uint32_t t) {
            visited.insert(t);
            return false;
        });
        for (uint32_t t = 0; t < mesh->triangleCount(); ++t) {
            if (mesh->triangle(t).bounds().overlaps(box)) {
                ASSERT_TRUE(visited.count(t)) << trial << " " << t;
            }
        }
    }
}

TEST(CollisionMeshTree, ConvexAndMeshTestsMatchBruteForce) {
    std::mt19937 rng(5);
    const auto a = randomSoup(rng, 2000, 8, 1.5);
    const auto b = randomSoup(rng, 300, 3, 1);
    const Convex shapes[] = {Convex::sphere(0.7), Convex::box({0.5, 1, 0.3}), Convex::cylinder(0.4, 1),
                             Convex::cone(0.6, 0.8)};
    int hits = 0, misses = 0;
    for (int trial = 0; trial < 400; ++trial) {
        const Affine meshPlace = randomPlacement(rng, 2);
        const Affine place = randomPlacement(rng, 9);
        const Convex& c = shapes[trial % 4];
        bool brute = false;
        for (size_t t = 0; t < a->triangleCount() && !brute; ++t) {
            Triangle tri = a->triangle(t);
            for (Vec3& p : tri.p) p = meshPlace.apply(p);
            brute = intersects(PlacedConvex{c, place}, tri);
        }
        ASSERT_EQ(shapesTouch(a, meshPlace, c, place), brute) << trial;
        (brute ? hits : misses)++;

        if (trial % 4 != 0) continue;
        const Affine otherPlace = randomPlacement(rng, 8);
        bool bruteMesh = false;
        for (size_t i = 0; i < a->triangleCount() && !bruteMesh; ++i) {
            Triangle ta = a->triangle(i);
            for (Vec3& p : ta.p) p = meshPlace.apply(p);
            for (size_t j = 0; j < b->triangleCount() && !bruteMesh; ++j) {
                Triangle tb = b->triangle(j);
                for (Vec3& p : tb.p) p = otherPlace.apply(p);
                bruteMesh = intersects(ta, tb);
            }
        }
        ASSERT_EQ(shapesTouch(a, meshPlace, b, otherPlace), bruteMesh) << trial;
        ASSERT_EQ(shapesTouch(b, otherPlace, a, meshPlace), bruteMesh) << trial;
    }
    EXPECT_GT(hits, 50);
    EXPECT_GT(misses, 50);
}

TEST(CollisionMeshTree, BadIndicesAreDroppedAndEmptyMeshesTouchNothing) {
    const double nan = std::nan(""), inf = HUGE_VAL;
    const MeshShape m({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {nan, 0, 0}, {0, inf, 0}},
                      {{0, 1, 2}, {0, 1, 5}, {7, 8, 9}, {0, 1, 3}, {4, 1, 2}});
    EXPECT_EQ(m.triangleCount(), 1u);
    const auto empty = std::make_shared<const MeshShape>(std::vector<Vec3>{}, std::vector<std::array<uint32_t, 3>>{});
    EXPECT_FALSE(shapesTouch(empty, {}, Convex::sphere(100), {}));
    EXPECT_FALSE(shapesTouch(empty, {}, empty, {}));
    // A mesh flattened by a zero scale is still tested, triangle by triangle.
    const auto tri = std::make_shared<const MeshShape>(std::vector<Vec3>{{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}},
                                                       std::vector<std::array<uint32_t, 3>>{{0, 1, 2}});
    Affine squash;
    squash.linear = {{{1, 0, 0}, {0, 0, 0}, {0, 0, 1}}};
    EXPECT_TRUE(shapesTouch(tri, squash, Convex::sphere(0.5), Affine::translate({0.5, 0.4, 0})));
    EXPECT_FALSE(shapesTouch(tri, squash, Convex::sphere(0.5), Affine::translate({0, 0.6, 0})));
    EXPECT_TRUE(shapesTouch(tri, squash, tri, squash));
}

// ---------------------------------------------------------------- registry

// The sweep reports exactly the pairs of the all-pairs loop, in its order, on
// random scenes of mixed shapes, including exact touching on a lattice.
TEST(CollisionRegistry, SweepReportsWhatAllPairsReports) {
    std::mt19937 rng(21);
    const auto soup = randomSoup(rng, 200, 2, 0.8);
    for (int scene = 0; scene < 12; ++scene) {
        Registry reg;
        const int n = 150;
        std::uniform_int_distribution<int> lattice(0, 6);
        std::uniform_real_distribution<double> size(0.2, 1.5);
        std::vector<Handle> handles;
        for (int i = 0; i < n; ++i) {
            Shape s;
            switch (i % 6) {
                case 0: s = Convex::sphere(size(rng)); break;
                case 1: s = Convex::box({0.5, 0.5, 0.5}); break;  // unit cubes on the lattice touch exactly
                case 2: s = Convex::cylinder(size(rng), size(rng)); break;
                case 3: s = Convex::cone(size(rng), size(rng)); break;
                case 4: s = Convex::box({size(rng), size(rng), size(rng)}); break;
                default: s = soup; break;
            }
            handles.push_back(reg.add(identifier(i + 1, i % 3), s));
            Affine place = scene % 2 && i % 6 == 1
                               ? Affine::translate({double(lattice(rng)), double(lattice(rng)), double(lattice(rng))})
                               : randomPlacement(rng, 8);
            reg.setPlacement(handles.back(), place);
        }
        reg.remove(handles[10]);
        reg.remove(handles[77]);
        std::vector<std::pair<Identifier, Identifier>> sweep, all;
        reg.testPairs([&](Identifier a, Identifier b) { sweep.push_back({a, b}); }, PairSearch::sweep);
        reg.testPairs([&](Identifier a, Identifier b) { all.push_back({a, b}); }, PairSearch::allPairs);
        ASSERT_EQ(sweep, all) << "scene " << scene;
        EXPECT_GT(all.size(), 20u);
    }
}

// Both searches agree where the exact test is at the edge of its precision:
// - a fuzz finding: a sphere squashed to a thin ellipse (radius 3e-5) and a
//   zero-radius cylinder (a segment) 2.3e-10 apart, far beyond the contact
//   tolerance (7.6e-12 at their size); GJK stalls on the nearly flat simplex
//   and would call them touching, the padded bounds (1.5e-10 apart) prove
//   them apart; moved to meet, they touch;
// - a sphere placed at a scale near 1e-10 has supports that fall back to its
//   centre along the axes but not along a diagonal: its bounds must still
//   hold the point the diagonal reaches, which touches a small box there.
TEST(CollisionRegistry, SearchesAgreeAtTheEdgeOfPrecision) {
    Affine flat;
    flat.linear = {{{8.3905735304164972e-05, 0.78133747544245358, 5.7741028276398991e-12},
                    {6.4768167296522079e-07, -0.00086680939811633229, 0},
                    {0, 7.8343059606988345e-12, 4.6537365648515161e-09}}};
    flat.translation = {-9.3082740375525892e-11, 1.0016131967069787e-10, 7.0951315482519963e-10};
    const auto segmentAt = [](double z) {
        return Affine::translate({-7.4445174640033909e-10, 3.8522220757449025e-10, z});
    };
    Affine tiny;
    tiny.linear = {{{0.8e-10, -0.8e-10, 0}, {0, 0, 0}, {0, 0, 0}}};
    struct Case {
        const char* name;
        Convex a;
        Affine placeA;
        Convex b;
        Affine placeB;
        bool touching;
    };
    const Case cases[] = {
        {"flat apart", Convex::sphere(3.3184187261486685e-05), flat, Convex::cylinder(0, 5.0477667244927826e-05),
         segmentAt(9.3867506423225681e-10), false},
        {"flat met", Convex::sphere(3.3184187261486685e-05), flat, Convex::cylinder(0, 5.0477667244927826e-05),
         segmentAt(7.0951315482519963e-10), true},
        {"tiny scale", Convex::sphere(1), tiny, Convex::box({1e-11, 1e-11, 1e-11}),
         Affine::translate({0.5e-10, -0.5e-10, 0}), true},
    };
    for (const Case& c : cases) {
        Registry reg;
        reg.setPlacement(reg.add(1, c.a), c.placeA);
        reg.setPlacement(reg.add(2, c.b), c.placeB);
        for (const PairSearch search : {PairSearch::sweep, PairSearch::allPairs}) {
            int pairs = 0;
            reg.testPairs([&](Identifier, Identifier) { ++pairs; }, search);
            EXPECT_EQ(pairs, c.touching ? 1 : 0) << c.name << (search == PairSearch::sweep ? " sweep" : " all pairs");
        }
    }
}

// ---------------------------------------------------------------- contacts

namespace {

// A scene of objects with one placement per object (every limb at it) and a
// locked flag, standing in for the engine's object store.
struct FakeScene final : TransformSource {
    std::map<int, Affine> place;
    std::map<std::pair<int, int>, Affine> limbPlace;
    std::set<int> lockedSlots;
    bool locked(int slot) const override { return lockedSlots.count(slot) > 0; }
    Affine limbWorld(int slot, int limb) const override {
        const auto l = limbPlace.find({slot, limb});
        if (l != limbPlace.end()) return l->second;
        const auto it = place.find(slot);
        return it == place.end() ? Affine{} : it->second;
    }
};

// Objects numbered 10 x slot, built as MAKE OBJECT SPHERE of the given size.
struct World {
    FakeScene scene;
    Contacts contacts{scene};

    void sphere(int slot, double size, Vec3 at) {
        contacts.objectCreated(slot, slot * 10);
        contacts.setShapeCode(slot, shape_code::kSphere);
        const NodeGeometry node{0, {}, {}};
        contacts.buildShapes(slot, {size, 0, 0}, std::span(&node, 1));
        move(slot, at);
    }
    void move(int slot, Vec3 at) {
        scene.place[slot] = Affine::translate(at);
        contacts.markSceneChanged();
    }
};

}  // namespace

TEST(CollisionContacts, SpheresTouchingAndApart) {
    World w;
    w.sphere(1, 10, {0, 0, 0});
    w.sphere(2, 10, {9, 0, 0});
    EXPECT_EQ(w.contacts.objectCollision(1, 2), 1);
    EXPECT_EQ(w.contacts.objectCollision(1, kAnyObject), 20);
    EXPECT_EQ(w.contacts.objectCollision(2, kAnyObject), 10);
    w.move(2, {11, 0, 0});
    EXPECT_EQ(w.contacts.objectCollision(1, kAnyObject), 0);
    EXPECT_EQ(w.contacts.objectCollision(1, 2), 0);
    EXPECT_EQ(w.contacts.objectCollision(1, kMissingObject), 0);
}

TEST(CollisionContacts, HitReportsOnceUntilTheObjectsSeparate) {
    World w;
    w.sphere(1, 10, {0, 0, 0});
    w.sphere(2, 10, {9, 0, 0});
    std::vector<int32_t> seen;
    for (int frame = 0; frame < 3; ++frame) seen.push_back(w.contacts.objectHit(1, 2));
    w.move(2, {20, 0, 0});
    seen.push_back(w.contacts.objectHit(1, 2));
    w.move(2, {5, 0, 0});
    seen.push_back(w.contacts.objectHit(1, 2));
    seen.push_back(w.contacts.objectHit(1, 2));
    EXPECT_EQ(seen, (std::vector<int32_t>{1, 0, 0, 0, 1, 0}));
    // Any object: the hit object's number, once.
    w.move(2, {20, 0, 0});
    EXPECT_EQ(w.contacts.objectHit(1, kAnyObject), 0);
    w.move(2, {5, 0, 0});
    EXPECT_EQ(w.contacts.objectHit(1, kAnyObject), 20);
    EXPECT_EQ(w.contacts.objectHit(1, kAnyObject), 0);
}

TEST(CollisionContacts, SeveralTargetsInOneFrameAndTheLastReportedRemains) {
    World w;
    w.sphere(1, 10, {0, 0, 0});
    w.sphere(2, 10, {9, 0, 0});
    w.sphere(3, 10, {0, 9, 0});
    w.sphere(4, 10, {100, 0, 0});
    EXPECT_EQ(w.contacts.objectCollision(1, 2), 1);
    EXPECT_EQ(w.contacts.objectCollision(1, 3), 1);
    EXPECT_EQ(w.contacts.objectCollision(1, 4), 0);
    EXPECT_EQ(w.contacts.objectCollision(1, kAnyObject), 30);
    // Without a scene change the pair test does not run again for "any".
    w.scene.place[3] = Affine::translate({0, 50, 0});
    EXPECT_EQ(w.contacts.objectCollision(1, kAnyObject), 30);
    w.contacts.markSceneChanged();
    EXPECT_EQ(w.contacts.objectCollision(1, kAnyObject), 20);
}

TEST(CollisionContacts, LimbsOfOneObjectNeverTouchEachOther) {
    World w;
    w.contacts.objectCreated(1, 10);
    w.contacts.setShapeCode(1, shape_code::kCube);
    const NodeGeometry limbs[] = {{0, {}, {}}, {1, {}, {}}, {2, {}, {}}};
    w.contacts.buildShapes(1, {4, 0, 0}, limbs);
    w.scene.limbPlace[{1, 2}] = Affine::translate({30, 0, 0});
    w.contacts.markSceneChanged();
    EXPECT_EQ(w.contacts.objectCollision(1, kAnyObject), 0);
    EXPECT_EQ(w.contacts.registry().size(), 3u);
    // Another object at limb 2 is found.
    w.sphere(2, 2, {31, 0, 0});
    EXPECT_EQ(w.contacts.objectCollision(1, kAnyObject), 20);
    w.contacts.releaseLimbShapes(1, 2);
    EXPECT_EQ(w.contacts.objectCollision(1, kAnyObject), 0);
}

TEST(CollisionContacts, CollisionOffAndLockedObjectsAnswerNothing) {
    World w;
    w.sphere(1, 10, {0, 0, 0});
    w.sphere(2, 10, {5, 0, 0});
    w.contacts.setCollisionOff(2);
    EXPECT_EQ(w.contacts.objectCollision(1, 2), 0);
    EXPECT_EQ(w.contacts.objectCollision(2, 1), 0);
    EXPECT_EQ(w.contacts.objectCollision(1, kAnyObject), 0);
    EXPECT_EQ(w.contacts.shapeCode(2), shape_code::kNone);

    // Shapes made while collision is off stay where they were last placed and
    // other objects still find them there.
    const float cube[] = {-1, -1, -1, 1, 1, 1};
    const NodeGeometry node{0, {cube, 2, 3}, {}};
    w.contacts.setCollisionShapes(2, shape_code::kBoxes, std::span(&node, 1));
    w.move(2, {100, 0, 0});
    EXPECT_FALSE(w.contacts.collisionOn(2));
    EXPECT_EQ(w.contacts.objectCollision(1, kAnyObject), 20);  // never refreshed: still at the origin

    World v;
    v.sphere(1, 10, {0, 0, 0});
    v.sphere(2, 10, {5, 0, 0});
    v.scene.lockedSlots.insert(1);
    EXPECT_EQ(v.contacts.objectCollision(1, 2), 0);
    EXPECT_EQ(v.contacts.objectCollision(1, kAnyObject), 0);
    EXPECT_EQ(v.contacts.objectCollision(2, 1), 0);
}

// Boxes and spheres around a node's vertices sit on the vertices' centre, which
// turns and scales with the node.
TEST(CollisionContacts, VertexShapesFollowTheirOffsetCentre) {
    const float verts[] = {10, 0, 0, 12, 1, 1, 11, -1, -1, 12, 0, 1};  // box centre (11, 0, 0)
    const float interleaved[] = {10, -1, 0, 9, 9, 12, 1, 3, 9, 9};     // two vertices, stride 5
    for (int code : {shape_code::kBoxes, shape_code::kSpheres}) {
        World v;
        v.contacts.objectCreated(1, 10);
        const NodeGeometry node{0, {verts, 4, 3}, {}};
        v.contacts.setCollisionShapes(1, code, std::span(&node, 1));
        v.scene.place[1] = rotationY(90);  // x turns into -z
        v.sphere(2, 1, {0, 0, -11});
        EXPECT_EQ(v.contacts.objectCollision(2, 1), 1) << code;
        v.move(2, {11, 0, 0});
        EXPECT_EQ(v.contacts.objectCollision(2, 1), 0) << code;
    }
    const NodeShape s = *nodeShape(shape_code::kBoxes, {}, {0, {interleaved, 2, 5}, {}});
    EXPECT_EQ(s.centreOffset, (Vec3{11, 0, 1.5}));
    EXPECT_EQ(std::get<Convex>(s.shape).half, (Vec3{1, 1, 1.5}));
    // A sphere around a single vertex gets radius 1.
    const NodeShape one = *nodeShape(shape_code::kSpheres, {}, {0, {verts, 1, 3}, {}});
    EXPECT_EQ(std::get<Convex>(one.shape).radius, 1.0);
}

TEST(CollisionContacts, PolygonShapesTouchThroughTheirTriangles) {
    World w;
    // An open square frame of two triangles in the XY plane around the origin.
    const float quad[] = {-5, -5, 0, 5, -5, 0, 5, 5, 0, -5, 5, 0};
    const uint32_t faces[] = {0, 1, 2, 0, 2, 3};
    w.contacts.objectCreated(1, 10);
    const NodeGeometry node{0, {quad, 4, 3}, faces};
    w.contacts.setCollisionShapes(1, shape_code::kPolygons, std::span(&node, 1));
    w.sphere(2, 2, {0, 0, 0.9});
    EXPECT_EQ(w.contacts.objectCollision(1, 2), 1);
    w.move(2, {0, 0, 1.1});
    EXPECT_EQ(w.contacts.objectCollision(1, 2), 0);
    w.move(2, {0, 0, 0.9});
    w.scene.place[1] = Affine::translate({11, 0, 0});
    EXPECT_EQ(w.contacts.objectCollision(1, 2), 0);
}

TEST(CollisionContacts, ObjectExtentOfASphereOfSizeTen) {
    // Vertices of a faceted sphere reach a little beyond its radius of 5.
    std::vector<Vec3> vertices;
    for (int i = 0; i < 12; ++i)
        for (int j = 0; j < 6; ++j) {
            const double a = i * std::numbers::pi / 6, b = j * std::numbers::pi / 5 - std::numbers::pi / 2;
            vertices.push_back(Vec3{std::cos(b) * std::cos(a), std::sin(b), std::cos(b) * std::sin(a)} * 5.02);
        }
    const ObjectExtent e = objectExtent(vertices);
    EXPECT_EQ(e.size, 6.0f);
    EXPECT_EQ(e.radius, 6.0f);
    const std::vector<Vec3> offCentre{{10, 0, 0}, {14, 0, 0}};
    const ObjectExtent f = objectExtent(offCentre);
    EXPECT_EQ(f.centre, (Vec3{12, 0, 0}));
    EXPECT_EQ(f.radius, 3.0f);
    EXPECT_EQ(f.size, 15.0f);
    EXPECT_EQ(objectExtent({}).size, 1.0f);
}
