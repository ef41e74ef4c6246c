// The decoded stream: chained handlers and fused pairs must run exactly as the
// single instructions would, and every instruction is still counted.
#include <gtest/gtest.h>

#include "compiler/image_writer.h"
#include "runtime/core/interpreter.h"
#include "tests/unit/core_program.h"

namespace vantor::test {
namespace {

using compiler::codeAddress;

TEST(ChainedDispatch, AJumpToTheSecondHalfOfAFusedPairRunsOnlyThatHalf) {
    CoreProgram p;
    const int x = 3000;
    p.op(151, {1, p.intConst(41)});            // 0: temporary 1 = 41
    p.words({42, codeAddress(9)});              // 3: GOTO the assignment half
    p.op(81, {1, x, p.intConst(1)});            // 5: temporary 1 = x + 1 ...
    p.op(151, {x, 1});                          // 9: ... x = temporary 1
    p.op(305, {x});                             // 12
    p.op(115, {2, x, p.intConst(43)});          // 14: x < 43 ...
    p.words({1, compiler::cellRef(2), codeAddress(23)});  // 18: ... IF
    p.words({42, codeAddress(5)});              // 21
    p.op(kEnd, {});                             // 23
    EXPECT_EQ(p.run(), "414243");
    EXPECT_EQ(core::interp.executed, 19u);
}

int drawQueueChecks = 0;

TEST(ChainedDispatch, ManualRefreshStillChecksTheDrawQueueEvery201Instructions) {
    CoreProgram p;
    const int n = 3000;
    p.op(403, {});                                      // 0: SYNC ON
    p.op(81, {n, n, p.intConst(1)});                    // 1
    p.op(117, {0, n, p.intConst(5000)});                // 5
    p.words({1, compiler::cellRef(0), codeAddress(14)});  // 9
    p.words({42, codeAddress(1)});                      // 12
    p.op(kEnd, {});                                     // 14
    drawQueueChecks = 0;
    p.onStart = [] {
        core::interp.drawQueueSize = [] {
            ++drawQueueChecks;
            return int32_t(0);
        };
    };
    p.run();
    const uint64_t manual = core::interp.executed - 1;  // after SYNC ON
    EXPECT_EQ(manual, 5000u * 4 + 4);  // 5000 passes, the leaving pass and END
    EXPECT_GE(drawQueueChecks, int(manual / 202));
    EXPECT_LE(drawQueueChecks, int(manual / 201));
}

}  // namespace
}  // namespace vantor::test
