// The "arithseries" type. A series is a run of terms of a progression, forwards or backwards; slicing and reversing
// only choose another run, so they can neither overflow nor round differently.
#include "values/kobArithSeries.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/kobDString.h"
#include "values/kobListObj.h"
#include "values/kobNumberObj.h"
#include "values/kobNumberText.h"
#include "values/kobStringObj.h"

namespace {

// Longer than any series may be.
constexpr Kob_WideInt kTooLong = Kob_WideInt{KOB_SIZE_MAX} + 1;

// Negates after the conversion to unsigned, because the smallest wide integer has no positive
// counterpart: for -2^63 this gives 2^63 without overflow.
Kob_WideUInt Magnitude(Kob_WideInt number) {
    return number < 0 ? -static_cast<Kob_WideUInt>(number) : static_cast<Kob_WideUInt>(number);
}

// How many whole steps lead from `from` without passing `to`; none at all when they lead away from it.
std::optional<Kob_WideUInt> StepsBetween(Kob_WideInt from, Kob_WideInt to, Kob_WideInt step) {
    // Swapping lets one subtraction serve both directions: 10 down to 1 by -3 becomes (10 - 1) / 3
    // = 3 steps.
    if (step < 0) std::swap(from, to);
    if (to < from) return std::nullopt;
    // The difference is taken unsigned because it can exceed the signed range, as it does between
    // the two extremes. The step must not be zero.
    return (static_cast<Kob_WideUInt>(to) - static_cast<Kob_WideUInt>(from)) / Magnitude(step);
}

// The decimal places of the shortest text of a double.
int ArithSeriesDigits(double number) {
    char buffer[KOB_DOUBLE_SPACE];
    std::string_view text(buffer, KobFormatDouble(buffer, number));
    std::string_view mantissa = text.substr(0, text.find('e'));
    // For "1.5e-07" the mantissa has 1 decimal place and the exponent is -7, which makes 1 + 7 = 8
    // places. A positive exponent takes places away, down to none.
    int exponent = mantissa.size() < text.size() ? atoi(buffer + mantissa.size() + 1) : 0;
    size_t point = mantissa.find('.');
    int fraction = point == mantissa.npos ? 0 : SizeOf(mantissa.substr(point + 1));
    return std::max(fraction - exponent, 0);
}

// The power of ten that makes all three whole.
double ScaleFor(double a, double b, double c) {
    return std::pow(10.0, std::max({ArithSeriesDigits(a), ArithSeriesDigits(b), ArithSeriesDigits(c)}));
}

// Removes the noise of binary fractions: 3 * 0.1 gives 0.30000000000000004, and with a scale of 10
// it becomes 3 / 10 = 0.3. If scaling overflows, the number is kept as it is.
double RoundTo(double scale, double number) {
    return std::isfinite(number * scale) ? std::round(number * scale) / scale : number;
}

// The rule that gives term n, without any bounds. One of the two pairs of start and step is in
// use, as `isDouble` says.
struct Progression {
    bool isDouble = false;
    Kob_WideInt start = 0;
    Kob_WideInt step = 1;
    double realStart = 0;
    double realStep = 1;
    double scale = 1;  // the terms are rounded to its decimal places

    Kob_WideInt integerTerm(Kob_Size n) const {
        // Unsigned arithmetic wraps, so a negative step works and no intermediate product
        // overflows: start 10, step -3, n = 2 gives 4. NewSeries has checked that the true result
        // fits.
        return static_cast<Kob_WideInt>(static_cast<Kob_WideUInt>(start) + n * static_cast<Kob_WideUInt>(step));
    }
    // Computed from n and not by repeated addition, so rounding errors do not pile up along the
    // series.
    double realTerm(Kob_Size n) const { return RoundTo(scale, n * realStep + realStart); }
    Kob_Obj* newTerm(Kob_Size n) const { return isDouble ? NewDouble(realTerm(n)) : NewInt(integerTerm(n)); }
};

// Chooses `len` terms, beginning with number `first` and moving by `direction`, which is 1 or -1.
// For the terms 0 to 9, elements 2 to 4 are {first 2, direction 1, len 3}, and their reverse is
// {first 4, direction -1, len 3}.
struct Run {
    Progression terms;
    Kob_Size first = 0;
    Kob_Size direction = 1;
    Kob_Size len = 0;

    Kob_Size termAt(Kob_Size index) const { return first + index * direction; }
    Kob_Obj* newElement(Kob_Size index) const { return terms.newTerm(termAt(index)); }
    // Takes a double so that a huge or negative estimate can be tested before it is cast to a
    // Kob_Size. A NaN fails both comparisons.
    bool hasTerm(double n) const { return (n - first) * direction >= 0 && (n - first) * direction < len; }
};

struct ArithSeries {
    Run run;
    ObjRef elements;  // a plain list, once somebody has needed them all
};

const Run& RunOf(const Kob_Obj* series) { return Rep<ArithSeries>(series)->run; }

Kob_Obj* SetRun(Kob_Obj* value, const Run& run) {
    // The new representation starts without an expanded list, since a list made for another run
    // would hold the wrong elements.
    SetRep(value, kobArithSeriesType, new ArithSeries{run});
    return value;
}

// The series itself with another run, or a new one if others hold it.
Kob_Obj* WithRun(Kob_Obj* series, const Run& run) {
    if (IsShared(series)) return SetRun(AllocObj(nullptr), run);
    // The old text describes the old run, so it has to go.
    DropStringRep(series);
    return SetRun(series, run);
}

void FreeArithSeriesInternalRep(Kob_Obj* series) { delete Rep<ArithSeries>(series); }
// The copy gets the run but not the expanded list; it makes its own if one is needed.
void DupArithSeriesInternalRep(Kob_Obj* source, Kob_Obj* copy) { SetRun(copy, RunOf(source)); }
// No text is ever turned into a series. They come from KobNewArithSeriesObj, from a copy, or from
// another run of an existing one.
int SetArithSeriesFromAny(Kob_Interp*, Kob_Obj*) { Panic("SetArithSeriesFromAny: should never be called"); }

void UpdateStringOfArithSeries(Kob_Obj* series) {
    const Run& run = RunOf(series);
    // Each term takes at least one digit and a separator, so a longer series could not have its
    // text within the size limit.
    if (run.len > KOB_SIZE_MAX / 2) PanicTooLarge();
    DString text;
    for (Kob_Size i = 0; i < run.len; i++) {
        char buffer[KOB_DOUBLE_SPACE];
        Kob_Size length = run.terms.isDouble ? KobFormatDouble(buffer, run.terms.realTerm(run.termAt(i)))
                                             : KobFormatInt(buffer, run.terms.integerTerm(run.termAt(i)));
        if (i > 0) text += ' ';
        text += TextView(buffer, length);
    }
    SetStringRep(series, text);
}

Kob_Size ArithSeriesLength(Kob_Obj* series) { return RunOf(series).len; }

// An index outside the series is no error: the element is null and the code is still KOB_OK.
int ArithSeriesIndex(Kob_Interp*, Kob_Obj* series, Kob_Size index, Kob_Obj** element) {
    const Run& run = RunOf(series);
    *element = index >= 0 && index < run.len ? run.newElement(index) : nullptr;
    return KOB_OK;
}

int ArithSeriesSlice(Kob_Interp*, Kob_Obj* series, Kob_Size from, Kob_Size to, Kob_Obj** slice) {
    const Run& run = RunOf(series);
    // The bounds are clamped before use, so a slice reaching past either end is shortened, and one
    // with nothing left becomes an empty value. On a reversed series 9 to 0, elements 2 to 4 start
    // at term 7 and give 7, 6, 5.
    from = std::max(from, 0);
    to = std::min(to, run.len - 1);
    *slice = to < from ? NewObj() : WithRun(series, {run.terms, run.termAt(from), run.direction, to - from + 1});
    return KOB_OK;
}

int ArithSeriesReverse(Kob_Interp*, Kob_Obj* series, Kob_Obj** reversed) {
    // A series has at least one element, because empty results are ordinary empty values, so the
    // last term exists. The new Run is a copy, which matters because WithRun may replace the
    // representation that `run` refers to.
    const Run& run = RunOf(series);
    *reversed = WithRun(series, {run.terms, run.termAt(run.len - 1), -run.direction, run.len});
    return KOB_OK;
}

// The array belongs to the list cached in the series, so it is not the caller's to free.
int ArithSeriesGetElements(Kob_Interp* interp, Kob_Obj* series, Kob_Size* objc, Kob_Obj*** objv) {
    Kob_Obj* elements = ExpandedSeries(interp, series);
    return elements ? Kob_ListObjGetElements(interp, elements, objc, objv) : KOB_ERROR;
}

// The number of the term that the candidate would be, or of the one before it; negative when there is none.
double TermNear(const Progression& terms, Kob_Obj* candidate) {
    if (terms.isDouble) {
        auto number = GetDouble(nullptr, candidate);
        // Division can land just below the right number: 0.3 / 0.1 gives 2.9999999999999996, which
        // is cut to 2. ArithSeriesInOperation therefore also tries the next term.
        return number ? std::trunc((*number - terms.realStart) / terms.realStep) : -1;
    }
    auto number = GetWide(nullptr, candidate);
    auto steps = number ? StepsBetween(terms.start, *number, terms.step) : std::nullopt;
    return steps ? static_cast<double>(*steps) : -1;
}

int ArithSeriesInOperation(Kob_Interp*, Kob_Obj* candidate, Kob_Obj* series, int* found) {
    Run run = RunOf(series);  // a copy, because the candidate may be the series, and is about to be converted
    auto isCandidate = [&](double n) {
        if (!run.hasTerm(n)) return false;
        // The estimate only names a term that might match; the texts decide. A candidate between
        // two terms is rejected here.
        return BriefText(ObjRef(run.terms.newTerm(static_cast<Kob_Size>(n)))) == BriefText(candidate);
    };
    double near = TermNear(run.terms, candidate);
    *found = isCandidate(near) || (run.terms.isDouble && isCandidate(near + 1));
    return KOB_OK;
}

// What the operands of a series say. Big integers are not among them.
struct Operand {
    Kob_WideInt integer = 0;
    double real = 0;
};

// A missing operand leaves the default that the caller put in `operand`. False means that the
// value is unusable and the interpreter holds the message.
bool ReadOperand(Kob_Interp* interp, Kob_Obj* value, bool useDoubles, Operand& operand) {
    if (!value) return true;
    auto number = GetNumber(interp, value);
    if (!number || (number->kind == NumberKind::Big && !GetWide(interp, value))) return false;
    operand.real = number->toDouble();
    if (number->kind == NumberKind::Int) {
        operand.integer = number->wide;
    } else if (std::fabs(operand.real) < 0x1p63) {
        operand.integer = static_cast<Kob_WideInt>(operand.real);
    } else if (!useDoubles) {
        FailIntegerOverflow(interp);
        return false;
    }
    return true;
}

Kob_WideInt IntegerLength(const Progression& terms, Kob_WideInt end) {
    auto steps = StepsBetween(terms.start, end, terms.step);
    // The cap is applied before the cast and the addition, so neither can overflow. From 1 to 10
    // by 3 there are 3 steps and so 4 terms; an end on the wrong side gives 0.
    return steps ? static_cast<Kob_WideInt>(std::min<Kob_WideUInt>(*steps, kTooLong)) + 1 : 0;
}

// Dividing whole numbers is exact where dividing the decimal fractions is not.
std::optional<Kob_WideInt> RealLength(Kob_Interp* interp, const Progression& terms, double end) {
    // From 0 to 0.3 by 0.1 with a scale of 10, this is 3 / 1 + 1 = 4 terms, where the unscaled
    // division would find 3. `terms.scale` must be set before the call.
    double span = std::round(end * terms.scale) - std::round(terms.realStart * terms.scale);
    double step = std::round(terms.realStep * terms.scale);
    // Scaling very large operands can overflow to infinity; the plain values are used then.
    if (!std::isfinite(span) || !std::isfinite(step)) {
        span = end - terms.realStart;
        step = terms.realStep;
    }
    double length = std::floor(span / step) + 1;
    // An infinite step would otherwise pass as a series of one term, since dividing a finite span
    // by it gives 0.
    if (std::isnan(length) || std::isinf(step)) {
        constexpr const char* kMessage = "domain error: argument not in valid range";
        return Fail(interp, {"ARITH", "DOMAIN", kMessage}, "%s", kMessage);
    }
    // The clamp keeps the cast defined. An infinite length becomes kTooLong, which NewSeries
    // refuses, and a negative one becomes 0.
    return static_cast<Kob_WideInt>(std::clamp(length, 0.0, static_cast<double>(kTooLong)));
}

// With no end given, the last term is worked out and its decimals count as well. It is rounded
// first: 4 terms from 0 by 0.1 end at 0.30000000000000004, whose digits would make the scale
// useless, while 0.3 gives 10.
double ScaleForLength(const Progression& terms, Kob_WideInt length) {
    auto count = static_cast<double>(length);
    double end =
        RoundTo(ScaleFor(terms.realStart, count, terms.realStep), (count - 1) * terms.realStep + terms.realStart);
    return ScaleFor(terms.realStart, end, terms.realStep);
}

Kob_Obj* NewSeries(Kob_Interp* interp, const Progression& terms, Kob_WideInt length) {
    if (length > KOB_SIZE_MAX) return FailListTooLong(interp);
    // Nothing is left to describe, so the result is an ordinary empty value and not a series.
    if (length <= 0) return NewObj();
    // Counts the terms that fit between the start and the limit of the wide integers. Starting one
    // below the maximum with a step of 1, only 2 fit, so a length of 3 is refused. This check is
    // what lets integerTerm ignore overflow.
    if (!terms.isDouble && IntegerLength(terms, terms.step > 0 ? INT64_MAX : INT64_MIN) < length) {
        FailIntegerOverflow(interp);
        return nullptr;
    }
    return SetRun(AllocObj(nullptr), {.terms = terms, .len = static_cast<Kob_Size>(length)});
}

}  // namespace

const Kob_ObjType kobArithSeriesType = {
    .name = "arithseries",
    .freeIntRepProc = FreeArithSeriesInternalRep,
    .dupIntRepProc = DupArithSeriesInternalRep,
    .updateStringProc = UpdateStringOfArithSeries,
    .setFromAnyProc = SetArithSeriesFromAny,
    .version = KOB_OBJTYPE_LIST_LIKE,
    .lengthProc = ArithSeriesLength,
    .indexProc = ArithSeriesIndex,
    .sliceProc = ArithSeriesSlice,
    .reverseProc = ArithSeriesReverse,
    .getElementsProc = ArithSeriesGetElements,
    .inOperProc = ArithSeriesInOperation,
};

// Any operand may be null: the start defaults to 0, and the step to 1 or, when the end lies below
// the start, to -1. A given length decides the count even if there is an end; with neither, the
// result is empty. Null means an error, reported in the interpreter.
Kob_Obj* KobNewArithSeriesObj(Kob_Interp* interp, bool useDoubles, Kob_Obj* start, Kob_Obj* end, Kob_Obj* step,
                              Kob_Obj* length) {
    Operand from, to, by{1, 1.0};
    if (!ReadOperand(interp, start, useDoubles, from) || !ReadOperand(interp, step, useDoubles, by)) return nullptr;
    // A zero step would never advance, and StepsBetween would divide by it. In an integer series a
    // step of 0.5 is cut to 0 and ends here too.
    if (useDoubles ? by.real == 0 : by.integer == 0) return NewObj();
    if (!ReadOperand(interp, end, useDoubles, to)) return nullptr;
    if (end && !step && (useDoubles ? to.real <= from.real : to.integer < from.integer)) by = {-1, -1.0};

    auto count = length ? GetWide(interp, length) : 0;
    if (!count) return nullptr;
    Progression terms{useDoubles, from.integer, by.integer, from.real, by.real};
    // The scale comes before the count because RealLength divides by means of it.
    if (useDoubles) terms.scale = end ? ScaleFor(from.real, to.real, by.real) : ScaleForLength(terms, *count);
    if (end && !length) count = useDoubles ? RealLength(interp, terms, to.real) : IntegerLength(terms, to.integer);
    return count ? NewSeries(interp, terms, *count) : nullptr;
}

// Makes the plain list on first use and keeps it in the series, so later calls return the same
// one. The series owns the list; a caller that wants it for longer must take its own reference.
// Returns null on failure.
Kob_Obj* ExpandedSeries(Kob_Interp* interp, Kob_Obj* series) {
    if (!HasType(series, kobArithSeriesType)) {
        return Fail(interp, {"KOB", "VALUE", "UNKNOWN"}, "value is not an arithseries");
    }
    auto& [run, elements] = *Rep<ArithSeries>(series);
    if (elements) return elements;
    elements = NewListWithRoom(interp, run.len);
    // The test of `elements` covers a list that could not be made; the loop is then skipped and
    // null is returned.
    for (Kob_Size i = 0; elements && i < run.len; i++) ListAppend(elements, run.newElement(i));
    return elements;
}
