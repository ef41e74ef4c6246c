// Collision shape codes of objects and the shape each mesh node gets for a
// code, plus the object-level extents (centre, radius, size) computed once
// when an object is created.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "runtime/engine3d/collision/geometry.h"
#include "runtime/engine3d/collision/registry.h"

namespace vantor::engine3d::collision {

namespace shape_code {
inline constexpr int kNone = 0;       // SET OBJECT COLLISION OFF
inline constexpr int kBox = 1;        // MAKE OBJECT BOX: width x height x depth
inline constexpr int kSphere = 2;     // MAKE OBJECT SPHERE: radius size/2
inline constexpr int kCube = 3;       // MAKE OBJECT CUBE: size x size x size
inline constexpr int kCylinder = 4;   // MAKE OBJECT CYLINDER: radius size/2, height size
inline constexpr int kCone = 5;       // MAKE OBJECT CONE: base radius size/2, height size
inline constexpr int kPlain = 6;      // MAKE OBJECT PLAIN: width x height x 1
inline constexpr int kSpheres = 51;   // a sphere around each node's vertices
inline constexpr int kBoxes = 52;     // a box around each node's vertices
inline constexpr int kPolygons = 99;  // each node's triangles
}  // namespace shape_code

// Sizes given by the command that set the code: (width, height, depth) for
// boxes and plains, (size, -, -) for the others.
struct ShapeParams {
    double a = 0, b = 0, c = 0;
};

// A node's vertex positions: `count` vertices of three floats each, `stride`
// floats apart (interleaved layouts welcome).
struct VertexView {
    const float* data = nullptr;
    size_t count = 0;
    size_t stride = 3;

    Vec3 operator[](size_t i) const {
        const float* p = data + i * stride;
        return {p[0], p[1], p[2]};
    }
};

// One mesh node of an object, as the scene hands it over.
struct NodeGeometry {
    int limb = 0;
    VertexView vertices;
    std::span<const uint32_t> indices;  // triangle list
};

struct NodeShape {
    Shape shape;
    Vec3 centreOffset;  // codes 51 and 52: the shape's centre in node coordinates
};

// The shape of one mesh node for a code; none for code 0 and unknown codes.
std::optional<NodeShape> nodeShape(int code, const ShapeParams& p, const NodeGeometry& node);

// Object-level values, in object space with the frame matrices applied.
struct ObjectExtent {
    Vec3 centre;       // mean of all vertices
    float radius = 1;  // trunc(largest distance of a vertex from the centre) + 1
    float size = 1;    // trunc(largest distance of a vertex from the origin) + 1
};
ObjectExtent objectExtent(std::span<const Vec3> vertices);

}  // namespace vantor::engine3d::collision
