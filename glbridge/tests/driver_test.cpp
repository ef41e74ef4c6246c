// The driver as a host drives it: loaded with dlopen, records built byte by byte, the
// calling order of a frame, pixels read back from the window.
#include "test_host.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

using namespace host;

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 64;

// Colour channel distance, for blended and scaled colours that may round either way.
bool near(std::uint32_t actual, std::uint32_t expected, int tolerance = 2)
{
    for (int shift = 0; shift < 24; shift += 8) {
        int a = static_cast<int>((actual >> shift) & 0xFF), e = static_cast<int>((expected >> shift) & 0xFF);
        if (std::abs(a - e) > tolerance)
            return false;
    }
    return true;
}

::testing::AssertionResult colourNear(const char* actualText, const char*, std::uint32_t actual, std::uint32_t expected)
{
    if (near(actual, expected))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actualText << " is 0x" << std::hex << actual << ", expected about 0x"
                                         << expected;
}

#define EXPECT_COLOUR(actual, expected) EXPECT_PRED_FORMAT2(colourNear, actual, expected)

std::string allMessages()
{
    std::string all;
    for (const std::string& m : messages)
        all += m + "\n";
    return all;
}

class DriverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        messages.clear();
        settings = {{1, 256}};
        window = library().createWindow(kWidth, kHeight);
        ASSERT_NE(window, 0u);
        view = makeView(0.0f, 100.0f);
        driver = newDriver();
        driver.call(Attach, window, view->data());
        driver.call(SetViewport, kWidth, kHeight);
    }

    void TearDown() override
    {
        driver.call(Destroy);
        library().destroyWindow(window);
    }

    std::int32_t clear(std::uint32_t colour = 0) { return driver.call<std::int32_t>(Clear, colour); }
    static std::uint32_t pixel(int x, int y) { return pixelAt(x, y, kHeight); }

    std::uint32_t window = 0;
    std::unique_ptr<Bytes> view;
    Driver driver;
};

// A triangle facing the viewer (counter-clockwise on screen, y down) over the upper-left
// half of the rectangle from (x0, y0) to (x1, y1).
void addFrontTriangle(Mesh& mesh, float x0, float y0, float x1, float y1, std::uint32_t colour, float z = 50.0f)
{
    const std::int32_t base = static_cast<std::int32_t>(mesh.vertices.size());
    mesh.vertices.push_back({x0, y0, z});
    mesh.vertices.push_back({x0, y1, z});
    mesh.vertices.push_back({x1, y0, z});
    mesh.triangles.push_back({{base, base + 1, base + 2}, colour});
}

TEST(Exports, VersionAndConstructedObject)
{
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
    driver.call(Empty4);
    driver.call(Empty20);
    driver.call(Destroy);
}

TEST_F(DriverTest, AttachBindsWindowContextFontAndView)
{
    EXPECT_EQ(driver.field<std::uint32_t>(4), window);
    EXPECT_EQ(driver.field<std::uint8_t*>(8), view->data());
    EXPECT_NE(driver.field<std::uint32_t>(36), 0u);
    EXPECT_NE(driver.field<std::uint32_t>(44), 0u);
    EXPECT_GT(driver.field<std::int32_t>(48), 0);
    // Mesa's software renderer describes its formats as generic, not accelerated.
    EXPECT_EQ(driver.field<std::int32_t>(40), 1);
    EXPECT_EQ(driver.field<std::uint8_t>(62), 1);
    EXPECT_EQ(view->get<std::uint32_t>(198), static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(driver.object)));
    EXPECT_EQ(driver.field<std::int32_t>(16), kWidth);
    EXPECT_EQ(driver.field<std::int32_t>(20), kHeight);
    EXPECT_TRUE(messages.empty()) << allMessages();

    driver.call(Detach);
    EXPECT_EQ(driver.field<std::uint32_t>(4), 0u);
    EXPECT_EQ(driver.field<std::uint32_t>(36), 0u);
    EXPECT_EQ(driver.field<std::uint8_t>(62), 0);
    EXPECT_TRUE(messages.empty()) << allMessages();
}

TEST_F(DriverTest, ClearColourIsRedInTheLowByte)
{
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

TEST_F(DriverTest, UntexturedTriangleUsesScale256)
{
    Mesh mesh;
    addFrontTriangle(mesh, 0, 0, 64, 64, 0x808080);
    clear();
    driver.call(DrawMesh, mesh.build(), 0);
    EXPECT_COLOUR(pixel(10, 10), 0x808080u);
    EXPECT_EQ(pixel(60, 60), 0u);
}

}  // namespace
