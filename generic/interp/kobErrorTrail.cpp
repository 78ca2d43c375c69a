// The trail that an error leaves on its way out: the lines of the error information, the error stack, and the global
// variables that show the information and the code.
#include <algorithm>
#include <cstring>

#include "base/kobSmallVector.h"
#include "execute/kobExecute.h"
#include "interp/kobCallFrame.h"
#include "interp/kobInterp.h"
#include "interp/kobNamespace.h"
#include "interp/kobResult.h"
#include "interp/kobVarTrace.h"
#include "values/kobListObj.h"

namespace {

constexpr size_t kLongestQuotedCommand = 150;

struct ErrorVar {
    const char* name;
    ObjRef Interp::*value;
    ObjRef Interp::*qualifiedName;
    Var* Interp::*record;
};

ErrorVar errorInfoVar{"errorInfo", &Interp::errorInfo, &Interp::eiVar, &Interp::errorInfoVarPtr};
ErrorVar errorCodeVar{"errorCode", &Interp::errorCode, &Interp::ecVar, &Interp::errorCodeVarPtr};

void TraceErrorVar(Interp* interp, ErrorVar* variable);

Var* LookupErrorVar(Interp* interp, const ErrorVar& variable) {
    return KobLookupVarByObjs(interp, interp->*variable.qualifiedName, nullptr, KOB_GLOBAL_ONLY, "read",
                              VarCreate::None)
        .var;
}

char* ErrorVarTrace(void* clientData, Interp* interp, const char*, const char*, int flags) {
    auto* variable = static_cast<ErrorVar*>(clientData);
    if ((flags & KOB_TRACE_REMOVED) && (flags & KOB_TRACE_UNSETS)) interp->*variable->record = nullptr;
    if (interp->flags & INTERP_DELETED) return nullptr;

    if (flags & KOB_TRACE_UNSETS) {
        if (!(flags & KOB_TRACE_REMOVED)) return nullptr;
        TraceErrorVar(interp, variable);
        // Emptying the global namespace then drops the record with its new trace, unheard; its end traces them anew.
        if (interp->globalNsPtr->flags & NS_TEARING_DOWN) interp->*variable->record = nullptr;
    } else if (interp->flags & ERR_INFO_APPENDED) {
        Kob_Obj* value = interp->*variable->value;
        if (value || !Kob_GetVarObj(interp, variable->name, nullptr, KOB_GLOBAL_ONLY)) {
            Kob_SetVarObj(interp, variable->name, nullptr, value ? value : NewObj(), KOB_GLOBAL_ONLY);
        }
    }
    return nullptr;
}

// The trace keeps the variable's record alive, and its unset is the one way for the record to go, but for the
// emptying of the global namespace (see ErrorVarTrace).
void TraceErrorVar(Interp* interp, ErrorVar* variable) {
    constexpr int flags = KOB_GLOBAL_ONLY | KOB_TRACE_READS | KOB_TRACE_UNSETS;
    interp->*variable->record = nullptr;
    Kob_UntraceVar(interp, variable->name, nullptr, flags, ErrorVarTrace, variable);
    if (Kob_TraceVar(interp, variable->name, nullptr, flags, ErrorVarTrace, variable) != KOB_OK) return;
    interp->*variable->record = LookupErrorVar(interp, *variable);
}

Var* ErrorVarRecord(Interp* interp, const ErrorVar& variable) {
    Var* known = interp->*variable.record;
    return known ? known : LookupErrorVar(interp, variable);
}

// The variable is otherwise brought up to date only when it is read, which a script's write trace would miss.
void ShowErrorInfoToTraces(Interp* interp) {
    VarTrace* newest = KobFirstVarTrace(interp, ErrorVarRecord(interp, errorInfoVar));
    if (newest && newest->traceProc != ErrorVarTrace) {
        Kob_SetVarByObjs(interp, interp->eiVar, nullptr, interp->errorInfo, KOB_GLOBAL_ONLY);
    }
}

// Counted a machine word at a time: a command may stand far into a long script.
int CountNewlines(const char* from, const char* to) {
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7F;
    constexpr uint64_t kNewlines = 0x0A0A0A0A0A0A0A0A;
    int count = 0;
    for (; to - from >= 8; from += 8) {
        uint64_t word;
        memcpy(&word, from, sizeof word);
        uint64_t x = word ^ kNewlines;  // a newline's byte is now zero, and only its high bit ends up set below
        uint64_t marks = ~(((x & kLow7) + kLow7) | x | kLow7) >> 7;
        count += static_cast<int>((marks * 0x0101010101010101) >> 56);  // adds up the bytes, each 0 or 1
    }
    return count + static_cast<int>(std::count(from, to, '\n'));
}

void LogCommandText(Interp* interp, const char* script, std::string_view command) {
    interp->errorLine = 1 + CountNewlines(script, command.data());
    ErrorLine line;
    line << (interp->errorInfo ? "\n    invoked from within\n\"" : "\n    while executing\n\"");
    line.elided(command, kLongestQuotedCommand) << "\"";
    KobAppendErrorInfo(interp, line.text());
    ShowErrorInfoToTraces(interp);
}

// An entry waits, with what it will be made of, until something asks for the error stack.
void AppendToErrorStack(Interp* interp, Kob_Obj* label, ObjSpan words) {
    interp->errorStackTail.emplace_back(label, static_cast<uint32_t>(words.size()));
    for (Kob_Obj* word : words) interp->errorStackWords.emplace_back(word);
}

// Empties the stack when this is the first entry of a new error, and says so.
bool StartErrorStack(Interp* interp) {
    if (!std::exchange(interp->resetErrorStack, false)) return false;
    KobSetErrorStack(interp, NewList());
    return true;
}

void LogFrame(Interp* interp) {
    CallFrame* frame = interp->framePtr;
    if (frame->objc == 0) return;
    if (frame != interp->varFramePtr) {
        ObjRef levels(NewInt(frame->level - interp->varFramePtr->level));
        Kob_Obj* detail = levels;
        AppendToErrorStack(interp, interp->upLiteral, {&detail, 1});
    } else if (frame != interp->rootFramePtr) {
        AppendToErrorStack(interp, interp->callLiteral, frame->words());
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
        ObjRef held(inner);
        if (inner) AppendToErrorStack(interp, interp->innerLiteral, {&inner, 1});
    }
    LogFrame(interp);
}

void KobStoreErrorVar(Interp* interp, ErrorVarKind kind, Kob_Obj* value) {
    const ErrorVar& variable = kind == ErrorVarKind::Info ? errorInfoVar : errorCodeVar;
    Var* var = interp->*variable.record;
    if (var && var->isWritable()) return var->assign(value);
    Kob_SetVarByObjs(interp, interp->*variable.qualifiedName, nullptr, value, KOB_GLOBAL_ONLY);
}

void Kob_LogCommandInfo(Interp* interp, const char* script, const char* command, Kob_Size length) {
    KobLogCommandInfo(interp, script, command, length);
}

void KobAppendErrorStack(Interp* interp, const char* text, Kob_Size length) {
    if (!StartErrorStack(interp)) return;
    ObjRef held(NewString(TextView(text, length)));
    Kob_Obj* inner = held;
    AppendToErrorStack(interp, interp->innerLiteral, {&inner, 1});
}

Kob_Obj* KobErrorStack(Interp* interp) {
    if (interp->errorStackTail.empty()) return interp->errorStack;
    SmallVector<Kob_Obj*, 16> entries;
    ObjSpan words = Borrow(interp->errorStackWords);
    for (auto [label, count] : interp->errorStackTail) {
        Kob_Obj* detail = words[0];
        if (label == interp->callLiteral) IncrRef(detail = NewList(words.first(count)));
        entries.append({{label, detail}});
        words = words.subspan(count);
    }
    ObjSpan added(entries.data(), static_cast<size_t>(entries.size()));
    if (ListLength(nullptr, interp->errorStack).value_or(1) == 0) {
        interp->errorStack = NewList(added);
    } else {
        if (IsShared(interp->errorStack)) interp->errorStack = Kob_DuplicateObj(interp->errorStack);
        KobListObjAppendElements(nullptr, interp->errorStack, added);
    }
    for (size_t i = 0; i < added.size(); i += 2) {
        if (added[i] == interp->callLiteral) DecrRef(added[i + 1]);  // the stack holds them now
    }
    interp->errorStackTail.clear();
    interp->errorStackWords.clear();
    return interp->errorStack;
}

void KobSetErrorStack(Interp* interp, Kob_Obj* stack) {
    interp->errorStackTail.clear();
    interp->errorStackWords.clear();
    interp->errorStack = stack;
}
