// Facts about the running process: where its executable lives.
#pragma once
#include <string>

namespace vantor::platform::process {

// Absolute path of the running executable.
std::string executablePath();
// Its directory, without a trailing separator.
std::string executableDir();

}  // namespace vantor::platform::process
