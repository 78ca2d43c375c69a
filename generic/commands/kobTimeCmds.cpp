// time and timerate.
#include "commands/kobTimeCmds.h"

#include <algorithm>

#include "base/kobRef.h"
#include "base/kobTime.h"
#include "compile/kobByteCode.h"
#include "execute/kobExecute.h"
#include "interp/kobEval.h"
#include "values/kobChoice.h"
#include "values/kobListObj.h"
#include "values/kobNumberObj.h"

namespace {

// This is both the count that applies when the caller sets none and the ceiling that the
// arithmetic below is checked against.
constexpr Kob_WideInt kNoLimit = INT64_MAX;
// Two 64-bit figures can't give a quotient this large, so the std::min in MeasureAndReport takes
// the first real measurement over it. As a power of two it is exact in a double, which lets
// Kob_TimeRateObjCmd test for it with ==.
constexpr double kUnmeasuredOverhead = 0x1p64;
// Compared exactly: a request whose overhead equals this has storedOverhead subtracted instead.
constexpr double kUseStoredOverhead = -1.0;

// The microseconds that an empty run costs, as the last calibration in this process found.
double storedOverhead = 0;

Kob_WideInt Now() { return InMicroseconds(CurrentTime()); }

// The words of one timerate call, parsed. The time stays optional because its absence means two
// things: a default time for a plain measurement, but a full calibration with -calibrate.
struct RateRequest {
    // Borrowed from the command's words, with no reference of its own, so a request must not
    // outlive the call that it came from.
    Kob_Obj* script = nullptr;
    bool direct = false;
    bool calibrate = false;
    double overhead = kUseStoredOverhead;
    std::optional<Kob_WideInt> milliseconds;
    Kob_WideInt maxCount = kNoLimit;
};

// Repeat fills this in, and SubtractOverhead then lowers the elapsed time in place, so what the
// figures are built from depends on how far MeasureAndReport has got.
struct Measurement {
    Kob_WideInt count = 0;
    Kob_WideInt elapsed = 0;  // microseconds
};

// Decides how many runs to make before reading the clock again: a fraction of those that should still fit, and a larger
// fraction the steadier their time has proved.
class Pacer {
public:
    // With 10 runs in 20 µs and 1000000 µs left, the average of 2 exceeds the estimate of 1,
    // caution stays at its ceiling of 50, and the next batch is 1000000 / 2 / 50 + 1 = 10001 runs.
    Kob_WideInt runsUntilNextCheck(const Measurement& soFar, Kob_WideInt timeLeft) {
        if (soFar.count < kWarmUpRuns) return 1;
        // Rounds down, so runs shorter than a microsecond average 0. That does no harm to the
        // division below: the estimate starts at 1 and only ever rises.
        Kob_WideInt average = soFar.elapsed / soFar.count;
        if (average > estimate_) {
            estimate_ = average;
            caution_ = std::min(caution_ + 1, kMostCaution);
        } else {
            // An average below half the estimate halves the caution, and any other that isn't
            // above it takes off one. With an estimate of 10 and a caution of 50, an average of 4
            // gives 25 and one of 5 gives 49. The estimate itself is not lowered.
            caution_ = std::max(average < estimate_ / 2 ? caution_ / 2 : caution_ - 1, kLeastCaution);
        }
        // The added 1 keeps the batch from being empty when little time is left: 30 / 2 / 50 is 0.
        // An empty batch would make no progress between two looks at the clock.
        return std::min(timeLeft / estimate_ / caution_ + 1, kLongestBatch);
    }

private:
    static constexpr Kob_WideInt kWarmUpRuns = 10;
    static constexpr Kob_WideInt kLongestBatch = 100000;
    static constexpr int kLeastCaution = 4;
    static constexpr int kMostCaution = 50;

    Kob_WideInt estimate_ = 1;  // microseconds for a run
    int caution_ = kMostCaution;
};

// Repeats `run` for the time or the count. A break ends it early; any other unusual code is returned.
template <class Run>
int Repeat(Run run, Kob_WideInt milliseconds, Kob_WideInt maxCount, Measurement& result) {
    // Bounds the time so that turning milliseconds into microseconds can't overflow. A negative
    // time becomes 0, which still allows one run, as the clock is read only after a batch.
    constexpr Kob_WideInt longest = kNoLimit / 1000;
    Kob_WideInt duration = std::clamp<Kob_WideInt>(milliseconds, 0, longest) * 1000;
    Kob_WideInt start = Now();
    Pacer pacer;
    // A limit of zero or less makes no run at all and leaves the count at 0, which the reporting
    // functions have to allow for.
    for (Kob_WideInt batch = 1; result.count < maxCount;) {
        // Trims the batch to the runs still allowed: after 10 runs of at most 25, a batch of 100
        // ends at 25. Taking the minimum before adding also keeps the sum from overflowing.
        Kob_WideInt batchEnd = result.count + std::min(batch, maxCount - result.count);
        while (result.count < batchEnd) {
            // Counted before it runs, so the run that breaks is part of the count.
            result.count++;
            int code = run();
            if (code == KOB_BREAK) {
                // Zeroing both limits ends the inner and the outer loop, yet still passes through
                // the clock reading below, so a measurement ended by a break has its elapsed time.
                batchEnd = maxCount = 0;
            } else if (code != KOB_OK && code != KOB_CONTINUE) {
                return code;
            }
        }
        // A clock that was set back would give a negative time, so that counts as none.
        result.elapsed = std::max<Kob_WideInt>(Now() - start, 0);
        if (result.elapsed >= duration) break;
        batch = pacer.runsUntilNextCheck(result, duration - result.elapsed);
    }
    return KOB_OK;
}

// Repeats the script in one of two ways: -direct hands the script to the evaluator for each run,
// while otherwise it is compiled once and only its byte code is repeated.
int Measure(Interp* interp, const RateRequest& request, Kob_WideInt milliseconds, Measurement& result) {
    Kob_ResetResult(interp);
    if (request.direct) {
        auto evaluate = [&] { return KobEvalObjEx(interp, request.script, 0, nullptr, 0); };
        return Repeat(evaluate, milliseconds, request.maxCount, result);
    }

    if (KobInterpReady(interp) != KOB_OK) return KOB_ERROR;
    // Compiled before Repeat first reads the clock, so compiling is not in the measured time. The
    // reference lasts until the last run is over.
    Ref<ByteCode, KobReleaseByteCode> code(KobCompileObj(interp, request.script, nullptr, 0));
    auto execute = [&] {
        // No run's result is wanted, as MeasureAndReport sets its own list as the result.
        interp->evalFlags |= EVAL_DISCARD_RESULT;
        return RunToCompletion(interp, [&] { return KobNRExecuteByteCode(interp, code); });
    };
    return Repeat(execute, milliseconds, request.maxCount, result);
}

// Gives fewer decimals as the whole part grows: 25 µs over 10 runs is 2.500000, and 12345 µs over
// 100 runs is 123.450. From a second per run on, it is a plain integer.
Kob_Obj* NewTimePerRun(const Measurement& measured) {
    if (measured.count == 0) return NewInt(0);
    Kob_WideInt whole = measured.elapsed / measured.count;
    if (whole > 999999) return NewInt(whole);
    int decimals = whole <= 9 ? 6 : whole <= 99 ? 4 : whole <= 999 ? 3 : whole <= 9999 ? 2 : 1;
    return ObjFormat("%.*f", decimals, static_cast<double>(measured.elapsed) / static_cast<double>(measured.count));
}

Kob_Obj* NewRate(const Measurement& measured) {
    if (measured.count == 0) return NewInt(0);
    // Avoids a division by zero when the runs took less than the clock can show, or when the
    // overhead used up all their time.
    Kob_WideInt elapsed = std::max<Kob_WideInt>(measured.elapsed, 1);
    // Above this count the product below would overflow, so the division goes first, at the cost
    // of the quotient's fraction.
    if (measured.count > kNoLimit / kMicrosPerSecond) return NewInt(measured.count / elapsed * kMicrosPerSecond);

    Kob_WideInt scaled = measured.count * kMicrosPerSecond;
    Kob_WideInt whole = scaled / elapsed;
    if (whole > 99999) return NewInt(whole);
    // Three runs in 2000000 µs give a whole part of 1, and so 1.500.
    return ObjFormat("%.*f",
                     whole <= 99    ? 3
                     : whole <= 999 ? 2
                                    : 1,
                     static_cast<double>(scaled) / static_cast<double>(elapsed));
}

// At 0.05 µs a run, 1000 runs that took 400 µs keep 350. At 0.5 µs the overhead would be 500, more
// than there is, and the elapsed time becomes 0 and not negative.
void SubtractOverhead(Measurement& measured, double overheadPerRun) {
    double total = overheadPerRun * static_cast<double>(measured.count);
    // Written as a negation so that NaN is turned away along with zero and negative overheads.
    if (!(total > 0)) return;
    // Compared as doubles before the cast, since casting a total beyond the integer's range would
    // be undefined.
    measured.elapsed -=
        total < static_cast<double>(measured.elapsed) ? static_cast<Kob_WideInt>(total) : measured.elapsed;
}

// Runs one measurement and sets the result to a flat list in which each figure is followed by its
// unit. If the script fails, its code is returned before the list is begun or storedOverhead is
// changed.
int MeasureAndReport(Interp* interp, const RateRequest& request, Kob_WideInt milliseconds) {
    Measurement measured;
    if (int code = Measure(interp, request, milliseconds, measured); code != KOB_OK) return code;

    Kob_Obj* result = NewList();
    auto add = [&](Kob_Obj* figure, const char* unit) {
        ListAppend(result, figure);
        ListAppend(result, unit);
    };
    // Without a single run there is no time per run to store, so such a calibration is reported
    // like a plain measurement.
    bool calibrated = request.calibrate && measured.count > 0;
    if (calibrated) {
        // Keeps the minimum, because whatever disturbs a run only makes it slower.
        storedOverhead =
            std::min(storedOverhead, static_cast<double>(measured.elapsed) / static_cast<double>(measured.count));
        add(NewDouble(storedOverhead), "µs/#-overhead");
    } else {
        SubtractOverhead(measured, request.overhead == kUseStoredOverhead ? storedOverhead : request.overhead);
    }
    add(NewTimePerRun(measured), "µs/#");
    add(NewInt(measured.count), "#");
    add(NewRate(measured), "#/sec");
    if (!calibrated) {
        double net = static_cast<double>(std::max<Kob_WideInt>(measured.elapsed, 1)) / 1000;
        add(measured.count > 0 ? ObjFormat("%.3f", net) : NewInt(0), "net-ms");
    }
    return Succeed(interp, result);
}

// Measures for ever longer times, until the least overhead seen hardly falls any more or the time is spent.
int CalibrateFully(Interp* interp, const RateRequest& request) {
    constexpr Kob_WideInt warmUp = 100, firstStep = 1000, budget = 5000;
    constexpr double settled = 0.9995;

    // Keeps an earlier calibration out of the warm-up, whose request leaves the overhead at its
    // default and thus uses the stored one.
    storedOverhead = 0;
    // This request omits the calibrate flag, so the warm-up can't set the overhead, and its report
    // is replaced by that of the first step.
    int code = MeasureAndReport(interp, {.script = request.script, .direct = request.direct}, warmUp);
    if (code != KOB_OK) return code;

    storedOverhead = kUnmeasuredOverhead;
    // The steps last 1000, 1250, 1562 and 1952 ms. The budget is checked only before a step, so
    // the four may take 5764 ms together.
    for (Kob_WideInt step = firstStep, spent = 0; spent < budget; spent += step, step += step / 4) {
        double previous = storedOverhead;
        code = MeasureAndReport(interp, request, step);
        // Stops at a drop of less than 0.05%: from 0.04 to 0.03999 the ratio is 0.99975. A step
        // without any drop doesn't stop the loop, and testing for the drop first also avoids
        // dividing by a previous value of 0.
        if (code != KOB_OK || (storedOverhead < previous && storedOverhead / previous > settled)) break;
    }
    return code;
}

// A positive time starts afresh; a negative one keeps the least overhead seen so far; zero forgets it.
int CalibrateFor(Interp* interp, const RateRequest& request, Kob_WideInt milliseconds) {
    if (milliseconds == 0) {
        storedOverhead = 0;
        return Succeed(interp, 0);
    }
    if (milliseconds > 0) storedOverhead = kUnmeasuredOverhead;
    // The lowest 64-bit integer has no positive counterpart, so it is raised by one before the
    // sign is turned. A time of -250 measures for 250 ms.
    return MeasureAndReport(interp, request, milliseconds > 0 ? milliseconds : -std::max(milliseconds, -kNoLimit));
}

Failure RateUsage(Interp* interp, Kob_Obj* const objv[]) {
    return Usage(interp, 1, objv, "?-direct? ?-calibrate? ?-overhead double? command ?time ?max-count??");
}

// Returns the index of the first word after the options.
std::optional<Kob_Size> ParseRateOptions(Interp* interp, Kob_Size objc, Kob_Obj* const objv[], RateRequest& request) {
    enum class Option { Direct, Overhead, Calibrate, End };
    static constexpr auto kOptions = Choices<Option>({{"-direct", Option::Direct},
                                                      {"-overhead", Option::Overhead},
                                                      {"-calibrate", Option::Calibrate},
                                                      {"--", Option::End}});

    Kob_Size next = 1;
    // Leaves out the last word, which is taken as the command even when it looks like an option:
    // `timerate -direct` times a script named -direct.
    for (; next < objc - 1; next++) {
        auto option = Choose(nullptr, objv[next], kOptions, "option", KOB_INDEX_EXACT);
        // A word that is no option is not an error but the command, and its index is what the
        // caller needs.
        if (!option) break;
        if (option == Option::End) return next + 1;
        request.direct |= option == Option::Direct;
        request.calibrate |= option == Option::Calibrate;
        if (option == Option::Overhead) {
            // The value can't be the last word either, since a command has to follow it.
            if (++next >= objc - 1) return RateUsage(interp, objv);
            if (Kob_GetDoubleFromObj(interp, objv[next], &request.overhead) != KOB_OK) return std::nullopt;
        }
    }
    return next;
}

std::optional<RateRequest> ParseRateRequest(Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    RateRequest request;
    auto first = ParseRateOptions(interp, objc, objv, request);
    if (!first) return std::nullopt;
    ObjSpan operands(objv + *first, objv + objc);
    if (operands.empty() || operands.size() > 3) return RateUsage(interp, objv);

    request.script = operands[0];
    if (operands.size() > 1 && !(request.milliseconds = GetWide(interp, operands[1]))) return std::nullopt;
    if (operands.size() > 2 && Kob_GetWideIntFromObj(interp, operands[2], &request.maxCount) != KOB_OK)
        return std::nullopt;
    return request;
}

}  // namespace

int Kob_TimeObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 2 && objc != 3) return Usage(interp, 1, objv, "command ?count?");
    // The count is optional in both senses: one run if it isn't given, and an empty value if it is
    // no integer.
    auto count = objc == 3 ? GetInt(interp, objv[2]) : 1;
    if (!count) return KOB_ERROR;

    Kob_WideInt start = Now();
    for (int i = 0; i < *count; i++) {
        // Unlike in timerate, a break or continue here ends the command with that code and without
        // a report.
        if (int code = KobEvalObjEx(interp, objv[1], 0, nullptr, 0); code != KOB_OK) return code;
    }
    Kob_WideInt elapsed = Now() - start;

    // One run gives the integer as measured, several give a mean with a fraction, and a count of
    // zero or less, for which the loop makes no run, gives 0.
    Kob_Obj* mean = *count > 1 ? NewDouble(static_cast<double>(elapsed) / *count) : NewInt(*count == 1 ? elapsed : 0);
    return Succeed(interp, NewList({mean, NewString("microseconds"), NewString("per"), NewString("iteration")}));
}

int Kob_TimeRateObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    constexpr Kob_WideInt defaultMilliseconds = 1000;
    auto request = ParseRateRequest(interp, objc, objv);
    if (!request) return KOB_ERROR;
    if (!request->calibrate)
        return MeasureAndReport(interp, *request, request->milliseconds.value_or(defaultMilliseconds));

    // Both ways to calibrate overwrite storedOverhead before they measure, so the old figure is
    // kept for the check below.
    double before = storedOverhead;
    int code = request->milliseconds ? CalibrateFor(interp, *request, *request->milliseconds)
                                     : CalibrateFully(interp, *request);
    // A calibration that measured nothing must not leave an overhead that swallows every later measurement.
    if (storedOverhead == kUnmeasuredOverhead) storedOverhead = before;
    return code;
}
