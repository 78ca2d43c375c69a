// The after command: scripts for later, and sleeping.

#include <algorithm>
#include <cstdlib>
#include <list>

#include "base/kobHashTable.h"
#include "base/kobPreserve.h"
#include "base/kobTime.h"
#include "commands/kobEventCmds.h"
#include "event/kobTimer.h"
#include "interp/kobLimit.h"
#include "values/kobChoice.h"
#include "values/kobListObj.h"
#include "values/kobNumberObj.h"

namespace {

constexpr const char* kAssocName = "kobAfter";
constexpr std::string_view kIdPrefix = "after#";

using AfterId = uint32_t;
// Shared by the interpreters, so their ids come from one sequence.
AfterId nextAfterId;

class AfterAssocData;

// Its address is the client data of the handler, which works because a std::list does not move its
// elements. A null idle marks a timer event, whose handler is then in token.
struct AfterInfo {
    AfterAssocData* owner;
    ObjRef script;
    AfterId id;
    bool mayResembleId;
    Kob_TimerToken token = 0;
    IdleHandler* idle = nullptr;
};

bool ResemblesId(Kob_Obj* word) { return Str(word).starts_with(kIdPrefix); }

// Found out without generating the text of a list, which most scripts are. Such a text begins with its first
// element's, unless that is quoted, so the answer may be yes for a text that does not resemble an id.
bool MayResembleId(Kob_Obj* script) {
    if (!script->bytes && IsList(script)) {
        std::span elements = ElementsOf(script);
        // An empty list has no first element to ask, so it goes the way of the text below, as does
        // a list of one.
        if (elements.size() > 1) return ResemblesId(elements.front());
    }
    return ResemblesId(script);
}

std::optional<AfterId> ParseId(Kob_Obj* word) {
    if (!ResemblesId(word)) return std::nullopt;
    const char* digits = CStr(word) + kIdPrefix.size();
    char* end;
    // "after#12" gives 12, while "after#" and "after#12x" are no ids. On overflow strtoull returns
    // its largest value, which the comparison with UINT32_MAX turns away too.
    uint64_t number = strtoull(digits, &end, 10);
    if (end == digits || *end != '\0' || number > UINT32_MAX) return std::nullopt;
    return static_cast<AfterId>(number);
}

Kob_Obj* NewIdObj(AfterId id) { return ObjFormat("%s%u", kIdPrefix, id); }

// The pending events of one interpreter.
class AfterAssocData {
public:
    explicit AfterAssocData(Interp* interp) : interp(interp) {}
    // Going through cancel also withdraws the handlers, which would otherwise fire with a pointer
    // to a destroyed event.
    ~AfterAssocData() {
        while (!events_.empty()) cancel(events_.front());
    }

    Interp* const interp;

    // The newest first.
    const std::list<AfterInfo>& events() const { return events_; }

    // The caller still has to create the handler and store it in the event, because cancel relies
    // on one of the two fields.
    AfterInfo& add(Kob_Obj* script) {
        events_.push_front({this, ObjRef(script), nextAfterId++, MayResembleId(script)});
        byId_[events_.front().id] = events_.begin();
        scriptsResemblingIds_ += events_.front().mayResembleId;
        return events_.front();
    }

    // The argument lies inside the list element that is erased, so its fields are read first and
    // the element goes last. The reference is dead on return.
    void remove(const AfterInfo& event) {
        scriptsResemblingIds_ -= event.mayResembleId;
        auto position = byId_.get(event.id);
        byId_.erase(event.id);
        events_.erase(position);
    }

    void cancel(const AfterInfo& event) {
        event.idle ? KobDeleteIdleHandler(event.idle) : Kob_DeleteTimerHandler(event.token);
        remove(event);
    }

    const AfterInfo* findById(Kob_Obj* word) const {
        auto id = ParseId(word);
        auto* position = id ? byId_.find(*id) : nullptr;
        return position ? &**position : nullptr;
    }

    // Cancelling by id asks here first, so it must not cost a search.
    const AfterInfo* findByScript(Kob_Obj* script) const {
        // An id can equal a pending script only if that script looks like an id itself. The count
        // may be too high, which costs a needless search, but a count of zero is reliable.
        if (scriptsResemblingIds_ == 0 && ResemblesId(script)) return nullptr;
        // Of several events with the same script, the newest is found.
        for (const AfterInfo& event : events_) {
            if (Str(event.script) == Str(script)) return &event;
        }
        return nullptr;
    }

private:
    std::list<AfterInfo> events_;
    HashTable<AfterId, std::list<AfterInfo>::iterator> byId_;
    Kob_Size scriptsResemblingIds_ = 0;  // counting some that only may
};

void AfterCleanupProc(void* pending, Interp*) { delete static_cast<AfterAssocData*>(pending); }

AfterAssocData& PendingIn(Interp* interp) {
    auto* pending = static_cast<AfterAssocData*>(Kob_GetAssocData(interp, kAssocName, nullptr));
    // Made on first use and registered together with AfterCleanupProc, which deletes it.
    if (!pending) Kob_SetAssocData(interp, kAssocName, AfterCleanupProc, pending = new AfterAssocData(interp));
    return *pending;
}

void AfterProc(void* clientData) {
    auto& event = *static_cast<AfterInfo*>(clientData);
    // Removing the event destroys it, so the script and the interpreter are held separately
    // beforehand. It is removed before the script runs, so the script neither finds itself in
    // "after info" nor cancels a handler that has already fired.
    ObjRef script = event.script;
    Preserved interp(event.owner->interp);
    event.owner->remove(event);
    // The events of an interpreter that was deleted while it was still in use go with it.
    if (Kob_InterpDeleted(interp)) return;

    int code = Kob_EvalObjEx(interp, script, KOB_EVAL_GLOBAL);
    if (code == KOB_OK) return;
    AddErrorLine(interp, "(\"after\" script)");
    // No caller is waiting for the result, so any code but KOB_OK, a stray break included, is
    // reported in the background.
    Kob_BackgroundException(interp, code);
}

bool IsInterrupted(Interp* interp) {
    return Kob_AsyncInvoke(interp, KOB_OK) != KOB_OK || Kob_Canceled(interp, KOB_LEAVE_ERR_MSG) != KOB_OK;
}

// Sleeps in slices, between which whatever can stop a script gets its chance.
int AfterDelay(Interp* interp, Kob_WideInt milliseconds) {
    constexpr int kLongestSlice = 500;
    Kob_Time now = CurrentTime();
    Kob_Time end = AddMilliseconds(now, milliseconds);
    // The body runs at least once, so even "after 0" lets handlers and cancellation in.
    do {
        if (IsInterrupted(interp)) return KOB_ERROR;
        Kob_Time wakeUp = std::min(end, AddMilliseconds(now, kLongestSlice));
        // A deadline that has passed gives a sleep of zero, and one beyond the slice changes
        // nothing. The clamp needs wakeUp to be no earlier than now, which holds because the delay
        // is not negative and the loop goes on only before the end.
        if (auto deadline = KobLimitDeadline(interp)) wakeUp = std::clamp(*deadline, now, wakeUp);
        // Rounded up: 1200 microseconds sleep for 2 milliseconds. Rounding down would turn the
        // last fraction of a millisecond into a busy loop.
        Kob_Sleep(static_cast<int>((InMicroseconds(wakeUp - now) + 999) / 1000));

        now = CurrentTime();
        auto deadline = KobLimitDeadline(interp);
        if (deadline && *deadline <= now && KobLimitCheckNow(interp) != KOB_OK) return KOB_ERROR;
    } while (now < end);
    return KOB_OK;
}

// A single word is used as it is, without joining. Cancelling joins its words in the same way, so
// "after cancel puts hi" finds what "after 100 puts hi" set up. Needs at least three words.
ObjRef JoinedScript(Kob_Size objc, Kob_Obj* const objv[]) {
    return ObjRef(objc == 3 ? objv[2] : Kob_ConcatObj(objc - 2, objv + 2));
}

// after ms ?script ...?
int AfterTime(Interp* interp, Kob_WideInt milliseconds, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc == 2) return AfterDelay(interp, milliseconds);
    AfterInfo& event = PendingIn(interp).add(JoinedScript(objc, objv));
    Kob_Time time = AddMilliseconds(CurrentTime(), milliseconds);
    event.token = KobCreateAbsoluteTimerHandler(&time, AfterProc, &event);
    return Succeed(interp, NewIdObj(event.id));
}

// after cancel id|command
int AfterCancel(Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc < 3) return Usage(interp, 2, objv, "id|command");
    AfterAssocData& pending = PendingIn(interp);
    ObjRef target = JoinedScript(objc, objv);
    const AfterInfo* event = pending.findByScript(target);
    // A script that matches takes precedence over an id. Finding neither is no error, as the event
    // may have run already.
    if (!event) event = pending.findById(target);
    if (event) pending.cancel(*event);
    return KOB_OK;
}

// after idle script ?script ...?
int AfterIdle(Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc < 3) return Usage(interp, 2, objv, "script ?script ...?");
    AfterInfo& event = PendingIn(interp).add(JoinedScript(objc, objv));
    event.idle = KobCreateIdleHandler(AfterProc, &event);
    return Succeed(interp, NewIdObj(event.id));
}

// after info ?id?
int AfterInfoCmd(Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc > 3) return Usage(interp, 2, objv, "?id?");
    if (objc == 2) {
        Kob_Obj* ids = NewList();
        for (const AfterInfo& event : PendingIn(interp).events()) ListAppend(ids, NewIdObj(event.id));
        return Succeed(interp, ids);
    }
    const AfterInfo* event = PendingIn(interp).findById(objv[2]);
    if (!event) return Fail(interp, {"KOB", "LOOKUP", "EVENT", objv[2]}, "event \"%s\" doesn't exist", objv[2]);
    return Succeed(interp, NewList({event->script, NewString(event->idle ? "idle" : "timer")}));
}

constexpr auto kSubcommands =
    Choices<decltype(&AfterIdle)>({{"cancel", AfterCancel}, {"idle", AfterIdle}, {"info", AfterInfoCmd}});

}  // namespace

int Kob_AfterObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc < 2) return Usage(interp, 1, objv, "option ?arg ...?");
    // A number is tried before the subcommands, and a negative one counts as 0. Neither attempt is
    // given the interpreter, so that the message below can name both possibilities.
    if (auto delay = GetWide(nullptr, objv[1])) return AfterTime(interp, std::max<Kob_WideInt>(*delay, 0), objc, objv);
    if (auto subcommand = Choose(nullptr, objv[1], kSubcommands, "argument")) return (*subcommand)(interp, objc, objv);
    return Fail(interp, {"KOB", "LOOKUP", "INDEX", "argument", objv[1]},
                "bad argument \"%s\": must be cancel, idle, info, or an integer", objv[1]);
}
