// Name resolvers: procedures that decide what a command or variable name means before the usual rules do.
// A namespace may have its own, and the interpreter keeps named schemes that apply everywhere.
#pragma once

#include <string>

#include "interp/kobVar.h"

// What a compiled-variable resolver makes for one local: the first part of a record of its own.
struct ResolvedVarInfo {
    Var* (*fetchProc)(Interp* interp, ResolvedVarInfo* info);  // at each call: the variable to link to, or null
    void (*deleteProc)(ResolvedVarInfo* info);                 // null when Kob_Free will do
};

// Each answers KOB_OK with what it found, KOB_CONTINUE to let the next decide, or anything else to fail the lookup.
using ResolveCmdProc = int(Interp* interp, const char* name, Namespace* context, int flags, Command** command);
using ResolveVarProc = int(Interp* interp, const char* name, Namespace* context, int flags, Var** var);
using ResolveCompiledVarProc = int(Interp* interp, const char* name, Kob_Size length, Namespace* context,
                                   ResolvedVarInfo** info);

struct Kob_ResolverInfo {
    ResolveCmdProc* cmdResProc = nullptr;
    ResolveVarProc* varResProc = nullptr;
    ResolveCompiledVarProc* compiledVarResProc = nullptr;
};

struct ResolverScheme {
    std::string name;
    Kob_ResolverInfo procs;
    ResolverScheme* nextPtr;  // the next older one
};

// Adding under a name in use replaces that scheme's procedures. The others answer whether there is such a scheme.
void KobAddInterpResolvers(Interp* interp, const char* name, ResolveCmdProc* cmdProc, ResolveVarProc* varProc,
                           ResolveCompiledVarProc* compiledVarProc);
int KobGetInterpResolvers(Interp* interp, const char* name, Kob_ResolverInfo* info);
int KobRemoveInterpResolvers(Interp* interp, const char* name);

// For the interpreter's teardown.
void KobFreeInterpResolvers(Interp* interp);

void KobSetNamespaceResolvers(Namespace* ns, ResolveCmdProc* cmdProc, ResolveVarProc* varProc,
                              ResolveCompiledVarProc* compiledVarProc);
int KobGetNamespaceResolvers(Namespace* ns, Kob_ResolverInfo* info);

// Asks one kind of resolver, the namespace's and then the schemes', for as long as they answer KOB_CONTINUE.
template <class Proc, class... Args>
int AskResolvers(Proc* Kob_ResolverInfo::*kind, const Kob_ResolverInfo& own, const ResolverScheme* schemes,
                 Args... args) {
    int code = own.*kind ? (own.*kind)(args...) : KOB_CONTINUE;
    for (const ResolverScheme* scheme = schemes; scheme && code == KOB_CONTINUE; scheme = scheme->nextPtr) {
        if (scheme->procs.*kind) code = (scheme->procs.*kind)(args...);
    }
    return code;
}
