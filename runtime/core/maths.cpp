// Mathematical functions and the random generator. Angles are in degrees,
// converted with the language's own constants, which are not the exact ones.
#include <cmath>
#include <cstdint>

#include "runtime/core/conversions.h"
#include "runtime/core/errors.h"
#include "runtime/core/handler_tables.h"
#include "runtime/core/random.h"

namespace vantor::core {

namespace {

// Slightly below pi/180: 90 degrees becomes 1.5705 radians, so the cosine of 90 comes out near
// 0.000296 instead of 0.
constexpr double kDegToRad = 0.01745;
// The reciprocal of kDegToRad, so converting there and back cancels out; an arcsine of 1 gives
// about 90.017, not 90.
constexpr double kRadToDeg = 57.306590257879655;
constexpr int kRandomNotPositive = 113;

// The generator of the original C library: state * 214013 + 2531011, drawing
// bits 16-30. One state for the process, 1 at start.
uint32_t randomState = 1;

int32_t drawRandom() {
    randomState = randomState * 214013u + 2531011u;
    // From state 1 the first step gives 2745024, and its shifted bits give 41. Results lie in 0 to
    // 32767.
    return int32_t((randomState >> 16) & 32767u);
}

// Argument readers: 'F' a float operand, 'L' an integer one converted.
struct F {
    static double get() { return double(floatOperand()); }
};
struct L {
    static double get() { return double(intOperand()); }
};

// The result cell comes first in the stream, so it must be taken before A::get() moves the cursor
// on. The hyperbolic functions go through here too, so their argument is scaled like an angle.
template <class A, double (*fn)(double)>
void ofDegrees() {
    Cell& r = operand();
    r.f = float(fn(A::get() * kDegToRad));
}
template <class A, double (*fn)(double)>
void toDegrees() {
    Cell& r = operand();
    r.f = float(fn(A::get()) * kRadToDeg);
}
template <class A, class B>
void atanFull() {
    Cell& r = operand();
    // Separate statements fix the read order; as call arguments, the two cursor reads could happen
    // in either order.
    const double a = A::get();
    const double b = B::get();
    r.f = float(std::atan2(a, b) * kRadToDeg);
}
// A negative argument stores a NaN and raises no error.
template <class A>
void squareRoot() {
    Cell& r = operand();
    r.f = float(std::sqrt(A::get()));
}

double sinD(double x) { return std::sin(x); }
double cosD(double x) { return std::cos(x); }
double tanD(double x) { return std::tan(x); }
double sinhD(double x) { return std::sinh(x); }
double coshD(double x) { return std::cosh(x); }
double tanhD(double x) { return std::tanh(x); }
double asinD(double x) { return std::asin(x); }
double acosD(double x) { return std::acos(x); }
double atanD(double x) { return std::atan(x); }

void absInt() {
    Cell& r = operand();
    r.i = truncateToInt(std::fabs(double(floatOperand())));
}
void absFloat() {
    Cell& r = operand();
    r.f = std::fabs(floatOperand());
}
// The sum n + (n - 1) + ... + 1 (wrapping); n itself when n <= 1.
void triangular() {
    Cell& r = operand();
    const int32_t n = intOperand();
    if (n <= 1) {
        r.i = n;
        return;
    }
    // In 64 bits the product cannot overflow before the halving; only the final cast wraps. For n
    // = 65536 the sum 2147516416 is stored as -2147450880.
    const uint64_t un = uint64_t(n);
    r.i = int32_t(uint32_t(un * (un + 1) / 2));
}
void intOf() {
    Cell& r = operand();
    r.i = truncateToInt(double(floatOperand()));
}

template <bool asFloat>
void rnd() {
    Cell& r = operand();
    // The bound is inclusive: 5 gives m = 6 and results 0 to 5. The unsigned addition lets INT_MAX
    // wrap to a negative m, which the next check rejects along with negative bounds.
    const int32_t m = int32_t(uint32_t(intOperand()) + 1u);
    if (m <= 0) return raiseError(kRandomNotPositive);
    // Drawn only after the check, so a rejected bound leaves the sequence and the result cell
    // untouched.
    const int32_t v = drawRandom() % m;
    if constexpr (asFloat)
        r.f = float(v);
    else
        r.i = v;
}
void randomize() { randomState = uint32_t(intOperand()); }

constexpr HandlerEntry kHandlers[] = {
    {201, absInt},
    {368, absFloat},
    {341, ofDegrees<F, sinD>},
    {342, ofDegrees<L, sinD>},
    {331, ofDegrees<F, cosD>},
    {332, ofDegrees<L, cosD>},
    {381, ofDegrees<F, tanD>},
    {382, ofDegrees<L, tanD>},
    {225, ofDegrees<F, sinhD>},
    {372, ofDegrees<L, sinhD>},
    {222, ofDegrees<F, coshD>},
    {371, ofDegrees<L, coshD>},
    {226, ofDegrees<F, tanhD>},
    {373, ofDegrees<L, tanhD>},
    {204, toDegrees<F, asinD>},
    {362, toDegrees<L, asinD>},
    {202, toDegrees<F, acosD>},
    {361, toDegrees<L, acosD>},
    {205, toDegrees<F, atanD>},
    {363, toDegrees<L, atanD>},
    {364, atanFull<F, F>},
    {365, atanFull<L, F>},
    {366, atanFull<F, L>},
    {367, atanFull<L, L>},
    {257, squareRoot<F>},
    {258, squareRoot<L>},
    {218, triangular},
    {232, intOf},
    {390, rnd<false>},
    {249, rnd<true>},
    {245, randomize},
};

}  // namespace

HandlerTable mathsHandlers() { return kHandlers; }

// Shares its state with the rnd handlers, so each draw here shifts the numbers the running program
// gets next.
int32_t nextRandom() { return drawRandom(); }
void seedRandom(uint32_t seed) { randomState = seed; }

}  // namespace vantor::core
