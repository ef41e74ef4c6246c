// The collision update of one frame: every object moves, placements are
// refreshed and the pair test runs (an OBJECT COLLISION[ query for any object
// starts it). Scenes of 200 and 2000 objects: spheres, boxes, cylinders, cones
// and, one in twenty, a polygon mesh of 4000 triangles; the density stays the
// same (a few contacts per object). The sweep is compared with the plain
// all-pairs loop of exact tests in the same run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "runtime/engine3d/collision/contacts.h"

using namespace vantor::engine3d::collision;

namespace {

// A faceted ball of radius 2: 40 rings x 50 segments, 4000 triangles, as a
// mesh node's float vertices and index list.
struct Ball {
    std::vector<float> vertices;
    std::vector<uint32_t> indices;

    Ball() {
        const int rings = 40, segments = 50;
        for (int i = 0; i <= rings; ++i)
            for (int j = 0; j < segments; ++j) {
                const double b = i * std::numbers::pi / rings - std::numbers::pi / 2;
                const double a = j * 2 * std::numbers::pi / segments;
                for (double c : {std::cos(b) * std::cos(a), std::sin(b), std::cos(b) * std::sin(a)})
                    vertices.push_back(float(2 * c));
            }
        for (int i = 0; i < rings; ++i)
            for (int j = 0; j < segments; ++j) {
                const uint32_t p = uint32_t(i * segments + j), q = uint32_t(i * segments + (j + 1) % segments);
                indices.insert(indices.end(), {p, p + segments, q + segments, p, q + segments, q});
            }
    }
    NodeGeometry node() const { return {0, {vertices.data(), vertices.size() / 3, 3}, indices}; }
};

struct Mover {
    Vec3 position, velocity;
    double angle, spin;
};

Affine placement(const Mover& m) {
    const double c = std::cos(m.angle), s = std::sin(m.angle);
    Affine a;
    a.linear = {{{c, s, 0}, {-s, c, 0}, {0, 0, 1}}};
    a.translation = m.position;
    return a;
}

// Objects (slots 1..n, one shape each at limb 0) drifting in a box that grows
// with n so the density stays the same.
struct Scene final : TransformSource {
    std::vector<Mover> movers;
    double side;
    Contacts contacts{*this};

    explicit Scene(int n) : side(30 * std::cbrt(n / 200.0)) {
        std::mt19937 rng(42);
        std::uniform_real_distribution<double> u(0, 1), size(0.6, 2.4);
        const Ball ball;
        const NodeGeometry meshNode = ball.node(), plainNode{0, {}, {}};
        movers.resize(size_t(n) + 1);
        for (int slot = 1; slot <= n; ++slot) {
            Mover& m = movers[size_t(slot)];
            m.position = {u(rng) * side, u(rng) * side, u(rng) * side};
            m.velocity = {u(rng) - 0.5, u(rng) - 0.5, u(rng) - 0.5};
            m.angle = u(rng) * 6;
            m.spin = u(rng) * 0.1;
            contacts.objectCreated(slot, slot);
            // One in twenty a polygon mesh, the rest boxes, cylinders, cones and spheres.
            static constexpr int kCodes[] = {shape_code::kBox, shape_code::kCylinder, shape_code::kCone,
                                             shape_code::kSphere};
            const int code = slot % 20 == 0 ? shape_code::kPolygons : kCodes[slot % 4];
            contacts.setShapeCode(slot, code);
            contacts.buildShapes(slot, {size(rng), size(rng), size(rng)},
                                 std::span(code == shape_code::kPolygons ? &meshNode : &plainNode, 1));
        }
    }

    bool locked(int) const override { return false; }
    Affine limbWorld(int slot, int) const override { return placement(movers[size_t(slot)]); }

    void step() {
        for (size_t i = 1; i < movers.size(); ++i) {
            Mover& m = movers[i];
            m.position = m.position + m.velocity * 0.2;
            for (double* p : {&m.position.x, &m.position.y, &m.position.z}) *p = std::fmod(*p + side, side);
            m.angle += m.spin;
        }
        contacts.markSceneChanged();
    }
};

}  // namespace

void BM_CollisionFrame(benchmark::State& state, PairSearch search) {
    Scene scene(int(state.range(0)));
    // Touching pairs of the first frame: the same scene for both searches.
    int64_t touching = 0;
    scene.contacts.refresh();
    Registry first = scene.contacts.registry();
    first.testPairs([&](Identifier, Identifier) { ++touching; }, search);
    state.counters["touching pairs"] = double(touching);
    for (auto _ : state) {
        scene.step();
        scene.contacts.refresh();
        scene.contacts.testPairs(search);
        benchmark::DoNotOptimize(scene.contacts.objectCollision(1, kAnyObject));
    }
}
BENCHMARK_CAPTURE(BM_CollisionFrame, sweep, PairSearch::sweep)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CollisionFrame, all_pairs, PairSearch::allPairs)
    ->Arg(200)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
