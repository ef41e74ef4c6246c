/*
 * Finds the running binary by reading the /proc/self/exe link; if that fails, both functions
 * return an empty string.
 */
#include "runtime/platform/process.h"

#include <filesystem>
#include <system_error>

namespace vantor::platform::process {

std::string executablePath() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : p.string();
}

std::string executableDir() { return std::filesystem::path(executablePath()).parent_path().string(); }

}  // namespace vantor::platform::process
