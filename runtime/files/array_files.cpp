// Array files: integer and float arrays as raw little-endian 4-byte elements,
// string arrays as lines ending in CR LF. Loading goes through the media pack.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "runtime/core/arrays.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/errors.h"
#include "runtime/core/strings.h"
#include "runtime/files/files.h"
#include "runtime/files/media_pack.h"
#include "runtime/platform/files.h"

namespace vantor::files {

using namespace core;

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

enum class Kind { Int, Float, String };

// The array the instruction names: the array operand of the one-subscript
// element read just before it, three words before the first operand.
ArrayEntry* namedArray(Kind kind) {
    Word* first = interp.cursor;
    if (first - image.begin() < 3) return nullptr;
    Cell* c = first[-3].cell;
    const uintptr_t offset = uintptr_t(c) - uintptr_t(image.cells.data());
    if (offset >= image.cells.size() * sizeof(Cell) || offset % sizeof(Cell) != 0) return nullptr;
    ArrayEntry* a = arrayOf(c);
    if (!a || !a->block) return nullptr;
    const int slot = cellNumber(c) - region::kIntVar;
    const Kind slotKind = slot < 2000 ? Kind::Int : slot < kStringArrayFirstSlot ? Kind::Float : Kind::String;
    return slotKind == kind ? a : nullptr;
}

// Opens for reading, creating the file empty when it does not exist.
File openAlways(const std::string& path) {
    if (File f{std::fopen(path.c_str(), "rb")}) return f;
    if (File created{std::fopen(path.c_str(), "wb")}) return File{std::fopen(path.c_str(), "rb")};
    return nullptr;
}

// The packed copy when the media pack holds the name, else the file on disk.
std::string loadPath(std::string_view name) { return files::pack::locate(name, "dat"); }

// Reads the operands and checks the array; null after raising the error.
struct Target {
    ArrayEntry* array;
    std::string name;
};
Target target(Kind kind) {
    ArrayEntry* a = namedArray(kind);
    std::string name(viewOf(operand()));
    skipOperands(1);
    if (!a) raiseError(error::ArrayNameNotValid);
    return {a, std::move(name)};
}

void loadNumbers(Kind kind) {
    auto [a, name] = target(kind);
    if (!a) return;
    File f = openAlways(loadPath(name));
    if (!f) return raiseError(error::FileNotLoaded);
    int32_t* elements = static_cast<int32_t*>(a->block);
    int32_t i = 0;
    unsigned char word[4];
    while (i < a->count && std::fread(word, 1, 4, f.get()) == 4) {
        elements[i++] =
            int32_t(uint32_t(word[0]) | uint32_t(word[1]) << 8 | uint32_t(word[2]) << 16 | uint32_t(word[3]) << 24);
    }
    std::memset(elements + i, 0, size_t(a->count - i) * 4);
}

void storeElement(char*& slot, std::string_view text) {
    char* fresh = newString(text);
    freeString(slot);
    slot = fresh;
}

void loadStrings() {
    auto [a, name] = target(Kind::String);
    if (!a) return;
    File f = openAlways(loadPath(name));
    if (!f) return raiseError(error::FileNotLoaded);
    char** elements = static_cast<char**>(a->block);
    std::FILE* in = f.get();
    int32_t i = 0;
    int c = std::getc(in);
    while (c != EOF && i < a->count) {
        char text[kMaxString];
        size_t n = 0;
        while (c != EOF && c >= 32 && n < kMaxString) {
            text[n++] = char(c);
            c = std::getc(in);
        }
        while (c == 13) c = std::getc(in);
        while (c == 10) c = std::getc(in);
        storeElement(elements[i++], {text, n});
    }
    for (; i < a->count; ++i) storeElement(elements[i], {});
}

// Replaces the file named as given (no media pack lookup) with `bytes`. The
// old file stays as it was when anything fails, and a directory or a
// read-only file is never replaced.
void replaceFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    if (!platform::files::writeFile(platform::files::resolvePath(name), bytes)) raiseError(error::FileNotLoaded);
}

void saveNumbers(Kind kind) {
    auto [a, name] = target(kind);
    if (!a) return;
    const int32_t* elements = static_cast<const int32_t*>(a->block);
    std::vector<uint8_t> bytes;
    bytes.reserve(size_t(a->count) * 4);
    for (int32_t i = 0; i < a->count; ++i) {
        const uint32_t v = uint32_t(elements[i]);
        bytes.insert(bytes.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
    }
    replaceFile(name, bytes);
}

void saveStrings() {
    auto [a, name] = target(Kind::String);
    if (!a) return;
    char* const* elements = static_cast<char* const*>(a->block);
    std::vector<uint8_t> bytes;
    for (int32_t i = 0; i < a->count; ++i) {
        if (elements[i]) bytes.insert(bytes.end(), elements[i], elements[i] + std::strlen(elements[i]));
        bytes.insert(bytes.end(), {13, 10});
    }
    replaceFile(name, bytes);
}

constexpr HandlerEntry kHandlers[] = {
    {5001, [] { loadNumbers(Kind::Int); }}, {5002, [] { loadNumbers(Kind::Float); }}, {5003, loadStrings},
    {5004, [] { saveNumbers(Kind::Int); }}, {5005, [] { saveNumbers(Kind::Float); }}, {5006, saveStrings},
};

}  // namespace

HandlerTable arrayFileHandlers() { return kHandlers; }

}  // namespace vantor::files
