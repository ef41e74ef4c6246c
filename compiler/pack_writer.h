// Media packs: the program image and named files appended to an executable.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace vantor::compiler {

struct PackFile {
    std::string name;  // as programs ask for it; at most 255 bytes
    std::vector<uint8_t> data;
};

// The name the program image entry carries (the first entry of every pack).
inline constexpr const char* kPackImageName = "_exefile.dat";

// Returns `executable` followed by the pack: the image entry, then `files` in
// order, then the 4-byte offset of the first entry. Each entry is the name length
// (NUL included), the NUL-terminated name, the data length and the data, all
// lengths little-endian 32-bit. Throws std::invalid_argument for a name longer
// than 255 bytes or one containing a NUL, and std::length_error when the result
// would not fit 32-bit offsets.
std::vector<uint8_t> appendPack(const std::vector<uint8_t>& executable, const std::vector<uint8_t>& image,
                                const std::vector<PackFile>& files);

}  // namespace vantor::compiler
