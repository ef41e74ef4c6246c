#include "runtime/engine3d/hooks.h"

namespace vantor::engine3d::hooks {

void buildCollisionShapes(ObjectRecord&) {}
void releaseLimbShapes(ObjectRecord&, int32_t) {}
void rebuildLimbShapes(ObjectRecord&, int32_t) {}
void forgetObjectCollision(ObjectRecord&) {}

}  // namespace vantor::engine3d::hooks
