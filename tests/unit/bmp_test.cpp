// BMP reading (through the platform reader) and writing (our fixed layout).
#include "runtime/platform/bmp.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "tests/unit/scratch_dir.h"

using namespace vantor::platform;

namespace {

// The last byte is widened before its shift because a byte promoted to int could be shifted into
// the sign bit. Nothing checks the range, so callers need at + 3 to lie inside the buffer.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t le16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

// Low byte first, the order that le32 reads back.
void put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void put16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

// A BMP with a 40-byte info header; `rows` are already padded, in file order.
std::vector<uint8_t> bmpFile(int32_t w, int32_t h, uint16_t bits, const std::vector<uint32_t>& palette,
                             const std::vector<uint8_t>& rows) {
    std::vector<uint8_t> b = {'B', 'M'};
    // Pixel data starts right after the file header, the info header and the palette: with three
    // colours at 14 + 40 + 12 = 66.
    const uint32_t offset = 14 + 40 + uint32_t(palette.size()) * 4;
    put32(b, offset + uint32_t(rows.size()));
    put32(b, 0);
    put32(b, offset);
    put32(b, 40);
    put32(b, uint32_t(w));
    // The cast keeps the sign bits: a height of -2 is written as 0xFFFFFFFE, which a reader takes
    // as a top-down picture of two rows.
    put32(b, uint32_t(h));
    put16(b, 1);
    put16(b, bits);
    put32(b, 0);
    put32(b, uint32_t(rows.size()));
    put32(b, 0);
    put32(b, 0);
    put32(b, uint32_t(palette.size()));
    put32(b, 0);
    // An entry 0xRRGGBB goes out as blue, green, red, zero, which is the order of a BMP colour
    // table.
    for (uint32_t c : palette) put32(b, c);
    b.insert(b.end(), rows.begin(), rows.end());
    return b;
}

}  // namespace

TEST(Bmp, WriterLayout) {
    // Width 100: image size is ((100 + 7) / 8) x height x 24 = 13 x h x 24,
    // larger than the 300-byte rows it holds.
    struct Case {
        int w, h;
        uint32_t imageSize;
    } cases[] = {{100, 3, 13 * 3 * 24}, {8, 2, 1 * 2 * 24}, {1, 1, 24}, {17, 5, 3 * 5 * 24}};
    // The size formula can exceed the padded rows by a lot: 17 x 5 gives 3 * 5 * 24 = 360 bytes
    // for rows that need 5 * 52 = 260. The file is then 54 + 360 = 414 bytes long.
    for (const Case& c : cases) {
        auto s = Surface::create(c.w, c.h, PixelFormat::forDepth(16));
        ASSERT_TRUE(s);
        const auto f = bmp::encode(*s);
        // Fatal on a mismatch, so that the header reads below stay inside the buffer.
        ASSERT_EQ(f.size(), 54 + c.imageSize);
        EXPECT_EQ(f[0], 'B');
        EXPECT_EQ(f[1], 'M');
        EXPECT_EQ(le32(f, 2), 54 + c.imageSize);
        EXPECT_EQ(le32(f, 6), 0u);
        EXPECT_EQ(le32(f, 10), 54u);
        EXPECT_EQ(le32(f, 14), 40u);
        EXPECT_EQ(le32(f, 18), uint32_t(c.w));
        EXPECT_EQ(le32(f, 22), uint32_t(c.h));
        EXPECT_EQ(le16(f, 26), 1);
        // The surface is 16-bit, yet the file has 24 bits per pixel whatever the depth of its
        // source.
        EXPECT_EQ(le16(f, 28), 24);
        EXPECT_EQ(le32(f, 30), 0u);
        EXPECT_EQ(le32(f, 34), c.imageSize);
        for (size_t at : {38, 42, 46, 50}) EXPECT_EQ(le32(f, at), 0u);
    }
}

TEST(Bmp, WriterPixelsBottomUpWithZeroTail) {
    auto s = Surface::create(3, 2, PixelFormat::forDepth(32));
    s->setPixel(0, 0, 0x112233);
    s->setPixel(2, 0, 0x445566);
    s->setPixel(1, 1, 0xA0B0C0);
    const auto f = bmp::encode(*s);
    // Row size 12 (9 bytes + 3 padding); the bottom row (y = 1) comes first.
    const uint8_t bottom[] = {0, 0, 0, 0xC0, 0xB0, 0xA0, 0, 0, 0, 0, 0, 0};
    const uint8_t top[] = {0x33, 0x22, 0x11, 0, 0, 0, 0x66, 0x55, 0x44, 0, 0, 0};
    EXPECT_EQ(std::memcmp(f.data() + 54, bottom, 12), 0);
    EXPECT_EQ(std::memcmp(f.data() + 66, top, 12), 0);
    // For 3 x 2 the image size is 1 * 2 * 24 = 48 bytes. The two rows fill offsets 54 to 77, and
    // the tail from 78 to 101 must be zero.
    for (size_t i = 78; i < f.size(); ++i) ASSERT_EQ(f[i], 0) << i;
}

// Width 13 makes rows of 39 bytes plus one of padding. The image size is 2 * 7 * 24 = 336 against
// 280 bytes of rows, so decoding must also cope with the unused tail.
TEST(Bmp, RoundTripInEveryDepth) {
    for (int bits : {16, 24, 32}) {
        const PixelFormat fmt = PixelFormat::forDepth(bits);
        auto s = Surface::create(13, 7, fmt);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 13; ++x) s->setPixel(x, y, rgbToPixel(fmt, uint32_t(x * 19 + y * 40) * 0x010203u));
        // The comparison is with the pixels already stored in the surface. At 16 bits the colour
        // loss therefore happens before encoding, and widening to 24 bits and back must lose
        // nothing more.
        std::string error;
        auto back = bmp::decode(bmp::encode(*s), fmt, error);
        ASSERT_TRUE(back) << error;
        ASSERT_EQ(back->width(), 13);
        ASSERT_EQ(back->height(), 7);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 13; ++x) ASSERT_EQ(back->pixel(x, y), s->pixel(x, y)) << bits << " " << x << "," << y;
    }
    // Through a file, replacing an existing one.
    const vantor::test::ScratchDir dir("vantor-bmp");
    const std::string path = (dir / "picture.bmp").string();
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fputs("old content that is longer than nothing", f);
        std::fclose(f);
    }
    auto s = Surface::create(4, 4, PixelFormat::forDepth(24));
    s->setPixel(3, 3, 0xFEDCBA);
    ASSERT_TRUE(bmp::save(*s, path));
    std::string error;
    auto back = bmp::load(path, PixelFormat::forDepth(24), error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->pixel(3, 3), 0xFEDCBAu);
    // A directory that does not exist makes save return false.
    EXPECT_FALSE(bmp::save(*s, "/nonexistent-dir/x.bmp"));
}

TEST(Bmp, ReadsPalettedAndTopDownPictures) {
    // 8-bit, 3 x 2, bottom-up: palette 0 red, 1 green, 2 blue; rows padded to 4.
    const std::vector<uint32_t> palette = {0xFF0000, 0x00FF00, 0x0000FF};
    // The first row in the file is y = 1, so its indices 2, 1, 0 are blue, green and red. The
    // second is the top row, whose last index 1 makes pixel (2, 0) green. The fourth byte of each
    // row is padding.
    const auto paletted = bmpFile(3, 2, 8, palette, {2, 1, 0, 0, /* top row: */ 0, 0, 1, 0});
    // 24-bit top-down (negative height), 2 x 2.
    const auto topDown =
        bmpFile(2, -2, 24, {}, {0xFF, 0, 0, 0, 0xFF, 0, 0, 0, /* row 1 */ 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0});
    std::string error;
    auto a = bmp::decode(paletted, PixelFormat::forDepth(32), error);
    ASSERT_TRUE(a) << error;
    EXPECT_EQ(a->pixel(0, 0), 0xFF0000u);
    EXPECT_EQ(a->pixel(2, 0), 0x00FF00u);
    EXPECT_EQ(a->pixel(0, 1), 0x0000FFu);
    EXPECT_EQ(a->pixel(1, 1), 0x00FF00u);
    // With a negative height the first row in the file is y = 0. Each row is two pixels of blue,
    // green, red bytes and two bytes of padding.
    auto b = bmp::decode(topDown, PixelFormat::forDepth(16), error);
    ASSERT_TRUE(b) << error;
    // Decoding converts to the requested 16-bit format with 5, 6 and 5 bits: full blue is the low
    // five bits, green the middle six and red the top five.
    EXPECT_EQ(b->pixel(0, 0), 0x001Fu);  // blue
    EXPECT_EQ(b->pixel(1, 0), 0x07E0u);  // green
    EXPECT_EQ(b->pixel(0, 1), 0xF800u);  // red
    EXPECT_EQ(b->pixel(1, 1), 0xFFFFu);  // white
}

// Most cases alter one thing in a picture that is otherwise well formed. Each must be refused with
// an error text that is not empty.
TEST(Bmp, MalformedInputGivesAnErrorNotACrash) {
    const auto good = bmpFile(4, 4, 24, {}, std::vector<uint8_t>(48, 0x7F));
    auto truncated = good;
    // Leaves 6 of the 48 pixel bytes after the 54 bytes of headers.
    truncated.resize(60);
    auto badMagic = good;
    badMagic[0] = 'X';
    // The rows would need 100000 * 100000 * 3 bytes, a product beyond 32 bits, while only 48 bytes
    // follow the header.
    auto huge = bmpFile(100000, 100000, 24, {}, std::vector<uint8_t>(48, 0));
    // Both sides are at the limit of a surface, but no pixel data follows the header.
    auto wide = bmpFile(Surface::kMaxSide, Surface::kMaxSide, 32, {}, {});
    auto zero = bmpFile(0, 4, 24, {}, std::vector<uint8_t>(48, 0));
    auto badHeader = good;
    // Byte 14 starts the info header's size, which changes from 40 to 17.
    badHeader[14] = 17;
    auto badBits = good;
    // Byte 28 is the low byte of the bits per pixel, which change from 24 to 13.
    badBits[28] = 13;
    auto badPaletteOffset = bmpFile(2, 2, 8, {0, 0}, {0, 1, 0, 0, 1, 0, 0, 0});
    // The pixel offset becomes 0xFFFF, far past the end of a file of 62 + 8 = 70 bytes.
    badPaletteOffset[10] = 0xFF;
    badPaletteOffset[11] = 0xFF;
    const std::vector<std::vector<uint8_t>> cases = {{},   {'B', 'M'}, truncated, badMagic, huge,
                                                     wide, zero,       badHeader, badBits,  badPaletteOffset};
    for (size_t i = 0; i < cases.size(); ++i) {
        std::string error;
        EXPECT_FALSE(bmp::decode(cases[i], PixelFormat::forDepth(16), error)) << i;
        EXPECT_FALSE(error.empty()) << i;
    }
    std::string error;
    // The unaltered picture must still decode, so the refusals above come from the changes and not
    // from the base file.
    EXPECT_TRUE(bmp::decode(good, PixelFormat::forDepth(16), error)) << error;
    EXPECT_FALSE(bmp::load("/nonexistent/file.bmp", PixelFormat::forDepth(16), error));
}
