#include "runtime/engine3d/hooks.h"

namespace vantor::engine3d::hooks {

void forgetObjectAnimation(ObjectRecord&) {}
void advanceAnimations() {}
bool gluedWorldMatrix(const ObjectRecord&, Mat4&) { return false; }

}  // namespace vantor::engine3d::hooks
