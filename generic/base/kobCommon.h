// The few things that every unit uses: inlining hints, assertions, the size limits and a scope guard.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "kob.h"

// For the handful of functions whose call would cost more than their work. Builds for debugging keep them apart. A
// lambda's call takes the mark after its parameters, where the compiler heeds only this spelling.
#if defined(NDEBUG)
#define KOB_INLINE [[gnu::always_inline]] inline
#define KOB_INLINE_LAMBDA __attribute__((always_inline))
#else
#define KOB_INLINE inline
#define KOB_INLINE_LAMBDA
#endif

// Keeps a slow path out of the function that it serves; KOB_COLD also marks it as rare.
#define KOB_NOINLINE [[gnu::noinline]]
#define KOB_COLD [[gnu::noinline, gnu::cold]]

// A condition that only a fault in this program can break. Optimised builds do not evaluate it.
#if defined(NDEBUG)
#define KOB_ASSERT(condition) static_cast<void>(sizeof(!(condition)))
#else
#define KOB_ASSERT(condition) \
    ((condition) ? static_cast<void>(0) : Kob_Panic("Assertion failed at %s line %d", __FILE__, __LINE__))
#endif

// The longest string form, without its NUL.
inline constexpr Kob_Size kMaxTextLength = KOB_SIZE_MAX - 1;

// Stops the program because a text would pass that length.
[[noreturn]] void PanicTooLarge();

// The words of a command, or any other run of borrowed values.
using ObjSpan = std::span<Kob_Obj* const>;

// The size of a view or container, in the runtime's own size type.
template <class Range>
constexpr Kob_Size SizeOf(const Range& range) {
    return static_cast<Kob_Size>(std::size(range));
}

// The text that a public function was given as a pointer and a length, a negative one meaning "up to the NUL".
inline std::string_view TextView(const char* bytes, Kob_Size length) {
    if (!bytes) return "";
    return length < 0 ? std::string_view(bytes) : std::string_view(bytes, static_cast<size_t>(length));
}

// Runs a closure at the end of the scope, for the odd clean-up that has no owning type.
template <class Action>
class [[nodiscard]] ScopeExit {
public:
    explicit ScopeExit(Action action) : action_(std::move(action)) {}
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;
    ~ScopeExit() { action_(); }

private:
    Action action_;
};

// Gives a variable another value until the end of the scope.
template <class T>
class [[nodiscard]] ScopedValue {
public:
    ScopedValue(T& variable, std::type_identity_t<T> value)
        : variable_(variable), saved_(std::exchange(variable, std::move(value))) {}
    ScopedValue(const ScopedValue&) = delete;
    ScopedValue& operator=(const ScopedValue&) = delete;
    ~ScopedValue() { variable_ = std::move(saved_); }

private:
    T& variable_;
    T saved_;
};
