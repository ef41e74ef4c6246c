// The pointer bitmap: 27 x 22 pixels, 8 bits per pixel, one character per
// pixel, rows top to bottom. '.' is palette entry 0 (black, transparent),
// '#' the arrow's dark outline, 'o' its white body. The arrow itself lies in
// the 20 x 22 pixels at the left; the rest stays black.
#pragma once
#include <array>
#include <cstdint>

namespace vantor::resources {

inline constexpr int kPointerWidth = 27, kPointerHeight = 22;

inline constexpr std::array<const char*, kPointerHeight> kPointerRows = {
    "#..........................", "##.........................", "#o#........................",
    "#oo#.......................", "#ooo#......................", "#oooo#.....................",
    "#ooooo#....................", "#oooooo#...................", "#ooooooo#..................",
    "#oooooooo#.................", "#ooooooooo#................", "#oooooooooo#...............",
    "#ooooooooooo#..............", "#oooooo######..............", "#ooo#oo#...................",
    "#oo#.#oo#..................", "#o#..#oo#..................", "##....#oo#.................",
    "#.....#oo#.................", ".......#oo#................", ".......#oo#................",
    "........##.................",
};

// The 8-bit palette colours (0xRRGGBB) of the three entries used.
inline constexpr uint32_t kPointerColour(char c) { return c == '#' ? 0x202020 : c == 'o' ? 0xFFFFFF : 0x000000; }

}  // namespace vantor::resources
