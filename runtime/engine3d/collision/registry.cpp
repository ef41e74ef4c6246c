#include "runtime/engine3d/collision/registry.h"

#include <algorithm>
#include <numeric>

#include "runtime/engine3d/collision/gjk.h"

namespace vantor::engine3d::collision {

namespace {

using MeshPtr = std::shared_ptr<const MeshShape>;

Box3 placedBounds(const Shape& s, const Affine& place) {
    if (const Convex* c = std::get_if<Convex>(&s)) return PlacedConvex{*c, place}.bounds().padded();
    const MeshPtr& m = std::get<MeshPtr>(s);
    if (m->triangleCount() == 0) return {};
    return placedBox(m->bounds(), place).padded();
}

// A mesh whose placement cannot be inverted (a zero scale) is tested triangle by
// triangle in the common space.
bool flatMeshTouches(const MeshShape& m, const Affine& placeM, const Shape& other, const Affine& placeO) {
    for (size_t i = 0; i < m.triangleCount(); ++i) {
        Triangle t = m.triangle(i);
        for (Vec3& p : t.p) p = placeM.apply(p);
        if (const Convex* c = std::get_if<Convex>(&other)) {
            if (intersects(t, PlacedConvex{*c, placeO})) return true;
            continue;
        }
        const MeshShape& o = *std::get<MeshPtr>(other);
        for (size_t j = 0; j < o.triangleCount(); ++j) {
            Triangle u = o.triangle(j);
            for (Vec3& p : u.p) p = placeO.apply(p);
            if (intersects(t, u)) return true;
        }
    }
    return false;
}

// The exact test of two shapes whose placed bounds meet.
bool boundedShapesTouch(const Shape& a, const Affine& placeA, const Shape& b, const Affine& placeB) {
    const Convex* ca = std::get_if<Convex>(&a);
    const Convex* cb = std::get_if<Convex>(&b);
    if (ca && cb) return intersects(PlacedConvex{*ca, placeA}, PlacedConvex{*cb, placeB});
    if (ca) return boundedShapesTouch(b, placeB, a, placeA);
    // a is a mesh: work in its coordinates.
    const MeshShape& ma = *std::get<MeshPtr>(a);
    if (const auto inv = inverse(placeA)) {
        const Affine bInA = compose(placeB, *inv);
        if (cb) return ma.touches(*cb, bInA);
        return ma.touches(*std::get<MeshPtr>(b), bInA);
    }
    if (!cb) {
        if (const auto invB = inverse(placeB)) {
            const MeshShape& mb = *std::get<MeshPtr>(b);
            return mb.touches(ma, compose(placeA, *invB));
        }
    }
    return flatMeshTouches(ma, placeA, b, placeB);
}

}  // namespace

// Padded bounds that do not meet prove the shapes farther apart than the
// contact tolerance: the padding exceeds it. The exact tests give up that
// precision where they run out of it (GJK on a nearly flat simplex stops
// without progress and calls it touching; mesh tests in a mesh's coordinates
// stretch the tolerance under extreme scales), so the bounds decide first, and
// the pair search, which takes only pairs whose bounds meet, agrees with the
// all-pairs loop.
bool shapesTouch(const Shape& a, const Affine& placeA, const Shape& b, const Affine& placeB) {
    return placedBounds(a, placeA).overlaps(placedBounds(b, placeB)) && boundedShapesTouch(a, placeA, b, placeB);
}

Handle Registry::add(Identifier id, Shape shape) {
    const Handle h = nextHandle_++;
    Object o{id, h, std::move(shape), Affine{}, {}};
    o.box = placedBounds(o.shape, o.place);
    index_[h] = objects_.size();
    objects_.push_back(std::move(o));
    pairsValid_ = false;
    return h;
}

void Registry::remove(Handle h) {
    const auto it = index_.find(h);
    if (it == index_.end()) return;
    objects_.erase(objects_.begin() + std::ptrdiff_t(it->second));
    reindex();
    pairsValid_ = false;
}

void Registry::clear() {
    objects_.clear();
    index_.clear();
    pairsValid_ = false;
}

void Registry::reindex() {
    index_.clear();
    for (size_t i = 0; i < objects_.size(); ++i) index_[objects_[i].handle] = i;
}

void Registry::setPlacement(Handle h, const Affine& place) {
    const auto it = index_.find(h);
    if (it == index_.end()) return;
    Object& o = objects_[it->second];
    o.place = place;
    o.box = placedBounds(o.shape, place);
    pairsValid_ = false;
}

void Registry::testPairs(const std::function<void(Identifier, Identifier)>& report, PairSearch search) {
    if (!pairsValid_ || pairsSearch_ != search) findPairs(search);
    for (const auto& [later, earlier] : pairs_) report(objects_[later].id, objects_[earlier].id);
}

void Registry::findPairs(PairSearch search) {
    pairs_.clear();
    const uint32_t n = uint32_t(objects_.size());
    // Always the later object first, as in the all-pairs loop: with extreme
    // placements the mesh tests may round differently the other way round.
    auto test = [&](uint32_t i, uint32_t j) {
        const uint32_t later = std::max(i, j), earlier = std::min(i, j);
        const Object& a = objects_[later];
        const Object& b = objects_[earlier];
        if (a.box.overlaps(b.box) && boundedShapesTouch(a.shape, a.place, b.shape, b.place))
            pairs_.push_back({later, earlier});
    };
    if (search == PairSearch::allPairs) {
        for (uint32_t i = 0; i < n; ++i)
            for (uint32_t j = 0; j < i; ++j) test(i, j);
    } else {
        // Sweep along the axis on which the boxes spread most.
        Vec3 lo{}, hi{};
        for (uint32_t i = 0; i < n; ++i) {
            const Vec3 c = objects_[i].box.centre();
            lo = i == 0 ? c : Vec3{std::min(lo.x, c.x), std::min(lo.y, c.y), std::min(lo.z, c.z)};
            hi = i == 0 ? c : Vec3{std::max(hi.x, c.x), std::max(hi.y, c.y), std::max(hi.z, c.z)};
        }
        const Vec3 spread = hi - lo;
        const int axis = spread.x >= spread.y && spread.x >= spread.z ? 0 : spread.y >= spread.z ? 1 : 2;
        std::vector<uint32_t> order(n);
        std::iota(order.begin(), order.end(), 0u);
        // Objects without bounds (empty meshes) touch nothing; NaN bounds sort last and match nothing.
        std::erase_if(order, [&](uint32_t i) { return !(objects_[i].box.lo[axis] <= objects_[i].box.hi[axis]); });
        std::sort(order.begin(), order.end(),
                  [&](uint32_t a, uint32_t b) { return objects_[a].box.lo[axis] < objects_[b].box.lo[axis]; });
        for (size_t k = 0; k < order.size(); ++k) {
            const Box3& a = objects_[order[k]].box;
            for (size_t m = k + 1; m < order.size(); ++m) {
                const Box3& b = objects_[order[m]].box;
                if (b.lo[axis] > a.hi[axis]) break;
                if (a.overlaps(b)) test(order[k], order[m]);
            }
        }
        std::sort(pairs_.begin(), pairs_.end());
    }
    pairsValid_ = true;
    pairsSearch_ = search;
}

}  // namespace vantor::engine3d::collision
