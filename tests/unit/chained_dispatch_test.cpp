// The decoded stream: chained handlers and fused pairs must run exactly as the
// single instructions would, and every instruction is still counted.
#include <gtest/gtest.h>

#include "runtime/core/interpreter.h"
#include "compiler/codegen.h"
#include "compiler/image_writer.h"
#include "tests/unit/core_program.h"

namespace vantor::test {
namespace {

using compiler::codeAddress;

// The program is laid out by hand, so jump targets are word positions: an instruction takes one
// word for its code and one for each operand. The addition at 5 has three operands and fills words
// 5 to 8, which puts the assignment at 9. Adding or removing an operand shifts everything after
// it, and each codeAddress() must follow.
TEST(ChainedDispatch, AJumpToTheSecondHalfOfAFusedPairRunsOnlyThatHalf) {
    CoreProgram p;
    const int x = 3000;
    p.op(151, {1, p.intConst(41)});                       // 0: temporary 1 = 41
    // Enters between the two halves that otherwise run one after the other. Running the addition
    // here as well would replace the 41 in temporary 1 with x + 1.
    p.words({42, codeAddress(9)});                        // 3: GOTO the assignment half
    p.op(81, {1, x, p.intConst(1)});                      // 5: temporary 1 = x + 1 ...
    p.op(151, {x, 1});                                    // 9: ... x = temporary 1
    p.op(305, {x});                                       // 12
    p.op(115, {2, x, p.intConst(43)});                    // 14: x < 43 ...
    // The last word is where IF goes when the cell is zero. With x at 41 or 42 the comparison
    // holds and control falls through to the GOTO at 21; at 43 it jumps to the end.
    p.words({1, compiler::cellRef(2), codeAddress(23)});  // 18: ... IF
    p.words({42, codeAddress(5)});                        // 21
    p.op(kEnd, {});                                       // 23
    // 41 comes from the jump into the second half, 42 and 43 from passes through the whole pair.
    EXPECT_EQ(p.run(), "414243");
    // The first pass runs 7 instructions (0, 3, 9, 12, 14, 18, 21), the second 6 (5, 9, 12, 14,
    // 18, 21), the third 5 because IF leaves the loop, and END is one more: 7 + 6 + 5 + 1 = 19.
    // The addition and assignment count as two even when they run as a pair.
    EXPECT_EQ(core::interp.executed, 19u);
}

// Kept at namespace scope so that the captureless lambda in the next test can count into it.
int drawQueueChecks = 0;

TEST(ChainedDispatch, ManualRefreshStillChecksTheDrawQueueEvery201Instructions) {
    CoreProgram p;
    const int n = 3000;
    p.op(403, {});                                        // 0: SYNC ON
    p.op(81, {n, n, p.intConst(1)});                      // 1
    // Still holds at n = 5000 and fails first at 5001, so the loop makes 5000 full passes before
    // the one that leaves.
    p.op(117, {0, n, p.intConst(5000)});                  // 5
    p.words({1, compiler::cellRef(0), codeAddress(14)});  // 9
    p.words({42, codeAddress(1)});                        // 12
    p.op(kEnd, {});                                       // 14
    // The counter outlives the test body, so a repeated run in the same process would otherwise
    // start from the old total.
    drawQueueChecks = 0;
    p.onStart = [] {
        core::interp.drawQueueSize = [] {
            ++drawQueueChecks;
            return int32_t(0);
        };
    };
    p.run();
    const uint64_t manual = core::interp.executed - 1;  // after SYNC ON
    // A full pass is four instructions: add, compare, IF, GOTO. The leaving pass skips the GOTO,
    // and END makes up its fourth, giving 20004.
    EXPECT_EQ(manual, 5000u * 4 + 4);                   // 5000 passes, the leaving pass and END
    // The two bounds allow a check every 201 or 202 instructions. For 20004 both divisions round
    // down to 99, so exactly 99 checks pass; changing the loop length can widen or shift that
    // window.
    EXPECT_GE(drawQueueChecks, int(manual / 202));
    EXPECT_LE(drawQueueChecks, int(manual / 201));
}

// Each program runs with the fast paths (fused and linked steps, checked
// calls) and through the table handlers alone; both runs must print the same
// and execute the same number of instructions.
struct ReferenceCase {
    const char* what;
    const char* source;
};

// Each source must print something, since an empty result fails the test. In the last program the
// numbers are tied to the return stack: below nests until level is 10, which leaves 10 GOSUB
// entries, so dive(11) takes entry 11 and n equals the depth in every further call. It prints at n
// = 65534, and the call after that overflows. Changing the nesting limit means changing the first
// argument of dive by the same amount.
const ReferenceCase kReferenceCases[] = {
    {"integer operations feeding assignments and IFs",
     "s = 0 : t = 5\n"
     "for i = 1 to 300\n"
     "  s = s + i * 3 : t = 7 - t * 2 : u = i * 2 - s : v = (i and 6) or 1\n"
     "  if s > 1000 then s = s - 999\n"
     "  if t <= -100 or t >= 100 then t = t / 7\n"
     "  if i = 150 then print s; \" \"; t; \" \"; u; \" \"; v\n"
     "next i\n"
     "print s; \" \"; t\n"},
    {"float and mixed operations, linked either side",
     "x# = 0.0 : y# = 1.0 : n = 3\n"
     "for i = 1 to 200\n"
     "  x# = x# * 0.5 + y# : y# = 2 * y# - 1.5 : z# = n - x# * 2\n"
     "  w# = 1.25 + i * 0.5 : n = i * 2 + n / 3\n"
     "  if y# > 100.0 then y# = 1.0\n"
     "  if x# < n then n = n - 1\n"
     "next i\n"
     "print x#; \" \"; y#; \" \"; z#; \" \"; w#; \" \"; n\n"},
    {"recursion, calls of 0 to 5 arguments, number and string functions calling each other",
     "print fib(15); \" \"; sum5(1, 2, 3, 4, 5); \" \"; none(); \" \"; four(1, 2, 3, 4)\n"
     "print mixa(3); \" \"; mixs$(\"x\", 2); \" \"; scale#(1.5, 3)\n"
     "end\n"
     "function fib(n)\n"
     "  if n < 2 then exitfunction n\n"
     "endfunction fib(n - 1) + fib(n - 2)\n"
     "function sum5(a, b, c, d, e)\n"
     "  if a = 0 then exitfunction b + c + d + e\n"
     "endfunction sum5(a - 1, b * 2, c, d, e) + a\n"
     "function none()\n"
     "endfunction 9\n"
     "function four(a, b, c, d)\n"
     "  if a > 3 then exitfunction a * 1000 + b * 100 + c * 10 + d\n"
     "endfunction four(a + 1, d, b, c)\n"
     "function mixa(n)\n"
     "  if n = 0 then exitfunction 0\n"
     "  t$ = mixs$(\"y\", n - 1)\n"
     "endfunction n * 100 + len(t$)\n"
     "function mixs$(s$, n)\n"
     "  if n = 0 then exitfunction s$\n"
     "  v = mixa(n)\n"
     "endfunction s$ + str$(v) + str$(n)\n"
     "function scale#(x#, n)\n"
     "  if n = 0 then exitfunction x#\n"
     "endfunction scale#(x# * 2.0, n - 1) + n\n"},
    {"calls as arguments of calls, float operations feeding calls, calls without a result",
     "print ack(2, 3); \" \"; halve#(40.0, 3); \" \"; deep(300)\n"
     "show(6, 7) : show(ack(1, 1), 2)\n"
     "end\n"
     "function ack(m, n)\n"
     "  if m = 0 then exitfunction n + 1\n"
     "  if n = 0 then exitfunction ack(m - 1, 1)\n"
     "  n = ack(m, n - 1)\n"
     "endfunction ack(m - 1, n)\n"
     "function halve#(x#, n)\n"
     "  if n = 0 then exitfunction x#\n"
     "endfunction halve#(x# * 0.5, n - 1) + n\n"
     "function deep(n)\n"
     "  if n = 0 then exitfunction 0\n"
     "endfunction deep(n - 1) + 1\n"
     "function show(a, b)\n"
     "  print a * b\n"
     "endfunction\n"},
    {"operations returned directly (integer, float, mixed, either return), checked callees of a caller "
     "with a string parameter, calls made under GOSUB inside and outside functions",
     "print plus1(5); \" \"; plus1(150); \" \"; half#(3.0); \" \"; half#(30.0); \" \"; mixed#(3, 2.5)\n"
     "print back(4); \" \"; wrap$(\"q\", 3); \" \"; viagosub(3)\n"
     "gosub sub\n"
     "end\n"
     "sub:\n"
     "print plus1(7) + back(3)\n"
     "return\n"
     "function plus1(n)\n"
     "  if n > 100 then exitfunction n - 100\n"
     "endfunction n + 1\n"
     "function half#(x#)\n"
     "  if x# > 10.0 then exitfunction x# * 0.5\n"
     "endfunction x# + 1.5\n"
     "function mixed#(n, x#)\n"
     "endfunction n * x#\n"
     "function back(n)\n"
     "  if n = 0 then exitfunction 0\n"
     "  t = back(n - 1)\n"
     "endfunction t + n * plus1(n)\n"
     "function wrap$(s$, n)\n"
     "  if n = 0 then exitfunction s$\n"
     "  k = plus1(n) + back(n)\n"
     "endfunction wrap$(s$ + str$(k), n - 1)\n"
     "function viagosub(n)\n"
     "  r = 0\n"
     "  gosub inner\n"
     "  exitfunction r + n\n"
     "inner:\n"
     "  r = plus1(n) * 10 + back(n)\n"
     "  return\n"
     "endfunction 0\n"},
    {"checked calls under GOSUB entries up to the last entry of the return stack (the next call overflows)",
     "gosub below\n"
     "print \"not reached\"\n"
     "end\n"
     "below:\n"
     "level = level + 1\n"
     "if level < 10 then gosub below\n"
     "print dive(11)\n"
     "return\n"
     "function dive(n)\n"
     "  if n = 65534 then print n\n"
     "endfunction dive(n + 1)\n"},
};

// Loads the image, runs it in the chosen mode and returns a copy of the printed text, so the next
// run can clear the shared buffer without touching this result. The instruction count goes out
// through executed. The image is released at the end, which lets the same contents be loaded again
// for the other mode.
std::string runCompiled(const compiler::ImageContents& image, bool fusion, uint64_t& executed) {
    // A fatal ASSERT cannot be used here because the function returns a value; a load error is
    // recorded and the run goes on.
    EXPECT_EQ(load(image), "");
    core::console::setScreenSink([](std::string_view text, bool newline) {
        printedText() += text;
        if (newline) printedText() += '\n';
    });
    printedText().clear();
    core::interp.fusion = fusion;
    startRun();
    runSlices(100000);
    // The interpreter is shared by all tests, so the switch goes back to the fast paths and a
    // reference run does not slow or change later ones.
    core::interp.fusion = true;
    executed = core::interp.executed;
    core::releaseImage();
    return printedText();
}

TEST(ChainedDispatch, FastPathsAgreeWithTheTableHandlers) {
    for (const ReferenceCase& c : kReferenceCases) {
        // Adds the case's description to failures, including those raised inside runCompiled.
        SCOPED_TRACE(c.what);
        compiler::CompileResult compiled = compiler::compileSource(c.source, "t.vtr");
        ASSERT_TRUE(compiled.ok) << compiled.diagnostics;
        uint64_t fastCount = 0, referenceCount = 0;
        const std::string fast = runCompiled(compiled.image, true, fastCount);
        const std::string reference = runCompiled(compiled.image, false, referenceCount);
        // Without this, two runs that both printed nothing would count as agreeing.
        EXPECT_FALSE(fast.empty());
        EXPECT_EQ(fast, reference);
        // Equal text is not enough: a fused step that counted as one instruction would print the
        // same but give a lower count.
        EXPECT_EQ(fastCount, referenceCount);
    }
}

}  // namespace
}  // namespace vantor::test
