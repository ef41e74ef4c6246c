// Collision shapes from model data: any vertices (NaN, infinite, huge), any
// indices, any placements give answers without a crash or a hang, and the
// sweep reports exactly the pairs of the all-pairs loop.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "runtime/engine3d/collision/registry.h"
#include "runtime/engine3d/collision/shape_codes.h"

using namespace vantor::engine3d::collision;

namespace {

// Hands out the input front to back as raw values. Once too few bytes remain, each take gives
// zero, so callers need no length checks.
struct Reader {
    const uint8_t* p;
    size_t n;
    template <class T>
    T take() {
        T v{};
        if (n >= sizeof(T)) {
            // Copied bytewise because p may not be aligned for T.
            std::memcpy(&v, p, sizeof(T));
            p += sizeof(T);
            n -= sizeof(T);
        } else {
            // Drops a short tail: with 3 bytes left, a float take gives 0 and ends the input, so
            // later one-byte takes give 0 too.
            n = 0;
        }
        return v;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in{data, size};
    static constexpr int kCodes[] = {shape_code::kBox,      shape_code::kSphere, shape_code::kCube,
                                     shape_code::kCylinder, shape_code::kCone,   shape_code::kPlain,
                                     shape_code::kSpheres,  shape_code::kBoxes,  shape_code::kPolygons};
    Registry reg;
    for (int object = 0; object < 8 && in.n > 0; ++object) {
        // The 9 must match the number of entries in kCodes.
        const int code = kCodes[in.take<uint8_t>() % 9];
        const size_t vertexCount = in.take<uint8_t>() % 24;
        std::vector<float> vertices(vertexCount * 3);
        for (float& f : vertices) f = in.take<float>();
        std::vector<uint32_t> indices(in.take<uint8_t>() % 48);
        // An index can reach 255 while there are at most 23 vertices, so out-of-range indices are
        // exercised.
        for (uint32_t& i : indices) i = in.take<uint8_t>();
        // Braced initializers are evaluated left to right, which keeps the byte order of the three
        // takes fixed.
        const ShapeParams params{in.take<float>(), in.take<float>(), in.take<float>()};
        float m[16];
        for (float& f : m) f = in.take<float>();
        const NodeGeometry node{0, {vertices.data(), vertexCount, 3}, indices};
        if (auto s = nodeShape(code, params, node)) {
            const Handle h = reg.add(object, s->shape);
            reg.setPlacement(h, Affine::fromRows4x4(m));
        }
    }
    std::vector<std::pair<Identifier, Identifier>> sweep, all;
    reg.testPairs([&](Identifier a, Identifier b) { sweep.push_back({a, b}); }, PairSearch::sweep);
    reg.testPairs([&](Identifier a, Identifier b) { all.push_back({a, b}); }, PairSearch::allPairs);
    // Vector comparison is order-sensitive: the same pairs in another sequence, or (b, a) for (a,
    // b), also trap.
    if (sweep != all) __builtin_trap();
    return 0;
}
