/*
 * Turns the bytes of a program file into the global image that the run works on, and tears it down
 * again. Loading goes front to back: header, numeric constants, string constants, DATA items,
 * string variables, then the instruction stream, whose stored words become cell pointers, numbers
 * or code pointers. The stream check comes last because it reads the relocated words and the
 * constant cells. Strings in the cells are owned by the image, so each load starts with a release,
 * and a load that fails partway releases what it had built.
 */
#include "runtime/core/image.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "runtime/core/arrays.h"
#include "runtime/core/image_check.h"
#include "runtime/core/strings.h"

namespace vantor::core {

Image image;

namespace {

// Copies the bytes because the span promises no alignment for a 32-bit read. There is no bounds
// check: callers must have shown that the word lies inside the file.
int32_t wordAt(std::span<const uint8_t> b, size_t index) {
    int32_t v;
    std::memcpy(&v, b.data() + 4 * index, 4);
    return v;
}

// Reads a NUL-terminated string starting at `pos`, ending early at `limit`.
std::string_view stringAt(std::span<const uint8_t> b, size_t pos, size_t limit) {
    size_t end = pos;
    while (end < limit && b[end] != 0) ++end;
    return {reinterpret_cast<const char*>(b.data() + pos), end - pos};
}

// Returns false so that a caller can release the half-built image and leave in one return
// statement.
bool fail(std::string& error, std::string why) {
    error = "invalid program image: " + std::move(why);
    releaseImage();
    return false;
}

}  // namespace

bool loadImageBytes(std::span<const uint8_t> b, std::string& error) {
    releaseImage();
    // Rounds down, so one to three stray bytes at the end of the file are ignored.
    const size_t fileWords = b.size() / 4;
    if (fileWords < kHeaderWords) return fail(error, "file shorter than its header");
    int32_t* h = image.header;
    for (int i = 0; i < kHeaderWords; ++i) h[i] = wordAt(b, i);
    if (h[0] != kImageVersion) return fail(error, "version " + std::to_string(h[0]) + " is not 1");

    // Section bounds must be ordered and lie inside the file.
    const int64_t w1 = h[1], w2 = h[2], w3 = h[3], w5 = h[5], w7 = h[7];
    if (!(kHeaderWords <= w1 && w1 <= w2 && w2 <= w3 && w3 <= w5 && w5 <= w7 && w7 <= int64_t(fileWords)))
        return fail(error, "header section bounds do not fit the file");
    const int64_t nInt = w2 - w1, nFloat = w3 - w2, nString = h[4], nData = h[6];
    if (nInt > 2000 || nFloat > 2000) return fail(error, "more than 2000 constants of one type");
    if (nString < 0 || nString > 2000) return fail(error, "string constant count out of range");
    if (nData < 0 || nData > region::kDataCapacity) return fail(error, "DATA item count out of range");
    if (h[10] < 0 || h[10] > 2000) return fail(error, "string variable count out of range");

    // The cells start zeroed, so string slots not yet filled hold null if a later step fails and
    // releases the image.
    image.cells.resize(region::kCellCount);
    Cell* cells = image.cells.data();
    for (int64_t i = 0; i < nInt; ++i) cells[region::kIntConst + i].i = wordAt(b, w1 + i);
    for (int64_t i = 0; i < nFloat; ++i) cells[region::kFloatConst + i].i = wordAt(b, w2 + i);

    const size_t dataBlockEnd = size_t(w7) * 4;
    const size_t stringLimit = size_t(w5) * 4;
    size_t pos = size_t(w3) * 4;
    for (int64_t i = 0; i < nString; ++i) {
        // A position equal to the limit still passes and gives an empty string; the next one then
        // starts past the limit and fails.
        if (pos > stringLimit) return fail(error, "string constants run past their section");
        std::string_view s = stringAt(b, pos, stringLimit);
        cells[region::kStringConst + i].s = newString(s);
        pos += s.size() + 1;
    }

    const size_t typesAt = size_t(w5) * 4;
    if (typesAt + size_t(nData) > dataBlockEnd) return fail(error, "DATA type table runs past the data block");
    image.dataTypes.assign(b.begin() + typesAt, b.begin() + typesAt + nData);
    // The type letters are padded to whole words, with at least one byte of padding: 3 items take
    // 4 bytes, 4 items take 8.
    pos = typesAt + 4 * (size_t(nData) / 4 + 1);
    // DATA item k is in cell kData + k, as READ finds it by the item's index.
    // A letter other than l, f and s takes no bytes; its cell stays 0 and READ
    // never takes a value from it.
    for (int64_t k = 0; k < nData; ++k) {
        const char letter = image.dataTypes[size_t(k)];
        if (letter == 'l' || letter == 'f') {
            if (pos + 4 > dataBlockEnd) return fail(error, "DATA values run past the data block");
            std::memcpy(&cells[region::kData + k].i, b.data() + pos, 4);
            pos += 4;
        } else if (letter == 's') {
            if (pos >= dataBlockEnd) return fail(error, "DATA values run past the data block");
            std::string_view s = stringAt(b, pos, dataBlockEnd);
            cells[region::kData + k].s = newString(s);
            // Counts the terminator and rounds as the type table does: "ab" takes 4 bytes, "abc"
            // takes 8.
            pos += 4 * ((s.size() + 1) / 4 + 1);
        }
    }

    for (int32_t i = 0; i < h[10]; ++i) cells[region::kStringVar + i].s = newString("");

    // Relocate the stream; every reference is checked against its target.
    image.codeWords = fileWords - size_t(w7);
    image.sink.assign(1, Cell{.raw = 0});
    // Sized in full before relocation, since code words store pointers into this vector and a
    // later reallocation would leave them dangling.
    image.code.resize(image.codeWords + kStreamPadding);
    Word* code = image.code.data();
    for (size_t i = 0; i < image.codeWords; ++i) {
        const int32_t v = wordAt(b, size_t(w7) + i);
        if (v >= encoding::kCellRefFirst && v <= encoding::kCellRefLast) {
            code[i].cell = &cells[v - encoding::kCellRefFirst];
        } else if (v >= encoding::kNumberFirst && v <= encoding::kNumberLast) {
            code[i].n = v - encoding::kNumberFirst;
        } else if (v >= encoding::kAddressFirst) {
            const size_t target = size_t(v - encoding::kAddressFirst);
            // A target equal to codeWords is accepted: it points at the first padding word.
            if (target > image.codeWords)
                return fail(error, "code address " + std::to_string(v) + " at word " + std::to_string(i) +
                                       " lies outside the instruction stream");
            code[i].addr = &code[target];
        } else {
            code[i].n = v;
        }
    }
    for (int i = 0; i < kStreamPadding; ++i) code[image.codeWords + i].cell = &image.sink[0];
    // Every instruction's operands must be of the kinds its handler reads.
    std::string why;
    if (!checkStream(b.subspan(size_t(w7) * 4, image.codeWords * 4), why)) return fail(error, std::move(why));
    image.elementRefs.assign(region::kTempEnd, nullptr);
    return true;
}

bool loadImage(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // The image loaded before, if there is one, stays in place here, because only
        // loadImageBytes releases it.
        error = "cannot open program image " + path;
        return false;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return loadImageBytes(bytes, error);
}

void releaseImage() {
    releaseAllArrays();
    auto freeRange = [](CellArea& v, int from, int to) {
        // The size test makes this a no-op on an empty image, as on the first load.
        for (int c = from; c < to && c < int(v.size()); ++c) {
            freeString(v[c].s);
            v[c].s = nullptr;
        }
    };
    freeRange(image.cells, region::kStringTemp, region::kIntVar);
    freeRange(image.cells, region::kStringVar, region::kIntConst);
    freeRange(image.cells, region::kStringConst, region::kData);
    // Only 's' items own a string; the others hold numbers or zero in the same cell, which must
    // not be freed as pointers.
    for (size_t k = 0; k < image.dataTypes.size(); ++k)
        if (image.dataTypes[k] == 's') freeString(image.cells[region::kData + k].s);
    for (Cell& c : image.sink) freeString(c.s);
    image = Image{};
}

}  // namespace vantor::core
