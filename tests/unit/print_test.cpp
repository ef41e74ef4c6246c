// Number formatting and the console text of PRINT and PRINTC.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "runtime/core/number_format.h"
#include "tests/unit/core_program.h"

namespace vantor::test {
namespace {

TEST(NumberFormat, FloatsPrintAsTheOriginalLibrary) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {0.15f, "0.15"},
        {1000000.0, "1e+006"},
        {123456.0, "123456"},
        {1234567.0, "1.23457e+006"},
        {0.0001, "0.0001"},
        {0.00001, "1e-005"},
        {1e100, "1e+100"},
        {1e300 * 10, "1e+301"},
        {-2.5, "-2.5"},
        {0.0, "0"},
        {-0.0, "-0"},
        {3.0e38f, "3e+038"},
        {std::numeric_limits<double>::infinity(), "1.#INF"},
        {-std::numeric_limits<double>::infinity(), "-1.#INF"},
        {std::sqrt(-1.0), "-1.#IND"},
        {std::numeric_limits<double>::quiet_NaN(), "1.#QNAN"},
    };
    for (const Case& c : cases) EXPECT_EQ(core::floatText(c.value), c.text) << c.text;
    EXPECT_EQ(core::intText(INT32_MIN), "-2147483648");
}

// The original library rounded a decimal tie away from zero when it cut
// digits; glibc rounds it to even. Values beside a tie keep their digits.
TEST(NumberFormat, DecimalTiesRoundAwayFromZero) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {123456.5, "123457"},
        {-123456.5, "-123457"},
        {123457.5, "123458"},  // glibc rounds this one up too
        {std::nextafter(123456.5, 0.0), "123456"},
        {std::nextafter(123456.5f, 0.0f), "123456"},
        {1234565.0, "1.23457e+006"},
        {1000005.0, "1.00001e+006"},
        {-1000005.0, "-1.00001e+006"},
        {1000004.0, "1e+006"},
        {1000006.0, "1.00001e+006"},
        {999999.5, "1e+006"},
        {0.5, "0.5"},           // fewer digits than kept: nothing is cut
        {1.234375, "1.23438"},  // 79/64: a tie in the seventh digit
        {1.234365, "1.23436"},  // not exactly representable: below the tie
        {2.0000025, "2"},       // not exactly representable either
        {12345650000.0, "1.23457e+010"},
        {0.0078125, "0.0078125"},
        {1.00000762939453125, "1.00001"},  // 1 + 2^-17: the digits after the cut are not 5000...
    };
    for (const Case& c : cases) EXPECT_EQ(core::floatText(c.value), c.text) << c.value;
}

// "%g" as glibc prints it, exponent widened to three digits: the text of every
// value that is not a tie.
std::string glibcG(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", value);
    std::string s = text;
    const size_t e = s.find('e');
    if (e != std::string::npos && s.size() - (e + 2) < 3) s.insert(e + 2, 3 - (s.size() - (e + 2)), '0');
    return s;
}

TEST(NumberFormat, ValuesBesideTiesKeepTheirDigits) {
    // Integers and halves near ties, and the floats next to them, across many
    // magnitudes; plus a pseudo-random sweep of float bit patterns.
    std::vector<double> values;
    for (double scale = 1e-6; scale < 1e12; scale *= 10)
        for (int k = 1; k < 200; ++k) {
            const float f = float(scale * (k * 12345 + 0.5));
            values.push_back(f);
            values.push_back(std::nextafter(f, 0.0f));
            values.push_back(std::nextafter(f, 1e30f));
        }
    uint32_t state = 12345;
    for (int i = 0; i < 200000; ++i) {
        state = state * 1664525u + 1013904223u;
        const float f = std::bit_cast<float>(state);
        if (std::isfinite(f)) values.push_back(f);
    }
    int ties = 0;
    for (double v : values) {
        const std::string ours(core::floatText(v));
        const std::string before = glibcG(v);
        if (ours == before) continue;
        // A difference is allowed only at an exact tie of the cut digit: the
        // value printed with more digits ends in 5 followed by zeros there.
        char exact[128];
        std::snprintf(exact, sizeof exact, "%.40e", v);
        const std::string digits = std::string(exact).substr(0, std::string(exact).find('e'));
        const size_t cut = digits.find('.') + 6;  // the seventh significant digit
        ASSERT_EQ(digits[cut], '5') << v << " " << ours << " " << before;
        ASSERT_EQ(digits.find_first_not_of('0', cut + 1), std::string::npos) << v;
        ++ties;
    }
    EXPECT_GT(ties, 0);
}

TEST(NumberFormat, FixedDecimalsRoundTiesAwayFromZero) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {0.0078125, "0.007813"},                               // 2^-7: glibc gives 0.007812
        {-0.0078125, "-0.007813"},   {0.0234375, "0.023438"},  // 3 * 2^-7, rounds up in both libraries
        {1.5, "1.500000"},           {0.0, "0.000000"},
        {-2.25, "-2.250000"},        {std::nextafter(0.0078125, 0.0), "0.007812"},
        {123456.0, "123456.000000"},
    };
    for (const Case& c : cases) EXPECT_EQ(core::formatFixed(c.value, 5, 6), c.text) << c.value;
    EXPECT_EQ(core::formatFixed(0.5, 5, 0), "    1");
    EXPECT_EQ(core::formatFixed(2.5, 5, 0), "    3");
}

TEST(Print, ConsoleTextOfEachForm) {
    CoreProgram p;
    p.op(301, {p.intConst(-12)});
    p.op(302, {p.floatConst(1000000.0f)});
    p.op(303, {p.stringConst("hello")});
    p.op(304, {});
    p.op(305, {p.intConst(1)});
    p.op(306, {p.floatConst(0.5f)});
    p.op(307, {p.stringConst("x")});
    p.op(303, {p.stringConst("")});
    p.op(kEnd, {});
    EXPECT_EQ(p.run(), "-12\n1e+006\nhello\n \n10.5x\n");
}

TEST(Print, EachPrintEndsTheSliceUnderAutomaticRefreshOnly) {
    // Three PRINTs and END: the first slice runs nothing, then one PRINT per slice.
    CoreProgram automatic;
    for (int i = 0; i < 3; ++i) automatic.op(301, {automatic.intConst(i)});
    automatic.op(kEnd, {});
    automatic.run(3);
    EXPECT_EQ(printedText(), "0\n1\n");

    CoreProgram manual;
    manual.op(403, {});  // SYNC ON ends its slice
    for (int i = 0; i < 3; ++i) manual.op(301, {manual.intConst(i)});
    manual.op(kEnd, {});
    manual.run(3);
    EXPECT_EQ(printedText(), "0\n1\n2\n");
}

}  // namespace
}  // namespace vantor::test
