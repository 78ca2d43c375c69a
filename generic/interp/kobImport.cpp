// Exports, imports and command paths. An imported command forwards to its source, which lists its importers so that
// they can go when it does.
#include "interp/kobImport.h"

#include <algorithm>

#include "base/kobGlob.h"
#include "interp/kobCommand.h"
#include "interp/kobEval.h"
#include "values/kobListObj.h"

namespace {

Namespace* OrCurrent(Interp* interp, Namespace* ns) { return ns ? ns : Kob_GetCurrentNamespace(interp); }

// Must run whenever the export patterns change. The second epoch moves only for a namespace that
// has a command path of its own.
void ExportsChanged(Namespace* ns) {
    ns->exportLookupEpoch++;
    if (!ns->commandPath.empty()) ns->cmdRefEpoch.move();
}

// The delete procedure of every import, also called directly by CreateImport when creation fails.
// It takes ownership of the record, unlinks the matching entry from the source's importer list and
// gives back the counted reference to the source.
void DeleteImportedCmd(void* clientData) {
    std::unique_ptr<ImportedCmdData> data(static_cast<ImportedCmdData*>(clientData));
    // Walks the links rather than the entries, so that removing the first entry and removing a
    // later one are the same assignment.
    ImportRef** link = &data->realCmdPtr->importRefPtr;
    while (*link && (*link)->importedCmdPtr != data->selfPtr) link = &(*link)->nextPtr;
    if (!*link) Panic("DeleteImportedCmd: did not find cmd in real cmd's list of import references");
    delete std::exchange(*link, (*link)->nextPtr);
    KobReleaseCountedRecord(data->realCmdPtr);
}

// Follows the chain from the command's source onwards, so a command does not count as forwarding
// to itself.
bool ForwardsTo(Command* command, const Command* target) {
    while ((command = KobImportSource(command))) {
        if (command == target) return true;
    }
    return false;
}

void CreateImport(Interp* interp, Namespace* ns, const char* name, Command* source) {
    // The record owns one reference to the source, which DeleteImportedCmd releases; the source's
    // memory therefore outlasts its deletion while an import still points at it.
    auto* data = new ImportedCmdData{CommandRef(source).release(), nullptr};
    auto* ref = new ImportRef{nullptr, nullptr};
    data->selfPtr = ref->importedCmdPtr =
        KobNRCreateCommandInNs(interp, name, ns, InvokeImportedCmd, InvokeImportedNRCmd, data, DeleteImportedCmd);
    // Linked before the check for failure: when no command was created, both pointers are null,
    // and DeleteImportedCmd finds this entry by that null and frees it with the record.
    ref->nextPtr = std::exchange(source->importRefPtr, ref);
    if (!data->selfPtr) return DeleteImportedCmd(data);

    // Replacing a command runs its delete traces, which may have deleted the source or led it back to the import.
    if ((source->flags & CMD_DYING) || ForwardsTo(source, data->selfPtr)) {
        Kob_DeleteCommandFromToken(interp, data->selfPtr);
    } else {
        KobSetCompileProc(interp, data->selfPtr, source->compileProc);
    }
}

// A name that is missing or not exported is skipped without an error. The target is tested for
// each name, because an earlier import may have run delete traces that killed it.
int ImportOne(Interp* interp, Namespace* target, Namespace* from, const std::string& name, const char* pattern,
              bool allowOverwrite) {
    Command* source = from->cmdTable.get(name);
    if (!source || !KobIsExported(from, name) || (target->flags & NS_DEAD)) return KOB_OK;

    if (Command* existing = target->cmdTable.get(name)) {
        if (!allowOverwrite) {
            // Importing the same command again without overwriting succeeds and changes nothing;
            // only a different command under that name is an error.
            if (KobImportSource(existing) == source) return KOB_OK;
            return Fail(interp, {"KOB", "IMPORT", "OVERWRITE"}, "can't import command \"%s\": already exists", name);
        }
        // Example: a::f is imported from b::f, and b now imports a::f with overwriting. The source
        // a::f forwards to the existing b::f, so replacing it would make the two forward to each
        // other.
        if (ForwardsTo(source, existing)) {
            return Fail(interp, {"KOB", "IMPORT", "LOOP"},
                        "import pattern \"%s\" would create a loop containing command \"%s\"", pattern,
                        target->qualify(name));
        }
    }
    CreateImport(interp, target, name.c_str(), source);
    return KOB_OK;
}

// The names are copied, since creating imports can run scripts that change the table. A literal
// pattern is returned without a lookup; ImportOne finds out whether the command exists.
std::vector<std::string> MatchingCommandNames(Namespace* ns, std::string_view pattern) {
    if (IsLiteralPattern(pattern)) return {std::string(pattern)};
    std::vector<std::string> names;
    for (auto [name, command] : ns->cmdTable) {
        if (GlobMatch(name, pattern)) names.emplace_back(name);
    }
    return names;
}

// Lets a script-level `auto_import` define the commands that are about to be imported.
int RunAutoImport(Interp* interp, const char* pattern) {
    if (!Kob_FindCommand(interp, "auto_import", nullptr, KOB_GLOBAL_ONLY)) return KOB_OK;
    ObjRef words[] = {ObjRef(NewString("auto_import")), ObjRef(NewString(pattern))};
    if (Kob_EvalObjv(interp, SizeOf(words), Borrow(words).data(), KOB_GLOBAL_ONLY) != KOB_OK) return KOB_ERROR;
    Kob_ResetResult(interp);
    return KOB_OK;
}

// Whether the command was imported, at first or at last remove, from one of `from` whose name matches.
bool ImportedFrom(Command* command, const Namespace* from, std::string_view pattern) {
    // Only the two ends of a chain are tried. If d::f comes from c::f, c::f from b::f and b::f
    // from a::f, then a and c match but b does not. The pattern is held against the origin's name,
    // not the import's.
    Command* origin = KobResolveImportedCommand(command);
    if (origin && origin->nsPtr != from) origin = KobImportSource(command);
    return origin && origin->nsPtr == from && origin->hPtr && GlobMatch(StringKeyOf(origin->hPtr), pattern);
}

// The interpreter lists the namespaces that have path users, so that a new command can ask the few places that
// paths look into, rather than every namespace whose path leads past it.
void ForgetPathTarget(Namespace* target) {
    // Removal in constant time: the last namespace moves into the vacated slot and learns its new
    // index. The order of the list is not kept.
    std::vector<Namespace*>& targets = target->interp->pathTargets;
    targets.back()->targetIndex = target->targetIndex;
    targets[target->targetIndex] = targets.back();
    targets.pop_back();
}

// The target stores the entry's address, so the vector that holds the entry must not reallocate
// while it is registered. The first user also enters the target in the interpreter's list.
void AddPathUser(PathEntry& entry) {
    std::vector<PathEntry*>& users = entry.target->pathUsers;
    if (users.empty()) {
        entry.target->targetIndex = entry.target->interp->pathTargets.size();
        entry.target->interp->pathTargets.push_back(entry.target);
    }
    entry.userIndex = users.size();
    users.push_back(&entry);
}

// Fills the gap with the last user, as ForgetPathTarget does, and takes the target off the
// interpreter's list when no user remains.
void DropPathUser(const PathEntry& entry) {
    std::vector<PathEntry*>& users = entry.target->pathUsers;
    users.back()->userIndex = entry.userIndex;
    users[entry.userIndex] = users.back();
    users.pop_back();
    if (users.empty()) ForgetPathTarget(entry.target);
}

}  // namespace

int InvokeImportedNRCmd(void* clientData, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    KobSkipTailcall(interp);
    return KobNREvalObjv(interp, objc, objv, KOB_EVAL_NOERR, static_cast<ImportedCmdData*>(clientData)->realCmdPtr);
}

int InvokeImportedCmd(void* clientData, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    return Kob_NRCallObjProc(interp, InvokeImportedNRCmd, clientData, objc, objv);
}

// A dead command answers null before its deleteData is read, because DeleteImportedCmd frees that
// record.
Command* KobImportSource(const Command* command) {
    if (command->deleteProc != DeleteImportedCmd || (command->flags & CMD_DEAD)) return nullptr;
    return static_cast<ImportedCmdData*>(command->deleteData)->realCmdPtr;
}

// Ends only because chains have no cycles, which ImportOne and CreateImport see to.
Command* KobResolveImportedCommand(Command* command) {
    Command* original = nullptr;
    while ((command = KobImportSource(command))) original = command;
    return original;
}

Kob_Obj* KobNewOriginNameObj(Interp* interp, Kob_Obj* name) {
    Command* command = Kob_GetCommandFromObj(interp, name);
    if (command) command = KobOriginalCommand(command);
    if (command && command->hPtr) return KobNewCommandNameObj(command);
    return Fail(interp, {"KOB", "LOOKUP", "COMMAND", name}, "invalid command name \"%s\"", name);
}

bool KobIsExported(const Namespace* ns, std::string_view name) {
    const auto& patterns = ns->exportPatterns;
    return std::any_of(patterns.begin(), patterns.end(), [&](const auto& pattern) { return GlobMatch(name, pattern); });
}

void KobClearExports(Namespace* ns) {
    if (!ns->exportPatterns.empty()) ExportsChanged(ns);
    ns->exportPatterns.clear();
}

int Kob_Export(Interp* interp, Namespace* ns, const char* pattern, int resetListFirst) {
    ns = OrCurrent(interp, ns);
    // The reset comes before the pattern is checked, so the old exports are gone even when the new
    // pattern is rejected.
    if (resetListFirst) KobClearExports(ns);
    if (IsQualified(pattern)) {
        return Fail(interp, {"KOB", "EXPORT", "INVALID"},
                    "invalid export pattern \"%s\": pattern can't specify a namespace", pattern);
    }
    auto& patterns = ns->exportPatterns;
    if (std::find(patterns.begin(), patterns.end(), pattern) == patterns.end()) {
        patterns.emplace_back(pattern);
        ExportsChanged(ns);
    }
    return KOB_OK;
}

int Kob_AppendExportList(Interp* interp, Namespace* ns, Kob_Obj* list) {
    for (const std::string& pattern : OrCurrent(interp, ns)->exportPatterns) {
        if (ListAppend(interp, list, ObjRef(NewString(pattern))) != KOB_OK) return KOB_ERROR;
    }
    return KOB_OK;
}

int Kob_Import(Interp* interp, Namespace* ns, const char* pattern, int allowOverwrite) {
    // Held by reference because the auto_import script and delete traces may delete the namespace
    // during the call.
    NamespaceRef target(OrCurrent(interp, ns));
    if (RunAutoImport(interp, pattern) != KOB_OK) return KOB_ERROR;
    if (!*pattern) return Fail(interp, {"KOB", "IMPORT", "EMPTY"}, "empty import pattern");

    QualifiedName source = ResolveQualifiedName(interp, pattern, target, KOB_NAMESPACE_ONLY);
    if (!source.ns) {
        return Fail(interp, {"KOB", "LOOKUP", "NAMESPACE", pattern}, "unknown namespace in import pattern \"%s\"",
                    pattern);
    }
    // Tested before the comparison with the target, so an unqualified pattern gets this error
    // whichever namespace it resolved to.
    if (!IsQualified(pattern)) {
        return Fail(interp, {"KOB", "IMPORT", "ORIGIN"}, "no namespace specified in import pattern \"%s\"", pattern);
    }
    if (source.ns == target) {
        return Fail(interp, {"KOB", "IMPORT", "SELF"},
                    "import pattern \"%s\" tries to import from namespace \"%s\" into itself", pattern, target->name);
    }

    NamespaceRef from(source.ns);
    for (const std::string& name : MatchingCommandNames(from, source.simple)) {
        // The first failure ends the loop; imports made for earlier names stay.
        if (ImportOne(interp, target, from, name, pattern, allowOverwrite) != KOB_OK) return KOB_ERROR;
    }
    return KOB_OK;
}

int Kob_ForgetImport(Interp* interp, Namespace* ns, const char* pattern) {
    ns = OrCurrent(interp, ns);
    QualifiedName source = ResolveQualifiedName(interp, pattern, ns, KOB_NAMESPACE_ONLY);
    if (!source.ns) {
        return Fail(interp, {"KOB", "LOOKUP", "NAMESPACE", pattern},
                    "unknown namespace in namespace forget pattern \"%s\"", pattern);
    }

    // A qualified pattern such as a::f* selects imports by where they came from, while a plain f*
    // selects them by their name in this namespace.
    bool byOrigin = IsQualified(pattern);
    // Chosen first and deleted afterwards, since deletion alters the table being walked. The
    // references keep the records readable, and one that died through an earlier deletion is
    // skipped.
    std::vector<CommandRef> chosen;
    for (auto [name, command] : ns->cmdTable) {
        if (!KobImportSource(command)) continue;
        if (byOrigin ? ImportedFrom(command, source.ns, source.simple) : GlobMatch(name, pattern)) {
            chosen.emplace_back(command);
        }
    }
    for (Command* command : chosen) {
        if (!(command->flags & CMD_DEAD)) Kob_DeleteCommandFromToken(interp, command);
    }
    return KOB_OK;
}

// Every old entry is unregistered before the resize and every new one registered after it, because
// targets hold the entries' addresses. Each element of `path` must be non-null.
void KobSetNamespacePath(Namespace* ns, Kob_Size count, Namespace* const path[]) {
    for (const PathEntry& entry : ns->commandPath) {
        // Null when the target has been torn down by KobUnlinkNamespacePaths, which has already
        // dropped its users.
        if (entry.target) DropPathUser(entry);
    }
    ns->commandPath.resize(count);
    for (Kob_Size i = 0; i < count; i++) {
        ns->commandPath[i] = {path[i], ns, 0};
        AddPathUser(ns->commandPath[i]);
    }
    ns->cmdRefEpoch.move();
    ns->resolverEpoch++;
}

void KobUnlinkNamespacePaths(Namespace* ns) {
    KobSetNamespacePath(ns, 0, nullptr);
    KobInvalidateNsPath(ns);
    // The entries stay in their owners' paths with a null target, so those paths keep their length
    // and the other entries their addresses.
    for (PathEntry* entry : ns->pathUsers) entry->target = nullptr;
    // With no users the namespace is not in the interpreter's list, and its targetIndex would be
    // stale.
    if (!ns->pathUsers.empty()) ForgetPathTarget(ns);
    ns->pathUsers.clear();
}
