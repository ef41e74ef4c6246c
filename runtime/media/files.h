// The search of the current directory tree for a file name, shared by the
// image and texture loaders. (File exists and File size are the media pack's:
// runtime/host/media_pack.h.)
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace vantor::media {

// Depth-first search of the current directory and its subdirectories (in
// listing order, symbolic links not followed) for a file whose name equals
// `name` ignoring case; gives its full native path.
bool findFileInTree(std::string_view name, std::string& path);

}  // namespace vantor::media
