// Methods whose body is a script. Each is a procedure without a command, run in the namespace of the called object.
#include "compile/kobByteCode.h"
#include "oo/kobOOCall.h"
#include "values/kobListObj.h"

namespace {

// Makes, runs, copies and describes methods whose body is a procedure. Creation compiles the
// arguments and body into a Proc and ties it to a ProcMethodRecord, which the method holds as its
// client data. A call arrives through InvokeProcMethod, or is prepared by KobOOReadyMethodCall for
// a caller that starts it itself; both pick a namespace, point the compiled code at it and fill in
// a ProcCall. Methods with hooks around the call take a slower path that pushes its own frame.
// RecordOf tells by the method's type whether the client data is such a record at all.
constexpr size_t kNameShown = 60;
constexpr uint32_t kMethodFrame = FRAME_IS_PROC | FRAME_IS_METHOD;

// Gives back one reference, and only the last one frees anything. It serves both as the method
// type's delete function and as the releaser of RecordRef, so a method and a call in progress can
// each hold the record. The procedure is null when creation failed before there was one.
void DeleteProcMethod(void* clientData) {
    auto* record = static_cast<ProcMethodRecord*>(clientData);
    if (--record->refCount > 0) return;
    if (record->procPtr) KobReleaseProc(record->procPtr);
    if (record->hooks.deleteClientData) record->hooks.deleteClientData(record->hooks.clientData);
    delete record;
}

using RecordRef = Ref<ProcMethodRecord, DeleteProcMethod>;

void MethodErrorLine(Interp* interp, Kob_Obj*) {
    const auto* context = static_cast<const CallContext*>(interp->framePtr->clientData);
    Declarer declarer = context->method()->declarer();
    std::string what = context->callPtr->kind();
    if (Kob_Obj* name = context->method()->name) what += StrFormat(" \"%s\"", Elide(name, kNameShown));
    AddErrorLine(interp, "(%s \"%s\" %s line %d)", declarer.kind(), Elide(KobOOObjectName(declarer.object), kNameShown),
                 what, interp->errorLine);
}

// Every object has a namespace of its own, but they are all alike, so the code compiled in one serves in the next.
void MoveCodeTo(const Proc* proc, Namespace* ns) {
    // A body that has not been compiled yet has no code to move.
    if (ByteCode* code = ByteCodeOf(proc->bodyPtr)) code->nsPtr = ns;
}

KOB_COLD int CallWithHooks(Interp* interp, ProcMethodRecord* record, CallContext* context, const ProcCall& call) {
    // Hooks may outlast the method, since the body can delete the method that it belongs to. This
    // reference covers the early returns, and the copy captured by the callback below keeps the
    // record until the post-call hook has run.
    RecordRef held(record);
    const ProcMethodHooks& hooks = record->hooks;
    // Compiling comes before the frame is pushed, so a failure here has no frame to clean up.
    if (KobCompileProcBody(interp, call.proc, call.proc->bodyPtr, call.ns) != KOB_OK) return KOB_ERROR;

    CallFrame* frame;
    KobPushStackFrame(interp, &frame, call.ns, kMethodFrame);
    frame->clientData = context;
    frame->objc = call.objc;
    frame->objv = call.objv;
    frame->procPtr = call.proc;

    // The pre-call hook can end the call, either with a code other than KOB_OK or by setting
    // `finished`. Its code is then the call's code, neither the body nor the post-call hook runs,
    // and the frame pushed above has to be popped here.
    int finished = false;
    int code = hooks.preCallProc ? hooks.preCallProc(hooks.clientData, interp, context, frame, &finished) : KOB_OK;
    if (code != KOB_OK || finished) {
        KobPopStackFrame(interp);
        return code;
    }

    ObjRef name(context->methodName());
    // Queued before the body is started, so that it runs once the body is done. What the post-call
    // hook returns replaces the body's code; without a hook the code passes through. The namespace
    // is read only then, so the hook gets null if the body destroyed the object.
    Then(interp, [held, name, context](Interp* interp, int code) {
        PostCallProc* postCall = held->hooks.postCallProc;
        return postCall ? postCall(held->hooks.clientData, interp, context, context->oPtr->nsPtr, code) : code;
    });
    return KobNRRunProcBody(interp, name, call.skip, hooks.errorProc ? hooks.errorProc : MethodErrorLine);
}

// Where the body runs: in the namespace of the called object, or of the method's declarer; null when that has gone.
KOB_INLINE Namespace* BodyNamespace(const ProcMethodRecord* record, const Object* object, const Method* method) {
    // The called object is tested first, so a destroyed one yields null even if the flag asks for
    // the declarer's namespace and that still exists.
    Namespace* ns = object->nsPtr;
    if (ns && (record->flags & KOB_OO_USE_DECLARER_NS)) ns = method->declarer().object->nsPtr;
    return ns;
}

// Only hooks that take part in a call count. A method that has just a label or functions for its
// client data still runs by the fast path.
KOB_INLINE bool HasHooks(const ProcMethodHooks& hooks) {
    return hooks.preCallProc || hooks.postCallProc || hooks.errorProc;
}

KOB_INLINE ProcCall CallOfMethod(ProcMethodRecord* record, Namespace* ns, CallContext* context, Kob_Size skip,
                                 Kob_Size objc, Kob_Obj* const objv[]) {
    return {record->procPtr, ns, kMethodFrame, skip, objc, objv, nullptr, MethodErrorLine, context};
}

int InvokeProcMethod(void* clientData, Interp* interp, CallContext* context, Kob_Size objc, Kob_Obj* const objv[]) {
    auto* record = static_cast<ProcMethodRecord*>(clientData);
    Namespace* ns = BodyNamespace(record, context->oPtr, context->method());
    // There is nowhere to run the body, so this implementation is passed over and the next one in
    // the chain gets the same words.
    if (!ns || (interp->flags & INTERP_DELETED)) [[unlikely]] {
        // By way of the driver, since a long chain may be passed over like this.
        Then(interp, [context, objc, objv](Interp* interp, int) {
            return KobNRObjectContextInvokeNext(interp, context, objc, objv, context->skip);
        });
        return KOB_OK;
    }

    MoveCodeTo(record->procPtr, ns);
    ProcCall call = CallOfMethod(record, ns, context, context->skip, objc, objv);
    if (HasHooks(record->hooks)) return CallWithHooks(interp, record, context, call);
    return KobNRCallProc(interp, call);
}

// Rebuilds the argument list as a script would write it: a plain argument becomes a list of one
// field, one with a default a list of two, as in "a {b 5}". The count of 1 keeps the null default
// from being read.
Kob_Obj* NewArgumentList(const Proc* proc) {
    Kob_Obj* list = NewList();
    for (const CompiledLocal& argument : proc->arguments()) {
        Kob_Obj* fields[] = {argument.name, argument.defValuePtr};
        ListAppend(list, Kob_NewListObj(argument.defValuePtr ? 2 : 1, fields));
    }
    return list;
}

// The copy gets a procedure of its own, made from the text of the arguments and body, so the two
// methods share no compiled code. The hooks are copied, and the client data goes through its clone
// hook if there is one. On failure `copy` is left unset.
int CloneProcMethod(Interp* interp, void* original, void** copy) {
    const auto* source = static_cast<const ProcMethodRecord*>(original);
    ObjRef arguments(NewArgumentList(source->procPtr));
    ObjRef body(NewString(Str(source->procPtr->bodyPtr)));
    Proc* proc;
    if (KobCreateProc(interp, nullptr, "", arguments, body, &proc) != KOB_OK) return KOB_ERROR;

    auto* record = new ProcMethodRecord{.flags = source->flags, .procPtr = proc, .hooks = source->hooks};
    if (auto* clone = record->hooks.cloneClientData) record->hooks.clientData = clone(record->hooks.clientData);
    *copy = record;
    return KOB_OK;
}

constexpr Kob_MethodType kProcMethodType = {KOB_OO_METHOD_VERSION_1, "method", InvokeProcMethod, DeleteProcMethod,
                                            CloneProcMethod};

ProcMethodRecord* RecordOf(const Method* method) {
    // The address of the type is the test. For a method of another type the client data is
    // something else, and casting it would be wrong.
    return method->methodType == &kProcMethodType ? static_cast<ProcMethodRecord*>(method->clientData) : nullptr;
}

Method* MakeProcMethod(Interp* interp, Declarer declarer, int flags, Kob_Obj* name, const char* procName,
                       Kob_Obj* arguments, Kob_Obj* body, const Kob_MethodType* type, void* clientData, Proc** proc) {
    // The procedure comes first, so bad arguments fail before any method is created.
    if (KobCreateProc(interp, nullptr, procName, arguments, body, proc) != KOB_OK) return nullptr;
    KobRecordBodyLocation(interp, *proc, -1);
    return NewMethod(declarer, name, flags, type, clientData);
}

Method* NewHookedMethod(Interp* interp, Declarer declarer, const ProcMethodHooks& hooks, Kob_Obj* name,
                        Kob_Obj* arguments, Kob_Obj* body, int flags, ProcMethodRecord** record) {
    // The hooks are filled in once the method exists. If creation fails they were never stored, so
    // their client data is not deleted and stays with the caller.
    Method* method = NewProcMethod(interp, declarer, flags, name, arguments, body, record);
    if (method) RecordOf(method)->hooks = hooks;
    return method;
}

}  // namespace

Method* NewProcMethod(Interp* interp, Declarer declarer, int flags, Kob_Obj* name, Kob_Obj* arguments, Kob_Obj* body,
                      ProcMethodRecord** recordOut) {
    // Without a name, the arguments tell the two special methods apart: a constructor has a list,
    // even an empty one, and a destructor has null.
    const char* procName = name ? CStr(name) : arguments ? "<constructor>" : "<destructor>";
    // The record keeps just the flag that BodyNamespace looks at; the full flags go to the method.
    auto record = RecordRef::Adopt(new ProcMethodRecord{.flags = flags & KOB_OO_USE_DECLARER_NS});
    Proc* proc;
    // A destructor's null arguments become an empty list, whose temporary reference lasts until
    // this statement ends. The method is given the record here while the local reference still
    // owns it.
    Method* method =
        MakeProcMethod(interp, declarer, flags, name, procName, arguments ? arguments : ObjRef(NewObj()).get(), body,
                       &kProcMethodType, record, &proc);
    // The local reference frees the record on this path, with its procedure still null.
    if (!method) return nullptr;
    record->procPtr = proc;
    if (recordOut) *recordOut = record;
    // The pointer is the one that the method already has; what moves is the ownership, which from
    // now on lies with the method.
    method->clientData = record.release();
    return method;
}

bool KobOOHasPlainBody(const Method* method) {
    const ProcMethodRecord* record = RecordOf(method);
    return record && !HasHooks(record->hooks);
}

// Such a call has no `unknown` to pass the method's name to, so the arguments follow it. The frame's client data
// comes later, since the context lives beside the frame.
bool KobOOReadyMethodCall(Interp* interp, Method* method, Object* object, Kob_Size objc, Kob_Obj* const objv[],
                          ProcCall* call) {
    // The cast is unchecked, and hooks would be ignored from here on, so this is only for methods
    // that KobOOHasPlainBody accepts.
    auto* record = static_cast<ProcMethodRecord*>(method->clientData);
    Namespace* ns = BodyNamespace(record, object, method);
    if (!ns) return false;
    MoveCodeTo(record->procPtr, ns);
    // Two words, the object and the method's name, come before the arguments: "obj add 3 4" has an
    // objc of 4 and passes 2. When this returns false, `call` has not been filled in.
    if (!KobBodyIsReady(interp, record->procPtr, ns, objc - 2)) return false;
    *call = CallOfMethod(record, ns, nullptr, 2, objc, objv);
    return true;
}

Proc* KobOOGetProcFromMethod(Method* method) {
    ProcMethodRecord* record = RecordOf(method);
    return record ? record->procPtr : nullptr;
}

Kob_Obj* KobOOGetMethodArguments(Method* method) {
    Proc* proc = KobOOGetProcFromMethod(method);
    return proc ? NewArgumentList(proc) : nullptr;
}

// A copy, because whoever converted the body itself would throw its code away.
Kob_Obj* KobOOGetMethodBody(Method* method) {
    Proc* proc = KobOOGetProcFromMethod(method);
    return proc ? NewString(Str(proc->bodyPtr)) : nullptr;
}

// Appends four words, such as: method bar class ::Foo. If the record has a label hook, the third
// word is empty and the fourth is what the hook returns. A method of another type has no record,
// and so no label.
void KobOODescribeMethodFrame(Interp*, CallFrame* frame, Kob_Obj* list) {
    const auto* context = static_cast<const CallContext*>(frame->clientData);
    Declarer declarer = context->method()->declarer();
    ProcMethodRecord* record = RecordOf(context->method());
    auto* label = record ? record->hooks.declarerLabelProc : nullptr;
    for (Kob_Obj* word : {NewString("method"), context->methodName(), NewString(label ? "" : declarer.kind()),
                          label ? label(record) : KobOOObjectName(declarer.object)}) {
        ListAppend(list, word);
    }
}

Method* KobOONewProcInstanceMethod(Interp* interp, Object* object, int flags, Kob_Obj* name, Kob_Obj* arguments,
                                   Kob_Obj* body, ProcMethodRecord** record) {
    return NewProcMethod(interp, object, flags, name, arguments, body, record);
}

Method* KobOONewProcMethod(Interp* interp, Class* cls, int flags, Kob_Obj* name, Kob_Obj* arguments, Kob_Obj* body,
                           ProcMethodRecord** record) {
    return NewProcMethod(interp, cls, flags, name, arguments, body, record);
}

Method* KobOONewProcInstanceMethodEx(Interp* interp, Object* object, PreCallProc* preCall, PostCallProc* postCall,
                                     ProcErrorProc* errorProc, void* clientData, Kob_Obj* name, Kob_Obj* arguments,
                                     Kob_Obj* body, int flags, ProcMethodRecord** record) {
    // The initializer goes by position, so it depends on the order of the fields in
    // ProcMethodHooks.
    ProcMethodHooks hooks{clientData, nullptr, nullptr, errorProc, preCall, postCall};
    return NewHookedMethod(interp, object, hooks, name, arguments, body, flags, record);
}

Method* KobOONewProcMethodEx(Interp* interp, Class* cls, PreCallProc* preCall, PostCallProc* postCall,
                             ProcErrorProc* errorProc, void* clientData, Kob_Obj* name, Kob_Obj* arguments,
                             Kob_Obj* body, int flags, ProcMethodRecord** record) {
    ProcMethodHooks hooks{clientData, nullptr, nullptr, errorProc, preCall, postCall};
    return NewHookedMethod(interp, cls, hooks, name, arguments, body, flags, record);
}

Method* KobOOMakeProcInstanceMethod(Interp* interp, Object* object, int flags, Kob_Obj* name, const char* procName,
                                    Kob_Obj* arguments, Kob_Obj* body, const Kob_MethodType* type, void* clientData,
                                    Proc** proc) {
    // No ProcMethodRecord is made here. The caller's type and client data go to the method as they
    // are, and the procedure comes back through `proc`, so RecordOf and the functions built on it
    // answer null for such a method.
    return MakeProcMethod(interp, object, flags, name, procName, arguments, body, type, clientData, proc);
}

Method* KobOOMakeProcMethod(Interp* interp, Class* cls, int flags, Kob_Obj* name, const char* procName,
                            Kob_Obj* arguments, Kob_Obj* body, const Kob_MethodType* type, void* clientData,
                            Proc** proc) {
    return MakeProcMethod(interp, cls, flags, name, procName, arguments, body, type, clientData, proc);
}
