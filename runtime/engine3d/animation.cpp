// Object animation: key values, poses, the animated-object list and the
// playback commands and queries.
#include "runtime/engine3d/animation.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "runtime/core/errors.h"
#include "runtime/core/interpreter.h"
#include "runtime/engine3d/hooks.h"
#include "runtime/engine3d/objects.h"

namespace vantor::engine3d {

using core::floatOperand;
using core::intOperand;
using core::operand;

namespace {

constexpr int kObjectRange = 7006, kNoObject = 7008, kCannotAnimate = 7601, kNoFrame = 7602, kSpeedRange = 7603,
              kInterpolationRange = 7604;
constexpr float kSpeedUnit = 25.0f;    // SET OBJECT SPEED 25 is one frame per displayed frame
constexpr float kSlerpLinear = 1e-6f;  // below this 1 - cos(angle) the blend is linear

// What an object keeps beyond its record: the set and the blend state.
struct Animated {
    AnimationSet set;
    // progress is the share of the blend already done, and 0 marks a blend whose end poses are not
    // yet captured. target is the frame it leads to. The lists below hold the two end poses by
    // limb number.
    float progress = 0, target = 0;
    std::vector<Quaternion> rotationFrom, rotationTo;
    std::vector<Vec3> scaleFrom, scaleTo, positionFrom, positionTo;
};

std::unordered_map<int32_t, Animated> animated;  // by object slot
std::vector<int32_t> playList;                   // the animated-object list, in the order added

int32_t slotOf(const ObjectRecord& o) { return itemOf(o).d3.objectSlot; }

Animated* stateOf(const ObjectRecord& o) {
    auto it = animated.find(slotOf(o));
    return it == animated.end() ? nullptr : &it->second;
}

ObjectRecord* checkedObject(int32_t n) {
    if (n < 1 || n > kMaxObjectNumber) return core::raiseError(kObjectRange), nullptr;
    ObjectRecord* o = objectByNumber(n);
    if (!o) core::raiseError(kNoObject);
    return o;
}

// The object of the operand, which must have an animation set.
ObjectRecord* animatedObject(int32_t n) {
    ObjectRecord* o = checkedObject(n);
    if (o && !stateOf(*o)) return core::raiseError(kCannotAnimate), nullptr;
    return o;
}

// A slot goes in once only, since a second entry would advance the object twice per displayed
// frame.
void addToList(const ObjectRecord& o) {
    const int32_t s = slotOf(o);
    if (std::find(playList.begin(), playList.end(), s) == playList.end()) playList.push_back(s);
}
void removeFromList(const ObjectRecord& o) { std::erase(playList, slotOf(o)); }

// Leaves o.frame alone: the play commands set it after this call, while the loop commands go on
// from the frame the object is at. Clearing interpolating ends a blend in progress, so the next
// pose comes straight from the keys.
void startPlay(ObjectRecord& o, bool loop, int32_t start, int32_t end) {
    o.playing = 1;
    o.looping = loop ? 1 : 0;
    o.interpolating = 0;
    o.startFrame = start;
    o.endFrame = end;
    addToList(o);
}

// Index j of the first pair with t_j <= b < t_j+1 (times truncated), or the
// last key's index when none.
template <typename Key>
size_t pairAt(const std::vector<Key>& keys, float b) {
    // With keys at 0, 10.7 and 20, b = 10 gives j = 1, as 10.7 counts as 10. Two keys that
    // truncate to the same time form an empty interval, which never matches.
    for (size_t j = 0; j + 1 < keys.size(); ++j)
        if (std::trunc(keys[j].time) <= b && b < std::trunc(keys[j + 1].time)) return j;
    return keys.size() - 1;
}

template <typename Key>
bool beforeFirst(const std::vector<Key>& keys, float f) {
    return std::trunc(f) < std::trunc(keys.front().time);
}

// The pose values of one track at frame f.
struct Pose {
    Quaternion rotation;
    Vec3 scale{1, 1, 1};
    Vec3 position;
};
Pose poseAt(const AnimationTrack& t, float f) {
    Pose p;
    if (!t.rotation.empty()) p.rotation = rotationAt(t.rotation, f);
    if (!t.scale.empty()) p.scale = vectorAt(t.scale, f);
    if (!t.position.empty()) p.position = vectorAt(t.position, f);
    return p;
}

Mat4 poseMatrix(const Pose& p) { return scaling(p.scale) * matrixFromQuaternion(p.rotation) * translation(p.position); }

// Moves the frame on while the object plays, then poses it in any case, so that a blend on an idle
// object still moves.
void advanceObject(ObjectRecord& o) {
    if (o.playing) {
        o.frame += o.speed;
        const float start = float(o.startFrame), end = float(o.endFrame);
        if (o.looping) {
            // The comparison is strict, so the end frame itself is shown. The overshoot is
            // dropped: over 0 to 10 at speed 4, frame 8 goes to 12 and then to 0, not 2.
            if (o.speed >= 0 && o.frame > end) o.frame = start;
            if (o.speed < 0 && o.frame < start) o.frame = end;
        } else if (o.speed >= 0 && o.frame > end) {
            o.playing = 0;
            o.frame = end;
        } else if (o.speed < 0 && o.frame < start) {
            // A one-shot play backwards ends at its start frame.
            o.playing = 0;
            o.frame = start;
        }
    }
    poseObject(o);
}

// --- Commands ---

void playObject() {
    ObjectRecord* o = animatedObject(intOperand());
    if (!o) return;
    startPlay(*o, false, 0, o->totalFrames);
    o->frame = 0;
}
void playObjectFrom() {
    const int32_t n = intOperand(), start = intOperand();
    ObjectRecord* o = animatedObject(n);
    if (!o) return;
    startPlay(*o, false, start, o->totalFrames);
    o->frame = float(start);
}
void playObjectRange() {
    const int32_t n = intOperand(), start = intOperand(), end = intOperand();
    ObjectRecord* o = animatedObject(n);
    if (!o) return;
    startPlay(*o, false, start, end);
    o->frame = float(start);
}
void loopObject() {
    ObjectRecord* o = animatedObject(intOperand());
    if (o) startPlay(*o, true, 0, o->totalFrames);
}
void loopObjectFrom() {
    const int32_t n = intOperand(), start = intOperand();
    ObjectRecord* o = animatedObject(n);
    if (o) startPlay(*o, true, start, o->totalFrames);
}
void loopObjectRange() {
    const int32_t n = intOperand(), start = intOperand(), end = intOperand();
    ObjectRecord* o = animatedObject(n);
    if (o) startPlay(*o, true, start, end);
}

void stopObject() {
    ObjectRecord* o = animatedObject(intOperand());
    // An idle object returns before the list removal, so a blend that setObjectFrame started on it
    // runs on.
    if (!o || !o->playing) return;
    o->playing = 0;
    o->looping = 0;
    removeFromList(*o);
}

// A looping object jumps to the frame at once. Any other object gets a blend from its current pose
// to that frame, which poseObject carries out in later steps.
void setObjectFrame() {
    const int32_t n = intOperand();
    const float frame = floatOperand();
    ObjectRecord* o = animatedObject(n);
    if (!o) return;
    if (frame < 0 || frame > float(o->totalFrames)) return core::raiseError(kNoFrame);
    if (o->looping) {
        o->frame = frame;
    } else {
        Animated& a = *stateOf(*o);
        o->interpolating = 1;
        a.progress = 0;
        a.target = frame;
    }
    addToList(*o);
}

void setObjectSpeed() {
    const int32_t n = intOperand(), speed = intOperand();
    ObjectRecord* o = checkedObject(n);
    if (!o) return;
    if (speed < -100 || speed > 100) return core::raiseError(kSpeedRange);
    o->speed = float(speed) / kSpeedUnit;
}

void setObjectInterpolation() {
    const int32_t n = intOperand(), percent = intOperand();
    ObjectRecord* o = checkedObject(n);
    if (!o) return;
    // Zero is refused because a blend with that step would never progress or end. A percentage of
    // 25 is stored as 0.25, the share of the blend covered by each step.
    if (percent < 1 || percent > 100) return core::raiseError(kInterpolationRange);
    o->interpolationSpeed = float(percent) / 100.0f;
}

template <typename T, T (*value)(const ObjectRecord&)>
void query() {
    // The result cell comes before the object number among the operands, so it has to be taken
    // first. When the object check fails, nothing is written to it.
    core::Cell& result = operand();
    ObjectRecord* o = checkedObject(intOperand());
    if (!o) return;
    if constexpr (std::is_same_v<T, float>)
        result.f = value(*o);
    else
        result.i = value(*o);
}
int32_t playingOf(const ObjectRecord& o) { return o.playing == 1 ? 1 : 0; }
int32_t loopingOf(const ObjectRecord& o) { return o.looping == 1 ? 1 : 0; }
float frameOf(const ObjectRecord& o) { return stateOf(o) ? o.frame : 0.0f; }
int32_t speedOf(const ObjectRecord& o) { return stateOf(o) ? int32_t(std::lround(o.speed * kSpeedUnit)) : 0; }
int32_t interpolationOf(const ObjectRecord& o) { return int32_t(std::lround(o.interpolationSpeed * 100.0f)); }
int32_t totalOf(const ObjectRecord& o) { return o.totalFrames; }

constexpr core::HandlerEntry kHandlers[] = {
    {7601, playObject},
    {7608, playObjectFrom},
    {7609, playObjectRange},
    {7603, loopObject},
    {7610, loopObjectFrom},
    {7606, loopObjectRange},
    {7602, stopObject},
    {7604, setObjectFrame},
    {7605, setObjectSpeed},
    {7611, setObjectInterpolation},
    {7651, query<int32_t, playingOf>},
    {7652, query<int32_t, loopingOf>},
    {7653, query<float, frameOf>},
    {7654, query<int32_t, speedOf>},
    {7655, query<int32_t, interpolationOf>},
    {7656, query<int32_t, totalOf>},
};

}  // namespace

Quaternion quaternionSlerp(const Quaternion& a, const Quaternion& b, float alpha) {
    const float cosine = a.s * b.s + a.x * b.x + a.y * b.y + a.z * b.z;
    float wa = 1.0f - alpha, wb = alpha;
    // The absolute value is used because the sine comes near zero at both ends, for a cosine near
    // 1 and near -1, and the divisions below would blow up.
    if (1.0f - std::fabs(cosine) > kSlerpLinear) {
        const float angle = std::acos(std::clamp(cosine, -1.0f, 1.0f));
        const float sine = std::sin(angle);
        wa = std::sin((1.0f - alpha) * angle) / sine;
        wb = std::sin(alpha * angle) / sine;
    }
    return {wa * a.s + wb * b.s, wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z};
}

// Fills only the upper 3 x 3 part; the rest stays as Mat4 starts out. A quarter turn about z, s =
// z = 0.707, gives m[0][1] = 1, so the x axis as a row vector turns to y.
Mat4 matrixFromQuaternion(const Quaternion& q) {
    const float s = q.s, x = q.x, y = q.y, z = q.z;
    Mat4 m;
    m.m[0][0] = 1 - 2 * (y * y + z * z);
    m.m[0][1] = 2 * (x * y + s * z);
    m.m[0][2] = 2 * (x * z - s * y);
    m.m[1][0] = 2 * (x * y - s * z);
    m.m[1][1] = 1 - 2 * (x * x + z * z);
    m.m[1][2] = 2 * (y * z + s * x);
    m.m[2][0] = 2 * (x * z + s * y);
    m.m[2][1] = 2 * (y * z - s * x);
    m.m[2][2] = 1 - 2 * (x * x + y * y);
    return m;
}

// The list must not be empty. Pairs are found by whole frames, but the fraction uses f as it is,
// so motion stays smooth between frames: keys at 0 and 10 with f = 2.5 give 0.25.
Quaternion rotationAt(const std::vector<RotationKey>& keys, float f) {
    if (keys.size() == 1 || beforeFirst(keys, f)) return keys.front().value;
    const size_t j = pairAt(keys, std::trunc(f));
    // At the last key the pair collapses to that one key, tk equals tj, and the fixed fraction
    // avoids a division by zero.
    const size_t k = j + 1 < keys.size() ? j + 1 : j;
    const float tj = std::trunc(keys[j].time), tk = std::trunc(keys[k].time);
    const float fraction = tk == tj ? 1.0f : (f - tj) / (tk - tj);
    return quaternionSlerp(keys[j].value, keys[k].value, fraction);
}

Vec3 vectorAt(const std::vector<VectorKey>& keys, float f) {
    if (keys.size() == 1 || beforeFirst(keys, f)) return keys.front().value;
    const size_t j = pairAt(keys, std::trunc(f));
    const size_t k = j + 1 < keys.size() ? j + 1 : j;
    const float tj = std::trunc(keys[j].time), tk = std::trunc(keys[k].time);
    // Works in percent: keys at 10 and 30 with f = 15 give 100 / 20 * 5 = 25, scaled back to 0.25
    // on the next line.
    const float percent = tk == tj ? 100.0f : 100.0f / (tk - tj) * (f - tj);
    return keys[j].value + (keys[k].value - keys[j].value) * (0.01f * percent);
}

int32_t totalFramesOf(const AnimationSet& set) {
    float total = 0;
    for (const AnimationTrack& t : set.tracks) {
        // Only the last key of a list is read, so this relies on the keys being in time order.
        if (!t.rotation.empty()) total = std::max(total, std::trunc(t.rotation.back().time));
        if (!t.scale.empty()) total = std::max(total, std::trunc(t.scale.back().time));
        if (!t.position.empty()) total = std::max(total, std::trunc(t.position.back().time));
    }
    return int32_t(total);
}

void setObjectAnimation(ObjectRecord& o, AnimationSet set) {
    Animated& a = animated[slotOf(o)];
    a = Animated{};
    a.set = std::move(set);
    o.totalFrames = totalFramesOf(a.set);
    o.endFrame = o.totalFrames;
}

AnimationSet* objectAnimation(const ObjectRecord& o) {
    Animated* a = stateOf(o);
    return a ? &a->set : nullptr;
}

namespace {
// Appends keys of `extra` to `list` from frame `at`, first holding the last
// existing value up to the current total so the old part ends where it did.
template <typename Key>
void appendKeys(std::vector<Key>& list, const std::vector<Key>& extra, int32_t total, int32_t at) {
    // With a last key at 20, total 30 and at = 31, the value is held by a new key at 30. Without
    // it the limb would drift from frame 20 on towards the first appended key.
    if (!list.empty() && std::trunc(list.back().time) != float(total))
        list.push_back({float(total), list.back().value});
    for (Key k : extra) {
        k.time = float(at) + k.time;
        list.push_back(k);
    }
}
}  // namespace

// Extends only tracks the object already has; a track of extra for a limb without one is dropped.
// Every list is held to the same old total, which is why totalFrames is updated after the loop.
void appendAnimation(ObjectRecord& o, const AnimationSet& extra, int32_t at) {
    Animated* a = stateOf(o);
    if (!a) return;
    for (const AnimationTrack& e : extra.tracks) {
        if (e.limb < 0) continue;
        auto it = std::find_if(a->set.tracks.begin(), a->set.tracks.end(),
                               [&](const AnimationTrack& t) { return t.limb == e.limb; });
        if (it == a->set.tracks.end()) continue;
        appendKeys(it->rotation, e.rotation, o.totalFrames, at);
        appendKeys(it->scale, e.scale, o.totalFrames, at);
        appendKeys(it->position, e.position, o.totalFrames, at);
    }
    o.totalFrames = totalFramesOf(a->set);
    o.endFrame = o.totalFrames;
}

// Writes the local matrix of the frames that tracks drive. Without a blend the pose comes from the
// keys at o.frame. In a blend it is mixed from the two poses captured on the first step, and each
// call moves the blend on by one step, so an extra call speeds it up.
void poseObject(ObjectRecord& o) {
    Animated* a = stateOf(o);
    if (!a || !o.model.root) return;
    const bool blending = o.interpolating != 0;
    const bool firstStep = blending && a->progress == 0;
    const size_t limbs = size_t(std::max(o.limbCount, 0));
    if (firstStep) {
        a->rotationFrom.assign(limbs, {});
        a->rotationTo.assign(limbs, {});
        a->scaleFrom.assign(limbs, {1, 1, 1});
        a->scaleTo.assign(limbs, {1, 1, 1});
        a->positionFrom.assign(limbs, {});
        a->positionTo.assign(limbs, {});
    }
    // t is already one step ahead of progress, so the first blended pose has left the old one: at
    // 25 percent it is mixed at 0.25.
    const float t = a->progress + o.interpolationSpeed;
    std::vector<Frame*> frames(limbs, nullptr);
    const auto index = [&](const auto& self, Frame& f) -> void {
        if (f.limb >= 0 && size_t(f.limb) < limbs) frames[size_t(f.limb)] = &f;
        for (auto& c : f.children) self(self, *c);
    };
    index(index, *o.model.root);
    for (const AnimationTrack& track : a->set.tracks) {
        // The root (limb 0) is never animated.
        if (track.limb <= 0 || size_t(track.limb) >= limbs) continue;
        Frame* frame = frames[size_t(track.limb)];
        if (!frame) continue;
        // On the first step o.frame is still the old frame, so this pose is where the blend
        // starts; in later steps of a blend it is replaced below.
        Pose p = poseAt(track, o.frame);
        if (blending) {
            const size_t l = size_t(track.limb);
            if (firstStep) {
                const Pose to = poseAt(track, a->target);
                a->rotationFrom[l] = p.rotation, a->rotationTo[l] = to.rotation;
                a->scaleFrom[l] = p.scale, a->scaleTo[l] = to.scale;
                a->positionFrom[l] = p.position, a->positionTo[l] = to.position;
            }
            p.rotation = quaternionSlerp(a->rotationFrom[l], a->rotationTo[l], t);
            p.scale = a->scaleFrom[l] + (a->scaleTo[l] - a->scaleFrom[l]) * t;
            p.position = a->positionFrom[l] + (a->positionTo[l] - a->positionFrom[l]) * t;
        }
        frame->local = poseMatrix(p);
    }
    sceneChanged = true;
    if (blending) {
        // Must wait until after the loop, because every track reads the old o.frame for its
        // starting pose.
        if (firstStep) o.frame = a->target;
        a->progress += o.interpolationSpeed;
        // Stops once another step would reach 1: at 25 percent the poses are mixed at 0.25, 0.5
        // and 0.75, then the blend ends and the next step of an idle object poses the target frame
        // from its keys.
        if (a->progress + o.interpolationSpeed >= 1.0f) {
            a->progress = 0;
            o.interpolating = 0;
        }
    }
}

core::HandlerTable animationHandlers() { return kHandlers; }

void resetAnimations() {
    animated.clear();
    playList.clear();
}

namespace hooks {

// Both steps find the slot through the object's display item, so this has to run while the object
// still has it. Without it a new object in the same slot would take over the old set.
void forgetObjectAnimation(ObjectRecord& o) {
    removeFromList(o);
    animated.erase(slotOf(o));
}

void advanceAnimations() {
    // A copy: nothing in the step changes the list, but slots are checked anyway.
    const std::vector<int32_t> list = playList;
    for (int32_t s : list) {
        ObjectRecord& o = objectAt(s);
        if (o.exists) advanceObject(o);
    }
}

}  // namespace hooks

}  // namespace vantor::engine3d
