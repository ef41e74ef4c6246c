// Fuzzes the .3DS reader and .X writer with arbitrary file bytes. Whatever the
// input, the conversion must end without crashing, hanging or reading outside
// the bytes, and either write a text that starts with the .X header or refuse
// the file with a reason and no text.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "runtime/convert/convert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vantor::convert;
    const Conversion c = convert3ds(std::span<const uint8_t>(data, size));
    if (c.result == kConverted) {
        if (!std::string_view(c.text).starts_with("xof 0302txt 0064\n")) std::abort();
    } else if (c.result != kMalformedSource || c.error.empty() || !c.text.empty()) {
        std::abort();
    }
    return 0;
}
