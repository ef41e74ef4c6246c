/*
 * Lays out a program image as one byte vector: a reserved header block, integer, float and string
 * constants, the DATA type table and values, then the code. Sections are appended in that order,
 * and each header offset is taken from the vector's size in words, so every section must end on a
 * word boundary before the next offset is read.
 */
#include "compiler/image_writer.h"

#include <cstring>

namespace vantor::compiler {

namespace {
void putWord(std::vector<uint8_t>& out, int32_t v) {
    const size_t at = out.size();
    out.resize(at + 4);
    std::memcpy(out.data() + at, &v, 4);
}
// Rounds up with zero bytes: 5 becomes 8, while 8 stays 8.
void padToWord(std::vector<uint8_t>& out) { out.resize((out.size() + 3) / 4 * 4, 0); }
}  // namespace

std::vector<uint8_t> writeImage(const ImageContents& img) {
    std::vector<uint8_t> out;
    writeImage(img, out);
    return out;
}

void writeImage(const ImageContents& img, std::vector<uint8_t>& out) {
    constexpr int kDataStart = 1024;
    // Drops old contents but keeps the buffer, and leaves 4096 zero bytes that the header partly
    // fills at the end.
    out.assign(size_t(kDataStart) * 4, 0);
    // Room for every word and a word per string; long strings and DATA may still grow it.
    out.reserve(out.size() +
                4 * (img.intConstants.size() + img.floatConstants.size() + 2 * img.data.size() + img.code.size() +
                     img.stringConstants.size()) +
                64);
    int32_t h[11] = {};
    h[0] = 1;
    h[1] = kDataStart;
    for (int32_t v : img.intConstants) putWord(out, v);
    h[2] = int32_t(out.size() / 4);
    for (float f : img.floatConstants) {
        int32_t v;
        std::memcpy(&v, &f, 4);
        putWord(out, v);
    }
    h[3] = int32_t(out.size() / 4);
    h[4] = int32_t(img.stringConstants.size());
    for (const std::string& s : img.stringConstants) {
        out.insert(out.end(), s.begin(), s.end());
        out.push_back(0);
    }
    padToWord(out);
    h[5] = int32_t(out.size() / 4);
    h[6] = int32_t(img.data.size());
    for (const DataItem& d : img.data) out.push_back(uint8_t(d.type));
    // Values start at the first whole word that leaves at least one byte after the table.
    out.resize(size_t(h[5]) * 4 + 4 * (img.data.size() / 4 + 1), 0);
    for (const DataItem& d : img.data) {
        if (d.type == 'l') {
            putWord(out, d.i);
        } else if (d.type == 'f') {
            int32_t v;
            std::memcpy(&v, &d.f, 4);
            putWord(out, v);
        } else {
            size_t start = out.size();
            out.insert(out.end(), d.s.begin(), d.s.end());
            // Leaves at least one zero byte after the text: length 3 takes 8 bytes.
            out.resize(start + 4 * ((d.s.size() + 1) / 4 + 1), 0);
        }
    }
    padToWord(out);
    h[7] = int32_t(out.size() / 4);
    h[8] = img.intVariables;
    h[9] = img.floatVariables;
    h[10] = img.stringVariables;
    const size_t codeAt = out.size();
    out.resize(codeAt + 4 * img.code.size());
    // An empty vector may return a null pointer, which memcpy must not receive even for zero
    // bytes.
    if (!img.code.empty()) std::memcpy(out.data() + codeAt, img.code.data(), 4 * img.code.size());
    // Copied last, because the offsets are known only once the sections are in place.
    std::memcpy(out.data(), h, sizeof h);
}

}  // namespace vantor::compiler
