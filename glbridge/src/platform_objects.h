#pragma once
// Shared between the pieces of the platform layer (not part of its interface).
#include "platform.h"

namespace glbridge::platform {

// Cell height of the stock proportional font in pixels (ANSI_VAR_FONT is about 13).
constexpr int kAnsiVariableFontPixels = 13;

// Pixel height of the font selected into a device context; 0 for an unknown context.
int fontPixelHeight(Handle dc);

}  // namespace glbridge::platform
