/*
 * Builds a box tree over a mesh's triangles and answers whether a convex shape or another mesh
 * touches them. The constructor filters the triangles, then build() reorders order_ so that each
 * leaf owns a contiguous run of it, and the tree is not changed afterwards. Both touches()
 * overloads use the boxes only to discard triangles; the answer comes from intersects() on those
 * left. Nodes lie in depth-first order, which is why a left child needs no stored index.
 */
#include "runtime/engine3d/collision/mesh_shape.h"

#include <algorithm>
#include <utility>

#include "runtime/engine3d/collision/gjk.h"

namespace vantor::engine3d::collision {

MeshShape::MeshShape(std::vector<Vec3> vertices, const std::vector<std::array<uint32_t, 3>>& triangles)
    : vertices_(std::move(vertices)) {
    const size_t n = vertices_.size();
    for (const auto& t : triangles)
        if (t[0] < n && t[1] < n && t[2] < n && isFinite(vertices_[t[0]]) && isFinite(vertices_[t[1]]) &&
            isFinite(vertices_[t[2]]))
            triangles_.push_back(t);
    // nodes_ stays empty here, so every reader of the root has to check for that first.
    if (triangles_.empty()) return;
    std::vector<Vec3> centres;
    centres.reserve(triangles_.size());
    for (size_t i = 0; i < triangles_.size(); ++i) {
        const Triangle t = triangle(i);
        centres.push_back(t.p[0] * (1.0 / 3) + t.p[1] * (1.0 / 3) + t.p[2] * (1.0 / 3));  // no overflow
        order_.push_back(uint32_t(i));
    }
    nodes_.reserve(2 * triangles_.size() / kLeafTriangles + 2);
    build(0, uint32_t(order_.size()), centres);
}

// Handles order_[begin, end) and returns the index of its node. Ten triangles split 5 and 5, then
// each five into 2 and 3: the root is node 0, its left subtree takes nodes 1 to 3, and its right
// child is node 4, stored in first.
uint32_t MeshShape::build(uint32_t begin, uint32_t end, const std::vector<Vec3>& centres) {
    const uint32_t at = uint32_t(nodes_.size());
    nodes_.push_back({});
    Box3 box, centreBox;
    for (uint32_t i = begin; i < end; ++i) {
        box.include(triangle(order_[i]).bounds());
        centreBox.include(centres[order_[i]]);
    }
    // Written through the index, as a reference into nodes_ could dangle once the recursion grows
    // the vector.
    nodes_[at].box = box;
    if (end - begin <= uint32_t(kLeafTriangles)) {
        nodes_[at].first = begin;
        nodes_[at].count = end - begin;
        return at;
    }
    const Vec3 extent = centreBox.hi - centreBox.lo;
    const int axis = extent.x >= extent.y && extent.x >= extent.z ? 0 : extent.y >= extent.z ? 1 : 2;
    // Splitting by count instead of position leaves neither half empty, so the recursion ends even
    // when all centres coincide.
    const uint32_t mid = begin + (end - begin) / 2;
    // Only the division around mid matters, so a full sort is not needed.
    std::nth_element(order_.begin() + begin, order_.begin() + mid, order_.begin() + end,
                     [&](uint32_t a, uint32_t b) { return centres[a][axis] < centres[b][axis]; });
    // The left half must be built first and directly after this node's own push, or at + 1 would
    // not be its root.
    build(begin, mid, centres);  // left child at at + 1
    const uint32_t right = build(mid, end, centres);
    nodes_[at].first = right;
    return at;
}

bool MeshShape::touches(const Convex& shape, const Affine& shapeInMesh) const {
    const PlacedConvex placed{shape, shapeInMesh};
    // Padded so that a triangle within the contact tolerance is not dropped before the exact test.
    const Box3 box = placed.bounds().padded();
    return anyInBox(box, [&](uint32_t t) { return intersects(placed, triangle(t)); });
}

bool MeshShape::touches(const MeshShape& other, const Affine& otherInMesh) const {
    if (nodes_.empty() || other.nodes_.empty()) return false;
    // Both trees descended together: the other tree's boxes are placed in this
    // mesh's coordinates (enclosing boxes), the larger node of a pair is split.
    std::vector<std::pair<uint32_t, uint32_t>> stack{{0, 0}};
    while (!stack.empty()) {
        const auto [ia, ib] = stack.back();
        stack.pop_back();
        const Node& a = nodes_[ia];
        const Node& b = other.nodes_[ib];
        if (!a.box.overlaps(placedBox(b.box, otherInMesh).padded())) continue;
        if (a.count > 0 && b.count > 0) {
            // Each triangle of b is placed once, then tested against the whole leaf of a.
            for (uint32_t j = b.first; j < b.first + b.count; ++j) {
                Triangle tb = other.triangle(other.order_[j]);
                for (Vec3& p : tb.p) p = otherInMesh.apply(p);
                const Box3 bb = tb.bounds().padded();
                for (uint32_t i = a.first; i < a.first + a.count; ++i) {
                    const Triangle ta = triangle(order_[i]);
                    if (ta.bounds().overlaps(bb) && intersects(ta, tb)) return true;
                }
            }
            continue;
        }
        const Vec3 ha = a.box.halfSize(), hb = placedBox(b.box, otherInMesh).halfSize();
        // A leaf is never split: two leaves were handled above, so when b is a leaf a is an inner
        // node, and when only a is a leaf b is split. With two inner nodes, the one with the
        // longer half diagonal goes.
        const bool splitA = b.count > 0 || (a.count == 0 && length2(ha) >= length2(hb));
        if (splitA) {
            stack.push_back({a.first, ib});
            stack.push_back({ia + 1, ib});
        } else {
            stack.push_back({ia, b.first});
            stack.push_back({ia, ib + 1});
        }
    }
    return false;
}

}  // namespace vantor::engine3d::collision
