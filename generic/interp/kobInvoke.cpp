// The invocation of one command, from the lookup of its name to its end, where a tail call may take its place.
#include "base/kobMachineStack.h"
#include "execute/kobSourceInfo.h"
#include "interp/kobCmdName.h"
#include "interp/kobCommandCall.h"
#include "interp/kobCommandTrace.h"
#include "interp/kobEnsemble.h"
#include "interp/kobEval.h"
#include "interp/kobInUse.h"
#include "interp/kobLimit.h"
#include "interp/kobProc.h"
#include "interp/kobResult.h"
#include "values/kobListObj.h"
#include "values/kobListOps.h"

namespace {

constexpr size_t kTracedTextLimit = 55;

// The list is laid out as KobNewTailcallList builds it, a namespace and then the command's words.
// With {::ns puts hi}, ::ns is left in lookupNsPtr for the Invocation to pick up and "puts hi" is
// evaluated. KobNREvalWords takes its own references to the words, so the list may go once this
// returns.
int RunTailcall(Interp* interp, Kob_Obj* call) {
    auto words = ListElements(interp, call);
    if (!words) return KOB_ERROR;
    if (words->empty()) return Fail(interp, "no command to invoke");  // assembled code can yield to any value
    Namespace* ns;
    if (KobGetNamespaceFromObj(interp, words->front(), &ns) != KOB_OK) return KOB_ERROR;
    interp->lookupNsPtr = ns;
    // An Invocation that finds a lookup namespace returns before the point where it would end the
    // rewrite, so it has to be ended here.
    interp->ensembleRewrite.end();
    return KobNREvalWords(interp, words->span().subspan(1), {}, 0);
}

void PushErrorContext(Interp* interp, ObjSpan words) {
    // The callback keeps only a view of the words, so they must outlive the command.
    // ERR_ALREADY_LOGGED suppresses the entry of one command; clearing it whatever the code lets
    // the next enclosing command add its own.
    Then(interp, [words](Interp* interp, int code) {
        if (code == KOB_ERROR && !(interp->flags & ERR_ALREADY_LOGGED)) {
            ObjRef text(NewList(words));
            Kob_LogCommandInfo(interp, CStr(text), CStr(text), SizeOf(Str(text)));
        }
        interp->flags &= ~ERR_ALREADY_LOGGED;
        return code;
    });
}

// The first command of a coroutine can be at level 1 and yet end deep inside an evaluation, which stays cancelled.
void PushTopLevelEnd(Interp* interp) {
    // The flags are captured now because a nested Kob_EvalObjv zeroes interp->evalFlags on its way
    // out.
    Then(interp, [evalFlags = interp->evalFlags](Interp* interp, int code) {
        code = KobTopLevelCode(interp, code, evalFlags);
        if (!interp->execEnvPtr->corPtr) interp->flags &= ~INTERP_CANCEL_FLAGS;
        return code;
    });
}

Command* FindCommandFrom(Interp* interp, Namespace* ns, Kob_Obj* name) {
    if (!ns) return Kob_GetCommandFromObj(interp, name);
    // The lookup goes by the namespace of the variable frame, which is therefore switched until
    // this function returns. A dead namespace gives way to the global one.
    ScopedValue context(interp->varFramePtr->nsPtr, ns->flags & NS_DEAD ? interp->globalNsPtr : ns);
    return Kob_GetCommandFromObj(interp, name);
}

void LeaveNamespace(Namespace* ns) {
    // A namespace that was deleted while active is finished off when its last activation leaves.
    // The count must fall to 0 for an ordinary namespace but only to 1 for the global one.
    if (--ns->activationCount <= ns->isGlobal() && KobNamespaceDeleted(ns)) Kob_DeleteNamespace(ns);
}

// Until the next command ends, the variable frame is in another namespace, which counts it as one of its own.
void LendNamespace(Interp* interp, Namespace* ns) {
    CallFrame* frame = interp->varFramePtr;
    ns->activationCount++;
    // Holding the frame itself means that the restoration does not depend on varFramePtr still
    // pointing to it when the command ends.
    Then(interp, [frame, own = std::exchange(frame->nsPtr, ns)](Interp*, int code) {
        LeaveNamespace(std::exchange(frame->nsPtr, own));
        return code;
    });
}

// The handler is a command prefix: with "::unknown" and the words "foo 1", it is "::unknown foo 1"
// that is evaluated. The current frame's namespace is asked for one first, then the global
// namespace. KOB_EVAL_NOERR is passed because the original command has already settled which error
// and top-level callbacks it needs.
KOB_NOINLINE int InvokeUnknown(Interp* interp, Namespace* lookupNs, ObjSpan words) {
    Kob_Obj* handler = interp->varFramePtr->nsPtr->unknownHandler;
    if (!handler) handler = Kob_GetNamespaceUnknownHandler(interp, interp->globalNsPtr);
    auto prefix = ListElements(interp, handler);
    if (!prefix) return KOB_ERROR;

    // Without this test a missing handler would itself be an unknown command, which would lead
    // back here again and again. The message names the original command, not the handler.
    if (!FindCommandFrom(interp, lookupNs, prefix->front())) {
        return Fail(interp, {"KOB", "LOOKUP", "COMMAND", words[0]}, "invalid command name \"%s\"", words[0]);
    }
    // A tailcall made by the handler must replace the unknown command as a whole, so the handler's
    // own end is passed over. This comes before LendNamespace, so that the frame has its namespace
    // back by the time that end is reached.
    KobSkipTailcall(interp);
    if (lookupNs && !(lookupNs->flags & NS_DEAD)) LendNamespace(interp, lookupNs);
    return KobNREvalWords(interp, prefix->span(), words, KOB_EVAL_NOERR);
}

// One command on its way from the ready check to its procedure.
struct Invocation {
    CommandRef command;  // null until it is looked up, unless the caller gave it
    // A view, which the caller must keep valid until the command and its callbacks are done.
    ObjSpan words;
    int flags;

    int operator()(Interp* interp, int);

private:
    int resolveAndRun(Interp* interp, Namespace* lookupNs, Kob_Obj* tracedText);
    int runEnterTraces(Interp* interp, Kob_Obj* text);
    void pushLeaveTraces(Interp* interp, Kob_Obj* text);
};

// Passes every code through unchanged. For an error it adds the trace's line and sets
// ERR_ALREADY_LOGGED, so that PushErrorContext does not log the command as well.
int NoteTraceError(Interp* interp, int code, const char* operation, Kob_Obj* text) {
    if (code != KOB_ERROR) return code;
    AddErrorLine(interp, "(%s trace on \"%s\")", operation, Elide(text, kTracedTextLimit));
    interp->flags |= ERR_ALREADY_LOGGED;
    return code;
}

int Invocation::runEnterTraces(Interp* interp, Kob_Obj* text) {
    int code = KOB_OK;
    // Interpreter traces go first on entry and last on leaving, so the two kinds nest around the
    // command. The first code other than KOB_OK stops the round, and the command is then not run.
    for (auto check : {KobCheckInterpTraces, KobCheckExecutionTraces}) {
        if (code != KOB_OK) break;
        code = check(interp, CStr(text), -1, command, KOB_OK, KOB_TRACE_ENTER_EXEC, SizeOf(words), words.data());
    }
    return NoteTraceError(interp, code, "enter", text);
}

void Invocation::pushLeaveTraces(Interp* interp, Kob_Obj* text) {
    // The command and the text are held by references of the callback's own, since the caller's
    // text is released before a deferred command has ended.
    Then(interp, [command = command, text = ObjRef(text), words = words](Interp* interp, int code) {
        if (command->flags & CMD_DYING) return code;
        for (auto check : {KobCheckExecutionTraces, KobCheckInterpTraces}) {
            int traceCode =
                check(interp, CStr(text), -1, command, code, KOB_TRACE_LEAVE_EXEC, SizeOf(words), words.data());
            // A trace that does not return KOB_OK puts its own code in place of the command's, and
            // the remaining traces are not run.
            if (traceCode != KOB_OK) return NoteTraceError(interp, traceCode, "leave", text);
        }
        return code;
    });
}

// Goes round a second time, with the command's text, after enter traces: they may have deleted the command.
int Invocation::resolveAndRun(Interp* interp, Namespace* lookupNs, Kob_Obj* tracedText) {
    // The command can be dead because the caller's was deleted while it waited, or because an
    // enter trace deleted it. Under KOB_EVAL_NORESOLVE that is an error; otherwise the name is
    // looked up afresh and may lead to another command or to the unknown handler.
    if (command && (command->flags & CMD_DEAD)) {
        if (flags & KOB_EVAL_NORESOLVE) {
            return Fail(interp, {"KOB", "EVAL", "DELETEDCOMMAND"}, "attempt to invoke a deleted command");
        }
        command.reset();
    }
    if (!command) command = FindCommandFrom(interp, lookupNs, words[0]);
    if (!command) return InvokeUnknown(interp, lookupNs, words);

    // Leave traces are pushed on the second pass only, when the command to be run is final. A text
    // also marks the enter traces as done, so there is no third pass.
    if (tracedText) {
        pushLeaveTraces(interp, tracedText);
    } else if (interp->tracePtr || (command->flags & CMD_HAS_EXEC_TRACES)) {
        CmdFrame* frame = flags & KOB_EVAL_SOURCE_IN_FRAME ? interp->cmdFramePtr : nullptr;
        ObjRef text(KobGetSourceFromFrame(frame, SizeOf(words), words.data()));
        int code = runEnterTraces(interp, text);
        return code == KOB_OK ? resolveAndRun(interp, lookupNs, text) : code;
    }
    return KobDispatchCommand(interp, command, SizeOf(words), words.data());
}

int Invocation::operator()(Interp* interp, int) {
    // Taken and cleared before anything can fail, so that the namespace meant for this command is
    // not left to a later one.
    NamespaceRef lookupNs(std::exchange(interp->lookupNsPtr, nullptr));
    if (!(flags & KOB_EVAL_NOERR)) {
        // Both callbacks are pushed ahead of the ready check, so that its failures pass through
        // them too. Callbacks run last in, first out: the top-level end settles the code before
        // the error context looks at it.
        if (!(flags & KOB_EVAL_INVOKE)) PushErrorContext(interp, words);
        // KobNREvalObjv has already counted this command, so the outermost one sees 1, not 0.
        if (interp->numLevels == 1) PushTopLevelEnd(interp);
    }
    if (KobInterpReady(interp) != KOB_OK) return KOB_ERROR;
    // Everything below relies on words[0]. An empty command succeeds with the result that
    // KobInterpReady has just reset.
    if (words.empty()) return KOB_OK;
    // Once a limit has been exceeded, each command checks it at once instead of waiting for the
    // granularity to come round.
    if (interp->limit.exceeded && KobLimitCheckNow(interp) != KOB_OK) return KOB_ERROR;
    if (lookupNs) return resolveAndRun(interp, lookupNs, nullptr);

    if (!(flags & KOB_EVAL_INVOKE)) interp->ensembleRewrite.end();
    if (flags & KOB_EVAL_GLOBAL) {
        Then(interp, [frame = std::exchange(interp->varFramePtr, interp->rootFramePtr)](Interp* interp, int code) {
            interp->varFramePtr = frame;
            return code;
        });
    }
    // A null namespace means a lookup from the current frame's own.
    return resolveAndRun(interp, flags & (KOB_EVAL_GLOBAL | KOB_EVAL_INVOKE) ? interp->globalNsPtr : nullptr, nullptr);
}

}  // namespace

Failure FailTooDeep(Interp* interp) {
    return Fail(interp, {"KOB", "LIMIT", "STACK"}, "too many nested evaluations (infinite loop?)");
}

// The result is reset first, so a message left here is that of the failed test alone. A rewinding
// environment fails without a message.
int KobInterpReady(Interp* interp) {
    ResetResult(interp);
    if (interp->flags & INTERP_DELETED) {
        constexpr const char* kMessage = "attempt to call eval in deleted interpreter";
        return Fail(interp, {"KOB", "IDELETE", kMessage}, "%s", kMessage);
    }
    if (interp->execEnvPtr->rewind) return KOB_ERROR;
    if ((interp->flags & INTERP_CANCEL_FLAGS) && Kob_Canceled(interp, KOB_LEAVE_ERR_MSG) != KOB_OK) return KOB_ERROR;
    // The limit itself is still allowed: with a depth of 1000, level 1000 runs and level 1001
    // fails.
    if (interp->numLevels > interp->maxNestingDepth || KobMachineStackIsLow()) return FailTooDeep(interp);
    return KOB_OK;
}

// Returns the limit that was in force before the call. A depth of 0 or less changes nothing and so
// serves as a query.
Kob_Size Kob_SetRecursionLimit(Interp* interp, Kob_Size depth) {
    return depth > 0 ? std::exchange(interp->maxNestingDepth, depth) : interp->maxNestingDepth;
}

int CommandEnd::operator()(Interp* interp, int code) const {
    if (tailcall) [[unlikely]] {
        // Adopts the reference that KobSpliceTailcall left here. The call is pushed as a callback,
        // not run at once, so the ending command is finished first and the new one takes its place
        // instead of nesting in it. If the code is no longer KOB_OK, the list is dropped unused.
        Then(interp, [call = ObjRef::Adopt(tailcall)](Interp* interp, int code) {
            return code == KOB_OK ? RunTailcall(interp, call) : code;
        });
    }
    return KobFinishEnteredCommand(interp, code);
}

namespace {

// The machine stack is asked about only for a command that takes the other road.
KOB_INLINE Command* CommandForOtherRoad(Command* command) { return KobMachineStackIsLow() ? nullptr : command; }

// apply's road, whose calls stay out of the procedure's.
KOB_NOINLINE void* EnterLambda(Interp* interp, Kob_Size objc, Kob_Obj* const objv[], Command* apply, Command** direct) {
    void* body = KobEnterLambdaIfReady(interp, objc, objv);
    if (!body) *direct = CommandForOtherRoad(apply);
    return body;
}

}  // namespace

// The word has the type of a command's name, and its command is a procedure's or apply, which it is still when it is
// the one that the word names.
void* KobEnterProc(Interp* interp, Kob_Size objc, Kob_Obj* const objv[], Command** direct) {
    // There are three outcomes. A body is returned when the procedure or lambda was entered, and
    // *direct is then left untouched, so it may be read only after null. After null, *direct is
    // the command that can be called directly, or null itself when the command is traced, the
    // interpreter is hindered or the machine stack is low.
    Command* command = RememberedCommand(interp, objv[0]);
    bool unhindered = KobIsUntraced(command) && KobIsUnhinderedInLoop(interp);
    if (unhindered && command->nreProc == KobNRInvokeProc) {
        void* body = KobEnterProcIfReady(interp, static_cast<Proc*>(command->objClientData), objc, objv);
        if (body) return body;
    } else if (unhindered) {
        return EnterLambda(interp, objc, objv, command, direct);
    }
    *direct = unhindered ? CommandForOtherRoad(command) : nullptr;
    return nullptr;
}

int KobNREvalObjv(Interp* interp, Kob_Size objc, Kob_Obj* const objv[], int flags, Command* command) {
    // If KobMarkTailcall has already pushed a CommandEnd, below the callbacks that clean up after
    // the command, that one serves and the mark is used up. Otherwise the command gets its own.
    if (!std::exchange(interp->deferredCallbacks, nullptr)) Then(interp, CommandEnd{});
    interp->numLevels++;
    // Nothing is looked up or run yet: the Invocation goes on top of the callbacks, and objv must
    // stay valid until it and what it pushes are done.
    Then(interp, Invocation{CommandRef(command), ObjSpan(objv, objc), flags});
    return KOB_OK;
}

int KobNREvalWords(Interp* interp, ObjSpan head, ObjSpan tail, int flags) {
    size_t count = head.size() + tail.size();
    auto* words = static_cast<Kob_Obj**>(KobStackAlloc(interp, count * sizeof(Kob_Obj*)));
    std::copy(tail.begin(), tail.end(), std::copy(head.begin(), head.end(), words));
    // The words are counted because the lists they came from may be changed or freed while the
    // command runs.
    for (Kob_Obj* word : ObjSpan(words, count)) IncrRef(word);

    // The mark goes in before the cleanup callback, so that the words are released before a tail
    // call that replaces this command starts.
    KobMarkTailcall(interp);
    Then(interp, [words, count](Interp* interp, int code) {
        for (Kob_Obj* word : ObjSpan(words, count)) DecrRef(word);
        KobStackFree(interp, words);
        return code;
    });
    return KobNREvalObjv(interp, static_cast<Kob_Size>(count), words, flags, nullptr);
}

int KobNREvalWords(Interp* interp, Kob_Obj* list, int flags) {
    // The temporary reference frees a list that nobody else holds, but only after its words have
    // been copied and counted.
    return KobNREvalWords(interp, ElementsOf(ObjRef(list)), {}, flags);
}

int Kob_NREvalObjv(Interp* interp, Kob_Size objc, Kob_Obj* const objv[], int flags) {
    return KobNREvalObjv(interp, objc, objv, flags, nullptr);
}

int Kob_NREvalObjvWithCommand(Interp* interp, Command* command, Kob_Size objc, Kob_Obj* const objv[], int flags) {
    return KobNREvalObjv(interp, objc, objv, flags | KOB_EVAL_NOERR, command);
}

int Kob_EvalObjv(Interp* interp, Kob_Size objc, Kob_Obj* const objv[], int flags) {
    InterpInUse inUse(interp);
    int code = RunToCompletion(interp, [&] { return KobNREvalObjv(interp, objc, objv, flags, nullptr); });
    interp->evalFlags = 0;
    return code;
}

int KobNRInvokeHidden(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    Command* command = interp->hiddenCmdTable.get(Str(objv[0]));
    if (!command) {
        return Fail(interp, {"KOB", "LOOKUP", "HIDDENTOKEN", objv[0]}, "invalid hidden command name \"%s\"", objv[0]);
    }
    // Together with the level that KobNREvalObjv adds, even an outermost hidden command runs at
    // level 2. It therefore gets no top-level end, and its code reaches the caller as it is.
    interp->numLevels++;
    Then(interp, [](Interp* interp, int code) {
        interp->numLevels--;
        return code;
    });
    // KOB_EVAL_NORESOLVE keeps a visible command of the same name from being run if the hidden one
    // is deleted on the way.
    return KobNREvalObjv(interp, objc, objv, KOB_EVAL_NORESOLVE, command);
}

int KobObjInvoke(Interp* interp, Kob_Size objc, Kob_Obj* const objv[], int flags) {
    if (!interp) return KOB_ERROR;
    if (objc < 1 || !objv) return Fail(interp, "illegal argument vector");
    if (!(flags & KOB_INVOKE_HIDDEN)) Kob_Panic("KobObjInvoke: called without KOB_INVOKE_HIDDEN");
    return Kob_NRCallObjProc(interp, KobNRInvokeHidden, nullptr, objc, objv);
}

int KobObjInvokeNamespace(Interp* interp, Kob_Size objc, Kob_Obj* const objv[], Namespace* ns, int flags) {
    NamespaceScope scope(interp, ns);
    return KobObjInvoke(interp, objc, objv, flags);
}

void KobMarkTailcall(Interp* interp) {
    // One mark serves until the next KobNREvalObjv takes it, so marking twice adds no second end.
    if (interp->deferredCallbacks) return;
    Then(interp, CommandEnd{});
    interp->deferredCallbacks = TopCallback(interp);
}

void KobSkipTailcall(Interp* interp) {
    KobMarkTailcall(interp);
    ClosureIn<CommandEnd>(interp->deferredCallbacks)->skipped = true;
}

void KobPushCommandEnd(Interp* interp) { Then(interp, CommandEnd{}); }

void KobPushTailcallPoint(Interp* interp) {
    KobPushCommandEnd(interp);
    interp->numLevels++;
}

void KobSpliceTailcall(Interp* interp, Kob_Obj* call) {
    // Goes from the innermost callback outwards to the first end that is neither skipped nor
    // already given a tail call. It takes over the caller's reference to the list, which
    // CommandEnd adopts later.
    for (NRE_callback* callback = TopCallback(interp); callback; callback = callback->nextPtr) {
        auto* end = ClosureIn<CommandEnd>(callback);
        if (!end || end->skipped || end->tailcall) continue;
        end->tailcall = call;
        return;
    }
    Kob_Panic("tailcall cannot find the right splicing spot: should not happen!");
}

Kob_Obj* KobNewTailcallList(Interp* interp, ObjSpan words) {
    Kob_Obj* call = NewList(words);
    // The word "tailcall" itself is overwritten: {tailcall puts hi} called in ::ns becomes {::ns
    // puts hi}, the form that RunTailcall reads.
    KobListObjSetElement(nullptr, call, 0, KobNewNamespaceObj(interp->varFramePtr->nsPtr));
    return call;
}

// tailcall ?command? ?arg ...?
int KobNRTailcallObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    CallFrame* frame = interp->varFramePtr;
    if (!frame->isProc()) {
        return Fail(interp, {"KOB", "TAILCALL", "ILLEGAL"},
                    "tailcall can only be called from a proc, lambda or method");
    }
    // Without a command the frame's list becomes null, which cancels an earlier tailcall in the
    // same frame. The replaced list is released at the end, when the frame no longer refers to it.
    ObjRef call(objc > 1 ? KobNewTailcallList(interp, ObjSpan(objv, objc)) : nullptr);
    ObjRef replaced = ObjRef::Adopt(std::exchange(frame->tailcallPtr, call.release()));
    return KOB_RETURN;
}
