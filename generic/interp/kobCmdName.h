// The "cmdName" value type, through which a word that has named a command finds it again without a lookup.
#pragma once

#include "interp/kobCallFrame.h"
#include "interp/kobCommand.h"

// Shared by the duplicates of a value.
struct ResolvedCmdName {
    CommandRef cmdPtr;
    // Where the name was resolved from, when that namespace belongs to the command's interpreter; else null, as for a
    // name that begins with "::". Only ever compared with null.
    Namespace* refNsPtr;
    uint64_t refNsCmdEpoch;
    uint32_t cmdEpoch;
    Kob_Size refCount;
};

// The command that a value of the type remembers, provided that its text still means that command here; else null.
// The command's epoch has moved if its namespace has begun to be deleted since. Where the name was resolved from a
// namespace, that namespace's epoch is found in no other (NamespaceEpoch): when the current namespace has it, it is the
// same namespace with the same identifier, and so of the command's interpreter.
KOB_INLINE Command* RememberedCommand(Interp* interp, const Kob_Obj* name) {
    const auto* resolved = Rep<ResolvedCmdName>(name);
    Command* command = resolved->cmdPtr;
    if (command->cmdEpoch != resolved->cmdEpoch) return nullptr;
    if (resolved->refNsPtr) {
        return interp->varFramePtr->nsPtr->cmdRefEpoch == resolved->refNsCmdEpoch ? command : nullptr;
    }
    return command->nsPtr->interp == interp ? command : nullptr;
}

// The same for any value.
KOB_INLINE Command* CachedCommand(Interp* interp, const Kob_Obj* name) {
    return HasType(name, kobCmdNameType) ? RememberedCommand(interp, name) : nullptr;
}
