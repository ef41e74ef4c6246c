// The media pack: the program image and media files appended to an executable.
// Layout after the executable image: entries (u32 name length with its NUL,
// name, u32 data length, data), then a u32 trailer holding the offset of the
// first entry. All integers little-endian.
//
// A pack is accepted only when the trailer equals the end of the executable
// image (ELF: from its program and section headers; PE: from its section
// table) and the entries parse exactly up to the trailer, so a bare executable
// is never mistaken for a packed one and no entry is read past the pack.
//
// Lookups compare names in any ASCII letter case, `/` counting as `\`; found
// entries are written to `_virtual.<ext>` in the private temp directory.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantor::files::pack {

inline constexpr size_t kMaxNameBytes = 256;  // name field, NUL included

struct Entry {
    std::string name;  // lower case, `\` separators
    size_t offset;     // of the data within Pack::block
    uint32_t length;
};

struct Pack {
    std::vector<uint8_t> block;  // from the first entry to the end of the file
    std::vector<Entry> entries;  // in file order; the first is the program image
};

// Offset at which the executable image of `file` ends, or nullopt when the
// bytes are neither a little-endian ELF file nor a PE file with sane headers.
std::optional<uint64_t> executableImageEnd(std::span<const uint8_t> file);

// The pack appended to `file`, or nullopt (`why` says why) when it has none.
std::optional<Pack> parse(std::span<const uint8_t> file, std::string* why = nullptr);
// Reads and parses the pack of the executable at `path`.
std::optional<Pack> read(const std::string& path, std::string* why = nullptr);
// A pack holding only a program image (programs run from source or image).
Pack fromImage(std::vector<uint8_t> image);

// --- The process's open pack ---

// Opens the pack of the executable at `path`; false when it has none.
bool open(const std::string& path);
// Makes `pack` the open pack.
void install(Pack pack);
bool isOpen();
// Writes the first entry to `_virtual.dat` and returns its path; false (`why` says
// why) when the pack has no entries or the file cannot be written.
bool extractProgramImage(std::string& outPath, std::string* why = nullptr);
// Full-name lookup: on a match `path` becomes the virtual file's path.
bool lookup(std::string& path, std::string_view extension);
// Base-name lookup (textures named inside model files): the request is
// compared with the end of each entry's name after a backslash, so "wood.bmp"
// finds "textures\\wood.bmp" and "misc\\wood.bmp" finds "art\\misc\\wood.bmp".
bool lookupBaseName(std::string& path, std::string_view extension);
// The file a command opens for `name`: the extracted entry when the pack has
// one (lookup with `extension`), else the name resolved on the disk.
std::string locate(std::string_view name, std::string_view extension = "dat");
// Whether `name` can be opened for reading (writes the virtual file when packed).
int fileExists(std::string_view name);
// Its size in bytes, or 0 when it cannot be opened.
int64_t fileSize(std::string_view name);
// Deletes _virtual.dat, _virtual.avi and _virtual.mid and frees the pack.
void release();

}  // namespace vantor::files::pack
