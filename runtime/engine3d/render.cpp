#include "runtime/engine3d/render.h"

namespace vantor::engine3d::render {

void backdropPass() {}
void renderScene() {}
void reset() {}

}  // namespace vantor::engine3d::render
