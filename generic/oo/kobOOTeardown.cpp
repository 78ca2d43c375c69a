// Destroying objects. However an object goes, its namespace is deleted, and that runs the one teardown.
//
// One deletion leads to others (of subclasses and instances, and of objects whose commands lie in the namespace), and
// scripts choose how long such a chain is. Past a modest depth it is followed with lists instead of the machine stack.
#include "oo/kobOOTeardown.h"

#include "interp/kobResult.h"
#include "oo/kobOOCall.h"
#include "oo/kobOOLife.h"

namespace {

constexpr int kFlattenHierarchyAt = 50;
constexpr int kPostponeAt = 100;

// The one to go next: of the classes that mix it in, then of its subclasses, then of its instances, always the last.
Object* LastDependent(const Class* cls) {
    if (!cls->mixinSubclasses.empty()) return cls->mixinSubclasses.last()->thisPtr;
    if (!cls->subclasses.empty()) return cls->subclasses.last()->thisPtr;
    return cls->instances.empty() ? nullptr : cls->instances.last();
}

void ForgetDependent(Class* cls, Object* dependent) {
    cls->instances.remove(dependent);
    cls->mixinSubclasses.remove(dependent->classPtr);
    cls->subclasses.remove(dependent->classPtr);
}

void DeleteDependentObjects(Class* root) {
    const Foundation* foundation = root->thisPtr->foundation;
    std::vector<ClassRef> path{ClassRef(root)};
    while (true) {
        ClassRef cls = path.back();
        ObjectRef dependent(LastDependent(cls));
        if (!dependent) {
            if (cls == root) return;
            path.pop_back();
            DeleteObject(cls->thisPtr);
        } else if (dependent->destroying || dependent->spared || foundation->isRoot(dependent)) {
            ForgetDependent(cls, dependent);
        } else if (dependent->classPtr && foundation->teardownDepth >= kFlattenHierarchyAt) {
            dependent->spared = true;
            path.push_back(dependent->classPtr);
        } else {
            DeleteObject(dependent);
            ForgetDependent(cls, dependent);
        }
    }
}

void ClearDeclarations(Declarer declarer) {
    SetMixins(declarer, {});
    auto metadata = std::move(declarer.declared().metadata);
    Declarations old = std::exchange(declarer.declared(), {});
    BumpEpoch(declarer);
    metadata.forEach([](const Kob_MetadataType* type, void* value) {
        if (type->deleteProc) type->deleteProc(value);
    });
}

// Objects that are in the middle of their own teardown may outlive the class, so no chain through it stays valid.
void ClearClassRecord(Object* object) {
    ClassRef cls = std::move(object->classPtr);
    object->foundation->epoch++;
    ClearDeclarations(cls.get());
    SetSuperclasses(cls, {});
    cls->constructor = cls->destructor = MethodRef();
}

// Destructors may have given the class new dependents.
void CloseClass(Class* cls) {
    cls->closed = true;
    DeleteDependentObjects(cls);
}

CallContext* TakeDestructorContext(Object* object) {
    if (std::exchange(object->destructorCalled, true)) return nullptr;
    CallContext* context = KobOOGetCallContext(object, nullptr, CALL_DESTRUCTOR);
    if (context) context->skip = 0;
    return context;
}

void RunDestructors(Interp* interp, Object* object) {
    CallContext* context = TakeDestructorContext(object);
    if (!context) return;

    ScopedValue depth(object->foundation->teardownDepth, 0);
    KeepState keep(interp);
    int code = KobOORunContext(context, interp, {});
    if (code != KOB_OK) Kob_BackgroundException(interp, code);
}

void DeleteCommands(Interp* interp, Object* object) {
    if (object->command && !(object->command->flags & CMD_DYING)) DeleteObject(object);
    if (object->myclassCommand) Kob_DeleteCommandFromToken(interp, object->myclassCommand);
    if (object->myCommand) Kob_DeleteCommandFromToken(interp, object->myCommand);
}

// Neither root class can do without the other.
void DeleteOtherRoot(Object* root) {
    const Foundation* foundation = root->foundation;
    for (const Class* cls : {foundation->objectClass.get(), foundation->classClass.get()}) {
        if (!cls->thisPtr->destroying) DeleteObject(cls->thisPtr);
    }
}

void DeleteNamespaceOf(Object* object) {
    ScopedValue deeper(object->foundation->teardownDepth, object->foundation->teardownDepth + 1);
    if (!object->destroying) Kob_DeleteNamespace(object->nsPtr);
}

void FinishPostponed(Foundation* foundation) {
    while (!foundation->postponed.empty()) {
        for (Object* object : std::exchange(foundation->postponed, {})) DeleteNamespaceOf(object);
    }
}

}  // namespace

void TearDownObject(void* clientData) {
    auto object = ObjectRef::Adopt(static_cast<Object*>(clientData));
    Interp* interp = object->foundation->interp;
    object->destroying = true;
    KobOOObjectName(object);  // what its running methods and their error lines go on calling it

    if (object->classPtr) DeleteDependentObjects(object->classPtr);
    if (!Kob_InterpDeleted(interp)) RunDestructors(interp, object);
    DeleteCommands(interp, object);
    if (object->classPtr) CloseClass(object->classPtr);
    if (object->foundation->isRoot(object)) DeleteOtherRoot(object);

    ClearDeclarations(object.get());
    if (object->classPtr) ClearClassRecord(object);
    SetClassOf(object, nullptr);
    object->nsPtr = {};
}

void ObjectCommandTrace(void* clientData, Interp*, const char*, const char*, int flags) {
    if (flags & KOB_TRACE_RENAME) return static_cast<Object*>(clientData)->cachedName.reset();

    auto object = ObjectRef::Adopt(static_cast<Object*>(clientData));
    KobOOObjectName(object);
    if (!object->destroying) {
        Foundation* foundation = object->foundation;
        foundation->teardownDepth < kPostponeAt ? DeleteNamespaceOf(object) : foundation->postponed.push_back(object);
        if (foundation->teardownDepth == 0) FinishPostponed(foundation);
    }
    object->command = nullptr;
}

int KobNRDestroyObject(Interp* interp, Object* object) {
    CallContext* context = TakeDestructorContext(object);
    if (!context) {
        DeleteObject(object);
        return KOB_OK;
    }
    Then(interp, [object = ObjectRef(object)](Interp*, int code) {
        DeleteObject(object);
        return code;
    });
    KobPushTailcallPoint(interp);
    return KobOOInvokeContext(context, interp, 0, nullptr);
}

void RemoveClassRecord(Object* object) {
    ObjectRef held(object);
    ClassRef cls = object->classPtr;
    std::vector<ClassRef> mixins = object->declared.mixins;
    std::erase(mixins, cls);
    SetMixins(object, std::move(mixins));

    ScopedValue spared(object->spared, true);
    CloseClass(cls);
    if (object->classPtr == cls) ClearClassRecord(object);
}
