// Flow control, the return stack, function calls and DATA.
#include <gtest/gtest.h>

#include "runtime/core/interpreter.h"
#include "runtime/core/strings.h"
#include "compiler/image_writer.h"
#include "tests/unit/core_program.h"

namespace vantor::core {
int32_t returnDepth();
}

namespace vantor::test {
namespace {

using compiler::cellRef;
using compiler::codeAddress;
using compiler::plainNumber;

TEST(Flow, ForIncrementsAtTheTopOfEachPass) {
    CoreProgram p;
    p.op(151, {3000, p.intConst(-1)});
    const int forAt = p.here();
    p.op(7, {3000, p.intConst(9), p.intConst(2)});
    p.words({codeAddress(forAt + 10)});
    p.op(305, {3000});
    p.op(8, {3000});
    p.words({codeAddress(forAt)});
    p.op(301, {3000});
    p.op(kEnd, {});
    EXPECT_EQ(p.run(), "1357911\n");
}

TEST(Flow, ForWithNegativeStepLeavesBelowTheEnd) {
    CoreProgram p;
    p.op(151, {3000, p.intConst(5)});
    const int forAt = p.here();
    p.op(7, {3000, p.intConst(2), p.intConst(-1)});
    p.words({codeAddress(forAt + 10)});
    p.op(305, {3000});
    p.op(8, {3000});
    p.words({codeAddress(forAt)});
    p.op(301, {3000});
    p.op(kEnd, {});
    EXPECT_EQ(p.run(), "4321\n");
}

TEST(Flow, RecursiveCallSeesItsOwnParameterAfterTheInnerCall) {
    // f(n) = n <= 0 ? 0 : f(n - 1) + n, with n in global cell 3010.
    CoreProgram p;
    const int zero = p.intConst(0), one = p.intConst(1), four = p.intConst(4);
    p.words({21, codeAddress(8), cellRef(3001), cellRef(one), cellRef(four)});
    p.op(301, {3001});
    p.op(kEnd, {});
    p.words({cellRef(3010), 0});  // 8: parameter list and marker
    p.op(117, {0, 3010, zero});   // 10
    p.words({1, cellRef(0), codeAddress(19)});
    p.op(23, {zero});          // 17
    p.op(91, {1, 3010, one});  // 19
    p.words({21, codeAddress(8), cellRef(2), cellRef(one), cellRef(1)});
    p.op(81, {3, 2, 3010});
    p.op(23, {3});
    EXPECT_EQ(p.run(), "10\n");
    EXPECT_EQ(core::returnDepth(), 0);
}

TEST(Flow, StringResultIsStoredBeforeTheCallerParametersAreRestored) {
    // r(s$, n) = n == 0 ? s$ : r(s$ + "x", n - 1) + s$
    CoreProgram p;
    const int zero = p.intConst(0), one = p.intConst(1), two = p.intConst(2);
    const int a = p.stringConst("a"), x = p.stringConst("x");
    p.words({21, codeAddress(9), cellRef(2000), cellRef(two), cellRef(a), cellRef(two)});
    p.op(303, {2000});
    p.op(kEnd, {});
    p.words({cellRef(7010), cellRef(3010), 0});  // 9
    p.op(101, {0, 3010, zero});                  // 12
    p.words({1, cellRef(0), codeAddress(21)});
    p.op(25, {7010});           // 19
    p.op(87, {2001, 7010, x});  // 21
    p.op(91, {1, 3010, one});
    p.words({21, codeAddress(9), cellRef(2002), cellRef(two), cellRef(2001), cellRef(1)});
    p.op(87, {2003, 2002, 7010});
    p.op(25, {2003});
    EXPECT_EQ(p.run(), "axxaxa\n");
}

TEST(Flow, ArgumentsAreCopiedInOrder) {
    // f(a, b, depth) = depth == 0 ? a * 10 + b : f(b, a, depth - 1), the inner
    // call passing the parameter cells themselves: a receives b first, then b
    // receives the new a, so f(1, 2, 1) is 22.
    CoreProgram p;
    const int zero = p.intConst(0), one = p.intConst(1), two = p.intConst(2), ten = p.intConst(10);
    const int three = p.intConst(3);
    p.words({21, codeAddress(10), cellRef(3000), cellRef(three), cellRef(one), cellRef(two), cellRef(one)});
    p.op(301, {3000});
    p.op(kEnd, {});
    p.words({cellRef(3010), cellRef(3011), cellRef(3012), 0});  // 10
    p.op(101, {0, 3012, zero});                                 // 14
    p.words({1, cellRef(0), codeAddress(31)});
    p.op(71, {1, 3010, ten});  // 21
    p.op(81, {2, 1, 3011});
    p.op(23, {2});             // 29
    p.op(91, {3, 3012, one});  // 31
    p.words({21, codeAddress(10), cellRef(4), cellRef(three), cellRef(3011), cellRef(3010), cellRef(3)});
    p.op(23, {4});
    EXPECT_EQ(p.run(), "22\n");
}

TEST(Flow, ACallWhoseCountChangesUnderItEndsTheProgramAtItsReturn) {
    // f(a) stores 0 into the call's count constant, then returns a + 1: the
    // count no longer fits the entry, so the return cannot find the word after
    // the call and the program ends there, with or without the fast paths.
    for (const bool fusion : {true, false}) {
        SCOPED_TRACE(fusion ? "fast paths" : "table handlers");
        CoreProgram p;
        const int count = p.intConst(1), zero = p.intConst(0), one = p.intConst(1);
        p.words({21, codeAddress(8), cellRef(3001), cellRef(count), cellRef(one)});  // 0
        p.op(301, {3001});                                                           // 5
        p.op(kEnd, {});                                                              // 7
        p.words({cellRef(3010), 0});                                                 // 8: parameter, marker
        p.op(151, {count, zero});                                                    // 10
        p.op(81, {1, 3010, one});                                                    // 13
        p.op(28, {1});                                                               // 17
        core::interp.fusion = fusion;
        EXPECT_EQ(p.run(), "");
        core::interp.fusion = true;
        EXPECT_EQ(cell(3001).i, 2);
        EXPECT_EQ(core::returnDepth(), 0);
    }
}

TEST(Flow, ReturnStackHolds65534Entries) {
    CoreProgram p;
    p.words({41, codeAddress(0)});
    p.run();
    EXPECT_EQ(errorCode(), 108);
    EXPECT_EQ(core::returnDepth(), 65534);
}

TEST(Flow, ReturnWithoutGosubContinues) {
    CoreProgram p;
    p.op(43, {});
    p.op(41, {});
    p.words({codeAddress(6)});
    p.op(301, {p.intConst(2)});
    p.op(kEnd, {});
    p.op(301, {p.intConst(1)});  // 6
    p.op(43, {});
    EXPECT_EQ(p.run(), "1\n2\n");
}

TEST(Flow, StopEndsWithError21) {
    CoreProgram p;
    p.op(26, {});
    p.op(301, {p.intConst(1)});
    EXPECT_EQ(p.run(), "");
    EXPECT_EQ(errorCode(), 21);
}

TEST(Flow, ReadFollowsTheDataPointerAndTypes) {
    CoreProgram p;
    p.contents.data = {{'l', 5, 0, ""}, {'f', 0, 2.5f, ""}, {'s', 0, 0, "hi"}, {'l', 9, 0, ""}};
    p.op(33, {3000});  // 5
    p.op(33, {3001});  // a float item: 0, and the pointer moves on
    p.op(35, {7000});  // "hi"
    p.words({31, plainNumber(3)});
    p.op(33, {3002});  // 9
    p.op(33, {3003});  // past the end: 0
    p.op(32, {});
    p.op(33, {3004});  // 5 again
    p.words({31, plainNumber(1)});
    p.op(34, {5000});  // 2.5
    p.op(33, {5001});  // an integer READ into a float variable gets 0
    p.op(kEnd, {});
    p.run();
    EXPECT_EQ(cell(3000).i, 5);
    EXPECT_EQ(cell(3001).i, 0);
    EXPECT_EQ(core::viewOf(cell(7000)), "hi");
    EXPECT_EQ(cell(3002).i, 9);
    EXPECT_EQ(cell(3003).i, 0);
    EXPECT_EQ(cell(3004).i, 5);
    EXPECT_EQ(cell(5000).f, 2.5f);
    EXPECT_EQ(cell(5001).i, 0);
}

}  // namespace
}  // namespace vantor::test
