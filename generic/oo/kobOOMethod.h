// Methods. What a method does comes from its type; the two that scripts can define are a body and a forward.
#pragma once

#include "interp/kobObjectSeam.h"
#include "interp/kobProc.h"
#include "oo/kobOOObject.h"

inline constexpr int kMethodVisibility = KOB_OO_METHOD_PUBLIC | KOB_OO_METHOD_LOCAL | KOB_OO_METHOD_PRIVATE;

// For a method with a body: it runs in the namespace of its declarer instead of the called object's.
inline constexpr int KOB_OO_USE_DECLARER_NS = 0x80;

struct Method {
    int32_t refCount = 0;                        // its declarer's, and one for each call under way
    int flags = 0;                               // bits of kMethodVisibility
    const Kob_MethodType* methodType = nullptr;  // null in a placeholder, which only gives its name a visibility
    void* clientData = nullptr;
    ObjRef name;                // null for constructors and destructors
    ObjectRef declaringObject;  // exactly one of the two
    ClassRef declaringClass;

    bool isPublic() const { return flags & KOB_OO_METHOD_PUBLIC; }
    bool isPrivate() const { return flags & KOB_OO_METHOD_PRIVATE; }
    Declarer declarer() const { return declaringClass ? Declarer(declaringClass.get()) : declaringObject.get(); }
};

// Defines or replaces a method. One without a name has no reference yet, and is for the caller to store.
Method* NewMethod(Declarer declarer, Kob_Obj* name, int flags, const Kob_MethodType* type, void* clientData);

// The declarer's own method of that name, made as a placeholder if need be. No epoch moves.
Method* FindOrAddMethod(Declarer declarer, Kob_Obj* name);

// A built-in method.
struct CoreMethod {
    const char* name;
    int flags;
    Kob_MethodType type;
};

constexpr Kob_MethodType CoreMethodType(const char* name, Kob_MethodCallProc* call) {
    return {KOB_OO_METHOD_VERSION_1, name, call, nullptr, nullptr};
}

void InstallCoreMethod(Declarer declarer, const CoreMethod& method);

// The delete and clone procedures of a type whose client data is a value with one reference.
void ReleaseValueData(void* value);
int ShareValueData(Interp* interp, void* value, void** copy);

// What an extension can have happen around the body of a method.
using PreCallProc = int(void* clientData, Interp* interp, CallContext* context, CallFrame* frame, int* finished);
using PostCallProc = int(void* clientData, Interp* interp, CallContext* context, Namespace* ns, int code);

struct ProcMethodHooks {
    void* clientData = nullptr;
    Kob_FreeProc* deleteClientData = nullptr;
    void* (*cloneClientData)(void* clientData) = nullptr;
    ProcErrorProc* errorProc = nullptr;
    PreCallProc* preCallProc = nullptr;
    PostCallProc* postCallProc = nullptr;
    Kob_Obj* (*declarerLabelProc)(void* record) = nullptr;  // the declarer as `info frame` shows it
};

// The client data of a method with a body.
struct ProcMethodRecord {
    int32_t refCount = 1;
    int flags = 0;  // KOB_OO_USE_DECLARER_NS
    Proc* procPtr = nullptr;
    ProcMethodHooks hooks;
};

// A method with a body; null after an error. Without a name it is a constructor or, without arguments, a destructor.
Method* NewProcMethod(Interp* interp, Declarer declarer, int flags, Kob_Obj* name, Kob_Obj* arguments, Kob_Obj* body,
                      ProcMethodRecord** record = nullptr);

// A method that runs a command prefix, which may be fresh; null after an error.
Method* NewForwardMethod(Interp* interp, Declarer declarer, int flags, Kob_Obj* name, Kob_Obj* prefix);

// Whether it is a method with a body, for which no extension has asked to do anything around the body.
bool KobOOHasPlainBody(const Method* method);

// Each is null for a method of another type. The argument list is a new value.
Kob_Obj* KobOOGetMethodArguments(Method* method);
Kob_Obj* KobOOGetMethodBody(Method* method);
Kob_Obj* KobOOGetFwdFromMethod(Method* method);

// The same operations as the internal interface table offers them.
Method* KobOONewProcInstanceMethod(Interp* interp, Object* object, int flags, Kob_Obj* name, Kob_Obj* arguments,
                                   Kob_Obj* body, ProcMethodRecord** record);
Method* KobOONewProcMethod(Interp* interp, Class* cls, int flags, Kob_Obj* name, Kob_Obj* arguments, Kob_Obj* body,
                           ProcMethodRecord** record);
Method* KobOONewProcInstanceMethodEx(Interp* interp, Object* object, PreCallProc* preCall, PostCallProc* postCall,
                                     ProcErrorProc* errorProc, void* clientData, Kob_Obj* name, Kob_Obj* arguments,
                                     Kob_Obj* body, int flags, ProcMethodRecord** record);
Method* KobOONewProcMethodEx(Interp* interp, Class* cls, PreCallProc* preCall, PostCallProc* postCall,
                             ProcErrorProc* errorProc, void* clientData, Kob_Obj* name, Kob_Obj* arguments,
                             Kob_Obj* body, int flags, ProcMethodRecord** record);
Method* KobOOMakeProcInstanceMethod(Interp* interp, Object* object, int flags, Kob_Obj* name, const char* procName,
                                    Kob_Obj* arguments, Kob_Obj* body, const Kob_MethodType* type, void* clientData,
                                    Proc** proc);
Method* KobOOMakeProcMethod(Interp* interp, Class* cls, int flags, Kob_Obj* name, const char* procName,
                            Kob_Obj* arguments, Kob_Obj* body, const Kob_MethodType* type, void* clientData,
                            Proc** proc);
Method* KobOONewForwardInstanceMethod(Interp* interp, Object* object, int flags, Kob_Obj* name, Kob_Obj* prefix);
Method* KobOONewForwardMethod(Interp* interp, Class* cls, int flags, Kob_Obj* name, Kob_Obj* prefix);
