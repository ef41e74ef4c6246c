/*
 * Pure calculations for the driver: text for error reports, colour and texture size conversion,
 * texture coordinate shifts, facing tests, fog distances and the choice of faces for a mesh pass.
 * The functions keep no state and call neither GL nor each other, apart from a small rounding
 * helper, so they can be called in any order. Results are returned by value, except that the
 * texture coordinate shift edits the caller's array in place.
 */
#include "logic.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace glbridge {

std::string errorText(std::uint32_t error, const char* label, int line, int repeat) {
    char text[512];
    std::snprintf(text, sizeof text, "OPEN GL error code: 0x%x (%s at line %d)", error, label ? label : "", line);
    std::string result = text;
    if (repeat > 0) {
        std::snprintf(text, sizeof text, " [%d]", repeat);
        result += text;
    }
    return result;
}

Rgb colourOf(std::uint32_t colour, float scale) {
    return {static_cast<float>(colour & 0xFF) / scale, static_cast<float>((colour >> 8) & 0xFF) / scale,
            static_cast<float>((colour >> 16) & 0xFF) / scale};
}

// Doubles from 8 until the wanted size is reached: size 100 with limit 256 gives 128, and with
// limit 64 it gives 64.
int textureSide(int size, int limit) {
    int wanted = std::min(size, limit);
    int side = 8;
    while (side < wanted && side < (1 << 30)) side *= 2;
    return side;
}

namespace {

float firstRepeat(float smallest) { return smallest >= 0.0f ? std::floor(smallest) : std::ceil(smallest) - 1.0f; }

}  // namespace

// One shift is applied to all corners of the face, which keeps the differences between them and so
// the mapping: s values 2.25 and 3.5 become 0.25 and 1.5.
void shiftIntoFirstRepeat(TexCoord* corners, int count, std::uint8_t materialFlags) {
    const bool clampS = materialFlags & 0x20;
    const bool clampT = materialFlags & 0x40;
    if ((clampS && clampT) || count <= 0) return;
    float smallestS = corners[0].s, smallestT = corners[0].t;
    for (int i = 1; i < count; ++i) {
        smallestS = std::min(smallestS, corners[i].s);
        smallestT = std::min(smallestT, corners[i].t);
    }
    if (smallestS >= 0.0f && smallestS < 1.0f && smallestT >= 0.0f && smallestT < 1.0f) return;
    const float ks = firstRepeat(smallestS);
    const float kt = firstRepeat(smallestT);
    for (int i = 0; i < count; ++i) {
        if (!clampS) corners[i].s -= ks;
        if (!clampT) corners[i].t -= kt;
    }
}

// The cross product of two edges: (0,0), (1,0), (0,1) gives 1, so corners running clockwise on
// screen face away. A triangle without area gives 0 and does not.
bool triangleFacesAway(float x0, float y0, float x1, float y1, float x2, float y2) {
    return (x1 - x0) * (y2 - y0) - (y1 - y0) * (x2 - x0) > 0.0f;
}

// Sums the cross products of neighbouring corners, the last one paired with the first. The sum is
// twice the signed area, with the same sign rule as for a triangle.
bool polygonFacesAway(const float* xs, const float* ys, int count) {
    float sum = 0.0f;
    for (int i = 0; i < count; ++i) {
        int next = i + 1 == count ? 0 : i + 1;
        sum += xs[i] * ys[next] - xs[next] * ys[i];
    }
    return sum > 0.0f;
}

FogRange fogRange(float nearDepth, float farDepth) {
    const double d = static_cast<double>(farDepth) - nearDepth;
    const double c = (static_cast<double>(farDepth) + nearDepth) * 0.5;
    return {static_cast<float>(std::trunc(0.52 * d + c)), static_cast<float>(std::trunc(1.225 * d + c))};
}

// With 10 faces, the first transparent one at 6, mode 1 covers 0-5 and modes 2 and 3 cover 6-9
// blended. A negative firstTransparent means there are none, so mode 1 takes all faces and modes 2
// and 3 keep the empty default range.
FaceRange faceRange(std::int32_t flags, std::int32_t firstTransparent, std::int32_t count) {
    FaceRange range;
    count = std::max(count, 0);
    if (flags & 0x10) {
        range = {0, count, true, true};
    } else {
        switch (flags & 3) {
            case 0: range = {0, count, false, false}; break;
            case 1: range = {0, firstTransparent < 0 ? count : std::min(firstTransparent, count), false, false}; break;
            default:
                if (firstTransparent >= 0) range = {std::min(firstTransparent, count), count, true, false};
                break;
        }
    }
    return range;
}

}  // namespace glbridge
