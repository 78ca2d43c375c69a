// Making objects: the record with its namespace and commands, then the constructors.
#include "interp/kobCommandTrace.h"
#include "interp/kobEnsemble.h"
#include "interp/kobImport.h"
#include "interp/kobInUse.h"
#include "interp/kobResult.h"
#include "oo/kobOOCall.h"
#include "oo/kobOOHierarchy.h"
#include "oo/kobOOLife.h"
#include "oo/kobOOTeardown.h"
#include "oo/kobOOVariables.h"

namespace {

// One counter serves named and unnamed objects alike. Both functions below advance it, and
// CreateObjectRecord reads it back as the creation number. A generated name that turns out to be
// taken uses up a number too.
uint32_t lastCreationNumber = 0;

Namespace* CreateNamedNamespace(Interp* interp, const char* name, Object* object) {
    Namespace* ns = Kob_CreateNamespace(interp, name, object, nullptr);
    if (!ns) return nullptr;
    // A name that ends in "::" gives back a namespace that was there already.
    if (ns->clientData != object) {
        return Fail(interp, {"KOB", "OPERATION", "NAMESPACE", "CREATEEXISTING"},
                    "can't create namespace \"%s\": already exists", name);
    }
    lastCreationNumber++;
    return ns;
}

Namespace* CreateNumberedNamespace(Interp* interp, Object* object) {
    std::string name;
    // With the counter at 4, the first try is ::oo::Obj5. If that namespace exists already, the
    // next try is ::oo::Obj6, and 6 becomes the creation number.
    do {
        name = "::oo::Obj" + std::to_string(++lastCreationNumber);
    } while (Kob_FindNamespace(interp, name.c_str(), nullptr, 0));
    return Kob_CreateNamespace(interp, name.c_str(), object, nullptr);
}

// Sets the whole path at once, so a caller has to list each namespace it wants; CreateClassRecord
// names helpersNs again for this reason. Deleted namespaces are left out.
void SetCommandPath(Object* object, std::initializer_list<Namespace*> wanted) {
    SmallVector<Namespace*, 2> path;
    for (Namespace* ns : wanted) {
        if (!KobNamespaceDeleted(ns)) path.push_back(ns);
    }
    KobSetNamespacePath(object->nsPtr, path.size(), path.data());
}

void CreateInnerCommands(Interp* interp, Object* object) {
    // The object keeps bare pointers to both inner commands. The delete callbacks clear them, so
    // that a command deleted before its object leaves null behind and not a dangling pointer.
    object->myCommand = KobNRCreateCommandInNs(interp, "my", object->nsPtr, MyCmdProc, MyNRCmdProc, object,
                                               [](void* data) { static_cast<Object*>(data)->myCommand = nullptr; });
    object->myclassCommand =
        KobNRCreateCommandInNs(interp, "myclass", object->nsPtr, MyClassCmdProc, MyClassNRCmdProc, object,
                               [](void* data) { static_cast<Object*>(data)->myclassCommand = nullptr; });
}

// An object that lacks only its class and its command.
ObjectRef CreateObjectRecord(Foundation* foundation, const char* namespaceName) {
    Interp* interp = foundation->interp;
    ObjectRef object(new Object{.foundation = foundation});
    Namespace* ns =
        namespaceName ? CreateNamedNamespace(interp, namespaceName, object) : CreateNumberedNamespace(interp, object);
    if (!ns) return nullptr;

    object->refCount++;  // the namespace's, until the teardown
    object->nsPtr = NamespaceRef(ns);
    object->creationNumber = lastCreationNumber;
    ns->flags |= NS_NO_COMPILE;
    // Ties the object's end to that of its namespace, which is why CreateObjectCommand can dispose
    // of a half-made object by deleting the namespace.
    ns->earlyDeleteProc = TearDownObject;
    SetCommandPath(object, {foundation->helpersNs});
    InstallObjectVarResolver(ns);
    CreateInnerCommands(interp, object);
    return object;
}

// This comes last: the command may replace another, whose traces can do anything, even delete the new object.
bool CreateObjectCommand(Object* object, Namespace* ns, const std::string& name) {
    Interp* interp = object->foundation->interp;
    Command* command =
        KobNRCreateCommandInNs(interp, name.c_str(), ns, ObjectCmdProc, ObjectNRCmdProc, object, nullptr);
    // Either no command was made, or a trace on a replaced command has destroyed the object
    // meanwhile. In the second case the new command is removed again, and the teardown already
    // under way is left to finish by itself.
    if (!command || object->destroying) {
        // Set before the deletions below can start a teardown: no constructor has run for this
        // object, so its destructor counts as already called.
        object->destructorCalled = true;
        if (command) Kob_DeleteCommandFromToken(interp, command);
        if (!object->destroying) Kob_DeleteNamespace(object->nsPtr);
        return false;
    }
    object->command = command;
    object->cachedName.reset();
    object->refCount++;  // the trace's
    KobAddCommandTrace(interp, command, {ObjectCommandTrace, object, KOB_TRACE_RENAME | KOB_TRACE_DESTROYED});
    return true;
}

Class* CreateRootClass(Foundation* foundation, const char* name) {
    ObjectRef object = CreateObjectRecord(foundation, nullptr);
    CreateClassRecord(object);
    CreateObjectCommand(object, foundation->ooNs, name);
    // The local reference ends here, but those taken for the namespace and the trace keep the
    // object and its class record alive.
    return object->classPtr;
}

Failure FailStillborn(Interp* interp) {
    return Fail(interp, {"KOB", "OO", "STILLBORN"}, "object deleted in constructor");
}

// Runs once the constructor has ended. Any code other than KOB_OK, a stray break or continue
// included, becomes KOB_ERROR and costs the object. A constructor that succeeds but destroys its
// own object is reported as an error too.
int FinishObjectConstruction(Interp* interp, Object* object, int code) {
    if (code == KOB_OK && object->destroying) return FailStillborn(interp);
    if (code == KOB_OK) return KOB_OK;
    if (!object->destroying) {
        KobOOObjectName(object);
        DeleteObject(object);
    }
    return KOB_ERROR;
}

}  // namespace

void CreateClassRecord(Object* object) {
    Foundation* foundation = object->foundation;
    object->classPtr = new Class{.thisPtr = ObjectRef(object)};
    SetCommandPath(object, {foundation->helpersNs, foundation->ooNs});
    // Null while ::oo::object itself is being made, which is how the root of the hierarchy ends up
    // without a superclass.
    if (foundation->objectClass) SetSuperclasses(object->classPtr, {foundation->objectClass});
}

void MakeRootObjectAndClass(Foundation* foundation) {
    // The order matters: with objectClass set, the second call makes ::oo::class a subclass of
    // ::oo::object. What class each of them belongs to can be set only when both exist, so that
    // comes last.
    foundation->objectClass = CreateRootClass(foundation, "object");
    foundation->classClass = CreateRootClass(foundation, "class");
    foundation->objectClass->instanceDefinitionNs = NewString("::oo::objdefine");
    foundation->classClass->classDefinitionNs = foundation->defineName;
    SetClassOf(foundation->objectClass->thisPtr, foundation->classClass);
    SetClassOf(foundation->classClass->thisPtr, foundation->classClass);
}

ObjectRef CreateObjectCommon(Interp* interp, Class* cls, const char* name, const char* namespaceName) {
    QualifiedName place;
    if (name) {
        place = ResolveQualifiedName(interp, name, nullptr, KOB_CREATE_NS_IF_MISSING);
        // Without this test CreateObjectCommand would replace the command that has the name.
        if (place.ns && place.ns->cmdTable.contains(place.simple)) {
            Fail(interp, {"KOB", "OO", "OVERWRITE_OBJECT"},
                 "can't create object \"%s\": command already exists with that name", name);
            return nullptr;
        }
    }
    if (cls->closed) {
        FailObjectDeleted(interp);
        return nullptr;
    }

    ObjectRef object = CreateObjectRecord(cls->thisPtr->foundation, namespaceName);
    if (!object) return nullptr;
    SetClassOf(object, cls);
    // An instance is a class itself when its class is ::oo::class or descends from it.
    if (IsMetaclass(cls)) CreateClassRecord(object);

    Namespace* ns = object->nsPtr;
    // An object without a name takes that of its namespace: for ::oo::Obj7 the command is Obj7 in
    // ::oo, so both have the same full name.
    if (!place.ns) place = {.ns = ns->parent ? ns->parent : ns, .simple = ns->name};
    if (CreateObjectCommand(object, place.ns, std::string(place.simple))) return object;
    FailStillborn(interp);
    return nullptr;
}

int KobNRConstructObject(Interp* interp, Object* object, Kob_Size objc, Kob_Obj* const objv[], Kob_Size skip) {
    CallContext* context = KobOOGetCallContext(object, nullptr, CALL_CONSTRUCTOR);
    if (!context) return KOB_OK;

    context->skip = skip;
    KobNRRewriteWords(interp, objv, skip, skip);
    // Queued before the constructor is invoked, to run after it. The callback's own reference
    // keeps the record readable even if the constructor deletes the object.
    Then(interp, [object = ObjectRef(object)](Interp* interp, int code) {
        return FinishObjectConstruction(interp, object, code);
    });
    KobPushTailcallPoint(interp);
    return KobOOInvokeContext(context, interp, objc, objv);
}

Object* Kob_NewObjectInstance(Interp* interp, Class* cls, const char* name, const char* namespaceName, Kob_Size objc,
                              Kob_Obj* const objv[], Kob_Size skip) {
    ObjectRef object = CreateObjectCommon(interp, cls, name, namespaceName);
    // A negative objc asks for an object whose constructor is not run. Zero still runs it, with no
    // words.
    if (!object || objc < 0) return object;

    InterpInUse inUse(interp);
    // Success puts back the interpreter state from before the constructor. On failure the restore
    // is skipped, so that the caller sees the constructor's error.
    SavedState saved(interp);
    int code = RunToCompletion(interp, [&] { return KobNRConstructObject(interp, object, objc, objv, skip); });
    if (code != KOB_OK) return nullptr;
    saved.restore(interp);
    return object;
}
