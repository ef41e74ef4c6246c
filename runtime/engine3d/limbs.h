// Limbs: the frames of an object's model numbered in creation order (limb 0
// is the root). Each has a record in the object's limb table; the table starts
// with 32 entries and doubles before a limb whose index is above capacity - 4
// is initialised.
#pragma once
#include <cstdint>

#include "runtime/core/dispatch.h"
#include "runtime/engine3d/math3d.h"

namespace vantor::engine3d {

inline constexpr int32_t kStartLimbCapacity = 32;

struct LimbRecord {
    int32_t exists = 0;
    int32_t visible = 0;
    int32_t imageNumber = 0;
    int32_t imageSlot = 0;
    Vec3 offset;
    Vec3 angle;  // degrees as given (0 to 360, not wrapped)
    Vec3 scale{1, 1, 1};
    int32_t unlinked = 0;
    int32_t meshSlot = 0;  // a mesh the limb owns (matrix grids, backdrop)
    int32_t link = 0;      // read by CHECK LIMB LINK[; nothing writes it
    Vec3 worldPosition;
    Vec3 direction;  // radians; z always 0
};

struct ObjectRecord;

// Limb `index` of the object gets a fresh record, growing the table first when
// the index is above capacity - 4.
void initialiseLimb(ObjectRecord& o, int32_t index);
// The local matrix of limb `index` (not the root) from its record.
void rebuildLimbMatrix(ObjectRecord& o, int32_t index);
// World position and direction of every limb from the object's current transforms.
void refreshLimbWorldData(ObjectRecord& o);

core::HandlerTable limbHandlers();

}  // namespace vantor::engine3d

namespace vantor::engine3d {
struct Frame;
bool limbExists(const ObjectRecord& o, int32_t limb);
// Every mesh node of the limb's frame wears texture `slot` (0 for none).
void setLimbTexture(ObjectRecord& o, int32_t limb, int32_t slot);
// Adds (du, dv) to every texture coordinate of the limb's mesh nodes.
void scrollLimbTexture(ObjectRecord& o, int32_t limb, float du, float dv);
}  // namespace vantor::engine3d
