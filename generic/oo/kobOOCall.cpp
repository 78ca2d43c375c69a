// Dispatch: from an object's command to the first implementation, and from each to the next.
#include "oo/kobOOCall.h"

#include "execute/kobObjectHooks.h"
#include "interp/kobFramePop.h"
#include "interp/kobInUse.h"

namespace {

// A context holds every method of its chain, which a definition may drop from its declarer meanwhile.
KOB_INLINE CallContext* MakeContext(void* room, Object* object, CallChain* chain) {
    // The chain's entries hold plain pointers, so the counts are raised by hand, one for each
    // entry and one for each filter's declarer. UnmakeContext has to walk the same entries to
    // balance them.
    for (const CallEntry& entry : chain->entries) {
        entry.mPtr->refCount++;
        if (entry.filterDeclarer) entry.filterDeclarer->refCount++;
    }
    return new (room) CallContext{ObjectRef(object), ChainRef(chain)};
}

// The references go before the destructor runs, since that lets go of the chain whose entries are
// being walked.
KOB_INLINE void UnmakeContext(CallContext* context) {
    for (const CallEntry& entry : context->callPtr->entries) {
        ReleaseMethodRef(entry.mPtr);
        if (entry.filterDeclarer) ReleaseClassRef(entry.filterDeclarer);
    }
    context->~CallContext();
}

// The room is the interpreter's stack memory, so the context is built in place. ReleaseCallContext
// destroys it by hand and then gives the room back.
KOB_INLINE CallContext* NewContext(Interp* interp, Object* object, CallChain* chain) {
    return MakeContext(KobStackAlloc(interp, sizeof(CallContext)), object, chain);
}

KOB_INLINE void ReleaseCallContext(Interp* interp, CallContext* context) {
    UnmakeContext(context);
    KobStackFree(interp, context);
}

// What KobOOInvokeContext's ending would do for a method's body that began in its caller's loop, once the body's own
// ending has popped its frame. The object was not filtering, and the chain has no filter, since filters come first in a
// chain and its first entry is none.
KOB_INLINE void PopEnteredFrame(Interp* interp, CallContext* context) {
    // The context lies in the room pushed along with the frame, so it must be destroyed before the
    // frame's memory is freed, and it is not freed by itself.
    CallFrame* frame = KobPopBodyFrame(interp);
    context->oPtr->filtering = false;
    for (const CallEntry& entry : context->callPtr->entries) ReleaseMethodRef(entry.mPtr);
    context->~CallContext();
    StackFree(interp->execEnvPtr, frame);
}

// Whether the frame's locals hold plain values, or none, or links to variables that hold values: what popping them can
// do is drop references, and nothing more.
KOB_INLINE bool LocalsGoQuietly(const CallFrame* frame) {
    const Var* end = frame->compiledLocals + frame->numCompiledLocals;
    for (const Var* local = frame->compiledLocals; local < end; local++) {
        // The flags must equal VAR_LINK exactly, so a link with any further flag is refused. So is
        // a link to an undefined variable, because KobOOPopQuietFrame only lowers the target's
        // count and would not clean it up.
        if (local->flags != 0 && (local->flags != VAR_LINK || !local->link->isDefined())) return false;
    }
    return true;
}

// Whether releasing the context lets go of no method and not of the object, which would run their deletion.
KOB_INLINE bool ReleasesQuietly(const CallContext* context) {
    // A count of 1 is the context's own reference, so releasing it would be the last release.
    if (context->oPtr->refCount <= 1) return false;
    for (const CallEntry& entry : context->callPtr->entries) {
        if (entry.mPtr->refCount <= 1) return false;
    }
    return true;
}

KOB_INLINE int InvokeEntry(CallContext* context, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    const CallEntry& entry = context->entry();
    // The mark follows the entry that is running. With a filter at 0 and a method at 1, it is on
    // during the filter and off during the method, unless the chain itself was made with
    // CALL_FILTERING. LookUpAndCall reads it for calls made on the object meanwhile. Callers of
    // this function save the old value and put it back.
    context->oPtr->filtering = entry.isFilter || (context->callPtr->flags & CALL_FILTERING);
    return entry.mPtr->methodType->callProc(entry.mPtr->clientData, interp, context, objc, objv);
}

// Runs a later entry of the chain, and then comes back to the present one.
int InvokeLaterEntry(Interp* interp, CallContext* context, Kob_Size index, Kob_Size skip, Kob_Size objc,
                     Kob_Obj* const objv[]) {
    // The captures read the context before the lines below change it, and inside the lambda
    // `index` and `skip` are those old values, not the parameters. Since they are put back, a
    // method at index 0 can call next twice and reach entry 1 both times.
    Then(interp, [context, index = context->index, skip = context->skip, filtering = context->oPtr->filtering](
                     Interp*, int code) {
        context->index = index;
        context->skip = skip;
        context->oPtr->filtering = filtering;
        return code;
    });
    context->index = index;
    context->skip = skip;
    return InvokeEntry(context, interp, objc, objv);
}

// The first entry from `first` on that is the class's implementation, and no filter.
std::optional<Kob_Size> FindImplementation(const CallChain* chain, Kob_Size first, const Class* cls) {
    for (Kob_Size i = first; i < chain->entries.size(); i++) {
        if (!chain->entries[i].isFilter && chain->entries[i].mPtr->declaringClass == cls) return i;
    }
    return std::nullopt;
}

Failure FailNoMethod(Interp* interp, const char* lookup, Text name) {
    return Fail(interp, {"KOB", "LOOKUP", lookup, name},
                "impossible to invoke method \"%s\": no defined method or unknown method", name);
}

int CallWithoutName(Object* object, Interp* interp, Kob_Size objc, Kob_Obj* const objv[], int flags) {
    if (CallContext* context = KobOOGetCallContext(object, nullptr, flags | CALL_NO_NAME)) {
        return KobOOInvokeContext(context, interp, objc, objv);
    }
    return Fail(interp, {"KOB", "LOOKUP", "METHOD"},
                "impossible to invoke method \"\": no defined method or unknown method");
}

// Lets the object's mapper choose another name, which stays null when it does not.
int MapMethodName(Interp* interp, Object* object, Kob_Obj* name, Class** startClass, ObjRef* mapped) {
    // The mapper works on a duplicate, held for the length of the call, so the caller's word stays
    // as it was.
    ObjRef copy(Kob_DuplicateObj(name));
    int code = object->nameMapper(interp, object, startClass, copy);
    if (code == KOB_OK) *mapped = copy;
    if (code == KOB_ERROR) AddErrorLine(interp, "(while mapping method name)");
    // A break means that the mapper declines: `mapped` stays null and the call goes on under the
    // name as written. Any other code but KOB_OK ends the call.
    return code == KOB_BREAK ? KOB_OK : code;
}

// The full route, for calls that the shortcut in KobOOObjectCmdCore turns away: it handles a
// missing name, a filtering object, a name mapper and a start class.
KOB_NOINLINE int LookUpAndCall(Object* object, Interp* interp, Kob_Size objc, Kob_Obj* const objv[], int flags,
                               Class* startClass) {
    if (object->filtering) flags |= CALL_FILTERING;
    if (objc < 2) return CallWithoutName(object, interp, objc, objv, flags);

    // The mapper can run code that deletes the object, and the context takes its own reference
    // only further down.
    ObjectRef held(object);
    Kob_Obj* name = objv[1];
    ObjRef mapped;
    if (object->nameMapper) {
        if (int code = MapMethodName(interp, object, name, &startClass, &mapped); code != KOB_OK) return code;
    }

    const CallContext* caller = CurrentContext(interp);
    Kob_Obj* wanted = mapped ? mapped.get() : name;
    ChainRef chain = FindCallChain(object, wanted, flags, caller ? caller->method() : nullptr);
    // The error names the method as the caller wrote it, even when a mapped name was looked up;
    // only the error code tells the two apart.
    if (!chain) return FailNoMethod(interp, mapped ? "METHOD_MAPPED" : "METHOD", name);
    // Without a start class this is an optional that holds 0, not an empty one. With one, which
    // the mapper may have set, the call skips all that comes before it: in a chain of filter, B, A
    // with start class A it begins at 2.
    auto first = startClass ? FindImplementation(chain, 0, startClass) : 0;
    if (!first) return Fail(interp, {"KOB", "LOOKUP", "METHOD", name}, "no valid method implementation");

    CallContext* context = NewContext(interp, object, chain);
    context->index = *first;
    return KobOOInvokeContext(context, interp, objc, objv);
}

// The next implementation takes the place of the running one, so it sees the same caller.
void StepOutOfMethodFrame(Interp* interp) {
    // The capture keeps the method's own frame before the line below replaces it. It is put back
    // whatever the code, so also when there is no next implementation.
    Then(interp, [frame = interp->varFramePtr](Interp* interp, int code) {
        interp->varFramePtr = frame;
        return code;
    });
    interp->varFramePtr = interp->varFramePtr->callerVarPtr;
}

std::optional<Kob_Size> FindNextToTarget(Interp* interp, const CallContext* context, Kob_Obj* className) {
    Object* object = Kob_GetObjectFromObj(interp, className);
    if (!object) return std::nullopt;
    if (!object->classPtr) return Fail(interp, {"KOB", "OO", "CLASS_REQUIRED"}, "\"%s\" is not a class", className);

    const CallChain* chain = context->callPtr;
    // Only entries after the running one can be reached; the second search, from 0, just picks the
    // error. In a chain C, B, A with B running, A gives 2, C and B itself are not reachable, and a
    // class outside the chain is not there.
    if (auto target = FindImplementation(chain, context->index + 1, object->classPtr)) return target;
    if (FindImplementation(chain, 0, object->classPtr)) {
        return Fail(interp, {"KOB", "OO", "CLASS_NOT_REACHABLE"}, "%s implementation by \"%s\" not reachable from here",
                    chain->kind(), className);
    }
    return Fail(interp, {"KOB", "OO", "CLASS_NOT_THERE"}, "%s has no non-filter implementation by \"%s\"",
                chain->kind(), className);
}

int Next(Interp* interp, Text command, Kob_Size objc, Kob_Obj* const objv[]) {
    CallContext* context = RequireContext(interp, command);
    if (!context) return KOB_ERROR;
    StepOutOfMethodFrame(interp);
    return KobNRObjectContextInvokeNext(interp, context, objc, objv, 1);
}

int NextTo(Interp* interp, Text command, Kob_Size objc, Kob_Obj* const objv[]) {
    CallContext* context = RequireContext(interp, command);
    if (!context) return KOB_ERROR;
    if (objc < 2) return Usage(interp, 1, objv, "class ?arg...?");
    // The class name is looked up while the method's frame is still current, so it is resolved as
    // the method's body sees it.
    auto target = FindNextToTarget(interp, context, objv[1]);
    if (!target) return KOB_ERROR;
    StepOutOfMethodFrame(interp);
    // Two words are skipped, the command and the class; plain next skips only the command.
    return InvokeLaterEntry(interp, context, *target, 2, objc, objv);
}

}  // namespace

// The result code is settled while the body's frame still stands. The pop then destroys the
// context too, so nothing may use it afterwards.
int KobOOEndEnteredMethod(void* data[], Interp* interp, int code) {
    const auto& ending = *reinterpret_cast<const CallRunEnding*>(data);
    if (code != KOB_OK) [[unlikely]]
        code = KobFinishBodyCode(interp, code, ending.name, ending.errorProc);
    PopEnteredFrame(interp, static_cast<CallContext*>(ending.clientData));
    return code;
}

void KobOOPopEnteredFrame(Interp* interp, void* context) {
    PopEnteredFrame(interp, static_cast<CallContext*>(context));
}

// KobOOPopQuietFrame relies on this answer and checks nothing again, so no code may run between
// the two. The frame must have no table of further variables, no pending tailcall and a live
// namespace, as the quick pop deals with none of these.
bool KobOOPopsQuietly(const Interp* interp, const void* context) {
    const CallFrame* frame = interp->framePtr;
    return !frame->varTablePtr && !frame->tailcallPtr && !KobNamespaceDeleted(frame->nsPtr) && LocalsGoQuietly(frame) &&
           ReleasesQuietly(static_cast<const CallContext*>(context));
}

// PopEnteredFrame less what cannot happen then.
void KobOOPopQuietFrame(Interp* interp, void* data) {
    auto* context = static_cast<CallContext*>(data);
    CallFrame* frame = interp->framePtr;
    interp->framePtr = frame->callerPtr;
    interp->varFramePtr = frame->callerVarPtr;
    Var* end = frame->compiledLocals + frame->numCompiledLocals;
    for (Var* local = frame->compiledLocals; local < end; local++) {
        // A link owns no value, only a count on its target. An unset local has a null value and
        // needs nothing.
        if (local->flags == VAR_LINK) {
            local->link->refCount--;
        } else if (local->value) {
            DecrRef(local->value);
        }
    }
    KobReleaseLocalCache(frame->localCachePtr);
    frame->nsPtr->activationCount--;
    KobReleaseProc(frame->procPtr);
    context->oPtr->filtering = false;
    // Bare decrements are enough, as ReleasesQuietly saw every count above 1.
    for (const CallEntry& entry : context->callPtr->entries) entry.mPtr->refCount--;
    context->~CallContext();
    StackFree(interp->execEnvPtr, frame);
}

// The caller owns the context and normally hands it to KobOOInvokeContext, which releases it. Null
// means that no chain was found, and no error is left here.
CallContext* KobOOGetCallContext(Object* object, Kob_Obj* name, int flags) {
    ChainRef chain = FindCallChain(object, name, flags, nullptr);
    return chain ? NewContext(object->foundation->interp, object, chain) : nullptr;
}

int KobOOInvokeContext(CallContext* context, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    // Skipping one word fewer leaves the method's name among the arguments, so the unknown handler
    // can see what was asked for.
    if (context->callPtr->flags & CALL_UNKNOWN) context->skip--;
    // This uses the context up, whatever the code. The filtering mark is restored first, because
    // the release may drop the last reference to the object.
    Then(interp, [context, filtering = context->oPtr->filtering](Interp* interp, int code) {
        context->oPtr->filtering = filtering;
        ReleaseCallContext(interp, context);
        return code;
    });
    return InvokeEntry(context, interp, objc, objv);
}

// For callers that need the result at once: the method and the endings queued for it have run on
// return, and the context is gone.
int KobOORunContext(CallContext* context, Interp* interp, ObjSpan words) {
    return RunToCompletion(interp, [&] {
        KobPushTailcallPoint(interp);
        return KobOOInvokeContext(context, interp, SizeOf(words), words.data());
    });
}

int KobNRObjectContextInvokeNext(Interp* interp, CallContext* context, Kob_Size objc, Kob_Obj* const objv[],
                                 Kob_Size skip) {
    const CallChain* chain = context->callPtr;
    // With 3 entries and the last running, index 2 gives 3 < 3, so nothing is next. That is an
    // error, except in a deleted interpreter, where the call quietly succeeds.
    if (context->index + 1 < chain->entries.size()) {
        return InvokeLaterEntry(interp, context, context->index + 1, skip, objc, objv);
    }
    if (Kob_InterpDeleted(interp)) return KOB_OK;
    return Fail(interp, {"KOB", "OO", "NOTHING_NEXT"}, "no next %s implementation", chain->kind());
}

int KobOOObjectCmdCore(Object* object, Interp* interp, Kob_Size objc, Kob_Obj* const objv[], int flags,
                       Class* startClass) {
    // A method name word can carry the chain of an earlier lookup, which is reused if it still
    // serves this object and these flags. Filtering would change the flags, a mapper the name and
    // a start class the first entry, so each of them needs LookUpAndCall.
    if (objc >= 2 && HasType(objv[1], kobMethodNameType) && !object->filtering && !object->nameMapper && !startClass) {
        auto* chain = Rep<CallChain>(objv[1]);
        if (ChainServes(chain, object, flags)) [[likely]] {
            return KobOOInvokeContext(NewContext(interp, object, chain), interp, objc, objv);
        }
    }
    return LookUpAndCall(object, interp, objc, objv, flags, startClass);
}

namespace {

// The chain of a call on the object of this command (an object's or its `my`) that may begin its first method's body in
// the caller's run, if its words name one; else null.
KOB_INLINE CallChain* ChainToEnter(const Command* command, const Object* object, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc < 2 || !HasType(objv[1], kobMethodNameType)) return nullptr;
    auto* chain = Rep<CallChain>(objv[1]);
    // The flags must match what the command's own procedure would pass, public for the object's
    // command and 0 for its `my`, or a chain made for one could serve the other.
    int flags = command->nreProc == ObjectNRCmdProc ? CALL_PUBLIC : 0;
    if (!chain->entersBody || object->filtering || object->nameMapper || !ChainServes(chain, object, flags)) {
        return nullptr;
    }
    return chain;
}

}  // namespace

// Null means that nothing has begun and the call must be dispatched in the ordinary way. `direct`
// is set in either case, to null if KobDirectCommand finds no command.
void* KobOOEnterMethod(Interp* interp, Kob_Size objc, Kob_Obj* const objv[], Command** direct) {
    Command* command = *direct = KobDirectCommand(interp, objv[0]);
    if (!command) return nullptr;
    auto* object = static_cast<Object*>(command->objClientData);
    CallChain* chain = ChainToEnter(command, object, objc, objv);
    ProcCall call;
    if (!chain || !KobOOReadyMethodCall(interp, chain->entries[0].mPtr, object, objc, objv, &call)) return nullptr;
    // All that can turn the call down comes before this point. From here on the command counts as
    // begun, and KobOOEndEnteredMethod undoes the frame, the context and the counts.
    KobBeginEnteredCommand(interp);
    void* room = KobPushBodyFrame(interp, call, sizeof(CallContext));
    // The linking of its variables needs the context. No entry of such a chain is a filter (see PopEnteredFrame).
    for (const CallEntry& entry : chain->entries) entry.mPtr->refCount++;
    interp->framePtr->clientData = new (room) CallContext{ObjectRef(object), ChainRef(chain)};
    return KobBeginCallRun(interp, call, sizeof(CallContext), KobOOEndEnteredMethod);
}

int KobOOInvokeObject(Interp* interp, Object* object, Class* startClass, int scope, Kob_Size objc,
                      Kob_Obj* const objv[]) {
    // Only these two exact values pass through; any other scope, even a combination of flags,
    // becomes 0.
    int flags = scope == CALL_PUBLIC || scope == CALL_LOCAL_SCOPE ? scope : 0;
    return KobOOObjectCmdCore(object, interp, objc, objv, flags, startClass);
}

int ObjectNRCmdProc(void* object, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    return KobOOObjectCmdCore(static_cast<Object*>(object), interp, objc, objv, CALL_PUBLIC, nullptr);
}

// The same dispatch as ObjectNRCmdProc without CALL_PUBLIC, so lookup is not confined to public
// methods.
int MyNRCmdProc(void* object, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    return KobOOObjectCmdCore(static_cast<Object*>(object), interp, objc, objv, 0, nullptr);
}

int MyClassNRCmdProc(void* object, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc < 2) return Usage(interp, 1, objv, "methodName ?arg ...?");
    // The call goes to the object that stands for the class, not to the one in the client data
    // directly. The class pointer may be null, which is reported as a deleted object.
    const Class* cls = static_cast<Object*>(object)->selfCls;
    return cls ? MyNRCmdProc(cls->thisPtr, interp, objc, objv) : FailObjectDeleted(interp);
}

int ObjectCmdProc(void* object, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    return Kob_NRCallObjProc(interp, ObjectNRCmdProc, object, objc, objv);
}

int MyCmdProc(void* object, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    return Kob_NRCallObjProc(interp, MyNRCmdProc, object, objc, objv);
}

int MyClassCmdProc(void* object, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    return Kob_NRCallObjProc(interp, MyClassNRCmdProc, object, objc, objv);
}

// On failure the error is left in the interpreter and the result is null, so callers need only
// return KOB_ERROR or null.
CallContext* RequireContext(Interp* interp, Text command) {
    if (CallContext* context = CurrentContext(interp)) return context;
    return Fail(interp, {"KOB", "OO", "CONTEXT_REQUIRED"}, "%s may only be called from inside a method", command);
}

int KobNRNextObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    return Next(interp, objv[0], objc, objv);
}

int KobNRNextToObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    return NextTo(interp, objv[0], objc, objv);
}

int Kob_ObjectContextInvokeNext(Interp* interp, CallContext* context, Kob_Size objc, Kob_Obj* const objv[],
                                Kob_Size skip) {
    // The method may delete the interpreter, which has to stay usable until the run has finished.
    InterpInUse inUse(interp);
    return RunToCompletion(interp, [&] { return KobNRObjectContextInvokeNext(interp, context, objc, objv, skip); });
}

Object* Kob_ObjectContextObject(CallContext* context) { return context->oPtr; }
Method* Kob_ObjectContextMethod(CallContext* context) { return context->method(); }
// Tells whether the running entry is a filter, which is narrower than the object's filtering mark:
// that may also come from the chain's flags.
int Kob_ObjectContextIsFiltering(CallContext* context) { return context->entry().isFilter; }
Kob_Size Kob_ObjectContextSkippedArgs(CallContext* context) { return context->skip; }

// The words must include the command itself, as Next skips the first one and NextTo takes the
// class from the second. The name for messages is passed apart from them.
int KobOONRNext(Interp* interp, ObjSpan words) {
    KobPushTailcallPoint(interp);
    return Next(interp, "next", SizeOf(words), words.data());
}

int KobOONRNextTo(Interp* interp, ObjSpan words) {
    KobPushTailcallPoint(interp);
    return NextTo(interp, "nextto", SizeOf(words), words.data());
}

Kob_Obj* KobOOSelfName(Interp* interp) {
    CallContext* context = RequireContext(interp, "self");
    return context ? KobOOObjectName(context->oPtr) : nullptr;
}

// A name that is no object gives null, with the error left by the lookup.
Kob_Obj* KobOOClassNameOf(Interp* interp, Kob_Obj* name) {
    Object* object = Kob_GetObjectFromObj(interp, name);
    return object ? Kob_ClassNameOfObject(interp, object) : nullptr;
}

Kob_Obj* KobOONamespaceNameOf(Interp* interp, Kob_Obj* name) {
    Object* object = Kob_GetObjectFromObj(interp, name);
    return object ? NewObjectNamespaceObj(interp, object) : nullptr;
}

bool KobOOIsObject(Interp* interp, Kob_Obj* name) { return FindObject(interp, name); }
