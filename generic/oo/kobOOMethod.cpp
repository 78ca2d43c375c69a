// Method records of any type, and the type that forwards to a command prefix.
#include "oo/kobOOMethod.h"

#include "interp/kobEnsemble.h"
#include "oo/kobOOCall.h"
#include "values/kobListObj.h"

namespace {

Method* NewMethodRecord(Declarer declarer, Kob_Obj* name) {
    return new Method{.name = ObjRef(name),
                      .declaringObject = ObjectRef(declarer.cls ? nullptr : declarer.object),
                      .declaringClass = ClassRef(declarer.cls)};
}

void DeleteClientData(const Kob_MethodType* type, void* clientData) {
    if (type && type->deleteProc) type->deleteProc(clientData);
}

const Kob_MethodType* RequireVersion(const Kob_MethodType* type, int version, const char* caller) {
    if (type && (type->version > KOB_OO_METHOD_VERSION_1) != (version > KOB_OO_METHOD_VERSION_1)) {
        Panic("%s: Wrong version in typePtr->version, should be KOB_OO_METHOD_VERSION_%d", caller, version);
    }
    return type;
}

int MethodHasType(const Method* method, const Kob_MethodType* type, void** clientData) {
    if (method->methodType != type) return false;
    if (clientData) *clientData = method->clientData;
    return true;
}

void SetSpecialMethod(Class* cls, MethodRef& slot, Method* method) {
    if (slot == method) return;
    slot = method;
    BumpClassEpoch(cls);
}

int InvokeForwardMethod(void* prefix, Interp* interp, CallContext* context, Kob_Size objc, Kob_Obj* const objv[]) {
    auto head = ListElements(interp, static_cast<Kob_Obj*>(prefix));
    if (!head) return KOB_ERROR;
    KobNRRewriteWords(interp, objv, context->skip, head->size());
    interp->lookupNsPtr = context->oPtr->nsPtr ? context->oPtr->nsPtr.get() : interp->globalNsPtr;
    return KobNREvalWords(interp, *head, context->arguments(objc, objv), KOB_EVAL_NOERR);
}

constexpr Kob_MethodType kForwardMethodType = {KOB_OO_METHOD_VERSION_1, "forward", InvokeForwardMethod,
                                               ReleaseValueData, ShareValueData};

}  // namespace

void ReleaseMethodRef(Method* method) {
    if (--method->refCount > 0) [[likely]]
        return;
    DeleteClientData(method->methodType, method->clientData);
    delete method;
}

void ReleaseValueData(void* value) { DecrRef(static_cast<Kob_Obj*>(value)); }

int ShareValueData(Interp*, void* value, void** copy) {
    *copy = ObjRef(static_cast<Kob_Obj*>(value)).release();
    return KOB_OK;
}

Method* FindOrAddMethod(Declarer declarer, Kob_Obj* name) {
    MethodRef& method = declarer.declared().methods.edit()[name];
    if (!method) method = NewMethodRecord(declarer, name);
    return method;
}

// A method that is replaced keeps its record, so a call that is under way goes on to the new definition.
Method* NewMethod(Declarer declarer, Kob_Obj* name, int flags, const Kob_MethodType* type, void* clientData) {
    Method* method = name ? FindOrAddMethod(declarer, name) : NewMethodRecord(declarer, nullptr);
    DeleteClientData(std::exchange(method->methodType, type), std::exchange(method->clientData, clientData));
    method->flags = flags & kMethodVisibility;
    if (method->isPrivate()) declarer.declared().hasPrivateMethod = true;
    BumpEpoch(declarer);
    return method;
}

void InstallCoreMethod(Declarer declarer, const CoreMethod& method) {
    NewMethod(declarer, ObjRef(NewString(method.name)), method.flags, &method.type, nullptr);
}

Method* NewForwardMethod(Interp* interp, Declarer declarer, int flags, Kob_Obj* name, Kob_Obj* prefix) {
    ObjRef held(prefix);
    auto length = ListLength(interp, prefix);
    if (!length) return nullptr;
    if (*length == 0) return Fail(interp, {"KOB", "OO", "BAD_FORWARD"}, "method forward prefix must be non-empty");
    return NewMethod(declarer, name, flags, &kForwardMethodType, held.release());
}

Method* KobOONewForwardInstanceMethod(Interp* interp, Object* object, int flags, Kob_Obj* name, Kob_Obj* prefix) {
    return NewForwardMethod(interp, object, flags, name, prefix);
}

Method* KobOONewForwardMethod(Interp* interp, Class* cls, int flags, Kob_Obj* name, Kob_Obj* prefix) {
    return NewForwardMethod(interp, cls, flags, name, prefix);
}

Kob_Obj* KobOOGetFwdFromMethod(Method* method) {
    return method->methodType == &kForwardMethodType ? static_cast<Kob_Obj*>(method->clientData) : nullptr;
}

Method* KobOOFindObjectMethod(Object* object, Kob_Obj* name) { return object->declared.findMethod(name); }
Method* KobOOFindClassMethod(Class* cls, Kob_Obj* name) { return cls->declared.findMethod(name); }
Method* KobOOConstructorOf(Class* cls) { return cls->constructor; }
Method* KobOODestructorOf(Class* cls) { return cls->destructor; }

void Kob_ClassSetConstructor(Interp*, Class* cls, Method* method) { SetSpecialMethod(cls, cls->constructor, method); }
void Kob_ClassSetDestructor(Interp*, Class* cls, Method* method) { SetSpecialMethod(cls, cls->destructor, method); }

Method* Kob_NewMethod(Interp*, Class* cls, Kob_Obj* name, int flags, const Kob_MethodType* type, void* data) {
    return NewMethod(cls, name, flags, RequireVersion(type, KOB_OO_METHOD_VERSION_1, __func__), data);
}

Method* Kob_NewMethod2(Interp*, Class* cls, Kob_Obj* name, int flags, const Kob_MethodType* type, void* data) {
    return NewMethod(cls, name, flags, RequireVersion(type, KOB_OO_METHOD_VERSION_2, __func__), data);
}

Method* Kob_NewInstanceMethod(Interp*, Object* object, Kob_Obj* name, int flags, const Kob_MethodType* type,
                              void* data) {
    return NewMethod(object, name, flags, RequireVersion(type, KOB_OO_METHOD_VERSION_1, __func__), data);
}

Method* Kob_NewInstanceMethod2(Interp*, Object* object, Kob_Obj* name, int flags, const Kob_MethodType* type,
                               void* data) {
    return NewMethod(object, name, flags, RequireVersion(type, KOB_OO_METHOD_VERSION_2, __func__), data);
}

int Kob_MethodIsType(Method* method, const Kob_MethodType* type, void** clientData) {
    return MethodHasType(method, RequireVersion(type, KOB_OO_METHOD_VERSION_1, __func__), clientData);
}

int Kob_MethodIsType2(Method* method, const Kob_MethodType* type, void** clientData) {
    return MethodHasType(method, RequireVersion(type, KOB_OO_METHOD_VERSION_2, __func__), clientData);
}

Kob_Obj* Kob_MethodName(Method* method) { return method->name; }
Object* Kob_MethodDeclarerObject(Method* method) { return method->declaringObject; }
Class* Kob_MethodDeclarerClass(Method* method) { return method->declaringClass; }
int Kob_MethodIsPublic(Method* method) { return method->isPublic(); }
int Kob_MethodIsPrivate(Method* method) { return method->isPrivate(); }
