// Object files: .X models (and .3DS models through the converter) read into
// an object's model: frames become limbs numbered depth first, meshes become
// mesh nodes (split per material), materials give textures from a shared
// cache, and the last animation set becomes the object's animation.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "runtime/core/dispatch.h"
#include "runtime/engine3d/animation.h"
#include "runtime/engine3d/objects.h"

namespace vantor::engine3d {

// A model as read from a file, before it becomes an object.
struct LoadedModel {
    std::unique_ptr<Frame> root;  // "root", limb 0
    int32_t limbCount = 0;        // highest limb index + 1
    bool hasAnimation = false;
    AnimationSet animation;            // tracks bound to limbs by frame name
    std::vector<int32_t> textureUses;  // cached textures the mesh nodes took (one entry per use)
};

// Reads `path` (an .X file). False with `reason` set when the file cannot be
// used; textures are taken from the cache (uses recorded in the model).
bool readModelFile(const std::string& path, LoadedModel& out, std::string& reason);
// Drops the cache uses a model took (a model that was not kept, or an object deleted).
void releaseTextureUses(const std::vector<int32_t>& uses);

core::HandlerTable objectFileHandlers();
void resetObjectFiles();

}  // namespace vantor::engine3d
