// The built-in methods of ::oo::object and ::oo::class.
#include "oo/kobOOCore.h"

#include "interp/kobResult.h"
#include "oo/kobOOCall.h"
#include "oo/kobOOHierarchy.h"
#include "oo/kobOOLife.h"
#include "oo/kobOOMethodNames.h"
#include "oo/kobOOVariables.h"
#include "values/kobListObj.h"

namespace {

// The first `nameCount` arguments are the object's name and its namespace's; the others go to the constructor.
int Instantiate(Interp* interp, CallContext* context, Kob_Size objc, Kob_Obj* const objv[], Kob_Size nameCount,
                const char* usage) {
    // Null if the object is not a class, although the method was found on it.
    Class* cls = context->oPtr->classPtr;
    if (!cls) {
        return Fail(interp, {"KOB", "OO", "INSTANTIATE_NONCLASS"}, "object \"%s\" is not a class",
                    KobOOObjectName(context->oPtr));
    }
    // For `Foo create bar x` the skip is 2 and nameCount 1: three words are required, `bar` is the
    // name, and the constructor's arguments start at word 3.
    if (objc < context->skip + nameCount) return Usage(interp, context->skip, objv, usage);

    // A name that the method does not take stays null, as both do for `new`.
    const char* names[2] = {};
    for (Kob_Size i = 0; i < nameCount; i++) {
        names[i] = CStr(objv[context->skip + i]);
        if (*names[i]) continue;
        return Fail(interp, {"KOB", "OO", "EMPTY_NAME"}, "%s name must not be empty", i == 0 ? "object" : "namespace");
    }

    ObjectRef object = CreateObjectCommon(interp, cls, names[0], names[1]);
    if (!object) return KOB_ERROR;
    // Registered before the constructor starts, so it runs once that has completed. The captured
    // reference keeps the object for as long; a failure passes through, and on success the
    // object's name replaces whatever the constructor returned.
    Then(interp, [object](Interp* interp, int code) {
        if (code != KOB_OK) return code;
        ResetResult(interp);
        return Succeed(interp, KobOOObjectName(object));
    });
    return KobNRConstructObject(interp, object, objc, objv, context->skip + nameCount);
}

int CoreNew(void*, Interp* interp, CallContext* context, Kob_Size objc, Kob_Obj* const objv[]) {
    return Instantiate(interp, context, objc, objv, 0, nullptr);
}

int CoreCreate(void*, Interp* interp, CallContext* context, Kob_Size objc, Kob_Obj* const objv[]) {
    return Instantiate(interp, context, objc, objv, 1, "objectName ?arg ...?");
}

int CoreCreateWithNamespace(void*, Interp* interp, CallContext* context, Kob_Size objc, Kob_Obj* const objv[]) {
    return Instantiate(interp, context, objc, objv, 2, "objectName namespaceName ?arg ...?");
}

int CoreDestroy(void*, Interp* interp, CallContext* context, Kob_Size objc, Kob_Obj* const objv[]) {
    // The words that precede the arguments must be all there are.
    if (objc != context->skip) return Usage(interp, context->skip, objv);
    return KobNRDestroyObject(interp, context->oPtr);
}

int CoreEval(void*, Interp* interp, CallContext* context, Kob_Size objc, Kob_Obj* const objv[]) {
    ObjSpan words = context->arguments(objc, objv);
    if (words.empty()) return Usage(interp, context->skip, objv, "arg ?arg ...?");
    // The namespace can be gone while the object is still referenced, and the frame below needs
    // it.
    if (!context->oPtr->nsPtr) return FailObjectDeleted(interp);

    CallFrame* frame;
    KobPushStackFrame(interp, &frame, context->oPtr->nsPtr, FRAME_IS_METHOD);
    // With the method flag and this pointer, CurrentContext finds the call from within the script,
    // so commands that need a running method work there.
    frame->clientData = context;
    frame->objc = objc;
    frame->objv = objv;
    // Pops the frame on every outcome, and so must be registered before the script starts. The
    // error line is added while the frame is still in place.
    Then(interp, [context](Interp* interp, int code) {
        if (code == KOB_ERROR) {
            // A chain of exported methods means that the call came through the object's command,
            // so the message names the object.
            Text called = context->callPtr->flags & CALL_PUBLIC ? Text(KobOOObjectName(context->oPtr)) : "my";
            AddErrorLine(interp, "(in \"%s eval\" script line %d)", called, interp->errorLine);
        }
        KobPopStackFrame(interp);
        return code;
    });
    // A single word is the script itself; several are first joined into one.
    if (words.size() == 1) return KobNREvalWord(interp, words[0], context->skip);
    return KobNREvalJoined(interp, words);
}

// The declarer of the calling method, when its private methods are among the object's.
std::optional<Declarer> PrivilegedCaller(Interp* interp, const Object* object) {
    const CallContext* caller = CurrentContext(interp);
    if (!caller) return std::nullopt;
    Declarer declarer = caller->method()->declarer();
    // A class's method qualifies if that class is reachable from the object's class, a method
    // declared on an object only for that very object.
    if (declarer.cls ? KobOOIsReachable(declarer.cls, object->selfCls) : declarer.object == object) return declarer;
    return std::nullopt;
}

int CoreUnknown(void*, Interp* interp, CallContext* context, Kob_Size objc, Kob_Obj* const objv[]) {
    // Here the word after the skipped ones is the method name that was not found, so it must be
    // present.
    if (objc <= context->skip) return Usage(interp, context->skip, objv, "method ?arg ...?");
    Object* object = context->oPtr;
    if (!object->nsPtr) return FailObjectDeleted(interp);
    Kob_Obj* wanted = objv[context->skip];
    // Comes from the chain's flags: a public call is told only of exported methods, any other also
    // of the rest.
    int publicCall = context->callPtr->flags & CALL_PUBLIC;

    // The caller is passed along so that private methods it could have used can be listed too.
    std::vector<ObjRef> names = KobOOSortedObjectMethods(object, PrivilegedCaller(interp, object), publicCall);
    if (names.empty()) {
        return Fail(interp, {"KOB", "LOOKUP", "METHOD", wanted}, "object \"%s\" has no %s", KobOOObjectName(object),
                    publicCall ? "visible methods" : "methods");
    }
    std::string choices(Str(names[0]));
    // Names a, b and c give "a, b or c": at i = 1 there is 2 < 3 and a comma, at i = 2 the last
    // name takes " or ". Two names give "a or b".
    for (size_t i = 1; i < names.size(); i++) (choices += i + 1 < names.size() ? ", " : " or ") += Str(names[i]);
    return Fail(interp, {"KOB", "LOOKUP", "METHOD", wanted}, "unknown method \"%s\": must be %s", wanted, choices);
}

VarRef LookUpInObject(Interp* interp, Object* object, Kob_Obj* name) {
    // Makes the object's namespace the current one for this lookup only. The frame's own namespace
    // returns when the function ends, whether or not the variable was found.
    ScopedValue inObject(interp->varFramePtr->nsPtr, object->nsPtr);
    return KobLookupVarByObjs(interp, name, nullptr, KOB_NAMESPACE_ONLY, "define", VarCreate::Variable);
}

int LinkObjectVariable(Interp* interp, Object* object, Kob_Obj* name) {
    // The name also becomes that of the link in the calling frame, so it has to be a simple one.
    if (IsQualified(Str(name))) {
        return Fail(interp, {"KOB", "UPVAR", "INVERTED"},
                    "variable name \"%s\" illegal: must not contain namespace separator", name);
    }
    if (!object->nsPtr) return FailObjectDeleted(interp);
    VarRef found = LookUpInObject(interp, object, name);
    // An element such as `a(x)` is turned down, for only whole variables can be linked.
    if (!found || found.array) {
        return Fail(interp, {"KOB", "UPVAR", "LOCAL_ELEMENT"},
                    "can't define \"%s\": name refers to an element in an array", name);
    }
    KobDeclareNamespaceVar(found.var);
    // Links under the same name in the current frame, so the method body uses the variable as if
    // it were local.
    return KobObjMakeUpvar(interp, found.var, name, 0);
}

int CoreVariable(void*, Interp* interp, CallContext* context, Kob_Size objc, Kob_Obj* const objv[]) {
    for (Kob_Obj* name : context->arguments(objc, objv)) {
        // Stops at the first name that fails; links made for the names before it remain.
        if (LinkObjectVariable(interp, context->oPtr, name) != KOB_OK) return KOB_ERROR;
    }
    return KOB_OK;
}

int CoreVarname(void*, Interp* interp, CallContext* context, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != context->skip + 1) return Usage(interp, context->skip, objv, "varName");
    VarRef found = ResolveObjectVariable(interp, context->oPtr, objv[context->skip]);
    if (!found) return KOB_ERROR;
    // An element belongs to its array and is not itself a variable of the namespace, so it is not
    // declared as one.
    if (!found.var->has(VAR_ARRAY_ELEMENT)) KobDeclareNamespaceVar(found.var);

    ObjRef name(NewObj());
    // For an element this is the full name of the array, and the element's name is added in
    // parentheses: `a(x)` in ::ns gives ::ns::a(x).
    KobGetVariableFullName(interp, found.array ? found.array : found.var, name);
    return Succeed(interp, found.array ? ObjFormat("%s(%s)", name, NameOf(found.var)) : name.get());
}

// Whatever became of the definition, its outcome stands unless this fails.
int MixInDelegates(Interp* interp, Kob_Obj* className, int code) {
    SavedState definition(interp, code);
    ObjRef command(NewString("::oo::MixinClassDelegates"));
    Kob_Obj* words[] = {command, className};
    // Runs to its end at once instead of being scheduled, so the saved outcome can be restored
    // right after it.
    int mixed = Kob_EvalObjv(interp, SizeOf(words), words, 0);
    return mixed == KOB_OK ? definition.restore(interp) : mixed;
}

int ClassConstructorMethod(void*, Interp* interp, CallContext* context, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc > context->skip + 1) return Usage(interp, context->skip, objv, "?definitionScript?");
    Object* object = context->oPtr;
    if (!object->nsPtr) return FailObjectDeleted(interp);

    std::string delegate = object->nsPtr->qualify(" oo ::delegate");
    // Failure to create the delegate is tolerated: its message is cleared and the constructor goes
    // on.
    if (!CreateObjectCommon(interp, object->foundation->classClass, delegate.c_str(), nullptr)) Kob_ResetResult(interp);
    // Without a script the work ends here, and MixInDelegates is not called.
    if (objc == context->skip) return KOB_OK;

    // Held by reference because the callback below uses the name after this function has returned.
    ObjRef name(KobOOObjectName(object));
    Then(interp, [name](Interp* interp, int code) { return MixInDelegates(interp, name, code); });
    // Exactly one argument is left at this point, so the last word is the definition script.
    return KobNREvalWords(interp, NewList({object->foundation->defineName, name, objv[objc - 1]}), KOB_EVAL_NOERR);
}

// Only `destroy` can be called through the object's command as it stands; the others are
// unexported and are reached from inside, as with `my`.
constexpr CoreMethod kObjectMethods[] = {
    {"destroy", KOB_OO_METHOD_PUBLIC, CoreMethodType("core method: \"destroy\"", CoreDestroy)},
    {"eval", KOB_OO_METHOD_UNEXPORTED, CoreMethodType("core method: \"eval\"", CoreEval)},
    {"unknown", KOB_OO_METHOD_UNEXPORTED, CoreMethodType("core method: \"unknown\"", CoreUnknown)},
    {"variable", KOB_OO_METHOD_UNEXPORTED, CoreMethodType("core method: \"variable\"", CoreVariable)},
    {"varname", KOB_OO_METHOD_UNEXPORTED, CoreMethodType("core method: \"varname\"", CoreVarname)},
};

// These are found on objects whose class is ::oo::class or inherits from it, that is, on classes.
constexpr CoreMethod kClassMethods[] = {
    {"create", KOB_OO_METHOD_PUBLIC, CoreMethodType("core method: \"create\"", CoreCreate)},
    {"new", KOB_OO_METHOD_PUBLIC, CoreMethodType("core method: \"new\"", CoreNew)},
    {"createWithNamespace", KOB_OO_METHOD_UNEXPORTED,
     CoreMethodType("core method: \"createWithNamespace\"", CoreCreateWithNamespace)},
};

// The method made in InstallCoreMethods points at this type, so it must have static storage.
constexpr Kob_MethodType kClassConstructor = CoreMethodType("oo::class constructor", ClassConstructorMethod);

}  // namespace

void InstallCoreMethods(Foundation* foundation) {
    Class* classClass = foundation->classClass;
    for (const CoreMethod& method : kObjectMethods) InstallCoreMethod(foundation->objectClass.get(), method);
    // The `new` installed here serves the instances of ::oo::class. The placeholder below is among
    // the declarations of one object, so it affects only calls on ::oo::class itself:
    // AddNameToChain finds it unexported, and a public call goes no further to this one.
    for (const CoreMethod& method : kClassMethods) InstallCoreMethod(classClass, method);

    // A placeholder that hides `new` on ::oo::class itself: a class should have a name.
    NewMethod(classClass->thisPtr.get(), ObjRef(NewString("new")), KOB_OO_METHOD_UNEXPORTED, nullptr, nullptr);
    // A constructor has no name; CallChain::nameOf supplies one when a message needs it.
    Kob_ClassSetConstructor(foundation->interp, classClass,
                            NewMethod(classClass, nullptr, KOB_OO_METHOD_UNEXPORTED, &kClassConstructor, nullptr));
}
