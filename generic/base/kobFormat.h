// Formatting for the program's own messages: printf's notation, checked against the arguments while compiling.
//
// An argument brings its own width, so size modifiers (%td, %zu, %lld) are accepted and mean nothing. %s takes any
// text or value, and its precision counts bytes but never splits a character; %c takes a code point.
#pragma once

#include <concepts>
#include <string>

#include "base/kobCommon.h"

// Any kind of text as one parameter type. It borrows what it is made from.
class Text : public std::string_view {
public:
    constexpr Text(std::string_view text) : std::string_view(text) {}
    constexpr Text(const char* text) : std::string_view(text ? text : "") {}
    Text(const std::string& text) : std::string_view(text) {}
    Text(Kob_Obj* value);

    template <class Handle>
    requires std::is_class_v<Handle> && std::convertible_to<const Handle&, Kob_Obj*> Text(const Handle& handle)
        : Text(static_cast<Kob_Obj*>(handle)) {}
};

// One argument with its type erased, so that a single function serves every format.
struct FormatArg {
    enum class Kind : uint8_t { Integer, Real, String, Pointer };

    template <class T>
    static consteval Kind KindOf() {
        if (std::is_integral_v<T> || std::is_enum_v<T>) return Kind::Integer;
        if (std::is_floating_point_v<T>) return Kind::Real;
        return std::is_constructible_v<Text, const T&> ? Kind::String : Kind::Pointer;
    }

    template <class T>
    FormatArg(const T& value) {
        if constexpr (KindOf<T>() == Kind::Integer) {
            bits = static_cast<uint64_t>(value);  // NOLINT(bugprone-signed-char-misuse): a char extends its sign
            byteCount = sizeof(T);
            negative = !std::is_unsigned_v<T> && static_cast<int64_t>(bits) < 0;
        } else if constexpr (KindOf<T>() == Kind::Real) {
            real = value;
        } else if constexpr (KindOf<T>() == Kind::String) {
            text = Text(value);
        } else {
            bits = reinterpret_cast<uintptr_t>(static_cast<const void*>(value));
        }
    }

    std::string_view text;
    union {
        uint64_t bits = 0;
        double real;
    };
    uint8_t byteCount = sizeof(uint64_t);
    bool negative = false;
};

// Has no definition: naming it while compiling is how a bad format is reported.
void FormatDoesNotMatchItsArguments();

consteval void CheckFormat(std::string_view format, std::initializer_list<FormatArg::Kind> kinds) {
    using enum FormatArg::Kind;
    const FormatArg::Kind* next = kinds.begin();
    auto take = [&](FormatArg::Kind kind) {
        if (next == kinds.end() || *next++ != kind) FormatDoesNotMatchItsArguments();
    };
    auto among = [](std::string_view set, char c) { return set.find(c) != set.npos; };

    for (size_t i = 0; i < format.size(); i++) {
        if (format[i] != '%' || format[++i] == '%') continue;
        for (; among("-+ #.*0123456789hlLjzt", format[i]); i++) {
            if (format[i] == '*') take(Integer);
        }
        if (!among("spdiuxXoceEfgG", format[i])) FormatDoesNotMatchItsArguments();
        take(format[i] == 's' ? String : format[i] == 'p' ? Pointer : among("eEfgG", format[i]) ? Real : Integer);
    }
    if (next != kinds.end()) FormatDoesNotMatchItsArguments();
}

template <class... Args>
struct CheckedFormat {
    consteval CheckedFormat(const char* format) : text(format) { CheckFormat(format, {FormatArg::KindOf<Args>()...}); }
    const char* text;
};

// The parameter type of a format whose arguments follow it.
template <class... Args>
using Format = CheckedFormat<std::type_identity_t<Args>...>;

using FormatArgs = std::initializer_list<FormatArg>;

// The work behind every formatting function. The arguments must have been checked against the format.
std::string RenderFormat(const char* format, FormatArgs args);

template <class... Args>
std::string StrFormat(Format<Args...> format, const Args&... args) {
    return RenderFormat(format.text, {args...});
}

template <class... Args>
[[noreturn]] KOB_COLD void Panic(Format<Args...> format, const Args&... args) {
    Kob_Panic("%s", RenderFormat(format.text, {args...}).c_str());
}

// At most the first `limit` bytes of the text, without a character cut in two.
std::string_view ClipText(std::string_view text, size_t limit);

// The text when it has at most `limit` bytes, else that many followed by "...": how error lines quote long names.
std::string Elide(Text text, size_t limit);
