// Number formatting and the console text of PRINT and PRINTC.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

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
