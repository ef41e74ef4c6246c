// .X binary and compressed reader: input starting with "xof " is a whole file
// (the fixtures seed this way); otherwise the first byte picks a header
// (binary with 32- or 64-bit floats, or MSZIP-compressed binary or text)
// and the rest is the body.
#include <cstring>
#include <vector>

#include "fuzz/xfile_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size >= 4 && std::memcmp(data, "xof ", 4) == 0) {
        vantor::xfile::fuzz::run({data, size});
        return 0;
    }
    if (size == 0) return 0;
    static const char* const kHeaders[] = {"xof 0303bin 0032", "xof 0302bin 0064", "xof 0303bzip0032",
                                           "xof 0303tzip0032"};
    const char* header = kHeaders[data[0] & 3];
    std::vector<uint8_t> file(header, header + 16);
    file.insert(file.end(), data + 1, data + size);
    vantor::xfile::fuzz::run(file);
    return 0;
}
