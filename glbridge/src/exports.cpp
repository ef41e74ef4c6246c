// The library's exported functions: the driver exports and the host's platform helpers.
#include "../include/glbridge.h"

#include "driver.h"
#include "operations.h"
#include "platform.h"

#include <cstdlib>
#include <cstring>

// C linkage keeps the names unmangled, so the host can look them up as written here, and default
// visibility keeps them exported even in a build that hides its symbols.
#define GLBRIDGE_EXPORT extern "C" __attribute__((visibility("default")))

GLBRIDGE_EXPORT GLBRIDGE_STDCALL void* GetDriver(int32_t) {
    using namespace glbridge;
    // Zero-filled: the callbacks stay null until the host sets them.
    auto* self = static_cast<TGL*>(std::calloc(1, sizeof(TGL)));
    // Null means out of memory, so the host has to test the result before it reads the operation
    // table through it.
    if (!self) return nullptr;
    self->ops = &kOperations;
    opReset(self);
    self->palette = 0;
    self->context = 0;
    self->pixelFormatKind = 0;
    self->deviceContext = 0;
    self->colourScale = 256.0f;
    self->fontListsMade = 0;
    self->texturing = 0;
    self->material = nullptr;
    return self;
}

GLBRIDGE_EXPORT GLBRIDGE_STDCALL char* GetDriverVersion(char* buffer) {
    // Copies nine bytes, the eight characters and the terminating zero, so a non-null buffer needs
    // room for at least nine.
    if (buffer) std::memcpy(buffer, "1.01BETA", 9);
    return buffer;
}

GLBRIDGE_EXPORT uint32_t GlBridgeCreateWindow(int32_t width, int32_t height) {
    return glbridge::platform::createWindow(width, height);
}

GLBRIDGE_EXPORT uint32_t GlBridgeCreateScreenWindow(int32_t width, int32_t height, const char* title) {
    return glbridge::platform::createScreenWindow(width, height, title);
}

// Gives 1 if the handle named a window and 0 otherwise; handles are not reused, so a second call
// for the same window gives 0.
GLBRIDGE_EXPORT int32_t GlBridgeDestroyWindow(uint32_t window) {
    return glbridge::platform::destroyWindow(window) ? 1 : 0;
}

GLBRIDGE_EXPORT uint32_t GlBridgeCreateDibSection(int32_t width, int32_t height, int32_t bitsPerPixel, void** bits) {
    return glbridge::platform::createDibSection(width, height, bitsPerPixel, bits);
}

GLBRIDGE_EXPORT int32_t GlBridgeDeleteObject(uint32_t object) {
    return glbridge::platform::deleteObject(object) ? 1 : 0;
}
