// Procedures and lambdas: a body compiled on first use, run in a frame whose variables the compiler has numbered.
#pragma once

#include <memory>

#include "interp/kobCallFrame.h"
#include "interp/kobCmdName.h"

struct ByteCode;
struct CmdFrame;

extern const Kob_ObjType kobProcBodyType;

// The flags of a compiled local.
inline constexpr uint32_t VAR_ARGUMENT = 0x100;
inline constexpr uint32_t VAR_TEMPORARY = 0x200;
inline constexpr uint32_t VAR_IS_ARGS = 0x400;
inline constexpr uint32_t VAR_RESOLVED = 0x8000;

struct ResolvedVarDeleter {
    void operator()(ResolvedVarInfo* info) const { info->deleteProc ? info->deleteProc(info) : Kob_Free(info); }
};

// One variable of a body. Its place in Proc::locals is its index in the frame.
struct CompiledLocal {
    ObjRef name;  // null for a temporary
    uint32_t flags = 0;
    ObjRef defValuePtr = nullptr;  // of an argument
    std::unique_ptr<ResolvedVarInfo, ResolvedVarDeleter> resolveInfo = nullptr;
};

uint64_t KobNextLocalCacheSerial();

// The names of the locals of one compilation of a body, shared by its code and its frames, which outlive a
// recompilation. Other code that was compiled in such a frame holds it too.
struct LocalCache {
    int32_t refCount = 0;
    std::vector<ObjRef> names;  // null for temporaries
    // Tells this cache from every other that there has been, so that a name may remember that it is none of these.
    uint64_t serial = KobNextLocalCacheSerial();

    // The index of the local of that name, or -1.
    Kob_Size find(std::string_view name) const;
};

void KobFreeLocalCache(LocalCache* cache);

KOB_INLINE void KobReleaseLocalCache(LocalCache* cache) {
    if (--cache->refCount == 0) [[unlikely]]
        KobFreeLocalCache(cache);
}

struct BodyLocation;

struct Proc {
    Interp* iPtr = nullptr;
    int32_t refCount = 1;       // the owning command or value, and each running call
    Kob_Size numArgs = 0;       // the first locals are the formal arguments
    bool takesArgs = false;     // the last of them collects the remaining words
    Kob_Size exactWords = 0;    // the words that bind one to each argument, as most calls pass; -1 with "args"
    Command* cmdPtr = nullptr;  // null for lambdas and methods, and once the command is deleted
    ObjRef bodyPtr;             // its internal form is the bytecode
    std::vector<CompiledLocal> locals;
    BodyLocation* location = nullptr;  // owned; when the body is known to come from a file
    // A lambda's: the namespace that apply last found by the lambda's name, which the name still gives while that
    // namespace is not being deleted. A procedure that a compiled body value holds may serve several lambdas, with
    // other names, and keeps none.
    NamespaceRef home;
    bool homeless = false;

    std::span<const CompiledLocal> arguments() const { return {locals.data(), static_cast<size_t>(numArgs)}; }
};

// Makes a procedure, with one reference for the caller. The namespace is not used; the name is for messages.
int KobCreateProc(Interp* interp, Namespace* ns, const char* name, Kob_Obj* arguments, Kob_Obj* body, Proc** proc);
void KobFreeProc(Proc* proc);

KOB_INLINE void KobReleaseProc(Proc* proc) {
    if (--proc->refCount == 0) [[unlikely]]
        KobFreeProc(proc);
}

using ProcRef = Ref<Proc, KobReleaseProc>;

// The delete procedure of a procedure's command: drops the owner's reference.
void KobProcDeleteProc(void* proc);

// Notes where the body lies, when it is word `word` (negative: the last) of a running command that comes from a file.
void KobRecordBodyLocation(Interp* interp, Proc* proc, Kob_Size word);

// That place as a command frame of one word, for the compiler; or null.
CmdFrame* KobFindEntryClientData(Proc* proc);

// A value that stands for a compiled procedure, and may be given to KobCreateProc as the body.
Kob_Obj* KobNewProcBodyObj(Proc* proc);
bool KobIsProcBodyObj(const Kob_Obj* value);

// The procedure that a command (which may be null) is, or imports; else null.
Proc* KobGetProcFromCommand(Command* command);
Proc* KobFindProc(Interp* interp, const char* name);

// The procedure of a lambda expression, and the name of its namespace; both belong to the value's internal form.
Proc* KobGetLambdaFromObj(Interp* interp, Kob_Obj* lambda, Kob_Obj** namespaceName);

// The procedure of a value that has been read as a lambda expression in this interpreter already; else null, and
// nothing has changed.
Proc* KobReadLambda(Interp* interp, Kob_Obj* lambda);

// Compiles the body for the namespace, unless its code is current. The two texts are not used.
int KobCompileProcBody(Interp* interp, Proc* proc, Kob_Obj* body, Namespace* ns, const char* description = nullptr,
                       const char* name = nullptr);

// Adds the line that says in which body an error arose. The frame is still the executing one.
using ProcErrorProc = void(Interp* interp, Kob_Obj* name);

// One call of a body. The words and the name must last until it completes.
struct ProcCall {
    Proc* proc;
    Namespace* ns;
    uint32_t frameKind;
    Kob_Size skip;  // how many of the words precede the arguments
    Kob_Size objc;
    Kob_Obj* const* objv;
    Kob_Obj* name;
    ProcErrorProc* errorProc;
    void* clientData = nullptr;  // for the frame
};

// Compiles the body if need be, pushes its frame and locals in one piece, binds the arguments and schedules the body.
int KobNRCallProc(Interp* interp, const ProcCall& call);

// The same in two steps, for a caller with something to do in between: the executing frame comes from
// KobPushStackFrame, has its words and its procedure, whose body is compiled, and is popped when the call completes.
int KobNRRunProcBody(Interp* interp, Kob_Obj* name, Kob_Size skip, ProcErrorProc* errorProc);

// The procedures of a procedure's command, whose client data is the Proc.
Kob_ObjCmdProc ProcObjCommand, KobNRInvokeProc;
Kob_ObjCmdProc* KobGetProcCommandProc();
Kob_ObjCmdProc* KobGetProcCommandNRProc();

// apply lambdaExpr ?arg ...?: calls the lambda expression with the words after it.
Kob_ObjCmdProc KobNRApplyCmd;

// Whether the word names a command that runs a body, a procedure's or apply, as far as can be told without looking it
// up.
KOB_INLINE bool KobMayNameProc(const Kob_Obj* word) {
    if (!HasType(word, kobCmdNameType)) return false;
    Kob_ObjCmdProc* proc = Rep<ResolvedCmdName>(word)->cmdPtr->nreProc;
    return proc == KobNRInvokeProc || proc == KobNRApplyCmd;
}

// For the instruction loop, which begins a body itself instead of scheduling it. Whether a call with `count` arguments
// may go that way in `ns`: the body is compiled and current there, and the words are right for its arguments.
bool KobBodyIsReady(Interp* interp, const Proc* proc, Namespace* ns, Kob_Size count);

// Then KobNRCallProc, but for the scheduling, in two steps for a caller that keeps a record beside the frame: the
// frame, its locals, the record's `recordBytes` and the body's run are one piece of the evaluation stack. The first
// pushes the frame and answers the record's room, where the caller makes the record and gives the frame its client
// data; the second readies the frame and answers the run, which is ready to begin, with `ending` to follow it. The
// ending finds a CallRunEnding in its data words. It makes the body's code that of the call (KobFinishBodyCode), pops
// the frame (KobPopBodyFrame), does what the record needs while it is still there, and then frees the piece (StackFree
// of the frame).
struct CallRunEnding {
    void* clientData;  // the frame's
    Kob_Obj* name;
    ProcErrorProc* errorProc;
};
void* KobPushBodyFrame(Interp* interp, const ProcCall& call, size_t recordBytes);
void* KobBeginCallRun(Interp* interp, const ProcCall& call, size_t recordBytes, Kob_NRPostProc* ending);

// The code of a call whose body completed with `code`, which is not KOB_OK, as a body's ending makes it while the
// body's frame is still executing: a return leaves a level, break and continue are errors, and an error gets its line.
int KobFinishBodyCode(Interp* interp, int code, Kob_Obj* name, ProcErrorProc* errorProc);

// The same for the command of a procedure, when a call of it with these words may go that way (KobBodyIsReady) and
// an earlier call has measured the body: the command is started as KobBeginEnteredCommand starts it. Else null, and
// nothing has changed.
void* KobEnterProcIfReady(Interp* interp, Proc* proc, Kob_Size objc, Kob_Obj* const objv[]);

// The same for apply, when its lambda expression has been read already, and its namespace found.
void* KobEnterLambdaIfReady(Interp* interp, Kob_Size objc, Kob_Obj* const objv[]);

// The ending of such a run. For a body that completes normally, it only pops the frame (KobPopProcFrame), which its
// caller may do in its place.
int KobEndProcBody(void* data[], Interp* interp, int code);

// A KOB_RETURN has left one level: the code to go on with.
int KobUpdateReturnInfo(Interp* interp);
