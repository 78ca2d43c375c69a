// The instructions on variables. Each operation comes in up to four forms, which differ only in how they find the
// variable.
#include "execute/kobVariableOperands.h"
#include "interp/kobVarTrace.h"
#include "values/kobListObj.h"
#include "values/kobStringObj.h"

namespace {

using enum Naming;

constexpr int kAppendFlags = int{KOB_LEAVE_ERR_MSG} | KOB_APPEND_VALUE;

// Neither the variable nor its array has anything to say about a change. A local may be linked to an element, whose
// array the reference does not name.
bool IsPlain(const VarRef& ref) {
    Var* array = ref.array ? ref.array : OwningArray(ref.var);
    return ref.var->isModifiable() && !(array && array->has(KOB_TRACE_READS | KOB_TRACE_WRITES));
}

// The variable's value when it may be changed in place, else null.
Kob_Obj* OwnValue(const VarRef& ref) {
    return IsPlain(ref) && ref.var->value && !IsShared(ref.var->value) ? ref.var->value : nullptr;
}

template <Naming naming>
VarRef FindToWrite(const Run& run) {
    return FindVariable<naming>(run, 1, KOB_LEAVE_ERR_MSG, "set", VarCreate::Both);
}

template <Naming naming>
Step Load(Run& run) {
    VarRef ref = FindVariable<naming>(run, 0, KOB_LEAVE_ERR_MSG, "read", VarCreate::Element);
    if (!ref) return run.Raise();
    Kob_Obj* value = IsPlain(ref) ? ref.var->value : nullptr;
    return run.Give(NameOperands(naming), value ? value : KobReadVar(run.interp, ref, KOB_LEAVE_ERR_MSG));
}

template <Naming naming>
Step Store(Run& run) {
    VarRef ref = FindToWrite<naming>(run);
    if (!ref) return run.Raise();
    Kob_Obj* value = run.At(0);
    if (IsPlain(ref)) {
        ref.var->assign(value);
    } else {
        value = KobWriteVar(run.interp, ref, value, KOB_LEAVE_ERR_MSG);
    }
    return run.Offer(NameOperands(naming) + 1, value);
}

template <Naming naming>
Step Incr(Run& run) {
    VarRef ref = FindVariable<naming>(run, 1, KOB_LEAVE_ERR_MSG, "read", VarCreate::Both);
    if (!ref) {
        if (naming != LocalElement) AddErrorLine(run.interp, "(reading value of variable to increment)");
        return run.Raise();
    }
    return run.Offer(NameOperands(naming) + 1, KobIncrVar(run.interp, ref, run.At(0), KOB_LEAVE_ERR_MSG));
}

// The increment is the instruction's last byte.
template <Naming naming>
Step IncrImmediate(Run& run) {
    run.Push(NewInt(Int1At(run.next - 1)));
    return Incr<naming>(run);
}

template <Naming naming>
Step AppendText(Run& run) {
    VarRef ref = FindToWrite<naming>(run);
    if (!ref) return run.Raise();
    Kob_Obj* value = OwnValue(ref);
    if (!value) {
        value = KobWriteVar(run.interp, ref, run.At(0), kAppendFlags);
    } else if (AppendChecked(run.interp, value, run.At(0)) != KOB_OK) {
        return run.Raise();
    }
    return run.Offer(NameOperands(naming) + 1, value);
}

template <Naming naming>
Step AppendElement(Run& run) {
    VarRef ref = FindToWrite<naming>(run);
    if (!ref) return run.Raise();
    Kob_Obj* value = OwnValue(ref);
    if (!value) {
        value = KobWriteVar(run.interp, ref, run.At(0), kAppendFlags | KOB_LIST_ELEMENT);
    } else if (ListAppend(run.interp, value, run.At(0)) != KOB_OK) {
        return run.Raise();
    }
    return run.Offer(NameOperands(naming) + 1, value);
}

template <Naming naming>
Step AppendList(Run& run) {
    std::optional<ListView> elements = ListElements(run.interp, run.At(0));
    if (!elements) return run.Raise();
    VarRef ref = FindToWrite<naming>(run);
    if (!ref) return run.Raise();
    return run.Offer(NameOperands(naming) + 1, KobLappendVar(run.interp, ref, *elements, run.At(0)));
}

template <Naming naming>
Step Exists(Run& run) {
    VarRef ref = FindVariable<naming>(run, 0, 0, "access", VarCreate::TracedElement);
    return run.Decide(NameOperands(naming), KobVarExists(run.interp, ref));
}

// The first operand says whether a failure is an error.
template <Naming naming>
Step Unset(Run& run) {
    int flags = run.Uint1() ? KOB_LEAVE_ERR_MSG : 0;
    VarRef ref = FindVariable<naming>(run, 0, flags, "unset", VarCreate::None);
    int code = ref ? KobUnsetVar(run.interp, ref, flags) : KOB_ERROR;
    return run.Consume(NameOperands(naming), flags ? code : KOB_OK);
}

template <Naming naming>
Step ArrayExists(Run& run) {
    VarRef ref = FindVariable<naming>(run, 0, 0, nullptr, VarCreate::None);
    VarPin pin(ref.var);
    if (KobCallArrayTraces(run.interp, ref) != KOB_OK) return run.Raise();
    return run.Decide(NameOperands(naming), ref && ref.var->isArray());
}

template <Naming naming>
Step MakeArray(Run& run) {
    VarRef ref = FindVariable<naming>(run, 0, KOB_LEAVE_ERR_MSG, "set", VarCreate::Variable);
    return run.Consume(NameOperands(naming), ref ? KobMakeArray(run.interp, ref) : KOB_ERROR);
}

template <Naming naming>
Step MakeConstant(Run& run) {
    VarRef ref = FindVariable<naming>(run, 1, KOB_LEAVE_ERR_MSG, "const", VarCreate::Both);
    return run.Consume(NameOperands(naming) + 1, ref ? KobMakeConstant(run.interp, ref, run.At(0)) : KOB_ERROR);
}

// Links the instruction's local to what the name on top was found to mean.
Step Link(Run& run, const VarRef& target) {
    if (!target) return run.Raise();
    Var* local = run.locals + run.Int4();
    if (local->flags || local->isDefined() || local == target.var) {
        return run.Consume(1, ObjMakeUpvar(run.interp, target.var, nullptr, 0, run.Int4()));
    }
    SetLink(local, target.var);
    return run.Consume(1);
}

}  // namespace

Step ExecLoadScalar1(Run& run) { return Load<Local>(run); }
Step ExecLoadScalar4(Run& run) { return Load<Local>(run); }
Step ExecLoadScalarStk(Run& run) { return Load<Named>(run); }
Step ExecLoadStk(Run& run) { return Load<Named>(run); }
Step ExecLoadArray1(Run& run) { return Load<LocalElement>(run); }
Step ExecLoadArray4(Run& run) { return Load<LocalElement>(run); }
Step ExecLoadArrayStk(Run& run) { return Load<NamedElement>(run); }

Step ExecStoreScalar1(Run& run) { return Store<Local>(run); }
Step ExecStoreScalar4(Run& run) { return Store<Local>(run); }
Step ExecStoreScalarStk(Run& run) { return Store<Named>(run); }
Step ExecStoreStk(Run& run) { return Store<Named>(run); }
Step ExecStoreArray1(Run& run) { return Store<LocalElement>(run); }
Step ExecStoreArray4(Run& run) { return Store<LocalElement>(run); }
Step ExecStoreArrayStk(Run& run) { return Store<NamedElement>(run); }

Step ExecIncrScalar1(Run& run) { return Incr<Local>(run); }
Step ExecIncrScalarStk(Run& run) { return Incr<Named>(run); }
Step ExecIncrStk(Run& run) { return Incr<Named>(run); }
Step ExecIncrArray1(Run& run) { return Incr<LocalElement>(run); }
Step ExecIncrArrayStk(Run& run) { return Incr<NamedElement>(run); }

Step ExecIncrScalar1Imm(Run& run) { return IncrImmediate<Local>(run); }
Step ExecIncrScalarStkImm(Run& run) { return IncrImmediate<Named>(run); }
Step ExecIncrStkImm(Run& run) { return IncrImmediate<Named>(run); }
Step ExecIncrArray1Imm(Run& run) { return IncrImmediate<LocalElement>(run); }
Step ExecIncrArrayStkImm(Run& run) { return IncrImmediate<NamedElement>(run); }

Step ExecAppendScalar1(Run& run) { return AppendText<Local>(run); }
Step ExecAppendScalar4(Run& run) { return AppendText<Local>(run); }
Step ExecAppendStk(Run& run) { return AppendText<Named>(run); }
Step ExecAppendArray1(Run& run) { return AppendText<LocalElement>(run); }
Step ExecAppendArray4(Run& run) { return AppendText<LocalElement>(run); }
Step ExecAppendArrayStk(Run& run) { return AppendText<NamedElement>(run); }

Step ExecLappendScalar1(Run& run) { return AppendElement<Local>(run); }
Step ExecLappendScalar4(Run& run) { return AppendElement<Local>(run); }
Step ExecLappendStk(Run& run) { return AppendElement<Named>(run); }
Step ExecLappendArray1(Run& run) { return AppendElement<LocalElement>(run); }
Step ExecLappendArray4(Run& run) { return AppendElement<LocalElement>(run); }
Step ExecLappendArrayStk(Run& run) { return AppendElement<NamedElement>(run); }

Step ExecLappendList(Run& run) { return AppendList<Local>(run); }
Step ExecLappendListStk(Run& run) { return AppendList<Named>(run); }
Step ExecLappendListArray(Run& run) { return AppendList<LocalElement>(run); }
Step ExecLappendListArrayStk(Run& run) { return AppendList<NamedElement>(run); }

Step ExecExistScalar(Run& run) { return Exists<Local>(run); }
Step ExecExistStk(Run& run) { return Exists<Named>(run); }
Step ExecExistArray(Run& run) { return Exists<LocalElement>(run); }
Step ExecExistArrayStk(Run& run) { return Exists<NamedElement>(run); }

Step ExecUnsetScalar(Run& run) {
    // The compiler clears its temporaries this way, at the end of every loop over a dictionary.
    Var* var = run.locals + run.Int4(2);
    if (var->flags || !var->value) return Unset<Local>(run);
    DecrRef(std::exchange(var->value, nullptr));
    return Step::Next;
}
Step ExecUnsetStk(Run& run) { return Unset<Named>(run); }
Step ExecUnsetArray(Run& run) { return Unset<LocalElement>(run); }
Step ExecUnsetArrayStk(Run& run) { return Unset<NamedElement>(run); }

Step ExecArrayExistsImm(Run& run) { return ArrayExists<Local>(run); }
Step ExecArrayExistsStk(Run& run) { return ArrayExists<Named>(run); }
Step ExecArrayMakeImm(Run& run) { return MakeArray<Local>(run); }
Step ExecArrayMakeStk(Run& run) { return MakeArray<Named>(run); }
Step ExecConstImm(Run& run) { return MakeConstant<Local>(run); }
Step ExecConstStk(Run& run) { return MakeConstant<Named>(run); }

Step ExecUpvar(Run& run) {
    CallFrame* frame;
    if (KobGetFrameFromObj(run.interp, run.At(1), &frame) < 0) return run.Raise();
    return Link(run, KobLookupVarInFrame(run.interp, frame, run.At(0)));
}

Step ExecNsupvar(Run& run) {
    Namespace* ns = RememberedNamespace(run.interp, run.At(1));
    if (!ns && KobGetNamespaceFromObj(run.interp, run.At(1), &ns) != KOB_OK) return run.Raise();
    return Link(run, KobLookupVarInNamespace(run.interp, ns, run.At(0)));
}

Step ExecVariable(Run& run) {
    VarRef target = KobLookupDeclaredVar(run.interp, run.At(0));
    if (target) KobDeclareNamespaceVar(target.var);
    return Link(run, target);
}
