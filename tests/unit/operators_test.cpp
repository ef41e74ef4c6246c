// Operators and assignment: each case is one instruction on constant operands.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "runtime/core/strings.h"
#include "tests/unit/core_program.h"

namespace vantor::test {
namespace {

constexpr int kIntResult = 3000, kFloatResult = 5000, kStringResult = 7000;

struct IntCase {
    const char* what;
    int code;
    int32_t a, b, expected;
};

TEST(Operators, IntegerArithmeticAndComparisons) {
    const IntCase cases[] = {
        {"2^3", 51, 2, 3, 8},
        {"2^0 is 2", 51, 2, 0, 2},
        {"2^-1 is 2", 51, 2, -1, 2},
        {"power wraps", 51, 2, 32, 0},
        {"7/2 truncates", 61, 7, 2, 3},
        {"-7/2 truncates toward zero", 61, -7, 2, -3},
        {"7/0 gives 0", 61, 7, 0, 0},
        {"min / -1 wraps", 61, INT32_MIN, -1, INT32_MIN},
        {"multiply wraps", 71, 65536, 65536, 0},
        {"add wraps", 81, INT32_MAX, 1, INT32_MIN},
        {"subtract wraps", 91, INT32_MIN, 1, INT32_MAX},
        {"==", 101, 4, 4, 1},
        {">", 111, 4, 5, 0},
        {">=", 113, 5, 5, 1},
        {"<", 115, -1, 0, 1},
        {"<=", 117, 1, 0, 0},
        {"!=", 119, 1, 0, 1},
        {"and", 123, 12, 10, 8},
        {"or", 124, 12, 10, 14},
    };
    for (const IntCase& c : cases) {
        CoreProgram p;
        p.op(c.code, {kIntResult, p.intConst(c.a), p.intConst(c.b)});
        p.op(kEnd, {});
        p.run();
        EXPECT_EQ(cell(kIntResult).i, c.expected) << c.what;
        EXPECT_EQ(errorCode(), 0) << c.what;
    }
}

// Operand kinds of the mixed forms: 'L' an integer constant, 'F' a float one.
struct FloatCase {
    const char* what;
    int code;
    char kindA;
    double a;
    char kindB;
    double b;
    float expected;
};

TEST(Operators, FloatAndMixedArithmetic) {
    const FloatCase cases[] = {
        {"1.5^3", 52, 'F', 1.5f, 'L', 3, 3.375f},
        {"1.5^0 is 1.5", 52, 'F', 1.5f, 'L', 0, 1.5f},
        {"int/float", 64, 'L', 1, 'F', 4.0f, 0.25f},
        {"float/int by zero", 65, 'F', 1.0f, 'L', 0, 0.0f},
        {"float/float by -0", 66, 'F', 1.0f, 'F', -0.0f, 0.0f},
        {"int*float", 74, 'L', 3, 'F', 0.5f, 1.5f},
        {"float*int", 75, 'F', 0.5f, 'L', 3, 1.5f},
        {"float+float", 86, 'F', 0.1f, 'F', 0.2f, 0.1f + 0.2f},
        {"int+float rounds once", 84, 'L', 16777217, 'F', 0.5f, 16777218.0f},
        {"float-int", 95, 'F', 2.5f, 'L', 1, 1.5f},
        {"float-float", 96, 'F', 2.5f, 'F', 0.25f, 2.25f},
    };
    for (const FloatCase& c : cases) {
        CoreProgram p;
        auto constant = [&](char kind, double v) {
            return kind == 'L' ? p.intConst(int32_t(v)) : p.floatConst(float(v));
        };
        p.op(c.code, {kFloatResult, constant(c.kindA, c.a), constant(c.kindB, c.b)});
        p.op(kEnd, {});
        p.run();
        EXPECT_EQ(cell(kFloatResult).f, c.expected) << c.what;
    }
}

TEST(Operators, MixedComparisonsConvertTheInteger) {
    struct Case {
        int code;
        int32_t i;
        float f;
        int32_t expected;
    } cases[] = {
        {131, 1, 1.0f, 1},                // int == float
        {132, 1, 1.0f, 1},                // float == int
        {133, 2, 1.5f, 1},                // int > float
        {137, 16777217, 16777216.0f, 0},  // exact conversion: not less
        {141, 16777217, 16777216.0f, 1},  // and not equal
    };
    for (const Case& c : cases) {
        CoreProgram p;
        if (c.code == 132)
            p.op(c.code, {kIntResult, p.floatConst(c.f), p.intConst(c.i)});
        else
            p.op(c.code, {kIntResult, p.intConst(c.i), p.floatConst(c.f)});
        p.op(kEnd, {});
        p.run();
        EXPECT_EQ(cell(kIntResult).i, c.expected) << c.code;
    }
}

TEST(Operators, DivisionByZeroIsAWarningTheProgramSurvives) {
    CoreProgram p;
    p.op(65, {kFloatResult, p.floatConst(1.0f), p.intConst(0)});
    p.op(151, {kIntResult, p.intConst(42)});  // runs after the warning
    p.op(kEnd, {});
    p.run();
    EXPECT_EQ(cell(kFloatResult).f, 0.0f);
    EXPECT_EQ(cell(kIntResult).i, 42);
    EXPECT_EQ(errorCode(), 0);
}

struct StringCase {
    const char* what;
    int code;
    std::string a, b, expected;
};

TEST(Operators, StringConcatenationAndSubtraction) {
    const StringCase cases[] = {
        {"concat", 87, "ab", "cd", "abcd"},
        {"concat to 255", 87, std::string(200, 'x'), std::string(55, 'y'),
         std::string(200, 'x') + std::string(55, 'y')},
        {"banana-an", 97, "banana", "an", "bana"},
        {"banana-x", 97, "banana", "x", "banana"},
        {"abcdefgh-c", 97, "abcdefgh", "c", "abdefgh"},
        {"longer b", 97, "ab", "abc", "ab"},
        {"empty b", 97, "ab", "", "ab"},
        {"whole", 97, "ab", "ab", ""},
        {"at the end", 97, "abcab", "ab", "cab"},
    };
    for (const StringCase& c : cases) {
        CoreProgram p;
        p.op(c.code, {kStringResult, p.stringConst(c.a), p.stringConst(c.b)});
        p.op(kEnd, {});
        p.run();
        EXPECT_EQ(core::viewOf(cell(kStringResult)), c.expected) << c.what;
    }
}

TEST(Operators, ConcatenationPast255IsErrorAndLeavesResult) {
    CoreProgram p;
    p.op(153, {kStringResult, p.stringConst("old")});
    p.op(87, {kStringResult, p.stringConst(std::string(200, 'x')), p.stringConst(std::string(56, 'y'))});
    p.op(153, {kStringResult, p.stringConst("not reached")});
    p.op(kEnd, {});
    p.run();
    EXPECT_EQ(errorCode(), 107);
    EXPECT_EQ(core::viewOf(cell(kStringResult)), "old");
}

TEST(Operators, StringComparisonsAreCaseSensitive) {
    CoreProgram p;
    p.op(103, {3000, p.stringConst("Ab"), p.stringConst("Ab")});
    p.op(103, {3001, p.stringConst("Ab"), p.stringConst("ab")});
    p.op(121, {3002, p.stringConst("Ab"), p.stringConst("ab")});
    p.op(kEnd, {});
    p.run();
    EXPECT_EQ(cell(3000).i, 1);
    EXPECT_EQ(cell(3001).i, 0);
    EXPECT_EQ(cell(3002).i, 1);
}

TEST(Operators, Assignments) {
    CoreProgram p;
    p.op(154, {3000, p.floatConst(2.9f)});
    p.op(154, {3001, p.floatConst(-2.9f)});
    p.op(154, {3002, p.floatConst(3e9f)});  // low 32 bits of the 64-bit value
    p.op(154, {3003, p.floatConst(NAN)});
    p.op(155, {5000, p.intConst(16777217)});  // nearest single
    p.op(153, {7000, p.stringConst("keep")});
    p.op(153, {7000, 7000});  // to itself
    p.op(152, {5001, p.floatConst(1.25f)});
    p.op(151, {3004, p.intConst(-5)});
    p.op(kEnd, {});
    p.run();
    EXPECT_EQ(cell(3000).i, 2);
    EXPECT_EQ(cell(3001).i, -2);
    EXPECT_EQ(cell(3002).i, int32_t(uint32_t(3000000000u)));
    EXPECT_EQ(cell(3003).i, 0);
    EXPECT_EQ(cell(5000).f, 16777216.0f);
    EXPECT_EQ(core::viewOf(cell(7000)), "keep");
    EXPECT_EQ(cell(5001).f, 1.25f);
    EXPECT_EQ(cell(3004).i, -5);
}

TEST(Operators, IncAndDecOnlyChangeVariablesOfTheirType) {
    struct Case {
        int code;
        int target;
        int error;
    } cases[] = {
        {412, 5, 114},     // INC of an integer temporary (an array element)
        {411, 3000, 114},  // the float form on an integer variable
        {422, 9000, 115},  // DEC of a constant
        {421, 5000, 0},   {412, 3000, 0},
    };
    for (const Case& c : cases) {
        CoreProgram p;
        p.op(c.code, {c.target});
        p.op(kEnd, {});
        p.run();
        EXPECT_EQ(errorCode(), c.error) << c.code << " on cell " << c.target;
    }
}

// Power runs in fewer steps than its exponent; the value must be the one the
// factor-by-factor product gives (integers wrapping, floats rounded per step).
TEST(Operators, PowerEqualsTheProductOfItsFactors) {
    const int32_t exponents[] = {2, 3, 31, 32, 33, 200, 201, 5001, 5002};
    for (int32_t b : exponents) {
        for (int32_t a : {3, -7, 65537, INT32_MIN}) {
            CoreProgram p;
            p.op(51, {kIntResult, p.intConst(a), p.intConst(b)});
            p.op(kEnd, {});
            p.run();
            int32_t expected = a;
            for (int32_t i = 1; i < b; ++i) expected = int32_t(uint32_t(expected) * uint32_t(a));
            EXPECT_EQ(cell(kIntResult).i, expected) << a << " ^ " << b;
        }
        for (float a : {0.5f, -0.5f, -1.0f, 1.0f, -2.0f, 1.5f, -1.0001f, 0.0f, -0.0f}) {
            CoreProgram p;
            p.op(52, {kFloatResult, p.floatConst(a), p.intConst(b)});
            p.op(kEnd, {});
            p.run();
            float expected = a;
            for (int32_t i = 1; i < b; ++i) expected = expected * a;
            const float got = cell(kFloatResult).f;
            EXPECT_TRUE(std::memcmp(&got, &expected, 4) == 0) << a << " ^ " << b << ": " << got << " vs " << expected;
        }
    }
}

}  // namespace
}  // namespace vantor::test
