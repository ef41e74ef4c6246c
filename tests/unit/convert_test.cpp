// The .3DS to .X converter on small hand-made files, and the 3DS2X command.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/convert/convert.h"
#include "tests/unit/core_program.h"
#include "tests/unit/scratch_dir.h"

namespace vantor::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Multi-byte values are laid out low byte first by shifting, so the host's byte order plays no
// part: u16(0x4110) gives 10 41. The casts are needed because a braced list refuses to narrow an
// int to uint8_t.
Bytes u16(uint16_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }
Bytes u32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
// The float's bit pattern is kept as it is and goes through u32(), so 1.0f (0x3F800000) becomes 00
// 00 80 3F.
Bytes f32(float f) { return u32(std::bit_cast<uint32_t>(f)); }
Bytes floats(std::initializer_list<float> fs) {
    Bytes b;
    for (float f : fs) {
        const Bytes one = f32(f);
        b.insert(b.end(), one.begin(), one.end());
    }
    return b;
}
// The zero byte ends the name. Cases that need an unterminated name must build it from raw Bytes
// instead.
Bytes text(const std::string& s) {
    Bytes b(s.begin(), s.end());
    b.push_back(0);
    return b;
}
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
    return b;
}
// A chunk: id, length counting the 6 header bytes, contents.
Bytes chunk(uint16_t id, std::initializer_list<Bytes> parts) {
    // The contents are joined first because their size goes into the header ahead of them. An
    // empty chunk gets length 6, and one holding a single u32 gets length 10. Nested chunks are
    // already complete Bytes here, so their headers count towards the outer length.
    const Bytes body = cat(parts);
    return cat({u16(id), u32(uint32_t(body.size() + 6)), body});
}

Bytes mainChunk(std::initializer_list<Bytes> parts) { return chunk(0x4D4D, parts); }
Bytes editor(std::initializer_list<Bytes> parts) { return chunk(0x3D3D, parts); }
Bytes keyframer(std::initializer_list<Bytes> parts) { return chunk(0xB000, parts); }
// An object with a single-triangle mesh around `x`.
Bytes triangleObject(const std::string& name, float x) {
    // The vertex list is a count of 3 and nine floats: (x, 0, 0), (x + 1, 0, 0) and (x, 1, 0). The
    // face list is a count of 1, the vertex indices 0, 1, 2 and a fourth word that belongs to the
    // face. The object has no matrix, material or texture coordinates, so those blocks are absent
    // from its output.
    return chunk(0x4000, {text(name), chunk(0x4100, {chunk(0x4110, {u16(3), floats({x, 0, 0, x + 1, 0, 0, x, 1, 0})}),
                                                     chunk(0x4120, {u16(1), u16(0), u16(1), u16(2), u16(0)})})});
}
Bytes nodeHeader(const std::string& name, int16_t parent) {
    // The parent is the third word after the name. The cast keeps the bits of a negative number,
    // so -1, which marks a root, is stored as FF FF.
    return chunk(0xB010, {text(name), u16(0), u16(0), u16(uint16_t(parent))});
}
// The header is seven words, 14 bytes, with the key count in the sixth. The count is written as
// given, whether or not that many keys follow, which lets a test claim keys that are not there.
Bytes trackHeader(uint16_t keys) { return cat({u16(0), u16(0), u16(0), u16(0), u16(0), u16(keys), u16(0)}); }
Bytes vectorTrack(uint16_t id, std::initializer_list<std::array<float, 3>> keys) {
    Bytes b = trackHeader(uint16_t(keys.size()));
    uint16_t frame = 0;
    // Each key takes 18 bytes: the frame number, four zero bytes and three floats. Keys land on
    // frames 0, 10, 20 and so on. Passing b to cat() while assigning to it works because the list
    // copies b before the assignment.
    for (const auto& k : keys) b = cat({b, u16(frame++ * 10), u32(0), floats({k[0], k[1], k[2]})});
    return chunk(id, {b});
}

// The check is an EXPECT because ASSERT cannot be used in a function that returns a value. After a
// failure the caller therefore still gets the text and goes on comparing it.
std::string converted(const Bytes& file) {
    const convert::Conversion c = convert::convert3ds(file);
    EXPECT_EQ(c.result, convert::kConverted) << c.error;
    return c.text;
}

// The frames of an .X text: "NAME(" for each Frame line and ")" for each
// "}" line followed by a blank line (a frame closing).
std::string frameSkeleton(const std::string& x) {
    // Every line must end in a newline, since the next is taken to start at end + 1. The objects
    // must have no material list: that block also closes with "}" and a blank line, and would be
    // counted as a frame closing.
    std::string out;
    size_t at = 0;
    while (at < x.size()) {
        const size_t end = x.find('\n', at);
        const std::string line = x.substr(at, end - at);
        // "Frame x3ds_" is 11 characters and the closing " {" is 2 more, hence 11 and 13: "Frame
        // x3ds_A {" has 14 characters and leaves "A".
        if (line.rfind("Frame x3ds_", 0) == 0)
            out += line.substr(11, line.size() - 13) + "( ";
        else if (line == "}" && x.compare(end, 2, "\n\n") == 0)
            out += ") ";
        at = end + 1;
    }
    return out;
}

constexpr const char* kHeader = "xof 0302txt 0064\nHeader {\n1;\n0;\n1;\n}\n\n";

// One material and one mesh object with every block the writer knows: the
// whole text, byte for byte.
TEST(Convert3ds, WritesEveryBlockOfAMeshObject) {
    // The object is named "12" and the material has a space and a hyphen, so both names have to be
    // changed to be usable in the output. The colours come in two forms, bytes in chunk 0x0011 and
    // floats in 0x0010. The second face uses vertex 3 three times and so has no area, and the last
    // three floats of the 0x4160 chunk move the object away from the origin.
    const Bytes file = mainChunk({
        chunk(0x0002, {u32(3)}),  // version: stepped over
        editor({
            chunk(0x3D3E, {u32(3)}),
            chunk(0xAFFF,
                  {
                      chunk(0xA000, {text("red wood-2")}),
                      chunk(0xA010, {chunk(0x0011, {Bytes{9, 9, 9}})}),  // ambient: skipped
                      chunk(0xA020, {chunk(0x0011, {Bytes{255, 0, 51}})}),
                      chunk(0xA030, {chunk(0x0010, {floats({0.5f, 0.25f, 0.125f})})}),
                      chunk(0xA040, {chunk(0x0030, {u16(25)})}),
                      chunk(0xA200, {chunk(0x0030, {u16(100)}), chunk(0xA300, {text("wood grain.bmp")})}),
                  }),
            chunk(0x4000,
                  {
                      text("12"),
                      chunk(0x4100,
                            {
                                chunk(0x4110, {u16(4), floats({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 2, 3})}),
                                chunk(0x4120, {u16(2), u16(0), u16(1), u16(2), u16(7), u16(3), u16(3), u16(3), u16(0),
                                               chunk(0x4130, {text("red wood-2"), u16(2), u16(0), u16(1)}),
                                               chunk(0x4150, {u32(1), u32(1)})}),
                                chunk(0x4140, {u16(4), floats({0.0078125f, 0, 1, 0, 0, 1, 0.25f, 0.75f})}),
                                chunk(0x4160, {floats({1, 0, 0, 0, 1, 0, 0, 0, 1, 10, 20, 30})}),
                            }),
                  }),
        }),
    });
    // Byte colours are divided by 255, so 51 becomes 0.2. The position (10, 20, 30) is written
    // with y and z swapped and is also subtracted from the vertices: (1, 2, 3) gives 1 - 10, 3 -
    // 30, 2 - 20, that is -9, -27, -18. The mesh name gains an "x" before its leading digit.
    // Normals are listed three to a face, so the second face uses 3 to 5. The second texture
    // coordinate becomes 1 minus itself, 0.75 turning into 0.25.
    EXPECT_EQ(converted(file), std::string(kHeader) +
                                   "Material x3ds_mat_red_wood_2 {\n"
                                   "1.000000, 0.000000, 0.200000, 1.000000;;\n"
                                   "25.000000;\n"
                                   "0.500000, 0.250000, 0.125000;;\n"
                                   "0.000000, 0.000000, 0.000000;;\n"
                                   "TextureFilename {\n"
                                   "\"wood_grain.bmp\";\n"
                                   "}\n"
                                   "}\n"
                                   "\n"
                                   "Frame x3ds_12 {\n"
                                   "FrameTransformMatrix {\n"
                                   "1.000000, 0.000000, 0.000000, 0.000000,\n"
                                   "0.000000, 1.000000, 0.000000, 0.000000,\n"
                                   "0.000000, 0.000000, 1.000000, 0.000000,\n"
                                   "10.000000, 30.000000, 20.000000, 1.000000;;\n"
                                   "}\n"
                                   "Mesh x12 {\n"
                                   "4;\n"
                                   "-10.000000; -30.000000; -20.000000;,\n"
                                   "-9.000000; -30.000000; -20.000000;,\n"
                                   "-10.000000; -30.000000; -19.000000;,\n"
                                   "-9.000000; -27.000000; -18.000000;;\n"  // (1, 2, 3) read as (1, 3, 2)
                                   "2;\n"
                                   "3;0,2,1;,\n"  // (0, 1, 2) stored as (0, 2, 1)
                                   "3;3,3,3;;\n"
                                   "MeshMaterialList {\n"
                                   "1;\n"
                                   "1;\n"
                                   "0;;\n"
                                   "{x3ds_mat_red_wood_2}\n"
                                   "}\n"
                                   "\n"
                                   "MeshNormals {\n"
                                   "6;\n"
                                   "0.000000; 1.000000; 0.000000;,\n"
                                   "0.000000; 1.000000; 0.000000;,\n"
                                   "0.000000; 1.000000; 0.000000;,\n"
                                   "0.577350; 0.577350; 0.577350;,\n"  // a degenerate face
                                   "0.577350; 0.577350; 0.577350;,\n"
                                   "0.577350; 0.577350; 0.577350;;\n"
                                   "2;\n"
                                   "3;0,1,2;,\n"
                                   "3;3,4,5;;\n"
                                   "}\n"
                                   "MeshTextureCoords {\n"
                                   "4;\n"
                                   "0.007813;1.000000;,\n"  // 2^-7: the tie rounds away from zero
                                   "1.000000;1.000000;,\n"
                                   "0.000000;0.000000;,\n"
                                   "0.250000;0.250000;;\n"
                                   "}\n"
                                   "}\n"
                                   "}\n"
                                   "\n");
}

TEST(Convert3ds, AFileWithoutTheMainChunkGivesTheHeaderOnly) {
    // A chunk with another id and a file of no bytes both count as converted. A header cut short,
    // as in MalformedFilesAreRefused, does not.
    EXPECT_EQ(converted(chunk(0x3D3D, {})), kHeader);
    EXPECT_EQ(converted({}), kHeader);
}

// Frames nest by the keyframer's parent ids; pivots go to the node index that
// dummy nodes do not take; nodes with an instance name are not animated.
TEST(Convert3ds, KeyframerNestsFramesPlacesPivotsAndWritesAnimations) {
    // The nodes are numbered 0 to 3 as A, the dummy, B and C, and B names parent 0, which is A.
    // Without the dummy B is number 1, matching its place among the objects. Counting the dummy
    // would give B's pivot to C.
    const Bytes file = mainChunk({
        editor({triangleObject("A", 0), triangleObject("B", 5), triangleObject("C", 9)}),
        keyframer({
            chunk(0xB002, {nodeHeader("A", -1), chunk(0xB030, {u16(0)}), vectorTrack(0xB022, {{1, 1, 1}}),
                           vectorTrack(0xB020, {{1, 2, 3}, {4, 5, 6}})}),
            chunk(0xB002, {nodeHeader("$$$DUMMY", 0)}),
            chunk(0xB002,
                  {nodeHeader("B", 0), chunk(0xB013, {floats({1, 2, 3})}), vectorTrack(0xB022, {{1, 1, 1}, {1, 1, 1}}),
                   chunk(0xB021, {trackHeader(2), u16(0), u32(0), floats({1.5707964f, 0, 0, 1}), u16(10), u32(0),
                                  floats({1.5707964f, 0, 0, 1})})}),
            chunk(0xB002, {nodeHeader("C", -1), chunk(0xB011, {text("inst")}), vectorTrack(0xB020, {{0, 0, 0}})}),
        }),
    });
    const std::string x = converted(file);
    // A (a root) stays open around its child B; both close after B; C is a root.
    const size_t frames = x.find("Frame ");
    // The text is cut before the animations so that their braces are not read as frame closings.
    EXPECT_EQ(frameSkeleton(x.substr(frames, x.find("AnimationSet") - frames)), "A( B( ) ) C( ) ");
    // B's vertices about its pivot (1, 2, 3) read as (1, 3, 2).
    EXPECT_NE(x.find("Mesh B {\n3;\n4.000000; -3.000000; -2.000000;,\n5.000000; -3.000000; -2.000000;,\n"),
              std::string::npos)
        << x;
    // Taking everything up to the end of the text also shows that C, which has a position track
    // but an instance name, gets no animation.
    const std::string animations = x.substr(x.find("AnimationSet x3ds_animset_0 {"));
    // A rotation key holds an angle and an axis and is written as a quaternion with its scalar
    // part first: cos 45 and -sin 45 degrees give 0.707107 and -0.707107. Each key turns on from
    // the one before, so the second is the first multiplied by itself: 0.5 - 0.5 = 0 and -2 * 0.5
    // = -1. B's scale track precedes its rotation track in the file, yet the rotation block is
    // written first.
    EXPECT_EQ(animations,
              "AnimationSet x3ds_animset_0 {\n"
              "Animation x3ds_anim_0 {\n"
              "{x3ds_A}\n"
              "AnimationKey {\n"  // the single (1, 1, 1) scale key is left out
              "2;\n"
              "2;\n"
              "0; 3; 1.000000, 3.000000, 2.000000;;,\n"
              "10; 3; 4.000000, 6.000000, 5.000000;;;\n"
              "}\n"
              "}\n"
              "Animation x3ds_anim_1 {\n"
              "{x3ds_B}\n"
              "AnimationKey {\n"  // 90 degrees about (-0, -1, -0), then the product: 180 degrees
              "0;\n"
              "2;\n"
              "0; 4; 0.707107, -0.000000, -0.707107, -0.000000;;,\n"
              "10; 4; 0.000000, 0.000000, -1.000000, 0.000000;;;\n"
              "}\n"
              "AnimationKey {\n"  // two unit scale keys are written
              "1;\n"
              "2;\n"
              "0; 3; 1.000000, 1.000000, 1.000000;;,\n"
              "10; 3; 1.000000, 1.000000, 1.000000;;;\n"
              "}\n"
              "}\n"
              "}\n");
}

// Outside bytes that do not hold together stop the conversion with a reason.
TEST(Convert3ds, MalformedFilesAreRefused) {
    // This vertex list is sound, so the face cases that use it can fail through their face list
    // alone. Its valid indices are 0 to 2, which makes index 3 the first one out of range.
    const Bytes mesh3 = chunk(0x4110, {u16(3), floats({0, 0, 0, 1, 0, 0, 0, 1, 0})});
    // The sizes are wrong in both directions. A length of 0 is less than the 6 header bytes, and a
    // walk that added it to its position would never move on. A count of 5000 vertices would need
    // 60000 bytes where the chunk has 12.
    struct Case {
        const char* what;
        Bytes file;
    } cases[] = {
        {"main chunk longer than the file", cat({u16(0x4D4D), u32(1000), editor({})})},
        {"object runs past the editor", mainChunk({cat({u16(0x3D3D), u32(12), u16(0x4000), u32(100), text("A")})})},
        {"zero-length chunk in a skipping walk", mainChunk({editor({chunk(0xAFFF, {cat({u16(0xA010), u32(0)})})})})},
        {"vertex count past its chunk",
         mainChunk(
             {editor({chunk(0x4000, {text("A"), chunk(0x4100, {chunk(0x4110, {u16(5000), floats({1, 2, 3})})})})})})},
        {"face count past its chunk",
         mainChunk({editor({chunk(0x4000, {text("A"), chunk(0x4100, {mesh3, chunk(0x4120, {u16(9), u16(0)})})})})})},
        {"face naming a missing vertex",
         mainChunk({editor({chunk(
             0x4000, {text("A"), chunk(0x4100, {mesh3, chunk(0x4120, {u16(1), u16(0), u16(1), u16(3), u16(0)})})})})})},
        {"object name without terminator", mainChunk({editor({chunk(0x4000, {Bytes{'A', 'B'}})})})},
        {"material name without terminator", mainChunk({editor({chunk(0xAFFF, {chunk(0xA000, {Bytes{'m'}})})})})},
        {"key count past its track",
         mainChunk({keyframer({chunk(0xB002, {nodeHeader("A", -1), chunk(0xB020, {trackHeader(70)})})})})},
        {"truncated header", Bytes{0x4D, 0x4D, 0x10}},
    };
    for (const Case& c : cases) {
        const convert::Conversion r = convert::convert3ds(c.file);
        EXPECT_EQ(r.result, convert::kMalformedSource) << c.what;
        EXPECT_FALSE(r.error.empty()) << c.what;
        // Text produced before the fault was met must not be handed out as if it were a result.
        EXPECT_TRUE(r.text.empty()) << c.what;
    }
}

// Unknown ids in stepping walks consume two bytes only; the walk resynchronises.
TEST(Convert3ds, SteppingWalksReadPastUnknownIds) {
    // The unknown chunk is ten bytes, read two at a time as 0x0100, 0x000A, 0x0000, 0x0000 and
    // 0x3F80. Its even length brings the walk exactly to the 0x4000 of the object behind it. An
    // odd length would leave the walk out of step with that id.
    const Bytes file = mainChunk({editor({chunk(0x0100, {floats({1.0f})}), triangleObject("Cube 1", 0)})});
    const std::string x = converted(file);
    // With no 0x4160 chunk the frame has no FrameTransformMatrix, so the mesh follows its opening
    // line directly.
    EXPECT_NE(x.find("Frame x3ds_Cube_1 {\nMesh Cube_1 {\n3;\n"), std::string::npos) << x;
}

// Gives each test a scratch directory holding one valid source, model.3DS, and a way to run the
// command on names in it. The names are relative, so the directory has to be entered before the
// file is written.
class ThreeDsToX : public ::testing::Test {
protected:
    void SetUp() override {
        scratch_.enter();
        const Bytes file = mainChunk({editor({triangleObject("A", 0)})});
        // The stream is a temporary, closed at the end of this statement, so the bytes are written
        // out before a test opens the file.
        std::ofstream("model.3DS", std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), long(file.size()));
    }
    // Runs 3DS2X source$, destination$ and returns the error code raised.
    int run3ds2x(const std::string& source, const std::string& destination) {
        // Each call builds a new program, so the string constants of one case do not carry over to
        // the next.
        CoreProgram p;
        p.op(7941, {p.stringConst(source), p.stringConst(destination)});
        p.op(kEnd, {});
        p.run();
        return errorCode();
    }
    test::ScratchDir scratch_{"vantor-convert"};
};

TEST_F(ThreeDsToX, ChecksNamesThenConverts) {
    // The rows share one directory and their order matters: the fifth creates model.3DS.x, which
    // the sixth then runs into. model.txt does not exist either, yet it gives 7931 and not 105, so
    // the extension is judged before the file is looked for.
    struct Case {
        const char* source;
        const char* destination;
        int error;
    } cases[] = {
        {"model.txt", "out.x", 7931},    {".3ds", "out.x", 7931},  // a dot in the first position is no extension
        {"model.3DS", "out.txt", 7932},  {"missing.3ds", "out.x", 105},
        {"model.3DS", "model.3DS.x", 0}, {"model.3ds", "model.3DS.x", 106},  // the destination now exists
        {"MODEL.3ds", "second.X", 0},                                        // names in any letter case
    };
    for (const Case& c : cases)
        EXPECT_EQ(run3ds2x(c.source, c.destination), c.error) << c.source << " " << c.destination;
    // Three of the refused rows name out.x as destination, and none of them may leave a file
    // behind.
    EXPECT_FALSE(std::filesystem::exists("out.x"));
    std::ifstream in("second.X", std::ios::binary);
    // The empty braces make a default istreambuf_iterator, which marks the end of the stream, so
    // the whole file is read.
    const std::string x((std::istreambuf_iterator<char>(in)), {});
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // test for a prefix.
    EXPECT_EQ(x.rfind(kHeader, 0), 0u);
    EXPECT_NE(x.find("Mesh A {"), std::string::npos);
}

TEST_F(ThreeDsToX, MalformedSourceWritesNothingAndRaisesNothing) {
    // The header claims 500 bytes, but the file ends after the 6 of the header itself.
    const Bytes bad = cat({u16(0x4D4D), u32(500)});
    std::ofstream("bad.3ds", std::ios::binary).write(reinterpret_cast<const char*>(bad.data()), long(bad.size()));
    // The command reports 0 here just as it does after a success, so a program can tell the two
    // apart only by the absent destination.
    EXPECT_EQ(run3ds2x("bad.3ds", "bad.x"), 0);
    EXPECT_FALSE(std::filesystem::exists("bad.x"));
    std::string why;
    // The same file is converted by a direct call, because the result and the reason do not come
    // through the command's error code.
    EXPECT_EQ(convert::convert3dsToX("bad.3ds", "bad.x", &why), convert::kMalformedSource);
    EXPECT_FALSE(why.empty());
    // A source that cannot be opened has a result of its own, apart from a malformed one. The
    // reason argument may be left out.
    EXPECT_EQ(convert::convert3dsToX("absent.3ds", "bad.x"), convert::kCannotOpenSource);
}

}  // namespace
}  // namespace vantor::test
