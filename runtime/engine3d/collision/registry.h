// The registry of collision objects: each has an identifier, a shape (convex
// primitive or triangle mesh) and a placement. The pair test reports every
// touching pair once, in the order of the plain all-pairs loop (each object
// against every object registered before it), whichever search finds them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "runtime/engine3d/collision/geometry.h"
#include "runtime/engine3d/collision/mesh_shape.h"
#include "runtime/engine3d/collision/shapes.h"

namespace vantor::engine3d::collision {

using Shape = std::variant<Convex, std::shared_ptr<const MeshShape>>;
using Identifier = int64_t;
using Handle = uint32_t;

// Whether two placed shapes touch (the narrow phase, exact up to rounding).
bool shapesTouch(const Shape& a, const Affine& placeA, const Shape& b, const Affine& placeB);

enum class PairSearch {
    sweep,     // bounding boxes sorted along one axis, exact test on overlapping boxes
    allPairs,  // the exact test on every pair
};

class Registry {
public:
    // A new object is placed at the identity until setPlacement.
    Handle add(Identifier id, Shape shape);
    void remove(Handle h);
    void clear();
    void setPlacement(Handle h, const Affine& place);
    const Affine& placement(Handle h) const { return objects_[index_.at(h)].place; }
    size_t size() const { return objects_.size(); }

    // report(id1, id2) for each touching pair, id1 registered after id2. Nothing
    // changed since the last test: the pairs found then are reported again.
    void testPairs(const std::function<void(Identifier, Identifier)>& report, PairSearch search = PairSearch::sweep);

private:
    struct Object {
        Identifier id;
        Handle handle;
        Shape shape;
        Affine place;
        Box3 box;  // placed bounds, padded
    };
    void findPairs(PairSearch search);
    void reindex();

    std::vector<Object> objects_;  // in registration order
    std::unordered_map<Handle, size_t> index_;
    Handle nextHandle_ = 1;
    bool pairsValid_ = false;
    PairSearch pairsSearch_ = PairSearch::sweep;
    std::vector<std::pair<uint32_t, uint32_t>> pairs_;  // (later, earlier) positions
};

}  // namespace vantor::engine3d::collision
