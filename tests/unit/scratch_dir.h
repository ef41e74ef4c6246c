// A private temporary directory for one test (or one test suite).
//
// Made with mkdtemp under the system's temporary directory (TMPDIR), so two test
// processes, two checkouts or two users never share a file; removed with all
// it holds when the object goes, also when the test failed half way.
#pragma once
#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

namespace vantor::test {

class ScratchDir {
public:
    explicit ScratchDir(const std::string& prefix = "vantor-test") {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (!::mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
        path_ = std::filesystem::canonical(pattern);  // as getcwd() reports it, should TMPDIR hold a link
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    // Leaves the directory if enter() went into it, then removes it.
    ~ScratchDir() {
        std::error_code ec;
        if (!previous_.empty()) std::filesystem::current_path(previous_, ec);
        std::filesystem::remove_all(path_, ec);
    }

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

    // Makes the directory current until the object goes (the previous one is
    // restored then): for code that resolves names against the current directory.
    void enter() {
        if (previous_.empty()) previous_ = std::filesystem::current_path();
        std::filesystem::current_path(path_);
    }

private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
};

}  // namespace vantor::test
