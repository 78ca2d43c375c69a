// How an instruction names its variable: by the index of a compiled local, by values on the stack, or by both.
#pragma once

#include "execute/kobRun.h"
#include "interp/kobArray.h"

enum class Naming {
    Local,         // an operand of the instruction
    LocalElement,  // the same for the array, and the element's name on the stack
    Named,         // the name on the stack
    NamedElement,  // the array's name on the stack, and the element's above it
};

constexpr int32_t NameOperands(Naming naming) {
    return naming == Naming::Local ? 0 : naming == Naming::NamedElement ? 2 : 1;
}

// The local that an instruction names. Where a flag or a count comes first, it is the second operand.
KOB_INLINE int32_t LocalOperandOf(const uint8_t* pc) {
    OperandKind first = Describe(OpAt(pc)).opTypes[0];
    if (first == OperandKind::Local1) return pc[1];
    return Int4At(pc + 1 + (first == OperandKind::Local4 ? 0 : OperandWidth(first)));
}

// The variable of the current instruction, whose name lies under `above` other operands.
template <Naming naming>
KOB_INLINE VarRef FindVariable(const Run& run, int32_t above, int flags, const char* operation, VarCreate create) {
    if constexpr (naming == Naming::Local) {
        return run.LocalRef(LocalOperandOf(run.pc));
    } else if constexpr (naming == Naming::LocalElement) {
        int32_t index = LocalOperandOf(run.pc);
        return KobLookupArrayElement(run.interp, run.Local(index), nullptr, run.At(above), flags, operation, create,
                                     index);
    } else if constexpr (naming == Naming::Named) {
        return KobLookupVarByObjs(run.interp, run.At(above), nullptr, flags, operation, create);
    } else {
        return KobLookupVarByObjs(run.interp, run.At(above + 1), run.At(above), flags, operation, create);
    }
}
