// LOAD ARRAY finds a packed file before the disk (a program run from source
// has no pack of its own, so this is tested with an installed pack).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/files/media_pack.h"
#include "tests/unit/core_program.h"

namespace vantor::test {
namespace {

constexpr int kIntArray = 3100;

files::pack::Pack packWith(const std::string& name, const std::vector<uint8_t>& data) {
    files::pack::Pack pack;
    pack.entries.push_back({"program", 0, 0});
    pack.entries.push_back({name, 0, uint32_t(data.size())});
    pack.block = data;
    return pack;
}

TEST(ArrayFiles, LoadArrayReadsThePackedFileFirst) {
    const int32_t values[2] = {1234, -5};
    std::vector<uint8_t> data(8);
    std::memcpy(data.data(), values, 8);
    files::pack::install(packWith("levels\\scores.dat", data));

    CoreProgram p;
    const int zero = p.intConst(0), one = p.intConst(1);
    p.op(501, {kIntArray, p.intConst(2)});
    p.op(661, {0, kIntArray, zero});
    p.op(5001, {p.stringConst("LEVELS/Scores.dat"), 0});  // any letter case, either separator
    for (int i : {zero, one, p.intConst(2)}) {
        p.op(661, {1, kIntArray, i});
        p.op(305, {1});
    }
    p.op(kEnd, {});
    EXPECT_EQ(p.run(), "1234-50");
    EXPECT_EQ(errorCode(), 0);
    files::pack::release();
}

TEST(ArrayFiles, TheArrayIsTheWordThreeBeforeTheFirstOperand) {
    // Here that word is the destination of an assignment: a variable with no
    // array block, so the array name is not valid.
    CoreProgram p;
    p.op(501, {kIntArray, p.intConst(2)});
    p.op(151, {3000, p.intConst(0)});
    p.op(5004, {p.stringConst("never.dat"), 0});
    p.op(kEnd, {});
    p.run();
    EXPECT_EQ(errorCode(), 109);
}

}  // namespace
}  // namespace vantor::test
