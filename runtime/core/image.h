// The program image: file format, variable area, DATA table and relocated stream.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "runtime/core/cell.h"

namespace vantor::core {

inline constexpr int kHeaderWords = 11;
inline constexpr int kImageVersion = 1;
// Words appended after the stream: cell references to a sink area, so that a
// truncated final instruction reads harmless cells and the next fetch ends the run.
inline constexpr int kStreamPadding = 64;

// Zero-filled storage that is not written when made: a large block comes from
// the system as untouched zero pages, so the variable area costs only the
// pages a program uses. Value-initialising an element leaves the zeros.
template <class T>
struct ZeroedAllocator {
    using value_type = T;
    ZeroedAllocator() = default;
    template <class U>
    ZeroedAllocator(const ZeroedAllocator<U>&) {}
    T* allocate(size_t n) {
        if (void* p = std::calloc(n, sizeof(T))) return static_cast<T*>(p);
        throw std::bad_alloc();
    }
    void deallocate(T* p, size_t) { std::free(p); }
    template <class U>
    void construct(U*) noexcept {}
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    bool operator==(const ZeroedAllocator&) const = default;
};
using CellArea = std::vector<Cell, ZeroedAllocator<Cell>>;

struct Image {
    CellArea cells;                  // the variable area, region::kCellCount cells
    std::vector<char> dataTypes;     // one letter per DATA item ('l', 'f', 's', other)
    std::vector<Word> code;          // relocated stream followed by kStreamPadding words
    std::vector<Cell> sink;          // cells that padding words refer to
    std::vector<Cell*> elementRefs;  // one per temporary cell (0..2999)
    size_t codeWords = 0;            // words of the real stream (before the padding)
    int32_t header[kHeaderWords] = {};

    Word* begin() { return code.data(); }
    Word* end() { return code.data() + codeWords; }
    bool loaded() const { return !cells.empty(); }
};

// The one image of the run. Filled by loadImage, emptied by releaseImage.
extern Image image;

// Parses and relocates an image held in memory. On failure returns false and
// puts a one-line reason in `error`; `image` is then left empty.
bool loadImageBytes(std::span<const uint8_t> bytes, std::string& error);
// Reads a file and loads it; a missing file or a bad image gives false.
bool loadImage(const std::string& path, std::string& error);
// Frees every string, array and block the run owns.
void releaseImage();

// Region tests on an operand cell.
inline int cellNumber(const Cell* c) { return int(c - image.cells.data()); }
inline bool isTemporary(const Cell* c) {
    unsigned n = unsigned(cellNumber(c));
    return n < unsigned(region::kTempEnd);
}
inline bool isVariable(const Cell* c) {
    int n = cellNumber(c);
    return n >= region::kTempEnd && n < region::kVarEnd;
}
inline bool isConstant(const Cell* c) {
    int n = cellNumber(c);
    return n >= region::kVarEnd && n < region::kConstEnd;
}
// Word index of an instruction word within the stream (0 for the first).
inline long wordIndex(const Word* w) { return long(w - image.code.data()); }
// `p` when it points at a word of the stream before `end`, else null: a word
// read as an address where no instruction stands may hold anything.
inline const Word* streamWord(const Word* p, const Word* end) {
    const uintptr_t offset = uintptr_t(p) - uintptr_t(image.code.data());
    return offset < uintptr_t(end - image.code.data()) * sizeof(Word) && offset % sizeof(Word) == 0 ? p : nullptr;
}

}  // namespace vantor::core
