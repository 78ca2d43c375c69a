// Declared variables. One compiled body serves every instance, so its locals are linked afresh at each call; what a
// local remembers between calls is whether it is declared, under which name and hash to look for it, and the variable
// that it found in the last object that it was linked in.
#include "oo/kobOOVariables.h"

#include "oo/kobOOCall.h"
#include "oo/kobOOHierarchy.h"

namespace {

Kob_Obj* PrivateNameOf(Declarer declarer, std::string_view name) {
    for (const PrivateVariable& variable : declarer.declared().privateVariables) {
        if (Str(variable.name) == name) return variable.fullName;
    }
    return nullptr;
}

// What the variable is called in an object's namespace; null when it is not declared.
Kob_Obj* StoredNameOf(Declarer declarer, std::string_view name) {
    if (Kob_Obj* fullName = PrivateNameOf(declarer, name)) return fullName;
    for (Kob_Obj* variable : declarer.declared().variables) {
        if (Str(variable) == name) return variable;
    }
    return nullptr;
}

Var* CreateObjectVar(Namespace* ns, Kob_Obj* storedName) {
    bool isNew;
    Var* var = ns->varTable.create(storedName, &isNew);
    if (isNew) KobDeclareNamespaceVar(var);
    return var;
}

// The variable that a local was last linked to. It serves again for as long as it is the same object's, nothing has
// left that object's table of variables, and no declarer's list of variables has changed.
struct LastLink {
    const Object* object = nullptr;
    uint32_t creationNumber = 0;
    uint64_t removals = 0;
    uint64_t variablesStamp = 0;
    Var* var = nullptr;

    KOB_INLINE bool holds(const Object* wanted, const Namespace* ns) const {
        return object == wanted && creationNumber == wanted->creationNumber && removals == ns->varTable.removals &&
               variablesStamp == kobLatestVariablesStamp;
    }
};

struct ObjectVarInfo {
    ResolvedVarInfo procs;
    ObjRef name;
    uint64_t stamp = 0;  // of the declarations that the next two come from; 0 for those that never had a variable
    ObjRef storedName;
    uint32_t hash = 0;
    LastLink last;
};

KOB_NOINLINE Var* LookUpObjectVar(ObjectVarInfo* info, const CallContext* context) {
    Declarer declarer = context->method()->declarer();
    if (info->stamp != declarer.declared().variablesStamp) {
        info->stamp = declarer.declared().variablesStamp;
        info->storedName = StoredNameOf(declarer, Str(info->name));
        if (info->storedName) info->hash = HashText(Str(info->storedName));
    }
    Var* var = nullptr;
    Object* object = context->oPtr;
    Namespace* ns = object->nsPtr;
    if (info->storedName) {
        Kob_HashEntry* entry = FindObjEntry(&ns->varTable.entries, Str(info->storedName), info->hash);
        var = entry ? VarTable::VarOfEntry(entry) : CreateObjectVar(ns, info->storedName);
    }
    info->last = {object, object->creationNumber, ns->varTable.removals, kobLatestVariablesStamp, var};
    return var;
}

Var* FetchObjectVar(Interp* interp, ResolvedVarInfo* procs) {
    const CallContext* context = CurrentContext(interp);
    if (!context || !context->oPtr->nsPtr) return nullptr;

    auto* info = reinterpret_cast<ObjectVarInfo*>(procs);
    if (info->last.holds(context->oPtr, context->oPtr->nsPtr)) [[likely]]
        return info->last.var;
    return LookUpObjectVar(info, context);
}

void DeleteObjectVarInfo(ResolvedVarInfo* procs) { delete reinterpret_cast<ObjectVarInfo*>(procs); }

int ObjectVarResolverCompiled(Interp*, const char* name, Kob_Size length, Namespace*, ResolvedVarInfo** info) {
    std::string_view text = TextView(name, length);
    if (IsQualified(text) || IsElementName(text)) return KOB_CONTINUE;
    *info = &(new ObjectVarInfo{{FetchObjectVar, DeleteObjectVarInfo}, ObjRef(NewString(text))})->procs;
    return KOB_OK;
}

int ObjectVarResolver(Interp* interp, const char* name, Namespace*, int, Var** var) {
    const CallContext* context = CurrentContext(interp);
    if (!context || !context->oPtr->nsPtr) return KOB_CONTINUE;
    Kob_Obj* storedName = StoredNameOf(context->method()->declarer(), name);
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
    bool applies = fullName && (declarer.cls ? ClassOrMixinsReach(declarer.cls, object) : declarer.object == object);
    return applies ? fullName : name;
}

}  // namespace

void InstallObjectVarResolver(Namespace* ns) {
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
    if (!IsAbsolute(Str(name))) {
        qualified = NewString(object->nsPtr->qualify(Str(NameAsCallerMeansIt(interp, object, name))));
    }

    VarRef found = KobLookupVarByObjs(interp, qualified, nullptr, KOB_NAMESPACE_ONLY | KOB_LEAVE_ERR_MSG, "refer to",
                                      VarCreate::Both);
    if (!found) {
        SetErrorCode(interp, {"KOB", "LOOKUP", "VARIABLE", name});
        return {};
    }
    return {.var = found.var, .array = found.array ? found.array : OwningArray(found.var), .part1 = name};
}

std::vector<ObjRef> KobOODeclaredVariableNames(CallContext* context) {
    Declarer declarer = context->method()->declarer();
    std::vector<ObjRef> names = declarer.declared().variables;
    for (const PrivateVariable& variable : declarer.declared().privateVariables) names.push_back(variable.name);
    return names;
}
