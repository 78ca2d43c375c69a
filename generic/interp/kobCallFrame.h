// Call frames: the scopes that commands run in, and the levels that name them.
//
// The interpreter's framePtr is the frame that is executing and varFramePtr the one that names are resolved in; they
// differ only under `uplevel` and its like.
#pragma once

#include "interp/kobNamespace.h"

struct LocalCache;
struct Proc;

// The kinds of frame. The object system adds others, so test the bit that matters.
inline constexpr uint32_t FRAME_IS_PROC = 0x1;
inline constexpr uint32_t FRAME_IS_LAMBDA = 0x2;  // the lambda is objv[1]
inline constexpr uint32_t FRAME_IS_METHOD = 0x4;

struct Kob_CallFrame {
    Namespace* nsPtr;
    Var* compiledLocals;
    LocalCache* localCachePtr;  // the names of the compiled locals; one reference
    uint32_t isProcCallFrame;
    Kob_Size numCompiledLocals;
    Kob_Size level;  // one more than callerVarPtr's; 0 for the root frame
    Kob_Size objc;   // the words of the call, when the frame stands for one
    Kob_Obj* const* objv;
    CallFrame* callerPtr;     // framePtr when this frame was pushed
    CallFrame* callerVarPtr;  // varFramePtr then
    Proc* procPtr;
    VarTable* varTablePtr;  // locals created by name; made on first need
    void* clientData;       // the object system's
    Kob_Obj* tailcallPtr;   // one reference

    bool isProc() const { return isProcCallFrame & FRAME_IS_PROC; }
    ObjSpan words() const { return {objv, static_cast<size_t>(objc)}; }
};

// Makes a frame current that is already filled in, but for its level and its callers.
void KobLinkCallFrame(Interp* interp, CallFrame* frame);

// Fills a frame and makes it current. A null namespace means the current one. Both return KOB_OK.
int KobPushCallFrame(Interp* interp, CallFrame* frame, Namespace* ns, uint32_t kind);
int KobPushStackFrame(Interp* interp, CallFrame** frame, Namespace* ns, uint32_t kind);  // on the evaluation stack

// Leaves the executing frame: unsets its variables, finishes a deletion of its namespace, and passes on its tail call.
void KobPopCallFrame(Interp* interp);
void KobPopStackFrame(Interp* interp);

// Runs a scope in a namespace.
class [[nodiscard]] NamespaceScope {
public:
    NamespaceScope(Interp* interp, Namespace* ns) : interp_(interp) { KobPushCallFrame(interp, &frame_, ns, 0); }
    NamespaceScope(const NamespaceScope&) = delete;
    NamespaceScope& operator=(const NamespaceScope&) = delete;
    ~NamespaceScope() { KobPopCallFrame(interp_); }

private:
    Interp* interp_;
    CallFrame frame_;
};

// The frame that a word such as "1" or "#0" names. Returns 1; 0 when the word is null or no level, and the caller's
// frame was taken instead; or -1 with the error "bad level".
int KobGetFrameFromObj(Interp* interp, Kob_Obj* level, CallFrame** frame);
int KobGetFrameFromText(Interp* interp, const char* level, CallFrame** frame);

// The frame of an absolute level, seen from the variable frame; else null.
CallFrame* KobFrameAtLevel(Interp* interp, Kob_WideInt level);

// The "bad level" error. Returns KOB_ERROR.
int KobBadLevel(Interp* interp, std::string_view word);

// The words of the call at the level that `info level` is given, as a new list; null after an error. The command and
// its instruction report a bad level under different error codes, whose third word is `kind`.
Kob_Obj* KobCallWordsAtLevel(Interp* interp, Kob_Obj* level, std::string_view kind = "LEVEL");

// Adds a failed command to the error information and the error stack, unless the error is already logged. The engine
// also gives the failing instruction and the top of its operand stack; `command` may then be null.
void KobLogCommandInfo(Interp* interp, const char* script, const char* command, Kob_Size length,
                       const uint8_t* pc = nullptr, Kob_Obj** top = nullptr);

// Makes reading ::errorInfo and ::errorCode give the interpreter's present ones, for as long as the variables exist.
void KobTraceErrorVars(Interp* interp);

// Stores a value into ::errorInfo or ::errorCode, as the reset does.
enum class ErrorVarKind { Info, Code };
void KobStoreErrorVar(Interp* interp, ErrorVarKind kind, Kob_Obj* value);

// The error stack, with every entry logged so far; and its replacement by another list.
Kob_Obj* KobErrorStack(Interp* interp);

// The type of an error stack whose entries still wait, which the interpreter holds until something reads the stack.
// A value of it is always a list of even length; its text, or a read of it as a list, makes it that list.
extern const Kob_ObjType kobErrorStackType;

// Makes such a value the list that it stands for, in place.
void KobMakeErrorStackList(Kob_Obj* stack);
void KobSetErrorStack(Interp* interp, Kob_Obj* stack);

// Begins the error stack with the text of a command, unless it has begun.
void KobAppendErrorStack(Interp* interp, const char* text, Kob_Size length);
