// vwait and update: the two ways in which a script enters the event loop.

#include <algorithm>
#include <list>
#include <vector>

#include "base/kobTime.h"
#include "channel/kobChannelTable.h"
#include "commands/kobEventCmds.h"
#include "interp/kobVarTrace.h"
#include "values/kobChoice.h"
#include "values/kobListObj.h"
#include "values/kobLookup.h"
#include "values/kobNumberObj.h"

namespace {

// Unsetting a variable ends its wait just as writing it does. The mask that sets the trace must
// also be the one that removes it, so both places use this constant.
constexpr int kTraceFlags = KOB_GLOBAL_ONLY | KOB_TRACE_WRITES | KOB_TRACE_UNSETS;
// Clearing all four of these leaves nothing that could wake the wait, which prepare() refuses.
constexpr int kEventKinds = KOB_WINDOW_EVENTS | KOB_FILE_EVENTS | KOB_TIMER_EVENTS | KOB_IDLE_EVENTS;

// One thing to wait for. It holds the variable or channel itself, since its name may come to mean another.
struct VwaitItem {
    // Points to Vwait::fired_, which therefore has to outlive the item's trace or handler.
    std::vector<const VwaitItem*>* firingOrder;  // null once it has fired
    Kob_Obj* name;
    int mask;  // 0 for a variable
    VarPin variable;
    ChannelRef channel;

    void fire() {
        // The pointer is nulled in the same step that uses it, so an item is listed once however
        // often it is triggered. With -all and two variables, writing the first one twice still
        // counts as one of the two.
        if (firingOrder) std::exchange(firingOrder, nullptr)->push_back(this);
    }
    const char* kind() const { return !mask ? "variable" : mask == KOB_READABLE ? "readable" : "writable"; }
};

char* VwaitVarProc(void* item, Interp*, const char*, const char*, int) {
    static_cast<VwaitItem*>(item)->fire();
    return nullptr;
}

void VwaitChannelProc(void* clientData, int mask) {
    auto* item = static_cast<VwaitItem*>(clientData);
    // The item reacts to its own direction alone: an item for KOB_READABLE ignores a call whose
    // mask holds only KOB_WRITABLE.
    if (mask & item->mask) item->fire();
}

void VwaitTimeoutProc(void* timedOut) { *static_cast<bool*>(timedOut) = true; }

// The order matters: ReadOptions takes everything up to Without as a flag and everything after it
// as an option with a value. A new flag belongs before Readable. End is dealt with before that
// comparison.
enum class Option { All, Extended, Without, Readable, Timeout, Variable, Writable, End };

struct OptionMeaning {
    Option option;
    // The default of 0 makes clearing these bits a no-op for options that switch no events off.
    int events = 0;  // those that it leaves out
};

constexpr auto kOptions = Choices<OptionMeaning>({
    {"-all", {Option::All}},
    {"-extended", {Option::Extended}},
    {"-nofileevents", {Option::Without, KOB_FILE_EVENTS}},
    {"-noidleevents", {Option::Without, KOB_IDLE_EVENTS}},
    {"-notimerevents", {Option::Without, KOB_TIMER_EVENTS}},
    {"-nowindowevents", {Option::Without, KOB_WINDOW_EVENTS}},
    {"-readable", {Option::Readable}},
    {"-timeout", {Option::Timeout}},
    {"-variable", {Option::Variable}},
    {"-writable", {Option::Writable}},
    {"--", {Option::End}},
});

// One wait: prepare() reads the words and sets the traces and channel handlers, wait() runs the
// event loop until enough of them fired, and the destructor takes them all down. Handlers hold the
// addresses of items_, fired_ and timedOut_, so the object must stay where it is for as long as
// they exist.
class Vwait {
public:
    explicit Vwait(Interp* interp) : interp_(interp) {}
    // Runs on every way out, also when prepare() fails after some items are already being watched.
    ~Vwait() {
        Kob_DeleteTimerHandler(timer_);
        for (VwaitItem& item : items_) {
            if (item.channel) Kob_DeleteChannelHandler(item.channel, VwaitChannelProc, &item);
            if (Var* var = item.variable.get()) KobUntraceVar(interp_, var, kTraceFlags, VwaitVarProc, &item);
        }
    }

    int prepare(ObjSpan words) {
        // A single word is a variable name even if it starts with a dash, so `vwait -all` waits
        // for a variable called "-all". A lone "--" is still read as the end of the options, which
        // leaves nothing to wait for.
        bool onlyName = words.size() == 1 && Str(words[0]) != "--";
        if (!onlyName && ReadOptions(words) != KOB_OK) return KOB_ERROR;
        if (!(flags_ & kEventKinds)) return Refuse("NO_SOURCES", "can't wait: would block forever");
        // The timeout is itself a timer event, so without that kind it could not end the wait.
        if (timeout_ > 0 && !(flags_ & KOB_TIMER_EVENTS)) {
            return Refuse("NO_TIME", "timer events disabled with timeout specified");
        }
        // ReadOptions has cut the options off the front of `words`; only plain variable names are
        // left.
        for (Kob_Obj* name : words) {
            if (WatchVariable(name) != KOB_OK) return KOB_ERROR;
        }
        bool hasChannel = std::any_of(items_.begin(), items_.end(), [](const VwaitItem& item) { return item.mask; });
        if (hasChannel && !(flags_ & KOB_FILE_EVENTS)) {
            return Refuse("NO_FILE_EVENT", "file events disabled with channel(s) specified");
        }
        return KOB_OK;
    }

    int wait() {
        // With nothing to wait for, and with a timeout of 0 counting as none, the command handles
        // whatever is ready in one call to the event loop and returns without blocking.
        bool singlePass = items_.empty() && timeout_ == 0;
        if (timeout_ > 0) timer_ = Kob_CreateTimerHandler(timeout_, VwaitTimeoutProc, &timedOut_);
        Kob_WideInt start = timeout_ > 0 ? InMilliseconds(CurrentTime()) : 0;

        while (singlePass || !IsSatisfied()) {
            bool found = Kob_DoOneEvent(singlePass ? flags_ | KOB_DONT_WAIT : flags_);
            bool interrupted = IsInterrupted();
            // A single pass succeeds whether or not it found an event.
            if (singlePass && !interrupted) break;
            // A blocking call that found nothing means that no source is left to wait for. The
            // timer is excepted, as it may have just run.
            if (!found && !timedOut_) return RefuseEndlessWait();
            // An interruption is an error only if there is nothing to report; IsInterrupted has
            // already left the message. If an item fired or the time ran out, the wait ends
            // normally.
            if (interrupted && fired_.empty() && !timedOut_) return KOB_ERROR;
            if (interrupted) break;
        }
        // Drops what event handlers or IsInterrupted left in the result, so that Report starts
        // from an empty one.
        Kob_ResetResult(interp_);
        return Report(start);
    }

private:
    int Refuse(const char* reason, const char* message) {
        return Fail(interp_, {"KOB", "EVENT", reason}, "%s", message);
    }

    int RefuseEndlessWait() {
        Kob_ResetResult(interp_);
        return Refuse("NO_SOURCES", items_.empty() ? "can't wait: would wait forever"
                                                   : "can't wait for variable(s)/channel(s): would wait forever");
    }

    // Leaves the words that follow them.
    int ReadOptions(ObjSpan& words) {
        // Returns the first word and moves the span past it. The span is the caller's own, which
        // is how prepare() gets to see the remaining words.
        auto take = [&] { return std::exchange(words, words.subspan(1))[0]; };
        while (!words.empty() && Str(words[0]).starts_with('-')) {
            Kob_Obj* word = take();
            auto meaning = Choose(interp_, word, kOptions, "option");
            if (!meaning) return KOB_ERROR;
            // "--" has been taken by now, so names after it may begin with a dash.
            if (meaning->option == Option::End) break;
            all_ |= meaning->option == Option::All;
            extended_ |= meaning->option == Option::Extended;
            // Exclusions add up: -nofileevents with -notimerevents leaves window and idle events.
            flags_ &= ~meaning->events;
            if (meaning->option <= Option::Without) continue;

            if (words.empty()) {
                return Fail(interp_, {"KOB", "EVENT", "ARGUMENT"}, "argument required for \"%s\"", FullKeyOf(word));
            }
            if (ApplyValue(meaning->option, take()) != KOB_OK) return KOB_ERROR;
        }
        return KOB_OK;
    }

    int ApplyValue(Option option, Kob_Obj* value) {
        if (option == Option::Variable) return WatchVariable(value);
        if (option != Option::Timeout)
            return WatchChannel(value, option == Option::Readable ? KOB_READABLE : KOB_WRITABLE);
        auto timeout = GetWide(interp_, value);
        if (!timeout) return KOB_ERROR;
        if (*timeout < 0) return Refuse("NEGTIME", "timeout must be positive");
        // Timers take an int, so a larger value is cut down: 3000000000 becomes 2147483647
        // milliseconds.
        timeout_ = static_cast<int>(std::min<Kob_WideInt>(*timeout, INT32_MAX));
        return KOB_OK;
    }

    int WatchVariable(Kob_Obj* name) {
        Var* var =
            KobLookupVarByObjs(interp_, name, nullptr, KOB_GLOBAL_ONLY | KOB_LEAVE_ERR_MSG, "trace", VarCreate::Both)
                .var;
        if (!var) return KOB_ERROR;
        // The item goes into the list first, because the trace needs its final address. Should
        // tracing fail, the destructor still handles the item.
        VwaitItem& item = items_.emplace_back(VwaitItem{&fired_, name, 0, VarPin(var)});
        return Kob_TraceVar(interp_, CStr(name), nullptr, kTraceFlags, VwaitVarProc, &item);
    }

    int WatchChannel(Kob_Obj* name, int mask) {
        Channel* channel = GetChannel(interp_, name);
        if (!channel) return KOB_ERROR;
        if (!(Kob_GetChannelMode(channel) & mask)) {
            return Fail(interp_, "channel \"%s\" wasn't open for %s", name,
                        mask == KOB_READABLE ? "reading" : "writing");
        }
        // A channel watched for both reading and writing gets two items; their differing addresses
        // keep the two handlers apart.
        VwaitItem& item = items_.emplace_back(VwaitItem{&fired_, name, mask, VarPin(nullptr), ChannelRef(channel)});
        Kob_CreateChannelHandler(channel, mask, VwaitChannelProc, &item);
        return KOB_OK;
    }

    // Each item enters fired_ at most once, so comparing sizes is enough to tell that all have
    // fired. A timeout ends the wait regardless.
    bool IsSatisfied() const { return timedOut_ || fired_.size() >= (all_ ? items_.size() : 1); }

    bool IsInterrupted() {
        if (Kob_Canceled(interp_, KOB_LEAVE_ERR_MSG) != KOB_OK) return true;
        if (!Kob_LimitExceeded(interp_)) return false;
        Kob_ResetResult(interp_);
        Refuse("LIMIT", "limit exceeded");
        return true;
    }

    Kob_Obj* TimeLeft(Kob_WideInt start) const {
        // With a timeout of 500 and a start at 1000, the answer at 1200 is 300. At 1600 it is 0 if
        // the timer has not been run yet, and -1 once it has.
        return NewInt(timedOut_ ? -1 : std::max<Kob_WideInt>(timeout_ - (InMilliseconds(CurrentTime()) - start), 0));
    }

    int Report(Kob_WideInt start) {
        if (!extended_) return timeout_ > 0 ? Succeed(interp_, TimeLeft(start)) : KOB_OK;
        Kob_Obj* report = NewList();
        // Pairs come in the order of firing, for example `readable chan variable x timeleft 300`.
        for (const VwaitItem* item : fired_) {
            ListAppend(report, item->kind());
            ListAppend(report, item->name);
        }
        if (timeout_ > 0) {
            ListAppend(report, "timeleft");
            ListAppend(report, TimeLeft(start));
        }
        return Succeed(interp_, report);
    }

    Interp* interp_;
    int flags_ = KOB_ALL_EVENTS;
    bool all_ = false;
    bool extended_ = false;
    int timeout_ = 0;
    Kob_TimerToken timer_ = 0;
    bool timedOut_ = false;
    // A list, since its elements keep their addresses while later ones are added; traces, handlers
    // and fired_ all point to them.
    std::list<VwaitItem> items_;
    std::vector<const VwaitItem*> fired_;
};

}  // namespace

// vwait ?option ...? ?varName ...?
int Kob_VwaitObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    Vwait vwait(interp);
    return vwait.prepare({objv + 1, objv + objc}) == KOB_OK ? vwait.wait() : KOB_ERROR;
}

// update ?idletasks?
int Kob_UpdateObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    static constexpr auto kKinds = Choices<int>({{"idletasks", KOB_IDLE_EVENTS}});
    if (objc > 2) return Usage(interp, 1, objv, "?idletasks?");
    auto events = objc == 2 ? Choose(interp, objv[1], kKinds, "option") : KOB_ALL_EVENTS;
    if (!events) return KOB_ERROR;

    // Goes on until no event of the wanted kinds is ready, without ever blocking. Cancellation and
    // limits are checked after each event, so handlers that keep scheduling new events can still
    // be stopped.
    while (Kob_DoOneEvent(*events | KOB_DONT_WAIT)) {
        if (Kob_Canceled(interp, KOB_LEAVE_ERR_MSG) != KOB_OK) return KOB_ERROR;
        if (!Kob_LimitExceeded(interp)) continue;
        Kob_ResetResult(interp);
        return Fail(interp, "limit exceeded");
    }
    Kob_ResetResult(interp);
    return KOB_OK;
}
