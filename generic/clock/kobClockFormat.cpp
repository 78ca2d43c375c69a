// The groups of `clock format`. Most take one number from the date, and write it as digits or as a name.
#include "clock/kobClockFormat.h"

#include <charconv>

#include "base/kobDString.h"
#include "clock/kobClockFormatObj.h"
#include "clock/kobClockLocale.h"
#include "values/kobNumberObj.h"

using Moment = const ClockDateFields&;

// The output under construction. Its methods return a Kob result code even where they cannot fail,
// so that the groups' functions can end with a call to one of them.
struct DateWriter {
    Interp* interp;
    Catalog& catalog;
    Moment date;
    DString out;

    // A minus sign counts towards the width, and stands before zeros but after blanks.
    int number(int64_t value, size_t width = 1, char fill = '0') {
        char buffer[KOB_INTEGER_SPACE];
        std::string_view digits(buffer, std::to_chars(buffer, std::end(buffer), value).ptr);
        // The inner minimum keeps the unsigned difference from wrapping when the digits are longer
        // than the width.
        size_t padding = width - std::min(width, digits.size());
        // -5 in width 4 has two characters and so a padding of 2: zeros give "-005", blanks leave
        // the sign with its digit and give "  -5".
        if (value < 0 && fill == '0') {
            out += '-';
            digits.remove_prefix(1);
        }
        out.appendRepeated(fill, padding) += digits;
        return KOB_OK;
    }

    int text(std::string_view piece) {
        out += piece;
        return KOB_OK;
    }

    int message(std::string_view key) {
        Kob_Obj* value = ClockMCGet(interp, catalog, key);
        return value ? text(Str(value)) : KOB_ERROR;
    }

    // The list comes from a catalog that scripts supply, so it may be shorter than the index
    // needs; that is an error and not an empty name.
    int name(std::string_view key, int64_t index) {
        auto names = ClockMCGetList(interp, catalog, key);
        if (!names) return KOB_ERROR;
        if (names->contains(index)) return text(Str((*names)[static_cast<Kob_Size>(index)]));
        return Fail(interp, {"CLOCK", "badCatalog", key}, "too few %s in the message catalog of \"%s\"", key,
                    catalog.locale);
    }
};

// A row takes one of three forms, tested by WriteToken in this order: `write` does everything
// itself, `list` turns the value into a name, and otherwise the value is written as a number with
// `width` and `fill`.
struct FormatGroup {
    const char* names;
    int64_t (*value)(Moment date);
    size_t width = 1;
    char fill = '0';
    const char* list = nullptr;              // the catalog's list that the value is an index of
    int (*write)(DateWriter& to) = nullptr;  // instead of a value
};

namespace {

int64_t DayOfMonth(Moment date) { return date.dayOfMonth; }
int64_t Month(Moment date) { return date.month; }
// Months count from 1, the lists of their names from 0.
int64_t MonthIndex(Moment date) { return date.month - 1; }
int64_t YearOfCentury(Moment date) { return date.year % 100; }
int64_t Century(Moment date) { return date.year / 100; }
int64_t Hour(Moment date) { return date.secondOfDay / 3600; }
// Hours 0 and 12 both become 12: (0 + 11) % 12 + 1 = 12, and 13 gives 24 % 12 + 1 = 1.
int64_t HourOfTwelve(Moment date) { return (Hour(date) + 11) % 12 + 1; }
int64_t Minute(Moment date) { return date.secondOfDay / 60 % 60; }
int64_t Second(Moment date) { return date.secondOfDay % 60; }
int64_t DayFromMonday(Moment date) { return date.dayOfWeek; }
// `dayOfWeek` runs from 1 for Monday to 7 for Sunday, and the remainder turns Sunday into 0.
int64_t DayFromSunday(Moment date) { return date.dayOfWeek % 7; }
// Days before the year's first Sunday are in week 0. A 1 January on a Sunday gives (1 - 0 + 6) / 7
// = 1, on a Saturday (1 - 6 + 6) / 7 = 0.
int64_t WeekFromSunday(Moment date) { return (date.dayOfYear - DayFromSunday(date) + 6) / 7; }
// The same with Monday as the first day: a 1 January on a Monday gives (1 - 1 + 7) / 7 = 1, on a
// Sunday (1 - 7 + 7) / 7 = 0.
int64_t WeekFromMonday(Moment date) { return (date.dayOfYear - date.dayOfWeek + 7) / 7; }

int WriteMeridian(DateWriter& to) { return to.message(Hour(to.date) < 12 ? "AM" : "PM"); }

int WriteUpperMeridian(DateWriter& to) {
    // An offset and not a pointer, because appending may move the buffer. Only the text from here
    // on is changed to upper case, and the resize follows any change in its length.
    Kob_Size start = to.out.size();
    if (WriteMeridian(to) != KOB_OK) return KOB_ERROR;
    to.out.resize(start + Kob_UtfToUpper(to.out.data() + start));
    return KOB_OK;
}

int WriteStardate(DateWriter& to) {
    to.text("Stardate ");
    to.number(to.date.year - 1946, 2);
    // The thousandths of the year that have passed, in three digits: day 183 of 365 gives 182 *
    // 1000 / 365 = 498.
    to.number((to.date.dayOfYear - 1) * 1000 / to.date.daysInYear(), 3);
    to.text(".");
    // The tenth of the day, from 0 to 9; noon gives 43200 / 8640 = 5.
    return to.number(to.date.secondOfDay / 8640);
}

// `dayStart` is the second of the day at which the day number changes.
int WriteJulianDay(DateWriter& to, int64_t dayStart) {
    constexpr int64_t kScale = 100'000'000;
    // With a day that starts at noon, midnight is 43200 seconds too early: the floor gives -1 and
    // the remainder 43200, so the number is that of the day before, plus one half.
    int64_t day = to.date.julianDay + FloorDiv(to.date.secondOfDay - dayStart, kSecondsPerDay);
    int64_t seconds = FloorMod(to.date.secondOfDay - dayStart, kSecondsPerDay);
    // The fraction counts upwards from the floor, but a negative decimal counts away from zero.
    // Day -3 with a quarter is -2.75: the day becomes 2 and the seconds 86400 - 21600 = 64800. The
    // sign is written apart, since day -1 becomes 0 and would lose it.
    if (day < 0 && seconds != 0) {
        to.text("-");
        day = -(day + 1);
        seconds = kSecondsPerDay - seconds;
    }
    to.number(day);

    // Rounded to the nearest of eight digits. Even the last second of a day gives 99998843, so
    // this never carries into the day.
    std::string fraction = StrFormat(".%08d", (seconds * kScale + kSecondsPerDay / 2) / kSecondsPerDay);
    // Drops trailing zeros but keeps the point and one digit: ".50000000" becomes ".5", and
    // ".00000000" becomes ".0".
    fraction.resize(std::max<size_t>(2, fraction.find_last_not_of('0') + 1));
    return to.text(fraction);
}

// The locale's own eras, rows {start name startYear}, take the place of centuries.
int WriteLocaleEra(DateWriter& to, bool yearOfEra) {
    // A catalog without the table is treated like one with an empty table: the groups fall back to
    // the plain century and year.
    Kob_Obj* table = ClockMCFind(to.catalog, "LOCALE_ERAS");
    auto eras = table ? ListElements(to.interp, table) : ListView();
    if (!eras) return KOB_ERROR;
    if (eras->empty()) return to.number(yearOfEra ? YearOfCentury(to.date) : Century(to.date), 2);

    // Eras are found by local time, with three elements to a row.
    auto era = LookupLastTransition(to.interp, *eras, to.date.localSeconds, 3);
    if (!era) return KOB_ERROR;
    if (!yearOfEra) return to.text(Str(era->row[1]));
    auto startYear = GetInt(to.interp, era->row[2]);
    if (!startYear) return KOB_ERROR;
    int64_t year = to.date.year - *startYear;
    // With a start year of 1988, 1995 is year 7 and is looked up among the numerals. Years outside
    // 0 to 99 are written in digits.
    return year >= 0 && year < 100 ? to.name("LOCALE_NUMERALS", year) : to.number(year, 2);
}

constexpr FormatGroup Named(const char* names, int64_t (*index)(Moment), const char* list = "LOCALE_NUMERALS") {
    return {.names = names, .value = index, .list = list};
}

constexpr FormatGroup Written(const char* names, int (*write)(DateWriter&)) { return {.names = names, .write = write}; }

// FindGroup returns the first row that has the name. TakeFormatPiece looks for two letters only
// after %E or %O, so any other name must be a single letter.
constexpr FormatGroup kGroups[] = {
    {"d", DayOfMonth, 2},
    {"e", DayOfMonth, 2, ' '},
    {"m", Month, 2},
    {"N", Month, 2, ' '},
    {"y", YearOfCentury, 2},
    {"Y", [](Moment date) { return date.year; }, 4},
    {"C", Century, 2},
    {"H", Hour, 2},
    {"k", Hour, 2, ' '},
    {"I", HourOfTwelve, 2},
    {"l", HourOfTwelve, 2, ' '},
    {"M", Minute, 2},
    {"S", Second, 2},
    {"u", DayFromMonday},
    {"w", DayFromSunday},
    {"U", WeekFromSunday, 2},
    {"W", WeekFromMonday, 2},
    {"V", [](Moment date) { return date.iso8601Week; }, 2},
    {"g", [](Moment date) { return date.iso8601Year % 100; }, 2},
    {"G", [](Moment date) { return date.iso8601Year; }, 4},
    {"j", [](Moment date) { return date.dayOfYear; }, 3},
    {"J", [](Moment date) { return date.julianDay; }, 7},
    {"s", [](Moment date) { return date.seconds; }},
    {"Es", [](Moment date) { return date.localSeconds; }},

    Named("b h", MonthIndex, "MONTHS_ABBREV"),
    Named("B", MonthIndex, "MONTHS_FULL"),
    Named("a", DayFromSunday, "DAYS_OF_WEEK_ABBREV"),
    Named("A", DayFromSunday, "DAYS_OF_WEEK_FULL"),
    Named("Od Oe", DayOfMonth),
    Named("Om", Month),
    Named("Oy", YearOfCentury),
    Named("OH Ok", Hour),
    Named("OI Ol", HourOfTwelve),
    Named("OM", Minute),
    Named("OS", Second),
    Named("Ou", DayFromMonday),
    Named("Ow", DayFromSunday),

    Written("p", WriteUpperMeridian),
    Written("P", WriteMeridian),
    Written("z", [](DateWriter& to) { return to.text(OffsetName(to.date.tzOffset)); }),
    Written("Z", [](DateWriter& to) { return to.text(Str(to.date.tzName)); }),
    Written("n", [](DateWriter& to) { return to.text("\n"); }),
    Written("t", [](DateWriter& to) { return to.text("\t"); }),
    Written("Q", WriteStardate),
    Written("EE", [](DateWriter& to) { return to.message(to.date.era == Era::BCE ? "BCE" : "CE"); }),
    Written("EC", [](DateWriter& to) { return WriteLocaleEra(to, false); }),
    Written("Ey", [](DateWriter& to) { return WriteLocaleEra(to, true); }),
    Written("EJ", [](DateWriter& to) { return WriteJulianDay(to, 0); }),
    Written("Ej", [](DateWriter& to) { return WriteJulianDay(to, kSecondsPerDay / 2); }),
};

// Splits a format on its first use and keeps the tokens in the storage. Their texts are views into
// `format.text`, which therefore must not change or move while the tokens exist.
const std::vector<FormatToken>& ClockGetOrParseFmtFormat(ClockFmtScnStorage& format) {
    if (format.formatTokens) return *format.formatTokens;
    auto& tokens = format.formatTokens.emplace();
    for (std::string_view rest = format.text; !rest.empty();) {
        FormatPiece piece = TakeFormatPiece(rest, [](std::string_view group) { return !!FindGroup(kGroups, group); });
        // Plain text has an empty group, which no row matches, so its token gets a null group and
        // WriteToken copies it as it is.
        tokens.push_back({FindGroup(kGroups, piece.group), piece.text});
    }
    return tokens;
}

int WriteToken(DateWriter& to, const FormatToken& token) {
    const FormatGroup* group = token.group;
    if (!group) return to.text(token.text);
    if (group->write) return group->write(to);
    int64_t value = group->value(to.date);
    return group->list ? to.name(group->list, value) : to.number(value, group->width, group->fill);
}

}  // namespace

Kob_Obj* ClockFormat(Interp* interp, Catalog& catalog, Kob_Obj* format, const ClockDateFields& date) {
    // Held until the end of the function, because the loop reads tokens and text that live in this
    // storage.
    ClockFormatRef localized = ClockLocalizeFormat(interp, catalog, format);
    if (!localized) return nullptr;
    DateWriter formatter{interp, catalog, date};
    for (const FormatToken& token : ClockGetOrParseFmtFormat(*localized)) {
        // The text written so far is dropped with the writer, so the caller sees either a whole
        // result or only the error.
        if (WriteToken(formatter, token) != KOB_OK) return nullptr;
    }
    return formatter.out.toObj();
}
