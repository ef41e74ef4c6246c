#pragma once
// The window-system services a Windows GL driver relies on — windows, device contexts,
// pixel formats, GL contexts, buffer swaps, bitmap fonts, palettes and DIB sections —
// rebuilt on EGL (headless surfaces through Mesa) and FreeType.
//
// Every object is named by a 32-bit handle (0 = none) so that it fits the 4-byte handle
// fields of the driver object and of the host's calls. A handle that names no live object
// of the expected kind makes the call fail the way its Windows counterpart fails (0 or
// false), it never crashes. One thread uses the layer, like the driver.
#include <cstdint>

namespace glbridge::platform {

using Handle = std::uint32_t;

// PIXELFORMATDESCRIPTOR: 40 bytes, the request and the description of a pixel format.
#pragma pack(push, 1)
struct PixelFormatDescriptor {
    std::uint16_t size;
    std::uint16_t version;
    std::uint32_t flags;
    std::uint8_t pixelType;
    std::uint8_t colorBits;
    std::uint8_t redBits, redShift, greenBits, greenShift, blueBits, blueShift;
    std::uint8_t alphaBits, alphaShift;
    std::uint8_t accumBits, accumRedBits, accumGreenBits, accumBlueBits, accumAlphaBits;
    std::uint8_t depthBits;
    std::uint8_t stencilBits;
    std::uint8_t auxBuffers;
    std::uint8_t layerType;
    std::uint8_t reserved;
    std::uint32_t layerMask, visibleMask, damageMask;
};

// DIBSECTION as GetObject reports it: BITMAP, BITMAPINFOHEADER, masks, section, offset.
struct BitmapObject {
    std::int32_t type;
    std::int32_t width;
    std::int32_t height;
    std::int32_t widthBytes;
    std::uint16_t planes;
    std::uint16_t bitsPixel;
    std::uint32_t bits;  // address of the pixels
};
struct BitmapInfoHeader {
    std::uint32_t size;
    std::int32_t width;
    std::int32_t height;
    std::uint16_t planes;
    std::uint16_t bitCount;
    std::uint32_t compression;
    std::uint32_t sizeImage;
    std::int32_t xPelsPerMeter;
    std::int32_t yPelsPerMeter;
    std::uint32_t clrUsed;
    std::uint32_t clrImportant;
};
struct DibSectionObject {
    BitmapObject bitmap;
    BitmapInfoHeader header;
    std::uint32_t bitfields[3];
    std::uint32_t section;
    std::uint32_t offset;
};
#pragma pack(pop)
static_assert(sizeof(PixelFormatDescriptor) == 40);
static_assert(sizeof(BitmapObject) == 24);
static_assert(sizeof(BitmapInfoHeader) == 40);
static_assert(sizeof(DibSectionObject) == 84);

// Pixel format flags (the PFD_ values).
constexpr std::uint32_t kFormatDoubleBuffer = 0x1;
constexpr std::uint32_t kFormatDrawToWindow = 0x4;
constexpr std::uint32_t kFormatSupportOpenGL = 0x20;
// Software rendering by the system's generic implementation.
constexpr std::uint32_t kFormatGeneric = 0x40;
// Rendering accelerated by graphics hardware.
constexpr std::uint32_t kFormatGenericAccelerated = 0x1000;

// Windows: drawing surfaces of a fixed size, headless (an EGL pbuffer) or on screen (an X
// window). Their pixels are readable with glReadPixels while their context is current.
Handle createWindow(int width, int height);
// A window on the X display (DISPLAY); 0 when there is none.
Handle createScreenWindow(int width, int height, const char* title);
bool destroyWindow(Handle window);

// Device contexts (GetDC/ReleaseDC). Each getDeviceContext call gives a new handle.
Handle getDeviceContext(Handle window);
bool releaseDeviceContext(Handle window, Handle dc);

// Pixel formats of the device context's window, numbered from 1 (Choose/Set/DescribePixelFormat).
int choosePixelFormat(Handle dc, const PixelFormatDescriptor& request);
bool setPixelFormat(Handle dc, int index);
// Returns the number of formats (0 when the device context is unknown or the index is
// out of range) and fills `out` when it is given and `size` covers it.
int describePixelFormat(Handle dc, int index, unsigned size, PixelFormatDescriptor* out);

// GL contexts (wglCreateContext/MakeCurrent/DeleteContext/GetCurrentContext/GetCurrentDC).
Handle createContext(Handle dc);
// A zero context releases the current one.
bool makeCurrent(Handle dc, Handle context);
bool deleteContext(Handle context);
Handle currentContext();
Handle currentDeviceContext();

bool swapBuffers(Handle dc);

// GDI objects. Fonts: only the stock proportional font (ANSI_VAR_FONT) exists.
enum class StockObject { AnsiVariableFont };
Handle stockObject(StockObject which);
// Selects a font into the device context; returns the previous one (0 on failure).
Handle selectObject(Handle dc, Handle object);
Handle selectPalette(Handle dc, Handle palette, bool background);
unsigned realizePalette(Handle dc);
bool deleteObject(Handle object);
// Copies the description of a DIB section (84 bytes) or of its BITMAP part (24 bytes);
// returns the number of bytes written, 0 for an unknown handle or too small a buffer.
int getObject(Handle object, int size, void* out);

// A bottom-up DIB section of 24 or 32 bits per pixel, rows padded to 4 bytes. The pixels
// stay owned by the section; `bits` receives their address.
Handle createDibSection(int width, int height, int bitsPerPixel, void** bits);

// Display lists `listBase` + i holding glBitmap calls for the glyphs of the character
// codes first + i (Windows-1252) in the device context's font (wglUseFontBitmapsA).
// Needs a current context.
bool useFontBitmaps(Handle dc, std::uint32_t first, std::uint32_t count, std::uint32_t listBase);

}  // namespace glbridge::platform
