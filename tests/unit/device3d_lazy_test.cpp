// The GL context is made only when a program first needs 3D: a headless
// display that draws 2D only never makes one and never calls GL. (Its own
// executable: the context, once made, lives as long as the window.)
#include <gtest/gtest.h>

#include "runtime/core/errors.h"
#include "runtime/display/device3d.h"
#include "runtime/display/display.h"
#include "runtime/platform/device3d.h"
#include "runtime/platform/window.h"

namespace vantor {
namespace {

TEST(Device3DLazy, TwoDOnlyRunMakesNoContextUntilThreeDIsAskedFor) {
    platform::window::setHeadless(true);
    ASSERT_TRUE(platform::window::open({"lazy"}));
    display::configure(true, false);
    display::resetDisplay();
    platform::Surface& back = *display::backBuffer();
    for (int frame = 0; frame < 5; ++frame) {
        display::device3d::clearZBuffer();
        platform::fill(back, {0, 0, 64, 64}, platform::rgbToPixel(back.format(), 0x00FF00));
        display::present();
    }
    bool emulation = false;
    display::recreateDisplay(640, 480, 32, emulation, 640, 480, 16, false);
    EXPECT_FALSE(platform::window::hasGLContext());
    EXPECT_EQ(platform::device3d::callCount(), 0u);

    // The first capability query realises the device.
    const bool available = display::device3d::available();
    EXPECT_EQ(platform::window::hasGLContext(), available);
    if (available) {
        EXPECT_GT(platform::device3d::callCount(), 0u);
        EXPECT_FALSE(display::device3d::deviceKind().empty());
    }
    display::releaseDisplay(false);
    platform::window::close();
}

TEST(Device3DLazy, WithoutAnyGLContextThe2DRunsAndNo3DDeviceIsReported) {
    // No window system at all: no context can be had.
    platform::window::close();
    core::errors = {};
    display::configure(true, false);
    display::resetDisplay();
    ASSERT_NE(display::backBuffer(), nullptr);
    EXPECT_FALSE(display::device3d::available());
    EXPECT_FALSE(display::device3d::beginPass());
    EXPECT_EQ(display::device3d::capabilities().blendMode, 0);
    EXPECT_EQ(display::device3d::deviceKind(), "");
    EXPECT_EQ(display::device3d::textureOfColour(0xFF0000), -1);
    EXPECT_EQ(
        core::errors.engineText.find("Failed to create a D3D Device from BackBuffer Surface") != std::string::npos,
        true)
        << core::errors.engineText;
    // Reported once, not at every query.
    const std::string once = core::errors.engineText;
    display::device3d::available();
    EXPECT_EQ(core::errors.engineText, once);
    // 2D keeps working.
    platform::Surface& back = *display::backBuffer();
    platform::fill(back, {0, 0, 4, 4}, 0x1F);
    display::present();
    EXPECT_EQ(display::primarySurface()->pixel(1, 1) != 0 || display::backBuffer()->pixel(1, 1) != 0, true);
    display::releaseDisplay(false);
}

}  // namespace
}  // namespace vantor
