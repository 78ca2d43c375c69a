// The life of a command: creation, replacement, renaming, hiding and deletion.
//
// Traces and delete procedures run scripts in the middle of these operations, and may create, rename or delete
// anything. So each operation holds the records that it works on, and looks at the tables afresh after every such call.
#include "interp/kobCommand.h"

#include "base/kobSmallVector.h"
#include "interp/kobAlias.h"
#include "interp/kobCommandTrace.h"
#include "interp/kobNamespace.h"
#include "values/kobOutcome.h"

namespace {

using CommandTable = HashTable<std::string_view, Command*>;

// Makes every lookup that found the command, and all code that has it inline, stale.
void InvalidateUses(Interp* interp, Command* command) {
    // Raised without a test, because a cached lookup may have found any command. The interpreter's
    // epoch makes all compiled code stale, so it moves only for a command whose compile procedure
    // may have put it inline.
    command->cmdEpoch++;
    if (command->compileProc) interp->compileEpoch++;
}

// Takes both names from the command but leaves the record alive. It may be called again at any
// time: hPtr is null after the first call, so a second erases nothing and raises no epoch. An
// entry is erased without naming its table, so the same code serves namespace tables and the
// hidden one.
void Unlink(Interp* interp, Command* command) {
    // Comes before the test of hPtr, so that an old name still in use during a rename goes as
    // well.
    KobDropFormerName(command);
    if (!command->hPtr) return;
    CommandTable::EraseEntry(std::exchange(command->hPtr, nullptr));
    InvalidateUses(interp, command);
    KobNamespaceCommandsChanged(command->nsPtr);
}

// Does not ask whether the name was taken, and would simply point the entry at the new command.
// Each caller first vacates the name or checks that it is free.
void Enter(CommandTable& table, std::string_view name, Command* command) {
    command->hPtr = table.insertEntry(name).entry;
    CommandTable::ValueOf(command->hPtr) = command;
}

// The command's name is new in its namespace, so the same text may have meant another command until now.
void AnnounceName(Interp* interp, Command* command) {
    // Reads the key through hPtr and the namespace through nsPtr, so both must already be set for
    // the new name.
    KobInvalidateCmdLiteral(interp, CommandTable::KeyOf(command->hPtr), command->nsPtr);
    KobNamespaceCommandsChanged(command->nsPtr);
    KobInvalidateNsPath(command->nsPtr);
    KobResetShadowedCommands(interp, command);
}

// A deletion between its traces and its delete procedure.
struct Deletion {
    // Not counted here: the command's own count, the 1 that it was created with, keeps the record
    // until FinishDeletion drops it.
    Command* command;
    // Traces and delete procedures may delete the namespace, and Unlink still needs it afterwards.
    NamespaceRef ns;
};

// CMD_DYING is set before the traces run. A trace that deletes the same command then reaches the
// short branch of Kob_DeleteCommandFromToken, which only takes the name away, and the deletion is
// not started twice.
Deletion BeginDeletion(Interp* interp, Command* command) {
    Deletion deletion{command, NamespaceRef(command->nsPtr)};
    command->flags |= CMD_DYING;
    if (command->tracePtr) KobCallDeleteTraces(interp, command);
    return deletion;
}

// The delete procedure runs first, while the command normally still has its name and namespace.
// Traces are removed once more, because that procedure may have added some. The release comes
// last, since it may free the record; any other holder finds it marked CMD_DEAD.
void FinishDeletion(Interp* interp, Command* command) {
    if (command->deleteProc) command->deleteProc(command->deleteData);
    Unlink(interp, command);
    KobRemoveCommandTraces(interp, command);
    command->objProc = nullptr;
    command->flags |= CMD_DEAD;
    KobReleaseCountedRecord(command);
}

// The next command that has to go before this one.
Command* NextImporter(Interp* interp, const Command* command) {
    if (command->flags & CMD_REDEF_IN_PROGRESS) return nullptr;
    for (const ImportRef* ref = command->importRefPtr; ref; ref = ref->nextPtr) {
        if (!(ref->importedCmdPtr->flags & CMD_DYING)) return ref->importedCmdPtr;
        Unlink(interp, ref->importedCmdPtr);
    }
    return nullptr;
}

using Predecessors = SmallVector<CommandRef, 2>;

// Deletes whatever has the name, leaving its importers for the successor, and answers where that is to be created.
// A command that the deletion itself creates under the name goes too, without the traces that could bring it back.
Namespace* VacateName(Interp* interp, std::string_view name, Namespace* ns, Predecessors& predecessors) {
    // Looks the name up again on every round, since the scripts run by a deletion may have created
    // it anew. The namespace can become null on the way, which ends the loop and tells the caller
    // that there is nowhere to create the command.
    while (Kob_HashEntry* entry = ns ? ns->cmdTable.findEntry(name) : nullptr) {
        Command* old = CommandTable::ValueOf(entry);
        // The entry is only the old name of a command whose rename traces are running. That
        // command lives on under its new name, so the entry goes and nothing is deleted.
        if (entry == old->formerEntry) {
            KobDropFormerName(old);
            continue;
        }
        NamespaceRef held(ns);
        // Tells a namespace that was already being deleted, where creation may go on until it is
        // dead, from one that this deletion brought down, which has to be replaced by a live one.
        bool wasDeleted = KobNamespaceDeleted(ns);
        if (!predecessors.empty()) KobRemoveCommandTraces(interp, old);
        // Held beyond the deletion, because the importer list is read from the old record when the
        // successor exists.
        predecessors.emplace_back(old);
        old->flags |= CMD_REDEF_IN_PROGRESS;
        // If the old command is already dying, as when its own delete trace creates the name
        // again, this only unlinks it. The name is free either way, so the loop moves on.
        Kob_DeleteCommandFromToken(interp, old);
        if ((ns->flags & NS_DEAD) || (KobNamespaceDeleted(ns) && !wasDeleted)) ns = KobEnsureLiveNamespace(interp, ns);
    }
    return ns;
}

// Appends the old list to the successor's, so the importers of several predecessors end up in one
// list. Each importer's count moves with it: with two importers, a successor at 1 goes to 3 and
// the old record loses 2. The caller must hold the old record, or it could be freed within the
// loop.
void TakeOverImporters(Command* successor, Command* old) {
    ImportRef** tail = &successor->importRefPtr;
    while (*tail) tail = &(*tail)->nextPtr;
    *tail = std::exchange(old->importRefPtr, nullptr);

    for (ImportRef* ref = *tail; ref; ref = ref->nextPtr) {
        static_cast<ImportedCmdData*>(ref->importedCmdPtr->deleteData)->realCmdPtr = successor;
        successor->refCount++;
        KobReleaseCountedRecord(old);  // NOLINT(clang-analyzer-cplusplus.NewDelete): each importer holds a count
    }
}

// Gives the command its new name, unless that would close a loop of aliases. Returns the entry of the old one.
Kob_HashEntry* MoveTo(Interp* interp, Command* command, Namespace* ns, std::string_view name) {
    // The old entry stays in its table for now, so a refused rename can go back to it and the
    // command is never without a name.
    Kob_HashEntry* oldEntry = command->hPtr;
    Namespace* oldNs = std::exchange(command->nsPtr, ns);
    Enter(ns->cmdTable, name, command);
    AnnounceName(interp, command);
    if (KobPreventAliasLoop(interp, interp, command) == KOB_OK) return oldEntry;

    // Undoes the move: the new entry goes, and the command points at its old entry again. The old
    // name has found the command all along, so its epoch need not rise.
    CommandTable::EraseEntry(std::exchange(command->hPtr, oldEntry));
    command->nsPtr = oldNs;
    return nullptr;
}

// The traces may delete the command or its old namespace, so both are held to the end. The old
// name is read before MoveTo, after which the record can only tell the new one.
int Rename(Interp* interp, Command* command, Namespace* ns, std::string_view name) {
    CommandRef held(command);
    NamespaceRef oldNs(command->nsPtr);
    ObjRef oldName(KobNewCommandNameObj(command));
    Kob_HashEntry* oldEntry = MoveTo(interp, command, ns, name);
    if (!oldEntry) return KOB_ERROR;

    // A rename made by one of the command's own rename traces takes the other branch. The record
    // has a single formerEntry, which still belongs to the outer rename and must not be
    // overwritten.
    if (command->tracePtr && !(command->flags & CMD_RENAME_TRACED)) {
        command->formerEntry = oldEntry;
        KobCallRenameTraces(interp, command, CStr(oldName));
        // Does nothing if a trace has already used up the old name, for example by creating
        // another command under it.
        KobDropFormerName(command);
    } else {
        CommandTable::EraseEntry(oldEntry);
    }
    // In the branch without traces nothing else has raised the epoch, and lookups that were cached
    // under the old name would go on finding the command.
    InvalidateUses(interp, command);
    KobNamespaceCommandsChanged(oldNs);
    return KOB_OK;
}

}  // namespace

void KobReleaseCountedRecord(Command* command) {
    if (--command->refCount <= 0) delete command;
}

// The name must be a simple one. On null nothing has taken over clientData and deleteProc is not
// called, so the data stays with the caller.
Command* KobNRCreateCommandInNs(Interp* interp, const char* name, Namespace* ns, Kob_ObjCmdProc* objProc,
                                Kob_ObjCmdProc* nreProc, void* clientData, Kob_CmdDeleteProc* deleteProc) {
    if (interp->flags & INTERP_DELETED) return nullptr;

    std::string ownName(name);  // the caller's may be the key of the entry that goes
    Predecessors predecessors;
    ns = VacateName(interp, ownName, ns, predecessors);
    if (!ns) return nullptr;

    auto* command = new Command{.nsPtr = ns,
                                .nreProc = nreProc,
                                .objProc = objProc,
                                .objClientData = clientData,
                                .deleteProc = deleteProc,
                                .deleteData = clientData};
    command->clientData = command;
    Enter(ns->cmdTable, ownName, command);
    AnnounceName(interp, command);
    for (Command* old : predecessors) TakeOverImporters(command, old);
    // The importers may still have the compile procedure of the command that was replaced.
    // Clearing it through the whole chain raises the compile epoch wherever there was one, so
    // inline code of the old command is not run again.
    if (command->importRefPtr) KobSetCompileProc(interp, command, nullptr);
    return command;
}

Command* KobCreateObjCommandInNs(Interp* interp, const char* name, Namespace* ns, Kob_ObjCmdProc* objProc,
                                 void* clientData, Kob_CmdDeleteProc* deleteProc) {
    return KobNRCreateCommandInNs(interp, name, ns, objProc, nullptr, clientData, deleteProc);
}

// An unqualified name goes into the global namespace, whatever the current one is. A qualified
// name creates the namespaces that it lacks.
Command* Kob_NRCreateCommand(Interp* interp, const char* name, Kob_ObjCmdProc* proc, Kob_ObjCmdProc* nreProc,
                             void* clientData, Kob_CmdDeleteProc* deleteProc) {
    if (interp->flags & INTERP_DELETED) return nullptr;

    QualifiedName place{.ns = interp->globalNsPtr, .simple = name};
    if (IsQualified(name)) place = ResolveQualifiedName(interp, name, nullptr, KOB_CREATE_NS_IF_MISSING);
    if (!place.ns) return nullptr;
    return KobNRCreateCommandInNs(interp, place.simple.data(), place.ns, proc, nreProc, clientData, deleteProc);
}

Command* Kob_CreateObjCommand(Interp* interp, const char* name, Kob_ObjCmdProc* proc, void* clientData,
                              Kob_CmdDeleteProc* deleteProc) {
    return Kob_NRCreateCommand(interp, name, proc, nullptr, clientData, deleteProc);
}

// Works through a list instead of recursing, so importers of importers are reached at any depth.
// The epoch rises only where a different procedure was set before: code that merely calls the
// command stays right when it gains one.
void KobSetCompileProc(Interp* interp, Command* command, CompileProc* compileProc) {
    for (SmallVector<Command*> pending{command}; !pending.empty();) {
        Command* next = pending.back();
        pending.pop_back();
        if (next->compileProc && next->compileProc != compileProc) interp->compileEpoch++;
        next->compileProc = compileProc;
        for (ImportRef* ref = next->importRefPtr; ref; ref = ref->nextPtr) pending.push_back(ref->importedCmdPtr);
    }
}

// Uses its own stack, so that importers are finished before the command that they import. If b
// imports a and c imports b, the stack grows to a, b, c: delete traces run in that order, and
// delete procedures in the order c, b, a. The importers are searched afresh on each round, since
// the procedures may change the list.
int Kob_DeleteCommandFromToken(Interp* interp, Command* command) {
    if (command->flags & CMD_DYING) {
        Unlink(interp, command);
        return 0;
    }
    SmallVector<Deletion, 4> pending;
    pending.push_back(BeginDeletion(interp, command));
    while (!pending.empty()) {
        if (Command* importer = NextImporter(interp, pending.back().command)) {
            pending.push_back(BeginDeletion(interp, importer));
        } else {
            // Comes before the pop, because the stack entry holds the namespace that the deletion
            // still uses.
            FinishDeletion(interp, pending.back().command);
            pending.pop_back();
        }
    }
    return 0;
}

int Kob_DeleteCommand(Interp* interp, const char* name) {
    Command* command = Kob_FindCommand(interp, name, nullptr, 0);
    return command ? Kob_DeleteCommandFromToken(interp, command) : -1;
}

int KobRenameCommand(Interp* interp, const char* oldName, const char* newName) {
    bool deleting = !newName || !*newName;
    Command* command = Kob_FindCommand(interp, oldName, nullptr, 0);
    if (!command) {
        return Fail(interp, {"KOB", "LOOKUP", "COMMAND", oldName}, "can't %s \"%s\": command doesn't exist",
                    deleting ? "delete" : "rename", oldName);
    }
    if (deleting) return Kob_DeleteCommandFromToken(interp, command);

    // Creates missing namespaces at once, and they remain even if the rename is then refused.
    QualifiedName place = ResolveQualifiedName(interp, newName, nullptr, KOB_CREATE_NS_IF_MISSING);
    if (!place.ns || place.simple.empty())
        return Fail(interp, {"KOB", "VALUE", "COMMAND"}, "can't rename to \"%s\": bad command name", newName);
    // The command's own entry counts too, so renaming a command to its present name fails here. So
    // does an old name that is still in use while rename traces run.
    if (place.ns->cmdTable.contains(place.simple)) {
        return Fail(interp, {"KOB", "OPERATION", "RENAME", "TARGET_EXISTS"},
                    "can't rename to \"%s\": command already exists", newName);
    }
    return Rename(interp, command, place.ns, place.simple);
}

// Without a former name this does nothing, so Unlink and Rename can call it without asking.
void KobDropFormerName(Command* command) {
    if (!command->formerEntry) return;
    CommandTable::EraseEntry(std::exchange(command->formerEntry, nullptr));
    InvalidateUses(command->nsPtr->interp, command);
}

// The text is the key of the table entry and lasts only as long as that name does. For a hidden
// command it is the hidden name.
const char* Kob_GetCommandName(Interp*, Command* command) {
    return command && command->hPtr ? CommandTable::KeyOf(command->hPtr).data() : "";
}

Kob_Obj* KobNewCommandNameObj(Command* command) {
    if (!command || !command->hPtr) return NewObj();
    return NewString(command->nsPtr->qualify(CommandTable::KeyOf(command->hPtr)));
}

void Kob_GetCommandFullName(Interp*, Command* command, Kob_Obj* value) {
    Kob_AppendObjToObj(value, ObjRef(KobNewCommandNameObj(command)));
}

// Only the table entry changes. The record keeps its namespace, traces and importers, and no trace
// or delete procedure runs.
int Kob_HideCommand(Interp* interp, const char* name, const char* hiddenName) {
    if (interp->flags & INTERP_DELETED) return KOB_ERROR;
    if (IsQualified(hiddenName)) {
        return Fail(interp, {"KOB", "VALUE", "HIDDENTOKEN"},
                    "cannot use namespace qualifiers in hidden command token (rename)");
    }
    Command* command = Kob_FindCommand(interp, name, nullptr, KOB_GLOBAL_ONLY | KOB_LEAVE_ERR_MSG);
    if (!command) return KOB_ERROR;
    if (command->nsPtr != interp->globalNsPtr) {
        return Fail(interp, {"KOB", "HIDE", "NON_GLOBAL"},
                    "can only hide global namespace commands (use rename then hide)");
    }
    if (interp->hiddenCmdTable.contains(hiddenName)) {
        return Fail(interp, {"KOB", "HIDE", "ALREADY_HIDDEN"}, "hidden command named \"%s\" already exists",
                    hiddenName);
    }
    // Copied because the caller's text may be the key of the entry that Unlink erases.
    std::string ownName(hiddenName);
    Unlink(interp, command);
    Enter(interp->hiddenCmdTable, ownName, command);
    return KOB_OK;
}

// The reverse of hiding, with one step more: the name becomes visible to namespace lookups, so
// AnnounceName has to make stale whatever the same text meant before.
int Kob_ExposeCommand(Interp* interp, const char* hiddenName, const char* name) {
    if (interp->flags & INTERP_DELETED) return KOB_ERROR;
    if (IsQualified(name)) {
        return Fail(interp, {"KOB", "EXPOSE", "NON_GLOBAL"},
                    "cannot expose to a namespace (use expose to toplevel, then rename)");
    }
    Command* command = interp->hiddenCmdTable.get(hiddenName);
    if (!command) {
        return Fail(interp, {"KOB", "LOOKUP", "HIDDENTOKEN", hiddenName}, "unknown hidden command \"%s\"", hiddenName);
    }
    Namespace* global = interp->globalNsPtr;
    if (command->nsPtr != global) return Fail(interp, "trying to expose a non-global command namespace command");
    if (global->cmdTable.contains(name)) {
        return Fail(interp, {"KOB", "EXPOSE", "COMMAND_EXISTS"}, "exposed command \"%s\" already exists", name);
    }
    std::string ownName(name);
    Unlink(interp, command);
    Enter(global->cmdTable, ownName, command);
    AnnounceName(interp, command);
    return KOB_OK;
}
