// Splits a free-form date into tokens, and knows its vocabulary.
#include "clock/kobDateLexer.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <span>
#include <string>

#include "base/kobUtf.h"

namespace {

// Turns the text of a date into tokens that carry a kind, a value and their place in the text.
// LexDate calls Lexer::next until the end token comes; next skips blanks and comments, then reads
// a number, a word or a single character by what stands first. Words go through LookUpWord, which
// tries the tables in a fixed order, and the first hit decides. Nothing fails here: what is not
// understood becomes a DATE_UNKNOWN token, so the caller has to look for that kind. The tables are
// in lower case, and words are lowered before the search.
struct Keyword {
    std::string_view name;
    char kind;
    int value;
};

// A name matches in full or by its first three letters, so other short forms such as "sept" and
// "thurs" need rows of their own.
constexpr Keyword kMonthsAndWeekdays[] = {
    {"january", DATE_MONTH, 1},   {"february", DATE_MONTH, 2},   {"march", DATE_MONTH, 3},
    {"april", DATE_MONTH, 4},     {"may", DATE_MONTH, 5},        {"june", DATE_MONTH, 6},
    {"july", DATE_MONTH, 7},      {"august", DATE_MONTH, 8},     {"september", DATE_MONTH, 9},
    {"sept", DATE_MONTH, 9},      {"october", DATE_MONTH, 10},   {"november", DATE_MONTH, 11},
    {"december", DATE_MONTH, 12}, {"sunday", DATE_WEEKDAY, 7},   {"monday", DATE_WEEKDAY, 1},
    {"tuesday", DATE_WEEKDAY, 2}, {"tues", DATE_WEEKDAY, 2},     {"wednesday", DATE_WEEKDAY, 3},
    {"wednes", DATE_WEEKDAY, 3},  {"thursday", DATE_WEEKDAY, 4}, {"thur", DATE_WEEKDAY, 4},
    {"thurs", DATE_WEEKDAY, 4},   {"friday", DATE_WEEKDAY, 5},   {"saturday", DATE_WEEKDAY, 6},
};

// The value is the size in the base of its kind: months, days or seconds. A fortnight is thus 14
// days and a year 12 months. Names are in the singular, as LookUpWord takes off a final s.
constexpr Keyword kUnits[] = {
    {"year", DATE_MONTH_UNIT, 12},    {"month", DATE_MONTH_UNIT, 1}, {"fortnight", DATE_DAY_UNIT, 14},
    {"week", DATE_DAY_UNIT, 7},       {"day", DATE_DAY_UNIT, 1},     {"hour", DATE_SECOND_UNIT, 3600},
    {"minute", DATE_SECOND_UNIT, 60}, {"min", DATE_SECOND_UNIT, 60}, {"second", DATE_SECOND_UNIT, 1},
    {"sec", DATE_SECOND_UNIT, 1},
};

// Some words stand for a whole amount: "yesterday" is a day unit of -1, and "last" arrives as the
// number -1, just as a written number would.
constexpr Keyword kOtherWords[] = {
    {"am", DATE_MERIDIAN, 0},      {"a.m.", DATE_MERIDIAN, 0},     {"pm", DATE_MERIDIAN, 1},
    {"p.m.", DATE_MERIDIAN, 1},    {"tomorrow", DATE_DAY_UNIT, 1}, {"yesterday", DATE_DAY_UNIT, -1},
    {"today", DATE_DAY_UNIT, 0},   {"now", DATE_SECOND_UNIT, 0},   {"last", DATE_NUMBER, -1},
    {"this", DATE_SECOND_UNIT, 0}, {"next", DATE_NEXT, 1},         {"ago", DATE_AGO, 1},
    {"epoch", DATE_EPOCH, 0},      {"stardate", DATE_STARDATE, 0},
};

// Minutes count positive to the west, against the sign of a written offset: "est" is 300 for five
// hours behind Greenwich, "jst" is -540 for nine hours ahead.
constexpr Keyword Standard(std::string_view name, int minutesWest) { return {name, DATE_ZONE, minutesWest}; }
constexpr Keyword Daylight(std::string_view name, int minutesWest) { return {name, DATE_DAYLIGHT_ZONE, minutesWest}; }

constexpr Keyword kZones[] = {
    Standard("gmt", 0),     Standard("ut", 0),      Standard("utc", 0),     Standard("uct", 0),
    Standard("wet", 0),     Daylight("bst", 0),     Standard("wat", 60),    Standard("at", 120),
    Standard("nft", 180),   Standard("nst", 180),   Daylight("ndt", 180),   Standard("ast", 240),
    Daylight("adt", 240),   Standard("est", 300),   Daylight("edt", 300),   Standard("cst", 360),
    Daylight("cdt", 360),   Standard("mst", 420),   Daylight("mdt", 420),   Standard("pst", 480),
    Daylight("pdt", 480),   Standard("yst", 540),   Daylight("ydt", 540),   Standard("akst", 540),
    Daylight("akdt", 540),  Standard("hst", 600),   Daylight("hdt", 600),   Standard("cat", 600),
    Standard("ahst", 600),  Standard("nt", 660),    Standard("idlw", 720),  Standard("cet", -60),
    Daylight("cest", -60),  Standard("met", -60),   Standard("mewt", -60),  Daylight("mest", -60),
    Standard("swt", -60),   Daylight("sst", -60),   Standard("fwt", -60),   Daylight("fst", -60),
    Standard("eet", -120),  Standard("bt", -180),   Standard("it", -180),   Standard("zp4", -240),
    Standard("zp5", -300),  Standard("ist", -300),  Standard("zp6", -360),  Standard("wast", -420),
    Daylight("wadt", -420), Standard("jt", -420),   Standard("cct", -480),  Standard("jst", -540),
    Daylight("jdt", -540),  Standard("kst", -540),  Daylight("kdt", -540),  Standard("cast", -540),
    Daylight("cadt", -540), Standard("east", -600), Daylight("eadt", -600), Standard("gst", -600),
    Standard("nzt", -720),  Standard("nzst", -720), Daylight("nzdt", -720), Standard("idle", -720),
    {"dst", DATE_DST, 0},
};

std::optional<DateToken> Find(std::span<const Keyword> table, std::string_view word) {
    auto row = std::find_if(table.begin(), table.end(), [&](const Keyword& each) { return each.name == word; });
    if (row == table.end()) return std::nullopt;
    return DateToken{row->kind, row->value};
}

std::optional<DateToken> FindMonthOrWeekday(std::string_view word) {
    // Only a three-letter form may end in a full stop, as in "jan."; the view is shortened, and
    // the caller's word stays as it is.
    if (word.size() == 4 && word[3] == '.') word.remove_suffix(1);
    for (const Keyword& row : kMonthsAndWeekdays) {
        if (row.name == word || row.name.substr(0, 3) == word) return DateToken{row.kind, row.value};
    }
    return std::nullopt;
}

// A to M, without J, go east hour by hour; N to Y go west; Z is Greenwich.
std::optional<DateToken> FindMilitaryZone(std::string_view word) {
    if (word.size() != 1 || word == "j") return std::nullopt;
    char letter = word[0];
    // The last term makes up for the missing J: a gives -1, i gives -9, and k, ten places after a,
    // gives -10. To the west, n gives 1 and y gives 12.
    int hoursWest = letter == 'z' ? 0 : letter >= 'n' ? letter - 'm' : 'a' - letter - (letter < 'j');
    return DateToken{DATE_ZONE, hoursWest * int64_t{60}};
}

DateToken LookUpWord(std::string word) {
    for (char& letter : word) letter = static_cast<char>(AsciiToLower(letter));
    if (auto token = FindMonthOrWeekday(word)) return *token;
    // Allows "est." and the like. The two meridian words also have four characters with a full
    // stop at the end, but their rows contain it, so they are kept whole.
    if (word.size() == 4 && word[3] == '.' && word != "a.m." && word != "p.m.") word.pop_back();

    // Only units are looked up without the final s. The order settles clashes: zones come before
    // units, and single letters are tried last.
    std::string_view singular(word.data(), word.size() - word.ends_with('s'));
    for (auto token : {Find(kZones, word), Find(kUnits, singular), Find(kOtherWords, word), FindMilitaryZone(word)}) {
        if (token) return *token;
    }
    // The last attempt takes out every full stop, so that "e.s.t." is found as "est".
    std::erase(word, '.');
    return Find(kZones, word).value_or(DateToken{DATE_UNKNOWN});
}

// Keeps only a view of the text and a position in it, so the text has to outlive the lexer. Every
// token but the end takes at least one byte, so the caller's loop comes to an end.
class Lexer {
public:
    explicit Lexer(std::string_view text) : text_(text) {}

    DateToken next() {
        SkipSpaceAndComments();
        size_t first = at_;
        DateToken token = at_ == text_.size()        ? DateToken{DATE_END}
                          : IsAsciiDigit(Peek(at_))  ? Number()
                          : IsAsciiLetter(Peek(at_)) ? Word()
                                                     : Character();
        token.first = first;
        // The last position is included in the token, and the end token gets its own position for
        // both. The loop below then steps back from the middle of a UTF-8 character to its first
        // byte.
        token.last = std::max(at_, first + 1) - 1;
        while (token.last > first && (static_cast<unsigned char>(text_[token.last]) & 0xC0) == 0x80) token.last--;
        return token;
    }

private:
    char Peek(size_t at) const { return at < text_.size() ? text_[at] : '\0'; }

    size_t DigitsAt(size_t start) const {
        size_t end = start;
        while (IsAsciiDigit(Peek(end))) end++;
        return end - start;
    }

    void SkipSpaceAndComments() {
        // Comments nest, and one that is never closed runs to the end of the text. A closing
        // parenthesis outside a comment is returned as a character, so the depth cannot fall below
        // zero.
        for (size_t depth = 0; at_ < text_.size(); at_++) {
            char ch = text_[at_];
            if (depth == 0 && ch != '(' && !KobIsSpaceChar(ch)) return;
            depth += (ch == '(') - (ch == ')');
        }
    }

    // A character beyond ASCII is one token, so that a message can count in characters.
    DateToken Character() {
        char ch = text_[at_++];
        while ((static_cast<unsigned char>(ch) & 0x80) && (static_cast<unsigned char>(Peek(at_)) & 0xC0) == 0x80) at_++;
        // The listed characters serve as their own kind; any other becomes DATE_UNKNOWN. Only the
        // capital T is listed.
        return {std::string_view(":,-/T.+").find(ch) == std::string_view::npos ? char{DATE_UNKNOWN} : ch};
    }

    DateToken Number() {
        size_t digits = DigitsAt(at_);
        bool longIso = digits == 12 || digits == 14;
        DateToken token{longIso       ? DATE_LONG_ISO
                        : digits == 8 ? DATE_EIGHT_DIGITS
                        : digits == 6 ? DATE_SIX_DIGITS
                                      : DATE_NUMBER};
        // Of 12 or 14 digits only the date is taken, and the time is left for the next token:
        // "20240315143000" gives 20240315 as DATE_LONG_ISO, then 143000 as DATE_SIX_DIGITS.
        token.digits = longIso ? 8 : digits;
        const char* start = text_.data() + at_;
        // A number too large for the value becomes DATE_UNKNOWN, but its digits are still passed
        // over below.
        if (std::from_chars(start, start + token.digits, token.value).ec != std::errc()) token.kind = DATE_UNKNOWN;
        at_ += token.digits;
        return token;
    }

    DateToken Word() {
        size_t start = at_;
        while (IsAsciiLetter(Peek(at_)) || Peek(at_) == '.') at_++;
        DateToken token = LookUpWord(std::string(text_.substr(start, at_ - start)));
        if (token.kind != DATE_ZONE && token.kind != DATE_DAYLIGHT_ZONE) return token;

        // No zone is followed by a digit: that is how the T of an ISO time is told from the zone T.
        if (DigitsAt(at_) > 0) {
            // Goes back to the start of the word and takes only its first character, so in "T12"
            // the T is a separator and the 12 becomes a number of its own.
            at_ = start;
            return Character();
        }
        // Only looks ahead: the sign and the digits are not consumed and follow as tokens. "GMT+1"
        // is marked as a zone with hours and "GMT+0100" as one with hours and minutes; with three
        // digits the kind stays as it was.
        size_t offsetDigits = Peek(at_) == '+' || Peek(at_) == '-' ? DigitsAt(at_ + 1) : 0;
        if (offsetDigits == 1 || offsetDigits == 2) token.kind = DATE_ZONE_AND_HOURS;
        if (offsetDigits == 4) token.kind = DATE_ZONE_AND_HHMM;
        return token;
    }

    std::string_view text_;
    size_t at_ = 0;
};

}  // namespace

// The list is never empty and its last token is DATE_END, so a reader can stop there without
// checking the length.
std::vector<DateToken> LexDate(std::string_view text) {
    Lexer lexer(text);
    std::vector<DateToken> tokens;
    do {
        tokens.push_back(lexer.next());
    } while (tokens.back().kind != DATE_END);
    return tokens;
}
