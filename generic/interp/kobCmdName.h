// The "cmdName" value type, through which a word that has named a command finds it again without a lookup.
#pragma once

#include "interp/kobCallFrame.h"
#include "interp/kobCommand.h"

// Shared by the duplicates of a value.
struct ResolvedCmdName {
    CommandRef cmdPtr;
    Namespace* refNsPtr;  // where the name was resolved from, only ever compared; null when it begins with "::"
    uint32_t refNsId;
    uint32_t refNsCmdEpoch;
    uint32_t cmdEpoch;
    Kob_Size refCount;
};

// The command that a value of the type remembers, provided that its text still means that command here; else null.
KOB_INLINE Command* RememberedCommand(Interp* interp, const Kob_Obj* name) {
    const auto* resolved = Rep<ResolvedCmdName>(name);
    Command* command = resolved->cmdPtr;
    if (command->cmdEpoch != resolved->cmdEpoch) return nullptr;
    if (command->nsPtr->interp != interp || KobNamespaceDeleted(command->nsPtr)) return nullptr;
    if (!resolved->refNsPtr) return command;

    const Namespace* ns = interp->varFramePtr->nsPtr;
    bool sameView = ns == resolved->refNsPtr && ns->nsId == resolved->refNsId;
    return sameView && ns->cmdRefEpoch == resolved->refNsCmdEpoch ? command : nullptr;
}

// The same for any value.
KOB_INLINE Command* CachedCommand(Interp* interp, const Kob_Obj* name) {
    return HasType(name, kobCmdNameType) ? RememberedCommand(interp, name) : nullptr;
}
