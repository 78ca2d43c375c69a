// The evaluation of a value, by one of three roads: a pure list is one command and needs no parsing; other values are
// compiled, and keep their bytecode; and on request the text is evaluated directly (kobEvalDirect.cpp).
#include "interp/kobEval.h"

#include "execute/kobExecute.h"
#include "interp/kobInUse.h"
#include "interp/kobProc.h"
#include "interp/kobResult.h"
#include "values/kobContLines.h"
#include "values/kobListObj.h"

namespace {

int EvalList(Interp* interp, ObjRef list, int flags, int word) {
    if (word == kNoFrameWord) return KobNREvalWords(interp, ElementsOf(list), {}, flags);

    ObjSpan words = ElementsOf(list);
    auto* frame = new (KobStackAlloc(interp, sizeof(CmdFrame))) CmdFrame(NestedCmdFrame(interp, KOB_LOCATION_EVAL));
    frame->cmdObj = list;
    interp->cmdFramePtr = frame;
    KobMarkTailcall(interp);
    Then(interp, [frame, list = std::move(list)](Interp* interp, int code) {
        interp->cmdFramePtr = frame->nextPtr;
        KobStackFree(interp, frame);
        return code;
    });
    return KobNREvalWords(interp, words, {}, flags | KOB_EVAL_SOURCE_IN_FRAME);
}

int EvalDirectly(Interp* interp, Kob_Obj* script, int flags) {
    std::string_view text = Str(script);
    ScopedValue continuations(interp->scriptContLineInfo, KobGetContLineInfo(script));
    return Kob_EvalScript(interp, text.data(), SizeOf(text), flags);
}

int EndOutermostEvaluation(Interp* interp, int code, Kob_Obj* script, uint32_t evalFlags) {
    if (code == KOB_RETURN) code = KobUpdateReturnInfo(interp);
    if (code != KOB_OK && code != KOB_ERROR && !(evalFlags & EVAL_ALLOW_EXCEPTIONS)) {
        code = ProcessUnexpectedResult(interp, code);
        Kob_LogCommandInfo(interp, CStr(script), CStr(script), SizeOf(Str(script)));
    }
    interp->flags &= ~INTERP_CANCEL_FLAGS;
    return code;
}

int EvalCompiled(Interp* interp, ObjRef script, int flags, WordLocation location) {
    Kob_Obj* source = script;
    CallFrame* savedFrame = flags & KOB_EVAL_GLOBAL ? interp->varFramePtr : nullptr;
    Then(interp, [script = std::move(script), savedFrame, evalFlags = interp->evalFlags](Interp* interp, int code) {
        if (interp->numLevels == 0) code = EndOutermostEvaluation(interp, code, script, evalFlags);
        interp->evalFlags = 0;
        if (savedFrame) interp->varFramePtr = savedFrame;
        return code;
    });
    if (KobInterpReady(interp) != KOB_OK) return KOB_ERROR;
    if (savedFrame) interp->varFramePtr = interp->rootFramePtr;
    return KobNRExecuteByteCode(interp, KobCompileObj(interp, source, location.frame, location.word));
}

}  // namespace

int KobNREvalObjEx(Interp* interp, Kob_Obj* script, int flags, const CmdFrame* invoker, int word) {
    ObjRef held(script);
    if (IsCanonicalList(script)) return EvalList(interp, std::move(held), flags, word);
    if (!(flags & KOB_EVAL_DIRECT)) return EvalCompiled(interp, std::move(held), flags, {invoker, word});
    KOB_ASSERT(!invoker);
    return EvalDirectly(interp, script, flags);
}

int KobNREvalJoined(Interp* interp, ObjSpan words, WordLocation otherwise) {
    if (words.size() != 1) return KobNREvalObjEx(interp, Kob_ConcatObj(SizeOf(words), words.data()), 0, nullptr, 0);
    WordLocation location = KobGetArgumentLine(interp, words[0], otherwise);
    return KobNREvalObjEx(interp, words[0], 0, location.frame, location.word);
}

int KobEvalObjEx(Interp* interp, Kob_Obj* script, int flags, const CmdFrame* invoker, int word) {
    InterpInUse inUse(interp);
    int code = RunToCompletion(interp, [&] { return KobNREvalObjEx(interp, script, flags, invoker, word); });
    interp->evalFlags = 0;
    return code;
}

int Kob_EvalObjEx(Interp* interp, Kob_Obj* script, int flags) {
    return KobEvalObjEx(interp, script, flags, nullptr, 0);
}

int Kob_NREvalObj(Interp* interp, Kob_Obj* script, int flags) {
    return KobNREvalObjEx(interp, script, flags, nullptr, kNoFrameWord);
}

int Kob_EvalScript(Interp* interp, const char* script, Kob_Size numBytes, int flags) {
    return KobEvalScriptEx(interp, script, numBytes, flags, 1, nullptr, script);
}

int Kob_EvalStrings(Interp* interp, ...) {
    std::string script;
    va_list pieces;
    va_start(pieces, interp);
    while (const char* piece = va_arg(pieces, const char*)) script += piece;
    va_end(pieces);
    return Kob_EvalScript(interp, script.c_str(), -1, 0);
}

void Kob_AllowExceptions(Interp* interp) { interp->evalFlags |= EVAL_ALLOW_EXCEPTIONS; }

Failure ProcessUnexpectedResult(Interp* interp, int code) {
    ResetResult(interp);
    SetErrorCode(interp, {"KOB", "UNEXPECTED_RESULT_CODE", std::to_string(code)});
    if (code != KOB_BREAK && code != KOB_CONTINUE) return Fail(interp, "command returned bad code: %d", code);
    return Fail(interp, "invoked \"%s\" outside of a loop", code == KOB_BREAK ? "break" : "continue");
}

int KobTopLevelCode(Interp* interp, int code, uint32_t evalFlags) {
    if (code == KOB_RETURN) code = KobUpdateReturnInfo(interp);
    if (code == KOB_OK || code == KOB_ERROR || (evalFlags & EVAL_ALLOW_EXCEPTIONS)) return code;
    return ProcessUnexpectedResult(interp, code);
}
