// The trace command, and the scripts that it puts on commands. Those on variables have a file of their own.
//
// Stepping through a command is an interpreter trace that exists from the moment it is entered until it is left.
#include "commands/kobTraceCmd.h"

#include "base/kobDString.h"
#include "commands/kobVarCmds.h"
#include "interp/kobCommandTrace.h"
#include "values/kobChoice.h"
#include "values/kobListObj.h"

namespace {

constexpr auto kExecutionOperations = Choices<int>({{"enter", KOB_TRACE_ENTER_EXEC},
                                                    {"leave", KOB_TRACE_LEAVE_EXEC},
                                                    {"enterstep", TRACE_ENTER_STEP},
                                                    {"leavestep", TRACE_LEAVE_STEP}});
constexpr auto kCommandOperations = Choices<int>({{"delete", KOB_TRACE_DESTROYED}, {"rename", KOB_TRACE_RENAME}});

// Each step operation is its plain one, shifted.
constexpr int kStepShift = 2;
constexpr int kSteps = TRACE_ENTER_STEP | TRACE_LEAVE_STEP;

// What one execution or command trace carries. The registered trace owns the first reference,
// given up in ForgetScriptTrace, and a running execution script holds another.
struct ScriptTrace {
    Interp* interp;
    int operations;
    std::string script;
    // Null while nothing is stepped through. There is at most one, however deeply the command
    // calls itself.
    InterpTrace* stepTrace = nullptr;
    std::string startCmdText;  // of the call that is being stepped through
    // Set while the trace's own script runs, so that the commands in it don't set off the same
    // trace again.
    bool running = false;
    int refCount = 1;
};

void ReleaseScriptTrace(ScriptTrace* trace) {
    if (--trace->refCount == 0) delete trace;
}

// The field is cleared before the trace is deleted, so a call that comes back here meanwhile finds
// nothing left to delete.
void StopStepping(ScriptTrace* trace) {
    if (trace->stepTrace) Kob_DeleteTrace(trace->interp, std::exchange(trace->stepTrace, nullptr));
}

// Runs when the command trace is freed. Stepping has to end first, because the interpreter trace
// holds a bare pointer to this record.
void ForgetScriptTrace(void* clientData) {
    auto* trace = static_cast<ScriptTrace*>(clientData);
    StopStepping(trace);
    ReleaseScriptTrace(trace);
}

bool MayRunScripts(Interp* interp) { return !Kob_InterpDeleted(interp) && !Kob_LimitExceeded(interp); }

// Shared by plain and step traces. The operation passed in is the one that the user named, perhaps
// a step, while event.operation is the plain one.
int RunExecutionScript(ScriptTrace* trace, int operation, const ExecutionEvent& event) {
    Interp* interp = trace->interp;
    // TraceExecutionProc calls this for either operation, whether or not the user asked for it, so
    // an unwanted one has to count as success.
    if (!(trace->operations & operation) || !MayRunScripts(interp)) return KOB_OK;

    DString script(trace->script);
    // The traced command goes in as one element. With the script `log`, entering `set x 1` runs
    // `log {set x 1} enter`, and leaving it runs `log {set x 1} 0 1 leave`, with the code and the
    // result before the operation.
    script.appendElement(Str(ObjRef(NewList(event.words))));
    // Tests the plain operation, so leavestep gets the code and the result as well.
    if (event.operation == KOB_TRACE_LEAVE_EXEC) {
        script.appendElement(std::to_string(event.code)).appendElement(Str(interp->objResultPtr));
    }
    script.appendElement(kExecutionOperations.nameOf(operation));

    // The script may remove this very trace, which drops the trace's own reference. This one keeps
    // the record until the function returns, and it must be declared before `running`, whose
    // destructor still writes to the record.
    Ref<ScriptTrace, ReleaseScriptTrace> held(trace);
    ScopedValue running(trace->running, true);
    ScopedValue rewrite(interp->ensembleRewrite, {});
    // Only the call that set the flag clears it. A nested one would otherwise clear it while the
    // outer script is still running.
    bool outermost = !(interp->flags & INTERP_TRACE_IN_PROGRESS);
    interp->flags |= INTERP_TRACE_IN_PROGRESS;
    int code = Kob_EvalScript(interp, script.c_str(), script.size(), 0);
    if (outermost) interp->flags &= ~INTERP_TRACE_IN_PROGRESS;
    return code;
}

// Called for the commands run within the traced one. Shifting turns the plain operation into its
// step form, so KOB_TRACE_ENTER_EXEC is looked up and reported as enterstep.
int TraceStepProc(void* clientData, Interp*, const ExecutionEvent& event) {
    auto* trace = static_cast<ScriptTrace*>(clientData);
    return trace->running ? KOB_OK : RunExecutionScript(trace, event.operation << kStepShift, event);
}

// Called on entering and leaving the traced command itself. It runs the plain script and also
// starts and ends the stepping, which is why it has work to do even for a trace with step
// operations alone.
int TraceExecutionProc(void* clientData, Interp* interp, const ExecutionEvent& event) {
    auto* trace = static_cast<ScriptTrace*>(clientData);
    if (trace->running) return KOB_OK;
    bool entering = event.operation == KOB_TRACE_ENTER_EXEC;
    // Only leaving a call with the text that began the stepping ends it, so an inner call with
    // other arguments leaves it going. It ends before the leave script runs.
    if (!entering && trace->startCmdText == event.text) StopStepping(trace);

    int code = RunExecutionScript(trace, event.operation, event);
    // Stepping begins only once the enter script has succeeded. An inner call finds stepTrace set
    // and neither replaces it nor changes startCmdText.
    if (code == KOB_OK && entering && (trace->operations & kSteps) && !trace->stepTrace) {
        trace->startCmdText = event.text;
        // The interpreter trace knows only plain operations, so the step bits are shifted back:
        // enterstep alone asks for KOB_TRACE_ENTER_EXEC.
        int flags = (trace->operations & kSteps) >> kStepShift;
        trace->stepTrace = KobCreateExecutionTrace(interp, flags, TraceStepProc, trace, nullptr);
    }
    return code;
}

// Renaming `a` to `b` under the script `log` runs `log a b rename`. The record is not read again
// once the script has begun, since that may remove the trace.
void TraceCommandProc(void* clientData, Interp* interp, const char* oldName, const char* newName, int flags) {
    if (!MayRunScripts(interp)) return;
    DString script(static_cast<ScriptTrace*>(clientData)->script);
    script.appendElement(oldName).appendElement(Text(newName));
    script += flags & KOB_TRACE_RENAME ? " rename" : " delete";
    // The code is dropped, so a failing script can't stop the renaming or the deletion.
    Kob_EvalScript(interp, script.c_str(), script.size(), 0);
}

// A command's list may hold traces of other kinds. The procedure serves as the tag that says
// whether clientData is a ScriptTrace, and so execution traces are registered with it too.
const ScriptTrace* ScriptOf(const CommandTrace* trace) {
    return trace->traceProc == TraceCommandProc ? static_cast<ScriptTrace*>(trace->clientData) : nullptr;
}

enum class Action { Add, Info, Remove };
enum class TraceType { Execution, Command, Variable };

std::optional<int> ReadOperations(Interp* interp, Kob_Obj* list, TraceType type) {
    auto names = ListElements(interp, list);
    if (!names) return std::nullopt;
    bool execution = type == TraceType::Execution;
    // An empty list would make a trace that nothing sets off, so it is refused here, where the
    // message can name the choices for the type.
    if (names->empty()) {
        return Fail(interp, {"KOB", "OPERATION", "TRACE", "NOOPS"},
                    "bad operation list \"\": must be one or more of %s",
                    execution ? "enter, leave, enterstep, or leavestep" : "delete or rename");
    }
    int operations = 0;
    for (Kob_Obj* name : *names) {
        auto operation = execution ? Choose(interp, name, kExecutionOperations, "operation", KOB_INDEX_EXACT)
                                   : Choose(interp, name, kCommandOperations, "operation", KOB_INDEX_EXACT);
        if (!operation) return std::nullopt;
        // Repeated names collapse into one bit, and their order is lost.
        operations |= *operation;
    }
    return operations;
}

// Lists the operations in a fixed order and not as they were given: a trace added with {leave
// enter} is described as {enter leave}.
Kob_Obj* OperationNames(int operations) {
    Kob_Obj* names = NewList();
    for (auto [name, operation] : kExecutionOperations) {
        if (operations & operation) ListAppend(names, name);
    }
    for (int operation : {KOB_TRACE_RENAME, KOB_TRACE_DESTROYED}) {
        if (operations & operation) ListAppend(names, kCommandOperations.nameOf(operation));
    }
    return names;
}

// trace info execution|command name
int DescribeTraces(Interp* interp, TraceType type, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 4) return Usage(interp, 3, objv, "name");
    Command* command = Kob_FindCommand(interp, CStr(objv[3]), nullptr, KOB_LEAVE_ERR_MSG);
    if (!command) return KOB_ERROR;

    Kob_Obj* list = NewList();
    for (const CommandTrace* trace = command->tracePtr; trace; trace = trace->nextPtr) {
        const ScriptTrace* script = ScriptOf(trace);
        // Both types share the command's list, so the execution bits decide which traces belong to
        // the question asked.
        if (!script || bool(script->operations & TRACE_ANY_EXEC) != (type == TraceType::Execution)) continue;
        ListAppend(list, NewList({OperationNames(script->operations), NewString(script->script)}));
    }
    return Succeed(interp, list);
}

void AddScriptTrace(Interp* interp, Command* command, int operations, std::string_view script) {
    // The new record starts with one reference, which belongs to the trace and goes when freeProc
    // is called. A command trace gets no executionProc.
    KobAddCommandTrace(interp, command,
                       {
                           .traceProc = TraceCommandProc,
                           .clientData = new ScriptTrace{interp, operations, std::string(script)},
                           .flags = operations,
                           .executionProc = operations& TRACE_ANY_EXEC ? TraceExecutionProc : nullptr,
                           .freeProc = ForgetScriptTrace,
                       });
}

// Removes the first trace in the list with exactly these operations and this script. Naming only
// `enter` doesn't touch a trace on {enter leave}, and finding no match is no error.
void RemoveScriptTrace(Interp* interp, Command* command, int operations, std::string_view script) {
    for (CommandTrace* trace = command->tracePtr; trace; trace = trace->nextPtr) {
        const ScriptTrace* own = ScriptOf(trace);
        if (own && own->operations == operations && own->script == script) {
            // Returns at once, because the loop could not go on to the nextPtr of a trace that has
            // been removed.
            return KobRemoveCommandTrace(interp, command, trace);
        }
    }
}

// trace add|remove execution|command name opList command
int ChangeTraces(Interp* interp, Action action, TraceType type, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 6) return Usage(interp, 3, objv, "name opList command");
    // Read before the command is looked up, so a bad list is reported even if the command doesn't
    // exist either.
    auto operations = ReadOperations(interp, objv[4], type);
    if (!operations) return KOB_ERROR;
    Command* command = Kob_FindCommand(interp, CStr(objv[3]), nullptr, KOB_LEAVE_ERR_MSG);
    if (!command) return KOB_ERROR;
    (action == Action::Add ? AddScriptTrace : RemoveScriptTrace)(interp, command, *operations, Str(objv[5]));
    return KOB_OK;
}

}  // namespace

// trace add|info|remove type ?arg ...?
int Kob_TraceObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    static constexpr auto kActions =
        Choices<Action>({{"add", Action::Add}, {"info", Action::Info}, {"remove", Action::Remove}});
    static constexpr auto kTypes = Choices<TraceType>(
        {{"execution", TraceType::Execution}, {"command", TraceType::Command}, {"variable", TraceType::Variable}});

    if (objc < 2) return Usage(interp, 1, objv, "option ?arg ...?");
    // Each word is judged before the number of the later ones, so that the usage message can suit
    // the chosen action.
    auto action = Choose(interp, objv[1], kActions, "option");
    if (!action) return KOB_ERROR;
    if (objc < 3) return Usage(interp, 2, objv, action == Action::Info ? "type name" : "type ?arg ...?");
    auto type = Choose(interp, objv[2], kTypes, "option");
    if (!type) return KOB_ERROR;

    // The variable functions get all the words unchanged and check the number themselves, as do
    // the two below.
    if (type == TraceType::Variable) {
        if (action == Action::Info) return KobTraceInfoVariable(interp, objc, objv);
        return (action == Action::Add ? KobTraceAddVariable : KobTraceRemoveVariable)(interp, objc, objv);
    }
    if (action == Action::Info) return DescribeTraces(interp, *type, objc, objv);
    return ChangeTraces(interp, *action, *type, objc, objv);
}
