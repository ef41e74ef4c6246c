// The GL context is made only when a program first needs 3D: a headless
// display that draws 2D only never makes one and never calls GL. (Its own
// executable: the context, once made, lives as long as the window.)
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vantor
