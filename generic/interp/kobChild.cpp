// Making, finding and deleting child interpreters.
#include "interp/kobChild.h"

#include "base/kobPreserve.h"
#include "interp/kobAlias.h"
#include "interp/kobLimit.h"
#include "values/kobListObj.h"

namespace {

using ChildTable = decltype(InterpInfo::childTable);

// Runs when the child's command is deleted. The links to the parent are cleared before
// Kob_DeleteInterp, so that InterpInfoDeleteProc finds interpCmd null and does not delete the same
// command again.
void ChildObjCmdDeleteProc(void* clientData) {
    auto* child = static_cast<Interp*>(clientData);
    InterpInfo* info = child->interpInfo;
    ChildTable::EraseEntry(std::exchange(info->childEntryPtr, nullptr));
    info->parentInterp = nullptr;
    info->interpCmd = nullptr;
    Kob_DeleteInterp(child);
}

// Deletes a command that depends on a dying interpreter. When its deletion is already under way, further up the
// stack, its delete procedure cannot wait for that to go on.
void DeleteDependant(Interp* owner, Command* command) {
    Preserved held(owner);
    if (command->flags & CMD_DYING) {
        // The procedure is taken out of the command as it is called, so the deletion further up
        // finds none to run a second time.
        std::exchange(command->deleteProc, nullptr)(command->deleteData);
        // The client data may soon point to something freed, so both procedures are replaced by
        // one that ignores it and only reports an error.
        command->objProc = command->nreProc = [](void*, Interp* interp, Kob_Size, Kob_Obj* const[]) -> int {
            return Fail(interp, {"KOB", "EVAL", "DELETEDCOMMAND"}, "attempt to invoke a deleted command");
        };
    }
    Kob_DeleteCommandFromToken(owner, command);
}

// The interpreter's own commands are gone by now, and with them its children and its aliases.
void InterpInfoDeleteProc(void*, Interp* interp) {
    InterpInfo* info = interp->interpInfo;
    if (!info->childTable.empty()) Kob_Panic("InterpInfoDeleteProc: still exist commands");
    while (Alias* alias = info->targetsPtr) DeleteDependant(alias->childInterp, alias->childCmd);
    // Still set when the interpreter is deleted directly and not through its command.
    if (info->interpCmd) DeleteDependant(info->parentInterp, info->interpCmd);
    if (!info->aliasTable.empty()) Kob_Panic("InterpInfoDeleteProc: still exist aliases");
    // Null marks the interpreter as out of the tree: GetInterp, KobDescendants and
    // Kob_GetParentInterp test for it.
    delete std::exchange(interp->interpInfo, nullptr);
}

// The entry comes first, so that the traces of a command that the new one replaces see the child, and cannot take
// its name. They may also delete it, before it has a command.
bool Adopt(Interp* parent, Interp* child, const char* name) {
    auto [entry, isNew] = parent->interpInfo->childTable.insertEntry(name);
    if (!isNew) return false;
    ChildTable::ValueOf(entry) = child;
    InterpInfo* info = child->interpInfo;
    info->parentInterp = parent;
    info->childEntryPtr = entry;

    // The command starts without a delete procedure, and interpCmd is still null. Until both are
    // set below, deleting the command leaves the child alone, and KobDeleteChild goes by the table
    // entry.
    Command* command = Kob_NRCreateCommand(parent, name, ChildObjCmd, KobChildObjCmd, child, nullptr);
    // A null entry means that a trace deleted the child during the call above. The command, if
    // made, would refer to a dead interpreter, so it goes too.
    if (!info->childEntryPtr) {
        if (command) Kob_DeleteCommandFromToken(parent, command);
        return false;
    }
    if (!command) {
        // No command was made, so the entry and the parent link are undone, and the caller can
        // delete the child as one without a parent.
        ChildTable::EraseEntry(std::exchange(info->childEntryPtr, nullptr));
        info->parentInterp = nullptr;
        return false;
    }
    command->deleteProc = ChildObjCmdDeleteProc;
    info->interpCmd = command;
    return true;
}

void MakeSafe(Interp* child) {
    KobHideUnsafeCommands(child);
    Kob_EvalScript(child, "namespace eval ::kob {namespace eval mathfunc {}}", -1, 0);
    child->flags |= INTERP_SAFE;

    for (const char* variable : {"env", "kob_platform(os)", "kob_platform(osVersion)", "kob_platform(machine)",
                                 "kob_platform(user)", "kobDefaultLibrary", "kob_library", "kob_pkgPath"}) {
        // Of kob_platform only the named elements are unset; the rest of the array stays.
        Kob_UnsetVar(child, variable, nullptr, KOB_GLOBAL_ONLY);
    }
    for (int kind : {KOB_STDIN, KOB_STDOUT, KOB_STDERR}) {
        if (Kob_Channel channel = Kob_GetStdChannel(kind)) Kob_UnregisterChannel(child, channel);
    }
}

// An ordinary child is set up by Kob_Init, which may fail. A safe one skips that, and its "clock"
// is an alias that runs in the parent.
int InitChild(Interp* parent, Interp* child, bool safe) {
    Kob_SetVar(child, "kob_interactive", nullptr, "0", KOB_GLOBAL_ONLY);
    child->maxNestingDepth = parent->maxNestingDepth;
    if (safe) {
        MakeSafe(child);
    } else if (Kob_Init(child) != KOB_OK) {
        return KOB_ERROR;
    }
    KobInheritLimits(parent, child);
    return safe ? Kob_CreateAliasObj(child, "clock", parent, "clock", 0, nullptr) : KOB_OK;
}

Interp* CreateChildOf(Interp* interp, Interp* parent, Kob_Obj* name, bool safe) {
    auto failTaken = [&] { return Fail(interp, "interpreter named \"%s\" already exists, cannot create", name); };
    if (!parent->interpInfo || parent->interpInfo->childTable.contains(Str(name))) return failTaken();

    // Traces run while the command is created may delete either interpreter; holding both keeps
    // the pointers usable for the checks that follow.
    Preserved heldParent(parent);
    Preserved child(Kob_CreateInterp());
    if (!Adopt(parent, child, CStr(name))) {
        Kob_DeleteInterp(child);
        // Asked before interpInfo is used again, because a deleted parent may no longer have one.
        if (Kob_InterpDeleted(parent)) {
            return Fail(interp, {"KOB", "IDELETE"}, "attempt to call eval in deleted interpreter");
        }
        // The name is in the table if another child holds it; if it is absent, the new child was
        // removed while it was being made.
        if (parent->interpInfo->childTable.contains(Str(name))) return failTaken();
        return Fail(interp, "interpreter named \"%s\" was deleted while it was being created", name);
    }
    // A child of a safe parent is safe whatever the caller asked for.
    if (InitChild(parent, child, safe || Kob_IsSafe(parent)) == KOB_OK) return child;
    // The error message is in the child's result, so it is moved to the caller before the child is
    // deleted.
    Kob_TransferResult(child, KOB_ERROR, interp);
    Kob_DeleteInterp(child);
    return nullptr;
}

}  // namespace

void KobInitInterpInfo(Interp* interp) {
    interp->interpInfo = new InterpInfo;
    Kob_AddInterpDeleteCallback(interp, InterpInfoDeleteProc, nullptr);
}

// Walks down one table per name: for "a b" it looks up "a" in interp, then "b" in that child. An
// empty path answers interp itself.
Interp* GetInterp(Interp* interp, Kob_Obj* path) {
    auto names = ListElements(interp, path);
    if (!names) return nullptr;
    Interp* found = interp;
    for (Kob_Obj* name : *names) {
        found = found->interpInfo ? found->interpInfo->childTable.get(Str(name)) : nullptr;
        if (!found) return Fail(interp, {"KOB", "LOOKUP", "INTERP", path}, "could not find interpreter \"%s\"", path);
    }
    return found;
}

Interp* CreateChild(Interp* interp, Kob_Obj* path, bool safe) {
    auto names = ListElements(interp, path);
    if (!names) return nullptr;
    if (names->size() < 2) return CreateChildOf(interp, interp, path, safe);

    // For "a b c" the parent is the interpreter at "a b" and the new name is "c". The child is
    // safe if either the caller or that parent is.
    Interp* parent = GetInterp(interp, ObjRef(NewList(names->span().first(names->size() - 1))));
    return parent ? CreateChildOf(interp, parent, names->back(), safe || Kob_IsSafe(interp)) : nullptr;
}

void KobDeleteChild(Interp* child) {
    InterpInfo* info = child->interpInfo;
    Preserved parent(info->parentInterp);
    if (info->interpCmd) return static_cast<void>(Kob_DeleteCommandFromToken(parent, info->interpCmd));
    // The child is still being adopted and has no command. Clearing childEntryPtr is what tells
    // Adopt, further up the stack, that the child is gone.
    ChildTable::EraseEntry(std::exchange(info->childEntryPtr, nullptr));
    info->parentInterp = nullptr;
    Kob_DeleteInterp(child);
}

std::vector<Interp*> KobDescendants(Interp* interp) {
    std::vector<Interp*> found;
    // The result doubles as the queue of a breadth-first walk. If interp has children a and b, and
    // a has c, found grows from [a, b] to [a, b, c]. A null interp gives an empty result.
    for (size_t next = 0; interp; interp = next < found.size() ? found[next++] : nullptr) {
        if (!interp->interpInfo) continue;
        for (auto [name, child] : interp->interpInfo->childTable) found.push_back(child);
    }
    return found;
}

Interp* Kob_CreateChildInterp(Interp* interp, const char* path, int isSafe) {
    return CreateChild(interp, ObjRef(NewString(path)), isSafe);
}

Interp* Kob_GetChildInterp(Interp* interp, const char* path) { return GetInterp(interp, ObjRef(NewString(path))); }

Interp* Kob_GetParentInterp(Interp* interp) {
    return interp && interp->interpInfo ? interp->interpInfo->parentInterp : nullptr;
}

int Kob_IsSafe(Interp* interp) { return interp && (interp->flags & INTERP_SAFE); }

int Kob_GetInterpPath(Interp* interp, Interp* target) {
    std::vector<std::string_view> names;
    // Climbs from target to interp, gathering names innermost first, then reads them backwards: b
    // inside a gives [b, a] and the path "a b". Reaching an interpreter without a parent means
    // that target is not below interp.
    for (; target != interp; target = target->interpInfo->parentInterp) {
        if (!Kob_GetParentInterp(target)) return KOB_ERROR;
        names.push_back(ChildTable::KeyOf(target->interpInfo->childEntryPtr));
    }
    Kob_Obj* path = NewList();
    for (; !names.empty(); names.pop_back()) ListAppend(path, names.back());
    return Succeed(interp, path);
}
