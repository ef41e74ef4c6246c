// Key-frame animation of objects loaded from .X files: the key lists of an
// object's animation set, playback (play, loop, stop, frame, speed and blends
// between frames), the animated-object list advanced once per displayed frame,
// and the pose of every animated limb.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/core/dispatch.h"
#include "runtime/engine3d/math3d.h"

namespace vantor::engine3d {

struct ObjectRecord;

// A rotation as (s, x, y, z): s the scalar part.
struct Quaternion {
    float s = 1, x = 0, y = 0, z = 0;
};

// Spherical interpolation from a to b by alpha (0 gives a, 1 gives b) for
// unit quaternions, as docs/3d-objects.md writes it down: no hemisphere flip,
// and plain linear blending when the two are (nearly) the same rotation.
Quaternion quaternionSlerp(const Quaternion& a, const Quaternion& b, float alpha);
// The rotation matrix of a unit quaternion (row vectors).
Mat4 matrixFromQuaternion(const Quaternion& q);

struct RotationKey {
    float time = 0;
    Quaternion value;
};
struct VectorKey {
    float time = 0;
    Vec3 value;
};

// One animation of a set: the frame it drives (by name, bound to a limb at
// load; -1 when no frame has the name) and its key lists in time order.
struct AnimationTrack {
    std::string frameName;
    int32_t limb = -1;
    std::vector<RotationKey> rotation;
    std::vector<VectorKey> scale, position;
};

struct AnimationSet {
    std::vector<AnimationTrack> tracks;
};

// Value of a key list at frame f (times compared after truncation). Before
// the first key the first key holds; past the last the last key holds.
Quaternion rotationAt(const std::vector<RotationKey>& keys, float f);
Vec3 vectorAt(const std::vector<VectorKey>& keys, float f);
// The largest last-key time of every list, truncated (0 without keys).
int32_t totalFramesOf(const AnimationSet& set);

// Gives the object its animation set (from LOAD OBJECT): total and end frame
// follow from the keys.
void setObjectAnimation(ObjectRecord& o, AnimationSet set);
// The object's set, nullptr when it has none.
AnimationSet* objectAnimation(const ObjectRecord& o);
// Appends `extra` (already bound to the object's limbs) from frame `at` on.
void appendAnimation(ObjectRecord& o, const AnimationSet& extra, int32_t at);
// Poses the object's animated limbs for its current frame (and blend).
void poseObject(ObjectRecord& o);

core::HandlerTable animationHandlers();
void resetAnimations();

}  // namespace vantor::engine3d
