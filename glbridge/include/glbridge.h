#pragma once
/* What a host finds in the glbridge library, by name (dlsym):
 *
 *   GetDriver, GetDriverVersion  the driver exports (callee removes the arguments);
 *   GlBridge*                    the platform helpers a host uses to make the objects it
 *                                hands to the driver: windows and 24-bit DIB sections.
 *
 * The driver object and the records it reads are byte-packed 32-bit x86 layouts that the
 * host fills at fixed offsets; handles are 32-bit values, 0 meaning none. */
#include <stdint.h>

#if defined(__i386__)
#define GLBRIDGE_STDCALL __attribute__((stdcall))
#else
#define GLBRIDGE_STDCALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Returns a new driver object (63 bytes), or null when memory runs out. */
typedef void*(GLBRIDGE_STDCALL* GetDriverFunction)(int32_t unused);
/* Copies "1.01BETA" into a buffer of at least 9 bytes and returns it. */
typedef char*(GLBRIDGE_STDCALL* GetDriverVersionFunction)(char* buffer);

/* A drawing surface of width x height pixels (headless); 0 when it cannot be made. */
typedef uint32_t (*GlBridgeCreateWindowFunction)(int32_t width, int32_t height);
/* A window of width x height pixels on the X display named by DISPLAY, with a title;
 * 0 when there is no display. Present shows what was drawn. */
typedef uint32_t (*GlBridgeCreateScreenWindowFunction)(int32_t width, int32_t height, const char* title);
typedef int32_t (*GlBridgeDestroyWindowFunction)(uint32_t window);
/* A bottom-up DIB section of 24 or 32 bits per pixel (rows padded to 4 bytes); *bits
 * receives the address of its pixels. */
typedef uint32_t (*GlBridgeCreateDibSectionFunction)(int32_t width, int32_t height, int32_t bitsPerPixel, void** bits);
typedef int32_t (*GlBridgeDeleteObjectFunction)(uint32_t object);

#ifdef __cplusplus
}
#endif
