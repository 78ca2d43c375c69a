// The direct evaluation of script text: each command is parsed, substituted and invoked before the next is looked at.
#include "base/kobSmallVector.h"
#include "interp/kobEval.h"
#include "interp/kobInUse.h"
#include "interp/kobLimit.h"
#include "interp/kobResult.h"
#include "interp/kobSubstTokens.h"
#include "parse/kobParse.h"
#include "values/kobContLines.h"
#include "values/kobListObj.h"
#include "values/kobLookup.h"

namespace {

constexpr int kUsualWordCount = 20;

// A position in a script that knows its line.
struct Place {
    const char* position;
    int line;
    const Kob_Size* continuations;  // those not yet passed
    const char* outerScript;        // what they are offsets into

    Kob_Size offsetOf(const char* byte) const { return static_cast<Kob_Size>(byte - outerScript); }

    void moveTo(const char* byte) {
        KobAdvanceLines(&line, std::exchange(position, byte), byte);
        if (continuations) KobAdvanceContinuations(&line, &continuations, offsetOf(byte));
    }
};

struct SubstitutedWords {
    SmallVector<ObjRef, kUsualWordCount> values;
    SmallVector<int, kUsualWordCount> lines;

    void add(Kob_Obj* value, int line) {
        values.emplace_back(value);
        lines.push_back(line);
    }
};

class DirectEvaluation {
public:
    DirectEvaluation(Interp* interp, Place start, Kob_Obj* path)
        : interp_(interp),
          place_(start),
          parse_(interp),
          frame_(NestedCmdFrame(interp, path ? KOB_LOCATION_SOURCE : KOB_LOCATION_EVAL)) {
        frame_.path = path;
    }

    int run(std::string_view script);

    // After a code other than KOB_OK.
    std::string_view lastCommand() const { return lastCommand_; }

private:
    int evalCommand();
    int substituteWord(const Kob_Token* word, Kob_Size index, SubstitutedWords& words);
    int expandResult(Kob_Size index, SubstitutedWords& words);
    int invoke(const SubstitutedWords& words);

    Interp* interp_;
    Place place_;
    Parse parse_;
    CmdFrame frame_;
    std::string_view lastCommand_;
};

int DirectEvaluation::run(std::string_view script) {
    for (; !script.empty(); script = parse_.Rest()) {
        if (parse_.ReadCommand(script) != KOB_OK) {
            lastCommand_ = parse_.FailedText();
            return KOB_ERROR;
        }
        lastCommand_ = parse_.CommandText();
        if (parse_.numWords == 0) continue;
        if (int code = evalCommand()) return code;
    }
    return KOB_OK;
}

int DirectEvaluation::evalCommand() {
    SubstitutedWords words;
    const Kob_Token* word = parse_.tokenPtr;
    for (Kob_Size index = 0; index < parse_.numWords; index++, word = TokenAfter(word)) {
        if (int code = substituteWord(word, index, words)) return code;
    }
    return invoke(words);
}

int DirectEvaluation::substituteWord(const Kob_Token* word, Kob_Size index, SubstitutedWords& words) {
    place_.moveTo(word->start);
    if (frame_.path) interp_->evalFlags |= EVAL_FROM_FILE;
    int code = KobSubstTokens(interp_, word + 1, word->numComponents, nullptr, place_.line, place_.continuations,
                              place_.outerScript);
    interp_->evalFlags = 0;
    if (code != KOB_OK) return code;
    if (word->type == KOB_TOKEN_EXPAND_WORD) return expandResult(index, words);

    Kob_Obj* value = interp_->objResultPtr;
    bool literal = AreLiteral(ComponentsOf(word));
    if (literal && place_.continuations) {
        KobSetDerivedContLineInfo(value, place_.offsetOf(word[1].start), place_.continuations);
    }
    words.add(value, literal ? place_.line : -1);
    return KOB_OK;
}

int DirectEvaluation::expandResult(Kob_Size index, SubstitutedWords& words) {
    auto elements = ListElements(interp_, ObjRef(interp_->objResultPtr));
    if (!elements) {
        AddErrorLine(interp_, "(expanding word %td)", index);
        return KOB_ERROR;
    }
    if (elements->size() > KOB_SIZE_MAX - words.values.size()) return KobCommandWordLimitError(interp_, -1);
    for (Kob_Obj* element : *elements) words.add(element, -1);
    return KOB_OK;
}

// The frame is current only now: a command substitution has the enclosing frame above it.
int DirectEvaluation::invoke(const SubstitutedWords& words) {
    ObjSpan objv = Borrow(words.values);
    frame_.cmd = lastCommand_.data();
    frame_.len = SizeOf(lastCommand_);
    frame_.line = words.lines.data();
    frame_.nline = words.lines.size();
    ScopedValue current(interp_->cmdFramePtr, &frame_);
    DirectWords known(interp_, &frame_, objv);

    int code = Kob_EvalObjv(interp_, SizeOf(objv), objv.data(), int{KOB_EVAL_SOURCE_IN_FRAME} | KOB_EVAL_NOERR);
    if (frame_.cmdObj) DecrRef(std::exchange(frame_.cmdObj, nullptr));
    return code;
}

int EndAbnormally(Interp* interp, int code, uint32_t evalFlags, const char* script, std::string_view command) {
    if (interp->numLevels == 0) code = KobTopLevelCode(interp, code, evalFlags);
    if (code == KOB_ERROR) Kob_LogCommandInfo(interp, script, command.data(), SizeOf(command));
    interp->flags &= ~ERR_ALREADY_LOGGED;
    KobResetCancellation(interp, false);
    return code;
}

Kob_Obj* ScriptFilePath(Interp* interp) {
    return interp->scriptFile ? Kob_FSGetNormalizedPath(interp, interp->scriptFile) : NewObj();
}

}  // namespace

int KobEvalScriptEx(Interp* interp, const char* script, Kob_Size numBytes, int flags, int line,
                    const Kob_Size* continuations, const char* outerScript) {
    InterpInUse inUse(interp);
    // The record describes this text alone, not what its commands may go on to evaluate.
    const ContLineLoc* record = std::exchange(interp->scriptContLineInfo, nullptr);
    std::vector<Kob_Size> offsets = record && !continuations ? record->offsets : std::vector<Kob_Size>();
    if (!offsets.empty()) continuations = offsets.data();

    uint32_t evalFlags = std::exchange(interp->evalFlags, 0);
    ResetResult(interp);
    ObjRef path(evalFlags & EVAL_FROM_FILE ? ScriptFilePath(interp) : nullptr);
    if ((evalFlags & EVAL_FROM_FILE) && !path) return KOB_ERROR;

    ScopedValue frame(interp->varFramePtr, flags & KOB_EVAL_GLOBAL ? interp->rootFramePtr : interp->varFramePtr);
    DirectEvaluation evaluation(interp, {script, line, continuations, outerScript}, path);
    int code = evaluation.run(TextView(script, numBytes));
    return code == KOB_OK ? code : EndAbnormally(interp, code, evalFlags, script, evaluation.lastCommand());
}
