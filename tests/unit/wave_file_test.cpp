// The wave file reader: the chunk walk, the formats a sound accepts, and
// refusal of malformed files.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/media/wave_file.h"

using namespace vantor::media;

namespace {

using Bytes = std::vector<uint8_t>;

// RIFF numbers are stored low byte first: 0x01020304 becomes 04 03 02 01.
void put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void put16(Bytes& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
// A claimedSize of zero or more changes only the size field; body and padding follow the real
// length. An odd body of 3 bytes gets a size field of 3 but takes 4 bytes in the file. The
// parameter is 64 bits wide so that 0xFFFFFFF0 stays positive and is not taken for the default.
Bytes chunk(const char* id, const Bytes& body, int64_t claimedSize = -1) {
    Bytes b(id, id + 4);
    put32(b, claimedSize < 0 ? uint32_t(body.size()) : uint32_t(claimedSize));
    b.insert(b.end(), body.begin(), body.end());
    if (body.size() % 2) b.push_back(0);
    return b;
}
// Builds the 16 basic bytes, then cuts them or extends them with zeros to bodySize. At 14 the bit
// count, which is last, is lost; at 18 two zero bytes follow it. The derived fields agree with the
// others: 2 channels of 16 bits at 44100 give 176400 bytes per second and a block size of 4.
Bytes fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, int bodySize = 16) {
    Bytes b;
    put16(b, tag);
    put16(b, channels);
    put32(b, rate);
    put32(b, rate * channels * bits / 8);
    put16(b, uint16_t(channels * bits / 8));
    put16(b, bits);
    b.resize(size_t(bodySize));
    return b;
}
// RIFF header around chunks; the RIFF size counts them unless given.
Bytes riff(const std::vector<Bytes>& chunks, const char* form = "WAVE", int64_t claimedSize = -1) {
    Bytes body(form, form + 4);
    for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
    Bytes b{'R', 'I', 'F', 'F'};
    // The size covers the form name and the chunks, but not the 8 bytes of "RIFF" and the size
    // field itself.
    put32(b, claimedSize < 0 ? uint32_t(body.size()) : uint32_t(claimedSize));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}
Bytes samples(size_t n) {
    Bytes b(n);
    // Multiplying by the odd number 7 gives 256 different bytes before repeating, so shifted or
    // misplaced sample data does not compare equal.
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 7);
    return b;
}
// The 40 bytes are the 16 basic ones, a 2-byte extension size and the 22 bytes it counts. The
// sub-format starts at offset 24, and its first byte takes over the role of the format tag: the
// cases use 1 for PCM and 3 for float. Bytes 18 to 23 stay zero.
Bytes extensible(uint8_t subFormatFirstByte) {
    Bytes b = fmt(wave::kFormatExtensible, 2, 22050, 16, 40);
    b[16] = 22;  // extension size
    const uint8_t guid[16] = {subFormatFirstByte, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    std::copy(guid, guid + 16, b.begin() + 24);
    return b;
}

// One file with the values parse() must report for it; dataBytes is the length after the cut to
// whole frames, not the size in the chunk header.
struct Accepted {
    const char* name;
    Bytes file;
    uint16_t channels, bits;
    uint32_t rate;
    size_t dataBytes;
};

TEST(WaveFile, ReadsPcmInEveryAcceptedLayout) {
    const std::vector<Accepted> cases = {
        {"8-bit mono", riff({chunk("fmt ", fmt(1, 1, 8000, 8)), chunk("data", samples(100))}), 1, 8, 8000, 100},
        {"16-bit stereo", riff({chunk("fmt ", fmt(1, 2, 44100, 16)), chunk("data", samples(64))}), 2, 16, 44100, 64},
        {"8-bit stereo", riff({chunk("fmt ", fmt(1, 2, 11025, 8)), chunk("data", samples(10))}), 2, 8, 11025, 10},
        // An odd-sized chunk is padded to an even length before the next one.
        {"odd chunk first",
         riff({chunk("LIST", samples(3)), chunk("fmt ", fmt(1, 1, 22050, 16)), chunk("data", samples(8))}), 1, 16,
         22050, 8},
        {"data before fmt", riff({chunk("data", samples(6)), chunk("fmt ", fmt(1, 1, 100, 16))}), 1, 16, 100, 6},
        {"18-byte fmt", riff({chunk("fmt ", fmt(1, 1, 8000, 16, 18)), chunk("data", samples(4))}), 1, 16, 8000, 4},
        {"extensible PCM", riff({chunk("fmt ", extensible(1)), chunk("data", samples(16))}), 2, 16, 22050, 16},
        // Sample data is cut to whole frames.
        {"partial frame", riff({chunk("fmt ", fmt(1, 2, 8000, 16)), chunk("data", samples(11))}), 2, 16, 8000, 8},
        // Chunks after the first fmt and data are not looked at.
        {"second data ignored",
         riff({chunk("fmt ", fmt(1, 1, 8000, 8)), chunk("data", samples(5)), chunk("data", samples(50))}), 1, 8, 8000,
         5},
    };
    for (const Accepted& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        const auto w = wave::parse(c.file, &why);
        // Stops the test here, because the checks below dereference the result.
        ASSERT_TRUE(w) << why;
        EXPECT_TRUE(wave::playable(*w, &why)) << why;
        EXPECT_EQ(w->channels, c.channels);
        EXPECT_EQ(w->bitsPerSample, c.bits);
        EXPECT_EQ(w->sampleRate, c.rate);
        // In the partial frame case, 11 bytes with a block size of 4 leave two frames, so 8 bytes.
        EXPECT_EQ(w->samples.size(), c.dataBytes);
    }
}

TEST(WaveFile, DataSpanPointsAtTheSamplesOfTheFile) {
    const Bytes body = samples(20);
    // The file must be a named object that outlives the result: the sample span points into its
    // bytes, and a temporary would leave it dangling.
    const Bytes file = riff({chunk("fmt ", fmt(1, 1, 8000, 8)), chunk("data", body)});
    const auto w = wave::parse(file);
    ASSERT_TRUE(w);
    EXPECT_EQ(Bytes(w->samples.begin(), w->samples.end()), body);
    // The two pointer checks show that the samples are a view into the file and not a copy, which
    // the comparison of contents alone could not tell.
    EXPECT_GE(w->samples.data(), file.data());
    EXPECT_LE(w->samples.data() + w->samples.size(), file.data() + file.size());
}

// Shared by two tests: in the first, parse() itself must refuse the file; in the second, parse()
// succeeds and playable() refuses.
struct Refused {
    const char* name;
    Bytes file;
};

TEST(WaveFile, RefusesMalformedFiles) {
    const Bytes goodFmt = chunk("fmt ", fmt(1, 1, 8000, 8));
    const Bytes goodData = chunk("data", samples(10));
    Bytes truncatedData = riff({goodFmt, goodData});
    // Both size fields keep their old values, so the data chunk still claims 10 bytes while 7 are
    // left.
    truncatedData.resize(truncatedData.size() - 3);
    Bytes cutHeader = riff({goodFmt});
    cutHeader.insert(cutHeader.end(), {'d', 'a', 't'});
    Bytes notRiff = riff({goodFmt, goodData});
    notRiff[0] = 'X';
    // The huge data size catches 32-bit wrap-around: the body starts at offset 12 + 24 + 8 = 44,
    // and 44 + 0xFFFFFFF0 wraps to 28, which lies inside the file. In the last case the RIFF size
    // is 4 + 24 = 28, which covers the form name and the fmt chunk only.
    const std::vector<Refused> cases = {
        {"empty", {}},
        {"too short", {'R', 'I', 'F', 'F', 0, 0}},
        {"not RIFF", notRiff},
        {"form not WAVE", riff({goodFmt, goodData}, "AVI ")},
        {"fmt of 13 bytes", riff({chunk("fmt ", fmt(1, 1, 8000, 8, 13)), goodData})},
        {"no data chunk", riff({goodFmt})},
        {"no fmt chunk", riff({goodData})},
        {"data runs past the file", truncatedData},
        {"data size huge", riff({goodFmt, chunk("data", samples(10), 0xFFFFFFF0)})},
        {"fmt size past the file", riff({chunk("fmt ", fmt(1, 1, 8000, 8), 0x7FFFFFFF)})},
        {"chunk header cut short", cutHeader},
        // The walk stops at the RIFF size: a data chunk beyond it is not seen.
        {"data after the RIFF end", riff({goodFmt, goodData}, "WAVE", 4 + int64_t(goodFmt.size()))},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh string for each case, so a reason left by an earlier file cannot satisfy the
        // check below.
        std::string why;
        EXPECT_FALSE(wave::parse(c.file, &why));
        EXPECT_FALSE(why.empty());
    }
}

TEST(WaveFile, PlayableOnlyForFormatsASoundBufferTakes) {
    const Bytes data = chunk("data", samples(40));
    Bytes badAlign = fmt(1, 2, 8000, 16);
    // Byte 12 is the low byte of the block size. Two channels of 16 bits need 4, so 3 contradicts
    // the other fields.
    badAlign[12] = 3;
    // These files are well formed, but their format or length is not playable. A rate of 99 is
    // refused here while 100 passes in the accepted layouts, which fixes the lower limit. A
    // 14-byte fmt is enough for parse(), unlike the 13 bytes refused above.
    const std::vector<Refused> cases = {
        {"ADPCM", riff({chunk("fmt ", fmt(2, 1, 8000, 4)), data})},
        {"three channels", riff({chunk("fmt ", fmt(1, 3, 8000, 16)), data})},
        {"no channels", riff({chunk("fmt ", fmt(1, 0, 8000, 16)), data})},
        {"24 bits", riff({chunk("fmt ", fmt(1, 1, 8000, 24)), data})},
        {"block size wrong", riff({chunk("fmt ", badAlign), data})},
        {"rate 99", riff({chunk("fmt ", fmt(1, 1, 99, 8)), data})},
        {"rate 100001", riff({chunk("fmt ", fmt(1, 1, 100001, 8)), data})},
        {"14-byte fmt has no bit count", riff({chunk("fmt ", fmt(1, 1, 8000, 8, 14)), data})},
        {"extensible float", riff({chunk("fmt ", extensible(3)), data})},
        {"under 4 bytes of samples", riff({chunk("fmt ", fmt(1, 1, 8000, 8)), chunk("data", samples(3))})},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.name);
        const auto w = wave::parse(c.file);
        // Parsing must succeed first, so that the refusal below is known to come from playable().
        ASSERT_TRUE(w);
        std::string why;
        EXPECT_FALSE(wave::playable(*w, &why));
        EXPECT_FALSE(why.empty());
    }
}

}  // namespace
