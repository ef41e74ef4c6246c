// Where an #INCLUDE finds its file: the name as a program written for Windows
// gives it, resolved as the runtime resolves the file names a program uses.
#pragma once
#include <string>
#include <string_view>

namespace vantor::compiler {

// The disk path of the file that `fromFile` includes as `name`: `\` or `/`
// separators, any letter case; a drive letter with a separator ("C:\") starts
// at the root, a relative name (and one like "C:name") at the directory of
// `fromFile`.
std::string includePath(const std::string& fromFile, std::string_view name);

}  // namespace vantor::compiler
