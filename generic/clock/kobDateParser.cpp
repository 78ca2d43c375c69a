// Free-form dates. A text is a row of items in any order; the grammar is a table of their forms, and at each point
// the longest form that fits is taken.
//
// A form is spelled with the token kinds of kobDateLexer.h and four classes: # is a number of any length, ~ a sign,
// u a unit and l the word "last". It may end in ! and the kinds that must not come next.
#include <algorithm>

#include "base/kobUtf.h"
#include "clock/kobClockReading.h"
#include "clock/kobDateLexer.h"

namespace {

using Tokens = const DateToken*;

int SignOf(const DateToken& sign) { return sign.kind == '-' ? -1 : 1; }

// Minutes and seconds that the text leaves out become 0, so "5 pm" gives 5:00:00.
void SetTime(DateReading& date, int64_t hour, int64_t minutes = 0, int64_t second = 0) {
    date.hour = hour;
    date.minutes = minutes;
    date.second = second;
}

void SetMeridian(DateReading& date, const DateToken& word) { date.meridian = word.value ? Meridian::PM : Meridian::AM; }

void SetDate(DateReading& date, int64_t year, int64_t month, int64_t day) {
    date.year = year;
    date.month = month;
    date.dayOfMonth = day;
}

// Keeps the year that the reading already holds, since forms such as "3/15" do not name one.
void SetMonthDay(DateReading& date, int64_t month, int64_t day) { SetDate(date, date.year, month, day); }

// 20240315 splits into 2024, 3 and 15. A six-digit 240315 goes through the same divisions and
// leaves the year as 24.
void SetPackedDate(DateReading& date, Tokens t) {
    SetDate(date, t->value / 10000, t->value / 100 % 100, t->value % 100);
}

void SetPackedTime(DateReading& date, int64_t hhmmss) {
    SetTime(date, hhmmss / 10000, hhmmss / 100 % 100, hhmmss % 100);
}

// Turns minutes west into seconds east: 300 gives -18000. The clamp keeps the multiplication by 60
// inside 64 bits.
void SetZone(DateReading& date, int64_t minutesWest, bool daylight = false) {
    date.zoneOffset = -60 * std::clamp<int64_t>(minutesWest, INT32_MIN, INT32_MAX);
    date.daylightZone = daylight;
}

// Reads the number after the sign as hhmm, with east positive: +0530 gives 5 * 60 + 30 = 330.
// SetZone counts west, so the forms negate or subtract this.
int64_t SignedMinutes(Tokens sign) { return SignOf(*sign) * (sign[1].value / 100 * 60 + sign[1].value % 100); }

void SetWeekday(DateReading& date, int64_t ordinal, const DateToken& day) {
    date.weekdayOrdinal = ordinal;
    date.dayOfWeek = day.value;
}

// Here "next" counts as 1, while for a weekday it counts as 2.
void SetOrdinalMonth(DateReading& date, int64_t ordinal, const DateToken& month) {
    date.monthOrdinal = ordinal;
    date.ordinalMonth = month.value;
}

// Relative items add up instead of replacing one another. The value of the unit token scales the
// count, and a unit of neither months nor days goes to the seconds.
void AddUnits(DateReading& date, int64_t count, const DateToken& unit) {
    Offsets& by = date.relative;
    int64_t& total = unit.kind == DATE_MONTH_UNIT ? by.months : unit.kind == DATE_DAY_UNIT ? by.days : by.seconds;
    int64_t amount;
    // A total of INT64_MIN counts as an overflow too, because "ago" negates the totals and that
    // value has no positive counterpart. The flag stays set and parsing goes on, so it is for the
    // caller to look at it.
    date.overflowed |= __builtin_mul_overflow(count, unit.value, &amount) ||
                       __builtin_add_overflow(total, amount, &total) || total == INT64_MIN;
    if (date.overflowed) total = 0;
}

// Digits after a point, as seconds of that part of a day. Those beyond the twelfth cannot matter.
int64_t DayFraction(const DateToken& digits) {
    int64_t value = digits.value, scale = 1;
    // Leading zeros count as places: .05 has the value 5 and the scale 100, which gives 4320
    // seconds. Stopping at twelve places keeps the product with the seconds of a day inside 64
    // bits.
    for (size_t place = 0; place < digits.digits; place++) {
        if (place < 12) {
            scale *= 10;
        } else {
            value /= 10;
        }
    }
    return value * kSecondsPerDay / scale;
}

// The digits before the point are years from 1946 and thousandths of a year. 41500.5 gives 1
// January 1987, then 500 * 365 / 1000 = 182 days and 43200 seconds as relative amounts.
void SetStardate(DateReading& date, Tokens t) {
    SetDate(date, t[1].value / 1000 + 1946, 1, 1);
    SetTime(date, 0);
    AddUnits(date, t[1].value % 1000 * (365 + IsGregorianLeapYear(date.year)) / 1000, {DATE_DAY_UNIT, 1});
    AddUnits(date, DayFraction(t[3]), {DATE_SECOND_UNIT, 1});
}

// A number on its own is the year once a date and a time are known, and otherwise a time.
uint32_t ReadBareNumber(DateReading& date, const DateToken& number) {
    if (date.has(PART_DATE) && date.has(PART_TIME) && !date.has(PART_RELATIVE)) {
        date.year = number.value;
        // The year is marked as given here and 0 is returned, because Apply would take a date part
        // for a second date.
        date.given |= PART_YEAR;
        return 0;
    }
    // The count of digits decides, not the value: 930 is 9:30 and 14 is 14:00, but 0005 is 0:05.
    number.digits > 2 ? SetTime(date, number.value / 100, number.value % 100) : SetTime(date, number.value);
    return PART_TIME;
}

// The function gets the first token that the shape matched, so its indices follow the shape: in
// "n-M-n" the year is t[4]. Whoever changes a shape has to renumber them.
struct Form {
    std::string_view shape;
    uint32_t parts;
    void (*apply)(DateReading& date, Tokens t);  // null for the bare number
};

using D = DateReading&;
constexpr uint32_t kMonthDay = PART_MONTH | PART_DAY;

// Between forms of equal length the earlier row wins. The guard in "nMn!:P" keeps "5 Mar 10:00"
// from taking 10 as the year: "nM" matches instead, and "n:n" follows.
constexpr Form kForms[] = {
    {"nP", PART_TIME, [](D d, Tokens t) { SetTime(d, t[0].value), SetMeridian(d, t[1]); }},
    {"n:n", PART_TIME, [](D d, Tokens t) { SetTime(d, t[0].value, t[2].value); }},
    {"n:nP", PART_TIME, [](D d, Tokens t) { SetTime(d, t[0].value, t[2].value), SetMeridian(d, t[3]); }},
    {"n:n:n", PART_TIME, [](D d, Tokens t) { SetTime(d, t[0].value, t[2].value, t[4].value); }},
    {"n:n:nP", PART_TIME, [](D d, Tokens t) { SetTime(d, t[0].value, t[2].value, t[4].value), SetMeridian(d, t[5]); }},

    {"Z", PART_ZONE, [](D d, Tokens t) { SetZone(d, t[0].value); }},
    {"Zd", PART_ZONE, [](D d, Tokens t) { SetZone(d, t[0].value, true); }},
    {"D", PART_ZONE, [](D d, Tokens t) { SetZone(d, t[0].value, true); }},
    {"4~n", PART_ZONE, [](D d, Tokens t) { SetZone(d, t[0].value - SignedMinutes(t + 1)); }},
    {"2~n", PART_ZONE, [](D d, Tokens t) { SetZone(d, t[0].value - SignOf(t[1]) * t[2].value * 60); }},
    {"~n", PART_ZONE, [](D d, Tokens t) { SetZone(d, -SignedMinutes(t)); }},

    {"W", PART_WEEKDAY, [](D d, Tokens t) { SetWeekday(d, 1, t[0]); }},
    {"W,", PART_WEEKDAY, [](D d, Tokens t) { SetWeekday(d, 1, t[0]); }},
    {"nW", PART_WEEKDAY, [](D d, Tokens t) { SetWeekday(d, t[0].value, t[1]); }},
    {"~nW", PART_WEEKDAY, [](D d, Tokens t) { SetWeekday(d, SignOf(t[0]) * t[1].value, t[2]); }},
    {"NW", PART_WEEKDAY, [](D d, Tokens t) { SetWeekday(d, 2, t[1]); }},

    {"NM", PART_ORDINAL_MONTH, [](D d, Tokens t) { SetOrdinalMonth(d, 1, t[1]); }},
    {"NnM", PART_ORDINAL_MONTH, [](D d, Tokens t) { SetOrdinalMonth(d, t[1].value, t[2]); }},
    {"lM", PART_ORDINAL_MONTH, [](D d, Tokens t) { SetOrdinalMonth(d, -1, t[1]); }},

    {"n/n", kMonthDay, [](D d, Tokens t) { SetMonthDay(d, t[0].value, t[2].value); }},
    {"n/n/n", PART_DATE, [](D d, Tokens t) { SetDate(d, t[4].value, t[0].value, t[2].value); }},
    {"n-M-n", PART_DATE, [](D d, Tokens t) { SetDate(d, t[4].value, t[2].value, t[0].value); }},
    {"Mn", kMonthDay, [](D d, Tokens t) { SetMonthDay(d, t[0].value, t[1].value); }},
    {"Mn,n", PART_DATE, [](D d, Tokens t) { SetDate(d, t[3].value, t[0].value, t[1].value); }},
    {"nM", kMonthDay, [](D d, Tokens t) { SetMonthDay(d, t[1].value, t[0].value); }},
    {"nMn!:P", PART_DATE, [](D d, Tokens t) { SetDate(d, t[2].value, t[1].value, t[0].value); }},
    {"E", PART_DATE, [](D d, Tokens) { SetDate(d, 1970, 1, 1); }},
    {"n-n-n", PART_DATE, [](D d, Tokens t) { SetDate(d, t[0].value, t[2].value, t[4].value); }},
    {"8", PART_DATE, SetPackedDate},
    {"6", PART_DATE, SetPackedDate},
    {"L6", PART_DATE | PART_TIME, [](D d, Tokens t) { SetPackedDate(d, t), SetPackedTime(d, t[1].value); }},
    {"Ln", PART_DATE | PART_TIME, [](D d, Tokens t) { SetPackedDate(d, t), SetPackedTime(d, t[1].value * 100); }},
    {"S#.#", PART_DATE | PART_TIME | PART_RELATIVE, SetStardate},

    {"u", PART_RELATIVE, [](D d, Tokens t) { AddUnits(d, 1, t[0]); }},
    {"#u", PART_RELATIVE, [](D d, Tokens t) { AddUnits(d, t[0].value, t[1]); }},
    {"~#u", PART_RELATIVE, [](D d, Tokens t) { AddUnits(d, SignOf(t[0]) * t[1].value, t[2]); }},
    {"Nu", PART_RELATIVE, [](D d, Tokens t) { AddUnits(d, 1, t[1]); }},
    {"N#u", PART_RELATIVE, [](D d, Tokens t) { AddUnits(d, t[1].value, t[2]); }},

    {"n", 0, nullptr},
};

// What may follow an ISO date, and a relative item, beside any other item.
constexpr Form kIsoTimes[] = {
    {"6!u", PART_TIME, [](D d, Tokens t) { SetPackedTime(d, t[0].value); }},
    {"T6", PART_TIME, [](D d, Tokens t) { SetPackedTime(d, t[1].value); }},
    {"Tn:n", PART_TIME, [](D d, Tokens t) { SetTime(d, t[1].value, t[3].value); }},
    {"Tn:n:n", PART_TIME, [](D d, Tokens t) { SetTime(d, t[1].value, t[3].value, t[5].value); }},
};

// Negates what has been added up so far, so "1 month 2 days ago" turns both back, while an item
// after it counts forward again. It fits just behind a relative item; elsewhere the word is a
// syntax error.
constexpr Form kAgo[] = {
    {"A", 0,
     [](D d, Tokens) {
         d.relative = {-d.relative.months, -d.relative.days, -d.relative.seconds};
     }},
};

// The test for PART_RELATIVE is for equality, which leaves out the stardate with its further
// parts. The ISO dates are known by their spelling, so a shape changed in kForms must be changed
// here as well.
std::span<const Form> SequelsOf(const Form& form) {
    if (form.parts == PART_RELATIVE) return kAgo;
    if (form.shape == "8" || form.shape == "6" || form.shape == "n-n-n") return kIsoTimes;
    return {};
}

bool Fits(char symbol, const DateToken& token) {
    auto among = [&](std::string_view kinds) { return kinds.find(token.kind) != kinds.npos; };
    switch (symbol) {
        // Six and eight digits are kinds of their own, yet before a unit they are still a count,
        // as in "100000 seconds".
        case '#': return among("n68");
        case '~': return among("+-");
        case 'u': return among("mys");
        case 'l': return token.kind == DATE_NUMBER && token.value < 0;
        default: return token.kind == symbol;
    }
}

class Parser {
public:
    Parser(std::string_view input, DateReading& date) : input_(input), tokens_(LexDate(input)), date_(date) {}

    int parse(Interp* interp) {
        // A text without items has DATE_END as its first token, so it succeeds and leaves the
        // reading as it was.
        for (std::span<const Form> sequels; next_->kind != DATE_END;) {
            const Form* form = Longest(sequels);
            // The sequels come first, even where the table has a longer form. After 20240315,
            // 143005 is thus a time, though the table would read it as a second date.
            if (!form) form = Longest(kForms);
            if (!form) {
                return Fail(interp, {"KOB", "VALUE", "DATE", "PARSE"}, "syntax error (characters %d-%d)",
                            CharsBefore(furthest_->first), CharsBefore(furthest_->last));
            }
            if (const char* repeated = Apply(*form)) {
                return Fail(interp, {"KOB", "VALUE", "DATE", "MULTIPLE"}, "more than one %s in string", repeated);
            }
            sequels = SequelsOf(*form);
        }
        return KOB_OK;
    }

private:
    Kob_Size CharsBefore(size_t byte) const { return CountChars(input_.substr(0, std::min(byte, input_.size()))); }

    static size_t LengthOf(const Form& form) { return std::min(form.shape.find('!'), form.shape.size()); }

    bool FitsHere(const Form& form) {
        // No shape contains the kind of DATE_END, so matching stops there at the latest. The token
        // after a full match therefore exists, and the forbidden kinds can be tested on it.
        size_t length = LengthOf(form), matched = 0;
        while (matched < length && Fits(form.shape[matched], next_[matched])) matched++;
        // Forms that fail move this on as well, so a syntax error points at the token where the
        // most promising form broke off, not at the start of the item.
        furthest_ = std::max(furthest_, next_ + matched);
        std::string_view forbidden = form.shape.substr(length);
        return matched == length && std::none_of(forbidden.begin(), forbidden.end(),
                                                 [&](char symbol) { return Fits(symbol, next_[length]); });
    }

    const Form* Longest(std::span<const Form> forms) {
        const Form* best = nullptr;
        for (const Form& form : forms) {
            if (FitsHere(form) && (!best || LengthOf(form) > LengthOf(*best))) best = &form;
        }
        return best;
    }

    // Returns the name of a part that has now been given twice, or null.
    const char* Apply(const Form& form) {
        // Relative items are missing here because they may be repeated.
        static constexpr std::pair<uint32_t, const char*> kSingleParts[] = {
            {PART_DATE, "date"},
            {PART_TIME, "time of day"},
            {PART_ZONE, "time zone"},
            {PART_WEEKDAY, "weekday"},
            {PART_ORDINAL_MONTH, "ordinal month"},
        };
        Tokens tokens = std::exchange(next_, next_ + LengthOf(form));
        uint32_t parts = form.apply ? form.parts : ReadBareNumber(date_, *tokens);
        if (form.apply) form.apply(date_, tokens);
        for (auto [part, name] : kSingleParts) {
            if ((parts & part) && date_.has(part)) return name;
        }
        // Must follow the check above, which compares the new parts with those of earlier items.
        // By then the form has already written its values, so a failed parse leaves a partly
        // filled reading.
        date_.given |= parts;
        return nullptr;
    }

    std::string_view input_;
    std::vector<DateToken> tokens_;
    DateReading& date_;
    // Points into tokens_, which has to be declared before it and must not change afterwards.
    Tokens next_ = tokens_.data();
    Tokens furthest_ = next_;  // the first token that no form has got past
};

}  // namespace

int ClockFreeScan(Interp* interp, std::string_view input, DateReading& reading) {
    return Parser(input, reading).parse(interp);
}
