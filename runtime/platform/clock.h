// The millisecond clock behind all timing, and a virtual clock for deterministic runs.
#pragma once
#include <cstdint>

namespace vantor::platform::clock {

// Milliseconds since an arbitrary start, wrapping as an unsigned 32-bit count.
uint32_t now();

// Switches to the virtual clock: time moves only through the calls below, so the
// same program and input give the same slices and frames on every run.
void useVirtual(bool on);
bool isVirtual();

// The interpreter reports executed instructions in batches; the virtual clock
// advances by kVirtualNanosPerInstruction for each.
inline constexpr uint32_t kVirtualNanosPerInstruction = 1000;
void countInstructions(uint32_t n);

// Waits until now() reaches `deadline` (virtual: jumps there at once).
void waitUntil(uint32_t deadline);

}  // namespace vantor::platform::clock
