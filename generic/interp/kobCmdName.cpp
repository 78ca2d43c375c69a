// Resolving a value to a command, and remembering the answer in it.
#include "interp/kobCmdName.h"

namespace {

void FreeCmdNameInternalRep(Kob_Obj* name) {
    auto* resolved = Rep<ResolvedCmdName>(name);
    if (--resolved->refCount == 0) delete resolved;
    name->typePtr = nullptr;
}

void DupCmdNameInternalRep(Kob_Obj* source, Kob_Obj* copy) {
    Rep<ResolvedCmdName>(source)->refCount++;
    copy->internalRep = source->internalRep;
    copy->typePtr = &kobCmdNameType;
}

void SetCmdNameRep(Interp* interp, Kob_Obj* name, Command* command) {
    ResolvedCmdName resolved{.cmdPtr = CommandRef(command), .cmdEpoch = command->cmdEpoch, .refCount = 1};
    // A command resolver may answer with another interpreter's command, which is remembered as for a full name: the
    // test of such a record asks about the interpreter.
    if (!IsAbsolute(Str(name)) && command->nsPtr->interp == interp) {
        Namespace* ns = interp->varFramePtr->nsPtr;
        resolved.refNsPtr = ns;
        resolved.refNsCmdEpoch = ns->cmdRefEpoch;
    }
    if (HasType(name, kobCmdNameType) && Rep<ResolvedCmdName>(name)->refCount == 1) {
        *Rep<ResolvedCmdName>(name) = std::move(resolved);
    } else {
        SetRep(name, kobCmdNameType, new ResolvedCmdName(std::move(resolved)));
    }
}

int SetCmdNameFromAny(Interp* interp, Kob_Obj* name) {
    Command* command = interp ? Kob_FindCommand(interp, CStr(name), nullptr, 0) : nullptr;
    if (!command || !command->hPtr) return KOB_ERROR;
    SetCmdNameRep(interp, name, command);
    return KOB_OK;
}

}  // namespace

Kob_ObjType kobCmdNameType = {
    .name = "cmdName",
    .freeIntRepProc = FreeCmdNameInternalRep,
    .dupIntRepProc = DupCmdNameInternalRep,
    .setFromAnyProc = SetCmdNameFromAny,
};

Command* Kob_GetCommandFromObj(Interp* interp, Kob_Obj* name) {
    if (Command* command = CachedCommand(interp, name)) return command;
    return SetCmdNameFromAny(interp, name) == KOB_OK ? Rep<ResolvedCmdName>(name)->cmdPtr.get() : nullptr;
}

void KobSetCmdNameObj(Interp* interp, Kob_Obj* name, Command* command) {
    if (HasType(name, kobCmdNameType) && Rep<ResolvedCmdName>(name)->cmdPtr == command) return;
    SetCmdNameRep(interp, name, command);
}
