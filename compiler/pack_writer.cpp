/*
 * Copies the executable into one growing byte vector and appends each entry to it. The offset
 * written last is the executable's own size, so a reader works from the final four bytes back to
 * the first entry.
 */
#include "compiler/pack_writer.h"

#include <limits>
#include <stdexcept>

namespace vantor::compiler {

namespace {
void putU32(std::vector<uint8_t>& out, uint64_t v) {
    // Checked before any byte is pushed, since the loop would drop the upper 32 bits.
    if (v > std::numeric_limits<uint32_t>::max()) throw std::length_error("media pack larger than 4 GiB");
    for (int k = 0; k < 4; ++k) out.push_back(uint8_t(v >> (8 * k)));
}
void putEntry(std::vector<uint8_t>& out, const std::string& name, const std::vector<uint8_t>& data) {
    if (name.size() > 255) throw std::invalid_argument("pack entry name longer than 255 bytes: " + name);
    if (name.find('\0') != std::string::npos) throw std::invalid_argument("pack entry name contains a NUL byte");
    // Counts the NUL: "a.bin" is written with length 6.
    putU32(out, name.size() + 1);
    out.insert(out.end(), name.begin(), name.end());
    out.push_back(0);
    putU32(out, data.size());
    out.insert(out.end(), data.begin(), data.end());
}
}  // namespace

std::vector<uint8_t> appendPack(const std::vector<uint8_t>& executable, const std::vector<uint8_t>& image,
                                const std::vector<PackFile>& files) {
    std::vector<uint8_t> out = executable;
    const uint64_t start = out.size();
    putEntry(out, kPackImageName, image);
    for (const PackFile& f : files) putEntry(out, f.name, f.data);
    putU32(out, start);
    // Each length may fit while their sum does not.
    if (out.size() > std::numeric_limits<uint32_t>::max()) throw std::length_error("media pack larger than 4 GiB");
    return out;
}

}  // namespace vantor::compiler
