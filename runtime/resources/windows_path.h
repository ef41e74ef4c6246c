// Paths as programs written for Windows name them, mapped onto the disk. One
// mapping serves the runtime (file names a program uses) and the compiler
// (the files a source #INCLUDEs), so both find the same file.
#pragma once
#include <string>
#include <string_view>

namespace vantor::paths {

// Maps a Windows-style path onto the disk: `\` and `/` both separate
// components, a drive letter followed by a separator ("C:\") stands for the
// root and one without a separator ("C:name") for `base`, as does a path
// without a leading separator; each component that does not exist under its
// exact name is matched against the directory's entries in any letter case
// (the first such entry in name order wins). Parts that match nothing are kept
// as given, so a path for a new file comes out usable too. `base` is a native
// directory taken as it is ("" for the current directory, left implicit).
std::string resolveWindowsPath(std::string_view path, const std::string& base = {});

}  // namespace vantor::paths
