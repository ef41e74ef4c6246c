#include "compiler/arena.h"

#include <algorithm>

namespace vantor::compiler {

namespace {
// The first block; each new block doubles the last, so a big program needs few.
constexpr size_t kFirstBlock = size_t(256) << 10;
}  // namespace

void* Arena::grow(size_t bytes, size_t align) {
    // Take the next kept block that holds the request, or add one. A kept block
    // too small for it stays for a later request.
    const size_t need = bytes + align;
    size_t next = used_;
    while (next < blocks_.size() && blocks_[next].size < need) ++next;
    if (next == blocks_.size()) {
        const size_t last = blocks_.empty() ? kFirstBlock / 2 : blocks_.back().size;
        const size_t size = std::max(last * 2, need);
        blocks_.push_back({std::make_unique_for_overwrite<std::byte[]>(size), size});
    }
    // Blocks stay in the order they are used, so reset() keeps the first ones.
    const auto first = blocks_.begin() + std::ptrdiff_t(used_);
    std::rotate(first, blocks_.begin() + std::ptrdiff_t(next), blocks_.begin() + std::ptrdiff_t(next + 1));
    const Block& b = blocks_[used_++];
    cursor_ = reinterpret_cast<uintptr_t>(b.memory.get());
    end_ = cursor_ + b.size;
    return do_allocate(bytes, align);
}

void Arena::reset() {
    size_t kept = 0, n = 0;
    while (n < blocks_.size() && kept + blocks_[n].size <= kKeptBytes) kept += blocks_[n++].size;
    blocks_.resize(n);
    used_ = 0;
    cursor_ = end_ = 0;
}

size_t Arena::capacity() const {
    size_t total = 0;
    for (const Block& b : blocks_) total += b.size;
    return total;
}

}  // namespace vantor::compiler
