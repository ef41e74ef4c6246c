// The array table: arrays live in variable cells as pointers to their blocks.
#pragma once

namespace vantor::core {

// Frees every array of the table and clears its entry (end of run, reset).
void releaseAllArrays();

}  // namespace vantor::core
