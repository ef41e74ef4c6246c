// Program image loading: layout of the data block, relocation and refusals.
#include <gtest/gtest.h>

#include <cstring>

#include "runtime/core/image.h"
#include "tests/unit/test_image.h"

using namespace vantor;
using compiler::cellRef;
using compiler::codeAddress;
using compiler::DataItem;
using compiler::ImageContents;
using compiler::plainNumber;
using core::image;
using core::Word;

namespace {

// The loaded image is one global shared by the tests, so the fixture releases it after each of
// them. Without that, the cells and code of one test would still be loaded when the next one
// starts.
class ImageTest : public ::testing::Test {
protected:
    void TearDown() override { core::releaseImage(); }
};

TEST_F(ImageTest, ConstantsAndStringsLandInTheirRegions) {
    ImageContents c;
    c.intConstants = {7, -3};
    c.floatConstants = {1.5f};
    c.stringConstants = {"hello", "", "x"};
    c.stringVariables = 2;
    c.code = {259};
    // An empty return means the image loaded. The cells checked below give the start of each
    // region: 7000 string variables, 9000 integer constants, 11000 float constants, 13000 string
    // constants. Entry k of a list lands in cell start + k, so -3, the second integer, is in cell
    // 9001.
    ASSERT_EQ(test::load(c), "");
    EXPECT_EQ(image.cells[9000].i, 7);
    EXPECT_EQ(image.cells[9001].i, -3);
    EXPECT_FLOAT_EQ(image.cells[11000].f, 1.5f);
    EXPECT_STREQ(image.cells[13000].s, "hello");
    ASSERT_NE(image.cells[13001].s, nullptr) << "an empty constant is an empty string, not null";
    EXPECT_STREQ(image.cells[13001].s, "");
    EXPECT_STREQ(image.cells[13002].s, "x");
    ASSERT_NE(image.cells[7000].s, nullptr);
    ASSERT_NE(image.cells[7001].s, nullptr);
    EXPECT_EQ(image.cells[7002].s, nullptr) << "string variables beyond the header count stay null";
}

TEST_F(ImageTest, DataItemsFollowTheirPackingRules) {
    ImageContents c;
    // A 3-character string takes 8 bytes, a 2-character one 4; an empty one 4.
    c.data = {DataItem{'s', 0, 0, "abc"}, DataItem{'l', 42, 0, ""}, DataItem{'s', 0, 0, "ab"},
              DataItem{'f', 0, 2.5f, ""}, DataItem{'s', 0, 0, ""},  DataItem{'l', -1, 0, ""}};
    c.code = {259};
    ASSERT_EQ(test::load(c), "");
    ASSERT_EQ(image.dataTypes, (std::vector<char>{'s', 'l', 's', 'f', 's', 'l'}));
    // Item k is read from cell 15000 + k however many bytes the items before it took. With the
    // sizes above, the six items start at bytes 0, 8, 12, 16, 20 and 24. A wrong size for one
    // string would make the numbers after it read the wrong bytes, which is why numbers and
    // strings alternate here.
    EXPECT_STREQ(image.cells[15000].s, "abc");
    EXPECT_EQ(image.cells[15001].i, 42);
    EXPECT_STREQ(image.cells[15002].s, "ab");
    EXPECT_FLOAT_EQ(image.cells[15003].f, 2.5f);
    ASSERT_NE(image.cells[15004].s, nullptr);
    EXPECT_STREQ(image.cells[15004].s, "");
    EXPECT_EQ(image.cells[15005].i, -1);
}

// READ finds item k in DATA cell k. A letter other than l, f and s takes no
// bytes, but its item keeps its cell, so the items after it stay in theirs
// (a string item's letter never names a cell that holds a number).
TEST_F(ImageTest, AnUnknownDataLetterKeepsTheItemsAfterItInTheirCells) {
    ImageContents c;
    c.data = {DataItem{'l', 0x6968, 0, ""}, DataItem{'s', 0, 0, "zz"}};  // 0x6968: the bytes "hi\0\0"
    c.code = {259};
    auto bytes = compiler::writeImage(c);
    int32_t typesAt;
    // Header word 5, at byte 20, holds the position of the type letters, counted in 4-byte words.
    // Hence the multiplication by 4 before the first letter, 'l', is overwritten.
    std::memcpy(&typesAt, bytes.data() + 20, 4);
    bytes[size_t(typesAt) * 4] = 'x';
    std::string error;
    ASSERT_TRUE(core::loadImageBytes(bytes, error)) << error;
    EXPECT_EQ(image.cells[15000].raw, 0u);
    ASSERT_NE(image.cells[15001].s, nullptr);
    EXPECT_STREQ(image.cells[15001].s, "hi") << "the string item reads the bytes the unknown item did not take";
}

TEST_F(ImageTest, NoDataItems) {
    ImageContents c;
    c.code = {259};
    ASSERT_EQ(test::load(c), "");
    // With no items there are no type letters, and the first DATA cell stays zero.
    EXPECT_TRUE(image.dataTypes.empty());
    EXPECT_EQ(image.cells[15000].raw, 0u);
}

TEST_F(ImageTest, RelocationByStoredValue) {
    ImageContents c;
    // The unknown code first ends any run there, so the words after it are
    // relocated but never taken for instructions.
    c.code = {9999, 24999, 25000, 34999, 35000, 36999, 37000, 10000, -5, 37004};
    ASSERT_EQ(test::load(c), "");
    // Stored values are sorted by range. 10000 to 24999 name a cell after subtracting 10000, so
    // 24999 gives cell 14999. 25000 to 34999 become the plain number left after subtracting 25000.
    // From 37000 on, the rest is a word index in the code, so 37004 gives the address of word 4.
    // 9999, -5, 35000 and 36999 stay as they are and mark the edges of these ranges.
    Word* w = image.begin();
    EXPECT_EQ(w[0].n, 9999);
    EXPECT_EQ(w[1].cell, &image.cells[14999]);
    EXPECT_EQ(w[2].n, 0);
    EXPECT_EQ(w[3].n, 9999);
    EXPECT_EQ(w[4].n, 35000);
    EXPECT_EQ(w[5].n, 36999);
    EXPECT_EQ(w[6].addr, &w[0]);
    EXPECT_EQ(w[7].cell, &image.cells[0]);
    EXPECT_EQ(w[8].n, -5);
    EXPECT_EQ(w[9].addr, &w[4]);
    EXPECT_EQ(image.codeWords, 10u);
}

TEST_F(ImageTest, AJumpToTheEndOfTheStreamIsAllowed) {
    ImageContents c;
    c.code = {42, codeAddress(2)};
    ASSERT_EQ(test::load(c), "");
    // Index 2 is one past the last of the two words. It is still a valid target and becomes the
    // end pointer.
    EXPECT_EQ(image.begin()[1].addr, image.end());
}

TEST_F(ImageTest, FinalIncompleteWordIsIgnored) {
    ImageContents c;
    c.code = {259, 259};
    auto bytes = compiler::writeImage(c);
    // Two extra bytes are half a word. The word count is rounded down, so it stays at 2.
    bytes.push_back(0x12);
    bytes.push_back(0x34);
    std::string error;
    ASSERT_TRUE(core::loadImageBytes(bytes, error)) << error;
    EXPECT_EQ(image.codeWords, 2u);
}

// One way to spoil a valid image: `corrupt` edits its bytes in place, and `what` is text the
// resulting error must contain.
struct Refusal {
    const char* what;
    void (*corrupt)(std::vector<uint8_t>&);
};

// The index counts 4-byte words from the start of the buffer, and the word must already be there,
// because nothing here makes the buffer grow.
void setWord(std::vector<uint8_t>& b, size_t index, int32_t v) { std::memcpy(b.data() + 4 * index, &v, 4); }

TEST_F(ImageTest, InvalidImagesAreRefusedWithAReason) {
    const Refusal cases[] = {
        {"version", [](std::vector<uint8_t>& b) { setWord(b, 0, 2); }},
        {"header", [](std::vector<uint8_t>& b) { b.resize(40); }},
        {"bounds", [](std::vector<uint8_t>& b) { setWord(b, 7, 1 << 20); }},
        {"bounds", [](std::vector<uint8_t>& b) { setWord(b, 2, 5); }},
        {"string constant count", [](std::vector<uint8_t>& b) { setWord(b, 4, -1); }},
        {"DATA", [](std::vector<uint8_t>& b) { setWord(b, 6, 100000); }},
        {"code address",
         [](std::vector<uint8_t>& b) {
             // Header word 7 holds the position of the code in words, so it can serve directly as
             // the index of the first code word. 37050 there asks for word 50 of a stream that has
             // two.
             int32_t w7;
             std::memcpy(&w7, b.data() + 28, 4);
             setWord(b, size_t(w7), 37000 + 50);
         }},
    };
    for (const Refusal& r : cases) {
        ImageContents c;
        c.stringConstants = {"s"};
        c.code = {259, 259};
        // Each case begins with freshly written bytes, so a refusal can come from its own damage
        // and not from that of the case before.
        auto bytes = compiler::writeImage(c);
        r.corrupt(bytes);
        std::string error;
        EXPECT_FALSE(core::loadImageBytes(bytes, error)) << r.what;
        EXPECT_NE(error.find(r.what), std::string::npos) << error;
        // A refused image must not stay behind half loaded.
        EXPECT_FALSE(image.loaded());
    }
}

TEST_F(ImageTest, MissingFileFails) {
    std::string error;
    EXPECT_FALSE(core::loadImage("/nonexistent/_virtual.dat", error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
