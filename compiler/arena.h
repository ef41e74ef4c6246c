// Bump-allocated memory for one compilation, kept for the next one.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <vector>

namespace vantor::compiler {

// Hands out memory by moving a cursor through a list of blocks; nothing is
// freed piece by piece. reset() rewinds to the first block and keeps the
// blocks (up to kKeptBytes), so a process that compiles again and again
// reuses pages it has already touched instead of returning them to the
// system and faulting them in again on the next compile.
class Arena final : public std::pmr::memory_resource {
public:
    // Blocks kept across reset(); the rest (after a huge program) is released.
    static constexpr size_t kKeptBytes = size_t(64) << 20;

    Arena() = default;
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;

    // Makes all memory handed out so far free again. Everything placed in the
    // arena must be dead by then: nothing is destroyed.
    void reset();
    // Bytes held in blocks (used or not).
    size_t capacity() const;

private:
    void* do_allocate(size_t bytes, size_t align) override {
        const size_t at = (cursor_ + align - 1) & ~(align - 1);
        // `>=`: also true before the first block (end_ 0); a request that would
        // fill a block exactly moves on to the next, which costs nothing here.
        if (at + bytes >= end_) [[unlikely]]
            return grow(bytes, align);
        cursor_ = at + bytes;
        return reinterpret_cast<void*>(at);
    }
    void do_deallocate(void*, size_t, size_t) override {}
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }

    [[gnu::noinline]] void* grow(size_t bytes, size_t align);

    struct Block {
        std::unique_ptr<std::byte[]> memory;
        size_t size;
    };
    std::vector<Block> blocks_;
    size_t used_ = 0;  // blocks used since reset(); the cursor is in the last of them
    // The cursor and the end of the current block, as addresses (0 before the first block).
    uintptr_t cursor_ = 0, end_ = 0;
};

}  // namespace vantor::compiler
