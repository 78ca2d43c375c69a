// Reading a text by a format. Each token takes as much as it can while leaving the later ones what they need at
// least; there is no going back. Numbers and names skip the white space before them even where the format has none;
// when a number decides how many digits to leave to the numbers after it, it counts on them skipping only the white
// space that the text has beyond the format's own.
#include <algorithm>

#include "base/kobSmallVector.h"
#include "base/kobUtf.h"
#include "clock/kobClockFormatObj.h"
#include "clock/kobClockLocale.h"
#include "clock/kobClockReading.h"
#include "clock/kobStrIdxTree.h"

// An error has left its own message.
enum class ScanStep { Matched, Mismatch, Error };

namespace {
size_t CountSpace(std::string_view text) {
    return std::count_if(text.begin(), text.end(), [](char ch) { return KobIsSpaceChar(ch); });
}
size_t LeadingSpace(std::string_view text) {
    return std::find_if_not(text.begin(), text.end(), [](char ch) { return KobIsSpaceChar(ch); }) - text.begin();
}
}  // namespace

// Where a number may end: from `first` to `last` within one run of digits, after `spaces` of white space skipped.
struct DigitsEnds {
    size_t first, last, spaces;
};

struct DateScanner {
    Interp* interp;
    ClockClientData& clock;
    Catalog& catalog;
    DateReading& date;
    std::string_view rest;
    size_t reserved = 0;     // of the rest, for the later tokens
    size_t spaceWanted = 0;  // by the white space of the later tokens

    // The white space of the text is counted when a number first asks, and then as far as the rest begins. White
    // space at the end of the text is left out: only that at the end of the format can take it.
    std::optional<size_t> spaceLeft;
    const char *countedTo = nullptr, *spaceEnd = nullptr;

    std::string_view available() const { return rest.substr(0, rest.size() - std::min(reserved, rest.size())); }
    std::string_view take(size_t length) { return std::exchange(rest, rest.substr(length)).substr(0, length); }

    // The white space that numbers and names may still skip.
    size_t spareSpace() {
        if (!spaceLeft) spaceLeft = CountSpace({countedTo, size_t(spaceEnd - countedTo)});
        const char* upTo = std::min(rest.data(), spaceEnd);
        *spaceLeft -= CountSpace({countedTo, size_t(upTo - countedTo)});
        countedTo = upTo;
        return *spaceLeft - std::min(spaceWanted, *spaceLeft);
    }
    bool skip(char ch) { return rest.starts_with(ch) && !take(1).empty(); }
    void skipSpace() {
        while (!rest.empty() && KobIsSpaceChar(rest[0])) take(1);
    }
};

struct ScanGroup {
    const char* names;
    ScanStep (*read)(DateScanner& from, const ScanToken& token);
    uint32_t parts = 0;
    int64_t DateReading::*field = &DateReading::ignored;
    size_t minLength = 1, maxLength = 2;
};

namespace {

constexpr size_t kAnyLength = KOB_SIZE_MAX;

ScanStep MatchIf(bool matched) { return matched ? ScanStep::Matched : ScanStep::Mismatch; }

size_t CountDigits(std::string_view text) {
    return std::find_if_not(text.begin(), text.end(), [](char ch) { return IsAsciiDigit(ch); }) - text.begin();
}

// The length of the prefix of the text that equals the word but for case.
std::optional<size_t> PrefixNoCase(std::string_view text, std::string_view word) {
    const char *at = text.data(), *end = at + text.size();
    for (const char *wanted = word.data(), *wordEnd = wanted + word.size(); wanted < wordEnd;) {
        if (at == end) return std::nullopt;
        if (IsAscii(*at) && IsAscii(*wanted)) {
            if (AsciiToLower(*at++) != AsciiToLower(*wanted++)) return std::nullopt;
        } else if (Kob_UniCharToLower(NextChar(at, end)) != Kob_UniCharToLower(NextChar(wanted, wordEnd))) {
            return std::nullopt;
        }
    }
    return at - text.data();
}

bool SkipWord(DateScanner& from, std::string_view word) {
    auto length = PrefixNoCase(from.rest, word);
    if (length) from.take(*length);
    return length.has_value();
}

ScanStep ReadText(DateScanner& from, const ScanToken& token) { return MatchIf(SkipWord(from, token.text)); }

ScanStep ReadSpace(DateScanner& from, const ScanToken&) {
    from.skipSpace();
    return ScanStep::Matched;
}

// Returns whether the number is negative.
bool ReadSign(DateScanner& from) { return !from.skip('+') && from.skip('-'); }

ScanStep StoreNumber(DateScanner& from, size_t digits, bool negative, int64_t& field) {
    field = 0;
    for (char digit : from.take(digits)) {
        if (__builtin_mul_overflow(field, 10, &field) ||
            __builtin_add_overflow(field, negative ? '0' - digit : digit - '0', &field)) {
            FailDateTooLarge(from.interp);
            return ScanStep::Error;
        }
    }
    return ScanStep::Matched;
}

ScanStep ReadNumber(DateScanner& from, const ScanToken& token);
ScanStep ReadSignedNumber(DateScanner& from, const ScanToken& token);
template <ScanStep (*Read)(DateScanner&, const ScanToken&)>
ScanStep ReadWeekday(DateScanner& from, const ScanToken& token);

// Whether the token can begin the text: text must match there, and a number may first skip no more white space than
// is spare. Whether the other tokens fit is not known before they read.
bool FitsAt(const ScanToken& token, std::string_view text, size_t spareSpace = 0) {
    auto read = token.group->read;
    if (read == ReadText) return PrefixNoCase(text, token.text).has_value();
    if (read != ReadSignedNumber && read != ReadWeekday<ReadNumber>) return true;
    size_t spaces = LeadingSpace(text);
    if (spaces > spareSpace) return false;
    text.remove_prefix(spaces);
    if (read == ReadSignedNumber && (text.starts_with('+') || text.starts_with('-'))) text.remove_prefix(1);
    return !text.empty() && IsAsciiDigit(text[0]);
}

struct Size {
    size_t least, most;
};

// How many digits a number may take: no more than it finds, nor than leaves the later tokens their least; and no
// fewer than reach the first place where the text that follows fits, if there is one. That place cannot lie in white
// space that another number may still skip. Text that begins with no digit can fit only where the digits end, and a
// number that text follows takes them all anyway.
Size DetermineSize(DateScanner& from, const ScanToken& token) {
    Size size{token.group->minLength, CountDigits(from.available().substr(0, token.group->maxLength))};
    const ScanToken& next = (&token)[1];
    bool digitFirst = !next.text.empty() && IsAsciiDigit(next.text[0]);
    if (next.group->read != ReadText || !digitFirst || size.most < size.least) return size;
    size_t last = from.rest.size() - std::min(from.reserved + from.spareSpace(), from.rest.size());
    for (size_t at = size.least; at <= std::min(size.most, last); at++) {
        if (FitsAt(next, from.rest.substr(at))) return Size{at, size.most};
    }
    return size;
}

using EndRanges = SmallVector<DigitsEnds>;

// Ranges of the same run, which have skipped the same white space, become one where they meet.
void MergeRanges(EndRanges& ranges) {
    if (ranges.size() < 2) return;
    std::sort(ranges.begin(), ranges.end(), [](DigitsEnds a, DigitsEnds b) { return a.first < b.first; });
    Kob_Size kept = 1;
    for (Kob_Size i = 1; i < ranges.size(); i++) {
        DigitsEnds& last = ranges[kept - 1];
        DigitsEnds range = ranges[i];
        if (last.spaces == range.spaces && range.first <= last.last + 1) {
            last.last = std::max(last.last, range.last);
        } else {
            ranges[kept++] = range;
        }
    }
    ranges.resize(kept);
}

// Whether the numbers after the token, each taking its least digits, leave the token after them its place: the
// common case, which needs no ranges.
bool LeastDigitsFit(std::string_view rest, size_t at, size_t spare, const ScanToken& token) {
    size_t spaces = 0;
    for (const ScanToken* number = &token + 1; number <= &token + token.lookAheadCount; number++) {
        if (at == rest.size() || !IsAsciiDigit(rest[at])) {
            size_t space = LeadingSpace(rest.substr(at));
            if ((spaces += space) > spare) return false;
            at += space;
        }
        size_t least = number->group->minLength;
        if (CountDigits(rest.substr(at, least)) < least || at + least + number->endDistance > rest.size()) return false;
        at += least;
    }
    return FitsAt((&token)[token.lookAheadCount + 1], rest.substr(at), spare - spaces);
}

// Whether the numbers that follow a number of that length directly can each still take its least digits, perhaps
// after white space, and leave the token after them its place. A number reads from one run of digits, and a run may
// feed several numbers. The places where the numbers so far can end are followed all at once, as ranges: a number
// that starts in a range of places ends in a range of places of the same run, or, starting where the run ends, of the
// next one.
bool LeavesEnough(DateScanner& from, size_t length, const ScanToken& token) {
    std::string_view rest = from.rest;
    size_t spare = from.spareSpace();
    if (LeastDigitsFit(rest, length, spare, token)) return true;
    EndRanges ranges[2];
    EndRanges *ends = &ranges[0], *reached = &ranges[1];
    ends->push_back({length, length, 0});
    for (const ScanToken* number = &token + 1; number <= &token + token.lookAheadCount; number++) {
        const ScanGroup& group = *number->group;
        size_t stop = rest.size() - std::min(number->endDistance, rest.size());
        // Digits from `start` on, as many as the number may take.
        auto reach = [&](size_t first, size_t start, size_t spaces) {
            size_t last = std::min(start + CountDigits(rest.substr(start, group.maxLength)), stop);
            if (first + group.minLength <= last) reached->push_back({first + group.minLength, last, spaces});
        };
        reached->clear();
        for (DigitsEnds range : *ends) {
            bool runEnds = range.last == rest.size() || !IsAsciiDigit(rest[range.last]);
            if (range.first < range.last || !runEnds) reach(range.first, range.last - runEnds, range.spaces);
            size_t space = runEnds ? LeadingSpace(rest.substr(range.last)) : 0;
            if (space > 0 && range.spaces + space <= spare) {
                reach(range.last + space, range.last + space, range.spaces + space);
            }
        }
        if (reached->empty()) return false;
        MergeRanges(*reached);
        std::swap(ends, reached);
    }
    const ScanToken& after = (&token)[token.lookAheadCount + 1];
    for (DigitsEnds range : *ends) {
        for (size_t at = range.first; at <= range.last; at++) {
            if (FitsAt(after, rest.substr(at), spare - range.spaces)) return true;
        }
    }
    return false;
}

ScanStep ReadDigits(DateScanner& from, const ScanToken& token, bool negative) {
    Size size = DetermineSize(from, token);
    size_t length = size.most;
    if (token.lookAheadCount > 0) {
        while (length > size.least && !LeavesEnough(from, length, token)) length--;
    }
    return length < size.least ? ScanStep::Mismatch
                               : StoreNumber(from, length, negative, from.date.*token.group->field);
}

ScanStep ReadNumber(DateScanner& from, const ScanToken& token) { return ReadDigits(from, token, false); }
ScanStep ReadSignedNumber(DateScanner& from, const ScanToken& token) { return ReadDigits(from, token, ReadSign(from)); }

// Digits after a point, as that part of a day.
int64_t ReadDayFraction(DateScanner& from) {
    int64_t numerator = 0, denominator = 1;
    for (char digit : from.take(CountDigits(from.available())).substr(0, 12)) {
        numerator = numerator * 10 + (digit - '0');
        denominator *= 10;
    }
    return (numerator * kSecondsPerDay + denominator / 2) / denominator;
}

// The tree for some lists of the catalog, which keeps it under its own key.
const KobStrIdxTree* IndexOf(DateScanner& from, std::string_view indexKey, std::initializer_list<const char*> lists) {
    if (const KobStrIdxTree* known = StrIdxTreeOf(ClockMCFind(from.catalog, indexKey))) return known;
    KobStrIdxTree tree;
    for (const char* key : lists) {
        auto names = ClockMCGetList(from.interp, from.catalog, key);
        if (!names) return nullptr;
        tree.addList(*names);
    }
    Kob_Obj* value = NewStrIdxTreeObj(std::move(tree));
    ClockMCSet(from.catalog, ObjRef(NewString(indexKey)), value);
    return StrIdxTreeOf(value);
}

// The first name of a list stands for `first`.
ScanStep ReadName(DateScanner& from, const KobStrIdxTree* names, int first, int64_t& field) {
    if (!names) return ScanStep::Error;
    NameMatch match = names->search(from.available());
    from.take(match.length);
    field = match.place - 1 + first;
    return MatchIf(match.place != 0);
}

ScanStep ReadMonthName(DateScanner& from, const ScanToken&) {
    return ReadName(from, IndexOf(from, "_IDX_MONTHS_COMB", {"MONTHS_FULL", "MONTHS_ABBREV"}), 1, from.date.month);
}

ScanStep ReadNumeral(DateScanner& from, const ScanToken& token) {
    return ReadName(from, IndexOf(from, "_IDX_LOCALE_NUMERALS", {"LOCALE_NUMERALS"}), 0, from.date.*token.group->field);
}

ScanStep ReadDayName(DateScanner& from, const ScanToken&) {
    const auto* names = IndexOf(from, "_IDX_DAYS_OF_WEEK_COMB", {"DAYS_OF_WEEK_FULL", "DAYS_OF_WEEK_ABBREV"});
    return ReadName(from, names, 0, from.date.dayOfWeek);
}

// Sunday may come as 0 or as 7.
template <ScanStep (*Read)(DateScanner&, const ScanToken&)>
ScanStep ReadWeekday(DateScanner& from, const ScanToken& token) {
    ScanStep match = Read(from, token);
    if (from.date.dayOfWeek == 0) from.date.dayOfWeek = 7;
    if (match != ScanStep::Matched || from.date.dayOfWeek <= 7) return match;
    Fail(from.interp, {"CLOCK", "badDayOfWeek"}, "day of week is greater than 7");
    return ScanStep::Error;
}

// Takes the longest of two messages and some further words. The first of each pair stands for `first`.
template <class T>
ScanStep ReadEither(DateScanner& from, std::initializer_list<const char*> keys, T first, T second, T& field) {
    size_t longest = 0;
    for (size_t i = 0; i < keys.size(); i++) {
        Text word = keys.begin()[i];
        if (i < 2) {
            Kob_Obj* message = ClockMCGet(from.interp, from.catalog, word);
            if (!message) return ScanStep::Error;
            word = message;
        }
        size_t length = PrefixNoCase(from.available(), word).value_or(0);
        if (length > longest) field = i % 2 == 0 ? first : second;
        longest = std::max(longest, length);
    }
    return MatchIf(!from.take(longest).empty());
}

ScanStep ReadMeridian(DateScanner& from, const ScanToken&) {
    return ReadEither(from, {"AM", "PM"}, Meridian::AM, Meridian::PM, from.date.meridian);
}

ScanStep ReadEra(DateScanner& from, const ScanToken&) {
    return ReadEither(from, {"BCE", "CE", "b.c.e.", "c.e.", "b.c.", "a.d."}, Era::BCE, Era::CE, from.date.era);
}

ScanStep ReadZone(DateScanner& from, const ScanToken&) {
    constexpr size_t kLongestOffset = 9, kLongestWord = 4;
    std::string_view text = from.available().substr(0, kLongestOffset);
    std::string name;
    size_t at = 0;
    if (text.starts_with('+') || text.starts_with('-')) {
        for (name = text[at++]; at < text.size() && IsAsciiDigit(text[at]);) {
            name += text[at++];
            if (name.size() % 2 == 1 && text.substr(at).starts_with(':') && CountDigits(text.substr(at + 1))) at++;
        }
        if (name.size() == 1) return ScanStep::Mismatch;
    } else {
        while (at < std::min(text.size(), kLongestWord) && IsAsciiLetter(text[at])) name += text[at++];
    }
    if (from.take(at).empty()) return ScanStep::Mismatch;
    from.date.zone = NewString(name);
    return ClockSetupTimeZone(from.interp, from.clock, from.date.zone) == KOB_OK ? ScanStep::Matched : ScanStep::Error;
}

// `dayStart` is the second of the day at which the day number changes.
template <int64_t dayStart>
ScanStep ReadJulianDay(DateScanner& from, const ScanToken&) {
    bool negative = ReadSign(from);
    size_t digits = CountDigits(from.available());
    if (digits == 0) return ScanStep::Mismatch;
    if (StoreNumber(from, digits, negative, from.date.julianDay) != ScanStep::Matched) return ScanStep::Error;
    if (!LocalSecondsOf(from.interp, from.date.julianDay, 0)) return ScanStep::Error;

    bool hasFraction = from.available().starts_with('.') && from.skip('.');
    if (!hasFraction && dayStart == 0) return ScanStep::Matched;
    int64_t fraction = hasFraction ? ReadDayFraction(from) : 0;
    int64_t seconds = dayStart + (negative ? -fraction : fraction);
    from.date.julianDay += FloorDiv(seconds, kSecondsPerDay);
    from.date.secondOfDay = FloorMod(seconds, kSecondsPerDay);
    from.date.given |= PART_SECOND_OF_DAY;
    return ScanStep::Matched;
}

ScanStep ReadStardate(DateScanner& from, const ScanToken&) {
    constexpr size_t kMostDigits = 12;
    if (!SkipWord(from, "stardate ")) return ScanStep::Mismatch;
    from.skipSpace();
    size_t digits = CountDigits(from.rest);
    if (digits < 4 || digits > kMostDigits) return ScanStep::Mismatch;
    int64_t number;
    StoreNumber(from, digits, false, number);
    if (!from.skip('.') || CountDigits(from.available()) == 0) return ScanStep::Mismatch;

    Date day{.year = number / 1000 + 1946};
    day.dayOfYear = (number % 1000 * day.daysInYear() + 500) / 1000 + 1;
    GetJulianDayFromEraYearDay(day);
    from.date.julianDay = day.julianDay;
    from.date.secondOfDay = ReadDayFraction(from);
    return ScanStep::Matched;
}

using R = DateReading;

constexpr ScanGroup kGroups[] = {
    {"d e", ReadNumber, PART_DAY, &R::dayOfMonth},
    {"m N", ReadNumber, PART_MONTH, &R::month},
    {"y", ReadNumber, PART_YEAR, &R::year},
    {"Y", ReadNumber, PART_YEAR | PART_CENTURY, &R::year, 4, 4},
    {"C", ReadNumber, PART_CENTURY | PART_ISO_CENTURY, &R::century},
    {"H k I l", ReadNumber, PART_TIME, &R::hour},
    {"M", ReadNumber, PART_TIME, &R::minutes},
    {"S", ReadNumber, PART_TIME, &R::second},
    {"j", ReadNumber, PART_DAY_OF_YEAR, &R::dayOfYear, 1, 3},
    {"g", ReadNumber, PART_ISO_YEAR, &R::iso8601Year, 2, 2},
    {"G", ReadNumber, PART_ISO_YEAR | PART_ISO_CENTURY, &R::iso8601Year, 4, 4},
    {"V", ReadNumber, PART_ISO_WEEK, &R::iso8601Week},
    {"U W", ReadNumber},
    {"J", ReadSignedNumber, PART_JULIAN_DAY, &R::julianDay, 1, kAnyLength},
    {"s", ReadSignedNumber, PART_SECONDS, &R::seconds, 1, kAnyLength},
    {"Es", ReadSignedNumber, PART_LOCAL_SECONDS, &R::localSeconds, 1, kAnyLength},

    {"b B h", ReadMonthName, PART_MONTH},
    {"a A", ReadWeekday<ReadDayName>, PART_WEEKDAY},
    {"u w", ReadWeekday<ReadNumber>, PART_WEEKDAY, &R::dayOfWeek, 1, 1},
    {"Ou Ow", ReadWeekday<ReadNumeral>, PART_WEEKDAY, &R::dayOfWeek},
    {"Od Oe", ReadNumeral, PART_DAY, &R::dayOfMonth},
    {"Om", ReadNumeral, PART_MONTH, &R::month},
    {"Oy Ey", ReadNumeral, PART_YEAR, &R::year},
    {"OH Ok OI Ol", ReadNumeral, PART_TIME, &R::hour},
    {"OM", ReadNumeral, PART_TIME, &R::minutes},
    {"OS", ReadNumeral, PART_TIME, &R::second},

    {"p P", ReadMeridian},
    {"EE", ReadEra, PART_ERA},
    {"z Z", ReadZone, PART_ZONE},
    {"EJ", ReadJulianDay<0>, PART_JULIAN_DAY},
    {"Ej", ReadJulianDay<kSecondsPerDay / 2>, PART_JULIAN_DAY},
    {"Q", ReadStardate, PART_JULIAN_DAY | PART_SECOND_OF_DAY},
};

constexpr ScanGroup kText{"", ReadText};
constexpr ScanGroup kSpace{.names = "", .read = ReadSpace, .minLength = 0};

bool IsScanGroup(std::string_view group) { return group == "n" || group == "t" || FindGroup(kGroups, group); }

void AddTextTokens(std::vector<ScanToken>& tokens, std::string_view text) {
    while (!text.empty()) {
        bool space = KobIsSpaceChar(text[0]);
        size_t length =
            std::find_if(text.begin(), text.end(), [&](char ch) { return KobIsSpaceChar(ch) != space; }) - text.begin();
        tokens.push_back({space ? &kSpace : &kText, text.substr(0, length)});
        text.remove_prefix(length);
    }
}

// White space at the end of the format takes only that at the end of the text, so it is not counted as wanted.
void MeasureWhatFollows(std::vector<ScanToken>& tokens) {
    bool atEnd = true;
    for (size_t i = tokens.size() - 1; i-- > 0;) {
        ScanToken& token = tokens[i];
        const ScanToken& next = tokens[i + 1];
        token.endDistance = next.endDistance + (next.group == &kText ? CountChars(next.text) : next.group->minLength);
        atEnd = atEnd && CountSpace(next.text) == next.text.size();
        token.spaceAfter = next.spaceAfter + (atEnd ? 0 : CountSpace(next.text));
        if (token.group->read != ReadNumber || next.group->read != ReadNumber) continue;
        token.lookAheadCount = next.lookAheadCount + 1;
    }
}

// The last token is always one for trailing white space.
const std::vector<ScanToken>& ClockGetOrParseScanFormat(ClockFmtScnStorage& format) {
    if (format.scanTokens) return *format.scanTokens;
    auto& tokens = format.scanTokens.emplace();
    for (std::string_view rest = format.text; !rest.empty();) {
        FormatPiece piece = TakeFormatPiece(rest, IsScanGroup);
        if (const ScanGroup* group = FindGroup(kGroups, piece.group)) {
            tokens.push_back({group, piece.text});
        } else if (!piece.group.empty()) {
            tokens.push_back({&kText, piece.group == "n" ? "\n" : "\t"});
        } else {
            AddTextTokens(tokens, piece.text);
        }
    }
    tokens.push_back({&kSpace});
    MeasureWhatFollows(tokens);
    return tokens;
}

ScanStep ReadTokens(DateScanner& from, const std::vector<ScanToken>& tokens) {
    for (const ScanToken& token : tokens) {
        if (token.group != &kText) from.skipSpace();
        from.reserved = token.endDistance;
        from.spaceWanted = token.spaceAfter;
        if (ScanStep match = token.group->read(from, token); match != ScanStep::Matched) return match;
        from.date.given |= token.group->parts;
    }
    return MatchIf(from.rest.empty());
}

}  // namespace

int ClockScan(Interp* interp, ClockClientData& clock, Catalog& catalog, Kob_Obj* format, Kob_Obj* input,
              DateReading& reading) {
    ClockFormatRef localized = ClockLocalizeFormat(interp, catalog, format);
    if (!localized) return KOB_ERROR;
    DateScanner scanner{interp, clock, catalog, reading, Str(input)};
    scanner.countedTo = scanner.rest.data();
    scanner.spaceEnd = scanner.rest.data() + scanner.rest.size();
    while (scanner.spaceEnd > scanner.countedTo && KobIsSpaceChar(scanner.spaceEnd[-1])) scanner.spaceEnd--;
    ScanStep match = ReadTokens(scanner, ClockGetOrParseScanFormat(*localized));
    if (match == ScanStep::Mismatch)
        Fail(interp, {"CLOCK", "badInputString"}, "input string does not match supplied format");
    return match == ScanStep::Matched ? KOB_OK : KOB_ERROR;
}
