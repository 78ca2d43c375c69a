// The commands that show and build compiled code: disassemble, getbytecode and assemble.
#include "commands/kobBytecodeCmds.h"

#include "compile/kobAssembly.h"
#include "compile/kobDisassemble.h"
#include "execute/kobExecute.h"
#include "interp/kobCallback.h"
#include "interp/kobCommand.h"
#include "interp/kobObjectSeam.h"
#include "interp/kobProc.h"
#include "values/kobChoice.h"
#include "values/kobOutcome.h"

namespace {

// Each of these answers the code that its arguments name, compiled as it would be for running; null after an error.

ByteCode* CodeOfBody(Interp* interp, Proc* proc, Namespace* ns) {
    // The compiled code is kept in the body value itself, so it is fetched from there after a
    // successful compile.
    return KobCompileProcBody(interp, proc, proc->bodyPtr, ns) == KOB_OK ? ByteCodeOf(proc->bodyPtr) : nullptr;
}

ByteCode* CodeOfScript(Interp* interp, ObjSpan args) { return KobCompileObj(interp, args[0], nullptr, 0); }

ByteCode* CodeOfProc(Interp* interp, ObjSpan args) {
    Proc* proc = KobFindProc(interp, CStr(args[0]));
    if (!proc) return Fail(interp, {"KOB", "LOOKUP", "PROC", args[0]}, "\"%s\" isn't a procedure", args[0]);
    // A procedure's body is compiled in the namespace that its command lives in, as names in it
    // are resolved there.
    return CodeOfBody(interp, proc, proc->cmdPtr->nsPtr);
}

ByteCode* CodeOfLambda(Interp* interp, ObjSpan args) {
    Kob_Obj* namespaceName;
    Namespace* ns;
    Proc* proc = KobGetLambdaFromObj(interp, args[0], &namespaceName);
    // The lambda is parsed first, since that is what supplies the namespace name. Either step can
    // fail, and both then give null.
    return proc && KobGetNamespaceFromObj(interp, namespaceName, &ns) == KOB_OK ? CodeOfBody(interp, proc, ns)
                                                                                : nullptr;
}

// A name that is no object at all is no class either: its error gives way to that.
Kob_Class ClassNamed(Interp* interp, Kob_Obj* name) {
    // A failed lookup leaves a message about objects. The code goes on to Fail all the same, so
    // that the script hears of a missing class in both cases.
    Kob_Object object = Kob_GetObjectFromObj(interp, name);
    if (Kob_Class cls = object ? Kob_GetObjectAsClass(object) : nullptr) return cls;
    return Fail(interp, {"KOB", "LOOKUP", "CLASS", name}, "\"%s\" is not a class", name);
}

ByteCode* CodeOfMethodBody(Interp* interp, Kob_Object declarer, Kob_Method method, const char* kind) {
    // Only a method that is backed by a Proc has a script body to compile. Others are refused,
    // with `kind` completing the message.
    if (Proc* proc = KobOOGetProcFromMethod(method)) return CodeOfBody(interp, proc, Kob_GetObjectNamespace(declarer));
    return Fail(interp, {"KOB", "OPERATION", "DISASSEMBLE", "METHODTYPE"}, "body not available for this kind of %s",
                kind);
}

// Shared by constructors and destructors: `methodOf` picks which of the two to fetch from the
// class, and `kind` and `errorCode` word the errors. A class that defines none is an error of its
// own, apart from a name that is no class.
ByteCode* CodeOfSpecialMethod(Interp* interp, Kob_Obj* className, Kob_Method (*methodOf)(Kob_Class), const char* kind,
                              const char* errorCode) {
    Kob_Class cls = ClassNamed(interp, className);
    if (!cls) return nullptr;
    if (Kob_Method method = methodOf(cls)) return CodeOfMethodBody(interp, Kob_ObjectOfClass(cls), method, kind);
    return Fail(interp, {"KOB", "OPERATION", "DISASSEMBLE", errorCode}, "\"%s\" has no defined %s", className, kind);
}

ByteCode* CodeOfConstructor(Interp* interp, ObjSpan args) {
    return CodeOfSpecialMethod(interp, args[0], KobOOConstructorOf, "constructor", "CONSRUCTOR");
}

ByteCode* CodeOfDestructor(Interp* interp, ObjSpan args) {
    return CodeOfSpecialMethod(interp, args[0], KobOODestructorOf, "destructor", "DESRUCTOR");
}

ByteCode* CodeOfNamedMethod(Interp* interp, Kob_Object declarer, Kob_Method method, Kob_Obj* name) {
    // The callers pass on the result of their lookup unchecked, so a null method is reported here
    // for classes and objects alike.
    if (!method) return Fail(interp, {"KOB", "LOOKUP", "METHOD", name}, "unknown method \"%s\"", name);
    return CodeOfMethodBody(interp, declarer, method, "method");
}

ByteCode* CodeOfClassMethod(Interp* interp, ObjSpan args) {
    Kob_Class cls = ClassNamed(interp, args[0]);
    return cls ? CodeOfNamedMethod(interp, Kob_ObjectOfClass(cls), KobOOFindClassMethod(cls, args[1]), args[1])
               : nullptr;
}

ByteCode* CodeOfObjectMethod(Interp* interp, ObjSpan args) {
    Kob_Object object = Kob_GetObjectFromObj(interp, args[0]);
    return object ? CodeOfNamedMethod(interp, object, KobOOFindObjectMethod(object, args[1]), args[1]) : nullptr;
}

// One row for each type word. `find` may index its arguments up to `numArgs` without checking,
// because the command compares the count before it calls.
struct CodeKind {
    ByteCode* (*find)(Interp* interp, ObjSpan args);
    int numArgs;
    const char* usage;
};

constexpr auto kCodeKinds = Choices<CodeKind>({
    {"constructor", {CodeOfConstructor, 1, "className"}},
    {"destructor", {CodeOfDestructor, 1, "className"}},
    {"lambda", {CodeOfLambda, 1, "lambdaTerm"}},
    {"method", {CodeOfClassMethod, 2, "className methodName"}},
    {"objmethod", {CodeOfObjectMethod, 2, "objectName methodName"}},
    {"proc", {CodeOfProc, 1, "procName"}},
    {"script", {CodeOfScript, 1, "script"}},
});

}  // namespace

// ::kob::unsupported::disassemble type ..., and getbytecode
int Kob_DisassembleObjCmd(void* asDict, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc < 2) return Usage(interp, 1, objv, "type ...");
    auto kind = Choose(interp, objv[1], kCodeKinds, "type");
    if (!kind) return KOB_ERROR;
    // The two extra words are the command and the type. For `method` the count must be 4, and the
    // usage message keeps both leading words.
    if (objc != 2 + kind->numArgs) return Usage(interp, 2, objv, kind->usage);

    // The finder sees only the words after the type, so its args[0] is the command's third word.
    ByteCode* code = kind->find(interp, ObjSpan(objv + 2, kind->numArgs));
    if (!code) return KOB_ERROR;
    // Code loaded in compiled form is turned away before either kind of output is made.
    if (code->flags & KOB_BYTECODE_PRECOMPILED) {
        return Fail(interp, {"KOB", "OPERATION", "DISASSEMBLE", "BYTECODE"}, "may not disassemble prebuilt bytecode");
    }
    return Succeed(interp, asDict ? DisassembleAsDict(code) : DisassembleAsText(interp, code));
}

// ::kob::unsupported::assemble bytecodeList
int KobNRAssembleObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 2) return Usage(interp, 1, objv, "bytecodeList");
    // On success the code is handed to the execution engine and its outcome becomes the command's.
    // Only a failure to assemble reaches the note below, which adds to the error already reported.
    if (ByteCode* code = CompileAssembleObj(interp, objv[1])) return KobNRExecuteByteCode(interp, code);
    NoteAssemblyError(interp, Str(objv[0]));
    return KOB_ERROR;
}

int Kob_AssembleObjCmd(void* clientData, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    // Wraps the NR form for callers that need an ordinary command procedure, so both share one
    // implementation.
    return PlainForm<KobNRAssembleObjCmd>(clientData, interp, objc, objv);
}
