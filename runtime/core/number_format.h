// Number text as the original platform's C library printed it. Every place that
// prints a number as that library did (STR$, PRINT, the .X text writer)
// formats through here. That library rounded a decimal tie away from zero when
// it cut digits (0.5 to one digit gave 1, where glibc gives 0); all other
// values get the correctly rounded digits.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace vantor::core {

// Room for any text these functions produce, terminator included.
inline constexpr size_t kNumberTextSize = 40;

// "%d" of the integer. Returns the length written to `out`.
size_t formatInt(int32_t value, char* out);
// "%g" of the value with exponents of at least three digits ("1e+006"), and the
// original library's texts for infinities and NaNs ("1.#INF", "-1.#IND", "1.#QNAN").
size_t formatFloat(double value, char* out);
// "%W.Df" of the value (width and decimals as given, decimals at most 20),
// ties rounded away from zero. Non-finite values print as formatFloat does.
std::string formatFixed(double value, int width, int decimals);

// Convenience forms returning a view of a thread-unsafe scratch buffer that the
// next call overwrites.
std::string_view intText(int32_t value);
std::string_view floatText(double value);

}  // namespace vantor::core
