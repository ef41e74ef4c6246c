/*
 * Turns a shape code into the collision shape of one mesh node, and measures the vertices of a
 * whole object. nodeShape picks the source by code: 1 to 6 use the sizes in ShapeParams, while 51,
 * 52 and 99 use the node's own geometry. No state is kept between calls, and results are returned
 * by value.
 */
#include "runtime/engine3d/collision/shape_codes.h"

#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace vantor::engine3d::collision {

namespace {

Box3 vertexBounds(const VertexView& v) {
    Box3 b;
    for (size_t i = 0; i < v.count; ++i) b.include(v[i]);
    return b;
}

// The centre is the mean of the vertices, not the middle of their bounds: x values 0, 0 and 3 give
// centre 1 and radius 2. Coinciding vertices give radius 0, which is replaced by 1.
NodeShape sphereAroundVertices(const VertexView& v) {
    Vec3 centre;
    if (v.count > 0) {
        for (size_t i = 0; i < v.count; ++i) centre = centre + v[i];
        centre = centre * (1.0 / double(v.count));
    }
    double r2 = 0;
    for (size_t i = 0; i < v.count; ++i) r2 = std::max(r2, length2(v[i] - centre));
    const double r = std::sqrt(r2);
    return {Convex::sphere(r > 0 ? r : 1.0), centre};
}

NodeShape boxAroundVertices(const VertexView& v) {
    if (v.count == 0) return {Convex::box({}), {}};
    const Box3 b = vertexBounds(v);
    return {Convex::box(b.halfSize()), b.centre()};
}

NodeShape triangleMesh(const NodeGeometry& node) {
    std::vector<Vec3> points(node.vertices.count);
    for (size_t i = 0; i < points.size(); ++i) points[i] = node.vertices[i];
    std::vector<std::array<uint32_t, 3>> triangles;
    // An incomplete last triangle is dropped: 7 indices give 2 triangles. Writing i + 2 on the
    // left avoids the unsigned wrap of size() - 2 on a short list.
    for (size_t i = 0; i + 2 < node.indices.size(); i += 3)
        triangles.push_back({node.indices[i], node.indices[i + 1], node.indices[i + 2]});
    return {std::make_shared<const MeshShape>(std::move(points), triangles), {}};
}

}  // namespace

std::optional<NodeShape> nodeShape(int code, const ShapeParams& p, const NodeGeometry& node) {
    using namespace shape_code;
    switch (code) {
        // Convex takes half extents and radii, so full sizes are halved: width 10 becomes 5.
        case kBox: return NodeShape{Convex::box({p.a / 2, p.b / 2, p.c / 2}), {}};
        case kSphere: return NodeShape{Convex::sphere(p.a / 2), {}};
        case kCube: return NodeShape{Convex::box({p.a / 2, p.a / 2, p.a / 2}), {}};
        case kCylinder: return NodeShape{Convex::cylinder(p.a / 2, p.a / 2), {}};
        case kCone: return NodeShape{Convex::cone(p.a / 2, p.a / 2), {}};
        case kPlain: return NodeShape{Convex::box({p.a / 2, p.b / 2, 0.5}), {}};
        case kSpheres: return sphereAroundVertices(node.vertices);
        case kBoxes: return boxAroundVertices(node.vertices);
        case kPolygons: return triangleMesh(node);
        default: return std::nullopt;
    }
}

ObjectExtent objectExtent(std::span<const Vec3> vertices) {
    ObjectExtent e;
    if (vertices.empty()) return e;
    for (const Vec3& v : vertices) e.centre = e.centre + v;
    e.centre = e.centre * (1.0 / double(vertices.size()));
    double fromCentre = 0, fromOrigin = 0;
    for (const Vec3& v : vertices) {
        fromCentre = std::max(fromCentre, length2(v - e.centre));
        fromOrigin = std::max(fromOrigin, length2(v));
    }
    // Adding 1 after truncation keeps the result above the true distance: both 5.0 and 5.9 give 6.
    e.radius = float(std::trunc(std::sqrt(fromCentre)) + 1);
    e.size = float(std::trunc(std::sqrt(fromOrigin)) + 1);
    return e;
}

}  // namespace vantor::engine3d::collision
