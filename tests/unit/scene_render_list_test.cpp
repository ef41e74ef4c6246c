// The render pass's front end: which objects are drawn, culled and in which
// order (batches nearest first, then the opaque, ghosted and locked passes)
// with which states. Built without a device from objects made in code.
#include <gtest/gtest.h>

#include "runtime/core/interpreter.h"
#include "runtime/display/display.h"
#include "runtime/display/sprites.h"
#include "runtime/engine3d/camera.h"
#include "runtime/engine3d/objects.h"
#include "runtime/engine3d/primitives.h"
#include "runtime/engine3d/render.h"
#include "runtime/engine3d/textures.h"

namespace vantor::engine3d {
namespace {

using render::Pass;

struct Scene : ::testing::Test {
    void SetUp() override {
        display::configure(true, false);
        core::resetForRun();
        backdrop.pending = 0;
        camera.autocam = 0;
    }
    // A cube of edge 2 at (x, y, z) wearing a texture of `colour`; returns its slot.
    int32_t cube(int32_t number, Vec3 at, uint32_t colour) {
        MeshRecord m = primitives::cube();
        primitives::scale(m, {2, 2, 2});
        const int32_t s = createObject(number, &m, false);
        ObjectRecord& o = objectAt(s);
        display::Item3D& d = itemOf(o).d3;
        d.x = at.x, d.y = at.y, d.z = at.z;
        rebuildTransform(o);
        setLimbTexture(o, 0, colourTexture(colour));
        return s;
    }
    display::Item3D& item(int32_t slot) { return itemOf(objectAt(slot)).d3; }
    render::RenderList build(render::DeviceTraits traits = {1, 1}) {
        render::RenderList l;
        render::buildRenderList(l, traits);
        return l;
    }
};

// The object numbers of the calls, in order.
std::vector<int32_t> drawnNumbers(const render::RenderList& l) {
    std::vector<int32_t> numbers;
    for (const render::DrawCall& c : l.calls)
        forEachObject([&](ObjectRecord& o) {
            bool mine = false;
            forEachMeshNode(*o.model.root, [&](Frame&, MeshNode& n) { mine |= &n == c.node; });
            if (mine) numbers.push_back(o.number);
        });
    return numbers;
}

TEST_F(Scene, BatchesAreSortedNearestFirst) {
    cube(1, {0, 0, 90}, 0xFF0000);
    cube(2, {0, 0, 30}, 0x00FF00);
    cube(3, {5, 0, 60}, 0x0000FF);
    const render::RenderList l = build();
    ASSERT_EQ(l.batches.size(), 3u);
    EXPECT_LT(l.batches[0].depth, l.batches[1].depth);
    EXPECT_LT(l.batches[1].depth, l.batches[2].depth);
    EXPECT_EQ(drawnNumbers(l), (std::vector<int32_t>{2, 3, 1}));
}

TEST_F(Scene, SharedTextureBatchTakesTheMeanDepth) {
    cube(1, {0, 0, 20}, 0xFF0000);
    cube(2, {0, 0, 100}, 0xFF0000);
    cube(3, {0, 0, 50}, 0x00FF00);
    const render::RenderList l = build();
    ASSERT_EQ(l.batches.size(), 2u);
    // Red: mean of 20 + r and 100 + r (60 + r) comes after green at 50 + r.
    EXPECT_EQ(l.batches[0].texture, colourTexture(0x00FF00));
    EXPECT_EQ(drawnNumbers(l), (std::vector<int32_t>{3, 1, 2}));
}

TEST_F(Scene, PassesAndStates) {
    const int32_t opaque = cube(1, {0, 0, 50}, 0xFF0000);
    const int32_t ghost = cube(2, {0, 0, 40}, 0xFF0000);
    const int32_t locked = cube(3, {0, 0, -500}, 0xFF0000);  // behind the camera: culled, still drawn
    const int32_t behind = cube(4, {0, 0, -500}, 0xFF0000);
    const int32_t hidden = cube(5, {0, 0, 50}, 0xFF0000);
    item(ghost).ghost = 1;
    item(locked).locked = 1;
    itemOf(objectAt(hidden)).visible = 0;
    itemOf(objectAt(opaque)).transparent = 1;
    item(opaque).wireframe = 1;
    item(opaque).filter = 0;
    const render::RenderList l = build({1, 2});
    EXPECT_EQ(drawnNumbers(l), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(item(behind).culled, 1);
    EXPECT_EQ(item(behind).drawn, 1);
    EXPECT_EQ(item(hidden).drawn, 0);
    ASSERT_EQ(l.calls.size(), 3u);
    EXPECT_EQ(l.calls[0].pass, Pass::opaque);
    EXPECT_EQ(l.calls[0].state, (render::ItemState{1, 1, render::keyed, 1, 1, 0}));
    EXPECT_EQ(l.calls[1].pass, Pass::ghosted);
    EXPECT_EQ(l.calls[1].state, (render::ItemState{1, 0, render::ghosted, 0, 1, 2}));
    EXPECT_EQ(l.calls[2].pass, Pass::locked);
    EXPECT_EQ(l.calls[2].state, (render::ItemState{0, 0, render::opaque, 0, 1, 2}));
    // A device without blending draws ghosts unblended but still in the ghost pass.
    const render::RenderList plain = build({0, 0});
    EXPECT_EQ(plain.calls[1].state.blend, render::opaque);
}

TEST_F(Scene, CullingByRangeAndView) {
    const int32_t near = cube(1, {0, 0, 50}, 0xFF0000);
    const int32_t far = cube(2, {0, 0, 4000}, 0xFF0000);    // past the far range
    const int32_t side = cube(3, {500, 0, 100}, 0xFF0000);  // far outside the view
    const int32_t edge = cube(4, {0, 0, -1}, 0xFF0000);     // reaches in front of the camera
    build();
    EXPECT_EQ(item(near).culled, 0);
    EXPECT_EQ(item(far).culled, 1);
    EXPECT_EQ(item(side).culled, 1);
    EXPECT_EQ(item(edge).culled, 0);
    // Depth is the view depth plus the bound (size times the largest scale).
    EXPECT_DOUBLE_EQ(item(near).depth, 50.0 + objectAt(near).size);
    objectAt(near).scale = {1, 3, 0.5f};
    build();
    EXPECT_DOUBLE_EQ(item(near).depth, 50.0 + 3 * objectAt(near).size);
}

TEST_F(Scene, HiddenLimbsAndTheRootMatrix) {
    const int32_t s = cube(1, {10, 0, 50}, 0xFF0000);
    ObjectRecord& o = objectAt(s);
    MeshRecord m = primitives::cube();
    auto frame = std::make_unique<Frame>();
    frame->limb = 1;
    frame->parent = o.model.root.get();
    MeshNode node;
    ASSERT_TRUE(buildMeshNode(m, node));
    node.limb = 1;
    node.textureSlot = colourTexture(0xFF0000);
    frame->meshes.push_back(std::move(node));
    frame->local = translation({0, 5, 0});
    o.model.root->children.push_back(std::move(frame));
    render::RenderList l = build();
    ASSERT_EQ(l.calls.size(), 2u);
    EXPECT_EQ(l.calls[0].world.translation().x, 10.0f);
    EXPECT_EQ(l.calls[1].world.translation().y, 5.0f);
    EXPECT_EQ(l.calls[1].world.translation().x, 10.0f);
    o.model.root->children[0]->meshes[0].visible = 0;
    l = build();
    EXPECT_EQ(l.calls.size(), 1u);
}

}  // namespace
}  // namespace vantor::engine3d
