// Declared variables. One compiled body serves every instance, so its locals are linked afresh at each call. A local
// remembers between calls whether it is declared, and under which name and hash to look for it; each object remembers
// the variables that its methods' locals were linked to, so that the next call finds them without hashing.
#include "oo/kobOOVariables.h"

#include "oo/kobOOCall.h"
#include "oo/kobOOHierarchy.h"

namespace {

// Null when the name is not private to this declarer. Public names need no translation, as they
// are stored as written.
Kob_Obj* PrivateNameOf(Declarer declarer, std::string_view name) {
    for (const PrivateVariable& variable : declarer.declared().privateVariables) {
        if (Str(variable.name) == name) return variable.fullName;
    }
    return nullptr;
}

// What the variable is called in an object's namespace, and its place in the declarer's lists; no name when it is not
// declared.
struct StoredName {
    Kob_Obj* name = nullptr;
    // Counts through both lists, the private one first.
    Kob_Size position = 0;
};

// With private a and b and public x, x has position 2. Since the private list is searched first, a
// private name hides a public one that is spelled the same.
StoredName StoredNameOf(Declarer declarer, std::string_view name) {
    const Declarations& declared = declarer.declared();
    Kob_Size position = 0;
    for (const PrivateVariable& variable : declared.privateVariables) {
        if (Str(variable.name) == name) return {variable.fullName, position};
        position++;
    }
    for (Kob_Obj* variable : declared.variables) {
        if (Str(variable) == name) return {variable, position};
        position++;
    }
    return {};
}

// Returns the existing variable or makes one. Only a new one is marked, so an existing variable is
// left as it is.
Var* CreateObjectVar(Namespace* ns, Kob_Obj* storedName) {
    bool isNew;
    Var* var = ns->varTable.create(storedName, &isNew);
    if (isNew) KobDeclareNamespaceVar(var);
    return var;
}

// One of these belongs to each resolved local of a compiled body and is shared by all objects that
// run the body. What differs between objects is kept in their VarLinkCache.
struct ObjectVarInfo {
    // Must stay the first member: the procs get a pointer to it and cast that back to the whole
    // record.
    ResolvedVarInfo procs;
    ObjRef name;
    uint64_t stamp = 0;  // of the declarations that the next three come from; 0 for those that never had a variable
    ObjRef storedName;
    // Hash of storedName's text, worked out once for the lookups in every object's table.
    uint32_t hash = 0;
    // The position modulo kSlots, so variables whose positions differ by kSlots share a slot.
    Kob_Size slot = 0;        // in each object's cache of links
    uint64_t latestSeen = 0;  // the latest stamp of all when the three were last found current
};

// The object's cache, emptied if it is out of date.
VarLinkCache& CurrentLinks(Object* object, const Namespace* ns) {
    if (!object->varLinks) object->varLinks = std::make_unique<VarLinkCache>();
    VarLinkCache& cache = *object->varLinks;
    // A changed stamp means that names may have changed; a changed removal count means that a
    // remembered Var may be gone. Either one discards the slots and the body links together.
    if (cache.variablesStamp != kobLatestVariablesStamp || cache.removals != ns->varTable.removals) {
        cache = {.variablesStamp = kobLatestVariablesStamp, .removals = ns->varTable.removals};
    }
    return cache;
}

// The slow path of FetchObjectVar, which brings the local and the object's cache up to date for
// the next call.
KOB_NOINLINE Var* LookUpObjectVar(ObjectVarInfo* info, const CallContext* context) {
    Declarer declarer = context->method()->declarer();
    // The global stamp also moves when other declarers change, so names are searched again only if
    // this declarer's own stamp differs. A declarer that never had a variable matches the initial
    // 0, and storedName rightly stays null.
    if (info->stamp != declarer.declared().variablesStamp) {
        info->stamp = declarer.declared().variablesStamp;
        StoredName stored = StoredNameOf(declarer, Str(info->name));
        info->storedName = stored.name;
        info->slot = stored.position % VarLinkCache::kSlots;
        if (stored.name) info->hash = HashText(Str(stored.name));
    }
    // Set before the return for undeclared names, so that FetchObjectVar can dismiss those quickly
    // too.
    info->latestSeen = kobLatestVariablesStamp;
    if (!info->storedName) return nullptr;

    Object* object = context->oPtr;
    Namespace* ns = object->nsPtr;
    Kob_HashEntry* entry = FindObjEntry(&ns->varTable.entries, Str(info->storedName), info->hash);
    Var* var = entry ? VarTable::VarOfEntry(entry) : CreateObjectVar(ns, info->storedName);
    // May push out another variable that shares the slot, which costs that one a new lookup and
    // nothing else.
    CurrentLinks(object, ns).slots[info->slot] = {info->storedName, var};
    return var;
}

Var* FetchObjectVar(Interp* interp, ResolvedVarInfo* procs) {
    const CallContext* context = CurrentContext(interp);
    // A method can still be running after its object has lost its namespace; there is then nothing
    // to link to.
    if (!context || !context->oPtr->nsPtr) return nullptr;

    auto* info = reinterpret_cast<ObjectVarInfo*>(procs);
    const VarLinkCache* cache = context->oPtr->varLinks.get();
    if (info->latestSeen == kobLatestVariablesStamp && cache) [[likely]] {
        if (!info->storedName) return nullptr;
        const VarLinkCache::Slot& slot = cache->slots[info->slot];
        // The stored name tells whether the slot holds this variable or one that shares its
        // number. The cache must also be current, or the Var could belong to older declarations or
        // have been removed.
        if (slot.storedName == info->storedName && cache->variablesStamp == kobLatestVariablesStamp &&
            cache->removals == context->oPtr->nsPtr->varTable.removals) {
            return slot.var;
        }
    }
    return LookUpObjectVar(info, context);
}

void DeleteObjectVarInfo(ResolvedVarInfo* procs) { delete reinterpret_cast<ObjectVarInfo*>(procs); }

int ObjectVarResolverCompiled(Interp*, const char* name, Kob_Size length, Namespace*, ResolvedVarInfo** info) {
    std::string_view text = TextView(name, length);
    // Every simple name gets a record, declared or not, because declarations can change after
    // compilation. That question is settled at each call by FetchObjectVar.
    if (IsQualified(text) || IsElementName(text)) return KOB_CONTINUE;
    *info = &(new ObjectVarInfo{{FetchObjectVar, DeleteObjectVarInfo}, ObjRef(NewString(text))})->procs;
    return KOB_OK;
}

int ObjectVarResolver(Interp* interp, const char* name, Namespace*, int, Var** var) {
    const CallContext* context = CurrentContext(interp);
    if (!context || !context->oPtr->nsPtr) return KOB_CONTINUE;
    // Searches the lists each time and keeps nothing. An undeclared name is passed on to the
    // ordinary lookup.
    Kob_Obj* storedName = StoredNameOf(context->method()->declarer(), name).name;
    if (!storedName) return KOB_CONTINUE;
    *var = CreateObjectVar(context->oPtr->nsPtr, storedName);
    return KOB_OK;
}

// The name under which the running method, if it has any say in this object, keeps a variable.
Kob_Obj* NameAsCallerMeansIt(Interp* interp, Object* object, Kob_Obj* name) {
    const CallContext* context = CurrentContext(interp);
    if (!context) return name;
    Declarer declarer = context->method()->declarer();
    Kob_Obj* fullName = PrivateNameOf(declarer, Str(name));
    // A private name counts only where its declarer does: for a class, if the object reaches it
    // through its class or mixins; for an object, if it is that very object. Elsewhere the plain
    // name is used.
    bool applies = fullName && (declarer.cls ? ClassOrMixinsReach(declarer.cls, object) : declarer.object == object);
    return applies ? fullName : name;
}

}  // namespace

void InstallObjectVarResolver(Namespace* ns) {
    // An installed compiled resolver shows that the work is done, so repeated calls are harmless.
    if (!ns->resolvers.compiledVarResProc) {
        KobSetNamespaceResolvers(ns, nullptr, ObjectVarResolver, ObjectVarResolverCompiled);
    }
}

VarRef ResolveObjectVariable(Interp* interp, Object* object, Kob_Obj* name) {
    if (!object->nsPtr) {
        FailObjectDeleted(interp);
        return {};
    }
    ObjRef qualified(name);
    // An absolute name is taken as it stands, without translation to a private name.
    if (!IsAbsolute(Str(name))) {
        qualified = NewString(object->nsPtr->qualify(Str(NameAsCallerMeansIt(interp, object, name))));
    }

    VarRef found = KobLookupVarByObjs(interp, qualified, nullptr, KOB_NAMESPACE_ONLY | KOB_LEAVE_ERR_MSG, "refer to",
                                      VarCreate::Both);
    if (!found) {
        SetErrorCode(interp, {"KOB", "LOOKUP", "VARIABLE", name});
        return {};
    }
    // When the lookup names no array, the variable may still be an element, so OwningArray is
    // asked. part1 keeps the caller's spelling, not the qualified one.
    return {.var = found.var, .array = found.array ? found.array : OwningArray(found.var), .part1 = name};
}

// Links all declared locals of a frame in one go from what KobOORememberLinks stored. On false no
// local has been touched, and the caller has to link them the usual way.
bool KobOOLinkAsBefore(Interp* interp, CallFrame* frame) {
    const CallContext* context = ContextOf(frame);
    const VarLinkCache* cache = context->oPtr->varLinks.get();
    const Namespace* ns = context->oPtr->nsPtr;
    if (!cache || !ns || interp->varFramePtr != frame || cache->variablesStamp != kobLatestVariablesStamp ||
        cache->removals != ns->varTable.removals) {
        return false;
    }
    uint64_t serial = frame->localCachePtr->serial;
    const VarLinkCache::BodyLinks& body = cache->bodies[serial % VarLinkCache::kBodies];
    // Bodies whose serials agree modulo kBodies share an entry, so both serial and proc must
    // match.
    if (body.serial != serial || body.proc != frame->procPtr) return false;
    for (Kob_Size i = 0; i < body.count; i++) SetLink(&frame->compiledLocals[body.links[i].index], body.links[i].var);
    return true;
}

KOB_NOINLINE void KobOORememberLinks(Interp* interp, CallFrame* frame) {
    const CallContext* context = ContextOf(frame);
    Object* object = context->oPtr;
    if (!object->nsPtr || interp->varFramePtr != frame) return;
    uint64_t serial = frame->localCachePtr->serial;
    VarLinkCache::BodyLinks& body = CurrentLinks(object, object->nsPtr).bodies[serial % VarLinkCache::kBodies];
    // The entry stays invalid until the last line. An early return below then leaves nothing that
    // could pass for a complete set.
    body.serial = 0;
    body.count = 0;
    const Proc* proc = frame->procPtr;
    // Starts behind the arguments, which get their values from the call.
    for (Kob_Size i = proc->numArgs; i < frame->numCompiledLocals; i++) {
        const ResolvedVarInfo* info = proc->locals[i].resolveInfo.get();
        if (!info || !info->fetchProc) continue;
        // A local with another resolver, or more links than fit, makes the body unsuitable for
        // replay as a whole.
        if (info->fetchProc != FetchObjectVar || body.count == VarLinkCache::kSlots) return;
        const Var& local = frame->compiledLocals[i];
        // Undeclared locals are not recorded. Declaring one later moves the stamp, which discards
        // this record.
        if (local.flags & VAR_LINK) body.links[body.count++] = {i, local.link};
    }
    body.proc = proc;
    body.serial = serial;
}

// Each object's cache is compared with this number before use, so one increment outdates them all
// without visiting any object.
void KobOOForgetLinks() { kobLatestVariablesStamp++; }

// Public names come first here and private ones follow under their short names, so an index in
// this list is not the position that StoredNameOf counts.
std::vector<ObjRef> KobOODeclaredVariableNames(CallContext* context) {
    Declarer declarer = context->method()->declarer();
    std::vector<ObjRef> names = declarer.declared().variables;
    for (const PrivateVariable& variable : declarer.declared().privateVariables) names.push_back(variable.name);
    return names;
}
