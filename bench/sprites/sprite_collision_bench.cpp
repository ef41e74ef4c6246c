// Sprite collision benchmark: the pixel test of two 32 x 32 sprites scaled to
// 250000 % (80000 x 80000 screen pixels each, fully overlapping), and of the
// same pair at 6250 % (2000 x 2000). The pictures are red and green, so no pixel
// pair shares a bit and the whole overlap must be searched: the worst case. The
// peer in the same run is the plain rule, one test per screen pixel of the
// overlap, timed on the 2000 x 2000 pair only (the full size would take minutes).
// Drawing one of the huge sprites over the whole screen is timed as well.
//
// Usage: sprite_collision_bench [repeats]   (default 200)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "runtime/core/interpreter.h"
#include "runtime/display/display.h"
#include "runtime/display/images.h"
#include "runtime/display/sprites.h"

using namespace vantor;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kSize = 32;

int32_t filledEntry(uint32_t value) {
    const int32_t index = display::takeImageEntry();
    display::ImageEntry& e = display::imageEntry(index);
    if (!display::sizeImageSurface(e, kSize, kSize)) std::exit(1);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) e.surface->setPixel(x, y, value);
    e.valid = 1;
    return index;
}

int32_t scaledItem(int32_t entry, float scale) {
    const int32_t i = display::takeItem();
    display::DisplayItem& it = display::item(i);
    it.exists = it.visible = 1;
    it.imageEntry = entry;
    it.scaleX = it.scaleY = scale;
    return i;
}

// One test per screen pixel of the overlap (both items at 0, 0, same size, unmirrored).
bool everyPixel(int32_t a, int32_t b) {
    const display::DisplayItem& ia = display::item(a);
    const display::DisplayItem& ib = display::item(b);
    const platform::Surface& sa = *display::imageEntry(ia.imageEntry).surface;
    const platform::Surface& sb = *display::imageEntry(ib.imageEntry).surface;
    const int64_t size = int64_t(float(kSize) * ia.scaleX);
    const double ratio = double(kSize) / double(size);
    for (int64_t i = 0; i < size; ++i)
        for (int64_t j = 0; j < size; ++j) {
            const int x = int(double(j) * ratio), y = int(double(i) * ratio);
            if (sa.pixel(x, y) & sb.pixel(x, y)) return true;
        }
    return false;
}

template <typename Test>
double microseconds(int repeats, Test test) {
    const auto start = Clock::now();
    bool any = false;
    for (int r = 0; r < repeats; ++r) any |= test();
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / repeats;
    if (any) std::exit(1);  // red and green never collide
    return us;
}

}  // namespace

int main(int argc, char** argv) {
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    display::configure(true, false);
    core::resetForRun();
    const int32_t red = filledEntry(0xF800), green = filledEntry(0x07E0);
    const int32_t hugeA = scaledItem(red, 2500.0f), hugeB = scaledItem(green, 2500.0f);
    const int32_t largeA = scaledItem(red, 62.5f), largeB = scaledItem(green, 62.5f);
    const double huge = microseconds(repeats, [&] { return display::itemsCollide(hugeA, hugeB); });
    const double large = microseconds(repeats, [&] { return display::itemsCollide(largeA, largeB); });
    const double plain = microseconds(1, [&] { return everyPixel(largeA, largeB); });
    // Drawing is clipped to the screen before the stretch: bounded by the screen's pixels.
    platform::Surface& back = *display::backBuffer();
    const double draw = microseconds(repeats, [&] {
        display::drawItem(back, back.bounds(), display::item(hugeA), -40000, -40000);
        return false;
    });
    std::printf("sprite collision, two 32x32 sprites overlapping fully, no common bit\n");
    std::printf("engine, 250000 %% (80000 x 80000 overlap): %10.1f us\n", huge);
    std::printf("engine, 6250 %% (2000 x 2000 overlap):     %10.1f us\n", large);
    std::printf("every screen pixel, 6250 %%:              %10.1f us\n", plain);
    std::printf("ratio every pixel / engine at 6250 %%: %.0f\n", large > 0 ? plain / large : 0.0);
    std::printf("drawing one 250000 %% sprite over the screen: %10.1f us\n", draw);
    return 0;
}
