// Gluing objects to limbs of other objects (chains followed up to 10 levels).
// The draw matrix and the clean-up on deletion are hooks (hooks.h).
#pragma once
#include "runtime/core/dispatch.h"

namespace vantor::engine3d {

core::HandlerTable glueHandlers();

}  // namespace vantor::engine3d
