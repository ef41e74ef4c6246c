// The driver as a host drives it: loaded with dlopen, records built byte by byte, the
// calling order of a frame, pixels read back from the window.
#include "test_host.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace host;

namespace {

// Checks the driver through its public calls, with results read from window pixels, driver and
// host record fields, GL state and collected messages. Most tests use the DriverTest fixture,
// which attaches a new driver to a new window; a test then builds records, clears, draws and reads
// back. Clearing comes before drawing because it also takes up the view's current fog and depth
// settings. The message list and the settings table are shared by all tests, so each test that
// depends on them resets them first. Direct GL calls work because the attached driver's context
// stays current on the same thread.
constexpr int kWidth = 64;
constexpr int kHeight = 64;

// Colour channel distance, for blended and scaled colours that may round either way.
bool near(std::uint32_t actual, std::uint32_t expected, int tolerance = 2) {
    // Compares the three low bytes one by one and ignores the top byte. With the default tolerance
    // 0x7F matches 0x80, while 0x7D does not.
    for (int shift = 0; shift < 24; shift += 8) {
        int a = static_cast<int>((actual >> shift) & 0xFF), e = static_cast<int>((expected >> shift) & 0xFF);
        if (std::abs(a - e) > tolerance) return false;
    }
    return true;
}

::testing::AssertionResult colourNear(const char* actualText, const char*, std::uint32_t actual,
                                      std::uint32_t expected) {
    if (near(actual, expected)) return ::testing::AssertionSuccess();
    char text[64];
    std::snprintf(text, sizeof text, " is 0x%06x, expected about 0x%06x", actual, expected);
    return ::testing::AssertionFailure() << actualText << text;
}

// EXPECT_PRED_FORMAT2 passes the source text of both arguments along with their values, so a
// failure names the pixel expression and shows both colours in hex.
#define EXPECT_COLOUR(actual, expected) EXPECT_PRED_FORMAT2(colourNear, actual, expected)

// One message per line, streamed into the emptiness checks so that a failure shows what the driver
// reported.
std::string allMessages() {
    std::string all;
    for (const std::string& m : messages) all += m + "\n";
    return all;
}

// Surrounds each test with a 64 x 64 window, a view with depths 0 to 100 and an attached driver.
// Tests that need another window or a broken attachment build their own.
class DriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The list and the table outlive a test, so leftovers from the one before would spoil the
        // message checks and the texture sizes.
        messages.clear();
        // Setting 1 is the largest texture side the host wants. Tests add setting 2 (texture
        // filtering) and 3 (fog colour) themselves.
        settings = {{1, 256}};
        window = library().createWindow(kWidth, kHeight);
        ASSERT_NE(window, 0u);
        view = makeView(0.0f, 100.0f);
        driver = newDriver();
        // Attaching comes first because it creates the GL context that the viewport call works on.
        driver.call(Attach, window, view->data());
        driver.call(SetViewport, kWidth, kHeight);
    }

    void TearDown() override {
        // The driver goes before the window, since its device context and GL context belong to
        // that window.
        driver.call(Destroy);
        library().destroyWindow(window);
    }

    std::int32_t clear(std::uint32_t colour = 0) { return driver.call<std::int32_t>(Clear, colour); }
    // Rows count from the top as in host coordinates. The height is fixed to the fixture's window,
    // so windows of another size need pixelAt directly.
    static std::uint32_t pixel(int x, int y) { return pixelAt(x, y, kHeight); }

    std::uint32_t window = 0;
    // The driver keeps the address of these bytes, so the view must live as long as the
    // attachment. Tests write to it between calls to change depth range, fog and wireframe
    // options.
    std::unique_ptr<Bytes> view;
    Driver driver;
};

// Follows a 4-byte address stored at any offset of a record. It is copied out with memcpy because
// record fields are not aligned.
template <class T>
const T* pointer(const std::uint8_t* record, std::size_t offset) {
    std::uint32_t address;
    std::memcpy(&address, record + offset, 4);
    return reinterpret_cast<const T*>(static_cast<std::uintptr_t>(address));
}

// A triangle facing the viewer (counter-clockwise on screen, y down) over the upper-left
// half of the rectangle from (x0, y0) to (x1, y1).
void addFrontTriangle(Mesh& mesh, float x0, float y0, float x1, float y1, std::uint32_t colour, float z = 50.0f) {
    // The index of the first vertex about to be added, so several triangles can share a mesh: a
    // second call on the same mesh uses vertices 3, 4 and 5.
    const std::int32_t base = static_cast<std::int32_t>(mesh.vertices.size());
    mesh.vertices.push_back({x0, y0, z});
    mesh.vertices.push_back({x0, y1, z});
    mesh.vertices.push_back({x1, y0, z});
    // The corners run upper left, lower left, upper right. Reversing that order would turn the
    // face away, and it would be left out of the drawing.
    mesh.triangles.push_back({{base, base + 1, base + 2}, colour});
}

// Looks at the object as constructed, before any Attach. The buffer is filled with 'x' first, so
// the string comparison also proves that the terminator is written.
TEST(Exports, VersionAndConstructedObject) {
    char buffer[16];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(library().getDriverVersion(buffer), buffer);
    EXPECT_STREQ(buffer, "1.01BETA");

    Driver driver{static_cast<std::uint8_t*>(library().getDriver(0))};
    ASSERT_NE(driver.object, nullptr);
    EXPECT_NE(driver.field<std::uint32_t>(0), 0u);
    EXPECT_EQ(driver.field<std::uint32_t>(4), 0u);   // window
    EXPECT_EQ(driver.field<std::uint32_t>(8), 0u);   // view
    EXPECT_EQ(driver.field<std::int32_t>(16), 0);    // viewport
    EXPECT_EQ(driver.field<std::uint32_t>(36), 0u);  // context
    EXPECT_EQ(driver.field<std::uint32_t>(44), 0u);  // device context
    EXPECT_EQ(driver.field<float>(58), 256.0f);      // colour scale
    EXPECT_EQ(driver.field<std::uint8_t>(62), 0);    // font lists
    // Both calls and the destruction must work on an object that was never attached to a window.
    driver.call(Empty4);
    driver.call(Empty20);
    driver.call(Destroy);
}

// The exports remove their own argument from the stack: calling one as the caller-cleans
// convention would leaves the stack pointer where it was before the push.
TEST(Exports, CalleeRemovesTheArgument) {
    char buffer[16] = {};
    char* argument = buffer;
    std::int32_t moved = 0;
    // The stack pointer is saved in edi, which a called function must preserve. The push lowers it
    // by 4 and the callee's return should raise it by 4 again, so the difference is 0; with a
    // caller-cleans function it would be -4. Copying edi back repairs the stack in either case.
    // The argument is an in-out operand because the callee may overwrite ecx.
    asm volatile(
        "movl %%esp, %%edi\n\t"
        "pushl %%ecx\n\t"
        "call *%%eax\n\t"
        "movl %%esp, %%eax\n\t"
        "subl %%edi, %%eax\n\t"
        "movl %%edi, %%esp\n\t"
        : "=a"(moved), "+c"(argument)
        : "0"(library().getDriverVersion)
        : "edx", "edi", "memory", "cc");
    EXPECT_EQ(moved, 0);
    EXPECT_STREQ(buffer, "1.01BETA");
}

// Attach ties the objects together in both directions: the driver notes the window and the view,
// and the view receives the driver's address at offset 198.
TEST_F(DriverTest, AttachBindsWindowContextFontAndView) {
    EXPECT_EQ(driver.field<std::uint32_t>(4), window);
    EXPECT_EQ(driver.field<std::uint8_t*>(8), view->data());
    EXPECT_NE(driver.field<std::uint32_t>(36), 0u);
    EXPECT_NE(driver.field<std::uint32_t>(44), 0u);
    EXPECT_GT(driver.field<std::int32_t>(48), 0);
    // Mesa's software renderer describes its formats as generic, not accelerated.
    EXPECT_EQ(driver.field<std::int32_t>(40), 1);
    EXPECT_EQ(driver.field<std::uint8_t>(62), 1);
    EXPECT_EQ(view->get<std::uint32_t>(198),
              static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(driver.object)));
    EXPECT_EQ(driver.field<std::int32_t>(16), kWidth);
    EXPECT_EQ(driver.field<std::int32_t>(20), kHeight);
    EXPECT_TRUE(messages.empty()) << allMessages();

    // Detaching must clear the window, the context and the mark for the font lists without
    // reporting anything.
    driver.call(Detach);
    EXPECT_EQ(driver.field<std::uint32_t>(4), 0u);
    EXPECT_EQ(driver.field<std::uint32_t>(36), 0u);
    EXPECT_EQ(driver.field<std::uint8_t>(62), 0);
    EXPECT_TRUE(messages.empty()) << allMessages();
}

// Each primary colour is tried alone, then a mixed one: in 0x336699 the low byte 0x99 is red, so
// the pixel reads back as 0x996633. Two opposite corners show that the whole window is cleared.
TEST_F(DriverTest, ClearColourIsRedInTheLowByte) {
    struct Case {
        std::uint32_t colour, expected;
    } cases[] = {{0x0000FF, 0xFF0000}, {0x00FF00, 0x00FF00}, {0xFF0000, 0x0000FF}, {0x336699, 0x996633}};
    for (const Case& c : cases) {
        EXPECT_EQ(clear(c.colour), 1);
        EXPECT_EQ(pixel(0, 0), c.expected) << std::hex << c.colour;
        EXPECT_EQ(pixel(kWidth - 1, kHeight - 1), c.expected) << std::hex << c.colour;
    }
    EXPECT_TRUE(messages.empty()) << allMessages();
}

// The colour byte 0x80 is 128, and 128 / 256 gives half intensity, which reads back as 0x80. Pixel
// (60, 60) lies beyond the diagonal and stays black.
TEST_F(DriverTest, UntexturedTriangleUsesScale256) {
    Mesh mesh;
    addFrontTriangle(mesh, 0, 0, 64, 64, 0x808080);
    clear();
    driver.call(DrawMesh, mesh.build(), 0);
    EXPECT_COLOUR(pixel(10, 10), 0x808080u);
    EXPECT_EQ(pixel(60, 60), 0u);
}

// Host colours are 0xBBGGRR; pixels read back as 0xRRGGBB.
constexpr std::uint32_t kHostRed = 0x0000FF, kHostGreen = 0x00FF00, kHostBlue = 0xFF0000;
constexpr std::uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF;

std::uint32_t white(int, int) { return 0xFFFFFF; }
// Split in the middle of an 8-texel row: columns 0 to 3 are red, 4 to 7 blue.
std::uint32_t redLeftBlueRight(int x, int) { return x < 4 ? 0xFF0000 : 0x0000FF; }

// The test's view of the 24-byte record the driver hangs on a host texture: six 4-byte fields in
// the driver's order. The pointer is held as a number because the test only compares it with 0.
struct DriverTexture {
    std::uint32_t name, format;
    std::int32_t components, width, height;
    std::uint32_t scaled;
};

// Follows the address at offset 62. Without a record the result is all zero, so a name of 0 means
// not loaded. Being a copy, it can still be read after unloading has freed the original.
DriverTexture driverTextureOf(Texture& texture) {
    DriverTexture record{};
    auto address = texture.record.get<std::uint32_t>(62);
    if (address)
        std::memcpy(&record, reinterpret_cast<const void*>(static_cast<std::uintptr_t>(address)), sizeof record);
    return record;
}

TEST_F(DriverTest, ViewportSizeSetsTheProjection) {
    // A 48 x 32 viewport in the lower-left corner of the 64 x 64 window: host row y is
    // window row 32 + y.
    driver.call(SetViewport, 48, 32);
    EXPECT_EQ(driver.field<std::int32_t>(16), 48);
    EXPECT_EQ(driver.field<std::int32_t>(20), 32);
    Mesh mesh;
    mesh.vertices = {{0, 0, 50}, {0, 32, 50}, {48, 32, 50}, {48, 0, 50}};
    mesh.polygons.push_back({{0, 1, 2, 3}, kHostBlue});
    Mesh corner;
    addFrontTriangle(corner, 40, 0, 48, 8, kHostGreen, 60.0f);  // in front of the quad
    // A clear is not limited by the viewport, so the whole window turns red and the pixels outside
    // the viewport can be told from drawn ones.
    clear(kHostRed);
    driver.call(DrawMesh, mesh.build(), 0);
    driver.call(DrawMesh, corner.build(), 0);
    // Host (1, 1) and, on the next line, host (46, 30): points near opposite corners of the quad,
    // which fills the viewport.
    EXPECT_COLOUR(pixel(1, 33), kBlue);
    EXPECT_COLOUR(pixel(46, 62), kBlue);
    EXPECT_COLOUR(pixel(41, 33), kGreen);  // host (41, 1)
    // Column 50 is right of the 48-pixel viewport; row 10, checked next, is above it because the
    // viewport starts at window row 32.
    EXPECT_EQ(pixel(50, 40), kRed);        // outside the viewport: cleared only
    EXPECT_EQ(pixel(10, 10), kRed);
}

TEST_F(DriverTest, TexturedFaceColourIsScaledBy128) {
    auto texture = makeTexture(8, 8, 24, white);
    ASSERT_EQ(driver.call<std::int32_t>(SetTexture, texture->data(), 1), 1);

    // Texturing alone halves the scale, before any material is current.
    Mesh bare;
    addFrontTriangle(bare, 0, 0, 64, 64, 0x808080);
    // 0x100 marks the face as textured and the low three bits mark its edges visible.
    bare.triangles[0].flags = 0x107;
    clear();
    driver.call(DrawMesh, bare.build(), 0);
    // With the scale at 128 the colour byte 128 becomes full intensity, and a white texture leaves
    // it so.
    EXPECT_COLOUR(pixel(10, 10), 0xFFFFFFu);
    EXPECT_EQ(driver.field<float>(58), 128.0f);

    auto material = makeMaterial(texture->data());
    Mesh mesh;
    addFrontTriangle(mesh, 0, 0, 64, 64, 0x808080);
    mesh.triangles[0].flags = 0x107;
    mesh.triangles[0].material = material->data();
    addFrontTriangle(mesh, 64, 64, 0, 0, 0x808080);  // lower-right half, untextured
    // The corners and the triangle just added are replaced: order 5, 4, 3 runs (64, 0), (0, 64),
    // (64, 64), the same turn as the first triangle, so this face is not left out.
    mesh.triangles[1] = {{5, 4, 3}, 0x808080};
    mesh.vertices[3] = {64, 64, 50};
    mesh.vertices[4] = {0, 64, 50};
    mesh.vertices[5] = {64, 0, 50};
    clear();
    driver.call(DrawMesh, mesh.build(), 0);
    EXPECT_COLOUR(pixel(10, 10), 0xFFFFFFu);  // 128 / 128 under GL_MODULATE with white
    EXPECT_COLOUR(pixel(54, 54), 0x808080u);  // 128 / 256 without texturing
    // The second face switched texturing off again.
    EXPECT_EQ(driver.field<std::uint16_t>(56), 0);
    EXPECT_EQ(driver.field<float>(58), 256.0f);
    EXPECT_TRUE(messages.empty()) << allMessages();
}

// Sides go up to a power of two, no smaller than 8 and no larger than the host's limit: 100 x 60
// becomes 128 x 64, 4 becomes 8, and 64 under a limit of 32 becomes 32. Format 0x80E0 is GL_BGR
// with three components, 0x80E1 is GL_BGRA with four.
TEST_F(DriverTest, TextureUploadSizesAndFormats) {
    struct Case {
        int width, height, bits, limit;
        int uploadedWidth, uploadedHeight;
        std::uint32_t format;
        int components;
    } cases[] = {
        {100, 60, 24, 256, 128, 64, 0x80E0, 3}, {4, 4, 24, 256, 8, 8, 0x80E0, 3},
        {64, 64, 24, 256, 64, 64, 0x80E0, 3},   {64, 64, 32, 256, 64, 64, 0x80E1, 4},
        {20, 8, 32, 256, 32, 8, 0x80E1, 4},     {64, 64, 24, 32, 32, 32, 0x80E0, 3},
        {64, 64, 24, 0, 8, 8, 0x80E0, 3},  // no size wanted: the smallest
    };
    for (const Case& c : cases) {
        // The limit is read while loading, so it must be set before SetTexture.
        settings[1] = c.limit;
        auto texture = makeTexture(c.width, c.height, c.bits, white);
        ASSERT_EQ(driver.call<std::int32_t>(SetTexture, texture->data(), 1), 1);
        DriverTexture record = driverTextureOf(*texture);
        ASSERT_NE(record.name, 0u);
        EXPECT_EQ(texture->record.get<std::int32_t>(42), c.uploadedWidth) << c.width << "x" << c.height;
        EXPECT_EQ(texture->record.get<std::int32_t>(46), c.uploadedHeight) << c.width << "x" << c.height;
        EXPECT_EQ(record.format, c.format) << c.width << "x" << c.height << "x" << c.bits;
        EXPECT_EQ(record.components, c.components) << c.width << "x" << c.height << "x" << c.bits;
        // The scaled copy is freed after the upload and its pointer cleared, also when no scaling
        // was needed.
        EXPECT_EQ(record.scaled, 0u);
        GLint width = 0, height = 0;
        // GL is asked for the size as well, so the check does not rest on what the driver wrote
        // into the records.
        glBindTexture(GL_TEXTURE_2D, record.name);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
        EXPECT_EQ(width, c.uploadedWidth);
        EXPECT_EQ(height, c.uploadedHeight);
        // Loading twice does nothing; unloading frees the name once.
        EXPECT_EQ(driver.call<std::int32_t>(SetTexture, texture->data(), 1), 0);
        EXPECT_EQ(driver.call<std::int32_t>(SetTexture, texture->data(), 0), 1);
        EXPECT_EQ(texture->record.get<std::uint32_t>(62), 0u);
        EXPECT_FALSE(glIsTexture(record.name));
        EXPECT_EQ(driver.call<std::int32_t>(SetTexture, texture->data(), 0), 0);
    }
    EXPECT_TRUE(messages.empty()) << allMessages();
}

// The 6 x 3 image holds index 1 in its left three columns and index 2 in the others. Loading
// expands each row to 18 bytes padded to 20, then scales the image to 8 x 8.
TEST_F(DriverTest, PalettedTextureIsExpandedThroughItsPalette) {
    auto texture = makePalettedTexture(6, 3, {0x000000, 0xFF8040, 0x10C020},
                                       [](int x, int) -> std::uint8_t { return x < 3 ? 1 : 2; });
    ASSERT_EQ(driver.call<std::int32_t>(SetTexture, texture->data(), 1), 1);
    DriverTexture record = driverTextureOf(*texture);
    EXPECT_EQ(record.format, 0x80E0u);
    EXPECT_EQ(texture->record.get<std::int32_t>(42), 8);
    EXPECT_EQ(texture->record.get<std::int32_t>(46), 8);
    std::vector<std::uint8_t> texels(8 * 8 * 3);
    glBindTexture(GL_TEXTURE_2D, record.name);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_BGR_EXT, GL_UNSIGNED_BYTE, texels.data());
    // The driver shares this context, and its scaling relies on rows padded to 4 bytes, so the
    // default alignment has to return.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    auto texel = [&](int x, int y) {
        const std::uint8_t* p = &texels[static_cast<std::size_t>(y * 8 + x) * 3];
        // The texels come back as blue, green, red; the bytes are put together in the 0xRRGGBB
        // order of the expected colours.
        return static_cast<std::uint32_t>(p[2]) << 16 | p[1] << 8 | p[0];
    };
    // Away from the edges, where gluScaleImage's box filter wraps round to the other side.
    EXPECT_COLOUR(texel(2, 4), 0xFF8040u);
    EXPECT_COLOUR(texel(5, 4), 0x10C020u);
    EXPECT_TRUE(messages.empty()) << allMessages();
}

// The lower corners and the left edge have s 1.0 and the upper right corner has 1.5, so pixel (3,
// 3) gets about 1.0 + 0.5 * 3.5 / 64 = 1.027. Repeated, that is 0.027, in the red half; clamped,
// it is the blue right edge.
TEST_F(DriverTest, ClampFlagsSetTheTextureWrap) {
    // Must be set before the texture is loaded, when the filter is chosen. Linear filtering would
    // mix red and blue at the edge.
    settings[2] = 0;  // nearest texels
    auto texture = makeTexture(8, 8, 24, redLeftBlueRight);
    ASSERT_EQ(driver.call<std::int32_t>(SetTexture, texture->data(), 1), 1);
    struct Case {
        std::uint8_t materialFlags;
        std::uint32_t expected;
    } cases[] = {
        {0x00, kRed},   // repeated: s 1.0-1.5 samples the left (red) half
        {0x40, kRed},   // clamping t leaves s repeated
        {0x20, kBlue},  // s above 1 clamps to the right edge
        {0x60, kBlue},
    };
    // Every material stays alive: a new record at a freed one's address would look current.
    std::vector<std::unique_ptr<Bytes>> materials;
    for (const Case& c : cases) {
        materials.push_back(makeMaterial(texture->data(), c.materialFlags));
        const Bytes* material = materials.back().get();
        Mesh mesh;
        addFrontTriangle(mesh, 0, 0, 64, 64, 0x808080);
        mesh.triangles[0].flags = 0x107;
        mesh.triangles[0].material = const_cast<Bytes*>(material)->data();
        mesh.triangles[0].coords[0] = 0;
        mesh.triangles[0].coords[1] = 1;
        mesh.triangles[0].coords[2] = 2;
        mesh.uv = {1.0f, 0.0f, 1.0f, 0.0f, 1.5f, 0.0f};
        clear();
        driver.call(DrawMesh, mesh.build(), 0);
        EXPECT_COLOUR(pixel(3, 3), c.expected);
    }
    EXPECT_TRUE(messages.empty()) << allMessages();
}

// Texture coordinates the driver hands to GL for each corner, caught in feedback mode.
std::vector<std::pair<float, float>> texCoordsOfDraw(const Driver& driver, const std::uint8_t* mesh) {
    std::vector<GLfloat> buffer(4096);
    // The buffer has to be given to GL before feedback mode starts. In this mode GL writes the
    // transformed corners here and draws no pixels.
    glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D_COLOR_TEXTURE, buffer.data());
    glRenderMode(GL_FEEDBACK);
    driver.call(DrawMesh, mesh, 0);
    // Switching back returns the number of values written, or a negative number if the buffer
    // overflowed; the loop then does not run and the caller's size check fails.
    const GLint used = glRenderMode(GL_RENDER);
    std::vector<std::pair<float, float>> coords;
    // A polygon is its token, a corner count, then 11 values for each corner, so a triangle takes
    // 2 + 33 = 35. The loop stops at the first token of another kind.
    for (GLint i = 0; i + 1 < used && buffer[static_cast<std::size_t>(i)] == GL_POLYGON_TOKEN;) {
        const int corners = static_cast<int>(buffer[static_cast<std::size_t>(i) + 1]);
        i += 2;
        for (int c = 0; c < corners; ++c, i += 11)  // x y z, r g b a, s t r q
            coords.emplace_back(buffer[static_cast<std::size_t>(i) + 7], buffer[static_cast<std::size_t>(i) + 8]);
    }
    // GL may start a polygon at another corner, so the order is made independent of that.
    std::sort(coords.begin(), coords.end());
    return coords;
}

TEST_F(DriverTest, TextureCoordinatesOfAFaceMoveByWholeRepeats) {
    auto texture = makeTexture(8, 8, 24, white);
    ASSERT_EQ(driver.call<std::int32_t>(SetTexture, texture->data(), 1), 1);
    struct Case {
        const char* what;
        std::uint8_t flags;
        float uScale, uOffset;
        std::vector<float> uv;
        std::vector<std::pair<float, float>> expected;  // sorted by s
    } cases[] = {
        {"s 1.2, 2.0, 1.5 shift by 1", 0, 1, 0, {1.2f, 0, 2.0f, 0, 1.5f, 0}, {{0.2f, 0}, {0.5f, 0}, {1.0f, 0}}},
        {"t -2.5 shifts by 3", 0, 1, 0, {0, 2.5f, 0, 1.0f, 0, 0.5f}, {{0, 0.5f}, {0, 2.0f}, {0, 2.5f}}},
        {"scale and offset first", 0, 2, 1, {0, 0, 0.25f, 0, 0.5f, 0}, {{0, 0}, {0.5f, 0}, {1.0f, 0}}},
        {"clamped s is left", 0x20, 1, 0, {1.2f, 0, 2.0f, 0, 1.5f, 0}, {{1.2f, 0}, {1.5f, 0}, {2.0f, 0}}},
        {"inside the first repeat", 0, 1, 0, {0.1f, 0, 0.9f, 0, 1.7f, 0}, {{0.1f, 0}, {0.9f, 0}, {1.7f, 0}}},
    };
    std::vector<std::unique_ptr<Bytes>> materials;
    for (const Case& c : cases) {
        materials.push_back(makeMaterial(texture->data(), c.flags));
        // Offsets 55 and 63 are the scale and the offset of u. They are written before the draw,
        // when the material is read.
        materials.back()->put(55, c.uScale).put(63, c.uOffset);
        Mesh mesh;
        addFrontTriangle(mesh, 0, 0, 64, 64, 0x808080);
        mesh.triangles[0].flags = 0x107;
        mesh.triangles[0].material = materials.back()->data();
        mesh.triangles[0].coords[0] = 0;
        mesh.triangles[0].coords[1] = 1;
        mesh.triangles[0].coords[2] = 2;
        mesh.uv = c.uv;
        clear();
        const auto coords = texCoordsOfDraw(driver, mesh.build());
        ASSERT_EQ(coords.size(), 3u) << c.what;
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_NEAR(coords[i].first, c.expected[i].first, 1e-5f) << c.what << ", corner " << i;
            EXPECT_NEAR(coords[i].second, c.expected[i].second, 1e-5f) << c.what << ", corner " << i;
        }
    }
    EXPECT_TRUE(messages.empty()) << allMessages();
}

// Two faces: the first opaque at the upper left, the second (transparent, material alpha
// 0.5) at the lower right; drawn as triangles or as quadrilateral polygons.
struct RangeCase {
    // firstTransparent is the index at which the transparent faces begin: 1 means the second face,
    // -1 means that there are none.
    std::int32_t flags, firstTransparent;
    std::uint32_t first, second;  // pixels expected over each face
};

void buildRangeMesh(Mesh& mesh, bool polygons, std::int32_t firstTransparent, const void* halfMaterial) {
    // Two squares of four corners. A triangle uses the first three, the lower-left half of its
    // square, so the probed pixels (5, 10) and (45, 60) are covered in both forms.
    mesh.vertices = {{0, 0, 50},   {0, 24, 50},  {24, 24, 50}, {24, 0, 50},
                     {40, 40, 50}, {40, 64, 50}, {64, 64, 50}, {64, 40, 50}};
    for (int face = 0; face < 2; ++face) {
        const std::int32_t b = face * 4;
        const std::uint32_t colour = face == 0 ? kHostRed : kHostGreen;
        if (polygons) {
            Mesh::Polygon p{{b, b + 1, b + 2, b + 3}, colour};
            p.material = face == 1 ? halfMaterial : nullptr;
            mesh.polygons.push_back(p);
        } else {
            Mesh::Triangle t{{b, b + 1, b + 2}, colour};
            t.material = face == 1 ? halfMaterial : nullptr;
            mesh.triangles.push_back(t);
        }
    }
    (polygons ? mesh.firstTransparentPolygon : mesh.firstTransparentTriangle) = firstTransparent;
}

TEST_F(DriverTest, DrawMeshRangesAndModes) {
    // Flag 1 draws the opaque range and flag 2 the transparent one; with both set, the transparent
    // range is drawn. Material alpha 0.5 takes effect only in a transparent pass, turning green
    // into 0x008000. With -1 the second face counts as opaque, so flag 2 draws nothing. Flag 0x10
    // blends both faces at half, also the red one without a material.
    const RangeCase cases[] = {
        {0, 1, kRed, kGreen}, {1, 1, kRed, 0}, {1, -1, kRed, kGreen},         {2, 1, 0, 0x008000},
        {3, 1, 0, 0x008000},  {2, -1, 0, 0},   {0x10, 1, 0x800000, 0x008000}, {0x10, -1, 0x800000, 0x008000},
    };
    auto halfMaterial = makeMaterial(nullptr, 0, 0.5f);
    for (bool polygons : {false, true}) {
        for (const RangeCase& c : cases) {
            Mesh mesh;
            buildRangeMesh(mesh, polygons, c.firstTransparent, halfMaterial->data());
            clear();
            driver.call(DrawMesh, mesh.build(), c.flags);
            const char* kind = polygons ? "polygons" : "triangles";
            EXPECT_COLOUR(pixel(5, 10), c.first) << kind << ", flags " << c.flags << ", first " << c.firstTransparent;
            EXPECT_COLOUR(pixel(45, 60), c.second) << kind << ", flags " << c.flags << ", first " << c.firstTransparent;
            // Blending must not stay on, or it would leak into the next draw.
            EXPECT_FALSE(glIsEnabled(GL_BLEND));
        }
    }
    EXPECT_TRUE(messages.empty()) << allMessages();
}

// A face turned away from the viewer is skipped unless it is double-sided (face flag 8) or the
// draw call itself carries flag 8. Triangles and polygons must follow the same rule.
TEST_F(DriverTest, FacesTurnedAwayAreLeftOut) {
    struct Case {
        bool turnedAway;
        std::uint16_t faceFlags;
        std::int32_t drawFlags;
        bool drawn;
    } cases[] = {
        {false, 7, 0, true}, {true, 7, 0, false}, {true, 7 | 8, 0, true}, {true, 7, 8, true}, {false, 7, 8, true},
    };
    for (bool polygons : {false, true}) {
        for (const Case& c : cases) {
            Mesh mesh;
            mesh.vertices = {{0, 0, 50}, {0, 64, 50}, {64, 64, 50}, {64, 0, 50}};
            std::vector<std::int32_t> corners = {0, 1, 2, 3};
            // The triangle takes the first three entries, which are the same three vertices in
            // either order. The probed pixel is therefore covered both ways, and the winding alone
            // decides.
            if (c.turnedAway) corners = {2, 1, 0, 3};  // the same cycle the other way round
            if (polygons) {
                mesh.polygons.push_back({corners, kHostBlue, c.faceFlags});
            } else {
                mesh.triangles.push_back({{corners[0], corners[1], corners[2]}, kHostBlue, c.faceFlags});
            }
            clear();
            driver.call(DrawMesh, mesh.build(), c.drawFlags);
            EXPECT_COLOUR(pixel(10, 40), c.drawn ? kBlue : 0u)
                << (polygons ? "polygon" : "triangle") << (c.turnedAway ? " turned away" : " facing") << ", face flags "
                << c.faceFlags << ", draw flags " << c.drawFlags;
        }
    }
}

// Face and vertices carry different colours, so the pixel tells which was used. The same record is
// drawn twice and the draw flag is the only difference.
TEST_F(DriverTest, VertexColoursReplaceTheFaceColourWithFlag4) {
    for (bool polygons : {false, true}) {
        Mesh mesh;
        mesh.vertices = {
            {0, 0, 50, kHostGreen}, {0, 64, 50, kHostGreen}, {64, 64, 50, kHostGreen}, {64, 0, 50, kHostGreen}};
        if (polygons)
            mesh.polygons.push_back({{0, 1, 2, 3}, kHostBlue});
        else
            mesh.triangles.push_back({{0, 1, 2}, kHostBlue});
        const std::uint8_t* record = mesh.build();
        clear();
        driver.call(DrawMesh, record, 0);
        EXPECT_COLOUR(pixel(10, 40), kBlue);
        clear();
        driver.call(DrawMesh, record, 4);
        EXPECT_COLOUR(pixel(10, 40), kGreen);
    }
}

// Edge flags 1 instead of 7 turn a polygon into an open line. It takes the green line colour of
// its material, not the red face colour.
TEST_F(DriverTest, LinePolygonIsAnOpenLineInTheLineColour) {
    auto material = makeMaterial(nullptr, 0, 1.0f, kHostGreen);
    Mesh mesh;
    // The half pixels put the lines through pixel centres, so the pixels they light are
    // predictable.
    mesh.vertices = {{10.5f, 10.5f, 50}, {10.5f, 50.5f, 50}, {50.5f, 50.5f, 50}};
    Mesh::Polygon line{{0, 1, 2}, kHostRed, 1};
    line.material = material->data();
    mesh.polygons.push_back(line);
    clear();
    driver.call(DrawMesh, mesh.build(), 0);
    EXPECT_COLOUR(pixel(10, 30), kGreen);  // first segment
    EXPECT_COLOUR(pixel(30, 50), kGreen);  // second segment
    EXPECT_EQ(pixel(30, 30), 0u);          // not closed, not filled
}

TEST_F(DriverTest, WireframeDrawsVisibleEdgesOnly) {
    Mesh mesh;
    mesh.vertices = {{8.5f, 8.5f, 50}, {8.5f, 56.5f, 50}, {56.5f, 8.5f, 50}};
    // Bit i of the flags shows the edge from corner i to the next one. Here edge 0 is the left
    // side, edge 1 the diagonal and edge 2 the top.
    mesh.triangles.push_back({{0, 1, 2}, 0, 1});  // only edge 0: corner 0 to corner 1
    clear();
    EXPECT_EQ(driver.call<std::uint32_t>(DrawWireframe, mesh.build(), kHostGreen, 0), 0u);
    EXPECT_COLOUR(pixel(8, 30), kGreen);
    EXPECT_EQ(pixel(30, 8), 0u);   // edge 2
    EXPECT_EQ(pixel(32, 32), 0u);  // edge 1

    struct Case {
        std::uint16_t edges;
        bool turnedAway;
        std::int32_t flags;
        bool left, diagonal, top;
    } cases[] = {
        {7, false, 0, true, true, true},   {6, false, 0, false, true, true}, {0, false, 0, false, false, false},
        {7, true, 0, false, false, false}, {7, true, 8, true, true, true},   {7 | 8, true, 0, true, true, true},
    };
    // Flags 6 hide just the left edge. A triangle turned away shows no edges unless flag 8 is set
    // in the call or in the face, the same rule as for filled faces.
    for (const Case& c : cases) {
        Mesh m;
        m.vertices = mesh.vertices;
        if (c.turnedAway)
            m.triangles.push_back({{0, 2, 1}, 0, c.edges});
        else
            m.triangles.push_back({{0, 1, 2}, 0, c.edges});
        clear();
        driver.call<std::uint32_t>(DrawWireframe, m.build(), kHostGreen, c.flags);
        // Edges of the turned-away winding run the other way round the same triangle.
        EXPECT_EQ(pixel(8, 30) != 0, c.left) << "edges " << c.edges << (c.turnedAway ? " away" : "");
        // The diagonal runs through the centre of pixel (32, 32), where 32.5 + 32.5 = 65. Its
        // neighbours are accepted too, because rounding may light either one.
        EXPECT_EQ(pixel(32, 33) != 0 || pixel(32, 32) != 0 || pixel(33, 32) != 0, c.diagonal)
            << "edges " << c.edges << (c.turnedAway ? " away" : "");
        EXPECT_EQ(pixel(30, 8) != 0, c.top) << "edges " << c.edges << (c.turnedAway ? " away" : "");
    }
}

// The first polygon has edge flags 7 and is drawn as a closed loop; the second has flags 1 and is
// drawn as an open line.
TEST_F(DriverTest, WireframePolygonsAndLinePolygons) {
    Mesh mesh;
    mesh.vertices = {{8.5f, 8.5f, 50},   {8.5f, 30.5f, 50},  {30.5f, 30.5f, 50}, {30.5f, 8.5f, 50},
                     {40.5f, 40.5f, 50}, {40.5f, 60.5f, 50}, {60.5f, 60.5f, 50}};
    mesh.polygons.push_back({{0, 1, 2, 3}, 0, 7});
    mesh.polygons.push_back({{4, 5, 6}, 0, 1});
    const std::uint8_t* record = mesh.build();
    clear();
    EXPECT_EQ(driver.call<std::uint32_t>(DrawWireframe, record, kHostGreen, 0), 2u);
    EXPECT_COLOUR(pixel(20, 8), kGreen);   // closing edge of the loop
    EXPECT_COLOUR(pixel(40, 50), kGreen);  // the line polygon
    EXPECT_EQ(pixel(20, 20), 0u);

    // The view is read while drawing, so the new flag works without attaching again.
    view->put<std::uint8_t>(511, 0x20);  // wireframes leave out line polygons
    clear();
    driver.call<std::uint32_t>(DrawWireframe, record, kHostGreen, 0);
    EXPECT_COLOUR(pixel(20, 8), kGreen);
    EXPECT_EQ(pixel(40, 50), 0u);
}

TEST_F(DriverTest, PointsLinesAndPolygons) {
    Mesh points;
    points.vertices = {{10.5f, 10.5f, 50}, {20.5f, 40.5f, 50}};
    const std::uint8_t* record = points.build();
    // A point set needs just a count at offset 31 and a vertex address at 600. It borrows the
    // mesh's vertices, so the mesh must outlive the call.
    Bytes pointSet(640);
    pointSet.put<std::uint32_t>(31, 2).putPointer(600, pointer<std::uint8_t>(record, 600));
    clear();
    driver.call(DrawPoints, static_cast<const std::uint8_t*>(pointSet.data()), kHostRed);
    EXPECT_COLOUR(pixel(10, 10), kRed);
    EXPECT_COLOUR(pixel(20, 40), kRed);
    // Midway between the two points: they must not be joined.
    EXPECT_EQ(pixel(15, 25), 0u);

    clear();
    driver.call(DrawVertexPoints, record, kHostGreen);
    EXPECT_COLOUR(pixel(10, 10), kGreen);
    EXPECT_COLOUR(pixel(20, 40), kGreen);

    const std::uint8_t* base = pointer<std::uint8_t>(record, 600);
    // Lines and polygons take a list of vertex addresses. Vertex records are 37 bytes long, so the
    // second starts at base + 37.
    const std::uint8_t* segment[] = {base, base + 37};
    clear();
    driver.call(DrawLines, static_cast<const std::uint8_t* const*>(segment), 2, kHostBlue);
    // The middle of the segment from (10.5, 10.5) to (20.5, 40.5) is (15.5, 25.5), the centre of
    // this pixel.
    EXPECT_COLOUR(pixel(15, 25), kBlue);

    Mesh square;
    square.vertices = {{8, 8, 50}, {8, 40, 50}, {40, 40, 50}, {40, 8, 50}};
    const std::uint8_t* squareRecord = square.build();
    const std::uint8_t* sbase = pointer<std::uint8_t>(squareRecord, 600);
    const std::uint8_t* corners[] = {sbase, sbase + 37, sbase + 74, sbase + 111};
    clear();
    driver.call(DrawPolygon, static_cast<const std::uint8_t* const*>(corners), 4, kHostGreen);
    EXPECT_COLOUR(pixel(20, 20), kGreen);
    EXPECT_EQ(pixel(50, 50), 0u);
    clear();
    // The top byte 0x01 asks for blending: green over black comes out at half intensity, and
    // blending must be off afterwards.
    driver.call(DrawPolygon, static_cast<const std::uint8_t* const*>(corners), 4, 0x0100FF00u);  // translucent
    EXPECT_COLOUR(pixel(20, 20), 0x008000u);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
}

// The corners are stored relative to the position, so adding (30, 30, 50) puts them at (30, 30),
// (30, 50) and (50, 30). Pixel (3, 3) would be covered if the position were ignored.
TEST_F(DriverTest, OffsetMeshIsPlacedAtThePosition) {
    Mesh mesh;
    mesh.vertices = {{0, 0, 0}, {0, 20, 0}, {20, 0, 0}};
    mesh.triangles.push_back({{0, 1, 2}, kHostRed});
    Bytes position(40);
    position.put(25, 30.0f).put(29, 30.0f).put(33, 50.0f);
    clear();
    driver.call(DrawOffsetMesh, mesh.build(), static_cast<const std::uint8_t*>(position.data()));
    EXPECT_COLOUR(pixel(33, 33), 0xFFFFFFu);  // white over the colour scale, no face colour
    EXPECT_EQ(pixel(3, 3), 0u);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
}

TEST_F(DriverTest, ShiftDepthMovesLaterFacesInFront) {
    Mesh first, second;
    addFrontTriangle(first, 0, 0, 64, 64, kHostRed);
    addFrontTriangle(second, 0, 0, 64, 64, kHostBlue);
    clear();
    driver.call(DrawMesh, first.build(), 0);
    driver.call(DrawMesh, second.build(), 0);
    EXPECT_COLOUR(pixel(10, 10), kRed);  // same depth: the first stays
    // The shift applies to later draws: the same blue triangle that lost against red at equal
    // depth is drawn again unchanged and now wins.
    driver.call(ShiftDepth, 0, 0.1f);
    driver.call(DrawMesh, second.build(), 0);
    EXPECT_COLOUR(pixel(10, 10), kBlue);  // moved toward the viewer by (far - near) / 10
}

// Gives each column its own red value, so a pixel shows which source column it came from: column 2
// has 2 * 30 + 10 = 70, which makes 0x460040.
std::uint32_t columnColour(int x, int) { return static_cast<std::uint32_t>(x * 30 + 10) << 16 | 0x40; }

// An 8 x 4 24-bit DIB section; colour(x, stored row) gives 0xRRGGBB (rows stored bottom-up).
std::uint32_t makeBitmap(std::uint32_t (*colour)(int x, int y)) {
    void* bits = nullptr;
    const std::uint32_t bitmap = library().createDibSection(8, 4, 24, &bits);
    auto* pixels = static_cast<std::uint8_t*>(bits);
    // The loop is skipped when the section could not be created, because bits is then still null;
    // callers check the returned handle.
    for (int y = 0; bitmap != 0 && y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            const std::uint32_t c = colour(x, y);
            // A row of 8 pixels takes 24 bytes, already a multiple of 4, so there is no padding to
            // add. Bytes are stored blue, green, red.
            std::uint8_t* p = pixels + y * 24 + x * 3;
            p[0] = c & 0xFF;
            p[1] = (c >> 8) & 0xFF;
            p[2] = (c >> 16) & 0xFF;
        }
    return bitmap;
}

// DrawBitmap answers 0 for drawn and rejected bitmaps alike, so the pixels decide. At x -2 the
// first two columns are cut off and column 2 lands on pixel 0.
TEST_F(DriverTest, DrawBitmapClipsHorizontally) {
    const std::uint32_t bitmap = makeBitmap(columnColour);
    ASSERT_NE(bitmap, 0u);

    clear();
    EXPECT_EQ(driver.call<std::int32_t>(DrawBitmap, -2, 10, 8, 4, bitmap, 0, 0, 1.0f), 0);
    EXPECT_COLOUR(pixel(0, 11), columnColour(2, 0));
    EXPECT_COLOUR(pixel(5, 11), columnColour(7, 0));
    EXPECT_EQ(pixel(6, 11), 0u);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));

    clear();
    // Columns 0 to 3 fit in pixels 60 to 63; the other four would lie outside the viewport.
    driver.call<std::int32_t>(DrawBitmap, 60, 10, 8, 4, bitmap, 0, 0, 1.0f);  // cut at the viewport edge
    EXPECT_COLOUR(pixel(60, 11), columnColour(0, 0));
    EXPECT_COLOUR(pixel(63, 11), columnColour(3, 0));

    clear();
    // Twenty columns are asked for, but from source column 3 on the bitmap has 5 left, so pixels
    // 10 to 14 are drawn and 15 stays black.
    driver.call<std::int32_t>(DrawBitmap, 10, 10, 20, 4, bitmap, 3, 0, 1.0f);  // never past the bitmap's row
    EXPECT_COLOUR(pixel(10, 11), columnColour(3, 0));
    EXPECT_COLOUR(pixel(14, 11), columnColour(7, 0));
    EXPECT_EQ(pixel(15, 11), 0u);

    clear();
    driver.call<std::int32_t>(DrawBitmap, 10, 10, 8, 4, bitmap, 0, 0, 0.5f);  // blended
    // Column 0 is 0x0A0040, and half of it over black is 0x050020.
    EXPECT_COLOUR(pixel(10, 11), 0x050020u);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));

    // Nothing drawn: all of it left of the window, source outside the bitmap, not 24-bit, no bitmap.
    void* bits32 = nullptr;
    const std::uint32_t bitmap32 = library().createDibSection(8, 4, 32, &bits32);
    // Filled with white, so a 32-bit bitmap drawn by mistake would show up against the cleared
    // window.
    std::memset(bits32, 0xFF, 8 * 4 * 4);
    struct Rejected {
        std::int32_t x, sourceX;
        std::uint32_t handle;
    } rejected[] = {{-9, 0, bitmap}, {10, 8, bitmap}, {10, -1, bitmap}, {10, 0, bitmap32}, {10, 0, 0}, {10, 0, 12345}};
    for (const Rejected& r : rejected) {
        clear();
        EXPECT_EQ(driver.call<std::int32_t>(DrawBitmap, r.x, 10, 8, 4, r.handle, r.sourceX, 0, 1.0f), 0);
        for (int x = 0; x < 20; ++x)
            EXPECT_EQ(pixel(x, 11), 0u) << "x " << r.x << ", source x " << r.sourceX << ", handle " << r.handle;
    }
    // The driver does not take over the bitmaps it draws; the test deletes both.
    library().deleteObject(bitmap);
    library().deleteObject(bitmap32);
}

TEST_F(DriverTest, FogFollowsTheViewAndTheFogColourSetting) {
    // Depth range at 691 and 695, fog flag at 513. They are written before the clear because Clear
    // is the call that turns them into GL fog state.
    view->put(691, 10.0f).put(695, 110.0f).put<std::uint8_t>(513, 0x20);
    settings[3] = 0x00FF00;
    clear();
    GLfloat start = 0, end = 0, colour[4] = {};
    GLint mode = 0;
    glGetFloatv(GL_FOG_START, &start);
    glGetFloatv(GL_FOG_END, &end);
    glGetFloatv(GL_FOG_COLOR, colour);
    glGetIntegerv(GL_FOG_MODE, &mode);
    EXPECT_TRUE(glIsEnabled(GL_FOG));
    EXPECT_EQ(start, 112.0f);
    EXPECT_EQ(end, 182.0f);
    EXPECT_EQ(mode, GL_LINEAR);
    EXPECT_EQ(colour[0], 0.0f);
    EXPECT_EQ(colour[1], 1.0f);
    EXPECT_EQ(colour[2], 0.0f);
    EXPECT_EQ(colour[3], 1.0f);

    // Taking the flag away must switch fog off at the next clear, not just leave it unset.
    view->put<std::uint8_t>(513, 0x00);
    clear();
    EXPECT_FALSE(glIsEnabled(GL_FOG));
    EXPECT_TRUE(messages.empty()) << allMessages();
}

// Selectors 1 and 2 give the renderer and vendor strings, and 10 joins vendor, renderer and
// version, cut to 78 characters. The other values tried, including -1, give the driver's name. The
// expected strings come from the current context.
TEST_F(DriverTest, GetInfoTexts) {
    const std::string renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const std::string vendor = reinterpret_cast<const char*>(glGetString(GL_VENDOR));
    const std::string version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    const std::string all = (vendor + " " + renderer + " " + version).substr(0, 78);
    struct Case {
        std::int32_t which;
        std::string expected;
    } cases[] = {{5, "GlBridge"}, {0, "GlBridge"}, {-1, "GlBridge"}, {1, renderer}, {2, vendor}, {10, all}};
    for (const Case& c : cases) {
        char buffer[128];
        // A missing terminator would leave 'x' characters behind the text and fail the comparison.
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(driver.call<std::int32_t>(GetInfo, static_cast<char*>(buffer), c.which), 1);
        EXPECT_EQ(std::string(buffer), c.expected) << "which " << c.which;
    }
}

// Selectors 1 to 6 answer 1. The neighbours 0 and 7 and the distant 100 answer 0, which fixes both
// ends of the range.
TEST_F(DriverTest, QueryCapabilityAnswers) {
    struct Case {
        std::uint32_t which;
        std::int32_t answer;
    } cases[] = {{1, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {2, 1}, {0, 0}, {7, 0}, {100, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(driver.call<std::int32_t>(QueryCapability, c.which), c.answer) << "which " << c.which;
    EXPECT_EQ(driver.field<std::int32_t>(40), 1);
    EXPECT_EQ(driver.call<std::int32_t>(Present), 1);
}

TEST_F(DriverTest, DrawTextUsesTheFontLists) {
    const char text[] = "WWW";
    Bytes record(48);
    // The text record holds colour at 17, position at 25, 29 and 33, and at 37 a byte that chooses
    // screen text (1) or text in the scene (0).
    record.put(17, kHostGreen).put(25, 10.0f).put(29, 30.0f).put(33, 50.0f).put<std::uint8_t>(37, 1);
    record.putPointer(38, text);
    // Counts green pixels in a rectangle whose right and bottom ends are excluded. Glyph shapes
    // may vary, so the checks ask for more than 20 instead of exact pixels.
    auto greenIn = [](int x0, int y0, int x1, int y1) {
        int count = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) count += near(pixel(x, y), kGreen);
        return count;
    };
    clear();
    EXPECT_EQ(driver.call<std::int32_t>(DrawText, static_cast<const std::uint8_t*>(record.data())), 1);
    EXPECT_GT(greenIn(10, 18, 50, 31), 20);  // glyphs stand on the baseline at y 30
    EXPECT_EQ(greenIn(0, 32, 64, 64), 0);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));

    record.put<std::uint8_t>(37, 0);  // in the scene: 10 pixels lower, at its depth
    clear();
    driver.call<std::int32_t>(DrawText, static_cast<const std::uint8_t*>(record.data()));
    // Both rectangles are the earlier ones moved down by 10 rows; nothing may remain above them.
    EXPECT_GT(greenIn(10, 28, 50, 41), 20);
    EXPECT_EQ(greenIn(0, 0, 64, 27), 0);
}

// Bitmaps and screen text are not projected: they land on the same pixels whatever the
// view's depth range, also with the near plane well above 0 as in a perspective scene.
TEST_F(DriverTest, BitmapAndScreenTextShowWhateverTheDepthRange) {
    // Stored bottom-up: stored row 3 is drawn first.
    const std::uint32_t bitmap =
        makeBitmap([](int x, int y) { return 0x800000u | static_cast<std::uint32_t>(x * 20) << 8 | (0x40u + y); });
    // Green tells the column and blue the stored row. Rows 0 and 3 differ by 3 in blue, just
    // beyond the colour tolerance, so an image drawn upside down fails.
    ASSERT_NE(bitmap, 0u);
    const char text[] = "WWW";
    Bytes record(48);
    // Depth 500 lies outside the first and the third range, so text projected into the scene would
    // be clipped there.
    record.put(17, kHostGreen).put(25, 10.0f).put(29, 50.0f).put(33, 500.0f).put<std::uint8_t>(37, 1);
    record.putPointer(38, text);

    struct Range {
        float nearDepth, farDepth;
    } ranges[] = {{0.0f, 100.0f}, {1.0f, 1000.0f}, {50.0f, 60.0f}};
    std::vector<std::uint32_t> first;
    for (const Range& range : ranges) {
        // The changed range is written to the view and followed by a clear, so each round draws
        // under its own projection.
        view->put(691, range.nearDepth).put(695, range.farDepth);
        clear();
        EXPECT_EQ(driver.call<std::int32_t>(DrawBitmap, 5, 10, 8, 4, bitmap, 0, 0, 1.0f), 0);
        EXPECT_EQ(driver.call<std::int32_t>(DrawText, static_cast<const std::uint8_t*>(record.data())), 1);
        // The bitmap's rows start one row above y.
        EXPECT_COLOUR(pixel(5, 9), 0x800043u) << "near " << range.nearDepth;
        // Column 7 of stored row 0: green is 7 * 20 = 140 or 0x8C and blue is 0x40. The four rows
        // thus cover pixels 9 to 12.
        EXPECT_COLOUR(pixel(12, 12), 0x808c40u) << "near " << range.nearDepth;
        EXPECT_EQ(pixel(4, 9), 0u);
        EXPECT_EQ(pixel(5, 13), 0u);
        int green = 0;
        for (int y = 38; y < 51; ++y)
            for (int x = 10; x < 50; ++x) green += near(pixel(x, y), kGreen);
        EXPECT_GT(green, 20) << "near " << range.nearDepth;  // glyphs stand on the baseline at y 50
        EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
        std::vector<std::uint32_t> frame;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) frame.push_back(pixel(x, y));
        // The first range supplies the reference frame, and the later ones must match it in every
        // pixel without tolerance.
        if (first.empty())
            first = frame;
        else
            EXPECT_TRUE(frame == first) << "near " << range.nearDepth << " moved pixels";
    }
    EXPECT_TRUE(messages.empty()) << allMessages();
    library().deleteObject(bitmap);
}

TEST_F(DriverTest, SetTextureBorrowsTheDriverContext) {
    // Releases the context. glGetString returns null without a current context, which the test
    // uses as its probe.
    EXPECT_EQ(driver.call<std::int32_t>(Activate, 0), 1);
    EXPECT_EQ(glGetString(GL_VERSION), nullptr);  // nothing current
    auto texture = makeTexture(8, 8, 24, white);
    EXPECT_EQ(driver.call<std::int32_t>(SetTexture, texture->data(), 1), 1);
    EXPECT_NE(driverTextureOf(*texture).name, 0u);
    EXPECT_EQ(glGetString(GL_VERSION), nullptr);  // and still nothing current after it
    // Asking GL about the texture needs the context again; the name must exist in the driver's
    // context, not in some other one.
    EXPECT_EQ(driver.call<std::int32_t>(Activate, 1), 1);
    EXPECT_TRUE(glIsTexture(driverTextureOf(*texture).name));
    EXPECT_TRUE(messages.empty()) << allMessages();
}

// Attaching without a Detach in between must move the driver over completely, font lists included.
// The new window is 32 pixels high, so pixelAt gets that height instead of the fixture's.
TEST_F(DriverTest, AttachToAnotherWindowDetachesFirst) {
    const std::uint32_t other = library().createWindow(32, 32);
    ASSERT_NE(other, 0u);
    driver.call(Attach, other, view->data());
    EXPECT_EQ(driver.field<std::uint32_t>(4), other);
    EXPECT_EQ(driver.field<std::uint8_t>(62), 1);
    clear(kHostBlue);
    EXPECT_EQ(pixelAt(5, 5, 32), kBlue);
    // Attaching to window 0 works as a detach. It comes before the second window is destroyed, so
    // the driver no longer holds a device context of it.
    driver.call(Attach, 0u, static_cast<std::uint8_t*>(nullptr));
    EXPECT_EQ(driver.field<std::uint32_t>(4), 0u);
    EXPECT_EQ(driver.field<std::uint32_t>(44), 0u);
    EXPECT_EQ(driver.field<std::uint8_t>(62), 0);
    EXPECT_TRUE(messages.empty()) << allMessages();
    library().destroyWindow(other);
}

TEST_F(DriverTest, ErrorChecksReportPendingGlErrors) {
    // An invalid glEnable leaves an error pending in GL until someone asks for it. The driver's
    // next check finds it and names its own method, though the error was caused outside.
    glEnable(0xFFFF);  // GL_INVALID_ENUM, reported at the next check
    EXPECT_EQ(clear(), 1);
    ASSERT_EQ(messages.size(), 1u) << allMessages();
    // The texts are compared in full, so the wording, the hexadecimal code and the place name are
    // all part of what the host sees.
    EXPECT_EQ(messages[0], "OPEN GL error code: 0x500 (TGL::Clear at line 147)");

    messages.clear();
    glEnable(0xFFFF);
    EXPECT_EQ(driver.call<std::int32_t>(Activate, 1), 1);
    ASSERT_EQ(messages.size(), 1u) << allMessages();
    EXPECT_EQ(messages[0], "OPEN GL error code: 0x500 (TGL::Activate (000.2) at line 539)");

    messages.clear();
    glEnable(0xFFFF);
    EXPECT_EQ(driver.call<std::int32_t>(Activate, 0), 1);
    ASSERT_EQ(messages.size(), 1u) << allMessages();
    EXPECT_EQ(messages[0], "OPEN GL error code: 0x500 (TGL::DeActivate at line 563)");
    // The context was just released; it must be current again for the GL calls that follow.
    driver.call<std::int32_t>(Activate, 1);

    // Without a message callback nothing is checked and the checks answer 0.
    messages.clear();
    // Field 24 holds the message callback. With 0 there Clear skips its check and answers 0
    // instead of 1.
    driver.setField<std::uint32_t>(24, 0);
    glEnable(0xFFFF);
    EXPECT_EQ(clear(), 0);
    EXPECT_TRUE(messages.empty());
    // The unchecked error is still pending and is taken out here.
    glGetError();
}

// Loading a null texture reports a message, while unloading one is silent, so exactly one message
// is expected after both calls.
TEST_F(DriverTest, TextureFailuresAreReported) {
    EXPECT_EQ(driver.call<std::int32_t>(SetTexture, static_cast<std::uint8_t*>(nullptr), 1), 0);
    EXPECT_EQ(driver.call<std::int32_t>(SetTexture, static_cast<std::uint8_t*>(nullptr), 0), 0);
    ASSERT_EQ(messages.size(), 1u) << allMessages();
    EXPECT_EQ(messages[0], "GL LoadTexture 00 Error");

    // A driver record whose texture name is 0.
    messages.clear();
    auto texture = makeTexture(8, 8, 24, white);
    // Has the size of the driver's record and comes from calloc because unloading passes it to
    // free. All fields are 0, so there is no GL name to delete, which is reported, yet the record
    // is still released.
    void* broken = std::calloc(1, 24);
    texture->record.putPointer(62, broken);
    EXPECT_EQ(driver.call<std::int32_t>(SetTexture, texture->data(), 0), 1);
    EXPECT_EQ(texture->record.get<std::uint32_t>(62), 0u);
    ASSERT_EQ(messages.size(), 1u) << allMessages();
    EXPECT_EQ(messages[0], "GL UnloadTexture 03 Error");

    // An image the driver cannot read (16 bits per pixel).
    messages.clear();
    auto odd = makeTexture(8, 8, 24, white);
    // Offset 14 of the image header is the bit count. The pixels stay as they are; the depth alone
    // makes the image unusable.
    odd->header.put<std::uint16_t>(14, 16);
    EXPECT_EQ(driver.call<std::int32_t>(SetTexture, odd->data(), 1), 1);
    ASSERT_EQ(messages.size(), 1u) << allMessages();
    // 1281 is 0x501, GL_INVALID_VALUE, set by the driver itself for an image it cannot upload.
    EXPECT_EQ(messages[0], "glTexImage2D failed [Error Code:1281]");
    // The failed load answered 1 and left its record attached, so it has to be unloaded like a
    // loaded texture.
    driver.call<std::int32_t>(SetTexture, odd->data(), 0);
}

// Works without the fixture because the attachment itself has to fail. Attach reports the failures
// through messages and does not stop at the first, so the font lists fail as well.
TEST(DriverFailures, UnknownWindowAndBrokenContext) {
    messages.clear();
    Driver driver = newDriver();
    auto view = makeView(0.0f, 100.0f);
    driver.call(Attach, 0x7FFFFFFFu, view->data());
    ASSERT_GE(messages.size(), 2u) << allMessages();
    EXPECT_EQ(messages[0], "GL Create context failed!");
    EXPECT_EQ(messages[1], "wglUseFontBitmaps failed!");
    messages.clear();
    driver.call(Detach);
    EXPECT_EQ(driver.field<std::uint32_t>(4), 0x7FFFFFFFu);  // nothing to release: no device context
    // Reset clears the window field that Detach left in place.
    driver.call(Reset);
    EXPECT_EQ(driver.field<std::uint32_t>(4), 0u);
    driver.call(Destroy);

    const std::uint32_t window = library().createWindow(16, 16);
    Driver second = newDriver();
    second.call(Attach, window, view->data());
    messages.clear();
    const std::uint32_t context = second.field<std::uint32_t>(36);
    // Swapping the context handle for one that names nothing makes both activating and deleting
    // fail, each with its own message.
    second.setField<std::uint32_t>(36, 0x7FFFFFF0u);
    second.call<std::int32_t>(Activate, 1);
    ASSERT_GE(messages.size(), 1u);
    EXPECT_EQ(messages[0], "GL Activate context error (01)!");
    messages.clear();
    second.call(Detach);
    ASSERT_EQ(messages.size(), 1u) << allMessages();
    EXPECT_EQ(messages[0], "wglDeleteContext failed!");
    second.setField<std::uint32_t>(36, context);  // the real one, for the record
    second.call(Destroy);
    library().destroyWindow(window);
}

// Runs on a virtual X server (the glbridge_screen_window test); skipped without a display.
TEST(ScreenWindow, DrawsAndPresentsOnTheXDisplay) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    messages.clear();
    settings = {{1, 256}};
    const std::uint32_t window = library().createScreenWindow(48, 32, "glbridge test");
    ASSERT_NE(window, 0u);
    auto view = makeView(0.0f, 100.0f);
    Driver driver = newDriver();
    driver.call(Attach, window, view->data());
    driver.call(SetViewport, 48, 32);
    EXPECT_EQ(driver.field<std::int32_t>(40), 1);
    EXPECT_EQ(driver.call<std::int32_t>(Clear, kHostBlue), 1);
    Mesh mesh;
    addFrontTriangle(mesh, 0, 0, 32, 32, kHostRed);
    driver.call(DrawMesh, mesh.build(), 0);
    // Read before presenting. The window is 32 pixels high, so that height is passed; (40, 28)
    // lies outside the triangle and keeps the clear colour.
    EXPECT_COLOUR(pixelAt(3, 3, 32), kRed);
    EXPECT_EQ(pixelAt(40, 28, 32), kBlue);
    EXPECT_EQ(driver.call<std::int32_t>(Present), 1);
    EXPECT_TRUE(messages.empty()) << allMessages();
    driver.call(Destroy);
    // The driver is destroyed first, as in the fixture, and the window must then still be there to
    // be closed.
    EXPECT_EQ(library().destroyWindow(window), 1);
}

}  // namespace
