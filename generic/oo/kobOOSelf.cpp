// The self command: what a running method can learn about its call.
#include "oo/kobOOCall.h"
#include "values/kobChoice.h"
#include "values/kobListObj.h"

namespace {

// The methods of a class and those of a single object are treated alike: declarer() yields the
// object in both cases, and its name stands for the declarer.
Kob_Obj* DeclarerName(const Method* method) { return KobOOObjectName(method->declarer().object); }

// The index must lie inside the chain. SelfNext compares it with the size first, and SelfTarget
// takes it from a scan that has stopped on an entry.
Kob_Obj* DeclarerAndName(const CallContext* context, Kob_Size index) {
    const Method* method = context->callPtr->entries[index].mPtr;
    return NewList({DeclarerName(method), context->callPtr->nameOf(method)});
}

Failure FailNotFiltering(Interp* interp) {
    return Fail(interp, {"KOB", "OO", "UNMATCHED_CONTEXT"}, "not inside a filtering context");
}

Kob_Obj* SelfCall(Interp*, const CallContext* context) {
    return NewList({KobOOChainAsList(context->callPtr), NewInt(context->index)});
}

// Answers from the context of the calling frame, not from the one passed in, so a call from a
// plain procedure or from the top level ends in the error.
Kob_Obj* SelfCaller(Interp* interp, const CallContext*) {
    const CallContext* caller = ContextOf(interp->varFramePtr->callerVarPtr);
    if (!caller) return Fail(interp, {"KOB", "OO", "CONTEXT_REQUIRED"}, "caller is not an object");
    return NewList({DeclarerName(caller->method()), KobOOObjectName(caller->oPtr), caller->methodName()});
}

Kob_Obj* SelfClass(Interp* interp, const CallContext* context) {
    // declaringClass is null for a method that an object defines for itself.
    if (Class* cls = context->method()->declaringClass) return KobOOClassName(cls);
    return Fail(interp, {"KOB", "OO", "UNMATCHED_CONTEXT"}, "method not defined by a class");
}

Kob_Obj* SelfFilter(Interp* interp, const CallContext* context) {
    const CallEntry& entry = context->entry();
    if (!entry.isFilter) return FailNotFiltering(interp);
    // Without a filterDeclarer the filter was set on the object itself, so the object takes that
    // place in the answer.
    Declarer declarer = entry.filterDeclarer ? Declarer(entry.filterDeclarer) : context->oPtr.get();
    return NewList({KobOOObjectName(declarer.object), NewString(declarer.kind()), context->methodName()});
}

Kob_Obj* SelfMethod(Interp*, const CallContext* context) { return context->methodName(); }

Kob_Obj* SelfNamespace(Interp* interp, const CallContext* context) {
    return NewObjectNamespaceObj(interp, context->oPtr);
}

Kob_Obj* SelfNext(Interp*, const CallContext* context) {
    Kob_Size next = context->index + 1;
    // In a chain of three entries, index 1 reports entry 2. At index 2 nothing follows, and the
    // answer is an empty value, not an error.
    return next < context->callPtr->entries.size() ? DeclarerAndName(context, next) : NewObj();
}

Kob_Obj* SelfObject(Interp*, const CallContext* context) { return KobOOObjectName(context->oPtr); }

// A chain never ends in a filter.
Kob_Obj* SelfTarget(Interp* interp, const CallContext* context) {
    if (!context->entry().isFilter) return FailNotFiltering(interp);
    // The scan starts at the running filter and needs no bound, given the rule above. With two
    // filters before a method and index 0, it stops at 2.
    Kob_Size target = context->index;
    while (context->callPtr->entries[target].isFilter) target++;
    return DeclarerAndName(context, target);
}

using Question = Kob_Obj* (*)(Interp*, const CallContext*);

constexpr auto kQuestions = Choices<Question>({
    {"call", SelfCall},
    {"caller", SelfCaller},
    {"class", SelfClass},
    {"filter", SelfFilter},
    {"method", SelfMethod},
    {"namespace", SelfNamespace},
    {"next", SelfNext},
    {"object", SelfObject},
    {"target", SelfTarget},
});

}  // namespace

int KobSelfObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    // The context is required before the words are counted, so outside a method this error comes
    // first, whatever the arguments.
    const CallContext* context = RequireContext(interp, objv[0]);
    if (!context) return KOB_ERROR;
    if (objc > 2) return Usage(interp, 1, objv, "subcommand");
    auto question = objc == 1 ? SelfObject : Choose(interp, objv[1], kQuestions, "subcommand");
    // A null question means that the word was not recognised. A question that fails has already
    // left its message through Fail and returns null.
    return question ? SucceedUnlessNull(interp, (*question)(interp, context)) : KOB_ERROR;
}
