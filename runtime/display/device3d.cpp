// No 3D device yet: creation succeeds without making anything, so the display
// runs with the capability summary at its "nothing offered" values.
#include "runtime/display/device3d.h"

namespace vantor::display::device3d {

Capabilities capabilities;
std::string deviceKind;

bool createZBuffer(bool, int32_t, int32_t) { return true; }

bool createDevice(int32_t, int32_t) {
    capabilities = Capabilities{};
    deviceKind.clear();
    return true;
}

void clearZBuffer() {}

void release() {
    capabilities = Capabilities{};
    deviceKind.clear();
}

}  // namespace vantor::display::device3d
