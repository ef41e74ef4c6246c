// The media pack writer: entry layout, order and trailer.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "compiler/pack_writer.h"

namespace vantor::compiler {
namespace {

// Reads four bytes from `at`, lowest first, so 13 0 0 0 gives 13. Each byte is widened before its
// shift, since a byte of 128 or more shifted by 24 would not fit a signed int. The caller must
// keep at + 3 inside b.
uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// Walks the pack the way a reader does and returns (name, data) pairs.
std::vector<std::pair<std::string, std::vector<uint8_t>>> entries(const std::vector<uint8_t>& file) {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> out;
    size_t pos = u32(file, file.size() - 4);
    while (pos < file.size() - 4) {
        uint32_t nameLen = u32(file, pos);
        pos += 4;
        EXPECT_GT(nameLen, 0u);
        EXPECT_EQ(file[pos + nameLen - 1], 0) << "name is NUL-terminated";
        // nameLen counts the NUL: b.mid is stored with length 6, and 5 characters are taken.
        std::string name(reinterpret_cast<const char*>(&file[pos]), nameLen - 1);
        pos += nameLen;
        uint32_t dataLen = u32(file, pos);
        pos += 4;
        out.emplace_back(name, std::vector<uint8_t>(file.begin() + long(pos), file.begin() + long(pos + dataLen)));
        pos += dataLen;
    }
    // The loop also ends when a wrong length carries pos beyond the trailer, so only equality
    // proves that the lengths add up.
    EXPECT_EQ(pos, file.size() - 4) << "entries end exactly at the trailer";
    return out;
}

TEST(PackWriter, ImageFirstThenFilesInOrderAfterTheExecutable) {
    const std::vector<uint8_t> exe = {'E', 'X', 'E', 0, 1, 2, 3};
    const std::vector<uint8_t> image = {1, 0, 0, 0, 9};
    // The empty file stands in the middle, so a zero data length must neither end the walk nor
    // shift b.mid.
    std::vector<PackFile> files = {{"media\\Ball.BMP", {7, 7, 7}}, {"empty.dat", {}}, {"b.mid", {1}}};
    std::vector<uint8_t> out = appendPack(exe, image, files);
    ASSERT_GE(out.size(), exe.size() + 4);
    EXPECT_TRUE(std::equal(exe.begin(), exe.end(), out.begin())) << "the executable is kept byte for byte";
    EXPECT_EQ(u32(out, out.size() - 4), exe.size()) << "trailer holds the offset of the first entry";
    // The first entry: name length 13 (12 characters and the NUL), then the image.
    EXPECT_EQ(u32(out, exe.size()), std::strlen(kPackImageName) + 1);
    auto e = entries(out);
    ASSERT_EQ(e.size(), 4u);
    EXPECT_EQ(e[0].first, kPackImageName);
    EXPECT_EQ(e[0].second, image);
    EXPECT_EQ(e[1].first, "media\\Ball.BMP") << "names keep their case and path";
    EXPECT_EQ(e[1].second, files[0].data);
    EXPECT_EQ(e[2].first, "empty.dat");
    EXPECT_TRUE(e[2].second.empty());
    EXPECT_EQ(e[3].first, "b.mid");
}

TEST(PackWriter, WithoutExecutableTheTrailerIsZero) {
    std::vector<uint8_t> out = appendPack({}, {1, 2, 3, 4}, {});
    // Name length, name with NUL, data length, image and trailer make 29 bytes, with the first
    // entry at offset 0.
    EXPECT_EQ(out.size(), 4 + 13 + 4 + 4 + 4u);
    EXPECT_EQ(u32(out, out.size() - 4), 0u);
}

TEST(PackWriter, RefusesNamesAReaderCouldNotHold) {
    EXPECT_THROW(appendPack({}, {}, {{std::string(256, 'a'), {}}}), std::invalid_argument);
    EXPECT_NO_THROW(appendPack({}, {}, {{std::string(255, 'a'), {}}}));
    // The explicit length 3 keeps the inner NUL, where a plain literal would end; read up to that
    // NUL, the name would be just a.
    EXPECT_THROW(appendPack({}, {}, {{std::string("a\0b", 3), {}}}), std::invalid_argument);
}

}  // namespace
}  // namespace vantor::compiler
