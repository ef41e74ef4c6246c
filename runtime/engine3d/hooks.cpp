#include "runtime/engine3d/hooks.h"

namespace vantor::engine3d::hooks {}  // namespace vantor::engine3d::hooks
