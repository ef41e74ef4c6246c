// SAVE ARRAY and LOAD ARRAY, and the media pack seam they load through.
#pragma once
#include <string>

namespace vantor::core {

// Looks a file name up in the media pack. When the pack holds it, writes the
// file out and returns true with the path of that copy in `path`. Until the
// host installs its lookup, nothing is found.
using PackLookup = bool (*)(const std::string& name, const std::string& extension, std::string& path);
void setPackLookup(PackLookup lookup);
bool packLookup(const std::string& name, const std::string& extension, std::string& path);

}  // namespace vantor::core
