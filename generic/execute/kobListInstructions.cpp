// The instructions on lists, and the loops over them.
#include <algorithm>

#include "compile/kobAuxData.h"
#include "compile/kobOperandCodes.h"
#include "execute/kobVariableOperands.h"
#include "values/kobIndex.h"
#include "values/kobListOps.h"
#include "values/kobNestedText.h"

namespace {

// The variable that the next instruction stores into, if it is a store, once this one has left its result in place of
// `count` operands.
VarRef NextStoreTarget(Run run, int32_t count) {
    run.pc = run.next;
    switch (OpAt(run.pc)) {
        case Op::StoreScalar1:
        case Op::StoreScalar4: return FindVariable<Naming::Local>(run, count, 0, "set", VarCreate::None);
        case Op::StoreArray1:
        case Op::StoreArray4: return FindVariable<Naming::LocalElement>(run, count, 0, "set", VarCreate::None);
        case Op::StoreStk: return FindVariable<Naming::Named>(run, count, 0, "set", VarCreate::None);
        case Op::StoreArrayStk: return FindVariable<Naming::NamedElement>(run, count, 0, "set", VarCreate::None);
        default: return {};
    }
}

// The list on top has been read from a variable and is about to be written back. When that variable is its only other
// holder, the stack's reference does not count, and `change` works in place.
template <class Change>
Step SetInList(Run& run, int32_t count, Change change) {
    Kob_Obj* list = run.At(0);
    VarRef target = list->refCount == 2 ? NextStoreTarget(run, count) : VarRef{};
    int uncounted = target && target.var->value == list;
    list->refCount -= uncounted;
    ObjRef result = change(list, run.At(1));
    list->refCount += uncounted;
    return run.Give(count, result);
}

Step TestMembership(Run& run, bool wanted) {
    std::optional<bool> found = ListContains(run.interp, run.At(0), run.At(1));
    return found ? run.Decide(2, *found == wanted) : run.Raise();
}

// Makes an operand a list that the loop's body can neither change nor convert, and answers its length.
std::optional<Kob_Size> MakeLoopList(Interp* interp, Kob_Obj*& operand) {
    if (!IndexProcOf(operand) && ConvertToList(interp, operand) != KOB_OK) return std::nullopt;
    if (IsShared(operand)) {
        Kob_Obj* copy = KobListObjCopy(interp, operand);
        if (!copy) return std::nullopt;
        IncrRef(copy);
        DecrRef(std::exchange(operand, copy));
    }
    return ListLength(interp, operand);
}

void PushLoopRecord(Run& run, void* pointer) {
    run.Push(NewObj());
    run.At(0)->internalRep.ptrAndWordValue = {pointer, 0};
}

// Gives the variables of one list their elements of an iteration.
bool AssignLoopVariables(Run& run, const ForeachVarList& variables, Kob_Obj* list, uintptr_t iteration) {
    auto index = static_cast<Kob_Size>(iteration * variables.size());
    for (int32_t local : variables) {
        ObjRef element(ListElementOrEmpty(run.interp, list, index++));
        if (!element) return false;
        VarRef ref = run.LocalRef(local);
        if (ref.var->isWritable() && !ref.var->has(VAR_ARRAY_ELEMENT)) {  // an element's array may have traces
            ref.var->assign(element);
        } else if (!KobWriteVar(run.interp, ref, element, KOB_LEAVE_ERR_MSG)) {
            return false;
        }
    }
    return true;
}

// The number of operands that a loop keeps, when `above` others lie on top of them.
int32_t LoopOperands(const Run& run, int32_t above) {
    return SizeOf(Rep<ForeachInfo>(run.At(above))->varLists) + kLoopRecords;
}

static_assert(LengthOf(Op::Streq) == LengthOf(Op::Strneq));

// The literal that a push right after this instruction puts up for a streq or strneq, if that is what follows.
Kob_Obj* ComparedLiteral(const Run& run, bool& equal) {
    const uint8_t* push = run.next;
    bool shortPush = OpAt(push) == Op::Push1;
    if (!shortPush && OpAt(push) != Op::Push4) return nullptr;
    Op compare = OpAt(push + (shortPush ? LengthOf(Op::Push1) : LengthOf(Op::Push4)));
    if (compare != Op::Streq && compare != Op::Strneq) return nullptr;
    equal = compare == Op::Streq;
    Kob_Obj* literal = run.literals[shortPush ? push[1] : Int4At(push + 1)];
    return literal->bytes ? literal : nullptr;
}

// A range of a list that is only compared with a literal text, as a trap's pattern is with the error code, is compared
// where its elements lie: the answer is that of comparing the range's text, which is never made.
bool CompareRange(Run& run, Kob_Obj* list, Kob_Size first, Kob_Size last) {
    bool equal;
    Kob_Obj* literal = IsList(list) ? ComparedLiteral(run, equal) : nullptr;
    if (!literal) return false;
    std::span<Kob_Obj*> elements = ElementsOf(list);
    first = std::max(first, 0);
    last = std::min(last, SizeOf(elements) - 1);
    ObjSpan range = first <= last ? elements.subspan(first, last - first + 1) : ObjSpan();
    bool same = ListTextIs(range, Str(literal));
    run.next += (OpAt(run.next) == Op::Push1 ? LengthOf(Op::Push1) : LengthOf(Op::Push4)) + LengthOf(Op::Streq);
    run.Decide(1, same == equal);
    return true;
}

}  // namespace

Step ExecList(Run& run) { return run.Give(run.Int4(), Kob_NewListObj(run.Int4(), run.Values(run.Int4()).data())); }

Step ExecListLength(Run& run) {
    std::optional<Kob_Size> length = ListLength(run.interp, run.At(0));
    return length ? run.Give(1, NewInt(*length)) : run.Raise();
}

Step ExecListIndex(Run& run) { return run.Give(2, KobLindexList(run.interp, run.At(1), run.At(0))); }

Step ExecListIndexImm(Run& run) {
    std::optional<Kob_Size> length = ListLength(run.interp, run.At(0));
    if (!length) return run.Raise();
    return run.Give(1, ListElementOrEmpty(run.interp, run.At(0), KobIndexDecode(run.Int4(), *length - 1)));
}

Step ExecLindexMulti(Run& run) {
    int32_t count = run.Int4();
    return run.Give(count, KobLindexFlat(run.interp, run.At(count - 1), run.Values(count - 1)));
}

Step ExecListRangeImm(Run& run) {
    Kob_Obj* list = run.At(0);
    std::optional<Kob_Size> length = ListLength(run.interp, list);
    if (!length) return run.Raise();
    if (run.SkipPop()) return run.Consume(1);

    Kob_Size last = KobIndexDecode(run.Int4(5), *length - 1);
    if (*length == 0 || last < 0) return run.Give(1, NewObj());
    Kob_Size first = KobIndexDecode(run.Int4(1), *length - 1);
    if (CompareRange(run, list, first, last)) return Step::Next;
    return run.Give(1, ListRange(run.interp, list, first, last));
}

Step ExecLsetList(Run& run) {
    return SetInList(
        run, 3, [&](Kob_Obj* list, Kob_Obj* element) { return KobLsetList(run.interp, list, run.At(2), element); });
}

Step ExecLsetFlat(Run& run) {
    ObjSpan indices = run.Values(run.Int4() - 2, 2);
    return SetInList(run, run.Int4(),
                     [&](Kob_Obj* list, Kob_Obj* element) { return KobLsetFlat(run.interp, list, indices, element); });
}

Step ExecListIn(Run& run) { return TestMembership(run, true); }
Step ExecListNotIn(Run& run) { return TestMembership(run, false); }
Step ExecListConcat(Run& run) { return run.Give(2, ListConcat(run.interp, run.At(1), run.At(0))); }

Step ExecLreplace4(Run& run) {
    ObjSpan operands = run.Values(run.Int4());
    int flags = run.Uint1(5);
    Kob_Obj* last = flags & kLreplaceSingleIndex ? nullptr : operands[2];
    return run.Give(SizeOf(operands), ListReplaceRange(run.interp, operands[0], operands[1], last,
                                                       flags & kLreplaceEndIsLast, operands.subspan(last ? 3 : 2)));
}

Step ExecForeachStart(Run& run) {
    auto& info = run.Aux<ForeachInfo>();
    int32_t above = SizeOf(info.varLists);
    uintptr_t iterations = 0;
    for (const ForeachVarList& variables : info.varLists) {
        std::optional<Kob_Size> length = MakeLoopList(run.interp, run.At(--above));
        if (!length) return run.Raise();
        iterations = std::max<uintptr_t>(iterations, (*length + variables.size() - 1) / variables.size());
    }
    PushLoopRecord(run, reinterpret_cast<void*>(iterations));
    PushLoopRecord(run, &info);
    run.next -= info.loopCtTemp;
    return Step::Next;
}

Step ExecForeachStep(Run& run) {
    const ForeachInfo& info = *Rep<ForeachInfo>(run.At(0));
    Kob_Obj* counter = run.At(1);
    if (IterationsBegun(counter) == IterationsInAll(counter)) {
        run.next += LengthOf(Op::ForeachEnd);
        return ExecForeachEnd(run);
    }
    uintptr_t iteration = IterationsBegun(counter)++;
    int32_t above = LoopOperands(run, 0);
    for (const ForeachVarList& variables : info.varLists) {
        if (!AssignLoopVariables(run, variables, run.At(--above), iteration)) return run.Raise();
    }
    run.next = run.pc + info.loopCtTemp;
    return Step::Next;
}

Step ExecForeachEnd(Run& run) { return run.Consume(LoopOperands(run, 0)); }

Step ExecLmapCollect(Run& run) {
    return run.Consume(1, ListAppend(run.interp, run.At(1 + LoopOperands(run, 1)), run.At(0)));
}
