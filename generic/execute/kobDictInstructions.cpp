// The instructions on dictionaries: reading them, changing one that a local holds, walking one, and opening one into
// variables.
#include "base/kobSmallVector.h"
#include "compile/kobAuxData.h"
#include "execute/kobVariableOperands.h"
#include "interp/kobDictVars.h"
#include "values/kobDictObj.h"
#include "values/kobListObj.h"

namespace {

// The state of a walk, kept in a temporary of the frame so that it is freed however the loop ends.
struct DictIterator {
    DictView pairs;
    DictView::Cursor cursor = pairs.begin();
};

void ReleaseDictIterator(Kob_Obj* value) { delete Rep<DictIterator>(value); }

constexpr Kob_ObjType kDictIteratorType = {.name = "dictIterator", .freeIntRepProc = ReleaseDictIterator};

// Pushes the next value and key, and whether there were none.
Step PushNextPair(Run& run, DictIterator& iterator) {
    if (iterator.cursor == iterator.pairs.end()) {
        run.Push(NewObj());
        run.Push(run.At(0));
        return run.Decide(0, true);
    }
    auto [key, value] = *iterator.cursor;
    ++iterator.cursor;
    run.Push(value);
    run.Push(key);
    return run.Decide(0, false);
}

// Whether a local's variable has nothing to say about being read or changed. A local may be linked to an element,
// whose array may have traces.
bool IsPlainLocal(const Var* var, bool readOnly) {
    return (readOnly ? var->isReadable() : var->isModifiable()) && !var->has(VAR_ARRAY_ELEMENT);
}

// The value of a local, borrowed, when reading it can run nothing.
Kob_Obj* PlainValue(const Var* var) { return IsPlainLocal(var, true) ? var->value : nullptr; }

// The value of a local, borrowed; null when it has none, which leaves no error behind.
Kob_Obj* ReadLocal(const Run& run, int32_t index) {
    VarRef ref = run.LocalRef(index);
    Kob_Obj* value = PlainValue(ref.var);
    return value ? value : KobReadVarQuietly(run.interp, ref);
}

// Applies `change` to the dictionary in the instruction's local, or to a copy that then replaces it.
template <class Change>
Step EditLocalDict(Run& run, int32_t count, Change change) {
    int32_t index = LocalOperandOf(run.pc);
    Var* var = run.Local(index);
    if (IsPlainLocal(var, false) && var->value && !IsShared(var->value)) [[likely]] {
        return change(var->value) == KOB_OK ? run.Offer(count, var->value) : run.Raise();
    }

    Kob_Obj* dict = ReadLocal(run, index);
    ObjRef copy(!dict ? NewDict() : IsShared(dict) ? Kob_DuplicateObj(dict) : nullptr);
    if (copy) dict = copy;
    if (change(dict) != KOB_OK) return run.Raise();
    return run.Offer(count, KobWriteVar(run.interp, run.LocalRef(index), dict, KOB_LEAVE_ERR_MSG));
}

// The keys on top of the stack, one for each variable of the `dict update`.
std::optional<ListView> UpdateKeys(const Run& run, const DictUpdateInfo& info) {
    std::optional<ListView> keys = ListElements(run.interp, run.At(0));
    if (keys && keys->size() != SizeOf(info.varIndices)) Kob_Panic("dictUpdateStart argument length mismatch");
    return keys;
}

// The path lies below the list of the variables' names.
template <Naming naming>
Step Recombine(Run& run) {
    std::optional<ListView> path = ListElements(run.interp, run.At(1));
    if (!path) return run.Raise();
    VarRef ref = FindVariable<naming>(run, 2, KOB_LEAVE_ERR_MSG, "set", VarCreate::Both);
    if (!ref) return run.Raise();
    return run.Consume(NameOperands(naming) + 2, KobDictWithWriteBack(run.interp, ref, *path, run.At(0)));
}

}  // namespace

Step ExecDictGet(Run& run) {
    int32_t count = run.Int4();
    return run.Give(count + 1, DictGetPath(run.interp, run.At(count), run.Values(count)));
}

Step ExecDictGetDef(Run& run) {
    int32_t count = run.Int4();
    return run.Give(count + 2, DictGetPath(run.interp, run.At(count + 1), run.Values(count, 1), run.At(0)));
}

Step ExecDictExists(Run& run) {
    int32_t count = run.Int4();
    return run.Decide(count + 1, DictPathExists(run.At(count), run.Values(count)));
}

Step ExecVerifyDict(Run& run) { return DictSize(run.interp, run.At(0)) ? run.Consume(1) : run.Raise(); }

Step ExecDictSet(Run& run) {
    ObjSpan keys = run.Values(run.Int4(), 1);
    return EditLocalDict(run, SizeOf(keys) + 1, [&](Kob_Obj* dict) {
        return Kob_DictObjPutKeyList(run.interp, dict, SizeOf(keys), keys.data(), run.At(0));
    });
}

Step ExecDictUnset(Run& run) {
    ObjSpan keys = run.Values(run.Int4());
    return EditLocalDict(run, SizeOf(keys), [&](Kob_Obj* dict) {
        return Kob_DictObjRemoveKeyList(run.interp, dict, SizeOf(keys), keys.data());
    });
}

Step ExecDictIncrImm(Run& run) {
    run.Push(NewInt(run.Int4()));
    return EditLocalDict(run, 2, [&](Kob_Obj* dict) { return DictIncr(run.interp, dict, run.At(1), run.At(0)); });
}

Step ExecDictAppend(Run& run) {
    return EditLocalDict(run, 2, [&](Kob_Obj* dict) { return DictAppend(run.interp, dict, run.At(1), run.At(0)); });
}

Step ExecDictLappend(Run& run) {
    return EditLocalDict(run, 2,
                         [&](Kob_Obj* dict) { return DictLappend(run.interp, dict, run.At(1), run.Values(1)); });
}

Step ExecDictFirst(Run& run) {
    std::optional<DictView> pairs = DictPairs(run.interp, run.At(0));
    if (!pairs) return run.Raise();
    auto* iterator = new DictIterator{std::move(*pairs)};
    Kob_Obj* holder = NewObj();
    SetRep(holder, kDictIteratorType, iterator);
    run.locals[run.Int4()].assign(holder);
    run.Drop(1);
    return PushNextPair(run, *iterator);
}

Step ExecDictNext(Run& run) {
    Kob_Obj* holder = run.locals[run.Int4()].value;
    if (!holder || !HasType(holder, kDictIteratorType)) Kob_Panic("mis-issued dictNext!");
    return PushNextPair(run, *Rep<DictIterator>(holder));
}

Step ExecDictUpdateStart(Run& run) {
    const DictUpdateInfo& info = run.Aux<DictUpdateInfo>(5);
    VarRef dictVar = run.LocalRef(run.Int4());
    Kob_Obj* value = PlainValue(dictVar.var);
    ObjRef dict(value ? value : KobReadVar(run.interp, dictVar, KOB_LEAVE_ERR_MSG));
    if (!dict) return run.Raise();
    std::optional<ListView> keys = UpdateKeys(run, info);
    if (!keys) return run.Raise();
    std::optional<DictView> pairs = DictPairs(run.interp, dict);
    if (!pairs) return run.Raise();

    for (Kob_Size i = 0; i < keys->size(); i++) {
        VarRef ref = run.LocalRef(info.varIndices[i]);
        Kob_Obj* value = pairs->find((*keys)[i]);
        if (!value) {
            KobUnsetVar(run.interp, ref, 0);
        } else if (!KobWriteVar(run.interp, ref, value, KOB_LEAVE_ERR_MSG)) {
            return run.Raise();
        }
    }
    return Step::Next;
}

Step ExecDictUpdateEnd(Run& run) {
    const DictUpdateInfo& info = run.Aux<DictUpdateInfo>(5);
    std::optional<ListView> keys = UpdateKeys(run, info);
    if (!keys) return run.Raise();
    DictWriteBack target(run.interp, run.LocalRef(run.Int4()), {});
    if (!target.isOpen()) return run.Consume(1, target.code());
    SmallVector<ObjRef> values;
    for (int32_t local : info.varIndices) values.emplace_back(ReadLocal(run, local));
    return run.Consume(1, target.store(*keys, Borrow(values)));
}

Step ExecDictExpand(Run& run) {
    std::optional<ListView> path = ListElements(run.interp, run.At(0));
    return path ? run.Give(2, KobDictWithSetVariables(run.interp, run.At(1), *path)) : run.Raise();
}

Step ExecDictRecombineStk(Run& run) { return Recombine<Naming::Named>(run); }
Step ExecDictRecombineImm(Run& run) { return Recombine<Naming::Local>(run); }
