// Where the object file reader, animation, glue and collision layers join the
// scene. Each is a plain function with the behaviour of a scene that has no
// such layer; the layer replaces the body (or sets the pointer) when it lands.
#pragma once
#include <cstdint>

#include "runtime/engine3d/math3d.h"

namespace vantor::engine3d {
struct MeshRecord;
struct ObjectRecord;
}  // namespace vantor::engine3d

namespace vantor::engine3d::hooks {

// Reads an object file (.x or .3ds) and merges its meshes into one record
// (LOAD MESH). Null until a reader is installed.
// Returns 0, or the error code to raise.
inline int (*loadMeshFile)(const char* file, MeshRecord& out) = nullptr;

// Collision: a new object (its collision-on flag as created); (re)builds the shapes of every mesh node of the object
// with its shape code; releases the shapes of one limb's nodes; rebuilds them.
void objectCreated(ObjectRecord& o);
void buildCollisionShapes(ObjectRecord& o);
void releaseLimbShapes(ObjectRecord& o, int32_t limb);
void rebuildLimbShapes(ObjectRecord& o, int32_t limb);
// Removes everything the collision layer keeps for the object (it is being deleted).
void forgetObjectCollision(ObjectRecord& o);

// Animation: drops the object from the animated-object list and frees its key buffers.
void forgetObjectAnimation(ObjectRecord& o);
// Animation, post-frame: advances the playing objects.
void advanceAnimations();

// Glue: the world matrix of the limb an object is glued to, under which the
// object draws with its own transforms; false when the object is not glued.
bool gluedWorldMatrix(const ObjectRecord& o, Mat4& out);
// Object files: gives back the shared textures the object's nodes took.
void forgetObjectFile(ObjectRecord& o);
// Glue: objects glued to this one (being deleted) are unglued where they stand.
void forgetObjectGlue(ObjectRecord& o);

}  // namespace vantor::engine3d::hooks
