#pragma once
// The driver's arithmetic, apart from GL so that it can be checked on its own.
#include <cstdint>
#include <string>

namespace glbridge {

// Text of an error check report; repeat is 0 for the first error of a check.
std::string errorText(std::uint32_t error, const char* label, int line, int repeat);

struct Rgb {
    float red, green, blue;
};
// Host colour 0x..BBGGRR: each byte divided by the scale (256, 128 while texturing, 255
// for clear and fog colours).
Rgb colourOf(std::uint32_t colour, float scale);

// Side of an uploaded texture: the power of two at or above min(size, limit), at least 8.
int textureSide(int size, int limit);

struct TexCoord {
    float s, t;
};
// Moves a face's texture coordinates by whole repeats so that the smallest s and t lie in
// [0, 1), except along clamped axes (material flags 0x20 for s, 0x40 for t).
void shiftIntoFirstRepeat(TexCoord* corners, int count, std::uint8_t materialFlags);

// Facing test in window coordinates (y down).
bool triangleFacesAway(float x0, float y0, float x1, float y1, float x2, float y2);
bool polygonFacesAway(const float* xs, const float* ys, int count);

struct FogRange {
    float start, end;
};
// Linear fog between near and far depths, in whole units.
FogRange fogRange(float nearDepth, float farDepth);

// Which faces a DrawMesh pass covers and how they blend.
struct FaceRange {
    int first = 0;
    int end = 0;
    bool blend = false;
    bool halfAlpha = false;  // every face at alpha 0.5 instead of its material's alpha
};
FaceRange faceRange(std::int32_t flags, std::int32_t firstTransparent, std::int32_t count);

}  // namespace glbridge
