// The render pass on the GL device (headless, Mesa llvmpipe when there is no
// GPU). Small objects next to each other in the render list that share
// texture, states and pass are merged into one draw, their vertices moved to
// world space on the CPU: the picture must be the one that drawing object by
// object gives, whatever the objects' scale, rotation or mirror (normals, and
// so the lighting, follow), and a node whose indices point past its vertices
// is left out as the device's own draw leaves it out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "runtime/core/interpreter.h"
#include "runtime/display/device3d.h"
#include "runtime/display/display.h"
#include "runtime/display/sprites.h"
#include "runtime/engine3d/camera.h"
#include "runtime/engine3d/objects.h"
#include "runtime/engine3d/primitives.h"
#include "runtime/engine3d/render.h"
#include "runtime/engine3d/scene.h"
#include "runtime/engine3d/textures.h"
#include "runtime/platform/device3d.h"
#include "runtime/platform/window.h"

namespace vantor::engine3d {
namespace {

struct Object {
    MeshRecord (*shape)();
    Vec3 at, scale, angle;
    uint32_t colour;
    bool wireframe = false;
};

// Shapes of every kind of world matrix, in two textures, with a wireframe
// one in the middle of a run of solid ones (the run must split around it).
// Spheres and cones have slanted normals, which a stretch turns.
const Object kObjects[] = {
    {primitives::cube, {-6, 3, 10}, {1, 1, 1}, {30, 40, 0}, 0xFF8040},
    {primitives::sphere, {-2, 3, 10}, {1, 2.5f, 0.4f}, {10, 70, 20}, 0xFF8040},  // normals by the inverse transpose
    {primitives::cone, {2, 3, 10}, {-1.5f, 1.5f, 1.5f}, {0, 35, 0}, 0xFF8040},   // mirrored: winding and normals flip
    {primitives::cube, {6, 3, 10}, {1, 1, 1}, {45, 45, 0}, 0xFF8040, true},      // wireframe
    {primitives::sphere, {-6, -3, 10}, {3, 1, 1}, {60, 10, 80}, 0xFF8040},
    {primitives::cube, {-2, -3, 10}, {1.5f, 1.5f, 1.5f}, {0, 0, 45}, 0x40C0FF},
    {primitives::cone, {2, -3, 10}, {1, 0.3f, 2}, {90, 20, 0}, 0x40C0FF},
    {primitives::cube, {6, -3, 10}, {2, 1, 1}, {15, 200, 30}, 0x40C0FF},
};

class SceneDraw : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        platform::window::setHeadless(true);
        platform::window::open({"scene_draw"});
        display::configure(true, false);
        core::buildDispatchTable();
    }
    static void TearDownTestSuite() {
        releaseScene();
        display::releaseDisplay(false);
        platform::window::close();
    }
    void SetUp() override {
        core::resetForRun();
        backdrop.pending = 0;
        camera.autocam = 0;
        display::setPointerShown(false);
        if (!display::device3d::available()) GTEST_SKIP() << "no GL context on this machine";
    }
    void TearDown() override { render::setMerging(true); }

    int32_t add(int32_t number, const Object& d) {
        MeshRecord m = d.shape();
        const int32_t s = createObject(number, &m, false);
        ObjectRecord& o = objectAt(s);
        display::Item3D& item = itemOf(o).d3;
        item.x = d.at.x, item.y = d.at.y, item.z = d.at.z;
        item.wireframe = d.wireframe ? 1 : 0;
        o.scale = d.scale;
        o.angle = d.angle;
        rebuildTransform(o);
        forEachMeshNode(*o.model.root, [&](Frame&, MeshNode& n) { n.textureSlot = colourTexture(d.colour); });
        return s;
    }

    // The scene drawn on a black screen (0xRRGGBB per pixel), with the GL
    // calls it took.
    struct Picture {
        std::vector<uint32_t> pixels;
        uint64_t calls = 0;
    };
    Picture draw(bool merge) {
        render::setMerging(merge);
        platform::Surface& back = *display::backBuffer();
        platform::fill(back, back.bounds(), 0);
        display::device3d::clearZBuffer();
        const uint64_t before = platform::device3d::callCount();
        render::renderScene();
        Picture p;
        p.calls = platform::device3d::callCount() - before;
        for (int y = 0; y < back.height(); ++y)
            for (int x = 0; x < back.width(); ++x)
                p.pixels.push_back(platform::pixelToRgb(back.format(), back.pixel(x, y)));
        return p;
    }
};

// Pixels whose colours differ by more than one step of 5-6-5 in some channel
// (a lit colour on a rounding boundary may land on either side).
constexpr int kStep = 9;
int differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    int count = 0;
    for (size_t i = 0; i < a.size(); ++i)
        for (int shift : {16, 8, 0})
            if (std::abs(int((a[i] >> shift) & 0xFF) - int((b[i] >> shift) & 0xFF)) > kStep) {
                ++count;
                break;
            }
    return count;
}
int lit(const std::vector<uint32_t>& a) {
    int count = 0;
    for (uint32_t p : a) count += p != 0;
    return count;
}

// Vertices transformed on the CPU may round differently from the device's
// own transform: a pixel on an edge may go either way, no more.
constexpr int kEdgePixels = 40;

TEST_F(SceneDraw, MergedDrawsGiveTheObjectByObjectPicture) {
    int32_t number = 1;
    for (const Object& o : kObjects) add(number++, o);
    const Picture merged = draw(true), single = draw(false);
    ASSERT_GT(lit(single.pixels), 5000);
    EXPECT_LE(differing(merged.pixels, single.pixels), kEdgePixels);
    EXPECT_LT(merged.calls, single.calls);  // the merge happened
}

TEST_F(SceneDraw, NodeIndexingPastItsVerticesIsLeftOutOfTheMergedDraw) {
    add(1, {primitives::cube, {-4, 0, 10}, {1, 1, 1}, {30, 30, 0}, 0xFFFFFF});
    const int32_t bad = add(2, {primitives::cube, {0, 0, 10}, {1, 1, 1}, {30, 30, 0}, 0xFFFFFF});
    add(3, {primitives::cube, {4, 0, 10}, {1, 1, 1}, {30, 30, 0}, 0xFFFFFF});
    forEachMeshNode(*objectAt(bad).model.root, [](Frame&, MeshNode& n) { n.indices.back() = 500; });
    const Picture merged = draw(true), single = draw(false);
    EXPECT_LE(differing(merged.pixels, single.pixels), kEdgePixels);
    const auto at = [&](const Picture& p, int x, int y) { return p.pixels[size_t(y * 640 + x)]; };
    // A unit at depth 10 is about 40 pixels: the cubes' centres are 160 pixels apart.
    for (const Picture* p : {&merged, &single}) {
        EXPECT_NE(at(*p, 320 - 160, 240), 0u);
        EXPECT_EQ(at(*p, 320, 240), 0u);
        EXPECT_NE(at(*p, 320 + 160, 240), 0u);
    }
}

}  // namespace
}  // namespace vantor::engine3d
