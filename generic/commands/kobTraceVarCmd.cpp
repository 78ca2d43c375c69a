// The variable traces of the trace command: each runs a script with the variable's names and the operation appended.
#include "base/kobDString.h"
#include "commands/kobVarCmds.h"
#include "interp/kobExecEnv.h"
#include "interp/kobVarTrace.h"
#include "values/kobChoice.h"
#include "values/kobListObj.h"

namespace {

constexpr auto kOperations = Choices<int>(
    {{"array", KOB_TRACE_ARRAY}, {"read", KOB_TRACE_READS}, {"unset", KOB_TRACE_UNSETS}, {"write", KOB_TRACE_WRITES}});

// The record of one variable trace, owned by that trace from the moment it is registered.
struct ScriptTrace {
    int operations;
    std::string command;

    // Removal relies on this: a trace is found only if both its operations and its script are the
    // same, so `read` alone doesn't match a trace on {read write}.
    bool operator==(const ScriptTrace&) const = default;

    // Every trace is one on unsets too, so that the variable counts as traced until it goes.
    int registeredFlags() const { return operations | KOB_TRACE_UNSETS | KOB_TRACE_RESULT_OBJECT; }
};

// Runs the script for one access. It returns null if there is nothing to report, and otherwise the
// error that the script left.
char* TraceVarScriptProc(void* clientData, Interp* interp, const char* name1, const char* name2, int flags) {
    auto* trace = static_cast<ScriptTrace*>(clientData);
    // Since registeredFlags adds unsets to each trace, this is also called for unsets that the
    // user didn't ask for. The mask makes those 0, and the script isn't run.
    int operation = flags & trace->operations;
    if (!operation || trace->command.empty() || Kob_InterpDeleted(interp) || Kob_LimitExceeded(interp)) return nullptr;

    DString script(trace->command);
    // With the script `log`, writing element k of array a runs `log a k write`.
    script.appendElement(name1).appendElement(Text(name2)).append(' ').append(kOperations.nameOf(operation));

    // Unset traces run even in a coroutine that is being killed.
    bool& rewind = interp->execEnvPtr->rewind;
    ScopedValue keepRunning(rewind, rewind && operation != KOB_TRACE_UNSETS);
    if (Kob_EvalScript(interp, script.c_str(), script.size(), 0) == KOB_OK) return nullptr;
    // The pointer is really an object, as KOB_TRACE_RESULT_OBJECT announces at registration.
    // Releasing the reference hands it over to the caller.
    return reinterpret_cast<char*>(ObjRef(interp->objResultPtr).release());
}

// From the words of `trace add|remove variable name opList command`.
std::optional<ScriptTrace> ParseTrace(Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 6) return Usage(interp, 3, objv, "name opList command");
    auto words = ListElements(interp, objv[4]);
    if (!words) return std::nullopt;
    // Without operations the script would have nothing to run for, so an empty list is an error
    // and not a trace that does nothing.
    if (words->empty()) {
        return Fail(interp, {"KOB", "OPERATION", "TRACE", "NOOPS"},
                    "bad operation list \"\": must be one or more of array, read, unset, or write");
    }

    ScriptTrace trace{0, std::string(Str(objv[5]))};
    for (Kob_Obj* word : *words) {
        auto operation = Choose(interp, word, kOperations, "operation", KOB_INDEX_EXACT);
        if (!operation) return std::nullopt;
        // Naming an operation twice sets the same bit, so {read read} equals {read} when a trace
        // is looked for.
        trace.operations |= *operation;
    }
    return trace;
}

// Newest first.
std::vector<ScriptTrace*> ScriptTracesOf(Interp* interp, Kob_Obj* name) {
    std::vector<ScriptTrace*> traces;
    // Creates nothing, so asking about a variable that doesn't exist doesn't bring it into being.
    Var* var = KobLookupVarByObjs(interp, name, nullptr, 0, "trace", VarCreate::None).var;
    for (VarTrace* trace = KobFirstVarTrace(interp, var); trace; trace = trace->nextPtr) {
        // Traces with another procedure keep something else in clientData, so they are left out
        // before the cast.
        if (trace->traceProc == TraceVarScriptProc) traces.push_back(static_cast<ScriptTrace*>(trace->clientData));
    }
    return traces;
}

// The newest of the variable's script traces that is the one wanted.
ScriptTrace* FindScriptTrace(Interp* interp, Kob_Obj* name, const ScriptTrace& wanted) {
    Var* var = KobLookupVarByObjs(interp, name, nullptr, 0, "trace", VarCreate::None).var;
    for (VarTrace* trace = KobFirstVarTrace(interp, var); trace; trace = trace->nextPtr) {
        auto* script = static_cast<ScriptTrace*>(trace->clientData);
        // The procedure has to be tested first: only then does the pointer lead to a ScriptTrace
        // that can be compared.
        if (trace->traceProc == TraceVarScriptProc && *script == wanted) return script;
    }
    return nullptr;
}

// The order is fixed, so a trace added with {write read} is described as {read write}.
Kob_Obj* NewOperationList(int operations) {
    Kob_Obj* list = NewList();
    for (int operation : {KOB_TRACE_ARRAY, KOB_TRACE_READS, KOB_TRACE_WRITES, KOB_TRACE_UNSETS}) {
        if (operations & operation) ListAppend(list, kOperations.nameOf(operation));
    }
    return list;
}

}  // namespace

int KobTraceAddVariable(Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    auto parsed = ParseTrace(interp, objc, objv);
    if (!parsed) return KOB_ERROR;

    // On the heap because it has to outlast this call. Once registered, it is deleted through
    // freeTrace.
    auto* trace = new ScriptTrace(std::move(*parsed));
    Kob_FreeProc* freeTrace = [](void* record) { delete static_cast<ScriptTrace*>(record); };
    int code =
        KobTraceVarEx(interp, CStr(objv[3]), nullptr, {TraceVarScriptProc, trace, trace->registeredFlags(), freeTrace});
    // No trace took the record over, so it still belongs to this function.
    if (code != KOB_OK) delete trace;
    return code;
}

int KobTraceRemoveVariable(Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    auto wanted = ParseTrace(interp, objc, objv);
    if (!wanted) return KOB_ERROR;

    // Without a match nothing happens, and the command still succeeds.
    if (ScriptTrace* trace = FindScriptTrace(interp, objv[3], *wanted)) {
        // The flags are worked out from the record again, so that they equal those it was
        // registered with, the added unsets included.
        Kob_UntraceVar(interp, CStr(objv[3]), nullptr, trace->registeredFlags(), TraceVarScriptProc, trace);
    }
    return KOB_OK;
}

int KobTraceInfoVariable(Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 4) return Usage(interp, 3, objv, "name");
    Kob_Obj* result = NewList();
    // Each trace becomes a pair of its operations and its script, such as {read write} and log.
    for (ScriptTrace* trace : ScriptTracesOf(interp, objv[3])) {
        ListAppend(result, NewList({NewOperationList(trace->operations), NewString(trace->command)}));
    }
    return Succeed(interp, result);
}
