// From a qualified name to a namespace or a command, and the epochs that say when such an answer may have changed.
#include <algorithm>

#include "base/kobSmallVector.h"
#include "interp/kobCallFrame.h"
#include "interp/kobCommand.h"
#include "interp/kobNamespace.h"

namespace {

std::string_view SkipColons(std::string_view text) {
    return text.substr(std::min(text.find_first_not_of(':'), text.size()));
}

Namespace* StartOfLookup(Interp* interp, std::string_view name, Namespace* context, int flags) {
    if ((flags & KOB_GLOBAL_ONLY) || IsAbsolute(name)) return interp->globalNsPtr;
    return context ? context : interp->varFramePtr->nsPtr;
}

Namespace* ChildOf(Namespace* ns, std::string_view name, bool create) {
    if (!ns) return nullptr;
    Namespace* child = ns->childTable.get(name);
    return child || !create ? child : KobNewChildNamespace(ns, name);
}

Command* CommandBelow(Interp* interp, Namespace* ns, std::string_view name) {
    QualifiedName place = ResolveQualifiedName(interp, name, ns, KOB_NAMESPACE_ONLY);
    return place.ns ? place.ns->cmdTable.get(place.simple) : nullptr;
}

Command* SearchCommand(Interp* interp, Namespace* ns, std::string_view name, int flags) {
    Command* command = CommandBelow(interp, ns, name);
    if (command || IsAbsolute(name) || (flags & KOB_NAMESPACE_ONLY)) return command;
    for (const PathEntry& entry : ns->commandPath) {
        if (entry.target && (command = CommandBelow(interp, entry.target, name))) return command;
    }
    return ns->isGlobal() ? nullptr : CommandBelow(interp, interp->globalNsPtr, name);
}

// A namespace value holds a reference on its namespace. Its second word is the namespace that a relative name was
// resolved in, which is only ever compared.
void FreeNsNameInternalRep(Kob_Obj* value) { KobReleaseNamespace(Rep<Namespace>(value)); }

void DupNsNameInternalRep(Kob_Obj* source, Kob_Obj* copy) {
    Rep<Namespace>(source)->refCount++;
    SetRep(copy, *source->typePtr, Rep<Namespace>(source), SecondRep<Namespace>(source));
}

int SetNsNameFromAny(Interp* interp, Kob_Obj* value);

}  // namespace

const Kob_ObjType kobNsNameType = {"nsName", FreeNsNameInternalRep, DupNsNameInternalRep, nullptr, SetNsNameFromAny};

namespace {

void RememberNamespace(Kob_Obj* value, Namespace* ns, Namespace* context) {
    ns->refCount++;
    SetRep(value, kobNsNameType, ns, context);
}

int SetNsNameFromAny(Interp* interp, Kob_Obj* value) {
    if (!interp) return KOB_ERROR;
    Namespace* ns = ResolveQualifiedName(interp, Str(value), nullptr, KOB_FIND_ONLY_NS).ns;
    if (!ns || KobNamespaceDeleted(ns)) return KOB_ERROR;
    RememberNamespace(value, ns, IsAbsolute(Str(value)) ? nullptr : interp->varFramePtr->nsPtr);
    return KOB_OK;
}

// A new command, as it is named from one of the namespaces above it (or its own).
struct RelativeCommand {
    Namespace* base;
    SmallVector<const Namespace*> trail;  // from the command's namespace up to a child of the base
    std::string_view name;

    // The command that the same relative name reaches from another place.
    Command* namesakeFrom(Namespace* place) const {
        if (place == base) return nullptr;
        for (Kob_Size i = trail.size(); place && i > 0; i--) place = place->childTable.get(trail[i - 1]->name);
        return place ? place->cmdTable.get(name) : nullptr;
    }

    // For a namespace that looks into the base: forgets what it may have found elsewhere under that name.
    void shadowFor(Namespace* viewer) const {
        auto shadow = [&](Namespace* place) {
            Command* hidden = namesakeFrom(place);
            if (hidden) viewer->cmdRefEpoch.move();
            if (hidden && hidden->compileProc) viewer->resolverEpoch++;
        };
        for (const PathEntry& entry : viewer->commandPath) shadow(entry.target);
        shadow(viewer->interp->globalNsPtr);
    }

    // Whether a namespace with the base on its path may have reached a namesake before. Such a namespace looks in the
    // targets of its path and in the global namespace; when the base has more users than there are targets of paths
    // anywhere, asking each target once is the shorter way to find out (many objects share a path, few paths differ).
    bool mayShadowForUsers() const {
        Interp* interp = base->interp;
        if (base->pathUsers.size() <= interp->pathTargets.size()) return !base->pathUsers.empty();
        if (namesakeFrom(interp->globalNsPtr)) return true;
        return std::any_of(interp->pathTargets.begin(), interp->pathTargets.end(),
                           [&](Namespace* target) { return namesakeFrom(target) != nullptr; });
    }
};

}  // namespace

std::string_view NameTail(std::string_view name) {
    size_t separator = name.rfind("::");
    return separator == name.npos ? name : name.substr(separator + 2);
}

std::string_view NameQualifiers(std::string_view name) {
    size_t separator = name.rfind("::");
    size_t last = separator == name.npos ? name.npos : name.find_last_not_of(':', separator);
    return name.substr(0, last == name.npos ? 0 : last + 1);
}

QualifiedName ResolveQualifiedName(Interp* interp, std::string_view name, Namespace* context, int flags) {
    bool onlyNamespaces = flags & KOB_FIND_ONLY_NS;
    // The commonest qualified name, "::" and a simple name (`$::argv`), is one of the global namespace's.
    if (!onlyNamespaces && name.size() > 2 && name.starts_with("::")) {
        std::string_view simple(name.data() + 2, name.size() - 2);
        if (std::none_of(simple.begin(), simple.end(), [](char c) { return c == ':'; })) {
            return {interp->globalNsPtr, nullptr, simple};
        }
    }
    QualifiedName at{StartOfLookup(interp, name, context, flags), nullptr, IsAbsolute(name) ? SkipColons(name) : name};
    if (!at.ns->isGlobal()) {
        if (onlyNamespaces && name.empty()) return {};
        if (!onlyNamespaces && !(flags & KOB_NAMESPACE_ONLY)) at.alternate = interp->globalNsPtr;
    }

    QualifiedName furthest = at;
    while (!at.simple.empty()) {
        std::string_view component = at.simple.substr(0, at.simple.find("::"));
        if (component.size() == at.simple.size() && !onlyNamespaces) break;

        furthest = {at.ns ? at.ns : furthest.ns, at.alternate ? at.alternate : furthest.alternate, at.simple};
        at.ns = ChildOf(at.ns, component, flags & KOB_CREATE_NS_IF_MISSING);
        at.alternate = ChildOf(at.alternate, component, false);
        if (!at.ns && !at.alternate) return flags & KOB_FIND_IF_NOT_SIMPLE ? furthest : QualifiedName{};
        at.simple = SkipColons(at.simple.substr(component.size()));
    }
    return at;
}

int KobGetNamespaceForQualName(Interp* interp, const char* name, Namespace* context, int flags, Namespace** ns,
                               Namespace** alternate, Namespace** actualContext, const char** simpleName) {
    QualifiedName place = ResolveQualifiedName(interp, name, context, flags);
    *ns = place.ns;
    *alternate = place.alternate;
    *actualContext = StartOfLookup(interp, name, context, flags);
    *simpleName = (flags & KOB_FIND_ONLY_NS) && place.simple.empty() ? nullptr : place.simple.data();
    return KOB_OK;
}

Namespace* Kob_FindNamespace(Interp* interp, const char* name, Namespace* context, int flags) {
    Namespace* ns = ResolveQualifiedName(interp, name, context, flags | KOB_FIND_ONLY_NS).ns;
    if (ns || !(flags & KOB_LEAVE_ERR_MSG)) return ns;
    return Fail(interp, {"KOB", "LOOKUP", "NAMESPACE", name}, "unknown namespace \"%s\"", name);
}

Command* Kob_FindCommand(Interp* interp, const char* name, Namespace* context, int flags) {
    std::string_view text = name;
    Namespace* ns = StartOfLookup(interp, text, context, flags);

    Command* command = nullptr;
    int code = AskResolvers(&Kob_ResolverInfo::cmdResProc, ns->resolvers, interp->resolverPtr, interp, name, ns, flags,
                            &command);
    if (code != KOB_CONTINUE) {
        if (code != KOB_OK || !command) return nullptr;
        command->flags |= CMD_VIA_RESOLVER;
        return command;
    }

    if ((command = SearchCommand(interp, ns, text, flags))) {
        command->flags &= ~CMD_VIA_RESOLVER;
    } else if (flags & KOB_LEAVE_ERR_MSG) {
        Fail(interp, {"KOB", "LOOKUP", "COMMAND", name}, "unknown command \"%s\"", name);
    }
    return command;
}

Kob_Obj* KobNewNamespaceObj(Namespace* ns) {
    Kob_Obj* value = NewString(ns->fullName);
    if (!KobNamespaceDeleted(ns)) RememberNamespace(value, ns, nullptr);
    return value;
}

Namespace* GetNamespaceFromObj(Interp* interp, Kob_Obj* name) {
    if (Namespace* ns = RememberedNamespace(interp, name)) [[likely]]
        return ns;
    if (HasType(name, kobNsNameType)) {
        auto* ns = Rep<Namespace>(name);
        auto* context = SecondRep<Namespace>(name);
        bool sameContext = !context || context == interp->varFramePtr->nsPtr;
        if (!KobNamespaceDeleted(ns) && ns->interp == interp && sameContext) return ns;
        DropInternalRep(name);
    }
    return SetNsNameFromAny(interp, name) == KOB_OK ? Rep<Namespace>(name) : nullptr;
}

int KobGetNamespaceFromObj(Interp* interp, Kob_Obj* name, Namespace** ns) {
    if ((*ns = GetNamespaceFromObj(interp, name))) return KOB_OK;
    std::string where = IsAbsolute(Str(name)) ? "" : StrFormat(" in \"%s\"", interp->varFramePtr->nsPtr->fullName);
    return Fail(interp, {"KOB", "LOOKUP", "NAMESPACE", name}, "namespace \"%s\" not found%s", name, where);
}

void KobInvalidateNsPath(Namespace* ns) {
    for (PathEntry* entry : ns->pathUsers) entry->owner->cmdRefEpoch.move();
}

void KobBumpCmdRefEpochs(Namespace* root) {
    for (SmallVector<Namespace*> pending{root}; !pending.empty();) {
        Namespace* ns = pending.back();
        pending.pop_back();
        ns->cmdRefEpoch.move();
        KobInvalidateNsPath(ns);
        for (auto [name, child] : ns->childTable) pending.push_back(child);
    }
}

void KobResetShadowedCommands(Interp*, Command* command) {
    RelativeCommand added{command->nsPtr, {}, StringKeyOf(command->hPtr)};
    for (; added.base; added.base = added.base->parent) {
        added.shadowFor(added.base);
        if (added.mayShadowForUsers()) {
            for (PathEntry* entry : added.base->pathUsers) added.shadowFor(entry->owner);
        }
        added.trail.push_back(added.base);
    }
}
