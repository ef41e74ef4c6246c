#pragma once
// Shared between the pieces of the platform layer (not part of its interface).
#include "platform.h"

namespace glbridge::platform {

// Cell height of the stock proportional font in pixels (ANSI_VAR_FONT is about 13).
constexpr int kAnsiVariableFontPixels = 13;

// Pixel height of the font selected into a device context; 0 for an unknown context.
int fontPixelHeight(Handle dc);

// Windows on the X display (platform_x11.cpp). The display connection opens on first use;
// without one (no DISPLAY) nativeDisplay is null and no window opens.
struct NativeWindow {
    unsigned long window = 0;  // the X window id
};
void* nativeDisplay();
unsigned long nativeVisual();
bool openNativeWindow(int width, int height, const char* title, NativeWindow& out);
void closeNativeWindow(NativeWindow& window);
void processNativeEvents();

}  // namespace glbridge::platform
