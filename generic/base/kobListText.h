// The text form of a list: finding its elements, and quoting a string so that it reads back as one element.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "kob.h"

// How an element is to be written. KOB_DONT_USE_BRACES and KOB_DONT_QUOTE_HASH of kob.h share the same byte.
inline constexpr int KOB_CONVERT_NONE = 0;
inline constexpr int KOB_CONVERT_BRACE = 2;
inline constexpr int KOB_CONVERT_ESCAPE = 4;
inline constexpr int KOB_CONVERT_MASK = 6;  // escape everything but braces
inline constexpr int KOB_CONVERT_ANY = 16;  // measure for whichever way the caller may choose later

// What the error messages call the text.
enum class ListKind { List, Dict };

struct ListElementText {
    std::string_view text;  // without its braces or quotes
    bool literal;           // false: it still has to go through KobCollapseBackslashes
};

// Reads list text from left to right:
//     for (ListScanner scanner(interp, text); !scanner.atEnd();) {
//         auto element = scanner.next();
//         if (!element) return KOB_ERROR;
class ListScanner {
public:
    // The interpreter, which receives the messages, may be null.
    ListScanner(Kob_Interp* interp, std::string_view text, ListKind kind = ListKind::List);

    bool atEnd() const { return position_ == end_; }
    // The start of the next element, its brace or quote included; after a failure, of the faulty one.
    const char* position() const { return position_; }
    std::optional<ListElementText> next();

private:
    std::optional<ListElementText> Braced();
    std::optional<ListElementText> Quoted();
    ListElementText Bare();
    std::optional<ListElementText> Close(const char* closer, bool literal, std::string_view delimiters);
    std::nullopt_t Refuse(std::string_view message, const char* reason);
    void SkipSpaceFrom(const char* position);

    Kob_Interp* interp_;
    const char* position_;
    const char* end_;
    ListKind kind_;
};

// A new value holding the element, with its backslash sequences replaced.
Kob_Obj* NewElementObj(ListElementText element);

// One step of a ListScanner in plain form. `size` and `literal` may be null. At the end of the text the element is
// empty and points there.
int KobFindElement(Kob_Interp* interp, const char* text, Kob_Size length, const char** element, const char** next,
                   Kob_Size* size, int* literal);

// No list written as this text has more elements. `end` may be null.
Kob_Size KobMaxListLength(const char* text, Kob_Size length, const char** end);

// The bytes that the quoted element needs (possibly more than a value can hold). `flags` brings KOB_DONT_QUOTE_HASH,
// KOB_DONT_USE_BRACES and KOB_CONVERT_ANY in and takes only the conversion out: the caller adds the first two again
// for KobConvertElement, which answers the bytes written and adds no NUL.
int64_t KobScanElement(std::string_view element, char* flags);
Kob_Size KobConvertElement(std::string_view element, char* out, int flags);
// A quick test that the element is surely written as it is, which may miss some that are.
bool KobElementIsPlain(std::string_view element, int flags);

// Whether list text that ends at `end` needs a space before one more element.
int NeedsSeparatorSpace(const char* start, const char* end);

// The number of leading or trailing bytes whose characters are all in `set`.
Kob_Size KobTrimLeft(std::string_view text, std::string_view set);
Kob_Size KobTrimRight(std::string_view text, std::string_view set);
// What is left when both are taken off.
std::string_view KobTrim(std::string_view text, std::string_view set);

// A piece of a concatenation: without the white space around it, unless a backslash escapes that.
std::string_view TrimForConcat(std::string_view piece);
