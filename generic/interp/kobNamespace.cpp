// The life of a namespace: creation, deletion and release.
//
// Deleting anything may run scripts, which may create and delete anything else. So every walk here goes over a
// snapshot and is repeated until nothing is left, and the descent into children uses a list instead of recursion.
#include "interp/kobNamespace.h"

#include <algorithm>

#include "interp/kobCallFrame.h"
#include "interp/kobCoroutine.h"
#include "interp/kobEnsemble.h"
#include "interp/kobImport.h"

namespace {

uint32_t lastNamespaceId = 0;

Namespace* NewNamespace(Interp* interp) {
    auto* ns = new Namespace;
    ns->interp = interp;
    ns->nsId = ++lastNamespaceId;
    return ns;
}

Namespace* NewGlobalNamespace(Interp* interp) {
    interp->globalNsPtr = NewNamespace(interp);
    interp->globalNsPtr->fullName = "::";
    KobTraceErrorVars(interp);
    return interp->globalNsPtr;
}

bool HasFrames(const Namespace* ns) { return ns->activationCount > (ns->isGlobal() ? 1 : 0); }

void UnlinkFromParent(Namespace* ns) {
    if (Namespace* parent = std::exchange(ns->parent, nullptr)) parent->childTable.erase(ns->name);
}

template <class Predicate>
void DeleteCommandsIf(Namespace* ns, Predicate chosen) {
    std::vector<CommandRef> snapshot;
    do {
        snapshot.clear();
        for (auto [name, command] : ns->cmdTable) {
            if (chosen(command)) snapshot.emplace_back(command);
        }
        for (Command* command : snapshot) {
            // A command whose rename traces are running has its old name still; only that name may be ours.
            if (command->formerEntry && command->formerEntry->tablePtr == ns->cmdTable.raw())
                KobDropFormerName(command);
            if (command->hPtr && command->hPtr->tablePtr == ns->cmdTable.raw()) {
                Kob_DeleteCommandFromToken(ns->interp, command);
            }
        }
    } while (!snapshot.empty());
}

// The part of a deletion that does not wait for the frames to leave. Returns whether the teardown is to follow now.
bool BeginDeletion(Namespace* ns) {
    if (auto* earlyDelete = std::exchange(ns->earlyDeleteProc, nullptr)) {
        ns->activationCount++;
        earlyDelete(ns->clientData);
        ns->activationCount--;
    }
    DeleteCommandsIf(ns, [](Command* command) { return command->nreProc == NRInterpCoroutine; });
    KobDeleteNamespaceEnsembles(ns);
    ns->unknownHandler.reset();

    if (ns->flags & NS_TEARING_DOWN) return false;
    ns->flags |= NS_DELETING;
    // Its commands are no longer reached by their full names, and the names that remember them look them up again.
    for (auto [name, command] : ns->cmdTable) command->cmdEpoch++;
    if (HasFrames(ns)) {
        UnlinkFromParent(ns);
        return false;
    }
    ns->flags |= NS_TEARING_DOWN;
    return true;
}

void DeleteOwnContents(Namespace* ns) {
    KobClearNamespaceVars(ns);
    DeleteCommandsIf(ns, [](Command*) { return true; });
    ns->cmdTable.clear();
    UnlinkFromParent(ns);
    KobUnlinkNamespacePaths(ns);
}

void EndTeardown(Namespace* ns) {
    ns->exportPatterns.clear();
    if (auto* deleteProc = std::exchange(ns->deleteProc, nullptr)) deleteProc(ns->clientData);
    ns->clientData = nullptr;
    ns->nsId = ns->isGlobal() ? ++lastNamespaceId : 0;
    ns->cmdRefEpoch.move();  // as its identifier has, for the names that it resolved
}

bool SurvivesDeletion(const Namespace* ns) { return ns->isGlobal() && !(ns->interp->flags & INTERP_DELETED); }

// Whether the scripts that ran during the teardown have put anything back.
bool HasLeftovers(const Namespace* ns) {
    return ns->varTable.size() > 0 || !ns->cmdTable.empty() || !ns->childTable.empty() || ns->ensembles ||
           !ns->commandPath.empty() || !ns->pathUsers.empty();
}

void EndDeletion(Namespace* ns) {
    if (SurvivesDeletion(ns)) {
        KobTraceErrorVars(ns->interp);
        ns->flags &= ~(NS_DELETING | NS_TEARING_DOWN);
    } else if (HasFrames(ns)) {
        // One of those scripts left a coroutine suspended here. The teardown is repeated when it leaves.
        ns->flags &= ~NS_TEARING_DOWN;
    } else {
        ns->unknownHandler.reset();
        ns->resolverEpoch++;  // no code counts as compiled for it any more
        ns->flags |= NS_DEAD;
    }
}

// A namespace that has lost its own contents, and waits for its children to go.
struct Teardown {
    NamespaceRef ns;
    std::vector<NamespaceRef> children = {};  // the rest of the present pass, last first

    // The next child to delete. Those whose deletion has begun elsewhere finish it without a parent.
    NamespaceRef nextChild() {
        while (!children.empty() || !ns->childTable.empty()) {
            if (children.empty()) takeSnapshot();
            NamespaceRef child = std::move(children.back());
            children.pop_back();
            if (!KobNamespaceDeleted(child)) return child;
            UnlinkFromParent(child);
        }
        return nullptr;
    }

    void takeSnapshot() {
        for (auto [name, child] : ns->childTable) children.emplace_back(child);
        std::reverse(children.begin(), children.end());
    }
};

// Tears down a namespace and deletes all below it. `deleting` says whether the namespace itself is being deleted.
void TearDownTree(Namespace* root, bool deleting) {
    std::vector<Teardown> pending;
    auto start = [&](Namespace* ns) {
        pending.push_back({NamespaceRef(ns)});
        DeleteOwnContents(ns);
    };

    for (start(root); !pending.empty();) {
        if (NamespaceRef child = pending.back().nextChild()) {
            if (BeginDeletion(child)) start(child);
            continue;
        }
        NamespaceRef ns = std::move(pending.back().ns);
        pending.pop_back();
        EndTeardown(ns);
        if (ns == root && !deleting) continue;
        if (SurvivesDeletion(ns) || !HasLeftovers(ns)) {
            EndDeletion(ns);
        } else {
            KobDeleteNamespaceEnsembles(ns);
            start(ns);
        }
    }
}

}  // namespace

std::string Namespace::qualify(std::string_view simpleName) const {
    std::string result;
    result.reserve(fullName.size() + 2 + simpleName.size());
    if (!isGlobal()) result = fullName;
    result.append("::").append(simpleName);
    return result;
}

Namespace* KobNewChildNamespace(Namespace* parent, std::string_view name) {
    Namespace* ns = NewNamespace(parent->interp);
    ns->name = name;
    ns->fullName = parent->qualify(name);
    ns->parent = parent;
    ns->flags = parent->flags & NS_NO_COMPILE;
    parent->childTable[name] = ns;
    return ns;
}

Namespace* Kob_CreateNamespace(Interp* interp, const char* name, void* clientData,
                               Kob_NamespaceDeleteProc* deleteProc) {
    Namespace* ns;
    if (!interp->globalNsPtr) {
        ns = NewGlobalNamespace(interp);
    } else {
        std::string_view path = name;
        if (deleteProc && path.ends_with("::")) path = NameQualifiers(path);
        if (path.empty()) {
            return Fail(interp, {"KOB", "OPERATION", "NAMESPACE", "CREATEGLOBAL"},
                        "can't create namespace \"\": only global namespace can have empty name");
        }
        QualifiedName place = ResolveQualifiedName(interp, path, nullptr, KOB_CREATE_NS_IF_MISSING);
        if (place.simple.empty()) return place.ns;
        if (place.ns->childTable.contains(place.simple)) {
            return Fail(interp, {"KOB", "OPERATION", "NAMESPACE", "CREATEEXISTING"},
                        "can't create namespace \"%s\": already exists", path);
        }
        ns = KobNewChildNamespace(place.ns, place.simple);
    }
    ns->clientData = clientData;
    ns->deleteProc = deleteProc;
    return ns;
}

void Kob_DeleteNamespace(Namespace* ns) {
    NamespaceRef held(ns);
    if (BeginDeletion(ns)) TearDownTree(ns, true);
}

void KobTeardownNamespace(Namespace* ns) { TearDownTree(ns, false); }

void KobReleaseNamespace(Namespace* ns) {
    if (--ns->refCount == 0 && (ns->flags & NS_DEAD)) delete ns;
}

Namespace* KobEnsureLiveNamespace(Interp* interp, Namespace* ns) {
    if (!KobNamespaceDeleted(ns)) return ns;
    return ResolveQualifiedName(interp, ns->fullName, nullptr, KOB_CREATE_NS_IF_MISSING | KOB_FIND_ONLY_NS).ns;
}

Namespace* Kob_GetCurrentNamespace(Interp* interp) { return interp->varFramePtr->nsPtr; }
Namespace* Kob_GetGlobalNamespace(Interp* interp) { return interp->globalNsPtr; }
Kob_HashTable* KobGetNamespaceCommandTable(Namespace* ns) { return ns->cmdTable.raw(); }
Kob_HashTable* KobGetNamespaceChildTable(Namespace* ns) { return ns->childTable.raw(); }

Kob_Obj* Kob_GetNamespaceUnknownHandler(Interp* interp, Namespace* ns) {
    if (!ns) ns = Kob_GetCurrentNamespace(interp);
    if (!ns->unknownHandler && ns->isGlobal()) ns->unknownHandler = NewString("::unknown");
    return ns->unknownHandler;
}

int Kob_SetNamespaceUnknownHandler(Interp* interp, Namespace* ns, Kob_Obj* handler) {
    if (!ns) ns = Kob_GetCurrentNamespace(interp);
    Kob_Size length = 0;
    if (handler && Kob_ListObjLength(interp, handler, &length) != KOB_OK) return KOB_ERROR;
    ns->unknownHandler = length > 0 ? handler : nullptr;
    return KOB_OK;
}
