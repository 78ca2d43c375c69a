// The interpreter's resolver schemes and a namespace's own resolvers.
#include "interp/kobResolver.h"

#include "interp/kobInterp.h"
#include "interp/kobNamespace.h"

namespace {

// The link that points at the scheme, or the null one at the end of the list.
ResolverScheme** FindScheme(Interp* interp, const char* name) {
    // Walking by the link, not the scheme, lets a caller unlink the first scheme the same way as a
    // later one.
    ResolverScheme** link = &interp->resolverPtr;
    while (*link && (*link)->name != name) link = &(*link)->nextPtr;
    return link;
}

// Forgets whatever was worked out before these procedures came or went.
void InvalidateFor(Interp* interp, const Kob_ResolverInfo& procs) {
    // A scheme with only a varResProc changes neither epoch.
    if (procs.compiledVarResProc) interp->compileEpoch++;
    if (procs.cmdResProc) KobBumpCmdRefEpochs(interp->globalNsPtr);
}

}  // namespace

void KobAddInterpResolvers(Interp* interp, const char* name, ResolveCmdProc* cmdProc, ResolveVarProc* varProc,
                           ResolveCompiledVarProc* compiledVarProc) {
    Kob_ResolverInfo procs{cmdProc, varProc, compiledVarProc};
    InvalidateFor(interp, procs);
    // A scheme already in use keeps its place in the order. Its old procedures are invalidated
    // too: replacing a lone cmdResProc with a lone compiledVarResProc must act on both kinds.
    if (ResolverScheme* scheme = *FindScheme(interp, name)) {
        InvalidateFor(interp, std::exchange(scheme->procs, procs));
    } else {
        // The newest scheme goes to the head, so AskResolvers reaches it before the older ones.
        interp->resolverPtr = new ResolverScheme{name, procs, interp->resolverPtr};
    }
}

int KobGetInterpResolvers(Interp* interp, const char* name, Kob_ResolverInfo* info) {
    ResolverScheme* scheme = *FindScheme(interp, name);
    // When there is no such scheme, *info is left untouched.
    if (scheme) *info = scheme->procs;
    return scheme != nullptr;
}

int KobRemoveInterpResolvers(Interp* interp, const char* name) {
    ResolverScheme** link = FindScheme(interp, name);
    if (!*link) return false;
    // This reads the procedures, so it must precede the delete.
    InvalidateFor(interp, (*link)->procs);
    delete std::exchange(*link, (*link)->nextPtr);
    return true;
}

void KobFreeInterpResolvers(Interp* interp) {
    while (interp->resolverPtr) delete std::exchange(interp->resolverPtr, interp->resolverPtr->nextPtr);
}

void KobSetNamespaceResolvers(Namespace* ns, ResolveCmdProc* cmdProc, ResolveVarProc* varProc,
                              ResolveCompiledVarProc* compiledVarProc) {
    ns->resolvers = {cmdProc, varProc, compiledVarProc};
    ns->cmdRefEpoch.move();
    // AdoptPrecompiled compares this count with the code's nsEpoch, and a difference has the
    // locals offered to the resolvers again.
    ns->resolverEpoch++;
    KobInvalidateNsPath(ns);
}

int KobGetNamespaceResolvers(Namespace* ns, Kob_ResolverInfo* info) {
    *info = ns->resolvers;
    // Unlike KobGetInterpResolvers, *info is filled even when the answer is 0.
    return info->cmdResProc || info->varResProc || info->compiledVarResProc;
}
