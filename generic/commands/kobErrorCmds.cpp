// The commands that raise errors and other codes, and those that take them: error, throw, return, catch and try.
#include "commands/kobControlCmds.h"
#include "interp/kobEval.h"
#include "interp/kobResult.h"
#include "values/kobChoice.h"
#include "values/kobDictObj.h"
#include "values/kobListObj.h"
#include "values/kobLookup.h"
#include "values/kobStringOps.h"

namespace {

// The evaluation is being ended from outside, and no script may stand in the way.
bool IsBeingStopped(Interp* interp) { return interp->execEnvPtr->rewind || Kob_LimitExceeded(interp); }

bool SetVariable(Interp* interp, Kob_Obj* name, Kob_Obj* value) {
    return Kob_SetVarByObjs(interp, name, nullptr, value, KOB_LEAVE_ERR_MSG);
}

int Raise(Interp* interp, Kob_Obj* message, Kob_Obj* errorInfo, Kob_Obj* errorCode) {
    Kob_Obj* words[4];
    size_t count = 0;
    for (auto [key, value] : {std::pair(ReturnKey::ErrorInfo, errorInfo), std::pair(ReturnKey::ErrorCode, errorCode)}) {
        if (!value) continue;
        words[count++] = ReturnKeyObj(key);
        words[count++] = value;
    }
    auto merged = KobMergeReturnOptions(interp, ObjSpan(words, count));
    if (!merged) return KOB_ERROR;
    SetResult(interp, message);
    return KobApplyReturnOptions(interp, KOB_ERROR, 0, merged->options);
}

enum class Clause { Finally, On, Trap };

constexpr auto kClauses = Choices<Clause>({{"finally", Clause::Finally}, {"on", Clause::On}, {"trap", Clause::Trap}});

// The words of a handler, from its keyword on.
enum HandlerWord { kKeyword, kCondition, kVariables, kBody, kHandlerWords };
constexpr Kob_Size kFirstHandler = 2;

int CheckFinally(Interp* interp, ObjSpan rest) {
    if (rest.size() > 2) {
        return Fail(interp, {"KOB", "OPERATION", "TRY", "FINALLY", "NONTERMINAL"}, "finally clause must be last");
    }
    if (rest.size() == 2) return KOB_OK;
    return Fail(interp, {"KOB", "OPERATION", "TRY", "FINALLY", "ARGUMENT"},
                "wrong # args to finally clause: must be \"... finally script\"");
}

int CheckHandler(Interp* interp, Clause clause, ObjSpan rest) {
    bool on = clause == Clause::On;
    if (rest.size() < kHandlerWords) {
        return Fail(interp, {"KOB", "OPERATION", "TRY", on ? "ON" : "TRAP", "ARGUMENT"},
                    "wrong # args to %s clause: must be \"... %s variableList script\"", on ? "on" : "trap",
                    on ? "on code" : "trap pattern");
    }
    int code;
    if (on && KobGetCompletionCodeFromObj(interp, rest[kCondition], &code) != KOB_OK) return KOB_ERROR;
    if (!on && !ListLength(nullptr, rest[kCondition])) {
        return Fail(interp, {"KOB", "OPERATION", "TRY", "TRAP", "EXNFORMAT"}, "bad prefix '%s': must be a list",
                    rest[kCondition]);
    }
    return ListLength(interp, rest[kVariables]) ? KOB_OK : KOB_ERROR;
}

int CheckClauses(Interp* interp, ObjSpan rest) {
    bool fallsThrough = false;
    for (; !rest.empty(); rest = rest.subspan(kHandlerWords)) {
        auto clause = Choose(interp, rest[kKeyword], kClauses, "handler type");
        if (!clause) return KOB_ERROR;
        if (*clause == Clause::Finally) {
            if (CheckFinally(interp, rest) != KOB_OK) return KOB_ERROR;
            break;
        }
        if (CheckHandler(interp, *clause, rest) != KOB_OK) return KOB_ERROR;
        fallsThrough = Str(rest[kBody]) == "-";
    }
    if (!fallsThrough) return KOB_OK;
    return Fail(interp, {"KOB", "OPERATION", "TRY", "BADFALLTHROUGH"},
                "last non-finally clause must not have a body of \"-\"");
}

bool Takes(ObjSpan handler, int code, Kob_Obj* options) {
    if (Choose(nullptr, handler[kKeyword], kClauses, "handler type") == Clause::On) {
        int wanted;
        return KobGetCompletionCodeFromObj(nullptr, handler[kCondition], &wanted) == KOB_OK && wanted == code;
    }
    if (code != KOB_ERROR) return false;
    auto prefix = ListElements(nullptr, handler[kCondition]);
    Kob_Obj* errorCode = DictGet(options, ReturnKeyObj(ReturnKey::ErrorCode));
    auto words = errorCode ? ListElements(nullptr, errorCode) : std::nullopt;
    if (!words) return prefix->empty();
    return prefix->size() <= words->size() && std::equal(prefix->begin(), prefix->end(), words->begin(), StringsEqual);
}

// A result with its return options.
struct Outcome {
    ObjRef result;
    ObjRef options;

    static Outcome Of(Interp* interp, int code) {
        return {ObjRef(interp->objResultPtr), ObjRef(KobReturnOptionsValue(interp, code))};
    }
    static Outcome OfErrorDuring(Interp* interp, Kob_Obj* replacedOptions) {
        return {ObjRef(interp->objResultPtr), ObjRef(KobErrorOptionsDuring(interp, replacedOptions))};
    }

    int apply(Interp* interp) const {
        int code = Kob_SetReturnOptions(interp, options);
        SetResult(interp, result);
        return code;
    }
};

// A `try` whose clauses have been checked, so that their words are where it expects them.
class Try {
public:
    explicit Try(ObjSpan words) : words_(words) {}

    int afterBody(Interp* interp, int code) const;

private:
    int runHandler(Interp* interp, Kob_Size position, const Outcome& body) const;
    int finish(Interp* interp, Outcome outcome) const;

    static bool IsUnwinding(Interp* interp) { return IsBeingStopped(interp) || (interp->flags & KOB_CANCEL_UNWIND); }

    ObjSpan words_;
};

int Try::afterBody(Interp* interp, int code) const {
    if (IsUnwinding(interp)) return NoteBodyError(interp, KOB_ERROR, words_[0]);
    NoteBodyError(interp, code, words_[0]);
    Outcome body = Outcome::Of(interp, code);
    ResetResult(interp);

    bool taken = false;
    for (Kob_Size position = kFirstHandler; position + kHandlerWords <= SizeOf(words_); position += kHandlerWords) {
        taken = taken || Takes(words_.subspan(position), code, body.options);
        if (taken && Str(words_[position + kBody]) != "-") return runHandler(interp, position, body);
    }
    return finish(interp, std::move(body));
}

int Try::runHandler(Interp* interp, Kob_Size position, const Outcome& body) const {
    ListView names = *ListElements(nullptr, words_[position + kVariables]);
    if ((!names.empty() && !SetVariable(interp, names[0], body.result)) ||
        (names.size() > 1 && !SetVariable(interp, names[1], body.options))) {
        return finish(interp, Outcome::OfErrorDuring(interp, body.options));
    }
    Then(interp, [*this, keyword = words_[position + kKeyword], options = body.options](Interp* interp, int code) {
        bool unwinding = IsUnwinding(interp);
        if (code != KOB_ERROR && !unwinding) return finish(interp, Outcome::Of(interp, code));
        AddErrorLine(interp, "(\"%s ... %s\" handler line %d)", words_[0], keyword, interp->errorLine);
        return unwinding ? int{KOB_ERROR} : finish(interp, Outcome::OfErrorDuring(interp, options));
    });
    return KobNREvalWord(interp, words_[position + kBody], position + kBody);
}

int Try::finish(Interp* interp, Outcome outcome) const {
    bool hasFinally = (words_.size() - kFirstHandler) % kHandlerWords != 0;
    if (!hasFinally) return outcome.apply(interp);

    Then(interp, [name = words_[0], outcome = std::move(outcome)](Interp* interp, int code) {
        if (code == KOB_OK) return outcome.apply(interp);
        if (code != KOB_ERROR) return Outcome::Of(interp, code).apply(interp);
        AddErrorLine(interp, "(\"%s ... finally\" body line %d)", name, interp->errorLine);
        return Outcome::OfErrorDuring(interp, outcome.options).apply(interp);
    });
    return KobNREvalWord(interp, words_.back(), SizeOf(words_) - 1);
}

}  // namespace

// error message ?errorInfo? ?errorCode?
int Kob_ErrorObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc < 2 || objc > 4) return Usage(interp, 1, objv, "message ?errorInfo? ?errorCode?");
    return Raise(interp, objv[1], objc > 2 ? objv[2] : nullptr, objc > 3 ? objv[3] : nullptr);
}

// throw type message
int Kob_ThrowObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 3) return Usage(interp, 1, objv, "type message");
    auto length = ListLength(interp, objv[1]);
    if (!length) return KOB_ERROR;
    if (*length == 0) return Fail(interp, {"KOB", "OPERATION", "THROW", "BADEXCEPTION"}, "type must be non-empty list");
    return Raise(interp, objv[2], nullptr, objv[1]);
}

// return ?option value ...? ?result?
int Kob_ReturnObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    auto merged = KobMergeReturnOptions(interp, ObjSpan(objv + 1, objc - 1));
    if (!merged) return KOB_ERROR;
    int code = KobApplyReturnOptions(interp, merged->code, merged->level, merged->options);
    if (objc % 2 == 0) SetResult(interp, objv[objc - 1]);
    return code;
}

// catch script ?resultVarName? ?optionVarName?
int KobNRCatchObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc < 2 || objc > 4) return Usage(interp, 1, objv, "script ?resultVarName? ?optionVarName?");
    Then(interp, [objc, objv](Interp* interp, int code) -> int {
        if (IsBeingStopped(interp)) return NoteBodyError(interp, KOB_ERROR, "catch");
        if (objc > 2 && !SetVariable(interp, objv[2], interp->objResultPtr)) return KOB_ERROR;
        if (objc > 3 && !SetVariable(interp, objv[3], KobReturnOptionsValue(interp, code))) return KOB_ERROR;
        ResetResult(interp);
        return Succeed(interp, code);
    });
    return KobNREvalWord(interp, objv[1], 1);
}

// try body ?handler ...? ?finally script?
int KobNRTryObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc < 2) return Usage(interp, 1, objv, "body ?handler ...? ?finally script?");
    ObjSpan words(objv, objc);
    if (CheckClauses(interp, words.subspan(kFirstHandler)) != KOB_OK) return KOB_ERROR;
    Then(interp, [words](Interp* interp, int code) { return Try(words).afterBody(interp, code); });
    return KobNREvalWord(interp, objv[1], 1);
}
