// Profile (INI) files with the lookup rules programs and users expect of them:
// section and key names match in any letter case, writing a key rewrites it in
// place, a missing section or key is appended.
#pragma once
#include <string>

namespace vantor::platform::profile {

// The value of [section] key in `path`, or `fallback` when absent.
std::string read(const std::string& path, const std::string& section, const std::string& key,
                 const std::string& fallback = "");
// Sets [section] key = value in `path`, creating the file when needed.
bool write(const std::string& path, const std::string& section, const std::string& key, const std::string& value);

}  // namespace vantor::platform::profile
