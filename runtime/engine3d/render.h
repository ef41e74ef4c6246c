// The render pass: a front end that walks the display items and builds a
// render list (visibility, texture batches sorted by depth, the three passes,
// per-item states), and the device back end that draws it.
#pragma once

namespace vantor::engine3d::render {

void backdropPass();
void renderScene();
void reset();

}  // namespace vantor::engine3d::render
