// Character sets. The ranges of a class are read off the Unicode tables when a pattern first uses it.

#include "regex/kobRegexCharSet.h"

#include <algorithm>

#include "base/kobUnicode.h"

namespace {

// Builds sets of characters as lists of ranges and looks up the names that patterns give to
// classes and single characters. The add methods only append, so ranges may overlap and stand in
// any order until normalize sorts and merges them; contains must come after that. A class is found
// by testing every character of the assigned areas once, and its ranges are kept for later calls.
// The position of an entry in kClasses is its CharClass value, so the table and the enumeration
// must change together.
struct ClassDefinition {
    std::string_view name;
    int (*includes)(Kob_UniChar ch);
};

// In the order of CharClass. The word characters have no name.
constexpr ClassDefinition kClasses[] = {
    {"alnum", Kob_UniCharIsAlnum},
    {"alpha", Kob_UniCharIsAlpha},
    {"ascii", [](Kob_UniChar ch) -> int { return ch < 0x80; }},
    {"blank", [](Kob_UniChar ch) -> int { return ch == ' ' || ch == '\t'; }},
    {"cntrl", Kob_UniCharIsControl},
    {"digit", Kob_UniCharIsDigit},
    {"graph", Kob_UniCharIsGraph},
    {"lower", Kob_UniCharIsLower},
    {"print", [](Kob_UniChar ch) -> int { return Kob_UniCharIsGraph(ch) || (ch >= ' ' && Kob_UniCharIsSpace(ch)); }},
    {"punct", Kob_UniCharIsPunct},
    {"space", Kob_UniCharIsSpace},
    {"upper", Kob_UniCharIsUpper},
    {"xdigit", [](Kob_UniChar ch) -> int { return DigitValue(ch) < 16; }},
    {"", Kob_UniCharIsWordChar},
};

// No class has a member outside these.
constexpr CharRange kAssignedAreas[] = {{0, kUnicodeTableEnd - 1}, {0xE0000, 0xE01FF}};

std::vector<CharRange> FindRanges(const ClassDefinition& definition) {
    std::vector<CharRange> ranges;
    for (CharRange area : kAssignedAreas) {
        for (Kob_UniChar ch = area.first; ch <= area.last; ch++) {
            if (!definition.includes(ch)) continue;
            // A range grows while the members are consecutive. The blank class, with tab and
            // space, gives {9,9} and {32,32}, while ascii gives the single range {0,127}.
            if (ranges.empty() || ranges.back().last != ch - 1) ranges.push_back({ch, ch});
            ranges.back().last = ch;
        }
    }
    return ranges;
}

// Names for consecutive characters, separated by blanks; a slash joins the synonyms of one.
struct NameRun {
    Kob_UniChar first;
    std::string_view names;
};

constexpr NameRun kCollatingNames[] = {
    {0, "NUL SOH STX ETX EOT ENQ ACK BEL/alert BS/backspace HT/tab LF/newline VT/vertical-tab FF/form-feed "
        "CR/carriage-return SO SI DLE DC1 DC2 DC3 DC4 NAK SYN ETB CAN EM SUB ESC IS4/FS IS3/GS IS2/RS IS1/US"},
    {' ',
     "space exclamation-mark quotation-mark number-sign dollar-sign percent-sign ampersand apostrophe "
     "left-parenthesis right-parenthesis asterisk plus-sign comma hyphen/hyphen-minus period/full-stop slash/solidus "
     "zero one two three four five six seven eight nine colon semicolon less-than-sign equals-sign "
     "greater-than-sign question-mark commercial-at"},
    {'[', "left-square-bracket backslash/reverse-solidus right-square-bracket circumflex/circumflex-accent "
          "underscore/low-line grave-accent"},
    {'{', "left-brace/left-curly-bracket vertical-line right-brace/right-curly-bracket tilde DEL"},
};

}  // namespace

void CharVector::addRange(Kob_UniChar first, Kob_UniChar last) {
    ranges_.push_back({std::clamp(first, 0, kMaxCodePoint), std::clamp(last, 0, kMaxCodePoint)});
}

void CharVector::addAllCases(Kob_UniChar first, Kob_UniChar last) {
    addRange(first, last);
    for (Kob_UniChar ch = std::max(first, 0); ch <= std::min(last, kUnicodeTableEnd); ch++) {
        for (Kob_UniChar other : {ToLower(ch), ToUpper(ch), Kob_UniCharToTitle(ch)}) {
            // Only cases outside the given range are added. For a to c, the capitals come in as
            // single characters, twice each because upper and title case agree; normalize merges
            // them.
            if (other < first || other > last) addChar(other);
        }
    }
}

void CharVector::addClass(CharClass charClass) {
    static std::vector<CharRange> known[std::size(kClasses)];
    auto index = static_cast<size_t>(charClass);
    // An empty entry means that the class has not been scanned yet.
    if (known[index].empty()) known[index] = FindRanges(kClasses[index]);
    ranges_.insert(ranges_.end(), known[index].begin(), known[index].end());
}

void CharVector::normalize() {
    if (ranges_.empty()) return;
    auto startsBefore = [](CharRange a, CharRange b) { return a.first < b.first; };
    if (!std::is_sorted(ranges_.begin(), ranges_.end(), startsBefore)) {
        std::stable_sort(ranges_.begin(), ranges_.end(), startsBefore);
    }
    auto kept = ranges_.begin();
    for (CharRange range : ranges_) {
        // Ranges that overlap or touch are joined: {1,3} and {4,6} become {1,6}. The larger end is
        // kept, so {2,3} after {1,9} changes nothing. Writing in place works because `kept` never
        // passes the range being read, which is a copy.
        if (range.first > kept->last + 1) *++kept = range;
        kept->last = std::max(kept->last, range.last);
    }
    ranges_.erase(kept + 1, ranges_.end());
}

bool CharVector::contains(Kob_UniChar ch) const {
    // The search needs sorted, disjoint ranges. With no ranges nothing is found, so a negated
    // empty set contains every character.
    auto range = std::partition_point(ranges_.begin(), ranges_.end(), [&](CharRange r) { return r.last < ch; });
    return (range != ranges_.end() && range->first <= ch) != negated_;
}

std::optional<CharClass> CharClassNamed(std::string_view name) {
    for (const ClassDefinition& definition : kClasses) {
        // The empty name is turned away, or it would match the nameless entry for word characters.
        if (!name.empty() && definition.name == name) return static_cast<CharClass>(&definition - kClasses);
    }
    return std::nullopt;
}

std::optional<Kob_UniChar> CollatingElementNamed(std::string_view name) {
    for (auto [ch, names] : kCollatingNames) {
        for (;;) {
            size_t length = names.find_first_of(" /");
            if (names.substr(0, length) == name) return ch;
            if (length == names.npos) break;
            // Only a blank moves on to the next character: BEL and alert both give 7, and BS after
            // them gives 8.
            ch += names[length] == ' ';
            names.remove_prefix(length + 1);
        }
    }
    return std::nullopt;
}
