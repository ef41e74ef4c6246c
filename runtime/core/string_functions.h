// String functions: the host's side.
#pragma once
#include <string>

namespace vantor::core {

// The program's command line, as CL$ returns it (cut to 511 characters).
void setCommandLine(std::string text);

}  // namespace vantor::core
