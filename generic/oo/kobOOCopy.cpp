// Copying an object: its declarations here, and the contents of its namespace by the <cloned> method.
#include "interp/kobEnsemble.h"
#include "oo/kobOOCall.h"
#include "oo/kobOOCore.h"
#include "oo/kobOOLife.h"

namespace {

// Null after an error.
Method* CloneMethod(Interp* interp, const Method* method, Declarer target) {
    const Kob_MethodType* type = method->methodType;
    // Without a cloneProc both methods end up with the same client data pointer. A placeholder,
    // which has no type, is copied as a placeholder.
    void* data = method->clientData;
    if (type && type->cloneProc && type->cloneProc(interp, method->clientData, &data) != KOB_OK) return nullptr;
    // A method on an object keeps only its public flag; one on a class keeps all its flags.
    return NewMethod(target, method->name, target.cls ? method->flags : method->flags & KOB_OO_METHOD_PUBLIC, type,
                     data);
}

bool CloneMetadata(Interp* interp, const Kob_MetadataType* type, void* value, Declarer target) {
    // `value` is both the input and the place for the copy. If the cloneProc leaves null there,
    // nothing is attached, and that is no error.
    if (type->cloneProc && type->cloneProc(interp, value, &value) != KOB_OK) return false;
    if (value) SetMetadata(target, type, value);
    return true;
}

bool CopyDeclarations(Interp* interp, Declarer source, Declarer target) {
    SetMixins(target, source.declared().mixins);
    SetFilters(target, Borrow(source.declared().filters));
    target.declared().variables = source.declared().variables;
    target.declared().privateVariables = source.declared().privateVariables;
    // Comes after both variable lists, which are assigned directly rather than through a setter.
    StampVariables(target);

    bool copied = true;
    // forEach runs to its end, so after a failure `copied` turns the remaining steps into no-ops.
    // What was copied until then stays on the target, which Kob_CopyObjectInstance deletes.
    source.declared().methods.forEach(
        [&](Kob_Obj*, const Method* method) { copied = copied && CloneMethod(interp, method, target); });
    source.declared().metadata.forEach([&](const Kob_MetadataType* type, void* value) {
        copied = copied && CloneMetadata(interp, type, value, target);
    });
    return copied;
}

bool CopyClass(Interp* interp, Class* source, Object* object) {
    // The source's metaclass may have stopped being one since it made the source.
    if (!object->classPtr) CreateClassRecord(object);
    Class* target = object->classPtr;
    SetSuperclasses(target, source->superclasses);
    for (auto special : {&Class::constructor, &Class::destructor}) {
        // A null slot in the source is skipped; a null result from CloneMethod means an error,
        // already reported.
        if (source->*special && !(target->*special = CloneMethod(interp, source->*special, target))) return false;
    }
    // These are the declarations for the class's instances. Those that the class has as an object
    // were copied by the caller.
    return CopyDeclarations(interp, source, target);
}

bool CallCloned(Interp* interp, Object* source, Object* target) {
    KobResetEnsembleRewrite(interp, true);
    // The context skips two words, the copy's name and the method's, which leaves the source's
    // name as the only argument.
    ObjRef words[] = {ObjRef(KobOOObjectName(target)), target->foundation->clonedName, ObjRef(KobOOObjectName(source))};
    CallContext* context = KobOOGetCallContext(target, words[1], 0);
    // No implementation, not even of `unknown`, counts as success.
    if (!context) return true;

    int code = KobOORunContext(context, interp, Borrow(words));
    // The callback may have destroyed the copy; without this test the caller would be given a
    // dying object.
    if (code == KOB_OK && target->destroying) code = FailObjectDeleted(interp);
    if (code == KOB_ERROR) AddErrorLine(interp, "(while performing post-copy callback)");
    // Any code but KOB_OK, a stray `break` for instance, makes the copy fail.
    return code == KOB_OK;
}

const char* NameUnlessEmpty(Kob_Size objc, Kob_Obj* const objv[], Kob_Size index) {
    return index < objc && !Str(objv[index]).empty() ? CStr(objv[index]) : nullptr;
}

}  // namespace

Object* Kob_CopyObjectInstance(Interp* interp, Object* source, const char* name, const char* namespaceName) {
    if (source->classPtr == source->foundation->classClass) {
        return Fail(interp, {"KOB", "OO", "CLONING_CLASS"}, "may not clone the class of classes");
    }
    if (!source->selfCls) return FailObjectDeleted(interp);

    // The <cloned> method runs arbitrary script, which may destroy the source while it is still in
    // use here.
    ObjectRef held(source);
    ObjectRef target = CreateObjectCommon(interp, source->selfCls, name, namespaceName);
    if (!target) return nullptr;
    // The callback goes last, so that it sees the copy with all its declarations. If any step
    // fails, the half-made copy is deleted below.
    if (CopyDeclarations(interp, source, target.get()) &&
        (!source->classPtr || CopyClass(interp, source->classPtr, target)) && CallCloned(interp, source, target)) {
        return target;
    }
    DeleteObject(target);
    return nullptr;
}

int CopyObjectCommand(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc < 2 || objc > 4) return Usage(interp, 1, objv, "sourceName ?targetName? ?targetNamespace?");
    Object* source = Kob_GetObjectFromObj(interp, objv[1]);
    if (!source) return KOB_ERROR;
    const char* namespaceName = NameUnlessEmpty(objc, objv, 3);
    // Tested before anything is created, so a clash leaves no object behind.
    if (namespaceName && Kob_FindNamespace(interp, namespaceName, nullptr, 0)) {
        return Fail(interp, "%s refers to an existing namespace", namespaceName);
    }
    Object* copy = Kob_CopyObjectInstance(interp, source, NameUnlessEmpty(objc, objv, 2), namespaceName);
    return copy ? Succeed(interp, KobOOObjectName(copy)) : KOB_ERROR;
}
