// Calling a procedure. The common call takes one piece of the evaluation stack for its frame and locals, and one
// callback for its completion; it neither hashes nor touches the heap.
#include "compile/kobByteCodeValidity.h"
#include "execute/kobExecute.h"
#include "execute/kobRun.h"
#include "interp/kobEnsemble.h"
#include "interp/kobEval.h"
#include "interp/kobFramePop.h"
#include "interp/kobObjectSeam.h"
#include "interp/kobProc.h"
#include "interp/kobResult.h"
#include "values/kobListObj.h"
#include "values/kobNumberText.h"

namespace {

constexpr size_t kLongestQuotedName = 60;

KOB_INLINE bool IsCurrent(const ByteCode* code, const Interp* interp, const Proc* proc, const Namespace* ns) {
    return code && IsValidIn(code, interp, ns) && (code->procPtr == proc || !proc->bodyPtr->bytes);
}

KOB_INLINE bool HasLocalResolvers(const Interp* interp, const Namespace* ns) {
    return ns->resolvers.compiledVarResProc || interp->resolverPtr;
}

int AdoptPrecompiled(Interp* interp, ByteCode* code, Namespace* ns) {
    if (CompilerOf(code) != interp) {
        return Fail(interp, {"KOB", "OPERATION", "PROC", "CROSSINTERPBYTECODE"}, "a precompiled script jumped interps");
    }
    code->compileEpoch = interp->compileEpoch;
    code->nsPtr = ns;
    if (std::exchange(code->nsEpoch, ns->resolverEpoch) != code->nsEpoch) code->flags |= KOB_BYTECODE_RESOLVE_VARS;
    return KOB_OK;
}

int Recompile(Interp* interp, Proc* proc, Kob_Obj* body, Namespace* ns) {
    Str(body);
    if (ByteCodeOf(body)) DropInternalRep(body);
    proc->locals.resize(proc->numArgs);

    NamespaceScope scope(interp, ns);
    interp->compiledProcPtr = proc;
    interp->invokeWord = 0;
    interp->invokeCmdFramePtr = KobFindEntryClientData(proc);
    int code = KobSetByteCodeFromAny(interp, body);
    interp->invokeCmdFramePtr = nullptr;
    return code;
}

void BuildLocalCache(const Proc* proc, ByteCode* code) {
    code->localCachePtr = new LocalCache{.refCount = 1};
    code->localCachePtr->names.reserve(proc->locals.size());
    for (const CompiledLocal& local : proc->locals) code->localCachePtr->names.push_back(local.name);
}

KOB_COLD void OfferLocalsToResolvers(Interp* interp, Proc* proc, Namespace* ns) {
    for (CompiledLocal& local : proc->locals) {
        if (local.flags & (VAR_ARGUMENT | VAR_TEMPORARY)) continue;
        local.resolveInfo.reset();
        local.flags &= ~VAR_RESOLVED;

        std::string_view name = Str(local.name);
        ResolvedVarInfo* info = nullptr;
        if (AskResolvers(&Kob_ResolverInfo::compiledVarResProc, ns->resolvers, interp->resolverPtr, interp, name.data(),
                         SizeOf(name), ns, &info) == KOB_OK) {
            local.resolveInfo.reset(info);
            local.flags |= VAR_RESOLVED;
        }
    }
}

KOB_NOINLINE void LinkEachLocal(Interp* interp, CallFrame* frame, ByteCode* code) {
    Proc* proc = frame->procPtr;
    bool offered = code->flags & KOB_BYTECODE_RESOLVE_VARS;
    if (offered) {
        code->flags &= ~KOB_BYTECODE_RESOLVE_VARS;
        OfferLocalsToResolvers(interp, proc, frame->nsPtr);
    }
    bool isMethod = frame->isProcCallFrame & FRAME_IS_METHOD;
    if (isMethod && offered) KobOOForgetLinks();
    for (Kob_Size i = proc->numArgs; i < frame->numCompiledLocals; i++) {
        ResolvedVarInfo* info = proc->locals[i].resolveInfo.get();
        if (!info || !info->fetchProc) continue;
        if (Var* target = info->fetchProc(interp, info)) SetLink(&frame->compiledLocals[i], target);
    }
    if (isMethod) KobOORememberLinks(interp, frame);
}

// A method's body links the object's variables at each call, which the object remembers for the next.
KOB_NOINLINE void LinkResolvedLocals(Interp* interp, CallFrame* frame, ByteCode* code) {
    bool asked = !(code->flags & KOB_BYTECODE_RESOLVE_VARS);
    if (asked && (frame->isProcCallFrame & FRAME_IS_METHOD) && KobOOLinkAsBefore(interp, frame)) return;
    LinkEachLocal(interp, frame, code);
}

// Two stores: the flags and the count together, then the value. Written as a record, or field by field, it takes the
// compiler three.
KOB_INLINE void InitLocal(Var& local, Kob_Obj* value) {
    static_assert(offsetof(Var, value) == sizeof(uint64_t));
    IncrRef(value);
    std::memset(&local, 0, sizeof(uint64_t));
    local.value = value;
}

// Defaults and "args". The locals are undefined on entry.
KOB_NOINLINE bool BindOptionalArguments(const Proc* proc, Var* locals, ObjSpan actuals) {
    Kob_Size named = proc->numArgs - proc->takesArgs;
    Kob_Size given = std::min(SizeOf(actuals), named);
    if (given < SizeOf(actuals) && !proc->takesArgs) return false;

    for (Kob_Size i = 0; i < named; i++) {
        Kob_Obj* value = i < given ? actuals[i] : proc->locals[i].defValuePtr.get();
        if (!value) return false;
        InitLocal(locals[i], value);
    }
    if (proc->takesArgs) InitLocal(locals[named], NewList(actuals.subspan(given)));
    return true;
}

// Whether `count` words are right for the arguments, so that binding them reports no usage.
KOB_INLINE bool BindsWithoutFail(const Proc* proc, Kob_Size count) {
    if (count == proc->exactWords) [[likely]]
        return true;
    Kob_Size named = proc->numArgs - proc->takesArgs;
    if (count >= named) return count == named || proc->takesArgs;
    for (Kob_Size i = count; i < named; i++) {
        if (!proc->locals[i].defValuePtr) return false;
    }
    return true;
}

// Binds the first `count` locals to the words, one to each, and clears the rest. Most bodies have a few locals, and
// plain stores clear those for less than the call of memset that the compiler would make of the loop, were each store
// not kept apart from the others.
KOB_INLINE void BindInOrder(Var* locals, Kob_Size total, Kob_Obj* const* actuals, Kob_Size count) {
    // Most procedures take a few arguments, which are bound without the loop's own steps.
    switch (count) {
        default:
            for (Kob_Size i = 3; i < count; i++) InitLocal(locals[i], actuals[i]);
            [[fallthrough]];
        case 3: InitLocal(locals[2], actuals[2]); [[fallthrough]];
        case 2: InitLocal(locals[1], actuals[1]); [[fallthrough]];
        case 1: InitLocal(locals[0], actuals[0]); [[fallthrough]];
        case 0: break;
    }
    for (Kob_Size i = count; i < total; i++) {
        locals[i] = {};
        asm("" : : "r"(locals + i) : "memory");
    }
}

// Initialises every local, whether or not the number of words is right.
KOB_INLINE bool BindArguments(const CallFrame* frame, Kob_Size skip) {
    const Proc* proc = frame->procPtr;
    Kob_Obj* const* actuals = frame->objv + skip;
    Kob_Size count = frame->objc - skip;

    bool exact = count == proc->exactWords;
    BindInOrder(frame->compiledLocals, frame->numCompiledLocals, actuals, exact ? count : 0);
    return exact || BindOptionalArguments(proc, frame->compiledLocals, {actuals, static_cast<size_t>(count)});
}

KOB_COLD void ReportUsage(Interp* interp, const CallFrame* frame, Kob_Size skip) {
    std::vector<ObjRef> words;
    words.emplace_back(frame->isProcCallFrame & FRAME_IS_LAMBDA ? NewString("lambdaExpr") : frame->objv[skip - 1]);
    const char* rest = nullptr;
    for (const CompiledLocal& formal : frame->procPtr->arguments()) {
        if (formal.defValuePtr) {
            words.emplace_back(ObjFormat("?%s?", formal.name));
        } else if (formal.flags & VAR_IS_ARGS) {
            rest = "?arg ...?";
        } else {
            words.push_back(formal.name);
        }
    }

    ResetResult(interp);
    bool beganRewrite = skip != 1 && KobRecordEnsembleRewrite(interp, frame->objv, skip - 1, 0);
    Usage(interp, SizeOf(words), Borrow(words).data(), rest);
    KobResetEnsembleRewrite(interp, beganRewrite);
}

KOB_NOINLINE int FailedBodyCode(Interp* interp, int code, Kob_Obj* name, ProcErrorProc* errorProc) {
    if (code == KOB_BREAK || code == KOB_CONTINUE) {
        code = Fail(interp, {"KOB", "RESULT", "UNEXPECTED"}, "invoked \"%s\" outside of a loop",
                    code == KOB_BREAK ? "break" : "continue");
    }
    if (code == KOB_ERROR) errorProc(interp, name);
    return code;
}

// Whether the frame and its locals are one piece of the evaluation stack or two.
enum class LocalsPlace { WithFrame, Apart };

template <LocalsPlace kPlace>
KOB_INLINE void LeaveBody(Interp* interp) {
    CallFrame* frame = KobPopBodyFrame(interp);
    if (kPlace == LocalsPlace::Apart) StackFree(interp->execEnvPtr, frame->compiledLocals);
    StackFree(interp->execEnvPtr, frame);
}

// What follows a body: its code becomes that of the call, and its frame goes.
template <LocalsPlace kPlace>
struct BodyEnd {
    Kob_Obj* name;
    ProcErrorProc* errorProc;

    int codeOf(Interp* interp, int result) const {
        if (result == KOB_OK) return result;
        return result == KOB_RETURN ? KobUpdateReturnInfo(interp) : FailedBodyCode(interp, result, name, errorProc);
    }

    int operator()(Interp* interp, int result) const {
        result = codeOf(interp, result);
        LeaveBody<kPlace>(interp);
        return result;
    }
};

// Readies the executing frame, whose room for the locals is there but not yet initialised, for its body. A call with
// the wrong words has its usage reported and its frame popped. A plain call (BeginsPlainly) binds one word to each
// argument and links no local.
template <LocalsPlace kPlace, bool kPlain = false>
KOB_INLINE bool PrepareBody(Interp* interp, CallFrame* frame, ByteCode* code, Kob_Size skip) {
    frame->procPtr->refCount++;
    frame->localCachePtr = code->localCachePtr;
    frame->localCachePtr->refCount++;
    if constexpr (kPlain) {
        BindInOrder(frame->compiledLocals, code->frameLocals, frame->objv + skip, frame->objc - skip);
        return true;
    }
    if (!BindArguments(frame, skip)) [[unlikely]] {
        ReportUsage(interp, frame, skip);
        LeaveBody<kPlace>(interp);
        return false;
    }
    // A body with no locals but its arguments has nothing to link, and no resolver is asked about arguments.
    if (frame->procPtr->numArgs != frame->numCompiledLocals && HasLocalResolvers(interp, frame->nsPtr)) {
        LinkResolvedLocals(interp, frame, code);
    }
    return true;
}

// Runs the body in the executing frame.
template <LocalsPlace kPlace>
KOB_INLINE int EnterBody(Interp* interp, CallFrame* frame, ByteCode* code, Kob_Size skip, Kob_Obj* name,
                         ProcErrorProc* errorProc) {
    if (!PrepareBody<kPlace>(interp, frame, code, skip)) return KOB_ERROR;
    return KobNRExecuteByteCodeThen(interp, code, BodyEnd<kPlace>{name, errorProc});
}

KOB_INLINE size_t FrameBytes(Kob_Size numLocals) {
    return StackWordsFor(sizeof(CallFrame) + numLocals * sizeof(Var)) * sizeof(StackWord);
}

// The sizes that a call of the body needs, which its code keeps.
KOB_INLINE void MeasureBody(ByteCode* code) {
    if (code->frameBytes) [[likely]]
        return;
    code->frameLocals = SizeOf(code->localCachePtr->names);
    code->frameBytes = FrameBytes(code->frameLocals);
    code->runBytes = KobRunRoom(code);
    code->operandsOffset = KobOperandsOffset(code);
    code->callWords = StackTakesWords(code->frameBytes + code->runBytes);
}

// The frame is followed by its locals and then by the rest of `memory`, one piece of the evaluation stack. The body
// has been measured.
KOB_INLINE CallFrame* LinkProcFrame(Interp* interp, const ProcCall& call, const ByteCode* code, void* memory) {
    Kob_Size count = code->frameLocals;
    auto* frame = static_cast<CallFrame*>(memory);
    frame->nsPtr = call.ns;
    frame->compiledLocals = reinterpret_cast<Var*>(frame + 1);
    frame->isProcCallFrame = call.frameKind;
    frame->numCompiledLocals = count;
    frame->objc = call.objc;
    frame->objv = call.objv;
    frame->procPtr = call.proc;
    frame->varTablePtr = nullptr;
    frame->clientData = call.clientData;
    frame->tailcallPtr = nullptr;
    KobLinkCallFrameInline<true>(interp, frame);  // a procedure is called from some frame
    return frame;
}

// The piece holds `extraBytes` after the locals.
KOB_INLINE CallFrame* PushProcFrame(Interp* interp, const ProcCall& call, ByteCode* code, size_t extraBytes = 0) {
    return LinkProcFrame(interp, call, code, StackAlloc(interp->execEnvPtr, code->frameBytes + extraBytes));
}

KOB_INLINE void* RoomAfterLocals(CallFrame* frame, const ByteCode* code) {
    return reinterpret_cast<char*>(frame) + code->frameBytes;
}

KOB_INLINE size_t RecordRoom(size_t recordBytes) { return StackWordsFor(recordBytes) * sizeof(StackWord); }

// Readies a frame that was pushed with room for the body's run, and builds the run there, with `end` to follow it
// (through `ending`, which runs it). Answers the room. The words are right for the arguments.
template <class End, bool kPlain = false>
KOB_INLINE void* StartBodyRun(Interp* interp, CallFrame* frame, ByteCode* code, Kob_Size skip, void* room, End end,
                              Kob_NRPostProc* ending = RunClosure<End>) {
    static_assert(sizeof(End) <= sizeof(NRE_callback::data), "a run's ending holds four words");
    PrepareBody<LocalsPlace::WithFrame, kPlain>(interp, frame, code, skip);
    new (KobBuildRun(interp, code, room, ending)) End(end);
    return room;
}

// Pushes the frame with room for the body's run after its locals, and starts the run there. The body has been
// measured. A plain call has found room on the stack.
template <bool kPlain, class End>
KOB_INLINE void* BeginBodyRun(Interp* interp, const ProcCall& call, ByteCode* code, End end, Kob_NRPostProc* ending) {
    ExecEnv* env = interp->execEnvPtr;
    void* memory = kPlain ? TakeStackWords(env->execStackPtr, code->callWords) : StackAllocWords(env, code->callWords);
    CallFrame* frame = LinkProcFrame(interp, call, code, memory);
    return StartBodyRun<End, kPlain>(interp, frame, code, call.skip, RoomAfterLocals(frame, code), end, ending);
}

// A call of a ready body that nothing makes rare: its words bind one to each argument, there is nothing to reset but
// the few fields that a reset always stores, the stack has room for the piece, and no resolver is asked about the
// locals. Such a call begins without calling anything, so that its road needs few registers.
KOB_INLINE bool BeginsPlainly(const Interp* interp, const ProcCall& call, const ByteCode* code) {
    return call.objc - call.skip == call.proc->exactWords && NothingToReset(interp) &&
           StackHasRoom(interp->execEnvPtr->execStackPtr, code->callWords) &&
           (call.proc->numArgs == code->frameLocals || !HasLocalResolvers(interp, call.ns));
}

KOB_INLINE int CallCompiled(Interp* interp, const ProcCall& call, ByteCode* code) {
    MeasureBody(code);
    CallFrame* frame = PushProcFrame(interp, call, code);
    return EnterBody<LocalsPlace::WithFrame>(interp, frame, code, call.skip, call.name, call.errorProc);
}

// The namespace can be dead when a delete trace calls the procedure through an import; and compiling a body that has a
// syntax error writes ::errorInfo, whose traces may delete anything.
KOB_NOINLINE int CompileAndCall(Interp* interp, ProcCall call) {
    ProcRef proc(call.proc);
    NamespaceRef ns(call.ns);
    if (!(ns->flags & NS_DEAD) && KobCompileProcBody(interp, proc, proc->bodyPtr, ns) != KOB_OK) return KOB_ERROR;
    if (ns->flags & NS_DEAD) {
        return Fail(interp, {"KOB", "LOOKUP", "NAMESPACE", ns->fullName}, "namespace \"%s\" not found", ns->fullName);
    }
    return CallCompiled(interp, call, ByteCodeOf(proc->bodyPtr));
}

KOB_INLINE int CallProc(Interp* interp, const ProcCall& call) {
    ByteCode* code = ByteCodeOf(call.proc->bodyPtr);
    if (!IsCurrent(code, interp, call.proc, call.ns) || !code->localCachePtr) [[unlikely]] {
        return CompileAndCall(interp, call);
    }
    return CallCompiled(interp, call, code);
}

template <size_t N>
KOB_INLINE void AddBodyErrorLine(Interp* interp, const char (&kind)[N], Kob_Obj* name) {
    std::string_view whole = Str(name);
    std::string_view shown = ClipText(whole, kLongestQuotedName);
    char digits[KOB_INTEGER_SPACE];
    std::string_view number(digits, static_cast<size_t>(KobFormatInt(digits, interp->errorLine)));
    if (shown.size() < whole.size()) return AppendErrorPieces(interp, kind, shown, "...\" line ", number, ")");
    AppendErrorPieces(interp, kind, shown, "\" line ", number, ")");
}

void ProcErrorLine(Interp* interp, Kob_Obj* name) { AddBodyErrorLine(interp, "\n    (procedure \"", name); }

// Commands that were made from one compiled body share a procedure, which remembers only the last of them.
KOB_INLINE Namespace* HomeOf(Interp* interp, const Proc* proc) {
    return proc->cmdPtr ? proc->cmdPtr->nsPtr : interp->globalNsPtr;
}

KOB_INLINE ProcCall CallOfCommand(Interp* interp, Proc* proc, Kob_Size objc, Kob_Obj* const objv[]) {
    return {proc, HomeOf(interp, proc), FRAME_IS_PROC, 1, objc, objv, objv[0], ProcErrorLine};
}

void LambdaErrorLine(Interp* interp, Kob_Obj* lambda) { AddBodyErrorLine(interp, "\n    (lambda term \"", lambda); }

// The words are apply's, then the lambda expression's and then the arguments.
KOB_INLINE ProcCall CallOfLambda(Proc* proc, Namespace* ns, Kob_Size objc, Kob_Obj* const objv[]) {
    return {proc, ns, FRAME_IS_PROC | FRAME_IS_LAMBDA, 2, objc, objv, objv[1], LambdaErrorLine};
}

// The body's code, when a call with `count` arguments may begin it at once; else null. A body that the loop begins
// must also have been measured by an earlier call (and so have its local cache), so that all it needs is known.
template <bool kMeasured = false>
KOB_INLINE ByteCode* ReadyBody(Interp* interp, const Proc* proc, Namespace* ns, Kob_Size count) {
    ByteCode* code = ByteCodeOf(proc->bodyPtr);
    if (!IsCurrent(code, interp, proc, ns)) return nullptr;
    bool prepared = kMeasured ? code->callWords != 0 : code->localCachePtr != nullptr;
    return prepared && BindsWithoutFail(proc, count) ? code : nullptr;
}

}  // namespace

int KobCompileProcBody(Interp* interp, Proc* proc, Kob_Obj* body, Namespace* ns, const char*, const char*) {
    ByteCode* code = ByteCodeOf(body);
    if (!IsCurrent(code, interp, proc, ns)) {
        bool precompiled = code && (code->flags & KOB_BYTECODE_PRECOMPILED);
        if ((precompiled ? AdoptPrecompiled(interp, code, ns) : Recompile(interp, proc, body, ns)) != KOB_OK) {
            return KOB_ERROR;
        }
        code = ByteCodeOf(body);
    }
    if (!code->localCachePtr) BuildLocalCache(proc, code);
    return KOB_OK;
}

int KobNRCallProc(Interp* interp, const ProcCall& call) { return CallProc(interp, call); }

int KobNRRunProcBody(Interp* interp, Kob_Obj* name, Kob_Size skip, ProcErrorProc* errorProc) {
    CallFrame* frame = interp->framePtr;
    ByteCode* code = ByteCodeOf(frame->procPtr->bodyPtr);
    frame->numCompiledLocals = SizeOf(code->localCachePtr->names);
    frame->compiledLocals =
        static_cast<Var*>(StackAlloc(interp->execEnvPtr, (frame->numCompiledLocals + 1) * sizeof(Var)));
    return EnterBody<LocalsPlace::Apart>(interp, frame, code, skip, name, errorProc);
}

int KobNRInvokeProc(void* clientData, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    return CallProc(interp, CallOfCommand(interp, static_cast<Proc*>(clientData), objc, objv));
}

bool KobBodyIsReady(Interp* interp, const Proc* proc, Namespace* ns, Kob_Size count) {
    return ReadyBody(interp, proc, ns, count) != nullptr;
}

// The caller's record lies between the locals and the run.
void* KobPushBodyFrame(Interp* interp, const ProcCall& call, size_t recordBytes) {
    ByteCode* code = ByteCodeOf(call.proc->bodyPtr);
    MeasureBody(code);
    return RoomAfterLocals(PushProcFrame(interp, call, code, RecordRoom(recordBytes) + code->runBytes), code);
}

void* KobBeginCallRun(Interp* interp, const ProcCall& call, size_t recordBytes, Kob_NRPostProc* ending) {
    CallFrame* frame = interp->framePtr;
    ByteCode* code = ByteCodeOf(call.proc->bodyPtr);
    void* room = static_cast<char*>(RoomAfterLocals(frame, code)) + RecordRoom(recordBytes);
    CallRunEnding data{frame->clientData, call.name, call.errorProc};
    return StartBodyRun(interp, frame, code, call.skip, room, data, ending);
}

int KobFinishBodyCode(Interp* interp, int code, Kob_Obj* name, ProcErrorProc* errorProc) {
    return BodyEnd<LocalsPlace::WithFrame>{name, errorProc}.codeOf(interp, code);
}

namespace {

// The ending of a body that began in its caller's loop finds its name and its error line in the body's frame, which is
// still the executing one, so that the call need not write them down: only an ending that is not normal reads them.
struct EnteredBodyEnd {};

KOB_INLINE BodyEnd<LocalsPlace::WithFrame> EndOfEnteredBody(const CallFrame* frame) {
    if (frame->isProcCallFrame & FRAME_IS_LAMBDA) return {frame->objv[1], LambdaErrorLine};
    return {frame->objv[0], ProcErrorLine};
}

template <bool kPlain = false>
KOB_INLINE void* EnterReadyBody(Interp* interp, const ProcCall& call, ByteCode* code) {
    KobBeginEnteredCommand<kPlain>(interp);
    return BeginBodyRun<kPlain>(interp, call, code, EnteredBodyEnd{}, KobEndProcBody);
}

// The procedure's body is ready for the words.
[[gnu::returns_nonnull]] KOB_NOINLINE void* EnterProcBody(Interp* interp, Proc* proc, Kob_Size objc,
                                                          Kob_Obj* const objv[]) {
    return EnterReadyBody(interp, CallOfCommand(interp, proc, objc, objv), ByteCodeOf(proc->bodyPtr));
}

}  // namespace

// A call that is not plain is passed on whole, so that the plain one keeps few values across calls.
void* KobEnterProcIfReady(Interp* interp, Proc* proc, Kob_Size objc, Kob_Obj* const objv[]) {
    ProcCall call = CallOfCommand(interp, proc, objc, objv);
    ByteCode* code = ReadyBody<true>(interp, proc, call.ns, objc - call.skip);
    if (!code) return nullptr;
    return BeginsPlainly(interp, call, code) ? EnterReadyBody<true>(interp, call, code)
                                             : EnterProcBody(interp, proc, objc, objv);
}

int KobEndProcBody(void*[], Interp* interp, int code) { return EndOfEnteredBody(interp->framePtr)(interp, code); }

// The lambda's home serves while it is not being deleted. Until apply has found one it is null, which no code was
// compiled for, so that ReadyBody answers null before the home is looked at.
void* KobEnterLambdaIfReady(Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    Proc* proc = objc >= 2 ? KobReadLambda(interp, objv[1]) : nullptr;
    if (!proc) return nullptr;
    ProcCall call = CallOfLambda(proc, proc->home, objc, objv);
    ByteCode* code = ReadyBody<true>(interp, proc, call.ns, objc - call.skip);
    return code && !KobNamespaceDeleted(call.ns) ? EnterReadyBody(interp, call, code) : nullptr;
}

int KobNRApplyCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc < 2) return Usage(interp, 1, objv, "lambdaExpr ?arg ...?");
    Kob_Obj* namespaceName;
    Proc* proc = KobGetLambdaFromObj(interp, objv[1], &namespaceName);
    if (!proc) return KOB_ERROR;
    Namespace* ns = proc->home;
    if (!ns || KobNamespaceDeleted(ns)) {
        if (KobGetNamespaceFromObj(interp, namespaceName, &ns) != KOB_OK) return KOB_ERROR;
        if (!proc->homeless) proc->home = ns;
    }
    return CallProc(interp, CallOfLambda(proc, ns, objc, objv));
}

int ProcObjCommand(void* clientData, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    return Kob_NRCallObjProc(interp, KobNRInvokeProc, clientData, objc, objv);
}

// Both command interfaces have the same signature here, so one procedure serves both.
Kob_ObjCmdProc* KobGetProcCommandProc() { return ProcObjCommand; }
Kob_ObjCmdProc* KobGetProcCommandNRProc() { return ProcObjCommand; }

int KobUpdateReturnInfo(Interp* interp) {
    if (--interp->returnLevel > 0) return KOB_RETURN;
    if (interp->returnLevel < 0) Panic("KobUpdateReturnInfo: negative return level");
    interp->returnLevel = 1;
    int code = std::exchange(interp->returnCode, KOB_OK);
    if (code == KOB_ERROR) interp->flags |= ERR_INFO_APPENDED;
    return code;
}
