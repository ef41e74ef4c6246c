// The 3D engine's maths and built-in geometry: matrix conventions, rotation
// orders, pointing angles, wrapping, view and projection, the primitives'
// counts, sizes and winding, mesh node building and the value helpers.
#include <gtest/gtest.h>

#include <cmath>

#include "runtime/engine3d/helpers.h"
#include "runtime/engine3d/math3d.h"
#include "runtime/engine3d/meshes.h"
#include "runtime/engine3d/primitives.h"

namespace e3 = vantor::engine3d;
using e3::Mat4;
using e3::Vec3;

namespace {

// Compares component by component with a tolerance, because a float quarter turn has a cosine that
// is tiny but not exactly 0.
void expectNear(Vec3 a, Vec3 b, float tolerance = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// Each case turns one axis by a quarter turn, which fixes both the sign of the angle and the
// row-vector layout. The rotation functions used here take radians.
TEST(Matrices, RowVectorRotationsTurnTheAxesAsStated) {
    const float q = float(M_PI / 2);
    // X: (1,0,0),(0,c,s),(0,-s,c): +Y goes to +Z.
    expectNear(e3::transformVector({0, 1, 0}, e3::rotationX(q)), {0, 0, 1});
    // Y: (c,0,-s),(0,1,0),(s,0,c): +Z goes to +X.
    expectNear(e3::transformVector({0, 0, 1}, e3::rotationY(q)), {1, 0, 0});
    // Z: (c,s,0),(-s,c,0),(0,0,1): +X goes to +Y.
    expectNear(e3::transformVector({1, 0, 0}, e3::rotationZ(q)), {0, 1, 0});
}

// The order is visible because the origin moves: rotating first would leave it in place and the
// result would be (1, 2, 3).
TEST(Matrices, ProductAppliesTheLeftMatrixFirst) {
    const Mat4 m = e3::translation({1, 2, 3}) * e3::rotationY(float(M_PI / 2));
    // Translate first, then rotate: (1,2,3) -> (3, 2, -1).
    expectNear(e3::transformPoint({0, 0, 0}, m), {3, 2, -1});
}

// Angles are in degrees here, unlike in rotationY(). Rotating before scaling would leave the x
// scale nothing to stretch, and the point would end at (10, 0, -1) instead.
TEST(Matrices, LocalTransformScalesThenRotatesThenTranslates) {
    const Mat4 m = e3::localTransform({2, 1, 1}, {0, 90, 0}, e3::RotationOrder::xyz, {10, 0, 0});
    // (1,0,0) scaled to (2,0,0), turned about Y to (0,0,-2), moved to (10,0,-2).
    expectNear(e3::transformPoint({1, 0, 0}, m), {10, 0, -2});
    EXPECT_EQ(m.translation().x, 10.0f);
}

TEST(Matrices, RotationOrdersDiffer) {
    const Vec3 angles{90, 90, 0};
    // XYZ order is Rz·Ry·Rx (X applied last), ZYX is Rx·Ry·Rz (X applied first).
    const Vec3 p{0, 1, 0};
    // The Y turn comes first and leaves +Y alone, then the X turn takes +Y to +Z.
    expectNear(e3::transformVector(p, e3::objectRotation(angles, e3::RotationOrder::xyz)), {0, 0, 1});
    // Now the X turn comes first and takes +Y to +Z, which the Y turn then carries on to +X.
    expectNear(e3::transformVector(p, e3::objectRotation(angles, e3::RotationOrder::zyx)), {1, 0, 0});
    // Facing rotation is always Rx·Ry·Rz.
    EXPECT_EQ(e3::facingRotation(angles), e3::objectRotation(angles, e3::RotationOrder::zyx));
}

// The result range is half open: 0 is allowed, 360 is not, so 360 and 720 both become 0 and -30
// becomes 330.
TEST(Angles, WrapIntoZeroTo360) {
    struct Case {
        float in, out;
    } cases[] = {{-30, 330}, {720, 0}, {360, 0}, {0, 0}, {359.5f, 359.5f}, {-720, 0}, {-0.0f, 0}, {1e30f, 0}};
    for (const Case& c : cases) {
        const float w = e3::wrapDegrees(c.in);
        EXPECT_GE(w, 0.0f) << c.in;
        EXPECT_LT(w, 360.0f) << c.in;
        // For 1e30 neighbouring floats are far more than 360 apart, so only the range is checked,
        // not a particular angle.
        if (c.in != 1e30f) {
            EXPECT_FLOAT_EQ(w, c.out) << c.in;
        }
        // Negative zero compares equal to 0, so the checks above would let it through; only the
        // sign bit tells them apart.
        EXPECT_FALSE(std::signbit(w)) << c.in;
    }
    // NaN and infinity have no remainder to wrap, so they must give 0 and not pass NaN on.
    EXPECT_EQ(e3::wrapDegrees(NAN), 0.0f);
    EXPECT_EQ(e3::wrapDegrees(INFINITY), 0.0f);
}

// The x angle is negative for directions that point up, because a positive X turn takes +Z towards
// -Y: straight up is -90, wrapped to 270, and (0, 1, 1) is -45, wrapped to 315. A zero vector
// gives zero angles.
TEST(Angles, PointingAnglesOfDirections) {
    struct Case {
        Vec3 d;
        float x, y;  // degrees
    } cases[] = {
        {{0, 0, 1}, 0, 0},   {{1, 0, 0}, 0, 90},  {{0, 0, -1}, 0, 180}, {{-1, 0, 0}, 0, 270},
        {{0, 1, 0}, 270, 0}, {{0, -1, 0}, 90, 0}, {{0, 1, 1}, 315, 0},  {{0, 0, 0}, 0, 0},
    };
    for (const Case& c : cases) {
        const Vec3 a = e3::pointingAngles(c.d);
        EXPECT_NEAR(e3::wrapDegrees(a.x * e3::kRadiansToDegrees), c.x, 1e-3) << c.d.x << c.d.y << c.d.z;
        EXPECT_NEAR(e3::wrapDegrees(a.y * e3::kRadiansToDegrees), c.y, 1e-3) << c.d.x << c.d.y << c.d.z;
        // A direction says nothing about roll, so z must be exactly 0.
        EXPECT_EQ(a.z, 0.0f);
    }
}

// Round trip: the angles come back in radians while facingRotation() takes degrees, hence the
// conversion. Turning +Z by them must give the normalised direction, here (3, -4, 5) / 7.07.
TEST(Angles, PointingAnglesTurnPlusZOntoTheDirection) {
    const Vec3 d{3, -4, 5};
    const Vec3 a = e3::pointingAngles(d);
    const Vec3 turned = e3::transformVector({0, 0, 1}, e3::facingRotation(a * e3::kRadiansToDegrees));
    expectNear(turned, d * (1.0f / e3::length(d)), 1e-3f);
}

TEST(Camera, LookAtViewPutsTheTargetOnPlusZ) {
    Mat4 v;
    ASSERT_TRUE(e3::lookAtView({0, 5, -20}, {0, 0, 0}, v));
    // A view only turns and moves, so the target keeps its distance from the eye: sqrt(5 * 5 + 20
    // * 20) = sqrt(425), about 20.6, all of it along +Z.
    const Vec3 t = e3::transformPoint({0, 0, 0}, v);
    EXPECT_NEAR(t.x, 0, 1e-4);
    EXPECT_NEAR(t.y, 0, 1e-4);
    EXPECT_NEAR(t.z, std::sqrt(425.0f), 1e-3);
    // Looking straight up still finds an up axis; eye on target is refused and leaves the matrix.
    ASSERT_TRUE(e3::lookAtView({0, 0, 0}, {0, 10, 0}, v));
    // Here the view direction is parallel to the Y axis, so Y alone cannot serve as the up
    // reference.
    expectNear(e3::transformPoint({0, 10, 0}, v), {0, 0, 10});
    Mat4 kept = e3::translation({1, 2, 3});
    EXPECT_FALSE(e3::lookAtView({1, 1, 1}, {1, 1, 1}, kept));
    EXPECT_EQ(kept, e3::translation({1, 2, 3}));
}

// transformPoint() does not divide by w, so the lambda does it. Depth is not linear in z: it is 0
// at the near plane and 1 at the far plane.
TEST(Camera, ProjectionMapsNearToZeroAndFarToOne) {
    Mat4 p;
    ASSERT_TRUE(e3::perspective(1, 3000, p));
    const auto depth = [&](float z) {
        const Vec3 q = e3::transformPoint({0, 0, z}, p);
        return q.z / z;  // w = z
    };
    EXPECT_NEAR(depth(1), 0, 1e-5);
    EXPECT_NEAR(depth(3000), 1, 1e-5);
    // The horizontal scale is the cotangent of half the angle, about 5.03 for 0.3926991 radians.
    EXPECT_NEAR(p.m[0][0], std::cos(0.3926991f / 2) / std::sin(0.3926991f / 2), 1e-5);
    Mat4 kept;
    // Near and far only 0.005 apart are refused, and the output matrix keeps the identity it was
    // constructed with.
    EXPECT_FALSE(e3::perspective(10, 10.005f, kept));
    EXPECT_EQ(kept, Mat4::identity());
}

// --- Primitives ---

struct Extent {
    // Starts inside out, low at a huge value and high at a hugely negative one, so the first
    // vertex replaces both.
    Vec3 low{1e9f, 1e9f, 1e9f}, high{-1e9f, -1e9f, -1e9f};
};
// Extent of the vertices that faces use (padding vertices are unreferenced).
Extent extentOf(const e3::MeshRecord& m) {
    Extent e;
    // A triangle takes seven values: the corner count 3, then three pairs of vertex index and
    // normal index. Odd offsets 1, 3 and 5 are therefore the vertex indices; faces with more
    // corners would break the stride.
    for (size_t f = 0; f < m.faceData.size(); f += 7)
        for (int k = 1; k < 7; k += 2) {
            const Vec3 p = m.vertices[size_t(m.faceData[f + size_t(k)])];
            e.low = {std::min(e.low.x, p.x), std::min(e.low.y, p.y), std::min(e.low.z, p.z)};
            e.high = {std::max(e.high.x, p.x), std::max(e.high.y, p.y), std::max(e.high.z, p.z)};
        }
    return e;
}

// Extents come only from vertices that faces use, while the vertex counts include unused ones, so
// the two checks cover different things.
TEST(Primitives, CountsSizesAndWinding) {
    struct Case {
        const char* name;
        e3::MeshRecord (*make)();
        int32_t vertices, triangles;
        Vec3 low, high;
    } cases[] = {
        {"sphere", e3::primitives::sphere, 164, 224, {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}},
        {"cube", e3::primitives::cube, 32, 12, {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}},
        {"cylinder", e3::primitives::cylinder, 171, 96, {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}},
        {"plain", e3::primitives::plain, 4, 2, {-0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}},
        {"cone", e3::primitives::cone, 28, 48, {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const e3::MeshRecord m = c.make();
        EXPECT_EQ(m.vertexCount, c.vertices);
        EXPECT_EQ(m.vertices.size(), size_t(c.vertices));
        EXPECT_EQ(m.normals.size(), size_t(c.vertices));
        EXPECT_EQ(m.texCoords.size(), size_t(c.vertices));
        EXPECT_EQ(m.faceCount, c.triangles);
        EXPECT_EQ(m.faceDataLength, c.triangles * 7);
        const Extent e = extentOf(m);
        expectNear(e.low, c.low, 1e-3f);
        expectNear(e.high, c.high, 1e-3f);
        // Every triangle is clockwise seen from outside: its normal points away from the centre
        // (the plain faces -Z).
        for (size_t f = 0; f < m.faceData.size(); f += 7) {
            // Stops the test when a face is not a triangle, because the fixed offsets below would
            // then read the wrong values.
            ASSERT_EQ(m.faceData[f], 3);
            const Vec3 a = m.vertices[size_t(m.faceData[f + 1])], b = m.vertices[size_t(m.faceData[f + 3])],
                       d = m.vertices[size_t(m.faceData[f + 5])];
            const Vec3 n = e3::cross(b - a, d - a);
            // For a solid centred on the origin the face's centroid itself points outwards. The
            // plain passes through the origin, so its centroids lie in its own plane and a fixed
            // direction is needed.
            const Vec3 out = std::string(c.name) == "plain" ? Vec3{0, 0, -1} : (a + b + d) * (1.0f / 3);
            EXPECT_GT(e3::dot(n, out), 0) << "face " << f / 7;
        }
        for (const e3::TexCoord& t : m.texCoords) {
            EXPECT_GE(t.u, 0.0f);
            EXPECT_LE(t.u, 1.0f);
            EXPECT_GE(t.v, 0.0f);
            EXPECT_LE(t.v, 1.0f);
        }
    }
}

// Poles are found by height, just inside the radius of 0.5. Each extreme starts at the opposite
// end of its range, so the v checks also fail if no vertex is found near a pole.
TEST(Primitives, SphereTextureCoordinatesFollowSegmentsAndBands) {
    const e3::MeshRecord m = e3::primitives::sphere();
    // The vertex at the top pole has v = 0, the bottom pole v = 1; u runs 0 to 1 around.
    float lowV = 1, highV = 0, highU = 0;
    for (size_t i = 0; i < m.vertices.size(); ++i) {
        if (m.vertices[i].y > 0.499f) lowV = std::min(lowV, m.texCoords[i].v);
        if (m.vertices[i].y < -0.499f) highV = std::max(highV, m.texCoords[i].v);
        highU = std::max(highU, m.texCoords[i].u);
    }
    EXPECT_EQ(lowV, 0.0f);
    EXPECT_EQ(highV, 1.0f);
    EXPECT_EQ(highU, 1.0f);
}

// v runs down the image while y runs up, so the upper edge has v = 0.
TEST(Primitives, PlainTextureSpansTheSquareTopLeftFirst) {
    const e3::MeshRecord m = e3::primitives::plain();
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(m.texCoords[i].u, m.vertices[i].x < 0 ? 0.0f : 1.0f);
        EXPECT_EQ(m.texCoords[i].v, m.vertices[i].y > 0 ? 0.0f : 1.0f);
        expectNear(m.normals[i], {0, 0, -1});
    }
}

// The box is centred on the origin, so sides 2, 4 and 6 give corners at plus or minus 1, 2 and 3.
TEST(Primitives, BuiltBoxAsListed) {
    const e3::MeshRecord m = e3::primitives::box(2, 4, 6);
    ASSERT_EQ(m.vertexCount, 16);
    EXPECT_EQ(m.faceCount, 12);
    EXPECT_EQ(m.faceDataLength, 84);
    expectNear(m.vertices[0], {-1, -2, -3});
    expectNear(m.vertices[6], {1, 2, 3});
    // The same corner as vertex 6, stored again: a vertex has only one normal and one texture
    // coordinate, so sharing a position does not mean sharing a vertex.
    expectNear(m.vertices[14], {1, 2, 3});
    // This normal has a length of about 0.71; the values are expected as listed, not normalised.
    expectNear(m.normals[1], {-0.5f, 0, 0.5f});
    expectNear(m.normals[9], {0, -1, 0});
    expectNear(m.normals[13], {0, 1, 0});
    EXPECT_EQ(m.texCoords[10].u, 1.0f);
    EXPECT_EQ(m.texCoords[10].v, 1.0f);
    // Each vertex index is followed by a normal index, and the two are equal here. The last of the
    // 12 faces starts at 11 * 7 = 77.
    const int32_t first[7] = {3, 0, 0, 4, 4, 7, 7}, last[7] = {3, 12, 12, 14, 14, 15, 15};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(m.faceData[size_t(i)], first[i]);
        EXPECT_EQ(m.faceData[77 + size_t(i)], last[i]);
    }
}

// Vertex 0 starts at (-0.5, 0.5, 0), so the factors 10 and 5 give (-5, 2.5).
TEST(Primitives, ScaleIsComponentWiseAndKeepsNormals) {
    e3::MeshRecord m = e3::primitives::plain();
    e3::primitives::scale(m, {10, 5, 1});
    expectNear(m.vertices[0], {-5, 2.5f, 0});
    expectNear(m.normals[0], {0, 0, -1});
}

TEST(MeshNodes, FacesAreFannedAndEachVertexKeepsItsNormal) {
    e3::MeshRecord m;
    m.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 2, 0}};
    m.normals = {{0, 0, 1}, {0, 0, 2}, {0, 0, 3}, {0, 0, 4}, {0, 0, 5}};
    m.texCoords.resize(5);
    // Corner count 5, then five pairs, 11 values in all. Every normal index says 4, so a builder
    // that followed them would give each vertex the normal (0, 0, 5).
    m.faceData = {5, 0, 4, 1, 4, 2, 4, 3, 4, 4, 4};  // one pentagon; normal indices ignored
    m.vertexCount = m.normalCount = 5;
    m.faceCount = 1;
    m.faceDataLength = 11;
    e3::MeshNode node;
    ASSERT_TRUE(e3::buildMeshNode(m, node));
    // The fan keeps corner 0 in every triangle, so n corners give n - 2 triangles, three for the
    // pentagon.
    const std::vector<uint16_t> fanned = {0, 1, 2, 0, 2, 3, 0, 3, 4};
    EXPECT_EQ(node.indices, fanned);
    // The normal belongs to vertex 1 itself and keeps its length of 2.
    EXPECT_EQ(node.vertices[1].nz, 2.0f);
    EXPECT_EQ(node.normals[3].z, 4.0f);
}

// Bad records must be turned down with false, not read out of bounds. In the third row, for
// example, four corners need 1 + 4 * 2 = 9 values but only 7 are there.
TEST(MeshNodes, MalformedRecordsAreRefused) {
    struct Case {
        const char* what;
        std::vector<int32_t> faces;
        int32_t faceCount;
        size_t vertices;
    } cases[] = {
        {"index past the vertices", {3, 0, 0, 1, 1, 9, 9}, 1, 3},   {"negative index", {3, 0, 0, -1, 1, 2, 2}, 1, 3},
        {"face longer than the data", {4, 0, 0, 1, 1, 2, 2}, 1, 3}, {"negative corner count", {-3, 0, 0}, 1, 3},
        {"more vertices than 16-bit indices reach", {}, 0, 65536},
    };
    for (const Case& c : cases) {
        e3::MeshRecord m;
        m.vertices.resize(c.vertices);
        m.faceData = c.faces;
        m.faceCount = c.faceCount;
        e3::MeshNode node;
        EXPECT_FALSE(e3::buildMeshNode(m, node)) << c.what;
    }
}

// A 30 by 20 grid in 3 by 2 tiles gives six tiles of 10 by 10. Tiles share no vertices, so there
// are 6 * 4 = 24, and each tile's two triangles take 2 * 7 = 14 values.
TEST(Grid, TilesHaveFourVerticesAndTwoFaces) {
    const e3::MeshRecord m = e3::primitives::grid(30, 20, 3, 2);
    EXPECT_EQ(m.vertexCount, 24);
    EXPECT_EQ(m.faceCount, 12);
    EXPECT_EQ(m.faceDataLength, 6 * 14);
    // Tile (1, 1) is index 1·2 + 1 = 3: x 10..20, z 10..20.
    expectNear(m.vertices[12], {10, 0, 10});
    expectNear(m.vertices[14], {20, 0, 20});
    // Both triangles share the diagonal from 12 to 14.
    const int32_t faces[14] = {3, 12, 12, 14, 14, 13, 13, 3, 12, 12, 15, 15, 14, 14};
    for (int i = 0; i < 14; ++i) EXPECT_EQ(m.faceData[size_t(3 * 14 + i)], faces[i]);
}

// --- Value helpers ---

TEST(Helpers, Values) {
    namespace h = e3::helpers;
    // curveValue() moves from the second argument towards the first by the difference divided by
    // the speed: 100 / 10 = 10. curveAngle() does the same the short way round: from 350 to 10 is
    // 20 degrees, half of it reaches 360, wrapped to 0, and from 0 to 270 goes back 90 / 3 = 30 to
    // 330.
    struct Case {
        const char* what;
        float got, want, tolerance;
    } cases[] = {
        {"curvevalue 100,0,10", h::curveValue(100, 0, 10), 10, 0},
        {"curvevalue speed 1", h::curveValue(100, 0, 1), 100, 0},
        {"wrapvalue -30", h::wrapValue(-30), 330, 0},
        {"wrapvalue 720", h::wrapValue(720), 0, 0},
        {"newz 0,0,10", h::newZ(0, 0, 10), 10, 0},
        {"newy 0,90,10", h::newY(0, 90, 10), -10, 1e-3f},
        {"curveangle 10,350,2", h::curveAngle(10, 350, 2), 0, 1e-4f},
        {"curveangle 350,10,2", h::curveAngle(350, 10, 2), 0, 1e-4f},
        {"curveangle 90,0,3", h::curveAngle(90, 0, 3), 30, 1e-4f},
        {"curveangle 270,0,3", h::curveAngle(270, 0, 3), 330, 1e-4f},
    };
    for (const Case& c : cases) EXPECT_NEAR(c.got, c.want, c.tolerance) << c.what;
    // NEWXVALUE uses 0.01745 and double precision sine: 90 degrees falls just
    // short of a quarter turn, which a 32-bit result rounds to 10.
    EXPECT_EQ(h::newX(0, 90, 10), float(std::sin(90 * 0.01745) * 10));
    // At 45 degrees the rounded factor shows in a float: about 7.0700 against 7.0711 with the
    // exact one. The last check keeps the exact conversion from being put in its place.
    EXPECT_EQ(h::newX(0, 45, 10), float(std::sin(45 * 0.01745) * 10));
    EXPECT_NE(h::newX(0, 45, 10), float(std::sin(45 * M_PI / 180) * 10));
}

}  // namespace
