#include "runtime/core/number_format.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace vantor::core {

namespace {

// Texts of the original library for values without digits. A NaN whose payload
// is the processor's default ("indefinite", negative quiet NaN) prints as
// "-1.#IND"; other quiet NaNs as "1.#QNAN", signalling ones as "1.#SNAN".
size_t specialText(double value, char* out) {
    const char* text;
    const bool negative = std::signbit(value);
    if (std::isinf(value)) {
        text = negative ? "-1.#INF" : "1.#INF";
    } else {
        const uint64_t bits = std::bit_cast<uint64_t>(value);
        const uint64_t payload = bits & ((uint64_t(1) << 51) - 1);
        const bool quiet = (bits >> 51) & 1;
        if (quiet && payload == 0 && negative)
            text = "-1.#IND";
        else if (quiet)
            text = negative ? "-1.#QNAN" : "1.#QNAN";
        else
            text = negative ? "-1.#SNAN" : "1.#SNAN";
    }
    const size_t n = std::strlen(text);
    std::memcpy(out, text, n + 1);
    return n;
}

}  // namespace

size_t formatInt(int32_t value, char* out) {
    auto r = std::to_chars(out, out + kNumberTextSize - 1, value);
    *r.ptr = '\0';
    return size_t(r.ptr - out);
}

size_t formatFloat(double value, char* out) {
    if (!std::isfinite(value)) return specialText(value, out);
    int n = std::snprintf(out, kNumberTextSize, "%g", value);
    if (n <= 0 || size_t(n) >= kNumberTextSize) {
        out[0] = '\0';
        return 0;
    }
    // Widen the exponent to three digits, whatever width the host library used.
    char* e = std::strchr(out, 'e');
    if (!e) return size_t(n);
    char* digits = e + 2;  // past 'e' and its sign
    const size_t width = std::strlen(digits);
    if (width >= 3) return size_t(n);
    const size_t pad = 3 - width;
    std::memmove(digits + pad, digits, width + 1);
    std::memset(digits, '0', pad);
    return size_t(n) + pad;
}

std::string_view intText(int32_t value) {
    static char buffer[kNumberTextSize];
    return {buffer, formatInt(value, buffer)};
}

std::string_view floatText(double value) {
    static char buffer[kNumberTextSize];
    return {buffer, formatFloat(value, buffer)};
}

}  // namespace vantor::core
