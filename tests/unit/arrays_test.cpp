// Arrays, and READ into array elements through the element reference table.
#include <gtest/gtest.h>

#include "runtime/core/strings.h"
#include "compiler/image_writer.h"
#include "tests/unit/core_program.h"

namespace vantor::test {
namespace {

using compiler::plainNumber;

// Operand numbers choose the kind of variable: in these tests 0 to 6 are integer temporaries, 1000
// and up float ones, 2000 and up string ones. The command codes follow the same split: 501, 511
// and 521 dimension integer, float and string arrays, 561 and 571 store an element, 661, 666 and
// 671 read one.
constexpr int kIntArray = 3100, kFloatArray = 5100, kStringArray = 7100;

// Bounds are inclusive, so DIM b(2,3) holds 3 * 4 = 12 elements and the first subscript runs
// fastest.
TEST(Arrays, BoundsAreCheckedOnTheFlatIndexOnly) {
    CoreProgram p;
    const int two = p.intConst(2), three = p.intConst(3), eleven = p.intConst(11), zero = p.intConst(0);
    p.op(502, {kIntArray, two, three});                          // DIM b(2,3): 12 elements
    p.op(562, {kIntArray, p.intConst(1), two, p.intConst(42)});  // b(1,2) is flat 1 + 3*2 = 7
    p.op(661, {0, kIntArray, p.intConst(7)});                    // read flat 7 through one subscript
    p.op(301, {0});
    // Dimensioning the same array again replaces its block: the last flat index drops from 11 to
    // 10.
    p.op(501, {kIntArray, p.intConst(10)});  // DIM a(10)
    p.op(561, {kIntArray, p.intConst(10), p.intConst(5)});
    p.op(661, {1, kIntArray, p.intConst(10)});
    p.op(301, {1});
    // Flat 11 was the last element of the earlier 12, so error 102 here also shows that the new
    // size is the one checked.
    p.op(561, {kIntArray, eleven, zero});  // a(11): error 102
    // The error ends the run, so 99 must not appear in the output.
    p.op(301, {p.intConst(99)});
    p.op(kEnd, {});
    EXPECT_EQ(p.run(), "42\n5\n");
    EXPECT_EQ(errorCode(), 102);
}

// Each dimension has 11 elements, so a(11,0) is flat 11 + 11 * 0 = 11 and a(0,1) is flat 0 + 11 *
// 1 = 11. That is well inside the 121 elements, hence no error.
TEST(Arrays, SubscriptBeyondItsBoundReachesAnotherElement) {
    CoreProgram p;
    const int ten = p.intConst(10), zero = p.intConst(0), one = p.intConst(1);
    p.op(512, {kFloatArray, ten, ten});                                  // DIM a#(10,10)
    p.op(567, {kFloatArray, p.intConst(11), zero, p.floatConst(2.5f)});  // a(11,0) is a(0,1)
    p.op(667, {1000, kFloatArray, zero, one});
    p.op(302, {1000});
    p.op(kEnd, {});
    EXPECT_EQ(p.run(), "2.5\n");
    EXPECT_EQ(errorCode(), 0);
}

TEST(Arrays, StringElementsAndRedimension) {
    CoreProgram p;
    const int zero = p.intConst(0), one = p.intConst(1), four = p.intConst(4);
    p.op(521, {kStringArray, four});
    p.op(571, {kStringArray, one, p.stringConst("abc")});
    p.op(671, {2000, kStringArray, one});
    p.op(303, {2000});
    p.op(671, {2001, kStringArray, zero});  // never assigned: one space
    p.op(234, {0, 2001});
    p.op(301, {0});
    p.op(521, {kStringArray, four});  // re-DIM releases the old strings
    // Element 1 held "abc" before the second DIM. It now reads as the same one space as an element
    // never assigned, so 234 gives 1 again.
    p.op(671, {2002, kStringArray, one});
    p.op(234, {1, 2002});
    p.op(301, {1});
    p.op(kEnd, {});
    EXPECT_EQ(p.run(), "abc\n1\n1\n");
}

TEST(Arrays, WithoutABlockReadsGiveZeroAndWritesAreIgnored) {
    CoreProgram p;
    const int one = p.intConst(1);
    p.op(501, {kIntArray, p.intConst(3)});
    p.op(561, {kIntArray, one, p.intConst(7)});
    p.op(506, {kIntArray});  // UNDIM
    p.op(561, {kIntArray, one, p.intConst(8)});
    // Gives 0: neither the 7 stored before UNDIM nor the 8 written after it may show up.
    p.op(661, {0, kIntArray, one});
    p.op(301, {0});
    p.op(671, {2000, kStringArray, one});  // never dimensioned
    p.op(303, {2000});
    p.op(501, {kIntArray, p.intConst(3)});  // a fresh block is zero
    p.op(661, {1, kIntArray, one});
    p.op(301, {1});
    p.op(kEnd, {});
    EXPECT_EQ(p.run(), "0\n \n0\n");
    EXPECT_EQ(errorCode(), 0);
}

TEST(Arrays, DimOfANegativeSizeIsNotEnoughMemory) {
    CoreProgram p;
    p.op(501, {kIntArray, p.intConst(-2)});
    p.op(kEnd, {});
    p.run();
    EXPECT_EQ(errorCode(), 101);

    // 65536 * 65536 * 65536 is 2^48 elements. Cut to 32 bits that product is 0, so a size computed
    // too narrowly would look small instead of failing with 101.
    CoreProgram overflow;
    const int big = overflow.intConst(65535);
    overflow.op(503, {kIntArray, big, big, big});
    overflow.op(kEnd, {});
    overflow.run();
    EXPECT_EQ(errorCode(), 101);
}

// Reading an element into a temporary also records which element it came from; a READ into that
// temporary then stores into the element. The data records are taken in order, one for each READ.
TEST(Arrays, ReadStoresIntoTheElementTheTemporaryNames) {
    CoreProgram p;
    p.contents.data = {{'l', 11, 0, ""}, {'f', 0, 1.5f, ""}, {'s', 0, 0, "txt"}, {'l', 12, 0, ""}};
    const int two = p.intConst(2);
    p.op(501, {kIntArray, p.intConst(3)});
    p.op(511, {kFloatArray, p.intConst(3)});
    p.op(521, {kStringArray, p.intConst(3)});
    p.op(661, {5, kIntArray, two});  // names a(2) through temporary 5
    p.op(33, {5});
    p.op(666, {1005, kFloatArray, two});
    p.op(34, {1005});
    p.op(671, {2005, kStringArray, two});
    p.op(35, {2005});
    p.op(33, {6});  // temporary 6 names no element: nothing stored
    // Read afresh into another temporary, so the 11 must come from the array itself and not from
    // temporary 5. It also shows that the second integer record, 12, did not land here.
    p.op(661, {0, kIntArray, two});
    p.op(301, {0});
    p.op(666, {1000, kFloatArray, two});
    p.op(302, {1000});
    p.op(671, {2000, kStringArray, two});
    p.op(303, {2000});
    p.op(kEnd, {});
    EXPECT_EQ(p.run(), "11\n1.5\ntxt\n");
}

// Temporary 2005 still names element 1 when 526 releases the array. The READ that follows must
// drop that stale reference without raising an error.
TEST(Arrays, ReadAfterUndimDoesNotReachTheFreedBlock) {
    CoreProgram p;
    p.contents.data = {{'s', 0, 0, "late"}};
    const int one = p.intConst(1);
    p.op(521, {kStringArray, p.intConst(3)});
    p.op(671, {2005, kStringArray, one});
    p.op(526, {kStringArray});
    p.op(35, {2005});
    p.op(kEnd, {});
    p.run();
    EXPECT_EQ(errorCode(), 0);
}

}  // namespace
}  // namespace vantor::test
