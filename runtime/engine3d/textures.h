// The 3D engine's textures: CPU pictures that objects wear, made from an
// image or of one colour. The pictures outlive any device: the render back
// end makes a device texture of a record when it first draws with it, and
// again when the record's revision changes or the device was made anew, so
// objects look the same after a display re-create. A texture made from an
// image follows later grabs into that image while the image keeps its surface.
#pragma once
#include <cstdint>
#include <memory>

#include "runtime/platform/surface.h"

namespace vantor::engine3d {

inline constexpr int32_t kColourTextureSize = 32;

struct TextureRecord {
    int32_t inUse = 0;
    std::shared_ptr<platform::Surface> picture;
    uint32_t revision = 1;
    int32_t imageIndex = 0;                         // the image followed, 0 for none
    std::weak_ptr<const platform::Surface> source;  // that image's surface when copied
    uint64_t sourceChanges = 0;
    // Black texels are transparent on items set transparent (textures of
    // images and files); a colour texture is drawn whatever its colour.
    bool colourKey = true;
};

// The texture of image store index `imageIndex` (one record per image); a
// picture whose grab is still queued is copied when it arrives.
int32_t textureOfImage(int32_t imageIndex);
// A 32 x 32 texture of one colour (one record per colour value, no colour key).
int32_t colourTexture(uint32_t rgb);
// A texture of a picture loaded from a file (object file textures).
int32_t pictureTexture(std::shared_ptr<platform::Surface> picture);
// Gives back a texture made by pictureTexture.
void releaseTexture(int32_t slot);
TextureRecord& textureAt(int32_t slot);
bool validTexture(int32_t slot);
// Copies again the pictures of images that changed since they were copied.
void followImageChanges();

void resetTextures();

}  // namespace vantor::engine3d
