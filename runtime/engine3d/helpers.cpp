/*
 * Moves values and angles a step towards a goal, and coordinates along a heading, for the command
 * table. A handler takes the result cell first, then its float operands, and stores what the plain
 * function returns. The functions keep no state, so a program gets smooth movement by feeding each
 * result back in as the current value.
 */
#include "runtime/engine3d/helpers.h"

#include <cmath>

#include "runtime/core/interpreter.h"
#include "runtime/engine3d/math3d.h"

namespace vantor::engine3d::helpers {

namespace {

// The helpers convert degrees with this factor, not the exact pi / 180.
constexpr double kHelperRadians = 0.01745;

template <float (*fn)(float, float, float)>
void threeOperands() {
    core::Cell& result = core::operand();
    // Declarators are evaluated left to right, so the operands arrive as a, b, c; as arguments of
    // fn their order would be unspecified.
    const float a = core::floatOperand(), b = core::floatOperand(), c = core::floatOperand();
    result.f = fn(a, b, c);
}

void wrapValueCommand() {
    core::Cell& result = core::operand();
    result.f = wrapValue(core::floatOperand());
}

constexpr core::HandlerEntry kHandlers[] = {
    {7951, threeOperands<curveValue>}, {7952, wrapValueCommand},    {7953, threeOperands<newX>},
    {7954, threeOperands<newZ>},       {7955, threeOperands<newY>}, {7956, threeOperands<curveAngle>},
};

}  // namespace

float curveValue(float destination, float current, float speed) {
    const float difference = destination - current;
    return current + difference / speed;
}

float wrapValue(float angle) { return wrapDegrees(angle); }

float newX(float x, float angle, float step) { return float(x + std::sin(angle * kHelperRadians) * step); }
float newZ(float z, float angle, float step) { return float(z + std::cos(angle * kHelperRadians) * step); }
float newY(float y, float angle, float step) { return float(y - std::sin(angle * kHelperRadians) * step); }

// Eases along the shorter way round. From 350 to 10, e is -340 and becomes 20, so speed 2 steps
// +10. From 10 to 350, e is 340 and the step is (350 - 370) / 2 = -10.
float curveAngle(float destination, float current, float speed) {
    const float a = wrapDegrees(destination), b = wrapDegrees(current);
    float e = a - b;
    if (e < -180.0f) e = a + 360.0f - b;
    const float step = e > 180.0f ? (a - (b + 360.0f)) / speed : e / speed;
    return wrapDegrees(b + step);
}

core::HandlerTable helperHandlers() { return kHandlers; }

}  // namespace vantor::engine3d::helpers
