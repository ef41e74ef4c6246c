/*
 * Gives a wrapping millisecond count from either the steady clock or a nanosecond counter, chosen
 * by one flag; the counter advances when instructions are reported or a wait jumps it to its
 * deadline.
 */
#include "runtime/platform/clock.h"

#include <chrono>
#include <thread>

namespace vantor::platform::clock {

namespace {
bool virtualMode = false;
uint64_t virtualNanos = 0;
const auto realStart = std::chrono::steady_clock::now();
}  // namespace

uint32_t now() {
    if (virtualMode) return uint32_t(virtualNanos / 1000000);
    auto d = std::chrono::steady_clock::now() - realStart;
    return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

void useVirtual(bool on) {
    virtualMode = on;
    virtualNanos = 0;
}

bool isVirtual() { return virtualMode; }

void countInstructions(uint32_t n) {
    if (virtualMode) virtualNanos += uint64_t(n) * kVirtualNanosPerInstruction;
}

void waitUntil(uint32_t deadline) {
    for (;;) {
        // The signed difference survives the wrap: deadline 5 with now() at 4294967290 gives 11,
        // not a past time.
        int32_t left = int32_t(deadline - now());
        if (left <= 0) return;
        if (virtualMode) {
            virtualNanos += uint64_t(left) * 1000000;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(left));
    }
}

}  // namespace vantor::platform::clock
