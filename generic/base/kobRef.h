// An owning handle for any record that counts its references.
#pragma once

#include <cstddef>
#include <utility>

// One reference to a T, or none. A T has a `refCount`, and `Release` drops one reference to it.
template <class T, auto Release>
class Ref {
public:
    constexpr Ref() = default;
    constexpr Ref(std::nullptr_t) {}
    explicit Ref(T* record) : record_(record) {
        if (record_) record_->refCount++;
    }
    Ref(const Ref& other) : Ref(other.record_) {}
    Ref(Ref&& other) noexcept : record_(other.release()) {}
    // The analyzer cannot follow the count, and takes the release of one reference of several for the last.
    ~Ref() {
        if (record_) Release(record_);  // NOLINT(clang-analyzer-cplusplus.NewDelete)
    }

    // Takes over a reference that the caller holds.
    static Ref Adopt(T* record) {
        Ref ref;
        ref.record_ = record;
        return ref;
    }

    Ref& operator=(Ref other) noexcept {
        std::swap(record_, other.record_);
        return *this;
    }
    Ref& operator=(T* record) {
        *this = Ref(record);
        return *this;
    }
    void reset() { *this = Ref(); }

    // Hands the reference to the caller.
    [[nodiscard]] T* release() { return std::exchange(record_, nullptr); }

    T* get() const { return record_; }
    T* operator->() const { return record_; }
    operator T*() const { return record_; }

private:
    T* record_ = nullptr;
};
