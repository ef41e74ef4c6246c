// The 3D device drawn through its interface (no scene), headless on whatever
// GL the machine offers (Mesa llvmpipe through EGL when there is no GPU).
// Every picture is checked in the display's back buffer after the pass, that
// is after the composition with the 2D drawing, at 16, 24 and 32 bits.
#include "runtime/display/device3d.h"

#include <gtest/gtest.h>

#include "runtime/display/card_selection.h"

#include <cmath>
#include <filesystem>
#include <vector>

#include "runtime/display/display.h"
#include "runtime/display/images.h"
#include "runtime/platform/bmp.h"
#include "runtime/platform/window.h"
#include "tests/unit/scratch_dir.h"

namespace vantor {
namespace {

namespace gl = platform::device3d;
namespace d3d = display::device3d;
using gl::State;

constexpr uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kWhite = 0xFFFFFFFF;

class Device3D : public ::testing::TestWithParam<int> {
protected:
    static void SetUpTestSuite() {
        platform::window::setHeadless(true);
        platform::window::open({"device3d"});
    }
    static void TearDownTestSuite() {
        display::releaseDisplay(false);
        platform::window::close();
    }

    void SetUp() override {
        display::configure(true, false);
        display::resetDisplay();
        display::resetImages();
        if (GetParam() != 16) {
            bool emulation = false;
            ASSERT_TRUE(display::recreateDisplay(640, 480, GetParam(), emulation, 640, 480, 16, false));
        }
        ASSERT_EQ(display::backBuffer()->format().bits, GetParam());
        if (!d3d::available()) GTEST_SKIP() << "no GL context on this machine";
    }
    void TearDown() override {
        for (gl::BufferId b : buffers) gl::releaseBuffer(b);
        if (texture) gl::releaseTexture(texture);
        if (d3d::inPass()) d3d::endPass();
    }

    // 2D drawing on the back buffer (0xRRGGBB), as the draw queue does it.
    void fill2D(platform::Rect r, uint32_t rgb) {
        platform::Surface& back = *display::backBuffer();
        platform::fill(back, r, platform::rgbToPixel(back.format(), rgb));
    }
    uint32_t at(int x, int y) {
        const platform::Surface& s = *display::backBuffer();
        return platform::pixelToRgb(s.format(), s.pixel(x, y));
    }

    // A triangle list of the given vertices (indices 0..n-1) drawn now.
    void draw(const std::vector<gl::Vertex>& v) {
        std::vector<uint16_t> idx(v.size());
        for (size_t i = 0; i < idx.size(); ++i) idx[i] = uint16_t(i);
        const gl::BufferId vb = gl::createVertexBuffer(v), ib = gl::createIndexBuffer(idx);
        ASSERT_NE(vb, 0u);
        ASSERT_NE(ib, 0u);
        buffers.push_back(vb);
        buffers.push_back(ib);
        gl::drawIndexed(vb, ib, 0, idx.size());
    }
    // A screen-covering-ish triangle at depth z, wound clockwise on the screen
    // (Direct3D's front face) unless `counterClockwise`.
    static std::vector<gl::Vertex> triangle(float z, uint32_t colour, bool counterClockwise = false, float scale = 1) {
        gl::Vertex a{-scale, -scale, z}, b{0, scale, z}, c{scale, -scale, z};
        for (gl::Vertex* p : {&a, &b, &c}) {
            p->nz = -1;
            p->diffuse = colour;
        }
        return counterClockwise ? std::vector<gl::Vertex>{a, c, b} : std::vector<gl::Vertex>{a, b, c};
    }
    // Two triangles covering [-s, s] square at depth z with uv 0..1.
    static std::vector<gl::Vertex> quad(float z, float s, uint32_t colour) {
        auto v = [&](float x, float y, float u, float t) {
            gl::Vertex r{x, y, z, 0, 0, -1, colour, u, t};
            return r;
        };
        return {v(-s, -s, 0, 1), v(-s, s, 0, 0), v(s, s, 1, 0), v(-s, -s, 0, 1), v(s, s, 1, 0), v(s, -s, 1, 1)};
    }

    void unlitPass() {
        ASSERT_TRUE(d3d::beginPass());
        gl::setState(State::lighting, 0u);
    }

    std::vector<gl::BufferId> buffers;
    gl::TextureId texture = 0;
};

bool near(uint32_t got, uint32_t want, int tolerance = 3) {
    for (int shift : {16, 8, 0}) {
        const int g = int((got >> shift) & 0xFF), w = int((want >> shift) & 0xFF);
        if (std::abs(g - w) > tolerance) return false;
    }
    return true;
}
#define EXPECT_COLOUR(got, want, tol) \
    EXPECT_TRUE(near(got, want, tol)) << std::hex << "got " << (got) << " want " << (want)

// The centre of the screen is (320, 240). The default projection (field of
// view pi/8, aspect 1) seen through the default clip volume (x/w -4..4 over
// the width) makes one unit at depth 10 about 40 pixels (0.5027 x 80).

TEST_P(Device3D, TriangleInFrontOfTheDefaultTransformsOverThe2DPicture) {
    fill2D({0, 0, 640, 480}, 0x0000FF);
    unlitPass();
    draw(triangle(10, kRed));
    d3d::endPass();
    EXPECT_COLOUR(at(320, 240), 0xFF0000u, 0);
    EXPECT_COLOUR(at(5, 5), 0x0000FFu, 0);      // 2D under it kept
    EXPECT_COLOUR(at(320, 190), 0x0000FFu, 0);  // above the apex (y = +1 is up, apex at 200)
    EXPECT_COLOUR(at(320, 275), 0xFF0000u, 0);  // towards the base (at 280)
    EXPECT_COLOUR(at(250, 275), 0x0000FFu, 0);  // left of the base's end (at 280)
}

TEST_P(Device3D, MatricesAreRowVectorsLoadedAsTheyStand) {
    unlitPass();
    gl::Matrix world = gl::kIdentity;
    world[12] = 2.0f;  // translation in the fourth row moves right
    gl::setTransform(gl::Transform::world, world);
    draw(triangle(10, kRed, false, 0.5f));
    d3d::endPass();
    EXPECT_COLOUR(at(320, 245), 0u, 0);
    const int x = 320 + int(std::lround(2.0 / 10 / std::tan(0.3926991 / 2) * 80));
    EXPECT_COLOUR(at(x, 245), 0xFF0000u, 0);
}

// The stream draws between draws from buffers: each draw must use its own
// vertices (a buffer drawn again after the stream is bound again), an odd
// index at the end of a range is dropped, a range past the stream draws
// nothing, and a stream with an index past its vertices is refused whole.
TEST_P(Device3D, StreamDrawsBetweenBufferedDrawsAndRefusesIndicesPastItsVertices) {
    fill2D({0, 0, 640, 480}, 0x0000FF);
    unlitPass();
    const int step = int(std::lround(2.0 / 10 / std::tan(0.3926991 / 2) * 80));  // two units at depth 10
    const auto moveTo = [](float x) {
        gl::Matrix world = gl::kIdentity;
        world[12] = x;
        gl::setTransform(gl::Transform::world, world);
    };
    moveTo(-2);
    draw(triangle(10, kRed, false, 0.5f));
    moveTo(0);
    const std::vector<uint32_t> withOddIndex = {0, 1, 2, 2};
    EXPECT_TRUE(gl::stream(triangle(10, kGreen, false, 0.5f), withOddIndex));
    gl::drawStream(0, 4);
    gl::drawStream(3, 3);  // past the end
    moveTo(2);
    gl::drawIndexed(buffers[0], buffers[1], 0, 3);
    moveTo(0);
    const std::vector<uint32_t> pastTheEnd = {0, 1, 3};
    EXPECT_FALSE(gl::stream(triangle(5, kWhite), pastTheEnd));  // nearer and larger: would cover all three
    gl::drawStream(0, 3);
    d3d::endPass();
    EXPECT_COLOUR(at(320 - step, 245), 0xFF0000u, 0);
    EXPECT_COLOUR(at(320, 245), 0x00FF00u, 0);
    EXPECT_COLOUR(at(320 + step, 245), 0xFF0000u, 0);
    EXPECT_COLOUR(at(320, 200), 0x0000FFu, 0);
}

TEST_P(Device3D, CounterClockwiseCullingRemovesWhatDirect3DRemoves) {
    struct Case {
        gl::Cull cull;
        bool counterClockwise;
        bool drawn;
    } cases[] = {
        {gl::Cull::counterClockwise, false, true},
        {gl::Cull::counterClockwise, true, false},
        {gl::Cull::clockwise, false, false},
        {gl::Cull::clockwise, true, true},
        {gl::Cull::none, false, true},
        {gl::Cull::none, true, true},
    };
    for (const Case& c : cases) {
        fill2D({0, 0, 640, 480}, 0);
        unlitPass();
        gl::setState(State::cull, uint32_t(c.cull));
        draw(triangle(10, kRed, c.counterClockwise));
        d3d::endPass();
        EXPECT_EQ(at(320, 245) != 0, c.drawn) << "cull " << int(c.cull) << " ccw " << c.counterClockwise;
    }
}

TEST_P(Device3D, NearerTriangleWinsInEitherOrderAndDepthRunsZeroToOne) {
    for (bool nearFirst : {false, true}) {
        fill2D({0, 0, 640, 480}, 0);
        unlitPass();
        const auto nearer = triangle(10, kRed), farther = triangle(20, kGreen, false, 4);
        draw(nearFirst ? nearer : farther);
        draw(nearFirst ? farther : nearer);
        d3d::endPass();
        EXPECT_COLOUR(at(320, 245), 0xFF0000u, 0) << "near first " << nearFirst;
        EXPECT_COLOUR(at(320, 190), 0x00FF00u, 0) << "near first " << nearFirst;
    }
    // In front of the near plane (1.0): clipped, as Direct3D's 0..1 depth clips it.
    fill2D({0, 0, 640, 480}, 0);
    unlitPass();
    draw(triangle(0.8f, kRed, false, 0.05f));
    d3d::endPass();
    EXPECT_COLOUR(at(320, 245), 0u, 0);
}

TEST_P(Device3D, SemiTransparentBlendPairs) {
    // Source 0x808080 over a 2D background of 0x404040, each pair by the
    // blend formula source * S + destination * D.
    const float s = 128 / 255.0f, d = 64 / 255.0f;
    for (int mode = 1; mode <= 9; ++mode) {
        const d3d::BlendPair pair = d3d::blendPairOf(mode);
        auto factor = [&](gl::Blend b) {
            switch (b) {
                case gl::Blend::zero: return 0.0f;
                case gl::Blend::one: return 1.0f;
                case gl::Blend::srcColour: return s;
                case gl::Blend::invSrcColour: return 1 - s;
                case gl::Blend::destColour: return d;
                case gl::Blend::invDestColour: return 1 - d;
                default: return -1.0f;
            }
        };
        const float want = std::min(1.0f, s * factor(pair.source) + d * factor(pair.destination));
        const uint32_t w = uint32_t(std::lround(want * 255));
        fill2D({0, 0, 640, 480}, 0x404040);
        unlitPass();
        gl::setState(State::alphaBlend, 1u);
        gl::setState(State::srcBlend, uint32_t(pair.source));
        gl::setState(State::destBlend, uint32_t(pair.destination));
        draw(triangle(10, 0xFF808080));
        d3d::endPass();
        const int tolerance = GetParam() == 16 ? 10 : 3;
        EXPECT_COLOUR(at(320, 245), (w << 16) | (w << 8) | w, tolerance) << "blend mode " << mode;
    }
}

TEST_P(Device3D, ColourKeyedBlackTexelsAreNotDrawnAndTexturesModulate) {
    auto picture = platform::Surface::create(16, 16, display::displayFormat());
    platform::fill(*picture, {0, 0, 8, 16}, 0);  // left half black
    platform::fill(*picture, {8, 0, 16, 16}, platform::rgbToPixel(picture->format(), 0x808080));
    texture = gl::createTexture(*picture, true);
    ASSERT_NE(texture, 0u);
    for (bool keyed : {true, false}) {
        fill2D({0, 0, 640, 480}, 0x0000FF);
        unlitPass();
        gl::setTexture(texture);
        gl::setState(State::colourKey, keyed ? 1u : 0u);
        draw(quad(10, 1, kGreen));
        gl::setTexture(0);
        d3d::endPass();
        EXPECT_COLOUR(at(300, 240), keyed ? 0x0000FFu : 0u, 0) << "keyed " << keyed;
        EXPECT_COLOUR(at(340, 240), 0x008000u, 3);  // grey texel times green vertex
    }
}

TEST_P(Device3D, LinearFogTowardsTheFogColour) {
    fill2D({0, 0, 640, 480}, 0);
    unlitPass();
    gl::setState(State::fog, 1u);
    gl::setState(State::fogColour, 0x0000FFu);
    gl::setState(State::fogStart, 5.0f);
    gl::setState(State::fogEnd, 15.0f);
    draw(triangle(10, kWhite));  // halfway: half white, half blue
    d3d::endPass();
    EXPECT_COLOUR(at(320, 245), 0x8080FFu, GetParam() == 16 ? 10 : 4);
}

TEST_P(Device3D, WireframeDrawsTheEdgesOnly) {
    unlitPass();
    gl::setState(State::fill, uint32_t(gl::Fill::wireframe));
    draw(triangle(10, kRed, false, 1.5f));
    d3d::endPass();
    EXPECT_COLOUR(at(320, 245), 0u, 0);
    int lit = 0;
    for (int y = 100; y < 400; ++y) lit += at(320, y) != 0;
    EXPECT_GE(lit, 1);  // the apex column crosses the base edge
    EXPECT_LE(lit, 4);
}

TEST_P(Device3D, DirectionalLightShinesAlongItsDirectionWithGouraudShading) {
    // The default light travels along (0.2, -0.7, 0.1): downwards. A face
    // whose normal points up faces it; the default material is half ambient.
    const float len = std::sqrt(0.04f + 0.49f + 0.01f);
    struct Case {
        float nx, ny, nz;
    } cases[] = {{0, 1, 0}, {0, 0, -1}, {0, -1, 0}};
    for (const Case& c : cases) {
        fill2D({0, 0, 640, 480}, 0);
        ASSERT_TRUE(d3d::beginPass());
        std::vector<gl::Vertex> v = triangle(10, kWhite);
        for (gl::Vertex& p : v) {
            p.nx = c.nx;
            p.ny = c.ny;
            p.nz = c.nz;
        }
        draw(v);
        d3d::endPass();
        const float lambert = std::max(0.0f, -(0.2f * c.nx - 0.7f * c.ny + 0.1f * c.nz) / len);
        const uint32_t w = uint32_t(std::lround(std::min(1.0f, 0.5f + 0.5f * lambert) * 255));
        EXPECT_COLOUR(at(320, 245), (w << 16) | (w << 8) | w, GetParam() == 16 ? 10 : 3)
            << "normal " << c.nx << "," << c.ny << "," << c.nz;
    }
    // Gouraud: the corners' colours blend across the face.
    fill2D({0, 0, 640, 480}, 0);
    unlitPass();
    std::vector<gl::Vertex> v = triangle(10, kRed);
    v[1].diffuse = 0xFF0000FF;  // the apex blue
    draw(v);
    d3d::endPass();
    const uint32_t mid = at(320, 240);
    EXPECT_GT(mid & 0xFF, 0x20u);
    EXPECT_GT((mid >> 16) & 0xFF, 0x20u);
}

TEST_P(Device3D, TwoDDrawnBeforeThePassStaysUnderAndAfterItOnTop) {
    fill2D({0, 0, 640, 480}, 0);
    unlitPass();
    draw(triangle(10, kRed));
    d3d::endPass();
    // 2D between passes reaches the next pass (uploaded because it changed).
    fill2D({300, 230, 340, 250}, 0x00FF00);
    fill2D({0, 0, 10, 10}, 0xFFFF00);
    unlitPass();
    draw(triangle(10, kRed, false, 0.1f));  // covers only the very centre
    d3d::endPass();
    EXPECT_COLOUR(at(5, 5), 0xFFFF00u, 0);
    EXPECT_COLOUR(at(302, 232), 0x00FF00u, 0);
    EXPECT_COLOUR(at(320, 242), 0xFF0000u, 0);
    // 2D drawn after the pass lies on top of the 3D picture.
    fill2D({318, 238, 322, 246}, 0xFFFFFF);
    EXPECT_COLOUR(at(320, 242), 0xFFFFFFu, 0);
    // A pass with no 2D change since the last does not upload, and keeps
    // what the previous read-back gave (the white 2D box is a change).
    unlitPass();
    d3d::endPass();
    EXPECT_COLOUR(at(320, 242), 0xFFFFFFu, 0);
    const uint64_t before = gl::callCount();
    unlitPass();
    d3d::endPass();
    const uint64_t quiet = gl::callCount() - before;
    fill2D({0, 0, 1, 1}, 0);
    const uint64_t before2 = gl::callCount();
    unlitPass();
    d3d::endPass();
    EXPECT_LT(quiet, gl::callCount() - before2);
}

TEST_P(Device3D, TwoDOnlyFramesMakeNoGLCalls) {
    unlitPass();
    d3d::endPass();
    const uint64_t before = gl::callCount();
    for (int i = 0; i < 3; ++i) {
        d3d::clearZBuffer();
        fill2D({0, 0, 100, 100}, 0x00FF00);
        display::present();
    }
    EXPECT_EQ(gl::callCount(), before);
}

// A picture in the display format: left half `left`, right half `right`.
std::unique_ptr<platform::Surface> halves(int w, int h, uint32_t left, uint32_t right) {
    auto s = platform::Surface::create(w, h, display::displayFormat());
    platform::fill(*s, {0, 0, w / 2, h}, platform::rgbToPixel(s->format(), left));
    platform::fill(*s, {w / 2, 0, w, h}, platform::rgbToPixel(s->format(), right));
    return s;
}

TEST_P(Device3D, TextureSizesArePowersOfTwoFromSixteenUpToTheLimit) {
    struct Case {
        int w, h, tw, th;
    } cases[] = {{1, 1, 16, 16}, {32, 32, 32, 32}, {17, 300, 32, 512}, {600, 513, 1024, 1024}, {2000, 20, 1024, 32}};
    for (const Case& c : cases) {
        const d3d::TextureSize t = d3d::textureSizeFor(c.w, c.h);
        EXPECT_EQ(t.width, c.tw) << c.w << "x" << c.h;
        EXPECT_EQ(t.height, c.th) << c.w << "x" << c.h;
    }
}

TEST_P(Device3D, TexturesFromAnImageAColourAndAFile) {
    // The image's picture is stretched over its 32 x 16 texture.
    const int32_t image = display::takeImageEntry();
    auto picture = halves(20, 10, 0xFF0000, 0x00FF00);
    display::grabInto(image, *picture, picture->bounds());
    const int32_t fromImage = d3d::textureFromImage(image);
    ASSERT_GT(fromImage, 0);
    EXPECT_EQ(d3d::textureFromImage(image), fromImage);  // made once, kept on the image
    EXPECT_EQ(d3d::textureSize(fromImage).width, 32);
    EXPECT_EQ(d3d::textureSize(fromImage).height, 16);

    const int32_t black = d3d::textureOfColour(0);
    ASSERT_GT(black, 0);
    EXPECT_EQ(d3d::textureSize(black).width, 32);

    test::ScratchDir dir("vantor-textures");
    std::filesystem::create_directories(dir / "models" / "skins");
    ASSERT_TRUE(
        platform::bmp::save(*halves(8, 8, 0x0000FF, 0xFFFFFF), (dir / "models" / "skins" / "Skin.bmp").string()));
    dir.enter();
    const int32_t fromFile = d3d::textureFromFile("skin.BMP");  // found down the tree, any letter case
    const int32_t missing = d3d::textureFromFile("none.bmp");
    ASSERT_GT(fromFile, 0);
    EXPECT_EQ(missing, -1);

    struct Draw {
        int32_t texture;
        uint32_t left, right;  // expected at x 300 and 340
    } draws[] = {{fromImage, 0xFF0000, 0x00FF00}, {fromFile, 0x0000FF, 0xFFFFFF}, {black, 0, 0}};
    for (const Draw& d : draws) {
        fill2D({0, 0, 640, 480}, 0x808080);
        unlitPass();
        gl::setState(State::colourKey, 1u);  // a colour texture has no key: black is drawn
        gl::setTexture(d3d::textureHandle(d.texture));
        draw(quad(10, 1, kWhite));
        gl::setTexture(0);
        d3d::endPass();
        EXPECT_COLOUR(at(300, 240), d.left, 0) << "texture " << d.texture;
        EXPECT_COLOUR(at(340, 240), d.right, 0) << "texture " << d.texture;
    }
    d3d::releaseTexture(fromFile);
    EXPECT_EQ(d3d::textureHandle(fromFile), 0u);
    display::freeImageEntry(image);
}

TEST_P(Device3D, ImageTextureFollowsGrabsAndIsRebuiltAfterADisplayRecreate) {
    const int32_t image = display::takeImageEntry();
    display::grabInto(image, *halves(16, 16, 0xFF0000, 0xFF0000), {0, 0, 16, 16});
    const int32_t t = d3d::textureFromImage(image);
    ASSERT_GT(t, 0);
    const uint32_t changes = d3d::textureChanges();
    display::grabInto(image, *halves(16, 16, 0x00FF00, 0x0000FF), {0, 0, 16, 16});  // GET IMAGE into it
    EXPECT_GT(d3d::textureChanges(), changes);
    auto show = [&](int32_t texture) {
        fill2D({0, 0, 640, 480}, 0);
        unlitPass();
        gl::setTexture(d3d::textureHandle(texture));
        draw(quad(10, 1, kWhite));
        gl::setTexture(0);
        d3d::endPass();
    };
    show(t);
    EXPECT_COLOUR(at(300, 240), 0x00FF00u, 0);
    EXPECT_COLOUR(at(340, 240), 0x0000FFu, 0);

    // A display mode change drops the image's texture; the next use makes it again.
    ASSERT_TRUE(display::recreateDisplay(800, 600, GetParam(), display::screen.emulation, 640, 480, GetParam(), false));
    EXPECT_EQ(display::imageEntry(image).texture, 0);
    display::grabInto(image, *halves(16, 16, 0xFFFF00, 0xFFFF00), {0, 0, 16, 16});
    const int32_t again = d3d::textureFromImage(image);
    ASSERT_GT(again, 0);
    fill2D({0, 0, 800, 600}, 0);
    unlitPass();
    gl::setTexture(d3d::textureHandle(again));
    draw(quad(10, 1, kWhite));
    gl::setTexture(0);
    d3d::endPass();
    EXPECT_COLOUR(at(400, 300), 0xFFFF00u, 0);
    display::freeImageEntry(image);
}

uint32_t caps(std::initializer_list<gl::Blend> factors) {
    uint32_t bits = 0;
    for (gl::Blend b : factors) bits |= 1u << uint32_t(b);
    return bits;
}

TEST(Device3DCapabilities, SummaryFollowsTheOfferedCapabilities) {
    using B = gl::Blend;
    struct Case {
        uint32_t s, t;
        int32_t blendMode;
    } blends[] = {
        {0, 0, 0},
        {caps({B::zero}), caps({B::invSrcColour}), 9},
        {caps({B::destColour}), caps({B::zero}), 6},
        // several pairs hold: the last test that holds wins
        {caps({B::zero, B::destColour}), caps({B::invSrcColour, B::zero}), 6},
        {caps({B::zero, B::destColour, B::one}), caps({B::invSrcColour, B::zero}), 1},
        {caps({B::one, B::invDestColour}), caps({B::one}), 2},
        {0x7FE, 0x7FE, 1},  // everything offered (this platform's GL)
    };
    for (const Case& c : blends) {
        gl::Info info;
        info.srcBlendCaps = c.s;
        info.destBlendCaps = c.t;
        EXPECT_EQ(d3d::summarise(info, false).blendMode, c.blendMode) << std::hex << c.s << " " << c.t;
    }
    struct Filter {
        bool linear, anisotropic, emulation;
        int32_t mode;
    } filters[] = {{false, false, false, 0},
                   {true, false, false, 1},
                   {true, true, false, 2},
                   {false, true, false, 0},
                   {true, true, true, 0}};
    for (const Filter& f : filters) {
        gl::Info info;
        info.linearFilter = f.linear;
        info.anisotropicFilter = f.anisotropic;
        EXPECT_EQ(d3d::summarise(info, f.emulation).textureFilter, f.mode);
    }
    struct Fog {
        bool vertex, table;
        int32_t supported, vertexFog, tableFog;
    } fogs[] = {{false, false, 0, 0, 0}, {true, false, 1, 1, 0}, {false, true, 1, 0, 1}, {true, true, 1, 1, 0}};
    for (const Fog& f : fogs) {
        gl::Info info;
        info.vertexFog = f.vertex;
        info.tableFog = f.table;
        const d3d::Capabilities c = d3d::summarise(info, false);
        EXPECT_EQ(c.fogSupported, f.supported);
        EXPECT_EQ(c.vertexFog, f.vertexFog);
        EXPECT_EQ(c.tableFog, f.tableFog);
    }
    gl::Info software;
    software.software = true;
    EXPECT_STREQ(d3d::kindOf(software), "RGB");
    EXPECT_STREQ(d3d::kindOf(gl::Info{}), "HAL");
}

TEST(CardReport, LinesFollowTheFourAnswers) {
    struct Case {
        display::CardAnswers answers;
        const char *first, *verdict1, *verdict2;
    } cases[] = {
        {{24, true, true, true, true}, "Supports 3D at 640x480x24", "YOUR 3D CARD SUPPORTS", "ALL BUILT-IN FEATURES"},
        {{32, true, true, false, true},
         "Supports 3D at 640x480x32",
         "YOU MAY EXPERIENCE SOME",
         "LOSS IN VISUAL QUALITY"},
        // without 3D the depth shown is 16 whatever was tried
        {{32, false, true, true, true},
         "Supports 3D at 640x480x16",
         "YOUR GRAPHICS CARD IS NOT",
         "RECOMMENDED FOR HIGH-CONTENT 3D"},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> lines = display::reportLines("Card", c.answers);
        ASSERT_EQ(lines.size(), 8u);
        EXPECT_EQ(lines[0], "Card");
        EXPECT_EQ(lines[1], c.first);
        EXPECT_EQ(lines[5], c.verdict1);
        EXPECT_EQ(lines[6], c.verdict2);
        EXPECT_EQ(lines[7], "PRESS ANY KEY");
    }
}

TEST_P(Device3D, EmulationTurnsDitherAndFilteringOff) {
    EXPECT_EQ(gl::state(State::dither), 1u);
    display::screen.emulation = true;
    ASSERT_TRUE(display::recreateDisplay(640, 480, GetParam(), display::screen.emulation, 640, 480, GetParam(), false));
    ASSERT_TRUE(d3d::available());
    EXPECT_EQ(gl::state(State::dither), 0u);
    EXPECT_EQ(d3d::capabilities().textureFilter, 0);
    EXPECT_EQ(d3d::deviceKind(), "RGB");
    display::screen.emulation = false;
}

INSTANTIATE_TEST_SUITE_P(Depths, Device3D, ::testing::Values(16, 24, 32),
                         [](const auto& info) { return std::to_string(info.param) + "bit"; });

}  // namespace
}  // namespace vantor
