// Matrices (1-65535): terrain grids that programs raise, texture with cells of
// one image, shift and query for the ground height. Each matrix is an object
// record without an object number (so object commands cannot reach it) whose
// limb 0 carries the grid as one mesh node; the grid itself lives here and
// reaches the node only when the matrix is updated.
#pragma once
#include <cstdint>

#include "runtime/core/dispatch.h"

namespace vantor::engine3d {

inline constexpr int32_t kMaxMatrixNumber = 65535;

core::HandlerTable matrixHandlers();
// Start of a run: no matrices (their object records go with the scene's reset).
void resetMatrices();

}  // namespace vantor::engine3d
