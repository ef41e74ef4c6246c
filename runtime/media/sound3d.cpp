// Sounds placed in space and the one listener they are heard by. Positions and
// orientations are deferred: the post-frame step commits a frame's changes
// together.
#include <cmath>

#include "runtime/core/errors.h"
#include "runtime/core/interpreter.h"
#include "runtime/media/sound_slots.h"

namespace vantor::media::sound {

using core::floatOperand;
using core::intOperand;
using core::operand;

namespace {

// The degrees-to-radians factor of the listener's rotation (not exactly pi/180).
constexpr float kDegreesToRadians = 0.017444445f;

using Matrix = std::array<std::array<float, 3>, 3>;

// The sums are built up with +=, so m has to start at zero. With row vectors the left factor acts
// first: a, then b.
Matrix multiply(const Matrix& a, const Matrix& b) {
    Matrix m{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k) m[r][c] += a[r][k] * b[k][c];
    return m;
}

// Row-vector rotations about x, y and z.
Matrix rotationX(float a) {
    const float c = std::cos(a), s = std::sin(a);
    // At a quarter turn c is 0 and s is 1, so the unrotated front (0, 0, 1) becomes (0, -1, 0): a
    // positive x angle looks down.
    return {{{1, 0, 0}, {0, c, s}, {0, -s, c}}};
}
Matrix rotationY(float a) {
    const float c = std::cos(a), s = std::sin(a);
    return {{{c, 0, -s}, {0, 1, 0}, {s, 0, c}}};
}
Matrix rotationZ(float a) {
    const float c = std::cos(a), s = std::sin(a);
    return {{{c, s, 0}, {-s, c, 0}, {0, 0, 1}}};
}

void positionSound() {
    const int32_t n = intOperand();
    // Braces fix the order in which the three operands are read, x, y, z; function-call arguments
    // would leave it open.
    const audio::Vec3 p{floatOperand(), floatOperand(), floatOperand()};
    Slot* s = existing(n);
    if (!s) return;
    // Stored for plain sounds too, so the position queries answer for them; the voice is told only
    // when it is spatial.
    state.positions[size_t(n)] = p;
    if (s->is3d) s->voice->setPosition(p, true);
}

void positionListener() {
    state.listenerPosition = {floatOperand(), floatOperand(), floatOperand()};
    // While the device is closed the stored value is enough, as ensureDevice() applies it on
    // opening.
    if (audio::isOpen()) audio::setListenerPosition(state.listenerPosition, true);
}

void rotateListener() {
    const audio::Vec3 a{floatOperand(), floatOperand(), floatOperand()};
    state.listenerAngles = a;
    if (!audio::isOpen()) return;
    const Orientation o = listenerOrientation(a.x, a.y, a.z);
    audio::setListenerOrientation(o.front, o.top, true);
}

template <float audio::Vec3::*Axis>
void soundPosition() {
    core::Cell& result = operand();
    const int32_t n = intOperand();
    // For a sound that does not exist the result cell is left as it was.
    if (existing(n)) result.f = state.positions[size_t(n)].*Axis;
}

template <audio::Vec3 SoundState::*Value, float audio::Vec3::*Axis>
void listenerValue() {
    operand().f = state.*Value.*Axis;
}

constexpr core::HandlerEntry kHandlers[] = {
    {3012, positionSound},
    {3013, positionListener},
    {3014, rotateListener},
    {3059, soundPosition<&audio::Vec3::x>},
    {3060, soundPosition<&audio::Vec3::y>},
    {3061, soundPosition<&audio::Vec3::z>},
    {3062, listenerValue<&SoundState::listenerPosition, &audio::Vec3::x>},
    {3063, listenerValue<&SoundState::listenerPosition, &audio::Vec3::y>},
    {3064, listenerValue<&SoundState::listenerPosition, &audio::Vec3::z>},
    {3065, listenerValue<&SoundState::listenerAngles, &audio::Vec3::x>},
    {3066, listenerValue<&SoundState::listenerAngles, &audio::Vec3::y>},
    {3067, listenerValue<&SoundState::listenerAngles, &audio::Vec3::z>},
};

}  // namespace

Orientation listenerOrientation(float ax, float ay, float az) {
    const Matrix m = multiply(multiply(rotationZ(az * kDegreesToRadians), rotationY(ay * kDegreesToRadians)),
                              rotationX(ax * kDegreesToRadians));
    // The rows of m are where the unrotated axes end up, so row 2 is the front and row 1 the top.
    // For ay = 90 alone the front is about (1, 0, 0.0008), to the right, and the top stays (0, 1,
    // 0).
    return {{m[2][0], m[2][1], m[2][2]}, {m[1][0], m[1][1], m[1][2]}};
}

}  // namespace vantor::media::sound

namespace vantor::media {
core::HandlerTable sound3dHandlers() { return sound::kHandlers; }
}  // namespace vantor::media
