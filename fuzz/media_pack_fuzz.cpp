// Fuzzes the media pack reader with arbitrary executable bytes. Whatever the
// input, parsing must not crash or read outside the file; an accepted pack must
// hold entries that lie inside its block, with names of at most 255 characters.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "runtime/files/media_pack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vantor::files;
    const std::span<const uint8_t> file(data, size);
    const auto end = pack::executableImageEnd(file);
    const auto parsed = pack::parse(file);
    if (!parsed) return 0;
    if (!end || *end + parsed->block.size() != size) std::abort();
    for (const pack::Entry& e : parsed->entries) {
        if (e.offset > parsed->block.size() - 4 || e.length > parsed->block.size() - 4 - e.offset) std::abort();
        if (e.name.size() >= pack::kMaxNameBytes) std::abort();
    }
    return 0;
}
