// The instruction set. One list gives the opcode enumeration, the description table and the engine's dispatch.
//
// An instruction is its opcode byte followed by its operands, without padding and most significant byte first.
#pragma once

#include <cstdint>

#include "base/kobCommon.h"

enum class OperandKind : int32_t {
    None,
    Int1,
    Int4,
    Uint1,
    Uint4,
    Index4,  // a list or string index as KobIndexEncode gives it
    Local1,
    Local4,
    Aux4,
    Offset1,  // a jump distance, counted from the opcode of the jump
    Offset4,
    Literal1,
    Literal4,
    StrClass1,
};

// The stack effect of an instruction that replaces as many values as its first operand says by one.
inline constexpr int32_t kByCount = INT32_MIN;

// X(enumerator, name, stack effect, first operand, second operand), in the order of the opcodes. Where an instruction
// has a one-byte and a four-byte form, the long form directly follows the short one.
// clang-format off
#define KOB_INSTRUCTIONS(X)                                        \
    X(Done, "done", -1, None, None)                                \
    X(Push1, "push1", +1, Literal1, None)                          \
    X(Push4, "push4", +1, Literal4, None)                          \
    X(Pop, "pop", -1, None, None)                                  \
    X(Dup, "dup", +1, None, None)                                  \
    X(Strcat, "strcat", kByCount, Uint1, None)                     \
    X(InvokeStk1, "invokeStk1", kByCount, Uint1, None)             \
    X(InvokeStk4, "invokeStk4", kByCount, Uint4, None)             \
    X(EvalStk, "evalStk", 0, None, None)                           \
    X(ExprStk, "exprStk", 0, None, None)                           \
    X(LoadScalar1, "loadScalar1", +1, Local1, None)                \
    X(LoadScalar4, "loadScalar4", +1, Local4, None)                \
    X(LoadScalarStk, "loadScalarStk", 0, None, None)               \
    X(LoadArray1, "loadArray1", 0, Local1, None)                   \
    X(LoadArray4, "loadArray4", 0, Local4, None)                   \
    X(LoadArrayStk, "loadArrayStk", -1, None, None)                \
    X(LoadStk, "loadStk", 0, None, None)                           \
    X(StoreScalar1, "storeScalar1", 0, Local1, None)               \
    X(StoreScalar4, "storeScalar4", 0, Local4, None)               \
    X(StoreScalarStk, "storeScalarStk", -1, None, None)            \
    X(StoreArray1, "storeArray1", -1, Local1, None)                \
    X(StoreArray4, "storeArray4", -1, Local4, None)                \
    X(StoreArrayStk, "storeArrayStk", -2, None, None)              \
    X(StoreStk, "storeStk", -1, None, None)                        \
    X(IncrScalar1, "incrScalar1", 0, Local1, None)                 \
    X(IncrScalarStk, "incrScalarStk", -1, None, None)              \
    X(IncrArray1, "incrArray1", -1, Local1, None)                  \
    X(IncrArrayStk, "incrArrayStk", -2, None, None)                \
    X(IncrStk, "incrStk", -1, None, None)                          \
    X(IncrScalar1Imm, "incrScalar1Imm", +1, Local1, Int1)          \
    X(IncrScalarStkImm, "incrScalarStkImm", 0, Int1, None)         \
    X(IncrArray1Imm, "incrArray1Imm", 0, Local1, Int1)             \
    X(IncrArrayStkImm, "incrArrayStkImm", -1, Int1, None)          \
    X(IncrStkImm, "incrStkImm", 0, Int1, None)                     \
    X(Jump1, "jump1", 0, Offset1, None)                            \
    X(Jump4, "jump4", 0, Offset4, None)                            \
    X(JumpTrue1, "jumpTrue1", -1, Offset1, None)                   \
    X(JumpTrue4, "jumpTrue4", -1, Offset4, None)                   \
    X(JumpFalse1, "jumpFalse1", -1, Offset1, None)                 \
    X(JumpFalse4, "jumpFalse4", -1, Offset4, None)                 \
    X(Bitor, "bitor", -1, None, None)                              \
    X(Bitxor, "bitxor", -1, None, None)                            \
    X(Bitand, "bitand", -1, None, None)                            \
    X(Eq, "eq", -1, None, None)                                    \
    X(Neq, "neq", -1, None, None)                                  \
    X(Lt, "lt", -1, None, None)                                    \
    X(Gt, "gt", -1, None, None)                                    \
    X(Le, "le", -1, None, None)                                    \
    X(Ge, "ge", -1, None, None)                                    \
    X(Lshift, "lshift", -1, None, None)                            \
    X(Rshift, "rshift", -1, None, None)                            \
    X(Add, "add", -1, None, None)                                  \
    X(Sub, "sub", -1, None, None)                                  \
    X(Mult, "mult", -1, None, None)                                \
    X(Div, "div", -1, None, None)                                  \
    X(Mod, "mod", -1, None, None)                                  \
    X(Uplus, "uplus", 0, None, None)                               \
    X(Uminus, "uminus", 0, None, None)                             \
    X(Bitnot, "bitnot", 0, None, None)                             \
    X(Not, "not", 0, None, None)                                   \
    X(TryCvtToNumeric, "tryCvtToNumeric", 0, None, None)           \
    X(Break, "break", 0, None, None)                               \
    X(Continue, "continue", 0, None, None)                         \
    X(BeginCatch4, "beginCatch4", 0, Uint4, None)                  \
    X(EndCatch, "endCatch", 0, None, None)                         \
    X(PushResult, "pushResult", +1, None, None)                    \
    X(PushReturnCode, "pushReturnCode", +1, None, None)            \
    X(Streq, "streq", -1, None, None)                              \
    X(Strneq, "strneq", -1, None, None)                            \
    X(Strcmp, "strcmp", -1, None, None)                            \
    X(Strlen, "strlen", 0, None, None)                             \
    X(Strindex, "strindex", -1, None, None)                        \
    X(Strmatch, "strmatch", -1, Int1, None)                        \
    X(List, "list", kByCount, Uint4, None)                         \
    X(ListIndex, "listIndex", -1, None, None)                      \
    X(ListLength, "listLength", 0, None, None)                     \
    X(AppendScalar1, "appendScalar1", 0, Local1, None)             \
    X(AppendScalar4, "appendScalar4", 0, Local4, None)             \
    X(AppendArray1, "appendArray1", -1, Local1, None)              \
    X(AppendArray4, "appendArray4", -1, Local4, None)              \
    X(AppendArrayStk, "appendArrayStk", -2, None, None)            \
    X(AppendStk, "appendStk", -1, None, None)                      \
    X(LappendScalar1, "lappendScalar1", 0, Local1, None)           \
    X(LappendScalar4, "lappendScalar4", 0, Local4, None)           \
    X(LappendArray1, "lappendArray1", -1, Local1, None)            \
    X(LappendArray4, "lappendArray4", -1, Local4, None)            \
    X(LappendArrayStk, "lappendArrayStk", -2, None, None)          \
    X(LappendStk, "lappendStk", -1, None, None)                    \
    X(LindexMulti, "lindexMulti", kByCount, Uint4, None)           \
    X(Over, "over", +1, Uint4, None)                               \
    X(LsetList, "lsetList", -2, None, None)                        \
    X(LsetFlat, "lsetFlat", kByCount, Uint4, None)                 \
    X(ReturnImm, "returnImm", -1, Int4, Uint4)                     \
    X(Expon, "expon", -1, None, None)                              \
    X(ExpandStart, "expandStart", 0, None, None)                   \
    X(ExpandStkTop, "expandStkTop", 0, Uint4, None)                \
    X(InvokeExpanded, "invokeExpanded", 0, None, None)             \
    X(ListIndexImm, "listIndexImm", 0, Index4, None)               \
    X(ListRangeImm, "listRangeImm", 0, Index4, Index4)             \
    X(StartCommand, "startCommand", 0, Offset4, Uint4)             \
    X(ListIn, "listIn", -1, None, None)                            \
    X(ListNotIn, "listNotIn", -1, None, None)                      \
    X(PushReturnOpts, "pushReturnOpts", +1, None, None)            \
    X(ReturnStk, "returnStk", -1, None, None)                      \
    X(DictGet, "dictGet", kByCount, Uint4, None)                   \
    X(DictSet, "dictSet", kByCount, Uint4, Local4)                 \
    X(DictUnset, "dictUnset", kByCount, Uint4, Local4)             \
    X(DictIncrImm, "dictIncrImm", 0, Int4, Local4)                 \
    X(DictAppend, "dictAppend", -1, Local4, None)                  \
    X(DictLappend, "dictLappend", -1, Local4, None)                \
    X(DictFirst, "dictFirst", +2, Local4, None)                    \
    X(DictNext, "dictNext", +3, Local4, None)                      \
    X(DictUpdateStart, "dictUpdateStart", 0, Local4, Aux4)         \
    X(DictUpdateEnd, "dictUpdateEnd", -1, Local4, Aux4)            \
    X(JumpTable, "jumpTable", -1, Aux4, None)                      \
    X(Upvar, "upvar", -1, Local4, None)                            \
    X(Nsupvar, "nsupvar", -1, Local4, None)                        \
    X(Variable, "variable", -1, Local4, None)                      \
    X(Syntax, "syntax", -1, Int4, Uint4)                           \
    X(Reverse, "reverse", 0, Uint4, None)                          \
    X(Regexp, "regexp", -1, Int1, None)                            \
    X(ExistScalar, "existScalar", +1, Local4, None)                \
    X(ExistArray, "existArray", 0, Local4, None)                   \
    X(ExistArrayStk, "existArrayStk", -1, None, None)              \
    X(ExistStk, "existStk", 0, None, None)                         \
    X(Nop, "nop", 0, None, None)                                   \
    X(ReturnCodeBranch, "returnCodeBranch", -1, None, None)        \
    X(UnsetScalar, "unsetScalar", 0, Uint1, Local4)                \
    X(UnsetArray, "unsetArray", -1, Uint1, Local4)                 \
    X(UnsetArrayStk, "unsetArrayStk", -2, Uint1, None)             \
    X(UnsetStk, "unsetStk", -1, Uint1, None)                       \
    X(DictExpand, "dictExpand", -1, None, None)                    \
    X(DictRecombineStk, "dictRecombineStk", -3, None, None)        \
    X(DictRecombineImm, "dictRecombineImm", -2, Local4, None)      \
    X(DictExists, "dictExists", kByCount, Uint4, None)             \
    X(VerifyDict, "verifyDict", -1, None, None)                    \
    X(Strmap, "strmap", -2, None, None)                            \
    X(Strfind, "strfind", -1, None, None)                          \
    X(Strrfind, "strrfind", -1, None, None)                        \
    X(StrrangeImm, "strrangeImm", 0, Index4, Index4)               \
    X(Strrange, "strrange", -2, None, None)                        \
    X(Yield, "yield", 0, None, None)                               \
    X(CoroName, "coroName", +1, None, None)                        \
    X(Tailcall, "tailcall", kByCount, Uint1, None)                 \
    X(CurrentNamespace, "currentNamespace", +1, None, None)        \
    X(InfoLevelNumber, "infoLevelNumber", +1, None, None)          \
    X(InfoLevelArgs, "infoLevelArgs", 0, None, None)               \
    X(ResolveCmd, "resolveCmd", 0, None, None)                     \
    X(KobooSelf, "kobooSelf", +1, None, None)                      \
    X(KobooClass, "kobooClass", 0, None, None)                     \
    X(KobooNamespace, "kobooNamespace", 0, None, None)             \
    X(KobooIsObject, "kobooIsObject", 0, None, None)               \
    X(ArrayExistsStk, "arrayExistsStk", 0, None, None)             \
    X(ArrayExistsImm, "arrayExistsImm", +1, Local4, None)          \
    X(ArrayMakeStk, "arrayMakeStk", -1, None, None)                \
    X(ArrayMakeImm, "arrayMakeImm", 0, Local4, None)               \
    X(InvokeReplace, "invokeReplace", kByCount, Uint4, Uint1)      \
    X(ListConcat, "listConcat", -1, None, None)                    \
    X(ExpandDrop, "expandDrop", 0, None, None)                     \
    X(ForeachStart, "foreach_start", +2, Aux4, None)               \
    X(ForeachStep, "foreach_step", 0, None, None)                  \
    X(ForeachEnd, "foreach_end", 0, None, None)                    \
    X(LmapCollect, "lmap_collect", -1, None, None)                 \
    X(Strtrim, "strtrim", -1, None, None)                          \
    X(StrtrimLeft, "strtrimLeft", -1, None, None)                  \
    X(StrtrimRight, "strtrimRight", -1, None, None)                \
    X(ConcatStk, "concatStk", kByCount, Uint4, None)               \
    X(StrcaseUpper, "strcaseUpper", 0, None, None)                 \
    X(StrcaseLower, "strcaseLower", 0, None, None)                 \
    X(StrcaseTitle, "strcaseTitle", 0, None, None)                 \
    X(Strreplace, "strreplace", -3, None, None)                    \
    X(OriginCmd, "originCmd", 0, None, None)                       \
    X(KobooNext, "kobooNext", kByCount, Uint1, None)               \
    X(KobooNextClass, "kobooNextClass", kByCount, Uint1, None)     \
    X(YieldToInvoke, "yieldToInvoke", 0, None, None)               \
    X(NumericType, "numericType", 0, None, None)                   \
    X(TryCvtToBoolean, "tryCvtToBoolean", +1, None, None)          \
    X(Strclass, "strclass", 0, StrClass1, None)                    \
    X(LappendList, "lappendList", 0, Local4, None)                 \
    X(LappendListArray, "lappendListArray", -1, Local4, None)      \
    X(LappendListArrayStk, "lappendListArrayStk", -2, None, None)  \
    X(LappendListStk, "lappendListStk", -1, None, None)            \
    X(ClockRead, "clockRead", +1, Uint1, None)                     \
    X(DictGetDef, "dictGetDef", kByCount, Uint4, None)             \
    X(Strlt, "strlt", -1, None, None)                              \
    X(Strgt, "strgt", -1, None, None)                              \
    X(Strle, "strle", -1, None, None)                              \
    X(Strge, "strge", -1, None, None)                              \
    X(Lreplace4, "lreplace4", kByCount, Uint4, Uint1)              \
    X(ConstImm, "constImm", -1, Local4, None)                      \
    X(ConstStk, "constStk", -2, None, None)
// clang-format on

enum class Op : uint8_t {
#define KOB_ENUMERATOR(op, ...) op,
    KOB_INSTRUCTIONS(KOB_ENUMERATOR)
#undef KOB_ENUMERATOR
};

constexpr int OperandWidth(OperandKind kind) {
    switch (kind) {
        case OperandKind::None: return 0;
        case OperandKind::Int1:
        case OperandKind::Uint1:
        case OperandKind::Local1:
        case OperandKind::Offset1:
        case OperandKind::Literal1:
        case OperandKind::StrClass1: return 1;
        default: return 4;
    }
}

struct InstructionDesc {
    const char* name;
    int32_t numBytes;  // with the opcode
    int32_t stackEffect;
    int32_t numOperands;
    OperandKind opTypes[2];
};

constexpr InstructionDesc DescribeInstruction(const char* name, int32_t effect, OperandKind first, OperandKind second) {
    int32_t numOperands = (first != OperandKind::None) + (second != OperandKind::None);
    return {name, 1 + OperandWidth(first) + OperandWidth(second), effect, numOperands, {first, second}};
}

// Indexed by opcode, and ended by a row without a name.
inline constexpr InstructionDesc kInstructionTable[] = {
#define KOB_DESCRIPTION(op, name, effect, first, second) \
    DescribeInstruction(name, effect, OperandKind::first, OperandKind::second),
    KOB_INSTRUCTIONS(KOB_DESCRIPTION)
#undef KOB_DESCRIPTION
        InstructionDesc{},
};

inline constexpr int kNumOpcodes = sizeof kInstructionTable / sizeof kInstructionTable[0] - 1;

const InstructionDesc* KobGetInstructionTable();

constexpr const InstructionDesc& Describe(Op op) { return kInstructionTable[static_cast<uint8_t>(op)]; }
constexpr int LengthOf(Op op) { return Describe(op).numBytes; }
constexpr Op LongFormOf(Op op) { return static_cast<Op>(static_cast<uint8_t>(op) + 1); }
constexpr bool IsJump(Op op) { return op >= Op::Jump1 && op <= Op::JumpFalse4; }

// The change of the stack depth. Some counted instructions take a dictionary, a default or a name beyond their count.
constexpr int64_t StackEffectOf(Op op, int64_t firstOperand) {
    if (Describe(op).stackEffect != kByCount) return Describe(op).stackEffect;
    bool takesOneMore = op == Op::DictGet || op == Op::DictExists || op == Op::DictSet || op == Op::InvokeReplace;
    return 1 - firstOperand - (op == Op::DictGetDef ? 2 : takesOneMore);
}

// The instruction loop reads these at every step, hence inline whatever the size of the function that reads them.
KOB_INLINE constexpr Op OpAt(const uint8_t* pc) { return static_cast<Op>(*pc); }
KOB_INLINE constexpr int32_t Int1At(const uint8_t* p) { return static_cast<int8_t>(*p); }
KOB_INLINE constexpr int32_t Int4At(const uint8_t* p) {
    return static_cast<int32_t>(uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]);
}

constexpr void StoreInt4(uint8_t* p, int32_t value) {
    for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// The value of an operand of the given kind that starts at p.
KOB_INLINE constexpr int32_t OperandAt(const uint8_t* p, OperandKind kind) {
    if (OperandWidth(kind) == 4) return Int4At(p);
    return kind == OperandKind::Int1 || kind == OperandKind::Offset1 ? Int1At(p) : *p;
}

constexpr int32_t FirstOperandOf(const uint8_t* pc) { return OperandAt(pc + 1, Describe(OpAt(pc)).opTypes[0]); }

// Overwrites the first operand of the instruction at pc; the value must fit.
constexpr void SetFirstOperand(uint8_t* pc, int32_t value) {
    if (OperandWidth(Describe(OpAt(pc)).opTypes[0]) == 4) {
        StoreInt4(pc + 1, value);
    } else {
        pc[1] = static_cast<uint8_t>(value);
    }
}

constexpr bool FitsInt1(int64_t value) { return value >= INT8_MIN && value <= INT8_MAX; }
