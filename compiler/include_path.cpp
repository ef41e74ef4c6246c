/*
 * Resolves an #INCLUDE name from the including file's directory, leaving the Windows path rules to
 * the shared resolver.
 */
#include "compiler/include_path.h"

#include <filesystem>

#include "runtime/resources/windows_path.h"

namespace vantor::compiler {

std::string includePath(const std::string& fromFile, std::string_view name) {
    return paths::resolveWindowsPath(name, std::filesystem::path(fromFile).parent_path().string());
}

}  // namespace vantor::compiler
