// The state of one interpreter. Kob_CreateInterp (in setup/) fills it, and the units of this folder each own a part.
#pragma once

#include <vector>

#include "base/kobHashTable.h"
#include "compile/kobLiteral.h"
#include "values/kobObj.h"

using Interp = Kob_Interp;
using Namespace = Kob_Namespace;
using CallFrame = Kob_CallFrame;

struct ActiveVarTrace;
struct CancelRequest;
struct CmdFrame;
struct ContLineLoc;
struct DirectWords;
struct ExecEnv;
struct InterpInfo;
struct InterpTrace;
struct KobHandle;
struct LimitHandler;
struct NRE_callback;
struct PackageTable;
struct Proc;
struct ResolverScheme;
struct ScriptLimitCallback;
struct Var;

enum InterpFlag : uint32_t {
    INTERP_DELETED = 0x1,
    ERR_ALREADY_LOGGED = 0x4,  // the error information already names the command that failed
    INTERP_DEBUG_FRAME = 0x10,
    INTERP_NO_INLINE = 0x20,  // compile procedures are not used
    RAND_SEED_INITIALIZED = 0x40,
    INTERP_SAFE = 0x80,
    INTERP_TRACE_IN_PROGRESS = 0x200,
    INTERP_ALTERNATE_USAGE = 0x400,  // the next usage message is appended to the result after " or "
    ERR_INFO_APPENDED = 0x800,       // the next reset copies the error information and code into their variables
    CANCELED = 0x1000,
    INTERP_CANCEL_FLAGS = CANCELED | uint32_t{KOB_CANCEL_UNWIND},
};

// What the next evaluation is to know about itself.
enum InterpEvalFlag : uint32_t {
    EVAL_FROM_FILE = 0x2,
    EVAL_ALLOW_EXCEPTIONS = 0x4,
    EVAL_DISCARD_RESULT = 0x40,
};

// How the words of the running command differ from those that were typed, for usage messages.
struct EnsembleRewrite {
    Kob_Obj* const* sourceObjs = nullptr;   // null while no rewrite is active
    Kob_Obj* const* spelledObjs = nullptr;  // a copy of them with abbreviations spelled out, when there were any
    Kob_Size numRemovedObjs = 0;            // leading typed words that were replaced ...
    Kob_Size numInsertedObjs = 0;           // ... by this many leading words of the running command

    // The rest is read only while a rewrite is active, and written whenever one begins.
    void end() { sourceObjs = nullptr; }
};

struct ResourceLimits {
    uint32_t active = 0;    // KOB_LIMIT_COMMANDS, KOB_LIMIT_TIME and kLimitInherited
    uint32_t exceeded = 0;  // the same bits
    uint32_t granularityTicker = 0;

    Kob_Size cmdCount = 0;
    int cmdGranularity = 1;
    LimitHandler* cmdHandlers = nullptr;

    Kob_Time time{};
    int timeGranularity = 10;
    LimitHandler* timeHandlers = nullptr;
    Kob_TimerToken timeEvent = 0;  // the timer that fires at the time limit

    ScriptLimitCallback* callbacks = nullptr;  // those that this interpreter put on the limits of others

    int64_t chargedCount = 0;  // the value of the command counter when it was last added to those of the ancestors
};

struct AssocData {
    Kob_InterpDeleteProc* deleteProc;
    void* clientData;
};

struct Kob_Interp {
    // Only a static package written for the oldest interface stores anything in these two.
    char* legacyResult = nullptr;
    intptr_t legacyFreeProc = -1;
    int errorLine = 0;
    const void* interfaceTable = nullptr;

    // What every command reads is kept together.
    uint32_t flags = 0;
    uint32_t evalFlags = 0;
    ExecEnv* execEnvPtr = nullptr;
    Kob_Obj* objResultPtr = nullptr;  // never null; holds one reference
    CallFrame* framePtr = nullptr;
    CallFrame* varFramePtr = nullptr;  // differs from framePtr during uplevel
    CmdFrame* cmdFramePtr = nullptr;
    Namespace* lookupNsPtr = nullptr;           // where the next command is looked up, if not in the usual place
    NRE_callback* deferredCallbacks = nullptr;  // a command-end record that waits for the next command
    InterpTrace* tracePtr = nullptr;
    const volatile int* asyncReadyPtr = nullptr;
    int numLevels = 0;
    int maxNestingDepth = 1000;
    int64_t cmdCount = 0;
    uint32_t compileEpoch = 1;           // raised whenever compiled code may have become stale
    int driverDepth = 0;                 // callback drivers on the machine stack
    NRE_callback* driverRoot = nullptr;  // where the innermost of them stops
    int callsInUse = 0;                  // calls of the public interface that evaluate here, on the machine stack
    bool heldForCalls = false;           // deleted during one of them, and preserved until the outermost returns
    EnsembleRewrite ensembleRewrite;
    ResourceLimits limit;

    // The outcome of the last command, beyond its result. The level comes first, so that a reset stores the two as
    // one word with a short constant.
    int returnLevel = 1;
    int returnCode = KOB_OK;
    bool resetErrorStack = true;
    ObjRef returnOpts;
    ObjRef errorInfo;
    ObjRef errorCode;
    ObjRef errorStack;  // read it through KobErrorStack, which makes the list of entries that still wait
    ObjRef chanMsg;

    ObjRef emptyObjPtr;
    ObjRef eiVar;
    ObjRef ecVar;
    Var* errorInfoVarPtr = nullptr;  // the records of ::errorInfo and ::errorCode while the interpreter's own
    Var* errorCodeVarPtr = nullptr;  // traces keep them, so that the reset need not look them up by name
    ObjRef upLiteral;
    ObjRef callLiteral;
    ObjRef innerLiteral;

    Namespace* globalNsPtr = nullptr;
    std::vector<Namespace*> pathTargets;  // the namespaces that are on some command path, each once
    CallFrame* rootFramePtr = nullptr;
    HashTable<std::string_view, Command*> hiddenCmdTable;
    ResolverScheme* resolverPtr = nullptr;

    // The compiler's context.
    LiteralTable literalTable;
    void (*optimizer)(CompileEnv& env) = nullptr;
    Proc* compiledProcPtr = nullptr;
    const CmdFrame* invokeCmdFramePtr = nullptr;
    int invokeWord = 0;

    // Where the text being evaluated comes from.
    ObjRef scriptFile;
    const ContLineLoc* scriptContLineInfo = nullptr;
    DirectWords* directWords = nullptr;

    Kob_HashTable varTraces;  // a traced variable's record to its first trace
    ActiveVarTrace* activeVarTracePtr = nullptr;
    int tracesForbiddingInline = 0;

    KobHandle* handle = nullptr;
    HashTable<std::string_view, AssocData> assocData;
    PackageTable* packages = nullptr;
    InterpInfo* interpInfo = nullptr;
    CancelRequest* asyncCancel = nullptr;
    int32_t randSeed = 0;
};
