// Links: one variable standing for another. A link never outlives a procedure's variable that it points at.
#include "interp/kobCallFrame.h"
#include "interp/kobInterp.h"
#include "interp/kobVar.h"

namespace {

// Makes a local variable stand for another one, possibly in a different call frame. Kob_UpVar
// finds the target in the frame named by level, KobLinkByName refuses links that could outlast a
// procedure's variable, and ObjMakeUpvar finds or creates the local side before Link joins the
// two. Callers that reach ObjMakeUpvar directly bypass the lifetime check in KobLinkByName and
// must keep that rule themselves.
Var* CreateLocal(Interp* interp, Kob_Obj* name, int flags) {
    if (IsElementName(Str(name))) {
        return Fail(interp, {"KOB", "UPVAR", "LOCAL_ELEMENT"},
                    "bad variable name \"%s\": can't create a scalar variable that looks like an array element", name);
    }
    SimpleVar found = KobFindSimpleVar(interp, name, flags | KOB_AVOID_RESOLVERS, true);
    if (found.var) return found.var;
    return FailVar(interp, {.part1 = name}, KOB_LEAVE_ERR_MSG, "create", found.reason,
                   {"KOB", "LOOKUP", "VARNAME", name});
}

int Link(Interp* interp, const VarRef& localRef, Var* target) {
    Var* local = localRef.var;
    if (local == target) return Fail(interp, {"KOB", "UPVAR", "SELF"}, "can't upvar from variable to itself");
    if (local->has(VAR_ALL_TRACES | VAR_TRACE_ACTIVE)) {
        return Fail(interp, {"KOB", "UPVAR", "TRACED"}, "variable \"%s\" has traces: can't use for upvar",
                    KobVarRefName(interp, localRef));
    }
    // An existing link may be pointed elsewhere, but a variable with a value or an array is not
    // overwritten.
    if (local->isDefined() && !local->isLink()) {
        return Fail(interp, {"KOB", "UPVAR", "EXISTS"}, "variable \"%s\" already exists",
                    KobVarRefName(interp, localRef));
    }

    Var* oldTarget = local->link;
    // The new target is set before the old one is released, so the local never points at a
    // released variable.
    SetLink(local, target);
    if (oldTarget) KobReleaseLinkTarget(interp, oldTarget);
    return KOB_OK;
}

// A dead variable counts too: it has no frame to go away with.
bool OutlivesFrames(Var* var) {
    // A namespace's table has nsPtr set, a procedure's does not. A variable without a table passes
    // only if it is dead; a live one counts as belonging to a frame.
    VarTable* table = TableOf(var);
    return table ? table->nsPtr != nullptr : var->has(VAR_DEAD_HASH);
}

// True if the local goes away with the running procedure: no scope flag, a procedure frame and an
// unqualified name.
bool NamesLocal(Interp* interp, Kob_Obj* name, int flags) {
    return !(flags & kVarScopeFlags) && interp->varFramePtr->isProc() && !IsQualified(Str(name));
}

}  // namespace

int ObjMakeUpvar(Interp* interp, Var* target, Kob_Obj* localName, int localFlags, Kob_Size index) {
    VarPin pin(target);
    // A negative index means lookup by name; any other is a slot among the running procedure's
    // compiled locals, and localName is then unused.
    if (index < 0) {
        Var* local = CreateLocal(interp, localName, localFlags);
        return local ? Link(interp, {local, nullptr, localName}, target) : KOB_ERROR;
    }
    CallFrame* frame = interp->varFramePtr;
    if (!frame->isProc()) Panic("ObjMakeUpvar called with an index outside from a proc");
    return Link(interp, {.var = &frame->compiledLocals[index], .index = index}, target);
}

int KobObjMakeUpvar(Interp* interp, Var* target, Kob_Obj* localName, int localFlags) {
    return ObjMakeUpvar(interp, target, localName, localFlags, -1);
}

int KobMakeUpvar(Interp* interp, Var* target, const char* localName, int localFlags, Kob_Size index) {
    return ObjMakeUpvar(interp, target, NewStringOrNull(localName), localFlags, index);
}

int KobLinkByName(Interp* interp, const VarRef& target, Kob_Obj* localName, int localFlags) {
    if (!target) return KOB_ERROR;
    // Either side suffices: the target stays, or the link goes first. A qualified name linked to a
    // procedure's variable meets neither and is refused.
    if (OutlivesFrames(target.var) || NamesLocal(interp, localName, localFlags)) {
        return KobObjMakeUpvar(interp, target.var, localName, localFlags);
    }
    // The lookup may have created the target only for this link.
    KobCleanupVar(target.var, nullptr);
    return Fail(interp, {"KOB", "UPVAR", "INVERTED"},
                "bad variable name \"%s\": can't create namespace variable that refers to procedure variable",
                localName);
}

int Kob_UpVar(Interp* interp, const char* level, const char* name1, const char* name2, const char* localName,
              int flags) {
    CallFrame* frame;
    if (KobGetFrameFromText(interp, level, &frame) < 0) return KOB_ERROR;

    ObjRef part1(NewString(name1));
    ObjRef part2 = NewStringOrNull(name2);
    VarRef target;
    {
        // The other frame is current for the target's lookup alone. It must be restored before
        // KobLinkByName, which judges and creates the local name in the caller's frame.
        ScopedValue scope(interp->varFramePtr, frame);
        target = KobLookupVarByObjs(interp, part1, part2, KOB_LEAVE_ERR_MSG, "access", VarCreate::Both);
    }
    return KobLinkByName(interp, target, NewStringOrNull(localName), flags);
}
