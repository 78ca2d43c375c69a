// The compiled forms that scripts and expressions keep in their values: when one may be used again, and when it has to
// be compiled afresh.
#include "compile/kobByteCodeValidity.h"
#include "compile/kobCompile.h"
#include "execute/kobExecute.h"
#include "execute/kobSourceInfo.h"
#include "interp/kobCmdFrame.h"

namespace {

// Hands out the bytecode kept in a value, compiling when there is none or it no longer fits.
// KobCompileObj does this for scripts and also compares source lines with the invoking frame;
// ExprCodeForValue does it for expressions, where validity alone decides.
constexpr Kob_ObjType kExprCodeType = {
    .name = "exprcode", .freeIntRepProc = FreeByteCodeInternalRep, .dupIntRepProc = DupByteCodeInternalRep};

bool IsReusable(Interp* interp, ByteCode* code) {
    if (code->flags & KOB_BYTECODE_PRECOMPILED) {
        if (CompilerOf(code) != interp) Kob_Panic("Kob_EvalObj: compiled script jumped interps");
        // Precompiled code is accepted whatever its epoch and stamped with the current one; only a
        // foreign interpreter stops it.
        code->compileEpoch = interp->compileEpoch;
        return true;
    }
    return IsValidFor(code, interp);
}

// One literal may be a word of several commands, and its code must report the lines of the one that runs it.
bool HasMoved(const ByteCode* code, const CmdFrame& invoker, int word) {
    const ExtCmdLoc& compiled = *code->locations;
    int origin = invoker.type == KOB_LOCATION_BC ? invoker.codePtr->locations->type : invoker.type;
    // Code compiled without a file position is worth compiling again once its invoker can supply
    // one.
    bool gainsFile = compiled.type == KOB_LOCATION_BC && origin == KOB_LOCATION_SOURCE;
    if (!gainsFile && compiled.type != KOB_LOCATION_SOURCE) return false;

    // A copy, because looking up the source position fills in the frame.
    CmdFrame place = invoker;
    if (place.type == KOB_LOCATION_BC) KobGetSrcInfoForPc(&place);
    int line = place.lineOf(word);
    return line >= 0 && (gainsFile || line != compiled.start);
}

KOB_NOINLINE ByteCode* CompileScript(Interp* interp, Kob_Obj* script, const CmdFrame* invoker, int word) {
    interp->errorLine = 1;
    interp->invokeCmdFramePtr = invoker;
    interp->invokeWord = word;
    KobSetByteCodeFromAny(interp, script);
    // The frame belongs to the caller, so the pointer must not outlast the compilation.
    interp->invokeCmdFramePtr = nullptr;
    ByteCode* code = ByteCodeOf(script);
    KobRecordLocalCache(interp, code);
    return code;
}

KOB_NOINLINE ByteCode* CompileExpression(Interp* interp, Kob_Obj* expression) {
    std::string_view text = Str(expression);
    CompileEnv env(interp, text);
    KobCompileExpr(env, text);
    // An empty expression emits nothing, and Done needs a value to deliver.
    if (env.Here() == 0) env.Push("0");
    env.Emit(Op::Done);
    ByteCode* code = KobInitByteCodeObj(expression, kExprCodeType, env);
    KobRecordLocalCache(interp, code);
    return code;
}

}  // namespace

ByteCode* KobCompileObj(Interp* interp, Kob_Obj* script, const CmdFrame* invoker, int word) {
    ByteCode* code = ByteCodeOf(script);
    if (code && IsReusable(interp, code) && !(invoker && HasMoved(code, *invoker, word))) return code;
    return CompileScript(interp, script, invoker, word);
}

ByteCode* ExprCodeForValue(Interp* interp, Kob_Obj* expression) {
    ByteCode* code = ByteCodeOf(expression, kExprCodeType);
    return code && IsValidFor(code, interp) ? code : CompileExpression(interp, expression);
}
