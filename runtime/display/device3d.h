// The seam where the display creates and releases its 3D device. The display
// calls these while it builds its surfaces (3D requested) and when it releases
// them; until a 3D device exists the capability summary offers nothing.
#pragma once
#include <cstdint>
#include <string>

namespace vantor::display::device3d {

// What the 3D device can do; every field 0 means nothing is offered.
struct Capabilities {
    int32_t blendMode = 0;          // 0 to 9
    int32_t textureFilter = 0;      // 0 none, 1 bilinear, 2 anisotropic
    int32_t fogSupported = 0;
    int32_t vertexFog = 0;
    int32_t tableFog = 0;
    int32_t wBuffer = 0;
    int32_t transformedVertices = 0;
};
extern Capabilities capabilities;
// "HAL", "RGB" or "MMX" once a device exists; empty before.
extern std::string deviceKind;

// Creates the Z-buffer of the back buffer (video or system memory placement).
bool createZBuffer(bool videoMemory, int32_t width, int32_t height);
// Creates the device on the back buffer after the surfaces exist.
bool createDevice(int32_t width, int32_t height);
// Clears the Z-buffer over the display (pre-frame step).
void clearZBuffer();
// Releases the device, its Z-buffer and everything made on them.
void release();

}  // namespace vantor::display::device3d
