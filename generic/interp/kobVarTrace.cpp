// Keeping and running variable traces.
#include "interp/kobVarTrace.h"

#include "base/kobPreserve.h"
#include "interp/kobResult.h"

namespace {

// Keeps each traced variable's list of callbacks in an interpreter table keyed by the variable's
// address, and calls them for an operation. The variable's flags hold the union of its traces'
// operations, so most questions are settled without a table search, and each change to a list must
// keep the two in step. A run takes the array's traces and then the variable's. Each walk is
// registered with the interpreter, so that removing a trace can move the walk on, while reference
// counts hold the records being used.
constexpr int kResultKinds = KOB_TRACE_RESULT_DYNAMIC | KOB_TRACE_RESULT_OBJECT;
constexpr int kStoredFlags = VAR_ALL_TRACES | kResultKinds;

// A trace that removes itself while it runs goes from 2 references to 1 here, so its client data
// is freed only after its call has returned.
void ReleaseTrace(VarTrace* trace) {
    if (--trace->refCount > 0) return;
    if (trace->freeProc) trace->freeProc(trace->clientData);
    delete trace;
}

// Records the head of the variable's traces, whose operations its flags already show.
void StoreFirstTrace(Interp* interp, Var* var, VarTrace* first) {
    Kob_HashEntry* entry = FindWordEntry(&interp->varTraces, var);
    if (first) {
        if (!entry) entry = KobAddHashEntry(&interp->varTraces, var, HashWord(var));
        entry->clientData = first;
    } else if (entry) {
        // The key is an address, so an entry left without traces could outlast its variable.
        Kob_DeleteHashEntry(entry);
    }
}

// Makes a list (perhaps empty) the variable's traces.
void SetTraces(Interp* interp, Var* var, VarTrace* first) {
    var->flags &= ~VAR_ALL_TRACES;
    for (VarTrace* trace = first; trace; trace = trace->nextPtr) var->flags |= trace->flags & VAR_ALL_TRACES;
    StoreFirstTrace(interp, var, first);
}

// A trace has left the list that now begins at first: its operations stay in the flags while another watches them,
// which the nearest of the others usually shows.
void DropTrace(Interp* interp, Var* var, VarTrace* first, int droppedFlags) {
    // If a trace for reads and writes goes while another watches reads, unwatched shrinks from
    // both to writes, and only the write flag is cleared.
    int unwatched = droppedFlags & VAR_ALL_TRACES;
    for (VarTrace* trace = first; trace && unwatched; trace = trace->nextPtr) unwatched &= ~trace->flags;
    var->flags &= ~unwatched;
    StoreFirstTrace(interp, var, first);
}

// A new trace goes in front and adds its operations to the others', so those need no second look.
void PushTrace(Interp* interp, Var* var, VarTrace* trace) {
    // The trace's nextPtr must already lead to the old head, since the table keeps just the new
    // one.
    var->flags |= trace->flags & VAR_ALL_TRACES;
    StoreFirstTrace(interp, var, trace);
}

// Takes a variable's traces from it, and ends the walks over them.
VarTrace* DetachTraces(Interp* interp, Var* var) {
    VarTrace* first = KobFirstVarTrace(interp, var);
    if (!first) return nullptr;
    SetTraces(interp, var, nullptr);
    for (ActiveVarTrace* walk = interp->activeVarTracePtr; walk; walk = walk->nextPtr) {
        // A walk in progress would otherwise go on into a list that this variable no longer owns.
        // The trace being called is held by its own reference.
        if (walk->varPtr == var) walk->nextTracePtr = nullptr;
    }
    return first;
}

Var* LookupTraced(Interp* interp, const char* name1, const char* name2, int flags, VarCreate create) {
    return KobLookupVarByObjs(interp, NewStringOrNull(name1), NewStringOrNull(name2), flags, "trace", create).var;
}

// What a trace procedure returned, as a value.
ObjRef AdoptMessage(char* message, int traceFlags) {
    // With this flag the char pointer is really a Kob_Obj, so it must not be read as text.
    if (traceFlags & KOB_TRACE_RESULT_OBJECT) return ObjRef::Adopt(reinterpret_cast<Kob_Obj*>(message));
    ObjRef text(NewString(message));
    // Freed only after the value has been made from it. Without either flag the text is left
    // alone.
    if (traceFlags & KOB_TRACE_RESULT_DYNAMIC) Kob_Free(message);
    return text;
}

// One operation's traces: those of the array, then those of the variable.
class TraceRun {
public:
    TraceRun(Interp* interp, const char* name1, const char* name2, int flags)
        : interp_(interp), name1_(name1), name2_(name2), flags_(flags) {}

    int run(Var* array, Var* var, bool leaveMessage) {
        // An array whose own traces are running is skipped, so such a trace can use the elements
        // without calling itself again.
        if (array && !array->has(VAR_TRACE_ACTIVE)) callTracesOf(array);
        // Set between the two calls, so an unset tells the variable's traces that they are
        // removed, but not the array's, which stay.
        if (flags_ & KOB_TRACE_UNSETS) flags_ |= KOB_TRACE_REMOVED;
        if (!refusal_) callTracesOf(var);

        // With no message wanted, even a refused operation gets the interpreter's earlier state
        // back. If no trace was called, there is nothing to restore.
        if (refusal_ && leaveMessage) {
            report();
        } else if (saved_) {
            saved_->restore(interp_);
        }
        return refusal_ ? KOB_ERROR : KOB_OK;
    }

private:
    void callTracesOf(Var* var) {
        auto operation = static_cast<int>(flags_ & VAR_ALL_TRACES);
        if (!var->has(operation)) return;

        // A trace added during the walk goes in front of the list, so this walk does not reach it.
        ActiveVarTrace walk{var, interp_->activeVarTracePtr, KobFirstVarTrace(interp_, var)};
        ScopedValue registered(interp_->activeVarTracePtr, &walk);
        while (walk.nextTracePtr && !refusal_) {
            VarTrace* trace = walk.nextTracePtr;
            // Moved on before the call, because the callback may remove this trace or the next;
            // KobUntraceVar corrects registered walks through this field.
            walk.nextTracePtr = trace->nextPtr;
            if (trace->flags & operation) call(trace);
        }
    }

    void call(VarTrace* trace) {
        // Saved once, before the first trace that is really called, so a run without a match costs
        // nothing here.
        if (!saved_) saved_.emplace(interp_);
        trace->refCount++;
        if (char* message = trace->traceProc(trace->clientData, interp_, name1_, name2_, flags_)) {
            ObjRef text = AdoptMessage(message, trace->flags);
            // An unset cannot be refused: its message is taken over, so that it is released, and
            // then dropped, and the remaining traces still run.
            if (!(flags_ & KOB_TRACE_UNSETS)) refusal_ = text;
        }
        ReleaseTrace(trace);
    }

    void report() {
        bool writes = flags_ & KOB_TRACE_WRITES;
        bool onArray = flags_ & KOB_TRACE_ARRAY;
        std::string name = name2_ ? StrFormat("%s(%s)", name1_, name2_) : name1_;

        // The trace's own message is the result while the error line is added; only then is it
        // replaced by the longer one, such as: can't set "a(x)": message.
        SetResult(interp_, refusal_);
        AddErrorLine(interp_, "(%s trace on \"%s\")", writes ? "write" : onArray ? "array" : "read", name);
        KobVarErrorMessageText(interp_, name1_, name2_,
                               writes    ? "set"
                               : onArray ? "trace array"
                                         : "read",
                               CStr(refusal_));
        interp_->flags &= ~ERR_ALREADY_LOGGED;
    }

    // Declared first and so destroyed last, after the saved state and the message.
    Preserved<Interp> interp_;
    const char* name1_;
    const char* name2_;
    int flags_;
    std::optional<SavedState> saved_;
    ObjRef refusal_;  // the message of the trace that made the operation fail
};

// The names that a trace is given: the variable's or array's, and the element's or none.
struct TraceNames {
    // These own the text that name1 and name2 may point into, so the struct must outlive the run.
    ObjRef ownName1;
    ObjRef ownName2;
    const char* name1;
    const char* name2;

    TraceNames(Var* var, const char* given1, const char* given2, int flags) : name1(given1), name2(given2) {
        std::string_view text = given1;
        // The single name "a(x)" becomes "a" and "x".
        if (!given2 && IsElementName(text)) {
            auto [array, element] = SplitElementName(text);
            name1 = CStr(ownName1 = NewString(array));
            name2 = CStr(ownName2 = NewString(element));
        } else if (!given2 && var->has(VAR_ARRAY_ELEMENT) && TableOf(var)) {
            // An element reached through a link keeps the link's name as name1 and gets its own
            // key as name2.
            name2 = CStr(ownName2 = NameOf(var));
        }
        // An unset runs on a scratch record that lacks the element flag, so the caller passes that
        // flag along with the operation.
        if ((flags & KOB_TRACE_UNSETS) && !((flags | var->flags) & VAR_ARRAY_ELEMENT)) name2 = nullptr;
    }
};

}  // namespace

VarTrace* KobFirstVarTrace(Interp* interp, Var* var) {
    if (!var || !var->has(VAR_ALL_TRACES)) return nullptr;
    // The entry is used without a check: a trace flag on a variable means that it has an entry in
    // the table.
    return static_cast<VarTrace*>(FindWordEntry(&interp->varTraces, var)->clientData);
}

int KobTraceVarEx(Interp* interp, const char* name1, const char* name2, const VarTrace& trace) {
    // On failure nothing is stored and freeProc is not called.
    Var* var = LookupTraced(interp, name1, name2, (trace.flags & kVarScopeFlags) | KOB_LEAVE_ERR_MSG, VarCreate::Both);
    if (!var) return KOB_ERROR;
    if ((trace.flags & kResultKinds) == kResultKinds) Panic("bad result flag combination");

    if (trace.flags & VAR_ALL_TRACES) {
        VarTrace* older = KobFirstVarTrace(interp, var);
        // Scope flags are left out, so that KobUntraceVar can compare the flags for equality.
        int flags = trace.flags & kStoredFlags;
        PushTrace(interp, var, new VarTrace{trace.traceProc, trace.clientData, flags, trace.freeProc, older});
    } else {
        // Without an operation there is no trace to keep, so a variable that the lookup has just
        // created is taken away again.
        KobCleanupVar(var, nullptr);
    }
    return KOB_OK;
}

int Kob_TraceVar(Interp* interp, const char* name1, const char* name2, int flags, Kob_VarTraceProc* proc,
                 void* clientData) {
    return KobTraceVarEx(interp, name1, name2, {proc, clientData, flags});
}

void Kob_UntraceVar(Interp* interp, const char* name1, const char* name2, int flags, Kob_VarTraceProc* proc,
                    void* clientData) {
    KobUntraceVar(interp, LookupTraced(interp, name1, name2, flags & kVarScopeFlags, VarCreate::None), flags, proc,
                  clientData);
}

void KobUntraceVar(Interp* interp, Var* var, int flags, Kob_VarTraceProc* proc, void* clientData) {
    auto matches = [&](const VarTrace* trace) {
        // The flags must match exactly: a trace set for reads and writes is not removed by asking
        // for writes alone.
        return trace->traceProc == proc && trace->clientData == clientData && trace->flags == (flags & kStoredFlags);
    };
    VarTrace* first = KobFirstVarTrace(interp, var);
    // Pointing at the link rather than the trace lets the removal of the head update first as
    // well.
    VarTrace** link = &first;
    while (*link && !matches(*link)) link = &(*link)->nextPtr;
    VarTrace* trace = *link;
    if (!trace) return;

    *link = trace->nextPtr;
    for (ActiveVarTrace* walk = interp->activeVarTracePtr; walk; walk = walk->nextPtr) {
        if (walk->nextTracePtr == trace) walk->nextTracePtr = trace->nextPtr;
    }
    // Comes before the release, which may free the trace whose flags are read here.
    DropTrace(interp, var, first, trace->flags);
    ReleaseTrace(trace);
    // The last trace may have been all that kept an undefined variable, so the caller must not
    // count on var afterwards.
    KobCleanupVar(var, nullptr);
}

void* Kob_VarTraceInfo(Interp* interp, const char* name1, const char* name2, int flags, Kob_VarTraceProc* proc,
                       void* previous) {
    Var* var = LookupTraced(interp, name1, name2, flags & kVarScopeFlags, VarCreate::None);
    for (VarTrace* trace = KobFirstVarTrace(interp, var); trace; trace = trace->nextPtr) {
        if (trace->traceProc != proc) continue;
        // Newest first: with client data c3, c2 and c1 for this procedure, a null previous gives
        // c3, and c2 gives c1.
        if (!previous) return trace->clientData;
        if (trace->clientData == previous) previous = nullptr;
    }
    return nullptr;
}

int KobTraceVarProc(Interp* interp, Var* array, Var* var, const char* name1, const char* name2, int flags,
                    int leaveMessage) {
    // While its traces run, a variable triggers no others, so a write trace may set the variable
    // that it watches.
    if (var->has(VAR_TRACE_ACTIVE)) return KOB_OK;
    var->flags |= VAR_TRACE_ACTIVE;
    var->refCount++;
    if (array) array->refCount++;

    TraceNames names(var, name1, name2, flags);
    TraceRun traces(interp, names.name1, names.name2, flags);
    int code = traces.run(array, var, leaveMessage);

    if (array) array->refCount--;
    var->refCount--;
    var->flags &= ~VAR_TRACE_ACTIVE;
    return code;
}

int KobCallVarTraces(Interp* interp, const VarRef& ref, int flags, bool leaveMessage) {
    if (!ref.part1 && ref.index < 0) Panic("Cannot trace a variable with no name");
    const char* name2 = ref.part2 ? CStr(ref.part2) : nullptr;
    return KobTraceVarProc(interp, ref.array, ref.var, CStr(KobVarRefName(interp, ref)), name2, flags, leaveMessage);
}

int KobCallArrayTraces(Interp* interp, const VarRef& ref) {
    // An undefined variable still has its array traces run, since they may make it an array; a
    // scalar does not.
    if (!ref || !ref.var->has(KOB_TRACE_ARRAY) || (ref.var->isDefined() && !ref.var->isArray())) return KOB_OK;
    return KobCallVarTraces(interp, ref, KOB_TRACE_ARRAY | kVarScopeFlags, true);
}

void KobMoveVarTraces(Interp* interp, Var* from, Var* to) {
    if (VarTrace* first = DetachTraces(interp, from)) SetTraces(interp, to, first);
}

void KobDropVarTraces(Interp* interp, Var* var) {
    // The next pointer is read before ReleaseTrace is entered, which may free the trace.
    for (VarTrace* trace = DetachTraces(interp, var); trace;) ReleaseTrace(std::exchange(trace, trace->nextPtr));
}
