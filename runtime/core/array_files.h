// SAVE ARRAY and LOAD ARRAY, and the two seams they reach the outside through.
#pragma once
#include <string>

namespace vantor::core {

// Looks a file name up in the media pack. When the pack holds it, writes the
// file out and returns true with the path of that copy in `path`. Until the
// host installs its lookup, nothing is found.
using PackLookup = bool (*)(const std::string& name, const std::string& extension, std::string& path);
void setPackLookup(PackLookup lookup);
bool packLookup(const std::string& name, const std::string& extension, std::string& path);

// Turns a program's file name (Windows style) into a path on this system. Until
// the files module installs its resolver, names are used with '\' as '/'.
using PathResolver = std::string (*)(const std::string& name);
void setPathResolver(PathResolver resolver);
std::string resolvePath(const std::string& name);

}  // namespace vantor::core
