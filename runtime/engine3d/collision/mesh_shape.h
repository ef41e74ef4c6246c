// Triangle-mesh shapes: the triangles of a mesh node in node coordinates, held
// in a tree of axis-aligned boxes (median split on the longest axis, a few
// triangles per leaf). Tests against a convex shape or another mesh visit only
// the triangles whose leaf boxes overlap.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "runtime/engine3d/collision/geometry.h"
#include "runtime/engine3d/collision/shapes.h"

namespace vantor::engine3d::collision {

class MeshShape {
public:
    static constexpr int kLeafTriangles = 4;

    // Triangles naming a vertex that does not exist or is not finite are dropped.
    MeshShape(std::vector<Vec3> vertices, const std::vector<std::array<uint32_t, 3>>& triangles);

    size_t triangleCount() const { return triangles_.size(); }
    Triangle triangle(size_t i) const {
        const auto& t = triangles_[i];
        return {{vertices_[t[0]], vertices_[t[1]], vertices_[t[2]]}};
    }
    Box3 bounds() const { return nodes_.empty() ? Box3{} : nodes_[0].box; }

    // Calls visit(triangle index) for every triangle in a leaf whose box overlaps
    // `box`, until visit returns true; returns whether it did.
    template <class F>
    bool anyInBox(const Box3& box, F&& visit) const;

    // Whether the convex shape, placed in this mesh's coordinates, touches a triangle.
    bool touches(const Convex& shape, const Affine& shapeInMesh) const;
    // Whether `other`, placed in this mesh's coordinates, touches this mesh.
    bool touches(const MeshShape& other, const Affine& otherInMesh) const;

private:
    struct Node {
        Box3 box;
        uint32_t first = 0;  // leaf: first entry of order_; inner: index of the right child
        uint32_t count = 0;  // leaf: number of triangles; inner: 0 (left child follows)
    };

    uint32_t build(uint32_t begin, uint32_t end, const std::vector<Vec3>& centres);

    std::vector<Vec3> vertices_;
    std::vector<std::array<uint32_t, 3>> triangles_;
    std::vector<uint32_t> order_;  // triangle indices, grouped by leaf
    std::vector<Node> nodes_;      // nodes_[0] is the root
};

template <class F>
bool MeshShape::anyInBox(const Box3& box, F&& visit) const {
    if (nodes_.empty()) return false;
    std::vector<uint32_t> stack{0};
    while (!stack.empty()) {
        const Node& n = nodes_[stack.back()];
        const uint32_t at = stack.back();
        stack.pop_back();
        if (!n.box.overlaps(box)) continue;
        if (n.count > 0) {
            for (uint32_t i = n.first; i < n.first + n.count; ++i)
                if (visit(order_[i])) return true;
        } else {
            stack.push_back(n.first);
            stack.push_back(at + 1);
        }
    }
    return false;
}

}  // namespace vantor::engine3d::collision
