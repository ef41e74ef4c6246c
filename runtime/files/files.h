// File channels, directories and array files: their handler tables and
// resets, and the search of the current directory tree for a file name shared
// by the image and texture loaders. (File exists and File size are the media
// pack's: runtime/files/media_pack.h.)
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/core/dispatch.h"

namespace vantor::files {

// Depth-first search of the current directory and its subdirectories (in
// listing order, symbolic links not followed) for a file whose name equals
// `name` ignoring case; gives its full native path. A name with folders
// (`misc\ground.bmp`, `\` or `/`) matches a file of the last name whose
// folders below the current directory end with the others.
bool findFileInTree(std::string_view name, std::string& path);

core::HandlerTable fileChannelHandlers();  // file channels 1-32
void resetFileChannels();
core::HandlerTable directoryHandlers();  // directories, walk, listings, file changes
void resetDirectories();
core::HandlerTable arrayFileHandlers();  // SAVE ARRAY, LOAD ARRAY

}  // namespace vantor::files
