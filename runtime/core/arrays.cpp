#include "runtime/core/arrays.h"

namespace vantor::core {

void releaseAllArrays() {}

}  // namespace vantor::core
