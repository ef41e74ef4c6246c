// Collision of 3D objects as programs see it: the shape commands, the contact
// queries and the object measures, on the collision layer's Contacts. The
// scene reaches this module through its hooks (creation, shape building,
// limbs hidden and shown, deletion); the scene-changed flag is taken over
// lazily, when a query is made.
#pragma once
#include "runtime/core/dispatch.h"

namespace vantor::engine3d {
struct ObjectRecord;
}

namespace vantor::engine3d::collision {

// (Re)registers the object with its collision-on flag and no shapes.
void registerObject(const ObjectRecord& o);

core::HandlerTable collisionHandlers();
// Start of a run: no shapes, nothing registered.
void resetCollision();

}  // namespace vantor::engine3d::collision
