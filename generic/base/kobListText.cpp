// List text: scanning it, quoting elements for it, and joining strings.

#include "base/kobListText.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/kobAlloc.h"
#include "base/kobBackslash.h"
#include "base/kobFormat.h"
#include "base/kobSmallVector.h"
#include "base/kobUtf.h"

namespace {

constexpr std::string_view kSpaces = " \t\n\v\f\r";

// The bytes that an element may not hold as they are, or only in balance.
constexpr auto kIsSpecial = [] {
    std::array<bool, 256> table{};
    for (std::string_view set : {kSpaces, std::string_view("{}[]$;\"\\")}) {
        for (unsigned char byte : set) table[byte] = true;
    }
    return table;
}();

bool IsSpecial(char byte) { return kIsSpecial[static_cast<unsigned char>(byte)]; }

const char* SkipBackslash(const char* backslash, const char* end) {
    Kob_Size read;
    KobParseBackslash(backslash, static_cast<Kob_Size>(end - backslash), &read, nullptr);
    return backslash + read;
}

const char* NameOf(ListKind kind) { return kind == ListKind::List ? "list" : "dict"; }

int FindElementOfType(Kob_Interp* interp, std::string_view text, ListKind kind, const char** element, const char** next,
                      Kob_Size* size, int* literal) {
    ListScanner scanner(interp, text, kind);
    auto found = scanner.atEnd() ? ListElementText{text.substr(text.size()), true} : scanner.next();
    if (!found) return KOB_ERROR;
    *element = found->text.data();
    *next = scanner.position();
    if (size) *size = SizeOf(found->text);
    if (literal) *literal = found->literal;
    return KOB_OK;
}

// What the special characters of an element call for.
struct QuotingNeeds {
    int64_t escapes = 0;  // the bytes that escaping them all would add
    int64_t braces = 0;
    int64_t level = 0;
    bool forbidNone = false;
    bool preferBrace = false;
    bool preferEscape = false;
    bool requireEscape = false;

    // Answers how many bytes of `rest` it has dealt with.
    size_t note(std::string_view rest) {
        escapes++;
        if (rest[0] == '{' || rest[0] == '}') {
            braces++;
            level += rest[0] == '{' ? 1 : -1;
            requireEscape |= level < 0;
            return 1;
        }
        forbidNone = true;
        (rest[0] == ']' || rest[0] == '"' ? preferEscape : preferBrace) = true;
        if (rest[0] != '\\') return 1;

        // Braces cannot protect a backslash that would escape the closing one, or one that continues a line.
        requireEscape |= rest.size() == 1 || rest[1] == '\n';
        if (rest.size() == 1 || !(rest[1] == '{' || rest[1] == '}' || rest[1] == '\\')) return 1;
        escapes++;
        return 2;
    }
};

QuotingNeeds Examine(std::string_view element) {
    QuotingNeeds needs;
    needs.forbidNone = needs.preferBrace = element[0] == '{' || element[0] == '"';
    for (size_t i = 0; i < element.size();) i += IsSpecial(element[i]) ? needs.note(element.substr(i)) : 1;
    needs.requireEscape |= needs.level != 0;
    return needs;
}

bool MustQuoteHash(std::string_view element, int flags) { return element[0] == '#' && !(flags & KOB_DONT_QUOTE_HASH); }

char* WriteBraced(std::string_view element, char* out) {
    *out++ = '{';
    out = std::copy(element.begin(), element.end(), out);
    *out++ = '}';
    return out;
}

char* WriteEscaped(std::string_view element, char* out, bool bracesToo) {
    for (char byte : element) {
        if (IsSpecial(byte) && (bracesToo || (byte != '{' && byte != '}'))) *out++ = '\\';
        *out++ = byte >= '\t' && byte <= '\r' ? "tnvfr"[byte - '\t'] : byte;
    }
    return out;
}

char* WriteElement(std::string_view element, char* out, int flags) {
    if (element.empty()) return WriteBraced(element, out);
    int conversion = flags & KOB_CONVERT_MASK;
    if ((flags & KOB_CONVERT_BRACE) && (flags & KOB_DONT_USE_BRACES)) conversion = KOB_CONVERT_ESCAPE;

    if (MustQuoteHash(element, flags)) {
        if (conversion != KOB_CONVERT_ESCAPE) return WriteBraced(element, out);
        *out++ = '\\';
    }
    if (conversion == KOB_CONVERT_NONE) return std::copy(element.begin(), element.end(), out);
    if (conversion == KOB_CONVERT_BRACE) return WriteBraced(element, out);
    return WriteEscaped(element, out, conversion == KOB_CONVERT_ESCAPE);
}

bool SetContains(std::string_view set, Kob_UniChar ch) {
    for (Kob_UniChar member : CodePoints(set)) {
        if (member == ch) return true;
    }
    return false;
}

}  // namespace

ListScanner::ListScanner(Kob_Interp* interp, std::string_view text, ListKind kind)
    : interp_(interp), end_(text.data() + text.size()), kind_(kind) {
    SkipSpaceFrom(text.data());
}

std::optional<ListElementText> ListScanner::next() {
    if (*position_ == '{') return Braced();
    if (*position_ == '"') return Quoted();
    return Bare();
}

std::optional<ListElementText> ListScanner::Braced() {
    Kob_Size level = 0;
    for (const char* p = position_; p < end_; p = *p == '\\' ? SkipBackslash(p, end_) : p + 1) {
        if (*p == '{') level++;
        if (*p == '}' && --level == 0) return Close(p, true, "braces");
    }
    return Refuse(StrFormat("unmatched open brace in %s", NameOf(kind_)), "BRACE");
}

std::optional<ListElementText> ListScanner::Quoted() {
    bool literal = true;
    for (const char* p = position_ + 1; p < end_; p = *p == '\\' ? SkipBackslash(p, end_) : p + 1) {
        if (*p == '"') return Close(p, literal, "quotes");
        if (*p == '\\') literal = false;
    }
    return Refuse(StrFormat("unmatched open quote in %s", NameOf(kind_)), "QUOTE");
}

ListElementText ListScanner::Bare() {
    bool literal = true;
    const char* p = position_;
    for (; p < end_ && !KobIsSpaceChar(*p); p = *p == '\\' ? SkipBackslash(p, end_) : p + 1) {
        if (*p == '\\') literal = false;
    }
    ListElementText element = {{position_, p}, literal};
    SkipSpaceFrom(p);
    return element;
}

std::optional<ListElementText> ListScanner::Close(const char* closer, bool literal, std::string_view delimiters) {
    std::string_view rest(closer + 1, end_);
    if (!rest.empty() && !KobIsSpaceChar(rest[0])) {
        return Refuse(StrFormat("%s element in %s followed by \"%.20s\" instead of space", NameOf(kind_), delimiters,
                                rest.substr(0, rest.find_first_of(kSpaces))),
                      "JUNK");
    }
    ListElementText element = {{position_ + 1, closer}, literal};
    SkipSpaceFrom(closer + 1);
    return element;
}

std::nullopt_t ListScanner::Refuse(std::string_view message, const char* reason) {
    if (interp_) {
        Kob_SetObjResult(interp_, Kob_NewStringObj(message.data(), SizeOf(message)));
        Kob_SetErrorCode(interp_, "KOB", "VALUE", kind_ == ListKind::List ? "LIST" : "DICTIONARY", reason, nullptr);
    }
    return std::nullopt;
}

void ListScanner::SkipSpaceFrom(const char* position) {
    while (position < end_ && KobIsSpaceChar(*position)) position++;
    position_ = position;
}

Kob_Obj* NewElementObj(ListElementText element) {
    Kob_Obj* obj = Kob_NewStringObj(element.text.data(), SizeOf(element.text));
    if (!element.literal) obj->length = KobCollapseBackslashes(element.text.data(), obj->length, obj->bytes);
    return obj;
}

int KobFindElement(Kob_Interp* interp, const char* text, Kob_Size length, const char** element, const char** next,
                   Kob_Size* size, int* literal) {
    return FindElementOfType(interp, TextView(text, length), ListKind::List, element, next, size, literal);
}

Kob_Size KobMaxListLength(const char* text, Kob_Size length, const char** end) {
    std::string_view list = TextView(text, length);
    if (end) *end = list.data() + list.size();
    Kob_Size words = 0;
    bool inWord = false;
    for (char byte : list) {
        bool wasInWord = std::exchange(inWord, !KobIsSpaceChar(byte));
        words += inWord && !wasInWord;
    }
    return words;
}

int Kob_SplitList(Kob_Interp* interp, const char* list, Kob_Size* argc, const char*** argv) {
    std::string_view text = list;
    auto slots = static_cast<size_t>(KobMaxListLength(list, SizeOf(text), nullptr)) + 1;
    HeapBlock<const char*[]> elements(static_cast<const char**>(Kob_Alloc(slots * sizeof(char*) + text.size() + 1)));
    char* out = reinterpret_cast<char*>(elements.get() + slots);

    size_t count = 0;
    for (ListScanner scanner(interp, text); !scanner.atEnd();) {
        auto element = scanner.next();
        if (!element) return KOB_ERROR;
        elements[count++] = out;
        out += element->literal ? static_cast<Kob_Size>(element->text.copy(out, element->text.size()))
                                : KobCollapseBackslashes(element->text.data(), SizeOf(element->text), out);
        *out++ = '\0';
    }
    elements[count] = nullptr;
    *argc = static_cast<Kob_Size>(count);
    *argv = elements.release();
    return KOB_OK;
}

int64_t KobScanElement(std::string_view element, char* flags) {
    int request = static_cast<unsigned char>(*flags);
    auto answer = [&](int conversion, int64_t added) {
        *flags = static_cast<char>(conversion);
        return static_cast<int64_t>(element.size()) + added;
    };
    if (element.empty()) return answer(KOB_CONVERT_BRACE, 2);

    QuotingNeeds needs = Examine(element);
    bool hash = MustQuoteHash(element, request);
    if (needs.requireEscape) return answer(KOB_CONVERT_ESCAPE, needs.escapes + hash);
    if (!needs.forbidNone) return answer(KOB_CONVERT_NONE, hash ? 2 : 0);

    bool noBraces = request & (KOB_DONT_USE_BRACES | KOB_CONVERT_ANY);
    int64_t escapes = request & KOB_CONVERT_ANY ? std::max<int64_t>(needs.escapes, 2) : needs.escapes;
    if (needs.preferEscape && !needs.preferBrace && !hash) {
        return answer(KOB_CONVERT_MASK, noBraces ? escapes : escapes - needs.braces);
    }
    return answer(KOB_CONVERT_BRACE, noBraces ? escapes + hash : 2);
}

bool KobElementIsPlain(std::string_view element, int flags) {
    if (element.empty() || MustQuoteHash(element, flags)) return false;
    return std::ranges::none_of(element, IsSpecial);
}

Kob_Size KobConvertElement(std::string_view element, char* out, int flags) {
    return static_cast<Kob_Size>(WriteElement(element, out, flags) - out);
}

Kob_Size Kob_ScanCountedElement(const char* text, Kob_Size length, int* flags) {
    char conversion = KOB_CONVERT_ANY;
    int64_t size = KobScanElement(TextView(text, length), &conversion);
    if (size > kMaxTextLength) PanicTooLarge();
    *flags = static_cast<unsigned char>(conversion);
    return static_cast<Kob_Size>(size);
}

Kob_Size Kob_ScanElement(const char* text, int* flags) { return Kob_ScanCountedElement(text, -1, flags); }

Kob_Size Kob_ConvertCountedElement(const char* text, Kob_Size length, char* buffer, int flags) {
    Kob_Size written = KobConvertElement(TextView(text, length), buffer, flags);
    buffer[written] = '\0';
    return written;
}

Kob_Size Kob_ConvertElement(const char* text, char* buffer, int flags) {
    return Kob_ConvertCountedElement(text, -1, buffer, flags);
}

char* Kob_Merge(Kob_Size argc, const char* const argv[]) {
    if (argc < 0) Panic("Kob_Merge called with negative argc (%td)", argc);
    if (argc == 0) return KobCopyText("");
    auto hashRule = [](Kob_Size index) { return static_cast<char>(index > 0 ? KOB_DONT_QUOTE_HASH : 0); };

    SmallVector<char, 64> conversions(argc);
    int64_t size = argc;
    for (Kob_Size i = 0; i < argc; i++) {
        conversions[i] = hashRule(i);
        size += KobScanElement(TextView(argv[i], -1), &conversions[i]);
    }
    if (size > KOB_SIZE_MAX) PanicTooLarge();

    auto* list = static_cast<char*>(Kob_Alloc(static_cast<size_t>(size)));
    char* out = list;
    for (Kob_Size i = 0; i < argc; i++) {
        out = WriteElement(TextView(argv[i], -1), out, conversions[i] | hashRule(i));
        *out++ = ' ';
    }
    out[-1] = '\0';
    return list;
}

int NeedsSeparatorSpace(const char* start, const char* end) {
    while (end > start && end[-1] == '{') end--;
    if (end == start) return 0;
    if (!KobIsSpaceChar(*--end)) return 1;

    bool escaped = false;
    while (end > start && *--end == '\\') escaped = !escaped;
    return escaped;
}

Kob_Size KobTrimLeft(std::string_view text, std::string_view set) {
    const char* kept = text.data();
    for (const char *p = kept, *end = kept + text.size(); p < end && SetContains(set, NextChar(p, end));) kept = p;
    return static_cast<Kob_Size>(kept - text.data());
}

Kob_Size KobTrimRight(std::string_view text, std::string_view set) {
    const char* end = text.data() + text.size();
    const char* kept = end;
    while (kept > text.data()) {
        const char* last = IsAscii(kept[-1]) ? kept - 1 : Kob_UtfPrev(kept, text.data());
        const char* p = last;
        if (!SetContains(set, NextChar(p, kept)) || p != kept) break;
        kept = last;
    }
    return static_cast<Kob_Size>(end - kept);
}

std::string_view KobTrim(std::string_view text, std::string_view set) {
    text.remove_prefix(static_cast<size_t>(KobTrimLeft(text, set)));
    text.remove_suffix(static_cast<size_t>(KobTrimRight(text, set)));
    return text;
}

std::string_view TrimForConcat(std::string_view piece) {
    while (!piece.empty() && KobIsSpaceChar(piece.front())) piece.remove_prefix(1);
    size_t length = piece.size();
    while (length > 0 && KobIsSpaceChar(piece[length - 1])) length--;
    return piece.substr(0, length > 0 && piece[length - 1] == '\\' ? length + 1 : length);
}

char* Kob_Concat(Kob_Size argc, const char* const argv[]) {
    std::string joined;
    for (const char* text : std::span(argv, static_cast<size_t>(std::max(argc, 0)))) {
        std::string_view piece = TrimForConcat(text);
        if (joined.size() + piece.size() >= kMaxTextLength) Panic("Kob_Concat: max size of Kob value exceeded");
        if (!joined.empty() && !piece.empty()) joined += ' ';
        joined += piece;
    }
    return KobCopyText(joined);
}
