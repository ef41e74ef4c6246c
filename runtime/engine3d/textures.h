// Texture records of the 3D engine: CPU copies of the pictures objects wear
// (made from an image or of one colour). The device makes its own texture of
// a record when it first draws with it and again whenever `revision` changes
// or the device is re-created, so records outlive any device.
#pragma once
#include <cstdint>
#include <vector>

namespace vantor::engine3d {

inline constexpr int32_t kColourTextureSize = 32;

struct TextureRecord {
    int32_t inUse = 0;
    int32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;    // 0xRRGGBB, top row first; black is the colour key
    uint32_t revision = 1;
};

// The texture of image `imageIndex` (an image store index), made on first
// use; 0 when the image has no picture.
int32_t textureOfImage(int32_t imageIndex);
// A 32 x 32 texture of one colour (one record per colour value).
int32_t colourTexture(uint32_t rgb);
TextureRecord& textureAt(int32_t slot);
int32_t textureCapacity();

void resetTextures();

}  // namespace vantor::engine3d
