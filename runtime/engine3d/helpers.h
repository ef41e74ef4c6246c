// Value helpers for smooth movement: easing, angle wrapping, stepping along a
// heading. Pure functions of 32-bit floats; they raise no errors.
#pragma once
#include "runtime/core/dispatch.h"

namespace vantor::engine3d::helpers {

float curveValue(float destination, float current, float speed);
float wrapValue(float angle);
float newX(float x, float angle, float step);
float newZ(float z, float angle, float step);
float newY(float y, float angle, float step);
float curveAngle(float destination, float current, float speed);

core::HandlerTable helperHandlers();

}  // namespace vantor::engine3d::helpers
