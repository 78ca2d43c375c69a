// Between the language and the engine: the cache of compiled patterns, "regexp" values, and matching values.

#include "regex/kobRegexp.h"

#include <algorithm>
#include <string>

#include "base/kobDString.h"
#include "base/kobGlob.h"
#include "base/kobUtf.h"
#include "values/kobByteArray.h"
#include "values/kobListObj.h"
#include "values/kobMatchObj.h"
#include "values/kobStringObj.h"

namespace {

// In the order of their bits.
constexpr const char* kInfoNames[] = {
    "REG_UBACKREF", "REG_ULOOKAHEAD",  "REG_UBOUNDS",     "REG_UBRACES",   "REG_UBSALNUM",
    "REG_UPBOTCH",  "REG_UBBS",        "REG_UNONPOSIX",   "REG_UUNSPEC",   "REG_UUNPORT",
    "REG_ULOCALE",  "REG_UEMPTYMATCH", "REG_UIMPOSSIBLE", "REG_USHORTEST",
};

// The cache's key is the pattern text together with the flags in the record, so one pattern
// compiled with two sets of flags takes two entries.
struct CachedRegexp {
    std::string pattern;
    RegexpRef regexp;
};

constexpr size_t kCacheSize = 30;
constinit std::vector<CachedRegexp> recentRegexps;  // the most recently used first

// Dropping the entries gives up the cache's references; a record that a value also holds lives on
// until that value lets go.
void FinalizeRegexp(void*) { recentRegexps.clear(); }

KobRegexp* FindRecent(std::string_view pattern, int flags) {
    auto found = std::find_if(recentRegexps.begin(), recentRegexps.end(), [&](const CachedRegexp& cached) {
        return cached.regexp->flags == flags && cached.pattern == pattern;
    });
    if (found == recentRegexps.end()) return nullptr;
    // Moves the hit to the front and keeps the order of the rest: a hit on C in A B C D leaves C A
    // B D.
    std::rotate(recentRegexps.begin(), found, found + 1);
    return recentRegexps.front().regexp;
}

void AddRecent(std::string_view pattern, RegexpRef regexp) {
    // Once filled, the cache is emptied only by the handler itself, because an eviction is
    // followed at once by an insertion. Testing for empty thus registers the handler once per
    // filling.
    if (recentRegexps.empty()) Kob_CreateThreadExitHandler(FinalizeRegexp, nullptr);
    // The last entry is the least recently used. Its record is deleted here unless some value or
    // RegexpRef still counts on it.
    if (recentRegexps.size() == kCacheSize) recentRegexps.pop_back();
    recentRegexps.insert(recentRegexps.begin(), {std::string(pattern), std::move(regexp)});
}

// The translation reads the advanced syntax, and knows of no option but the one for case.
Kob_Obj* EquivalentGlob(std::string_view pattern, int flags) {
    DString glob;
    // Case folding and the lack of captures are masked out before the comparison: REG_ARE |
    // REG_NOSUB passes, and any further flag means no glob.
    if ((flags & ~(REG_ICASE | REG_NOSUB)) != REG_ARE) return nullptr;
    return KobReToGlob(nullptr, pattern, glob, nullptr, nullptr) == KOB_OK ? glob.toObj() : nullptr;
}

// One more than the text needs, so that even an empty one has an address.
std::vector<Kob_UniChar> Decoded(std::string_view text) {
    // A code point takes at least one byte of UTF-8, so the byte count is enough room. "aé" has 3
    // bytes, gets 4 slots, and shrinks to 2 characters.
    std::vector<Kob_UniChar> chars(text.size() + 1);
    chars.resize(static_cast<size_t>(DecodeText(text, chars.data()) - chars.data()));
    return chars;
}

// The result belongs to the cache.
KobRegexp* CompileRegexp(Kob_Interp* interp, std::string_view pattern, int flags) {
    if (KobRegexp* recent = FindRecent(pattern, flags)) return recent;

    RegexpRef regexp(new KobRegexp{flags});
    std::vector<Kob_UniChar> chars = Decoded(pattern);
    if (int code = KobReComp(&regexp->re, chars.data(), chars.size(), flags); code != REG_OKAY) {
        if (interp) KobRegError(interp, "cannot compile regular expression pattern: ", code);
        return nullptr;
    }
    regexp->globPattern = EquivalentGlob(pattern, flags);
    // Slot 0 is the whole match and slot n is group n, so a pattern with two groups gets three.
    // Until a search fills them they read as "no match".
    regexp->matches.resize(static_cast<size_t>(regexp->re.re_nsub) + 1, {-1, -1});
    AddRecent(pattern, regexp);
    return regexp;  // NOLINT(clang-analyzer-cplusplus.NewDelete): the recent patterns hold it
}

// The positions that it records count from the offset.
template <class Char>
int RegExpExecUniChar(Kob_Interp* interp, KobRegexp* regexp, std::span<const Char> text, Kob_Size offset,
                      Kob_Size nmatches, int flags) {
    // An offset outside the text is brought to its nearest end: in a text of 4 characters, -5
    // becomes 0 and 10 becomes 4, which leaves an empty text to match.
    text = text.subspan(static_cast<size_t>(std::clamp(offset, 0, SizeOf(text))));
    // An nmatches of -1 turns into the largest size_t, so the minimum is the number of slots and
    // every range is wanted; 0 asks for none.
    size_t wanted = std::min(static_cast<size_t>(nmatches), regexp->matches.size());
    int code =
        KobReExec(&regexp->re, text.data(), text.size(), &regexp->details, wanted, regexp->matches.data(), flags);
    // From here on 1 means a match, 0 none and -1 an error.
    if (code == REG_OKAY || code == REG_NOMATCH) return code == REG_OKAY;
    if (interp) KobRegError(interp, "error while matching regular expression: ", code);
    return -1;
}

void FreeRegexpInternalRep(Kob_Obj* value) { ReleaseRegexp(Rep<KobRegexp>(value)); }

// The copy shares the record, its last match included. The temporary reference adds one to the
// count, and release() hands that one to the copy.
void DupRegexpInternalRep(Kob_Obj* source, Kob_Obj* copy) {
    SetRep(copy, kobRegexpType, RegexpRef(Rep<KobRegexp>(source)).release());
}

int SetRegexpFromAny(Kob_Interp* interp, Kob_Obj* value) {
    return Kob_GetRegExpFromObj(interp, value, REG_ARE) ? KOB_OK : KOB_ERROR;
}

bool HoldsRegexp(const Kob_Obj* value, int flags) {
    return HasType(value, kobRegexpType) && Rep<KobRegexp>(value)->flags == flags;
}

}  // namespace

const Kob_ObjType kobRegexpType = {.name = "regexp",
                                   .freeIntRepProc = FreeRegexpInternalRep,
                                   .dupIntRepProc = DupRegexpInternalRep,
                                   .setFromAnyProc = SetRegexpFromAny};

Kob_RegExp Kob_RegExpCompile(Kob_Interp* interp, const char* pattern) {
    return CompileRegexp(interp, pattern, REG_ARE);
}

Kob_RegExp Kob_GetRegExpFromObj(Kob_Interp* interp, Kob_Obj* pattern, int flags) {
    if (HoldsRegexp(pattern, flags)) return Rep<KobRegexp>(pattern);
    KobRegexp* regexp = CompileRegexp(interp, Str(pattern), flags);
    // The value takes a reference of its own, so the record outlasts its eviction from the cache.
    // After a failed compilation this step is skipped.
    if (regexp) SetRep(pattern, kobRegexpType, RegexpRef(regexp).release());
    return regexp;
}

// The whole of `text` is searched; `start` serves only to tell whether `text` begins a line. The
// text is borrowed, and must stay alive for as long as Kob_RegExpRange may be asked about this
// match.
int Kob_RegExpExec(Kob_Interp* interp, Kob_RegExp regexp, const char* text, const char* start) {
    regexp->string = text;
    regexp->matchValue = nullptr;
    return RegExpExecUniChar<Kob_UniChar>(interp, regexp, Decoded(text), 0, -1, start < text ? REG_NOTBOL : 0);
}

int Kob_RegExpMatch(Kob_Interp* interp, const char* text, const char* pattern) {
    KobRegexp* regexp = Kob_RegExpCompile(interp, pattern);
    return regexp ? Kob_RegExpExec(interp, regexp, text, text) : -1;
}

int Kob_RegExpExecObj(Kob_Interp* interp, Kob_RegExp regexp, Kob_Obj* text, Kob_Size offset, Kob_Size nmatches,
                      int flags) {
    // The glob can only answer yes or no, so it serves when no ranges, offset or flags are asked
    // for. This path leaves the record of the last match as it was.
    if (regexp->globPattern && offset == 0 && nmatches == 0 && flags == 0) {
        return KobStringMatchObj(text, regexp->globPattern, regexp->flags & REG_ICASE);
    }
    RegexpRef held(regexp);  // the text may be the pattern's own value, which is about to be converted
    regexp->string = nullptr;
    regexp->matchValue = text;
    if (KobIsByteArray(text))
        return RegExpExecUniChar(interp, regexp, ByteSpan(BytesOf(text)), offset, nmatches, flags);

    CharLength(text);
    if (HasSingleByteChars(text)) return RegExpExecUniChar(interp, regexp, AsBytes(Str(text)), offset, nmatches, flags);
    return RegExpExecUniChar(interp, regexp, CodePointsOf(text), offset, nmatches, flags);
}

// Groups cost something, but a pattern with back-references does not compile without them.
int Kob_RegExpMatchObj(Kob_Interp* interp, Kob_Obj* text, Kob_Obj* pattern) {
    // A value that already holds the plain form is used as it is, not converted to the form
    // without captures. The first attempt passes no interpreter, so its failure leaves no message
    // before the second one.
    KobRegexp* regexp =
        HoldsRegexp(pattern, REG_ARE) ? nullptr : Kob_GetRegExpFromObj(nullptr, pattern, REG_ARE | REG_NOSUB);
    if (!regexp) regexp = Kob_GetRegExpFromObj(interp, pattern, REG_ARE);
    return regexp ? Kob_RegExpExecObj(interp, regexp, text, 0, 0, 0) : -1;
}

void KobRegExpRangeUniChar(KobRegexp* regexp, Kob_Size index, Kob_Size* start, Kob_Size* end) {
    Kob_RegExpIndices range = {-1, -1};
    if (index == -1 && (regexp->flags & REG_WANT_DETAILS)) range = regexp->details.reachRange;
    // With two groups, indices 0 to 2 are valid; others keep -1, -1.
    if (index >= 0 && index <= regexp->re.re_nsub) range = regexp->matches[static_cast<size_t>(index)];
    *start = range.start;
    *end = range.end;
}

void Kob_RegExpRange(Kob_RegExp regexp, Kob_Size index, const char** start, const char** end) {
    Kob_RegExpIndices range = {-1, -1};
    if (index >= 0) KobRegExpRangeUniChar(regexp, index, &range.start, &range.end);
    *start = *end = nullptr;
    // A group that took no part in the match leaves both pointers null.
    if (range.start < 0) return;
    *start = Kob_UtfAtIndex(regexp->matchValue ? CStr(regexp->matchValue) : regexp->string, range.start);
    *end = Kob_UtfAtIndex(*start, range.end - range.start);
}

// The ranges are lent, not copied: the next search with this record overwrites them.
void Kob_RegExpGetInfo(Kob_RegExp regexp, Kob_RegExpInfo* info) {
    *info = {regexp->re.re_nsub, regexp->matches.data(), regexp->details.reachRange.start};
}

int KobRegAbout(Kob_Interp* interp, KobRegexp* regexp) {
    Kob_Obj* names = NewList();
    for (size_t bit = 0; bit < std::size(kInfoNames); bit++) {
        // Bit n goes with name n, so flags of 5, bits 0 and 2, list REG_UBACKREF and REG_UBOUNDS.
        if (regexp->re.infoFlags >> bit & 1) ListAppend(names, kInfoNames[bit]);
    }
    Kob_Obj* about = NewList({NewInt(regexp->re.re_nsub), names});
    Kob_ResetResult(interp);
    return Succeed(interp, about);
}

void KobRegError(Kob_Interp* interp, const char* prefix, int code) {
    Kob_ResetResult(interp);
    std::string text = RegexCodeText(code);
    Fail(interp, {"REGEXP", RegexCodeName(code), text}, "%s%s", prefix, text);
}
