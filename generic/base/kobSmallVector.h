// A vector whose first N elements need no heap.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <span>
#include <utility>

#include "base/kobAlloc.h"
#include "kob.h"

// Converts to a std::span. Sizes are Kob_Size.
template <class T, int N = 8>
class SmallVector {
public:
    using value_type = T;

    SmallVector() {}  // NOLINT(modernize-use-equals-default): value initialisation would clear the inline space
    explicit SmallVector(Kob_Size count) { resize(count); }
    SmallVector(Kob_Size count, const T& value) { resize(count, value); }
    SmallVector(std::initializer_list<T> items) { append({items.begin(), items.size()}); }
    explicit SmallVector(std::span<const T> items) { append(items); }
    SmallVector(const SmallVector& other) { append(other); }
    // TakeFrom relies on the member initialisers having run, so that data_ is this vector's own
    // inline space.
    SmallVector(SmallVector&& other) noexcept { TakeFrom(other); }
    // The parameter is already a separate copy or a moved-out vector, so assigning a vector to
    // itself works. Reset must come first, since TakeFrom overwrites data_ without freeing it.
    SmallVector& operator=(SmallVector other) noexcept {
        Reset();
        TakeFrom(other);
        return *this;
    }
    KOB_INLINE ~SmallVector() {
        std::destroy_n(data_, size_);
        if (data_ != InlineSpace()) Kob_Free(data_);
    }

    Kob_Size size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T* data() { return data_; }
    const T* data() const { return data_; }
    T* begin() { return data_; }
    const T* begin() const { return data_; }
    T* end() { return data_ + size_; }
    const T* end() const { return data_ + size_; }
    T& operator[](Kob_Size index) { return data_[index]; }
    const T& operator[](Kob_Size index) const { return data_[index]; }
    T& front() { return data_[0]; }
    const T& front() const { return data_[0]; }
    T& back() { return data_[size_ - 1]; }
    const T& back() const { return data_[size_ - 1]; }

    // Taking the item by value allows push_back(v[0]): the copy exists before Grow moves the
    // elements away.
    void push_back(T item) { emplace_back(std::move(item)); }
    // The arguments must not refer into the vector.
    template <class... Args>
    T& emplace_back(Args&&... args) {
        if (size_ == capacity_) [[unlikely]]
            Grow(size_ + 1);
        return *new (data_ + size_++) T(std::forward<Args>(args)...);
    }
    // The items must not lie in the vector.
    void append(std::span<const T> items) {
        // Growing before `slot` is computed keeps that pointer good for the whole loop.
        reserve(size_ + static_cast<Kob_Size>(items.size()));
        T* slot = data_ + size_;
        for (const T& item : items) new (slot++) T(item);
        size_ += static_cast<Kob_Size>(items.size());
    }
    // The index is taken first, because push_back may move the elements and leave `position`
    // dangling. Inserting X at index 1 of a b c gives a b c X, which the rotation turns into a X b
    // c.
    void insert(const T* position, T item) {
        auto index = position - data_;
        push_back(std::move(item));
        std::rotate(data_ + index, end() - 1, end());
    }
    // Closes the gap by moving the later elements down, then destroys the moved-from last one.
    // `position` must be an element, not end().
    void erase(T* position) {
        std::move(position + 1, end(), position);
        pop_back();
    }
    // The vector must not be empty. Capacity stays, here and in clear().
    void pop_back() { data_[--size_].~T(); }
    void clear() { ShrinkTo(0); }
    void reserve(Kob_Size count) {
        if (count > capacity_) [[unlikely]]
            Grow(count);
    }
    // New elements are zero, or copies of `value`.
    void resize(Kob_Size count) {
        ShrinkTo(count);
        reserve(count);
        while (size_ < count) new (data_ + size_++) T();
    }
    // `value` is a copy, so it may come from an element that shrinking destroys or growing moves.
    void resize(Kob_Size count, T value) {
        ShrinkTo(count);
        reserve(count);
        while (size_ < count) new (data_ + size_++) T(value);
    }

private:
    T* InlineSpace() { return reinterpret_cast<T*>(inline_); }
    void ShrinkTo(Kob_Size count) {
        while (size_ > count) pop_back();
    }
    // `target` must be raw memory with room for size_ elements. size_ is left as it was, for the
    // caller to deal with.
    void MoveElementsTo(T* target) {
        std::uninitialized_move_n(data_, size_, target);
        std::destroy_n(data_, size_);
    }
    // Kept out of line so that the usual path stays small. The allocator reports the new capacity
    // through the pointer; nothing else here sets it.
    [[gnu::noinline]] void Grow(Kob_Size count) {
        // NOLINTNEXTLINE(bugprone-sizeof-expression): T may be a pointer
        auto* block = static_cast<T*>(KobAllocElemsEx(count, sizeof(T), 0, &capacity_));
        MoveElementsTo(block);
        if (data_ != InlineSpace()) Kob_Free(data_);
        data_ = block;
    }
    void Reset() {
        clear();
        if (data_ != InlineSpace()) Kob_Free(data_);
        data_ = InlineSpace();
        capacity_ = N;
    }
    // Expects this vector to be empty and inline. Inline elements are moved one by one, whereas a
    // heap block just changes hands, so only then do pointers to elements survive. size_ is
    // cleared last because MoveElementsTo reads it.
    void TakeFrom(SmallVector& other) {
        if (other.data_ == other.InlineSpace()) {
            other.MoveElementsTo(data_);
        } else {
            data_ = std::exchange(other.data_, other.InlineSpace());
            capacity_ = std::exchange(other.capacity_, N);
        }
        size_ = std::exchange(other.size_, 0);
    }

    // May point into the object itself, so a vector must not be relocated with memcpy.
    T* data_ = InlineSpace();
    Kob_Size size_ = 0;
    Kob_Size capacity_ = N;
    alignas(T) unsigned char inline_[N * sizeof(T)];  // NOLINT(bugprone-sizeof-expression): T may be a pointer
};
