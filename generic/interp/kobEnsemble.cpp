// Making and configuring ensembles. Any change moves the epoch of the ensemble's namespace, and the next call then
// builds the table of subcommands anew.
#include "interp/kobEnsemble.h"

#include "base/kobPreserve.h"
#include "compile/kobCompileProc.h"
#include "interp/kobImport.h"
#include "values/kobDictObj.h"
#include "values/kobListObj.h"

namespace {

using Option = ObjRef EnsembleConfig::*;

// An unlinked record points to itself, which makes a second call harmless:
// KobDeleteNamespaceEnsembles unlinks a record and then deletes its command, whose delete
// procedure comes here again. Taking B out of A, B, C leaves A pointing to C and B to B.
void Unlink(EnsembleConfig* ensemble) {
    if (ensemble->next == ensemble) return;
    EnsembleConfig** link = &ensemble->nsPtr->ensembles;
    while (*link != ensemble) link = &(*link)->next;
    *link = std::exchange(ensemble->next, ensemble);
}

void DeleteEnsembleConfig(void* clientData) {
    auto* ensemble = static_cast<EnsembleConfig*>(clientData);
    Unlink(ensemble);
    // The record may outlive its command while someone still holds it, so the mark is set before
    // it is given up.
    ensemble->flags |= ENSEMBLE_DEAD;
    EventuallyDelete(ensemble);
}

// This looks at the command itself and follows no import. The functions that read or change an
// ensemble therefore want the original command, which is what Kob_FindEnsemble answers.
EnsembleConfig* GetEnsembleFromCommand(Interp* interp, Command* command) {
    if (EnsembleConfig* ensemble = KobGetEnsembleConfig(command)) return ensemble;
    return Fail(interp, {"KOB", "ENSEMBLE", "NOT_ENSEMBLE"}, "command is not an ensemble");
}

// `*value` is null for an option that is unset or was set to something empty, and is left
// untouched on an error.
int GetOption(Interp* interp, Command* command, Option option, Kob_Obj** value) {
    EnsembleConfig* ensemble = GetEnsembleFromCommand(interp, command);
    if (!ensemble) return KOB_ERROR;
    *value = ensemble->*option;
    return KOB_OK;
}

// The number of subcommands in a map.
std::optional<Kob_Size> CheckMap(Interp* interp, Kob_Obj* map) {
    auto pairs = DictPairs(interp, map);
    if (!pairs) return std::nullopt;
    for (auto [name, target] : *pairs) {
        auto words = ListElements(interp, target);
        if (!words) return std::nullopt;
        // Each target is a command prefix: a list of at least one word, the first of them
        // absolute. So `::x::y 1` passes, while `y` and an empty target fail.
        if (words->empty() || !IsAbsolute(Str(words->front()))) {
            return Fail(interp, {"KOB", "ENSEMBLE", "UNQUALIFIED_TARGET"},
                        "ensemble target is not a fully-qualified command");
        }
    }
    return pairs->size();
}

// The value is checked in full before anything is stored, so a bad one leaves the ensemble as it
// was.
int SetOption(Interp* interp, Command* command, Option option, Kob_Obj* value) {
    EnsembleConfig* ensemble = GetEnsembleFromCommand(interp, command);
    if (!ensemble) return KOB_ERROR;

    std::optional<Kob_Size> size = 0;
    if (value) size = option == &EnsembleConfig::subcommandDict ? CheckMap(interp, value) : ListLength(interp, value);
    if (!size) return KOB_ERROR;

    // An empty list or map is stored as null, so passing either one clears the option.
    ensemble->*option = *size > 0 ? value : nullptr;
    if (option == &EnsembleConfig::parameterList) ensemble->numParameters = *size;
    ensemble->nsPtr->exportLookupEpoch++;
    // Code compiled through the command's compile procedure may rest on the old setting, so it has
    // to be made invalid too. A new unknown handler does not call for that. The epoch is that of
    // the interpreter that owns the ensemble, not of `interp`.
    if (command->compileProc && option != &EnsembleConfig::unknownHandler) ensemble->nsPtr->interp->compileEpoch++;
    return KOB_OK;
}

void CreateSubcommand(Interp* interp, const char* family, Namespace* ns, const EnsembleImplMap& row) {
    if (!row.unsafe || !Kob_IsSafe(interp)) {
        KobNRCreateCommandInNs(interp, row.name, ns, row.proc, row.nreProc, row.clientData, nullptr)->compileProc =
            row.compileProc;
        return;
    }
    // In a safe interpreter an unsafe subcommand exists only as a hidden command. It is created
    // under a passing name and then hidden under one built from family and row: family `f` and row
    // `r` give `kob:f:r`.
    Kob_NRCreateCommand(interp, "___tmp", row.proc, row.nreProc, row.clientData, nullptr);
    if (Kob_HideCommand(interp, "___tmp", StrFormat("kob:%s:%s", family, row.name).c_str()) != KOB_OK) {
        Panic("%s", Kob_GetObjResult(interp));
    }
}

// The namespace of a family's subcommands.
Namespace* FamilyNamespace(Interp* interp, const char* name) {
    // An absolute name is the namespace itself. Any other is a list of words below `::kob`: `a`
    // gives `::kob::a`, and `a b` gives `::kob::a::b`.
    std::string path = name;
    if (!IsAbsolute(name)) {
        auto words = ListElements(nullptr, ObjRef(NewString(name)));
        if (!words) Panic("invalid ensemble name '%s'", name);
        path = "::kob";
        for (Kob_Obj* word : *words) path.append("::").append(Str(word));
    }
    return Kob_FindNamespace(interp, path.c_str(), nullptr, KOB_CREATE_NS_IF_MISSING);
}

Command* CreateFamily(Interp* interp, const char* name, Namespace* ns) {
    constexpr int topLevel = KOB_ENSEMBLE_PREFIX | KOB_ENSEMBLE_COMPILE;
    if (IsAbsolute(name)) return Kob_CreateEnsemble(interp, name, ns, topLevel);
    // A name of one word equals the last part of its namespace, and its command goes into the
    // global namespace. For `a b` the command is `b` in `::kob::a`, beside the subcommands of
    // family `a`, and it does not get the prefix flag.
    if (ns->name == name) return KobCreateEnsembleInNs(interp, name, interp->globalNsPtr, ns, topLevel);
    return KobCreateEnsembleInNs(interp, ns->name.c_str(), ns->parent, ns->parent, KOB_ENSEMBLE_COMPILE);
}

}  // namespace

EnsembleConfig* KobGetEnsembleConfig(const Command* command) {
    // The procedure is what proves the type of the client data, so the cast is made only after
    // this comparison.
    return command->objProc == EnsembleObjCmd ? static_cast<EnsembleConfig*>(command->objClientData) : nullptr;
}

Command* KobCreateEnsembleInNs(Interp* interp, const char* name, Namespace* commandNs, Namespace* ensembleNs,
                               int flags) {
    auto* ensemble = new EnsembleConfig{.nsPtr = NamespaceRef(ensembleNs), .flags = flags};
    Command* command = KobNRCreateCommandInNs(interp, name, commandNs, EnsembleObjCmd, EnsembleImplementationCmdNR,
                                              ensemble, DeleteEnsembleConfig);
    if (!command) {
        // No command has taken over the record, so its delete procedure will not free it.
        delete ensemble;
        return nullptr;
    }
    ensemble->token = command;
    ensemble->next = std::exchange(ensembleNs->ensembles, ensemble);
    // The ensemble keeps the old number while the namespace moves on: at 5, the ensemble gets 5
    // and the namespace 6. The two differ, so the first call builds the table.
    ensemble->epoch = ensembleNs->exportLookupEpoch++;
    if (flags & KOB_ENSEMBLE_COMPILE) KobSetCompileProc(interp, command, KobCompileEnsemble);
    return command;
}

Command* Kob_CreateEnsemble(Interp* interp, const char* name, Namespace* ns, int flags) {
    if (!ns) ns = Kob_GetCurrentNamespace(interp);
    // The name is resolved from `ns`, but a qualified one may place the command in another
    // namespace than the one the ensemble works on.
    QualifiedName place = ResolveQualifiedName(interp, name, ns, KOB_CREATE_NS_IF_MISSING);
    return KobCreateEnsembleInNs(interp, place.simple.data(), place.ns, ns, flags);
}

void KobDeleteNamespaceEnsembles(Namespace* ns) {
    // The head is read afresh in each round, since deleting a command may change the list.
    // Unlinking first makes sure that every round shortens it.
    while (EnsembleConfig* ensemble = ns->ensembles) {
        Unlink(ensemble);
        Kob_DeleteCommandFromToken(ns->interp, ensemble->token);
    }
}

Command* KobMakeEnsemble(Interp* interp, const char* name, std::span<const EnsembleImplMap> rows) {
    Namespace* ns = FamilyNamespace(interp, name);
    Command* family = CreateFamily(interp, name, ns);
    if (!family) return nullptr;

    ObjRef map(NewDict());
    for (const EnsembleImplMap& row : rows) {
        DictPut(map, row.name, NewList({NewString(ns->qualify(row.name))}));
        // A row without procedures gets only its map entry. That suits a nested family: row `b` of
        // family `a` maps to `::kob::a::b`, just where the family `a b` puts its command.
        if (row.proc || row.nreProc) CreateSubcommand(interp, name, ns, row);
    }
    Kob_SetEnsembleMappingDict(interp, family, map);
    return family;
}

Command* Kob_FindEnsemble(Interp* interp, Kob_Obj* name, int flags) {
    Command* command = Kob_FindCommand(interp, CStr(name), nullptr, flags);
    if (!command) return nullptr;
    // For an imported command the answer is the original, which the option functions accept.
    if (Kob_IsEnsemble(command)) return KobOriginalCommand(command);
    if (!(flags & KOB_LEAVE_ERR_MSG)) return nullptr;
    return Fail(interp, {"KOB", "LOOKUP", "ENSEMBLE", name}, "\"%s\" is not an ensemble command", name);
}

int Kob_IsEnsemble(Command* command) { return KobGetEnsembleConfig(KobOriginalCommand(command)) != nullptr; }

int Kob_SetEnsembleSubcommandList(Interp* interp, Command* ensemble, Kob_Obj* subcommands) {
    return SetOption(interp, ensemble, &EnsembleConfig::subcmdList, subcommands);
}

int Kob_SetEnsembleParameterList(Interp* interp, Command* ensemble, Kob_Obj* parameters) {
    return SetOption(interp, ensemble, &EnsembleConfig::parameterList, parameters);
}

int Kob_SetEnsembleMappingDict(Interp* interp, Command* ensemble, Kob_Obj* map) {
    return SetOption(interp, ensemble, &EnsembleConfig::subcommandDict, map);
}

// The handler need only be a list; whether its first word names a command is not checked here.
int Kob_SetEnsembleUnknownHandler(Interp* interp, Command* ensemble, Kob_Obj* handler) {
    return SetOption(interp, ensemble, &EnsembleConfig::unknownHandler, handler);
}

int Kob_SetEnsembleFlags(Interp* interp, Command* command, int flags) {
    EnsembleConfig* ensemble = GetEnsembleFromCommand(interp, command);
    if (!ensemble) return KOB_ERROR;

    int changed = ensemble->flags ^ flags;
    // The dead mark belongs to the deletion code: callers can neither set nor clear it through
    // `flags`.
    ensemble->flags = (ensemble->flags & ENSEMBLE_DEAD) | (flags & ~ENSEMBLE_DEAD);
    ensemble->nsPtr->exportLookupEpoch++;
    Interp* owner = ensemble->nsPtr->interp;
    if (changed & KOB_ENSEMBLE_COMPILE) {
        KobSetCompileProc(owner, command, flags & KOB_ENSEMBLE_COMPILE ? KobCompileEnsemble : nullptr);
        owner->compileEpoch++;
    } else if ((changed & KOB_ENSEMBLE_PREFIX) && command->compileProc) {
        // The prefix flag matters to compiled code only if the command is compiled at all. A
        // change of the compile flag has already moved the epoch above.
        owner->compileEpoch++;
    }
    return KOB_OK;
}

int Kob_GetEnsembleSubcommandList(Interp* interp, Command* ensemble, Kob_Obj** subcommands) {
    return GetOption(interp, ensemble, &EnsembleConfig::subcmdList, subcommands);
}

int Kob_GetEnsembleParameterList(Interp* interp, Command* ensemble, Kob_Obj** parameters) {
    return GetOption(interp, ensemble, &EnsembleConfig::parameterList, parameters);
}

int Kob_GetEnsembleMappingDict(Interp* interp, Command* ensemble, Kob_Obj** map) {
    return GetOption(interp, ensemble, &EnsembleConfig::subcommandDict, map);
}

int Kob_GetEnsembleUnknownHandler(Interp* interp, Command* ensemble, Kob_Obj** handler) {
    return GetOption(interp, ensemble, &EnsembleConfig::unknownHandler, handler);
}

int Kob_GetEnsembleFlags(Interp* interp, Command* command, int* flags) {
    EnsembleConfig* ensemble = GetEnsembleFromCommand(interp, command);
    if (!ensemble) return KOB_ERROR;
    *flags = ensemble->flags;
    return KOB_OK;
}

// This is the namespace the ensemble works on, which need not hold its command: for the family `a`
// it is `::kob::a`, while the command is global.
int Kob_GetEnsembleNamespace(Interp* interp, Command* command, Namespace** ns) {
    EnsembleConfig* ensemble = GetEnsembleFromCommand(interp, command);
    if (!ensemble) return KOB_ERROR;
    *ns = ensemble->nsPtr;
    return KOB_OK;
}
