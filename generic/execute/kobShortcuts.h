// The common cases of the frequent instructions, which are inlined into the loop.
//
// A shortcut either does the whole instruction and answers true, or changes nothing and answers false; the
// instruction's own function then runs. It never fails, runs no script, and passes the Run to nothing that is not
// inline, since that would take the program counter and the stack top out of their registers.
#pragma once

#include <algorithm>
#include <limits>

#include "compile/kobAuxData.h"
#include "execute/kobRun.h"
#include "values/kobArithmetic.h"
#include "values/kobListOps.h"
#include "values/kobStringOps.h"

template <Op op>
KOB_INLINE int32_t FirstOperand(const Run& run) {
    constexpr OperandKind kind = Describe(op).opTypes[0];
    return OperandAt(run.pc + 1, kind);
}

KOB_INLINE bool NoShortcut(Run&) { return false; }
KOB_INLINE bool QuickNop(Run&) { return true; }

KOB_INLINE bool QuickStartCommand(Run& run) {
    if (run.record->checkInterp) {
        if (IsStale(run.record->codePtr, run.interp)) [[unlikely]]
            return false;
        run.record->checkInterp = false;
    }
    run.interp->cmdCount += run.Int4(5);
    return true;
}

template <Op op>
KOB_INLINE bool QuickPush(Run& run) {
    run.Push(run.literals[FirstOperand<op>(run)]);
    return true;
}

KOB_INLINE bool QuickPop(Run& run) {
    run.Drop(1);
    return true;
}

KOB_INLINE bool QuickDup(Run& run) {
    run.Push(run.At(0));
    return true;
}

template <Op op>
KOB_INLINE bool QuickJump(Run& run) {
    run.next = run.pc + FirstOperand<op>(run);
    return true;
}

template <Op op, bool when>
KOB_INLINE bool QuickJumpIf(Run& run) {
    Kob_Obj* condition = run.At(0);
    if (!IsInt(condition) && !HasType(condition, kobBooleanType)) [[unlikely]]
        return false;
    if ((IntOf(condition) != 0) == when) run.next = run.pc + FirstOperand<op>(run);
    run.Drop(1);
    return true;
}

// A local may be linked to an element of an array, whose traces the element's flags do not show. Such a variable is
// left to the instruction's own function.
KOB_INLINE bool IsElement(const Var* var) { return var->has(VAR_ARRAY_ELEMENT); }

template <Op op>
KOB_INLINE bool QuickLoad(Run& run) {
    Var* var = run.locals + FirstOperand<op>(run);
    if (!var->isReadable()) [[unlikely]] {
        var = FollowLinks(var);
        if (!var->isReadable() || IsElement(var)) return false;
    }
    if (!var->value) [[unlikely]]
        return false;
    run.Push(var->value);
    return true;
}

template <Op op>
KOB_INLINE bool QuickStore(Run& run) {
    Var* var = run.locals + FirstOperand<op>(run);
    if (!var->isWritable()) [[unlikely]] {
        var = FollowLinks(var);
        if (!var->isWritable() || IsElement(var)) return false;
    }
    Kob_Obj* old = std::exchange(var->value, run.At(0));
    if (run.SkipPop()) [[likely]] {
        run.top--;
    } else {
        IncrRef(var->value);
    }
    if (old) ReleaseOperand(old);
    return true;
}

KOB_INLINE bool TryIncrement(Var* var, Kob_WideInt increment) {
    Kob_Obj* value = var->value;
    Kob_WideInt sum;
    if (!var->isModifiable() || IsElement(var) || !value || !IsInt(value) ||
        !TryWideOp(Operator::Add, IntOf(value), increment, sum)) [[unlikely]] {
        return false;
    }
    if (IsShared(value)) {
        var->assign(NewInt(sum));
    } else {
        value->internalRep.wideValue = sum;
        DropStringRep(value);
    }
    return true;
}

KOB_INLINE bool QuickIncrImmediate(Run& run) {
    Var* var = run.Local(run.Uint1());
    if (!TryIncrement(var, run.Int1(2))) return false;
    if (!run.SkipPop()) run.Push(var->value);
    return true;
}

KOB_INLINE bool QuickIncr(Run& run) {
    Var* var = run.Local(run.Uint1());
    if (!IsInt(run.At(0)) || !TryIncrement(var, IntOf(run.At(0)))) return false;
    run.Drop(1);
    if (!run.SkipPop()) run.Push(var->value);
    return true;
}

// Appends a text, or an integer, to the text of a local that alone holds its value, when the result is sure to fit.
template <Op op>
KOB_INLINE bool QuickAppend(Run& run) {
    constexpr Kob_Size kLongestInteger = 20;
    Var* var = run.Local(FirstOperand<op>(run));
    Kob_Obj* value = var->value;
    Kob_Obj* addition = run.At(0);
    if (!var->isModifiable() || IsElement(var) || !value || IsShared(value) || !value->bytes) return false;
    if (!addition->bytes && !IsBareInt(addition)) return false;
    Kob_Size added = addition->bytes ? addition->length : kLongestInteger;
    if (added > kMaxCodePoints - value->length) return false;

    Kob_AppendObjToObj(value, addition);
    ReleaseOperand(addition);
    if (run.SkipPop()) {
        run.top--;
    } else {
        IncrRef(value);
        run.At(0) = value;
    }
    return true;
}

// Replaces the two numbers on top by a value of this type, for the caller to fill. An operand that nobody else holds
// serves as that value, so a chain of operations allocates once.
KOB_INLINE Kob_ObjInternalRep& ReplaceTwoNumbers(Run& run, const Kob_ObjType& type) {
    Kob_Obj* right = *run.top--;
    Kob_Obj* result = run.At(0);
    if (!IsShared(result)) {
        ReleaseOperand(right);
        DropStringRep(result);
    } else if (result->refCount--; !IsShared(right)) {
        DropStringRep(right);
        result = run.At(0) = right;
    } else {
        right->refCount--;
        result = run.At(0) = AllocObj(&type);
        result->refCount = 1;
    }
    result->typePtr = &type;
    return result->internalRep;
}

// Reads a double, or an integer that a double holds exactly.
KOB_INLINE bool TryReadDouble(const Kob_Obj* value, double& real) {
    constexpr Kob_WideInt kExactLimit = Kob_WideInt{1} << 53;
    if (IsDouble(value)) [[likely]] {
        real = DoubleOf(value);
        return true;
    }
    if (!IsInt(value) || IntOf(value) < -kExactLimit || IntOf(value) > kExactLimit) return false;
    real = static_cast<double>(IntOf(value));
    return true;
}

template <Operator op>
KOB_INLINE bool QuickArithmetic(Run& run) {
    Kob_Obj* left = run.At(1);
    Kob_Obj* right = run.At(0);
    if (IsInt(left) && IsInt(right)) [[likely]] {
        Kob_WideInt wide;
        if (!TryWideOp(op, IntOf(left), IntOf(right), wide)) [[unlikely]]
            return false;
        ReplaceTwoNumbers(run, kobIntType).wideValue = wide;
        return true;
    }
    double a, b, real;
    if (!TryReadDouble(left, a) || !TryReadDouble(right, b) || !TryDoubleOp(op, a, b, real)) return false;
    ReplaceTwoNumbers(run, kobDoubleType).doubleValue = real;
    return true;
}

template <Relation relation>
KOB_INLINE bool QuickCompare(Run& run) {
    Kob_Obj* left = run.At(1);
    Kob_Obj* right = run.At(0);
    bool truth;
    if (IsInt(left) && IsInt(right)) [[likely]] {
        truth = Holds(relation, IntOf(left), IntOf(right));
    } else if (double a, b; TryReadDouble(left, a) && TryReadDouble(right, b)) {
        truth = Holds(relation, a, b);
    } else {
        return false;
    }
    run.Decide(2, truth);
    return true;
}

// The negation of a double that is a number, or of an integer but the one whose negation is a big integer. An operand
// that nobody else holds takes it in its own storage.
KOB_INLINE bool QuickNegate(Run& run) {
    Kob_Obj*& slot = run.At(0);
    Kob_Obj* value = slot;
    Kob_ObjInternalRep negated;
    if (IsInt(value) && IntOf(value) != std::numeric_limits<Kob_WideInt>::min()) {
        negated.wideValue = -IntOf(value);
    } else if (IsDouble(value) && !__builtin_isnan(DoubleOf(value))) {
        negated.doubleValue = -DoubleOf(value);
    } else {
        return false;
    }
    if (IsShared(value)) {
        value->refCount--;
        slot = AllocObj(value->typePtr);
        slot->refCount = 1;
    } else {
        DropStringRep(value);
    }
    slot->internalRep = negated;
    return true;
}

KOB_INLINE bool QuickNot(Run& run) {
    if (!IsInt(run.At(0))) return false;
    run.Replace(1, TruthObj(run.interp, IntOf(run.At(0)) == 0));
    return true;
}

KOB_INLINE bool QuickNormalize(Run& run) {
    const Kob_Obj* value = run.At(0);
    return !value->bytes && (IsInt(value) || (IsDouble(value) && !__builtin_isnan(DoubleOf(value))));
}

template <bool wanted>
KOB_INLINE bool QuickStringsEqual(Run& run) {
    run.Decide(2, StringsEqual(run.At(1), run.At(0)) == wanted);
    return true;
}

// Membership in a list of the list type, which has no operation of its own for it: the elements' texts are compared.
template <bool wanted>
KOB_INLINE bool QuickListIn(Run& run) {
    Kob_Obj* list = run.At(0);
    if (!IsList(list)) return false;
    TextMatcher matcher(run.At(1));
    bool found = std::ranges::any_of(ElementsOf(list), [&](Kob_Obj* element) { return matcher.matches(element); });
    run.Decide(2, found == wanted);
    return true;
}

// A list, or an empty text, which is an empty list.
KOB_INLINE bool QuickListLength(Run& run) {
    Kob_Obj* list = run.At(0);
    if (!IsList(list) && !(list->bytes && list->length == 0)) return false;
    run.Replace(1, NewInt(IsList(list) ? SizeOf(ElementsOf(list)) : 0));
    return true;
}

// The length of a text whose characters have been counted.
KOB_INLINE bool QuickStringLength(Run& run) {
    Kob_Obj* text = run.At(0);
    if (!IsString(text) || CountedChars(text) < 0) return false;
    run.Replace(1, NewInt(CountedChars(text)));
    return true;
}

// Picks a character that is one of the shared ASCII values, which calls nothing.
KOB_INLINE bool QuickStringIndex(Run& run) {
    int byte = SingleByteCharAt(run.At(1), run.At(0));
    if (byte < 0 || byte >= SizeOf(kobAsciiChars) || !kobAsciiChars[byte]) return false;
    run.Replace(2, kobAsciiChars[byte]);
    return true;
}

// Replaces `count` operands, the deepest of which is a list, by one of its elements.
KOB_INLINE bool TryElement(Run& run, int32_t count, Kob_WideInt index) {
    Kob_Obj* list = run.At(count - 1);
    if (!IsList(list) || static_cast<Kob_WideUInt>(index) >= ElementsOf(list).size()) return false;
    run.Replace(count, ElementsOf(list)[static_cast<size_t>(index)]);
    return true;
}

KOB_INLINE bool QuickListIndex(Run& run) { return IsInt(run.At(0)) && TryElement(run, 2, IntOf(run.At(0))); }
KOB_INLINE bool QuickListIndexImmediate(Run& run) { return TryElement(run, 1, run.Int4()); }

// A list that only the local that it is about to be stored in holds, beside the stack, is changed in place. Storing
// it back would then change nothing, so the store is passed over unless a trace is to see it. The new element's
// reference passes from the stack to the list.
KOB_INLINE bool QuickLset(Run& run) {
    Kob_Obj* list = run.At(0);
    Kob_Obj* index = run.At(2);
    if (OpAt(run.next) != Op::StoreScalar1 || list->refCount != 2 || !IsInt(index)) return false;
    Var* var = run.Local(run.next[1]);
    Kob_Obj** slot = var->value == list ? ElementSlot(list, IntOf(index)) : nullptr;
    if (!slot) return false;
    DropStringRep(list);
    ReleaseOperand(std::exchange(*slot, run.At(1)));
    run.top -= 2;
    run.At(0) = list;
    ReleaseOperand(index);
    if (var->isWritable() && !IsElement(var)) {
        run.next += LengthOf(Op::StoreScalar1);
        if (run.SkipPop()) run.Drop(1);
    }
    return true;
}

// The next iteration of a loop with one list and one variable.
KOB_INLINE bool QuickForeachStep(Run& run) {
    const ForeachInfo& info = *Rep<ForeachInfo>(run.At(0));
    Kob_Obj* counter = run.At(1);
    Kob_Obj* list = run.At(kLoopRecords);
    if (info.varLists.size() != 1 || info.varLists[0].size() != 1 || !IsList(list)) return false;

    Var* var = run.locals + info.varLists[0][0];
    if (IterationsBegun(counter) == IterationsInAll(counter) || !var->isWritable()) return false;
    var->assign(ElementsOf(list)[IterationsBegun(counter)++]);
    run.next = run.pc + info.loopCtTemp;
    return true;
}

using Shortcut = bool(Run& run);

constexpr Shortcut* ShortcutFor(Op op) {
    switch (op) {
        case Op::Nop: return QuickNop;
        case Op::StartCommand: return QuickStartCommand;
        case Op::Push1: return QuickPush<Op::Push1>;
        case Op::Push4: return QuickPush<Op::Push4>;
        case Op::Pop: return QuickPop;
        case Op::Dup: return QuickDup;
        case Op::Jump1: return QuickJump<Op::Jump1>;
        case Op::Jump4: return QuickJump<Op::Jump4>;
        case Op::JumpTrue1: return QuickJumpIf<Op::JumpTrue1, true>;
        case Op::JumpTrue4: return QuickJumpIf<Op::JumpTrue4, true>;
        case Op::JumpFalse1: return QuickJumpIf<Op::JumpFalse1, false>;
        case Op::JumpFalse4: return QuickJumpIf<Op::JumpFalse4, false>;
        case Op::LoadScalar1: return QuickLoad<Op::LoadScalar1>;
        case Op::LoadScalar4: return QuickLoad<Op::LoadScalar4>;
        case Op::StoreScalar1: return QuickStore<Op::StoreScalar1>;
        case Op::StoreScalar4: return QuickStore<Op::StoreScalar4>;
        case Op::IncrScalar1: return QuickIncr;
        case Op::IncrScalar1Imm: return QuickIncrImmediate;
        case Op::AppendScalar1: return QuickAppend<Op::AppendScalar1>;
        case Op::AppendScalar4: return QuickAppend<Op::AppendScalar4>;
        case Op::Bitor: return QuickArithmetic<Operator::BitOr>;
        case Op::Bitxor: return QuickArithmetic<Operator::BitXor>;
        case Op::Bitand: return QuickArithmetic<Operator::BitAnd>;
        case Op::Lshift: return QuickArithmetic<Operator::ShiftLeft>;
        case Op::Rshift: return QuickArithmetic<Operator::ShiftRight>;
        case Op::Add: return QuickArithmetic<Operator::Add>;
        case Op::Sub: return QuickArithmetic<Operator::Subtract>;
        case Op::Mult: return QuickArithmetic<Operator::Multiply>;
        case Op::Div: return QuickArithmetic<Operator::Divide>;
        case Op::Mod: return QuickArithmetic<Operator::Modulo>;
        case Op::Eq: return QuickCompare<Relation::Equal>;
        case Op::Neq: return QuickCompare<Relation::NotEqual>;
        case Op::Lt: return QuickCompare<Relation::Less>;
        case Op::Gt: return QuickCompare<Relation::Greater>;
        case Op::Le: return QuickCompare<Relation::LessOrEqual>;
        case Op::Ge: return QuickCompare<Relation::GreaterOrEqual>;
        case Op::Uminus: return QuickNegate;
        case Op::Not: return QuickNot;
        case Op::TryCvtToNumeric: return QuickNormalize;
        case Op::Streq: return QuickStringsEqual<true>;
        case Op::Strneq: return QuickStringsEqual<false>;
        case Op::Strlen: return QuickStringLength;
        case Op::Strindex: return QuickStringIndex;
        case Op::ListIn: return QuickListIn<true>;
        case Op::ListNotIn: return QuickListIn<false>;
        case Op::ListLength: return QuickListLength;
        case Op::ListIndex: return QuickListIndex;
        case Op::ListIndexImm: return QuickListIndexImmediate;
        case Op::LsetList: return QuickLset;
        case Op::ForeachStep: return QuickForeachStep;
        default: return NoShortcut;
    }
}

template <Op op>
KOB_INLINE bool TryShortcut(Run& run) {
    constexpr Shortcut* shortcut = ShortcutFor(op);
    return shortcut(run);
}
