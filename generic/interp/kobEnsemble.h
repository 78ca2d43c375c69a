// Ensembles: commands whose first argument picks a command prefix, with which the other words are invoked.
// Also the rewrite record, through which usage messages show the words as they were typed.
#pragma once

#include "interp/kobCommand.h"
#include "interp/kobNamespace.h"

// One subcommand of a built-in family. A row without procedures only maps its name, for a nested ensemble.
struct EnsembleImplMap {
    const char* name;
    Kob_ObjCmdProc* proc;
    CompileProc* compileProc = nullptr;
    Kob_ObjCmdProc* nreProc = nullptr;
    void* clientData = nullptr;
    bool unsafe = false;  // hidden in a safe interpreter
};

// Makes the family `name` ("string", "binary encode", or a full name), with its subcommands as commands of the
// namespace ::kob::NAME (or of the full name).
Command* KobMakeEnsemble(Interp* interp, const char* name, std::span<const EnsembleImplMap> rows);

inline constexpr int ENSEMBLE_DEAD = 0x1;  // beside KOB_ENSEMBLE_PREFIX and KOB_ENSEMBLE_COMPILE

struct EnsembleConfig {
    struct Subcommand {
        ObjRef name;
        std::vector<ObjRef> target;  // the words that replace the ensemble's and the subcommand's
    };

    NamespaceRef nsPtr;
    Command* token = nullptr;
    EnsembleConfig* next = nullptr;  // in the namespace's list; itself once unlinked
    int flags = 0;
    Kob_Size numParameters = 0;

    // The options; each is null when it is empty.
    ObjRef subcommandDict, subcmdList, unknownHandler, parameterList;

    std::vector<Subcommand> subcommands;  // sorted by name; built on demand
    uint32_t epoch = 0;                   // the namespace's exportLookupEpoch when they were built
    uintptr_t tableId = 0;                // unique in the process to that build, so that a word can remember its place
};

Command* KobCreateEnsembleInNs(Interp* interp, const char* name, Namespace* commandNs, Namespace* ensembleNs,
                               int flags);

// The record of an ensemble command (not of an import of one), else null.
EnsembleConfig* KobGetEnsembleConfig(const Command* command);

// Deletes the commands of all the ensembles of a namespace.
void KobDeleteNamespaceEnsembles(Namespace* ns);

Kob_ObjCmdProc EnsembleObjCmd, EnsembleImplementationCmdNR;

// Notes that the first `removed` words of objv are about to be replaced by `inserted` others. Returns whether this
// began the rewrite; whoever began it resets it when the command completes.
int KobRecordEnsembleRewrite(Interp* interp, Kob_Obj* const objv[], Kob_Size removed, Kob_Size inserted);
void KobResetEnsembleRewrite(Interp* interp, int isRoot);

// The same, and pushes the callback that resets the record if this began the rewrite.
void KobNRRewriteWords(Interp* interp, Kob_Obj* const objv[], Kob_Size removed, Kob_Size inserted);

// The words that a usage message shows for the rewritten ones, with abbreviations spelled out; null without a rewrite.
Kob_Obj* const* KobGetEnsembleRewriteWords(Interp* interp);

// The words of the running command as they were typed.
ObjSpan KobGetEnsembleRewriteSource(Interp* interp, Kob_Size objc, Kob_Obj* const objv[]);
