// The common cases of the frequent instructions, which are inlined into the loop.
//
// A shortcut either does the whole instruction and answers true, or changes nothing and answers false; the
// instruction's own function then runs. It never fails, runs no script, and passes the Run to nothing that is not
// inline, since that would take the program counter and the stack top out of their registers. Only the shortcuts
// that UsesNext names may read or change `next`; the others find it still at their own instruction.
#pragma once

#include <algorithm>
#include <array>
#include <limits>
#include <optional>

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
        if (IsStale(run.record->code(), run.interp)) [[unlikely]]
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

// A local's value for an instruction that only reads it, or null when the instruction's own function is to read it.
// One link is followed, as `global`, `upvar` and `variable` make it; a chain of them is left to that function too.
KOB_INLINE Kob_Obj* PeekLocal(const Run& run, int32_t index) {
    Var* var = run.locals + index;
    if (!var->isReadable()) [[unlikely]] {
        if (!var->isLink()) return nullptr;
        var = var->link;
        if (!var->isReadable() || IsElement(var)) return nullptr;
    }
    return var->value;
}

template <Op op>
KOB_INLINE bool QuickLoad(Run& run) {
    Kob_Obj* value = PeekLocal(run, FirstOperand<op>(run));
    if (!value) [[unlikely]]
        return false;
    run.Push(value);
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

// A number that the arithmetic shortcuts make.
struct NumberResult {
    const Kob_ObjType* type;
    Kob_ObjInternalRep rep;
};

// A binary operator on two integers, or on doubles and integers that doubles hold exactly, when the result is one of
// those too; false leaves it to the instruction's function.
KOB_INLINE bool CalculateQuickly(Operator op, const Kob_Obj* left, const Kob_Obj* right, NumberResult& result) {
    if (IsInt(left) && IsInt(right)) [[likely]] {
        result.type = &kobIntType;
        return TryWideOp(op, IntOf(left), IntOf(right), result.rep.wideValue);
    }
    double a, b;
    result.type = &kobDoubleType;
    return TryReadDouble(left, a) && TryReadDouble(right, b) && TryDoubleOp(op, a, b, result.rep.doubleValue);
}

template <Operator op>
KOB_INLINE bool QuickArithmetic(Run& run) {
    NumberResult result;
    if (!CalculateQuickly(op, run.At(1), run.At(0), result)) return false;
    ReplaceTwoNumbers(run, *result.type) = result.rep;
    return true;
}

// The truth of a relation between two integers, or doubles and integers that doubles hold exactly; none when the
// comparison's function is to decide.
template <Relation relation>
KOB_INLINE std::optional<bool> CompareQuickly(const Kob_Obj* left, const Kob_Obj* right) {
    if (IsInt(left) && IsInt(right)) [[likely]]
        return Holds(relation, IntOf(left), IntOf(right));
    double a, b;
    if (!TryReadDouble(left, a) || !TryReadDouble(right, b)) return std::nullopt;
    return Holds(relation, a, b);
}

template <Relation relation>
KOB_INLINE bool QuickCompare(Run& run) {
    std::optional<bool> truth = CompareQuickly<relation>(run.At(1), run.At(0));
    if (!truth) return false;
    run.Decide(2, *truth);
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

// Whether an integer's text is the one that the integer is written as: digits without leading zeros, and a minus sign
// before any but zero. A copy without the text would be written the same, so the value serves as it is.
KOB_INLINE bool IsWrittenPlainly(const Kob_Obj* value) {
    constexpr Kob_Size kLongestInteger = 20;
    const char* text = value->bytes;
    Kob_Size length = value->length;
    if (length > kLongestInteger) return false;
    Kob_Size at = text[0] == '-';
    if (text[at] == '0') return length == 1;
    if (at == length) return false;
    for (; at < length; at++) {
        if (text[at] < '0' || text[at] > '9') return false;
    }
    return true;
}

// A number without text stays as it is, and so does an integer whose text is the one that it would be given.
KOB_INLINE bool QuickNormalize(Run& run) {
    const Kob_Obj* value = run.At(0);
    if (IsInt(value)) return !value->bytes || IsWrittenPlainly(value);
    return !value->bytes && IsDouble(value) && !__builtin_isnan(DoubleOf(value));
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

// A load whose value only the one or two instructions after it look at. The loop does such a group at once, and the
// value is never pushed: a comparison, arithmetic or `string index` of two locals, or of a local and a literal; an
// increment by a local; an lset of the list that a local alone holds and that is stored back into it. Each group does
// just what its instructions' own shortcuts would do, under their conditions, and counts towards the poll as many as
// they would. The answer is that count, or 0 when no group applies, and then nothing has changed. Two pushes that
// begin no group are done at once as well (PushTwo), and so are three loads (PushThree).

// loadScalar1 a; loadScalar1 b or push1 b; then a comparison, whose truth a jump after it may take, or arithmetic.
// Or loadScalar1 b alone before it, with a on the stack (`taken` operands of the stack go into the operation, then).
// Where a jumpFalse after the comparison is taken to a push1 and a pop, the two are stepped over and counted.
// Two integers have a road of their own, on which the jump follows the comparison at once.
template <Relation relation>
KOB_INLINE int FuseComparison(Run& run, const Kob_Obj* left, const Kob_Obj* right, int taken, int counted) {
    if (IsInt(left) && IsInt(right)) [[likely]] {
        run.next = run.pc + (taken ? 3 : 5);
        return counted + run.DecideAndSkip(taken, Holds(relation, IntOf(left), IntOf(right)));
    }
    std::optional<bool> truth = CompareQuickly<relation>(left, right);
    if (!truth) return 0;
    run.next = run.pc + (taken ? 3 : 5);
    return counted + run.DecideAndSkip(taken, *truth);
}

template <Operator op>
KOB_INLINE int FuseArithmetic(Run& run, Kob_Obj* left, const Kob_Obj* right, int taken, int counted) {
    NumberResult result;
    if (!CalculateQuickly(op, left, right, result)) return 0;
    if (taken && !IsShared(left)) {
        DropStringRep(left);
    } else {
        if (taken) left->refCount--;
        left = AllocObj(nullptr);
        left->refCount = 1;
        run.top += 1 - taken;
        run.At(0) = left;
    }
    left->typePtr = result.type;
    left->internalRep = result.rep;
    run.next = run.pc + (taken ? 3 : 5);
    return counted;
}

KOB_INLINE int FuseOperator(Op op, Run& run, Kob_Obj* left, const Kob_Obj* right, int taken, int counted) {
    switch (op) {
        case Op::Eq: return FuseComparison<Relation::Equal>(run, left, right, taken, counted);
        case Op::Neq: return FuseComparison<Relation::NotEqual>(run, left, right, taken, counted);
        case Op::Lt: return FuseComparison<Relation::Less>(run, left, right, taken, counted);
        case Op::Gt: return FuseComparison<Relation::Greater>(run, left, right, taken, counted);
        case Op::Le: return FuseComparison<Relation::LessOrEqual>(run, left, right, taken, counted);
        case Op::Ge: return FuseComparison<Relation::GreaterOrEqual>(run, left, right, taken, counted);
        case Op::Bitor: return FuseArithmetic<Operator::BitOr>(run, left, right, taken, counted);
        case Op::Bitxor: return FuseArithmetic<Operator::BitXor>(run, left, right, taken, counted);
        case Op::Bitand: return FuseArithmetic<Operator::BitAnd>(run, left, right, taken, counted);
        case Op::Lshift: return FuseArithmetic<Operator::ShiftLeft>(run, left, right, taken, counted);
        case Op::Rshift: return FuseArithmetic<Operator::ShiftRight>(run, left, right, taken, counted);
        case Op::Add: return FuseArithmetic<Operator::Add>(run, left, right, taken, counted);
        case Op::Sub: return FuseArithmetic<Operator::Subtract>(run, left, right, taken, counted);
        case Op::Mult: return FuseArithmetic<Operator::Multiply>(run, left, right, taken, counted);
        case Op::Div: return FuseArithmetic<Operator::Divide>(run, left, right, taken, counted);
        case Op::Mod: return FuseArithmetic<Operator::Modulo>(run, left, right, taken, counted);
        default: return 0;
    }
}

// The opcodes from bitor to mod are all binary operators that FuseOperator takes.
constexpr bool IsBinaryOperator(Op op) { return op >= Op::Bitor && op <= Op::Mod; }

// An ASCII character picked out as QuickStringIndex picks it.
KOB_INLINE int FuseStringIndex(Run& run, const Kob_Obj* text, const Kob_Obj* index, int counted) {
    int byte = SingleByteCharAt(text, index);
    if (byte < 0 || byte >= SizeOf(kobAsciiChars) || !kobAsciiChars[byte]) return 0;
    run.next = run.pc + 5;
    run.Push(kobAsciiChars[byte]);
    return counted;
}

// An element picked out as QuickListIndex picks it.
KOB_INLINE int FuseListIndex(Run& run, const Kob_Obj* list, const Kob_Obj* index, int counted) {
    if (!IsList(list) || !IsInt(index) || static_cast<Kob_WideUInt>(IntOf(index)) >= ElementsOf(list).size()) return 0;
    run.next = run.pc + 5;
    run.Push(ElementsOf(list)[static_cast<size_t>(IntOf(index))]);
    return counted;
}

// loadScalar1 i; loadScalar1 or push1 e; loadScalar1 l; lsetList; storeScalar1 l: the lset of FuseLset, with the index
// and the element read where they are instead of from the stack. Neither may be the list, which only l holds. Whether
// the group is one is known before the element is read (LsetFollows).
KOB_INLINE bool LsetFollows(const Run& run, const Kob_Obj* index) {
    const uint8_t* load = run.pc + 4;
    return OpAt(load + 2) == Op::LsetList && OpAt(load + 3) == Op::StoreScalar1 && load[4] == load[1] && IsInt(index);
}

KOB_INLINE int FuseLsetOf(Run& run, const Kob_Obj* index, Kob_Obj* element, int counted) {
    const uint8_t* load = run.pc + 4;
    Kob_Obj* list = PeekLocal(run, load[1]);
    Var* var = run.locals + load[1];
    if (!list || !var->isWritable() || var->value != list || list == element || list->refCount != 1) return 0;
    Kob_Obj** slot = ElementSlot(list, IntOf(index));
    if (!slot) return 0;
    DropStringRep(list);
    IncrRef(element);
    ReleaseOperand(std::exchange(*slot, element));
    run.next = load + 5;
    if (!run.SkipPop()) run.Push(list);
    return counted + 1;  // the loadScalar1 of l and the lsetList count as FuseLset counts them
}

// The opcodes after a load that begin a group with it (FuseAfterLoadBy).
constexpr bool BeginsGroup(Op op) {
    return op == Op::LoadScalar1 || op == Op::Push1 || IsBinaryOperator(op) || op == Op::IncrScalar1 ||
           op == Op::LsetList;
}

// What a load does by the opcode after it: it is pushed alone, or begins that opcode's group (FuseAfterLoadBy), or
// looks at the opcode after a second load or a push (AfterTwoBy), or is pushed and the run ends at once.
enum class AfterLoad { Alone, Group, SecondLoad, SecondPush, End };

constexpr AfterLoad AfterLoadBy(Op next) {
    if (next == Op::LoadScalar1) return AfterLoad::SecondLoad;
    if (next == Op::Push1) return AfterLoad::SecondPush;
    if (BeginsGroup(next)) return AfterLoad::Group;
    return next == Op::Done ? AfterLoad::End : AfterLoad::Alone;
}

// Both are pushed at once, as their shortcuts push them, where they begin no group with the opcode after them.
template <Op second>
KOB_INLINE int PushTwo(Run& run, Kob_Obj* left) {
    constexpr bool local = second == Op::LoadScalar1;
    Kob_Obj* right = local ? PeekLocal(run, run.pc[3]) : run.literals[run.pc[3]];
    if (local && !right) return 0;
    run.Push(left);
    run.Push(right);
    run.next = run.pc + 4;
    return local ? 2 : 1;
}

// What FuseOperationOf answers where no operation of the two follows them: kPushTwo, for PushTwo to push them.
constexpr int kPushTwo = -1;

// How the loop goes on after a load and a load or push (`second`) followed by `third`: with the group of the three
// (FuseOperationOf), by pushing the two at once (PushTwo), or by pushing the first alone, where the second is a load
// that begins a group with `third`.
enum class AfterTwo { Group, PushTwo, PushFirst };

template <Op second>
constexpr AfterTwo AfterTwoBy(Op third) {
    if (IsBinaryOperator(third) || third == Op::Strindex || third == Op::ListIndex || third == Op::LoadScalar1) {
        return AfterTwo::Group;
    }
    return second == Op::LoadScalar1 && BeginsGroup(third) ? AfterTwo::PushFirst : AfterTwo::PushTwo;
}

// Three loads, where the last two would be pushed at once (PushTwo) in turn: all three are, then. Otherwise only the
// first is, and the second looks for its group. Answers the count, or 0.
KOB_INLINE int PushThree(Run& run, Kob_Obj* first) {
    static constexpr auto kPushesTwo = [] {
        std::array<bool, 256> table{};
        for (size_t op = 0; op < table.size(); op++) {
            table[op] = AfterTwoBy<Op::LoadScalar1>(static_cast<Op>(op)) == AfterTwo::PushTwo;
        }
        return table;
    }();
    if (!kPushesTwo[run.pc[6]]) return 0;
    Kob_Obj* second = PeekLocal(run, run.pc[3]);
    Kob_Obj* third = second ? PeekLocal(run, run.pc[5]) : nullptr;
    if (!third) return 0;
    run.Push(first);
    run.Push(second);
    run.Push(third);
    run.next = run.pc + 6;
    return 3;
}

// Or `string index`, `lindex` or the index and the element of an `lset`, of the two. The operation, and whether the
// second operand is a local's or a literal (`second`), are known before that operand is read, so that each has a road
// of its own. The loop picks it by one jump on the opcode of the operation (AfterTwoBy).
template <Op second, Op operation>
KOB_INLINE int FuseOperationOf(Run& run, Kob_Obj* left) {
    if constexpr (AfterTwoBy<second>(operation) != AfterTwo::Group) {
        return 0;  // never reached (AfterTwoBy)
    } else {
        if constexpr (operation == Op::LoadScalar1) {
            if (!LsetFollows(run, left)) return second == Op::LoadScalar1 ? PushThree(run, left) : kPushTwo;
        }
        constexpr bool local = second == Op::LoadScalar1;
        Kob_Obj* right = local ? PeekLocal(run, run.pc[3]) : run.literals[run.pc[3]];
        if (local && !right) return 0;
        constexpr int counted = local ? 3 : 2;
        if constexpr (operation == Op::Strindex) return FuseStringIndex(run, left, right, counted);
        if constexpr (operation == Op::ListIndex) return FuseListIndex(run, left, right, counted);
        if constexpr (operation == Op::LoadScalar1) return FuseLsetOf(run, left, right, counted);
        return FuseOperator(operation, run, left, right, 0, counted);
    }
}

// loadScalar1 a; incrScalar1 b
KOB_INLINE int FuseIncrement(Run& run, Kob_Obj* increment) {
    constexpr int kCounted = 2;
    if (!IsInt(increment)) return 0;
    Var* var = run.Local(run.pc[3]);
    if (!TryIncrement(var, IntOf(increment))) return 0;
    run.next = run.pc + 4;
    if (!run.SkipPop()) run.Push(var->value);
    return kCounted;
}

// loadScalar1 l; lsetList; storeScalar1 l, with the index and the new element on the stack. The store is passed over
// as QuickLset passes it over.
KOB_INLINE int FuseLset(Run& run, Kob_Obj* list) {
    constexpr int kCounted = 2;
    Kob_Obj* index = run.At(1);
    if (OpAt(run.pc + 3) != Op::StoreScalar1 || run.pc[4] != run.pc[1] || list->refCount != 1 || !IsInt(index))
        return 0;
    Var* var = run.locals + run.pc[1];
    if (!var->isWritable() || var->value != list) return 0;  // a link, or a trace that is to see the store
    Kob_Obj** slot = ElementSlot(list, IntOf(index));
    if (!slot) return 0;
    DropStringRep(list);
    ReleaseOperand(std::exchange(*slot, run.At(0)));
    run.top -= 2;
    ReleaseOperand(index);
    run.next = run.pc + 5;
    if (!run.SkipPop()) run.Push(list);
    return kCounted;
}

// The group that a load begins with the opcode that follows it, but a load or a push, whose group the opcode after that
// decides (FuseOperationOf). The loop picks it by one jump on the opcode (BeginsGroup), and begins no group so near the
// next poll that the group could reach it, which spares each group a test: the poll is still due after it.
inline constexpr int kLongestGroup = 4;

template <Op follower>
KOB_INLINE int FuseAfterLoadBy(Run& run, Kob_Obj* value) {
    if constexpr (IsBinaryOperator(follower)) {
        return FuseOperator(follower, run, run.At(0), value, 1, 2);
    } else if constexpr (follower == Op::IncrScalar1) {
        return FuseIncrement(run, value);
    } else if constexpr (follower == Op::LsetList) {
        return FuseLset(run, value);
    } else {
        return 0;  // never reached (AfterLoadBy)
    }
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

// Whether the opcode's shortcut reads or changes `next`: to jump, or to step over a pop or a jump that follows. The
// loop sets `next` before the others only where they decline, so that it can move the program counter on in place.
constexpr bool UsesNext(Op op) {
    switch (op) {
        case Op::Jump1:
        case Op::Jump4:
        case Op::JumpTrue1:
        case Op::JumpTrue4:
        case Op::JumpFalse1:
        case Op::JumpFalse4:
        case Op::StoreScalar1:
        case Op::StoreScalar4:
        case Op::IncrScalar1:
        case Op::IncrScalar1Imm:
        case Op::AppendScalar1:
        case Op::AppendScalar4:
        case Op::Eq:
        case Op::Neq:
        case Op::Lt:
        case Op::Gt:
        case Op::Le:
        case Op::Ge:
        case Op::Streq:
        case Op::Strneq:
        case Op::ListIn:
        case Op::ListNotIn:
        case Op::LsetList:
        case Op::ForeachStep: return true;
        default: return false;
    }
}

template <Op op>
KOB_INLINE bool TryShortcut(Run& run) {
    constexpr Shortcut* shortcut = ShortcutFor(op);
    return shortcut(run);
}
