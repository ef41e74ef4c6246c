#include "runtime/core/number_format.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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

// Whether the exact value of `value` (finite, non-zero) lies exactly halfway
// between two multiples of 10^q, i.e. 2|value| = odd * 10^q. Writing
// |value| = M * 2^E with M odd, that holds exactly when E + 1 == q and, for
// q > 0, 5^q divides M (M has at most 53 bits, so q <= 22 there).
bool isDecimalTie(double value, int q) {
    int exp2 = 0;
    const double mantissa = std::frexp(std::fabs(value), &exp2);
    uint64_t m = uint64_t(std::ldexp(mantissa, 53));
    int e = exp2 - 53;
    if (m == 0) return false;
    const int zeros = std::countr_zero(m);
    m >>= zeros;
    e += zeros;
    if (e + 1 != q) return false;
    for (int i = 0; i < q; ++i) {
        if (m % 5 != 0) return false;
        m /= 5;
    }
    return true;
}

// Decimal exponent of the leading digit of the exact value (finite, non-zero).
int decimalExponent(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.30e", value);
    return std::atoi(std::strchr(text, 'e') + 1);
}

// The value to hand to the host library so that a tie at the unit 10^q is
// rounded away from zero: the next double outward rounds the same way and has
// the same digits at that precision.
double awayFromZeroAtTie(double value, int q) {
    if (value == 0 || !isDecimalTie(value, q)) return value;
    return std::nextafter(value, value > 0 ? HUGE_VAL : -HUGE_VAL);
}

}  // namespace

size_t formatInt(int32_t value, char* out) {
    auto r = std::to_chars(out, out + kNumberTextSize - 1, value);
    *r.ptr = '\0';
    return size_t(r.ptr - out);
}

size_t formatFloat(double value, char* out) {
    if (!std::isfinite(value)) return specialText(value, out);
    // "%g" keeps six significant digits: the last kept one has the unit
    // 10^(exponent - 5).
    constexpr int kSignificant = 6;
    if (value != 0) value = awayFromZeroAtTie(value, decimalExponent(value) - (kSignificant - 1));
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

std::string formatFixed(double value, int width, int decimals) {
    if (!std::isfinite(value)) {
        char text[kNumberTextSize];
        return {text, specialText(value, text)};
    }
    value = awayFromZeroAtTie(value, -decimals);
    char text[400];  // the largest double in "%f" has 309 integer digits
    const int n = std::snprintf(text, sizeof text, "%*.*f", width, decimals, value);
    return n > 0 && size_t(n) < sizeof text ? std::string(text, size_t(n)) : std::string();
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
