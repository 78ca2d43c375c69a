// The trail that an error leaves on its way out: the lines of the error information, the error stack, and the global
// variables that show the information and the code.
#include <algorithm>

#include "execute/kobExecute.h"
#include "interp/kobCallFrame.h"
#include "interp/kobInterp.h"
#include "interp/kobVarTrace.h"
#include "values/kobListObj.h"

namespace {

constexpr size_t kLongestQuotedCommand = 150;

struct ErrorVar {
    const char* name;
    ObjRef Interp::*value;
};

ErrorVar errorInfoVar{"errorInfo", &Interp::errorInfo};
ErrorVar errorCodeVar{"errorCode", &Interp::errorCode};

void TraceErrorVar(Interp* interp, ErrorVar* variable);

char* ErrorVarTrace(void* clientData, Interp* interp, const char*, const char*, int flags) {
    auto* variable = static_cast<ErrorVar*>(clientData);
    if (interp->flags & INTERP_DELETED) return nullptr;

    if (flags & KOB_TRACE_UNSETS) {
        if (flags & KOB_TRACE_REMOVED) TraceErrorVar(interp, variable);
    } else if (interp->flags & ERR_INFO_APPENDED) {
        Kob_Obj* value = interp->*variable->value;
        if (value || !Kob_GetVarObj(interp, variable->name, nullptr, KOB_GLOBAL_ONLY)) {
            Kob_SetVarObj(interp, variable->name, nullptr, value ? value : NewObj(), KOB_GLOBAL_ONLY);
        }
    }
    return nullptr;
}

void TraceErrorVar(Interp* interp, ErrorVar* variable) {
    constexpr int flags = KOB_GLOBAL_ONLY | KOB_TRACE_READS | KOB_TRACE_UNSETS;
    Kob_UntraceVar(interp, variable->name, nullptr, flags, ErrorVarTrace, variable);
    Kob_TraceVar(interp, variable->name, nullptr, flags, ErrorVarTrace, variable);
}

// The variable is otherwise brought up to date only when it is read, which a script's write trace would miss.
void ShowErrorInfoToTraces(Interp* interp) {
    Var* var = KobLookupVarByObjs(interp, interp->eiVar, nullptr, KOB_GLOBAL_ONLY, "read", VarCreate::None).var;
    VarTrace* newest = KobFirstVarTrace(interp, var);
    if (newest && newest->traceProc != ErrorVarTrace) {
        Kob_SetVarByObjs(interp, interp->eiVar, nullptr, interp->errorInfo, KOB_GLOBAL_ONLY);
    }
}

void LogCommandText(Interp* interp, const char* script, std::string_view command) {
    interp->errorLine = 1 + static_cast<int>(std::count(script, command.data(), '\n'));
    AddErrorLine(interp, "%s\n\"%s\"", interp->errorInfo ? "invoked from within" : "while executing",
                 Elide(command, kLongestQuotedCommand));
    ShowErrorInfoToTraces(interp);
}

void AppendToErrorStack(Interp* interp, Kob_Obj* label, Kob_Obj* detail) {
    if (IsShared(interp->errorStack)) interp->errorStack = Kob_DuplicateObj(interp->errorStack);
    ListAppend(interp->errorStack, label);
    ListAppend(interp->errorStack, detail);
}

// Empties the stack when this is the first entry of a new error, and says so.
bool StartErrorStack(Interp* interp) {
    if (!std::exchange(interp->resetErrorStack, false)) return false;
    interp->errorStack = NewList();
    return true;
}

void LogFrame(Interp* interp) {
    CallFrame* frame = interp->framePtr;
    if (frame->objc == 0) return;
    if (frame != interp->varFramePtr) {
        AppendToErrorStack(interp, interp->upLiteral, NewInt(frame->level - interp->varFramePtr->level));
    } else if (frame != interp->rootFramePtr) {
        AppendToErrorStack(interp, interp->callLiteral, NewList(frame->words()));
    }
}

}  // namespace

void KobTraceErrorVars(Interp* interp) {
    TraceErrorVar(interp, &errorInfoVar);
    TraceErrorVar(interp, &errorCodeVar);
}

void KobLogCommandInfo(Interp* interp, const char* script, const char* command, Kob_Size length, const uint8_t* pc,
                       Kob_Obj** top) {
    if (interp->flags & ERR_ALREADY_LOGGED) return;
    if (command) LogCommandText(interp, script, TextView(command, length));

    if (StartErrorStack(interp)) {
        Kob_Obj* inner = pc ? InnerContext(interp, pc, top) : command ? NewString(TextView(command, length)) : nullptr;
        if (inner) AppendToErrorStack(interp, interp->innerLiteral, inner);
    }
    LogFrame(interp);
}

void Kob_LogCommandInfo(Interp* interp, const char* script, const char* command, Kob_Size length) {
    KobLogCommandInfo(interp, script, command, length);
}

void KobAppendErrorStack(Interp* interp, const char* text, Kob_Size length) {
    if (StartErrorStack(interp)) AppendToErrorStack(interp, interp->innerLiteral, NewString(TextView(text, length)));
}
