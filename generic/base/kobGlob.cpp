// Glob matching, and the regular expressions that are simple enough to be matched by it.
//
// Everything in a pattern but "*" matches exactly one character. So when the part after a star fails it is enough to
// let that star take one more character: an earlier star could do nothing that the last one cannot.

#include "base/kobGlob.h"

#include <cstring>

#include "base/kobBackslash.h"
#include "base/kobDString.h"
#include "base/kobUnicode.h"

namespace {

// What is left of a text or pattern. Units of type char are UTF-8; all others are one character each.
template <class Unit>
struct Cursor {
    const Unit* position;
    const Unit* end;

    bool atEnd() const { return position == end; }
    bool startsWith(char special) const { return !atEnd() && *position == static_cast<Unit>(special); }
    // Consumes the character only when it matches, so a chain of skip() calls tries alternatives
    // without backing up.
    bool skip(char special) { return startsWith(special) && (++position, true); }

    // The cursor must not be at its end: units other than char are read with no check.
    Kob_UniChar take(bool fold) {
        Kob_UniChar ch;
        if constexpr (std::is_same_v<Unit, char>) {
            ch = NextChar(position, end);
        } else {
            ch = *position++;
        }
        return fold ? ToLower(ch) : ch;
    }

    // Stops at the end when the unit is absent. Callers pass only ASCII units, which cannot occur
    // inside a multi-byte UTF-8 character, so searching by bytes is enough.
    void skipTo(Unit unit) {
        if constexpr (sizeof(Unit) == 1) {
            const void* found = memchr(position, unit, static_cast<size_t>(end - position));
            position = found ? static_cast<const Unit*>(found) : end;
        } else {
            while (!atEnd() && *position != unit) position++;
        }
    }
};

// The pattern stands after the "[", and on success is left after the "]", if there is one.
template <class Unit>
bool MatchClass(Kob_UniChar ch, Cursor<Unit>& pattern, bool nocase) {
    for (bool found = false; !found;) {
        // Reaching "]" or the end before a member fits is a mismatch, so "[]" matches nothing. A
        // backslash in here is an ordinary member.
        if (pattern.atEnd() || pattern.startsWith(']')) return false;
        Kob_UniChar first = pattern.take(nocase);
        Kob_UniChar last = first;
        if (pattern.skip('-')) {
            if (pattern.atEnd()) return false;
            last = pattern.take(nocase);
        }
        // The bounds may come in either order: "[z-a]" accepts what "[a-z]" does.
        found = (first <= ch && ch <= last) || (last <= ch && ch <= first);
    }
    // The members after the one that fitted are still unread: for "b" against "[a-cx-z]" this
    // passes over "x-z". Without a "]" the rest of the pattern counts as the class.
    pattern.skipTo(']');
    pattern.skip(']');
    return true;
}

// Uses up one text character and one pattern item. Neither cursor may be at its end on entry.
template <class Unit>
bool MatchOne(Cursor<Unit>& text, Cursor<Unit>& pattern, bool nocase) {
    Kob_UniChar ch = text.take(nocase);
    if (pattern.skip('?')) return true;
    if (pattern.skip('[')) return MatchClass(ch, pattern, nocase);
    pattern.skip('\\');
    // After a backslash the next character stands for itself, even "*" or "?". A backslash that
    // ends the pattern matches nothing.
    return !pattern.atEnd() && pattern.take(nocase) == ch;
}

// Matches up to the next star or the end of the pattern.
template <class Unit>
bool MatchSegment(Cursor<Unit>& text, Cursor<Unit>& pattern, bool nocase) {
    // A star is seen only between items, since MatchOne takes "\*" and "[*]" whole.
    while (!pattern.atEnd() && !pattern.startsWith('*')) {
        if (text.atEnd() || !MatchOne(text, pattern, nocase)) return false;
    }
    // Stopping at a star leaves the remaining text to that star; at the end of the pattern no text
    // may remain. So "ab" passes the first segment of "a*" but fails "a".
    return !pattern.atEnd() || text.atEnd();
}

// Matches the segment at the first place where it can.
template <class Unit>
bool FindSegment(Cursor<Unit>& text, Cursor<Unit>& pattern, bool nocase) {
    // Kept because each failed attempt moves the pattern cursor. The segment must not be empty, as
    // its first unit is read next.
    const Cursor<Unit> segment = pattern;
    Unit first = *segment.position;
    // Only an ASCII unit that stands for itself can be searched for directly. The test for a
    // positive value rejects UTF-8 lead bytes where char is signed.
    bool isPlain = first > 0 && static_cast<int>(first) < 0x80 && first != '?' && first != '[' && first != '\\';
    // Without regard to case, "a" could also begin at "A", which a search for one unit would miss.
    bool canSkip = isPlain && !nocase;

    // Steps by a whole character, so an attempt does not begin in the middle of a UTF-8 sequence.
    for (Cursor<Unit> start = text;; start.take(false)) {
        if (canSkip) start.skipTo(first);
        if (start.atEnd()) return false;
        text = start;
        pattern = segment;
        // In the last segment this also demands the end of the text. For "*ab" on "abab" the try
        // at 0 fails with "ab" left over, and the one at 2 succeeds.
        if (MatchSegment(text, pattern, nocase)) return true;
    }
}

// The first segment is tied to the start of the text; each later one follows a star and may float.
// "a*b?" on "abcbd" takes "a", rejects "bc" because text remains, then accepts "bd".
template <class Unit>
bool Match(Cursor<Unit> text, Cursor<Unit> pattern, bool nocase) {
    if (!MatchSegment(text, pattern, nocase)) return false;
    while (!pattern.atEnd()) {
        while (pattern.skip('*')) continue;
        // A pattern that ends in a star accepts whatever text is left, so there is nothing more to
        // find.
        if (!pattern.atEnd() && !FindSegment(text, pattern, nocase)) return false;
    }
    return true;
}

template <class Unit>
Cursor<Unit> Over(const Unit* units, Kob_Size count) {
    return {units, units + count};
}

bool IsOneOf(char ch, std::string_view set) { return set.find(ch) != set.npos; }

// Why an expression cannot become a glob: the message becomes the result, the code the last word
// of the error code. The translator returns a pointer to one of the constants below, or null on
// success.
struct Refusal {
    const char* message;
    const char* code;
};

constexpr Refusal kBadEscape = {"invalid escape sequence", "BADESCAPE"};
constexpr Refusal kNotAnchor = {"$ not anchor", "NONANCHOR"};
constexpr Refusal kUnhandled = {"unhandled RE special char", "UNHANDLED"};
constexpr Refusal kTooComplex = {"excessive recursive glob backtrack potential", "OVERCOMPLEX"};

// Writes the glob in one pass over the expression, so an instance serves for one translation. The
// flags are meaningful only after a successful one.
class GlobTranslator {
public:
    GlobTranslator(std::string_view expression, Kob_DString* glob)
        : rest_(Over(expression.data(), SizeOf(expression))), glob_(glob) {}

    // Drops to false once a wildcard or a backslash is written, as the glob then differs from the
    // text it matches. "^abc$" stays exact; "abc" becomes "*abc*" and does not.
    bool exact = true;
    bool dotFound = false;

    void translateLiteral() {
        PutStar();
        while (!rest_.atEnd()) PutLiteral(*rest_.position++);
        // An escaped star does not count as a wildcard, so "a*" taken literally becomes "*a\**",
        // while an empty text gives a single "*".
        PutStar();
    }

    const Refusal* translate() {
        if (!rest_.skip('^')) PutStar();
        while (!rest_.atEnd()) {
            if (const Refusal* refusal = TranslateItem(*rest_.position++)) return refusal;
        }
        // Only stars between other items count: "a.*b" passes as "*a*b*", but "^a.*b.*c$" has two
        // and is refused.
        if (innerStars_ > 1) return &kTooComplex;
        if (!anchoredAtEnd_) PutStar();
        return nullptr;
    }

private:
    const Refusal* TranslateItem(char ch) {
        if (ch == '\\') return rest_.atEnd() ? &kBadEscape : TranslateEscape(*rest_.position++);
        // A leading "^" and a "*" or "+" after a dot have been consumed elsewhere, so those that
        // arrive here have no glob equivalent.
        if (IsOneOf(ch, "()*+?[{|}^")) return &kUnhandled;
        if (ch == '$') {
            anchoredAtEnd_ = true;
            return rest_.atEnd() ? nullptr : &kNotAnchor;
        }
        if (ch == '.') {
            TranslateDot();
        } else {
            Put(ch);
        }
        return nullptr;
    }

    const Refusal* TranslateEscape(char ch) {
        // "\B" is another spelling of an escaped backslash.
        if (ch == 'B') ch = '\\';
        if (!ControlEscape(ch) && !IsOneOf(ch, "\\*?[]$()+.^{|}")) return &kBadEscape;
        PutLiteral(ControlEscape(ch) ? ControlEscape(ch) : ch);
        return nullptr;
    }

    // Turns "." into "?", ".*" into "*" and ".+" into "?*".
    void TranslateDot() {
        dotFound = true;
        exact = false;
        if (!rest_.skip('*')) {
            Put('?');
            if (!rest_.skip('+')) return;
        }
        // A star that merges with the one before it adds no backtracking and is not counted, as in
        // ".*a", where the unanchored start has already written one.
        innerStars_ += !endsInStar_;
        PutStar();
    }

    void Put(char ch) {
        Kob_DStringAppend(glob_, &ch, 1);
        endsInStar_ = false;
    }

    void PutLiteral(char ch) {
        if (IsOneOf(ch, "\\*?[]")) {
            Put('\\');
            exact = false;
        }
        Put(ch);
    }

    void PutStar() {
        if (!endsInStar_) Put('*');
        // Must follow Put, which clears the flag.
        endsInStar_ = true;
        exact = false;
    }

    Cursor<char> rest_;
    Kob_DString* glob_;
    int innerStars_ = 0;
    bool endsInStar_ = false;
    bool anchoredAtEnd_ = false;
};

}  // namespace

bool GlobMatch(std::string_view text, std::string_view pattern, bool nocase) {
    return Match(Over(text.data(), SizeOf(text)), Over(pattern.data(), SizeOf(pattern)), nocase);
}

int Kob_StringCaseMatch(const char* text, const char* pattern, int nocase) { return GlobMatch(text, pattern, nocase); }

int KobUniCharMatch(const Kob_UniChar* text, Kob_Size length, const Kob_UniChar* pattern, Kob_Size patternLength,
                    int nocase) {
    return Match(Over(text, length), Over(pattern, patternLength), nocase);
}

// Every byte is a character of its own, and case always counts: the flags are ignored.
int KobByteArrayMatch(const unsigned char* text, Kob_Size length, const unsigned char* pattern, Kob_Size patternLength,
                      int) {
    return Match(Over(text, length), Over(pattern, patternLength), false);
}

int KobReToGlob(Kob_Interp* interp, std::string_view expression, Kob_DString* glob, bool* exact, bool* dotFound) {
    constexpr std::string_view kLiteralDirector = "***=";
    bool literal = expression.starts_with(kLiteralDirector);
    Kob_DStringInit(glob);
    GlobTranslator translator(expression.substr(literal ? kLiteralDirector.size() : 0), glob);

    if (literal) {
        translator.translateLiteral();
    } else if (const Refusal* refusal = translator.translate()) {
        // A refusal can come after part of the glob has been written, so that part is released
        // here and the caller has nothing to free.
        Kob_DStringFree(glob);
        if (!interp) return KOB_ERROR;
        Kob_SetObjResult(interp, Kob_NewStringObj(refusal->message, -1));
        Kob_SetErrorCode(interp, "KOB", "RE2GLOB", refusal->code, nullptr);
        return KOB_ERROR;
    }
    // The two results are written only on success; after an error they keep their old values.
    if (exact) *exact = translator.exact;
    if (dotFound) *dotFound = translator.dotFound;
    return KOB_OK;
}
