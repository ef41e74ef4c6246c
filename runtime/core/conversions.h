// Float-to-integer conversion as the language does it everywhere.
#pragma once
#include <cstdint>

namespace vantor::core {

// Truncation toward zero keeping the low 32 bits of the 64-bit truncated value;
// NaNs and values beyond the 64-bit range give the processor's "indefinite"
// integer, whose low half is 0.
inline int32_t truncateToInt(double v) {
    if (!(v > -9.2233720368547758e18 && v < 9.2233720368547758e18)) return 0;
    return int32_t(uint32_t(uint64_t(int64_t(v))));
}

}  // namespace vantor::core
