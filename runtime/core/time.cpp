// Time queries, the wait across frames of SLEEP and WAIT, and INC/DEC.
#include <cstdio>
#include <ctime>

#include "runtime/core/cell_regions.h"
#include "runtime/core/conversions.h"
#include "runtime/core/errors.h"
#include "runtime/core/handler_tables.h"
#include "runtime/core/strings.h"
#include "runtime/platform/clock.h"

namespace vantor::core {

namespace {

constexpr int kIncrementNotVariable = 114;
constexpr int kDecrementNotVariable = 115;

// Wake-up time of the one wait of the program; -1 when none is in progress.
double wakeUpTime = -1.0;

void timer() { operand().i = int32_t(platform::clock::now()); }

std::tm localNow() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}
void date() {
    Cell& r = operand();
    const std::tm tm = localNow();
    char text[40];
    std::snprintf(text, sizeof text, "%02d/%02d/%02d", tm.tm_mon + 1, tm.tm_mday, tm.tm_year % 100);
    storeString(r, text);
}
void timeOfDay() {
    Cell& r = operand();
    const std::tm tm = localNow();
    char text[40];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    storeString(r, text);
}

// Runs again in each slice until the clock has passed the wake-up time; every
// execution ends the slice, so frames go on being presented.
void sleep() {
    Word* self = interp.cursor - 1;
    const int32_t n = intOperand();
    endSlice();
    const uint32_t now = platform::clock::now();
    if (wakeUpTime == -1.0) {
        wakeUpTime = double(uint32_t(now + uint32_t(n)));
        interp.cursor = self;
    } else if (double(now) > wakeUpTime) {
        wakeUpTime = -1.0;
    } else {
        interp.cursor = self;
    }
}

// INC/DEC: the integer forms need an integer variable, the float forms a float
// variable. `sign` is +1 for INC and -1 for DEC.
template <int sign>
constexpr int notVariable = sign > 0 ? kIncrementNotVariable : kDecrementNotVariable;

template <int sign, bool withAmount>
void stepFloat() {
    Cell& target = operand();
    const float amount = withAmount ? floatOperand() : 1.0f;
    if (!isFloatVariable(&target)) return raiseError(notVariable<sign>);
    target.f = float(double(target.f) + sign * double(amount));
}
template <int sign, bool withAmount>
void stepInt() {
    Cell& target = operand();
    const int32_t amount = withAmount ? truncateToInt(double(floatOperand())) : 1;
    if (!isIntVariable(&target)) return raiseError(notVariable<sign>);
    target.i = int32_t(sign > 0 ? uint32_t(target.i) + uint32_t(amount) : uint32_t(target.i) - uint32_t(amount));
}

constexpr HandlerEntry kHandlers[] = {
    {260, timer},
    {408, date},
    {409, timeOfDay},
    {255, sleep},
    {410, sleep},
    {411, stepFloat<1, false>},
    {412, stepInt<1, false>},
    {413, stepFloat<1, true>},
    {414, stepInt<1, true>},
    {421, stepFloat<-1, false>},
    {422, stepInt<-1, false>},
    {423, stepFloat<-1, true>},
    {424, stepInt<-1, true>},
};

}  // namespace

HandlerTable timeHandlers() { return kHandlers; }

void resetTime() { wakeUpTime = -1.0; }

}  // namespace vantor::core
