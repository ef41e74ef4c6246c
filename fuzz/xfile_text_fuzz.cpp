// .X text reader: input starting with "xof " is a whole file (the fixtures
// seed this way); anything else is a text body after a fixed header.
#include <cstring>
#include <vector>

#include "fuzz/xfile_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size >= 4 && std::memcmp(data, "xof ", 4) == 0) {
        vantor::xfile::fuzz::run({data, size});
        return 0;
    }
    std::vector<uint8_t> file(reinterpret_cast<const uint8_t*>("xof 0303txt 0032"),
                              reinterpret_cast<const uint8_t*>("xof 0303txt 0032") + 16);
    file.insert(file.end(), data, data + size);
    vantor::xfile::fuzz::run(file);
    return 0;
}
