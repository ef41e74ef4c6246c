// File operations shared by the file commands and the loaders of other
// subsystems: existence and size through the media pack, and the search of the
// current directory tree for a file name.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace vantor::media {

// 1 when `name` is in the media pack (whose copy is then written to the temp
// directory) or can be opened for reading on disk; the caller's name is kept.
bool fileExists(std::string_view name);
// Size in bytes of the pack copy or the file on disk, 0 when neither opens.
int32_t fileSize(std::string_view name);

// Depth-first search of the current directory and its subdirectories (in
// listing order, symbolic links not followed) for a file whose name equals
// `name` ignoring case; gives its full native path.
bool findFileInTree(std::string_view name, std::string& path);

}  // namespace vantor::media
