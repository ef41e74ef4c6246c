// File channels, directories and array files: their handler tables and
// resets, and the search of the current directory tree for a file name shared
// by the image and texture loaders. (File exists and File size are the media
// pack's: runtime/files/media_pack.h.)
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/dispatch.h"

namespace vantor::files {

// Depth-first search of the current directory and its subdirectories (in
// listing order, symbolic links not followed) for a file whose name equals
// `name` ignoring case; gives its full native path. A name with folders
// (`misc\ground.bmp`, `\` or `/`) matches a file of the last name whose
// folders below the current directory end with the others.
bool findFileInTree(std::string_view name, std::string& path);

// The files of the current directory's tree, listed once at the first find and
// searched by the rules of findFileInTree with the same first match: for a
// loader that looks up several names at one time (the tree is walked once, not
// once a name). A tree of more files than the listing holds is searched on
// the disk for a name not among those listed.
class TreeListing {
public:
    static constexpr size_t kMaxListedFiles = 100000;
    explicit TreeListing(size_t maxFiles = kMaxListedFiles) : maxFiles_(maxFiles) {}
    bool find(std::string_view name, std::string& path);

private:
    struct File {
        std::string path;
        std::vector<std::string> folders;  // lower-cased, from the start of the walk
        std::string lowerName;
    };
    std::vector<File> files_;
    size_t maxFiles_;
    bool listed_ = false, whole_ = false;
};

core::HandlerTable fileChannelHandlers();  // file channels 1-32
void resetFileChannels();
core::HandlerTable directoryHandlers();  // directories, walk, listings, file changes
void resetDirectories();
core::HandlerTable arrayFileHandlers();  // SAVE ARRAY, LOAD ARRAY

}  // namespace vantor::files
