// The slot pool: a growable array of fixed-size records with a used list (in
// the order records were taken) and a free list. Shared by the draw queue, the
// image store, the display item list and the 3D stores. Links are 32-bit so a
// pool can grow past 32767 records (the draw queue does under automatic refresh).
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/core/image.h"

namespace vantor::display {

template <typename T>
class SlotPool {
public:
    static constexpr int32_t kNone = -1;
    static constexpr int32_t kStartCapacity = 2;

    SlotPool() { reset(); }

    // Takes a free record, appends it to the used list and returns its index.
    // The record keeps whatever it held (zeroed after a reset or growth).
    int32_t take() {
        if (count_ > capacity() - 4) grow();
        const int32_t i = freeHead_;
        Slot& s = slots_[size_t(i)];
        freeHead_ = s.next;
        s.next = kNone;
        s.previous = usedTail_;
        if (usedTail_ != kNone)
            slots_[size_t(usedTail_)].next = i;
        else
            usedHead_ = i;
        usedTail_ = i;
        ++count_;
        return i;
    }

    // Unlinks record i from the used list and puts it on the free list.
    void giveBack(int32_t i) {
        Slot& s = slots_[size_t(i)];
        if (s.previous != kNone)
            slots_[size_t(s.previous)].next = s.next;
        else
            usedHead_ = s.next;
        if (s.next != kNone)
            slots_[size_t(s.next)].previous = s.previous;
        else
            usedTail_ = s.previous;
        s.next = freeHead_;
        s.previous = kNone;
        freeHead_ = i;
        --count_;
    }

    // All records zeroed, every one free, chained 0 .. capacity - 1.
    void reset() {
        if (slots_.empty()) slots_.resize(size_t(kStartCapacity));
        for (size_t i = 0; i < slots_.size(); ++i) slots_[i] = Slot{int32_t(i + 1), int32_t(i) - 1, T{}};
        slots_.back().next = kNone;
        freeHead_ = 0;
        usedHead_ = usedTail_ = kNone;
        count_ = 0;
    }

    T& operator[](int32_t i) { return slots_[size_t(i)].value; }
    const T& operator[](int32_t i) const { return slots_[size_t(i)].value; }
    int32_t next(int32_t i) const { return slots_[size_t(i)].next; }
    int32_t previous(int32_t i) const { return slots_[size_t(i)].previous; }
    int32_t usedHead() const { return usedHead_; }
    int32_t usedTail() const { return usedTail_; }
    int32_t freeHead() const { return freeHead_; }
    int32_t count() const { return count_; }
    int32_t capacity() const { return int32_t(slots_.size()); }

private:
    struct Slot {
        int32_t next = kNone, previous = kNone;
        T value{};
    };

    // Doubles the array; the new records are zeroed and chained after the
    // records still free (at most three), so those are taken first.
    void grow() {
        const int32_t old = capacity();
        const int32_t doubled = old * 2;
        slots_.resize(size_t(doubled));
        for (int32_t i = old; i < doubled; ++i) slots_[size_t(i)] = Slot{i + 1, i - 1, T{}};
        slots_.back().next = kNone;
        if (freeHead_ == kNone) {
            freeHead_ = old;
            return;
        }
        int32_t tail = freeHead_;
        while (slots_[size_t(tail)].next != kNone) tail = slots_[size_t(tail)].next;
        slots_[size_t(tail)].next = old;
    }

    std::vector<Slot> slots_;
    int32_t freeHead_ = 0, usedHead_ = kNone, usedTail_ = kNone, count_ = 0;
};

// The slot of each user number from 0 to a maximum (0: none). The table starts
// as untouched zero pages and clear() zeroes only up to the highest number set
// since the last clear, so a program that never uses the numbers costs no
// memory writes at start.
class NumberTable {
public:
    explicit NumberTable(int32_t maxNumber) : slots_(size_t(maxNumber) + 1) {}
    int32_t operator[](size_t number) const { return slots_[number]; }
    void set(size_t number, int32_t slot) {
        slots_[number] = slot;
        if (number > highest_) highest_ = number;
    }
    void clear() {
        std::fill(slots_.begin(), slots_.begin() + std::ptrdiff_t(highest_) + 1, 0);
        highest_ = 0;
    }

private:
    std::vector<int32_t, core::ZeroedAllocator<int32_t>> slots_;
    size_t highest_ = 0;
};

}  // namespace vantor::display
