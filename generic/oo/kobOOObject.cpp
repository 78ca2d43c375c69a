// Objects and classes as records: their names, the relations between them, their epochs and their metadata.
#include "oo/kobOOObject.h"

#include "interp/kobImport.h"
#include "oo/kobOOCall.h"
#include "values/kobListObj.h"

namespace {

void DropPropertyCaches(Declarations& declared) {
    declared.readable.all.reset();
    declared.writable.all.reset();
}

bool Mixes(const Object* object, const Class* cls) {
    const auto& mixins = object->declared.mixins;
    return std::find(mixins.begin(), mixins.end(), cls) != mixins.end();
}

void SetObjectMixins(Object* object, std::vector<ClassRef> mixins) {
    for (Class* old : std::exchange(object->declared.mixins, std::move(mixins))) {
        if (old != object->selfCls) old->instances.remove(object);
    }
    for (Class* mixin : object->declared.mixins) mixin->instances.add(object);
    BumpObjectEpoch(object);
}

void Relink(Class* cls, std::vector<ClassRef>& links, std::vector<ClassRef> targets, Roster<Class> Class::*backLinks) {
    for (Class* old : std::exchange(links, std::move(targets))) (old->*backLinks).remove(cls);
    for (Class* target : links) (target->*backLinks).add(cls);
    BumpClassEpoch(cls);
}

void* GetMetadata(Declarer declarer, const Kob_MetadataType* type) {
    void** value = declarer.declared().metadata.find(type);
    return value ? *value : nullptr;
}

}  // namespace

void ReleaseObjectRef(Object* object) {
    if (--object->refCount == 0) [[unlikely]]
        delete object;
}

void ReleaseClassRef(Class* cls) {
    if (--cls->refCount == 0) [[unlikely]]
        delete cls;
}

Kob_Obj* KobOOObjectName(Object* object) {
    if (!object->cachedName) object->cachedName = KobNewCommandNameObj(object->command);
    return object->cachedName;
}

Kob_Obj* NewObjectNamespaceObj(Interp* interp, Object* object) {
    if (!object->nsPtr) return FailObjectDeleted(interp);
    return KobNewNamespaceObj(object->nsPtr);
}

Kob_Obj* ClassNames(std::span<const ClassRef> classes) {
    Kob_Obj* names = NewList();
    for (Class* cls : classes) ListAppend(names, KobOOClassName(cls));
    return names;
}

Kob_Obj* VariableNames(Declarer declarer, bool privateOnes) {
    if (!privateOnes) return NewList(Borrow(declarer.declared().variables));
    Kob_Obj* names = NewList();
    for (const PrivateVariable& variable : declarer.declared().privateVariables) ListAppend(names, variable.name);
    return names;
}

Object* FindObject(Interp* interp, Kob_Obj* name) {
    Command* command = Kob_GetCommandFromObj(interp, name);
    if (command && command->objProc != ObjectCmdProc) command = KobResolveImportedCommand(command);
    return command && command->objProc == ObjectCmdProc ? static_cast<Object*>(command->objClientData) : nullptr;
}

Object* Kob_GetObjectFromObj(Interp* interp, Kob_Obj* name) {
    if (Object* object = FindObject(interp, name)) return object;
    return Fail(interp, {"KOB", "LOOKUP", "OBJECT", name}, "%s does not refer to an object", name);
}

Class* GetClassFromObj(Interp* interp, Kob_Obj* name, Format<Kob_Obj*> complaint) {
    Object* object = Kob_GetObjectFromObj(interp, name);
    if (!object) return nullptr;
    if (!object->classPtr) return Fail<Kob_Obj*>(interp, {"KOB", "LOOKUP", "CLASS", name}, complaint, name);
    return object->classPtr;
}

void DeleteObject(Object* object) {
    if (object->command) Kob_DeleteCommandFromToken(object->foundation->interp, object->command);
}

Failure FailObjectDeleted(Interp* interp) {
    return Fail(interp, {"KOB", "OO", "MONKEY_BUSINESS"},
                "this command cannot be called when the object has been deleted");
}

uint64_t KobOONewEpoch() {
    static uint64_t latest = 0;
    return ++latest;
}

void BumpObjectEpoch(Object* object) {
    Declarations& declared = object->declared;
    object->epoch = KobOONewEpoch();
    object->usesClassCache = declared.methods.empty() && declared.mixins.empty() && declared.filters.empty();
    DropPropertyCaches(declared);
}

// The chains that instances share carry the epoch of the class's object, and outlive the instances.
void BumpClassEpoch(Class* cls) {
    BumpObjectEpoch(cls->thisPtr);
    DropPropertyCaches(cls->declared);
    if (!cls->subclasses.empty() || !cls->instances.empty() || !cls->mixinSubclasses.empty()) {
        cls->thisPtr->foundation->epoch++;
    }
}

void BumpEpoch(Declarer declarer) { declarer.cls ? BumpClassEpoch(declarer.cls) : BumpObjectEpoch(declarer.object); }

uint64_t kobLatestVariablesStamp = 0;

void StampVariables(Declarer declarer) { declarer.declared().variablesStamp = ++kobLatestVariablesStamp; }

void SetClassOf(Object* object, Class* cls) {
    if (object->selfCls && !Mixes(object, object->selfCls)) object->selfCls->instances.remove(object);
    object->selfCls = cls;
    if (cls) cls->instances.add(object);
    BumpObjectEpoch(object);
}

void SetSuperclasses(Class* cls, std::vector<ClassRef> superclasses) {
    Relink(cls, cls->superclasses, std::move(superclasses), &Class::subclasses);
}

void SetMixins(Declarer declarer, std::vector<ClassRef> mixins) {
    if (!declarer.cls) return SetObjectMixins(declarer.object, std::move(mixins));
    Relink(declarer.cls, declarer.declared().mixins, std::move(mixins), &Class::mixinSubclasses);
}

void SetFilters(Declarer declarer, ObjSpan filters) {
    declarer.declared().filters = std::vector<ObjRef>(filters.begin(), filters.end());
    BumpEpoch(declarer);
}

void KobOOObjectSetMixins(Object* object, Kob_Size count, Class* const mixins[]) {
    SetMixins(object, std::vector<ClassRef>(mixins, mixins + count));
}

void KobOOClassSetMixins(Interp*, Class* cls, Kob_Size count, Class* const mixins[]) {
    SetMixins(cls, std::vector<ClassRef>(mixins, mixins + count));
}

void KobOOObjectSetFilters(Object* object, Kob_Size count, Kob_Obj* const filters[]) {
    SetFilters(object, ObjSpan(filters, count));
}

void KobOOClassSetFilters(Interp*, Class* cls, Kob_Size count, Kob_Obj* const filters[]) {
    SetFilters(cls, ObjSpan(filters, count));
}

void SetMetadata(Declarer declarer, const Kob_MetadataType* type, void* value) {
    void* old = GetMetadata(declarer, type);
    if (value) {
        declarer.declared().metadata.edit()[type] = value;
    } else if (old) {
        declarer.declared().metadata.edit().erase(type);
    }
    if (old && old != value && type->deleteProc) type->deleteProc(old);
}

void* Kob_ObjectGetMetadata(Object* object, const Kob_MetadataType* type) { return GetMetadata(object, type); }
void* Kob_ClassGetMetadata(Class* cls, const Kob_MetadataType* type) { return GetMetadata(cls, type); }
void Kob_ObjectSetMetadata(Object* object, const Kob_MetadataType* type, void* value) {
    SetMetadata(object, type, value);
}
void Kob_ClassSetMetadata(Class* cls, const Kob_MetadataType* type, void* value) { SetMetadata(cls, type, value); }

Kob_Obj* Kob_GetObjectName(Interp*, Object* object) { return KobOOObjectName(object); }

Kob_Obj* Kob_ClassNameOfObject(Interp* interp, Object* object) {
    return object->selfCls ? KobOOClassName(object->selfCls) : interp->emptyObjPtr.get();
}

int Kob_ObjectDeleted(Object* object) { return !object->command; }
Namespace* Kob_GetObjectNamespace(Object* object) { return object->nsPtr; }
Command* Kob_GetObjectCommand(Object* object) { return object->command; }
Class* Kob_GetObjectAsClass(Object* object) { return object->classPtr; }
Class* Kob_ClassOfObject(Object* object) { return object->selfCls; }
Object* Kob_ObjectOfClass(Class* cls) { return cls->thisPtr; }
Kob_MethodNameMapper* Kob_ObjectGetMethodNameMapper(Object* object) { return object->nameMapper; }
void Kob_ObjectSetMethodNameMapper(Object* object, Kob_MethodNameMapper* mapper) { object->nameMapper = mapper; }
