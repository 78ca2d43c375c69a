// Unsetting variables, one at a time and by the table or frame.
//
// A variable is undefined before its unset traces run, and they may define it again. Its old contents and its traces
// therefore move to a scratch record first, which nothing else can reach.
#include "interp/kobArray.h"
#include "interp/kobInUse.h"
#include "interp/kobInterp.h"
#include "interp/kobProc.h"
#include "interp/kobVarTrace.h"

namespace {

// Unsets a variable by ending searches, detaching its contents, running its unset traces and only
// then releasing what was detached. Deleting for good repeats this until the variable stays
// undefined, and then takes it out of its table. Whole tables are drained one variable at a time,
// while a frame's compiled locals take a short path unless their flags ask for more. Pins hold the
// records meanwhile, because a trace can drop other references to them.
constexpr uint32_t kContentFlags = VAR_ARRAY | VAR_LINK | VAR_CONSTANT;

Var TakeContents(Var* var) {
    Var old{.flags = var->flags & kContentFlags};
    old.value = std::exchange(var->value, nullptr);
    var->flags &= ~kContentFlags;
    // The detached table must not lead back to the variable, which a trace may turn into a new
    // array before the old one is released.
    if (old.isArray()) old.table->arrayPtr = nullptr;
    return old;
}

// A declaration holds one reference, and the flag makes sure that it is given back just once.
void Undeclare(Var* var) {
    if (!var->has(VAR_NAMESPACE_VAR)) return;
    var->flags &= ~VAR_NAMESPACE_VAR;
    var->refCount--;
}

KOB_NOINLINE void RunUnsetTraces(Interp* interp, VarRef ref, int scope) {
    int flags = scope | KOB_TRACE_UNSETS;
    if (ref.var->has(VAR_ARRAY_ELEMENT)) flags |= VAR_ARRAY_ELEMENT;

    ObjRef key;
    // An element reached without its array has no key in the reference, so it is fetched while
    // ref.var is still the real record; key keeps it alive.
    if (!ref.array && !ref.part2 && ref.var->has(VAR_ARRAY_ELEMENT) && TableOf(ref.var))
        ref.part2 = key = NameOf(ref.var);

    Var scratch{};
    // The exchange hands over the real variable as the source and leaves the scratch record in ref
    // for the traces.
    KobMoveVarTraces(interp, std::exchange(ref.var, &scratch), &scratch);
    KobCallVarTraces(interp, ref, flags, false);
    // The scratch record is on the stack and its address is a key in the trace table, so its
    // traces must go before it does.
    KobDropVarTraces(interp, &scratch);
}

void DeleteElement(Interp* interp, ArrayTable* table, Var* element, Kob_Obj* arrayName, int scope) {
    VarPin pin(element);
    // Taken before the removal, which drops the entry's hold on its key.
    ObjRef name(NameOf(element));
    if (element->isDefined()) DecrRef(std::exchange(element->value, nullptr));
    table->remove(element);
    if (element->has(VAR_ALL_TRACES)) {
        RunUnsetTraces(interp, {element, nullptr, arrayName, name}, scope);
        // A trace may have put new traces on the element, which is already out of its table.
        KobDropVarTraces(interp, element);
    }
    Undeclare(element);
}

void ReleaseContents(Interp* interp, const Var& old, const VarRef& ref, int scope) {
    if (old.isLink()) {
        KobReleaseLinkTarget(interp, old.link);
    } else if (old.isArray()) {
        Kob_Obj* name = KobVarRefName(interp, ref);
        old.table->drain([&](Var* element) { DeleteElement(interp, old.table, element, name, scope); });
        delete old.table;
    } else if (old.isDefined()) {
        // A constant holds a second reference to its value, so two are given back.
        if (old.has(VAR_CONSTANT)) KobDecrRefCountNoFree(old.value);
        DecrRef(old.value);
    }
}

// The variable, and its array if it is named with one, must be pinned.
void UnsetVarCore(Interp* interp, const VarRef& ref, int scope) {
    Var* var = ref.var;
    Var* searched = var->isArray() ? var : OwningArray(var);
    // Must come before the contents are taken, after which the variable no longer shows that it is
    // an array.
    if (searched && searched->has(VAR_SEARCH_ACTIVE)) KobEndArraySearches(searched);

    Var old = TakeContents(var);
    if (var->has(VAR_ALL_TRACES) || (ref.array && ref.array->has(KOB_TRACE_UNSETS))) RunUnsetTraces(interp, ref, scope);
    // Elements are deleted here, so an array's own unset traces run before those of its elements.
    ReleaseContents(interp, old, ref, scope);
    Undeclare(var);
}

// Unsets a variable for good, whatever its traces make of it, and takes it out of its table.
void DeleteVar(Interp* interp, Var* var, Kob_Obj* name, int scope) {
    VarPin pin(var);
    do {
        UnsetVarCore(interp, {var, nullptr, name}, scope);
        // If a trace sets the variable again and adds traces, these are dropped uncalled, and the
        // next round removes the new value.
        KobDropVarTraces(interp, var);
    } while (var->isDefined());
    if (VarTable* table = TableOf(var)) table->remove(var);
}

int ScopeOfTable(Interp* interp, const VarTable* table) {
    if (!table->nsPtr) return 0;
    if (table->nsPtr->isGlobal()) return KOB_GLOBAL_ONLY;
    // The flag makes a name resolve in the current namespace, so it suits only that namespace's
    // table.
    return table->nsPtr == interp->varFramePtr->nsPtr ? KOB_NAMESPACE_ONLY : 0;
}

KOB_NOINLINE void DeleteSpecialLocal(Interp* interp, Var* local, Kob_Obj* name) {
    UnsetVarCore(interp, {local, nullptr, name ? name : interp->emptyObjPtr.get()}, 0);
}

}  // namespace

void KobReleaseLinkTarget(Interp* interp, Var* target) {
    // The link's reference goes first: an undefined target with this one link falls from 2 to 1,
    // at which the clean-up removes it from its table.
    target->refCount--;
    if (target->isDefined()) return;
    // A dead variable can be given traces through a link, and nothing can reach them once the last link has gone.
    if (target->has(VAR_DEAD_HASH) && target->refCount == 0) KobDropVarTraces(interp, target);
    KobCleanupVar(target, nullptr);
}

int KobUnsetVar(Interp* interp, const VarRef& ref, int flags) {
    if (ref.var->has(VAR_CONSTANT)) {
        return FailVar(interp, ref, flags, "unset", "variable is a constant", {"KOB", "UNSET", "CONST"});
    }
    // Read before the unset, which clears the value. An undefined variable still has its traces
    // run before the error is reported.
    bool wasDefined = ref.var->isDefined();
    // Destroyed in reverse order, so the element is let go before its array.
    VarPin arrayPin(ref.array), pin(ref.var);
    UnsetVarCore(interp, ref, flags & kVarScopeFlags);
    if (wasDefined) return KOB_OK;
    const char* reason = ref.array ? "no such element in array" : "no such variable";
    return FailVar(interp, ref, flags, "unset", reason, {"KOB", "UNSET", "VARNAME"});
}

int KobUnsetVarByObjs(Interp* interp, Kob_Obj* part1, Kob_Obj* part2, int flags) {
    VarRef ref = KobLookupVarByObjs(interp, part1, part2, flags, "unset", VarCreate::None);
    return ref ? KobUnsetVar(interp, ref, flags) : KOB_ERROR;
}

int Kob_UnsetVar(Interp* interp, const char* name1, const char* name2, int flags) {
    InterpInUse inUse(interp);  // a trace may delete the interpreter
    flags &= kVarScopeFlags | KOB_LEAVE_ERR_MSG;
    return KobUnsetVarByObjs(interp, NewStringOrNull(name1), NewStringOrNull(name2), flags);
}

void KobDeleteVars(Interp* interp, VarTable* table) {
    int scope = ScopeOfTable(interp, table);
    table->drain([&](Var* var) { DeleteVar(interp, var, ObjRef(NameOf(var)), scope); });
}

void KobClearNamespaceVars(Namespace* ns) {
    int scope = ScopeOfTable(ns->interp, &ns->varTable);
    ns->varTable.drain([&](Var* var) {
        // Arrays count too, because their elements' traces are given the array's name. Otherwise
        // the qualified name is not built.
        bool traceMayRun = var->has(VAR_ALL_TRACES | VAR_ARRAY);
        ObjRef name(traceMayRun ? NewString(ns->qualify(Str(NameOf(var)))) : NameOf(var));
        DeleteVar(ns->interp, var, name, scope);
    });
}

void KobDeleteCompiledLocalVars(Interp* interp, CallFrame* frame) { KobDeleteCompiledLocalVarsFrom(interp, frame, 0); }

// Locals before first are not released here, yet the count still drops to 0, so a lookup by index
// finds none of them afterwards.
void KobDeleteCompiledLocalVarsFrom(Interp* interp, CallFrame* frame, Kob_Size first) {
    Var* locals = frame->compiledLocals;
    for (Kob_Size i = first, count = frame->numCompiledLocals; i < count; i++) {
        Var* local = &locals[i];
        // No flags means a plain value or none, with no trace, link, array or constant to look
        // after.
        if (local->flags == 0) [[likely]] {
            if (local->value) DecrRef(local->value);
        } else if (local->flags == VAR_LINK) {
            KobReleaseLinkTarget(interp, local->link);
        } else {
            DeleteSpecialLocal(interp, local, frame->localCachePtr->names[i]);
        }
    }
    frame->numCompiledLocals = 0;
}
