/*
 * Builds basic solids and flat shapes as mesh records and runs the commands that turn them into
 * objects. A command reads its operands, checks that the number is free, gets a record, scales it
 * if it was built at unit size, and hands it to makePrimitive, which creates the object and sets
 * its shape, culling and collision data. The number check must come first, because createObject
 * does not repeat it. Curved shapes, the cube and the plain go through a builder that orders
 * corners and pads the vertex list; the others fill their records directly and must keep the
 * counts in step themselves.
 */
#include "runtime/engine3d/primitives.h"

#include <cmath>
#include <numbers>

#include "runtime/core/errors.h"
#include "runtime/core/interpreter.h"
#include "runtime/engine3d/hooks.h"
#include "runtime/engine3d/objects.h"

namespace vantor::engine3d::primitives {

using core::floatOperand;
using core::intOperand;

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// Builds a record from vertices and triangles; each triangle is turned, if
// needed, so that it is clockwise seen from the side `outward` gives (the
// triangle's centroid direction when `outward` is null).
struct Builder {
    MeshRecord m;

    // The three lists grow together, so one index serves a vertex, its normal and its texture
    // coordinates.
    int32_t vertex(Vec3 p, Vec3 n, float u, float v) {
        m.vertices.push_back(p);
        m.normals.push_back(n);
        m.texCoords.push_back({u, v});
        return int32_t(m.vertices.size()) - 1;
    }
    // The sign of the dot product tells which way the corners run, and swapping b and c reverses
    // it. The default direction suits solids built around the origin. For the first triangle of
    // plain the cross product is (0, 0, -1), which agrees with the normal passed in, so the order
    // stays.
    void face(int32_t a, int32_t b, int32_t c, const Vec3* outward = nullptr) {
        const Vec3 pa = m.vertices[size_t(a)], pb = m.vertices[size_t(b)], pc = m.vertices[size_t(c)];
        const Vec3 out = outward ? *outward : (pa + pb + pc) * (1.0f / 3.0f);
        if (dot(cross(pb - pa, pc - pa), out) < 0) std::swap(b, c);
        m.faceData.insert(m.faceData.end(), {3, a, a, b, b, c, c});
    }
    // Unreferenced vertices at the centre bring the mesh to its stated count.
    MeshRecord finish(int32_t vertexCount) {
        while (int32_t(m.vertices.size()) < vertexCount) vertex({}, {0, 1, 0}, 0, 0);
        m.vertexCount = m.normalCount = int32_t(m.vertices.size());
        m.faceDataLength = int32_t(m.faceData.size());
        // Each face written above takes seven numbers, the count 3 and three index pairs, so 84
        // numbers make 12 faces.
        m.faceCount = m.faceDataLength / 7;
        // The record is moved out, so a builder is spent after this call.
        return std::move(m);
    }
};

// A zero vector is returned unchanged, which avoids dividing by zero.
Vec3 normalised(Vec3 v) {
    const float l = length(v);
    return l > 0 ? v * (1.0f / l) : v;
}

// A point on a ring around Y: segment angle 0 faces -Z and the angle grows
// towards +X, so u grows from left to right seen from outside.
Vec3 ringPoint(float radius, float y, float angle) { return {radius * std::sin(angle), y, -radius * std::cos(angle)}; }

constexpr int kObjectRange = 7006, kObjectExists = 7007;

// Number checks of every primitive command; false after raising.
bool freeNumber(int32_t n) {
    // Tested first because objectSlot also gives 0 for a number out of range, which would then
    // pass as free.
    if (n < 1 || n > kMaxObjectNumber) return core::raiseError(kObjectRange), false;
    if (objectSlot(n) != 0) return core::raiseError(kObjectExists), false;
    return true;
}

// The shape and its sizes must be in the record before the collision hook receives it. The mesh is
// needed only during the call, as createObject builds the object's own node from it.
void makePrimitive(int32_t n, const MeshRecord& mesh, CollisionShape shape, Vec3 shapeSize, bool cull) {
    const int32_t slot = createObject(n, &mesh, true);
    if (slot == 0) return;
    ObjectRecord& o = objectAt(slot);
    o.shape = shape;
    o.shapeSize = shapeSize;
    itemOf(o).d3.cull = cull ? 1 : 0;
    hooks::buildCollisionShapes(o);
    sceneChanged = true;
    core::requestRefresh();
}

void makeBox() {
    const int32_t n = intOperand();
    const float w = floatOperand(), h = floatOperand(), d = floatOperand();
    if (!freeNumber(n)) return;
    makePrimitive(n, box(w, h, d), CollisionShape::box, {w, h, d}, true);
}

// The unit record is scaled evenly on all three axes, so its normals keep their directions. The
// size goes into the first component of the shape size alone.
template <MeshRecord (*unit)(), CollisionShape shape>
void makeSized() {
    const int32_t n = intOperand();
    const float size = floatOperand();
    if (!freeNumber(n)) return;
    MeshRecord m = unit();
    scale(m, {size, size, size});
    makePrimitive(n, m, shape, {size, 0, 0}, true);
}

void makePlain() {
    const int32_t n = intOperand();
    const float w = floatOperand(), h = floatOperand();
    if (!freeNumber(n)) return;
    MeshRecord m = plain();
    scale(m, {w, h, 1});
    makePrimitive(n, m, CollisionShape::plain, {w, h, 1.0f}, false);
}

void makeTriangle() {
    const int32_t n = intOperand();
    Vec3 p[3];
    for (Vec3& v : p) v.x = floatOperand(), v.y = floatOperand(), v.z = floatOperand();
    if (!freeNumber(n)) return;
    makePrimitive(n, triangle(p[0], p[1], p[2]), CollisionShape::polygons, {}, false);
}

constexpr core::HandlerEntry kHandlers[] = {
    {7041, makeBox},
    {7042, makeSized<sphere, CollisionShape::sphere>},
    {7043, makeSized<cube, CollisionShape::cube>},
    {7044, makeSized<cylinder, CollisionShape::cylinder>},
    {7045, makeSized<cone, CollisionShape::cone>},
    {7046, makePlain},
    {7047, makeTriangle},
};

}  // namespace

// The eight corners are used twice. Vertices 0 to 7 carry diagonal normals shared by adjoining
// sides; 8 to 11 repeat the bottom corners with a normal straight down, and 12 to 15 the top
// corners with one straight up. Vertex 13, for example, is corner 5 seen as part of the top.
MeshRecord box(float w, float h, float d) {
    const float a = w / 2, b = h / 2, c = d / 2;
    const Vec3 corners[8] = {{-a, -b, -c}, {-a, -b, c}, {a, -b, c}, {a, -b, -c},
                             {-a, b, -c},  {-a, b, c},  {a, b, c},  {a, b, -c}};
    const Vec3 sideNormals[4] = {{-0.5f, 0, -0.5f}, {-0.5f, 0, 0.5f}, {0.5f, 0, 0.5f}, {0.5f, 0, -0.5f}};
    const TexCoord uv[16] = {{0, 1}, {1, 1}, {0, 1}, {1, 1}, {0, 0}, {1, 0}, {0, 0}, {1, 0},
                             {0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}, {1, 0}, {1, 1}, {0, 1}};
    MeshRecord m;
    for (int i = 0; i < 16; ++i) {
        m.vertices.push_back(corners[i % 8]);
        m.texCoords.push_back(uv[i]);
        m.normals.push_back(i < 8 ? sideNormals[i % 4] : i < 12 ? Vec3{0, -1, 0} : Vec3{0, 1, 0});
    }
    // The corner order is fixed by hand to face outward, since no builder turns these triangles.
    // Twelve faces of seven numbers give the 84 stored below.
    static constexpr int32_t faces[12][3] = {{0, 4, 7}, {0, 7, 3}, {1, 5, 4},  {1, 4, 0},   {2, 6, 5},    {2, 5, 1},
                                             {3, 7, 6}, {3, 6, 2}, {9, 8, 11}, {9, 11, 10}, {12, 13, 14}, {12, 14, 15}};
    for (const auto& f : faces) m.faceData.insert(m.faceData.end(), {3, f[0], f[0], f[1], f[1], f[2], f[2]});
    m.vertexCount = m.normalCount = 16;
    m.faceCount = 12;
    m.faceDataLength = 84;
    return m;
}

// The corners keep the order given and the normals are fixed at +Z; neither is worked out from the
// points.
MeshRecord triangle(Vec3 a, Vec3 b, Vec3 c) {
    MeshRecord m;
    m.vertices = {a, b, c};
    m.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    m.texCoords = {{0, 0}, {0, 1}, {1, 1}};
    m.faceData = {3, 0, 0, 1, 1, 2, 2};
    m.vertexCount = m.normalCount = 3;
    m.faceCount = 1;
    m.faceDataLength = 7;
    return m;
}

// A grid of 9 rows by 17 columns, 153 vertices before padding. The last column repeats the first
// one's positions with u at 1 instead of 0, so the texture does not run backwards across the seam.
// Row 4 is the equator: theta is 90 degrees, the radius 0.5 and y 0.
MeshRecord sphere() {
    constexpr int kSegments = 16, kBands = 8;
    Builder b;
    int32_t grid[kBands + 1][kSegments + 1];
    for (int i = 0; i <= kBands; ++i) {
        const float theta = kPi * float(i) / kBands;
        for (int j = 0; j <= kSegments; ++j) {
            const Vec3 p = ringPoint(0.5f * std::sin(theta), 0.5f * std::cos(theta), 2 * kPi * float(j) / kSegments);
            grid[i][j] = b.vertex(p, normalised(p), float(j) / kSegments, float(i) / kBands);
        }
    }
    for (int i = 0; i < kBands; ++i)
        for (int j = 0; j < kSegments; ++j) {
            const int32_t tl = grid[i][j], tr = grid[i][j + 1], br = grid[i + 1][j + 1], bl = grid[i + 1][j];
            // A whole row meets in one point at each pole, so the top band skips the triangle with
            // two corners there, and the bottom band skips its counterpart on the next line.
            if (i != 0) b.face(tl, tr, br);
            if (i != kBands - 1) b.face(tl, br, bl);
        }
    return b.finish(kSphereVertices);
}

// Each face gets four vertices of its own, 24 in all, because a corner shared between faces could
// hold only one normal.
MeshRecord cube() {
    Builder b;
    // Each face: its normal and the two axes spanning it (right, down seen from outside).
    struct Side {
        Vec3 normal, right, down;
    };
    static constexpr Side sides[6] = {
        {{0, 0, -1}, {1, 0, 0}, {0, -1, 0}},  {{0, 0, 1}, {-1, 0, 0}, {0, -1, 0}}, {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
        {{-1, 0, 0}, {0, 0, -1}, {0, -1, 0}}, {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
    };
    for (const Side& s : sides) {
        const Vec3 centre = s.normal * 0.5f;
        // Arguments of -1 and 1 pick a corner. On the first side, corner(-1, -1) is (-0.5, 0.5,
        // -0.5), the top left seen from outside.
        const auto corner = [&](float r, float d) { return centre + s.right * (r * 0.5f) + s.down * (d * 0.5f); };
        const int32_t tl = b.vertex(corner(-1, -1), s.normal, 0, 0), tr = b.vertex(corner(1, -1), s.normal, 1, 0);
        const int32_t br = b.vertex(corner(1, 1), s.normal, 1, 1), bl = b.vertex(corner(-1, 1), s.normal, 0, 1);
        b.face(tl, tr, br);
        b.face(tl, br, bl);
    }
    return b.finish(kCubeVertices);
}

// Each rim point is stored twice, once with the side normal and once with the cap normal, to keep
// the edge sharp. Four rings of 25 points and two centres make 102 vertices before padding.
MeshRecord cylinder() {
    constexpr int kSegments = 24;
    Builder b;
    int32_t top[kSegments + 1], bottom[kSegments + 1], topRim[kSegments + 1], bottomRim[kSegments + 1];
    for (int j = 0; j <= kSegments; ++j) {
        const float angle = 2 * kPi * float(j) / kSegments, u = float(j) / kSegments;
        const Vec3 t = ringPoint(0.5f, 0.5f, angle), d = ringPoint(0.5f, -0.5f, angle);
        const Vec3 n = normalised({t.x, 0, t.z});
        top[j] = b.vertex(t, n, u, 0);
        bottom[j] = b.vertex(d, n, u, 1);
        topRim[j] = b.vertex(t, {0, 1, 0}, 0.5f + t.x, 0.5f + t.z);
        bottomRim[j] = b.vertex(d, {0, -1, 0}, 0.5f + d.x, 0.5f - d.z);
    }
    const int32_t topCentre = b.vertex({0, 0.5f, 0}, {0, 1, 0}, 0.5f, 0.5f);
    const int32_t bottomCentre = b.vertex({0, -0.5f, 0}, {0, -1, 0}, 0.5f, 0.5f);
    const Vec3 up{0, 1, 0}, down{0, -1, 0};
    for (int j = 0; j < kSegments; ++j) {
        b.face(top[j], top[j + 1], bottom[j + 1]);
        b.face(top[j], bottom[j + 1], bottom[j]);
        b.face(topCentre, topRim[j], topRim[j + 1], &up);
        b.face(bottomCentre, bottomRim[j], bottomRim[j + 1], &down);
    }
    return b.finish(kCylinderVertices);
}

MeshRecord plain() {
    Builder b;
    const Vec3 n{0, 0, -1};
    const int32_t tl = b.vertex({-0.5f, 0.5f, 0}, n, 0, 0), tr = b.vertex({0.5f, 0.5f, 0}, n, 1, 0);
    const int32_t br = b.vertex({0.5f, -0.5f, 0}, n, 1, 1), bl = b.vertex({-0.5f, -0.5f, 0}, n, 0, 1);
    // The normal has to be passed, because this square contains the origin: a centroid direction
    // would lie in its plane, the dot product would be zero and the order could not be judged.
    b.face(tl, tr, br, &n);
    b.face(tl, br, bl, &n);
    return b.finish(kPlainVertices);
}

// The side is split by a ring at half height and half radius, which lies on the straight line from
// apex to rim. Each segment adds one triangle at the tip, two below the ring and one in the base,
// 48 in all. The base reuses the rim vertices and so their side normals.
MeshRecord cone() {
    constexpr int kSegments = 12;
    Builder b;
    // Side normals lean up by the slope: the side rises 1 over a radius of 0.5.
    const float slope = 0.5f;
    const int32_t apex = b.vertex({0, 0.5f, 0}, {0, 1, 0}, 0.5f, 0);
    int32_t middle[kSegments + 1], rim[kSegments + 1];
    for (int j = 0; j <= kSegments; ++j) {
        const float angle = 2 * kPi * float(j) / kSegments, u = float(j) / kSegments;
        const Vec3 m = ringPoint(0.25f, 0, angle), r = ringPoint(0.5f, -0.5f, angle);
        const Vec3 n = normalised({r.x, slope * 0.5f, r.z});
        middle[j] = b.vertex(m, n, u, 0.5f);
        rim[j] = b.vertex(r, n, u, 1);
    }
    const int32_t base = b.vertex({0, -0.5f, 0}, {0, -1, 0}, 0.5f, 1);
    const Vec3 down{0, -1, 0};
    for (int j = 0; j < kSegments; ++j) {
        b.face(apex, middle[j + 1], middle[j]);
        b.face(middle[j], middle[j + 1], rim[j + 1]);
        b.face(middle[j], rim[j + 1], rim[j]);
        b.face(base, rim[j], rim[j + 1], &down);
    }
    return b.finish(kConeVertices);
}

// Starts at the origin and runs to (width, 0, depth) rather than being centred. Tiles share no
// vertices, and tile (i, j) begins at vertex 4 * (i * down + j): with down 3, tile (2, 1) begins
// at 28. A grid of 128 by 128 needs 65536 vertices, one more than a node may hold.
MeshRecord grid(float width, float depth, int32_t across, int32_t down) {
    MeshRecord m;
    const float tw = width / float(across), td = depth / float(down);
    for (int32_t i = 0; i < across; ++i)
        for (int32_t j = 0; j < down; ++j) {
            const float x0 = float(i) * tw, x1 = float(i + 1) * tw, z0 = float(j) * td, z1 = float(j + 1) * td;
            const int32_t first = int32_t(m.vertices.size());
            m.vertices.insert(m.vertices.end(), {{x0, 0, z0}, {x1, 0, z0}, {x1, 0, z1}, {x0, 0, z1}});
            m.normals.insert(m.normals.end(), 4, Vec3{0, 1, 0});
            m.texCoords.insert(
                m.texCoords.end(),
                {{0.00390625f, 1.0f}, {0.99609375f, 1.0f}, {0.99609375f, 0.003921569f}, {0.00390625f, 0.003921569f}});
            const int32_t a = first, b = first + 1, c = first + 2, d = first + 3;
            // Both triangles share the diagonal from a to c and are ordered to face up, matching
            // the normals.
            m.faceData.insert(m.faceData.end(), {3, a, a, c, c, b, b, 3, a, a, d, d, c, c});
        }
    m.vertexCount = m.normalCount = int32_t(m.vertices.size());
    m.faceCount = across * down * 2;
    m.faceDataLength = int32_t(m.faceData.size());
    return m;
}

// Changes positions only. Uneven factors would leave slanted normals wrong for the new surface;
// plain can be stretched in x and y because its normal lies along Z.
void scale(MeshRecord& m, Vec3 s) {
    for (Vec3& v : m.vertices) v = {v.x * s.x, v.y * s.y, v.z * s.z};
}

core::HandlerTable primitiveHandlers() { return kHandlers; }

}  // namespace vantor::engine3d::primitives
