// The render pass. The front end walks the display items in list order and
// builds a render list: visibility and depth of each object, texture batches
// sorted nearest first, then the draw calls of the three passes (opaque,
// ghosted, locked) batch by batch, each with the render states of its item.
// The back end draws the list on the 3D device through its state cache.
#pragma once
#include <cstdint>
#include <vector>

#include "runtime/engine3d/math3d.h"

namespace vantor::engine3d {
struct MeshNode;
}

namespace vantor::engine3d::render {

// Blend settings of an item: ghost (1) plus colour-key transparency (2).
enum Blend : uint8_t { opaque = 0, ghosted = 1, keyed = 2, ghostedKeyed = 3 };

struct ItemState {
    uint8_t zEnable = 1, zWrite = 1;
    uint8_t blend = opaque;
    uint8_t wireframe = 0, cull = 1;
    uint8_t filter = 0;  // the device's filter mode, or 0 when the item's filtering is off
    bool operator==(const ItemState&) const = default;
};

enum class Pass : uint8_t { opaque, ghosted, locked };

struct DrawCall {
    const MeshNode* node;
    Mat4 world;
    int32_t texture;
    ItemState state;
    Pass pass;
};

struct Batch {
    int32_t texture;
    double depth;
};

struct RenderList {
    std::vector<Batch> batches;   // nearest first
    std::vector<DrawCall> calls;  // in drawing order
    void clear() {
        batches.clear();
        calls.clear();
    }
};

// What the front end needs of the device.
struct DeviceTraits {
    int32_t blendMode = 0;
    int32_t filterMode = 0;
};

// Builds the list for the current scene (marks items drawn and culled).
void buildRenderList(RenderList& list, const DeviceTraits& device);

// Whether small neighbouring draws that share texture, states and pass are
// merged into one (on unless turned off; tests compare both pictures).
void setMerging(bool on);

// Frame steps.
void backdropPass();
void renderScene();
void reset();

}  // namespace vantor::engine3d::render
