// The limits on the number of commands and on time, their handlers, and the scripts that stand behind those.
//
// A safe interpreter could escape its limits by having a child do the work. So its descendants are flagged with
// kLimitInherited, and check those limits beside their own: the commands that they run count as the ancestor's too.
#include "interp/kobLimit.h"

#include <algorithm>

#include "base/kobPreserve.h"
#include "base/kobRef.h"
#include "base/kobSmallVector.h"
#include "base/kobTime.h"
#include "interp/kobChild.h"
#include "values/kobOutcome.h"

struct LimitHandler {
    Kob_LimitHandlerProc* proc;
    void* clientData;
    Kob_FreeProc* deleteProc;
    LimitHandler* nextPtr;
    // The handler's list owns the first reference; RunHandlers takes another for as long as it
    // needs the handler.
    int refCount = 1;
    // Keeps a handler whose own work reaches the limit again from being entered a second time.
    bool running = false;
    bool deleted = false;
};

struct ScriptLimitCallback {
    // The callback stands in this interpreter's list and is also the client data of a handler of
    // the limited one. Either side may go first, and Detach uses the null to unlink it just once.
    Interp* installer;  // null once the callback has left its list
    Interp* limited;
    int type;
    ObjRef script;
    ScriptLimitCallback* nextPtr;
};

namespace {

// A limit still holds at its exact moment, so a timer set for that moment could find nothing
// exceeded. Firing a little later makes the check see the time as past.
constexpr int kTimerDelayMicros = 10;
constexpr int64_t kLatestTimerSecond = int64_t{1} << 40;  // far enough, and safe to compute with

// Null until KobSetLimitTimerProc is called, which must happen before the first Kob_LimitSetTime.
KobAbsoluteTimerProc* createTimerAt;

// Panics on anything but exactly one of the two types, so a combination of both bits is refused
// too.
bool IsTimeType(int type) {
    if (type != KOB_LIMIT_COMMANDS && type != KOB_LIMIT_TIME) Kob_Panic("unknown type of resource limit");
    return type == KOB_LIMIT_TIME;
}

LimitHandler*& HandlersOf(Interp* interp, int type) {
    return IsTimeType(type) ? interp->limit.timeHandlers : interp->limit.cmdHandlers;
}

int& GranularityOf(Interp* interp, int type) {
    return IsTimeType(type) ? interp->limit.timeGranularity : interp->limit.cmdGranularity;
}

void ReleaseHandler(LimitHandler* handler) {
    if (--handler->refCount > 0) return;
    // KOB_DYNAMIC is a marker, not a function to call: it says that the data came from the Kob
    // allocator.
    if (handler->deleteProc == KOB_DYNAMIC) {
        Kob_Free(handler->clientData);
    } else if (handler->deleteProc) {
        handler->deleteProc(handler->clientData);
    }
    delete handler;
}

void RemoveHandler(LimitHandler** link) {
    // Unlinked before it is released, so a delete procedure that looks at the list no longer finds
    // the handler. One that is running stays in memory until RunHandlers lets go of it.
    LimitHandler* handler = std::exchange(*link, (*link)->nextPtr);
    handler->deleted = true;
    ReleaseHandler(handler);
}

// Works from a list of held references, because a handler may add or remove handlers, itself
// included. Those added meanwhile wait for the next round, and those removed are skipped by their
// deleted flag.
void RunHandlers(Interp* interp, int type) {
    SmallVector<Ref<LimitHandler, ReleaseHandler>> handlers;
    for (LimitHandler* handler = HandlersOf(interp, type); handler; handler = handler->nextPtr) {
        handlers.emplace_back(handler);
    }
    for (auto& held : handlers) {
        LimitHandler* handler = held.get();
        if (handler->running || handler->deleted) continue;
        {
            ScopedValue running(handler->running, true);
            handler->proc(handler->clientData, interp);
        }
        held.reset();  // one that removed itself goes now, before the next runs
    }
}

bool IsDue(Interp* interp, int type, uint32_t ticker) {
    // With a granularity of 10, the tickers 10, 20 and so on are due. Ticker 0 is due for every
    // granularity, which KobLimitCheckNow makes use of.
    return (interp->limit.active & type) && ticker % GranularityOf(interp, type) == 0;
}

// Whether the evaluation may go on, once the handlers have had their say.
bool Holds(Interp* interp, int type) {
    ResourceLimits& limit = interp->limit;
    // The time is read once, before the handlers, so the time that they take is not held against
    // the script.
    Kob_Time now = IsTimeType(type) ? CurrentTime() : Kob_Time{};
    // The limit value itself is within bounds: with a limit of 100 commands, a count of 100 passes
    // and 101 does not.
    auto isWithin = [&] { return IsTimeType(type) ? limit.time >= now : limit.cmdCount >= interp->cmdCount; };

    if (!isWithin()) {
        limit.exceeded |= type;
        RunHandlers(interp, type);
    }
    if (isWithin()) limit.exceeded &= ~type;
    // The answer is the flag and not a third comparison, because a handler may also switch the
    // limit off. That clears the flag while the count is still above the old value.
    return !(limit.exceeded & type);
}

bool BindsDescendants(const Interp* interp) {
    return (interp->flags & INTERP_SAFE) && (interp->limit.active & (KOB_LIMIT_COMMANDS | KOB_LIMIT_TIME));
}

// The nearest ancestor whose time limit binds the interpreter.
Interp* BindingAncestor(Interp* interp) {
    // Either kind of limit makes an ancestor binding, not only time. Without the inherited flag
    // there is no such ancestor, which spares the walk and also ends the callers' loops up the
    // chain.
    if (!(interp->limit.active & kLimitInherited)) return nullptr;
    do {
        interp = Kob_GetParentInterp(interp);
    } while (interp && !BindsDescendants(interp));
    return interp;
}

bool AncestorHolds(Interp* ancestor, int type, uint32_t ticker) {
    // The ticker is the descendant's, measured against the ancestor's granularity. An ancestor
    // that is already over its limit is checked at every opportunity.
    bool due = IsDue(ancestor, type, ticker) || (ancestor->limit.exceeded & type);
    return !due || Holds(ancestor, type);
}

// The type of the ancestor's limit that stops the interpreter, or 0.
int BreachedAncestorLimit(Interp* interp, uint32_t ticker) {
    // Only commands run since the last charge are passed on: with cmdCount at 120 and chargedCount
    // at 100, 20 are added to each binding ancestor that has a command limit, and chargedCount
    // moves to 120.
    int64_t commands = interp->cmdCount - std::exchange(interp->limit.chargedCount, interp->cmdCount);
    for (Interp* ancestor = BindingAncestor(interp); ancestor; ancestor = BindingAncestor(ancestor)) {
        if (ancestor->limit.active & KOB_LIMIT_COMMANDS) ancestor->cmdCount += commands;
    }
    interp->limit.exceeded &= ~kLimitInherited;
    // Unlike the loop above, this one can run handlers, which may delete an interpreter, so each
    // ancestor is preserved while it is checked.
    for (Preserved ancestor(BindingAncestor(interp)); ancestor; ancestor = Preserved(BindingAncestor(ancestor))) {
        for (int type : {KOB_LIMIT_COMMANDS, KOB_LIMIT_TIME}) {
            if (AncestorHolds(ancestor, type, ticker)) continue;
            interp->limit.exceeded |= kLimitInherited;
            return type;
        }
    }
    return 0;
}

Failure FailLimit(Interp* interp, int type) {
    if (type == KOB_LIMIT_COMMANDS) return Fail(interp, {"KOB", "LIMIT", "COMMANDS"}, "command count limit exceeded");
    return Fail(interp, {"KOB", "LIMIT", "TIME"}, "time limit exceeded");
}

// The interpreter's own limits come before those of its ancestors. Whichever is breached, the
// error is left in this interpreter, the one that must stop.
int CheckLimits(Interp* interp, uint32_t ticker) {
    if (interp->flags & INTERP_DELETED) return KOB_OK;
    Preserved held(interp);
    for (int type : {KOB_LIMIT_COMMANDS, KOB_LIMIT_TIME}) {
        if (IsDue(interp, type, ticker) && !Holds(interp, type)) return FailLimit(interp, type);
    }
    if (!(interp->limit.active & kLimitInherited)) return KOB_OK;
    int breached = BreachedAncestorLimit(interp, ticker);
    if (breached) return FailLimit(interp, breached);
    return KOB_OK;
}

void TimeLimitCallback(void* clientData) {
    Preserved interp(static_cast<Interp*>(clientData));
    // The timer has fired, so its token must not be deleted later.
    interp->limit.timeEvent = 0;
    // A handler may have moved the limit, in which case the script goes on without an error.
    if (KobLimitCheckNow(interp) == KOB_OK) return;
    AddErrorLine(interp, "(while waiting for event)");
    Kob_BackgroundException(interp, KOB_ERROR);
}

// Answers the link and not the callback, so that the caller can unlink it; at the end of the list
// it points to null. There is at most one callback for each limited interpreter and type, since
// SetScriptLimitCallback removes the old one first.
ScriptLimitCallback** FindScriptCallback(Interp* installer, Interp* limited, int type) {
    ScriptLimitCallback** link = &installer->limit.callbacks;
    while (*link && !((*link)->limited == limited && (*link)->type == type)) link = &(*link)->nextPtr;
    return link;
}

void Detach(ScriptLimitCallback* callback) {
    Interp* installer = std::exchange(callback->installer, nullptr);
    if (installer) *FindScriptCallback(installer, callback->limited, callback->type) = callback->nextPtr;
}

void CallScriptLimitCallback(void* clientData, Interp*) {
    auto* callback = static_cast<ScriptLimitCallback*>(clientData);
    // The script may delete its own interpreter, which is therefore preserved and asked again
    // before an error is reported to it.
    Preserved installer(callback->installer);
    if (Kob_InterpDeleted(installer)) return;
    int code = Kob_EvalObjEx(installer, callback->script, KOB_EVAL_GLOBAL);
    if (code != KOB_OK && !Kob_InterpDeleted(installer)) Kob_BackgroundException(installer, code);
}

void DeleteScriptLimitCallback(void* clientData) {
    auto* callback = static_cast<ScriptLimitCallback*>(clientData);
    // Needed when the limited interpreter drops its handlers first: the installer's list would
    // otherwise keep a pointer to freed memory.
    Detach(callback);
    delete callback;
}

// A callback that is running outlives this, but is no longer found.
void RemoveScriptCallback(ScriptLimitCallback* callback) {
    Detach(callback);
    Kob_LimitRemoveHandler(callback->limited, callback->type, CallScriptLimitCallback, callback);
}

}  // namespace

int Kob_LimitReady(Interp* interp) {
    if (!interp->limit.active) return false;
    // The ticker advances only while some limit is active. Kob_LimitCheck then reads the same
    // value, so the two agree on what is due.
    uint32_t ticker = ++interp->limit.granularityTicker;
    return IsDue(interp, KOB_LIMIT_COMMANDS, ticker) || IsDue(interp, KOB_LIMIT_TIME, ticker) ||
           (interp->limit.active & kLimitInherited);
}

int Kob_LimitCheck(Interp* interp) { return CheckLimits(interp, interp->limit.granularityTicker); }

int KobLimitCheckNow(Interp* interp) { return CheckLimits(interp, interp->limit.granularityTicker = 0); }

int Kob_LimitExceeded(Interp* interp) {
    for (Interp* ancestor = BindingAncestor(interp); ancestor; ancestor = BindingAncestor(ancestor)) {
        if (ancestor->limit.exceeded & (KOB_LIMIT_COMMANDS | KOB_LIMIT_TIME)) return true;
    }
    // The interpreter's own inherited flag is left out, since it may be out of date; the loop has
    // asked the ancestors themselves. No handler runs here.
    return (interp->limit.exceeded & ~kLimitInherited) != 0;
}

std::optional<Kob_Time> KobLimitDeadline(Interp* interp) {
    std::optional<Kob_Time> deadline;
    // The interpreter's own limit counts only while its timer is pending, that of an ancestor
    // whenever it is active. With 30 of its own and 20 from an ancestor, the answer is 20.
    if (interp->limit.timeEvent && (interp->limit.active & KOB_LIMIT_TIME)) deadline = interp->limit.time;
    for (Interp* ancestor = BindingAncestor(interp); ancestor; ancestor = BindingAncestor(ancestor)) {
        bool timed = ancestor->limit.active & KOB_LIMIT_TIME;
        if (timed && (!deadline || ancestor->limit.time < *deadline)) deadline = ancestor->limit.time;
    }
    return deadline;
}

void KobUpdateInheritedLimits(Interp* interp) {
    for (Interp* descendant : KobDescendants(interp)) {
        const Interp* parent = Kob_GetParentInterp(descendant);
        // The parent's own inherited flag is read here, so descendants have to come with parents
        // ahead of their children for the flag to spread down the whole tree.
        if (BindsDescendants(parent) || (parent->limit.active & kLimitInherited)) {
            // An interpreter that is newly bound starts its account here, so that commands it ran
            // earlier are not charged to the ancestor.
            if (!(descendant->limit.active & kLimitInherited)) descendant->limit.chargedCount = descendant->cmdCount;
            descendant->limit.active |= kLimitInherited;
        } else {
            descendant->limit.active &= ~kLimitInherited;
            descendant->limit.exceeded &= ~kLimitInherited;
        }
    }
}

void KobInheritLimits(Interp* parent, Interp* child) {
    const ResourceLimits& from = parent->limit;
    ResourceLimits& to = child->limit;
    to.active = from.active | (BindsDescendants(parent) ? kLimitInherited : 0);
    to.chargedCount = child->cmdCount;
    if (from.active & KOB_LIMIT_COMMANDS) to.cmdGranularity = from.cmdGranularity;
    if (from.active & KOB_LIMIT_TIME) {
        to.time = from.time;
        to.timeGranularity = from.timeGranularity;
    }
}

void Kob_LimitTypeSet(Interp* interp, int type) {
    interp->limit.active |= type;
    KobUpdateInheritedLimits(interp);
}

void Kob_LimitTypeReset(Interp* interp, int type) {
    interp->limit.active &= ~type;
    interp->limit.exceeded &= ~type;
    KobUpdateInheritedLimits(interp);
}

int Kob_LimitTypeEnabled(Interp* interp, int type) { return (interp->limit.active & type) != 0; }

int Kob_LimitTypeExceeded(Interp* interp, int type) { return (interp->limit.exceeded & type) != 0; }

// Sets the number only; Kob_LimitTypeSet puts the limit in force. Clearing the flag lets a stopped
// interpreter run on until the next check.
void Kob_LimitSetCommands(Interp* interp, Kob_Size count) {
    interp->limit.cmdCount = count;
    interp->limit.exceeded &= ~KOB_LIMIT_COMMANDS;
}

Kob_Size Kob_LimitGetCommands(Interp* interp) { return interp->limit.cmdCount; }

void Kob_LimitSetTime(Interp* interp, const Kob_Time* time) {
    ResourceLimits& limit = interp->limit;
    limit.time = *time;
    limit.exceeded &= ~KOB_LIMIT_TIME;
    Kob_DeleteTimerHandler(limit.timeEvent);
    // Capping the seconds keeps a limit in the very far future from overflowing in the timer's
    // arithmetic; limit.time itself keeps the full value.
    Kob_Time due = MakeTime(std::min(time->sec, kLatestTimerSecond), time->usec + kTimerDelayMicros);
    limit.timeEvent = createTimerAt(&due, TimeLimitCallback, interp);
}

void KobSetLimitTimerProc(KobAbsoluteTimerProc* proc) { createTimerAt = proc; }

void Kob_LimitGetTime(Interp* interp, Kob_Time* time) { *time = interp->limit.time; }

void Kob_LimitSetGranularity(Interp* interp, int type, int granularity) {
    // IsDue divides by the granularity, so zero must not get in.
    if (granularity < 1) Kob_Panic("limit granularity must be positive");
    GranularityOf(interp, type) = granularity;
}

int Kob_LimitGetGranularity(Interp* interp, int type) { return GranularityOf(interp, type); }

void Kob_LimitAddHandler(Interp* interp, int type, Kob_LimitHandlerProc* proc, void* clientData,
                         Kob_FreeProc* deleteProc) {
    LimitHandler*& handlers = HandlersOf(interp, type);
    // New handlers go to the front, so the latest one added runs first.
    handlers = new LimitHandler{proc, clientData, deleteProc, handlers};
}

void Kob_LimitRemoveHandler(Interp* interp, int type, Kob_LimitHandlerProc* proc, void* clientData) {
    for (LimitHandler** link = &HandlersOf(interp, type); *link; link = &(*link)->nextPtr) {
        if ((*link)->proc == proc && (*link)->clientData == clientData) return RemoveHandler(link);
    }
}

void KobLimitRemoveAllHandlers(Interp* interp) {
    ResourceLimits& limit = interp->limit;
    while (limit.cmdHandlers) RemoveHandler(&limit.cmdHandlers);
    while (limit.timeHandlers) RemoveHandler(&limit.timeHandlers);
    // The timer holds a bare pointer to the interpreter and must not outlast it.
    if (limit.timeEvent) Kob_DeleteTimerHandler(std::exchange(limit.timeEvent, 0));
}

void SetScriptLimitCallback(Interp* installer, int type, Interp* limited, Kob_Obj* script) {
    // The script is meant to run outside the interpreter that has been stopped.
    if (installer == limited) Kob_Panic("installing limit callback to the limited interpreter");
    // The old callback goes first, even when there is no new script, so a null script simply
    // removes it.
    if (ScriptLimitCallback* old = *FindScriptCallback(installer, limited, type)) RemoveScriptCallback(old);
    if (!script) return;

    ScriptLimitCallback*& callbacks = installer->limit.callbacks;
    callbacks = new ScriptLimitCallback{installer, limited, type, ObjRef(script), callbacks};
    Kob_LimitAddHandler(limited, type, CallScriptLimitCallback, callbacks, DeleteScriptLimitCallback);
}

Kob_Obj* GetScriptLimitCallback(Interp* installer, int type, Interp* limited) {
    const ScriptLimitCallback* callback = *FindScriptCallback(installer, limited, type);
    return callback ? callback->script.get() : nullptr;
}

// Each round detaches the head of the list, so the loop ends even if a running handler keeps its
// callback in memory.
void KobRemoveScriptLimitCallbacks(Interp* interp) {
    while (interp->limit.callbacks) RemoveScriptCallback(interp->limit.callbacks);
}
