// The commands that choose one script among several: if and switch.
#include "base/kobGlob.h"
#include "base/kobSmallVector.h"
#include "base/kobUtf.h"
#include "commands/kobControlCmds.h"
#include "execute/kobExecute.h"
#include "execute/kobSourceInfo.h"
#include "interp/kobEval.h"
#include "interp/kobResult.h"
#include "regex/kobRegexp.h"
#include "values/kobChoice.h"
#include "values/kobListObj.h"
#include "values/kobNumberObj.h"

namespace {

Failure FailNoExpression(Interp* interp, Kob_Obj* after) {
    return Fail(interp, {"KOB", "WRONGARGS"}, "wrong # args: no expression after \"%s\" argument", after);
}

Failure FailNoScript(Interp* interp, Kob_Obj* after) {
    return Fail(interp, {"KOB", "WRONGARGS"}, "wrong # args: no script following \"%s\" argument", after);
}

// The position of the script that starts at `position`, or follows a keyword there.
std::optional<int> ScriptAt(Interp* interp, ObjSpan words, int position, std::string_view keyword) {
    // For `if 1` the position is 2, which equals the word count, so the error names "1". For `if 1
    // then` the keyword moves it to 3, and the error names "then".
    if (position < SizeOf(words) && Str(words[position]) == keyword) position++;
    if (position == SizeOf(words)) return FailNoScript(interp, words.back());
    return position;
}

// Declared ahead because it and ContinueIf call each other, once for each condition that has to be
// evaluated.
int TestCondition(Interp* interp, ObjSpan words, int position);

// Goes on from a condition that has been tested. Once a body is chosen, the rest of the command is still checked.
int ContinueIf(Interp* interp, ObjSpan words, int position, bool truth) {
    // Zero can stand for "none yet", since word 0 is the command's own name and never a body.
    // `position` is the index of the condition just tested, so its body is looked for one word
    // later.
    int chosen = 0;
    while (true) {
        auto body = ScriptAt(interp, words, position + 1, "then");
        if (!body) return KOB_ERROR;
        // `truth` belongs only to the condition at the position passed in. Later rounds of the
        // loop happen only after a body was chosen, and they must not replace it.
        if (truth && !chosen) chosen = *body;
        position = *body + 1;
        if (position == SizeOf(words) || Str(words[position]) != "elseif") break;
        if (++position == SizeOf(words)) return FailNoExpression(interp, words.back());
        // With no body chosen yet, the next condition has to be evaluated, and the walk resumes
        // from there. In `if 0 a elseif 1 b` the first call stops here with position 4, and the
        // second chooses word 5. Once a body is chosen, later conditions are stepped over
        // unevaluated.
        if (!chosen) return TestCondition(interp, words, position);
    }
    if (position < SizeOf(words)) {
        // The word here is either "else" or the last body itself, as the keyword may be left out.
        auto body = ScriptAt(interp, words, position, "else");
        if (!body) return KOB_ERROR;
        if (*body != SizeOf(words) - 1) {
            return Fail(interp, {"KOB", "WRONGARGS"},
                        "wrong # args: extra words after \"else\" clause in \"if\" command");
        }
        if (!chosen) chosen = *body;
    }
    // The index goes along with the word, so that the evaluator knows which word of the command
    // the body is. No true condition and no else body is a success.
    return chosen ? KobNREvalWord(interp, words[chosen], chosen) : KOB_OK;
}

int TestCondition(Interp* interp, ObjSpan words, int position) {
    // Registered before the expression is started, because it has to run when that expression has
    // finished. The lambda holds a view of the words, not a copy, so the argument array must last
    // until then.
    Then(interp, [words, position](Interp* interp, int code) {
        if (code != KOB_OK) return code;
        auto truth = TakeTruth(interp);
        return truth ? ContinueIf(interp, words, position, *truth) : KOB_ERROR;
    });
    return KobNREvalExpr(interp, words[position]);
}

// Exact, Glob and Regexp are modes, of which a command may give one. IndexVar and MatchVar take
// the next word as a variable name, NoCase is a plain flag, and Last ends the options.
enum class SwitchOption { Exact, Glob, IndexVar, MatchVar, NoCase, Regexp, Last };

constexpr auto kSwitchOptions = Choices<SwitchOption>({{"-exact", SwitchOption::Exact},
                                                       {"-glob", SwitchOption::Glob},
                                                       {"-indexvar", SwitchOption::IndexVar},
                                                       {"-matchvar", SwitchOption::MatchVar},
                                                       {"-nocase", SwitchOption::NoCase},
                                                       {"-regexp", SwitchOption::Regexp},
                                                       {"--", SwitchOption::Last}});

// The longest stretch of a pattern that is quoted in the error trace of a failing body.
constexpr size_t kArmPatternLimit = 50;

// The settings of one running `switch`. readOptions fills in the options, the command then sets
// the subject, and checkArms has to accept the arms before findArm's answer is used to look up a
// body.
struct Switch {
    Interp* interp;
    // Empty until a mode option is read, which lets setMode notice a second one. An empty mode
    // compares as Exact does.
    std::optional<SwitchOption> mode;
    bool nocase = false;
    Kob_Obj* indexVar = nullptr;
    Kob_Obj* matchVar = nullptr;
    Kob_Obj* subject = nullptr;

    // Returns the position of the subject.
    std::optional<int> readOptions(ObjSpan words);
    int checkArms(ObjSpan arms, bool oneList) const;

    // The position of the first pattern that matches; that of the end when none does.
    std::optional<int> findArm(ObjSpan arms) const;

private:
    int setMode(SwitchOption option, Kob_Obj* word);
    // No value means that an error has been reported, which is different from a pattern that does
    // not match.
    std::optional<bool> matches(Kob_Obj* pattern) const;
    std::optional<bool> matchesRegexp(Kob_Obj* pattern) const;
    bool setVariables(std::span<const Kob_RegExpIndices> captures) const;
};

int Switch::setMode(SwitchOption option, Kob_Obj* word) {
    if (mode) {
        return Fail(interp, {"KOB", "OPERATION", "SWITCH", "DOUBLEOPT"}, "bad option \"%s\": %s option already found",
                    word, kSwitchOptions.nameOf(*mode));
    }
    mode = option;
    return KOB_OK;
}

std::optional<int> Switch::readOptions(ObjSpan words) {
    // The last two words are never read as options, so a subject that starts with "-" needs no
    // "--" before it when a single arm list follows. In `switch -x {...}` the end is 1 and the
    // loop does not run.
    int end = SizeOf(words) - 2;
    int i = 1;
    for (; i < end && Str(words[i]).starts_with('-'); i++) {
        auto option = Choose(interp, words[i], kSwitchOptions, "option");
        if (!option) return std::nullopt;
        if (*option == SwitchOption::Last) return i + 1;
        if (*option == SwitchOption::NoCase) {
            nocase = true;
        } else if (*option != SwitchOption::IndexVar && *option != SwitchOption::MatchVar) {
            // Only the three modes get here. Giving the same mode twice is refused as well.
            if (setMode(*option, words[i]) != KOB_OK) return std::nullopt;
        } else if (++i < end) {
            (*option == SwitchOption::IndexVar ? indexVar : matchVar) = words[i];
        } else {
            return Fail(interp, {"KOB", "OPERATION", "SWITCH", "NOVAR"}, "missing variable name argument to %s option",
                        kSwitchOptions.nameOf(*option));
        }
    }
    return i;
}

bool HasCommentAsPattern(ObjSpan arms) {
    // Patterns stand at the even positions and bodies at the odd ones.
    for (size_t i = 0; i < arms.size(); i += 2) {
        if (Str(arms[i]).starts_with('#')) return true;
    }
    return false;
}

int Switch::checkArms(ObjSpan arms, bool oneList) const {
    if (arms.size() % 2 == 0) {
        // A final "-" has no later body to fall through to. Refusing it here is what lets RunArm
        // skip over "-" bodies without a bounds check. The arms must not be empty, which the
        // command sees to.
        if (Str(arms.back()) != "-") return KOB_OK;
        return Fail(interp, {"KOB", "OPERATION", "SWITCH", "BADARM", "FALLTHROUGH"},
                    "no body specified for pattern \"%s\"", arms[arms.size() - 2]);
    }
    // The hint about comments is given only for arms in one list, where a stray "#" word easily
    // upsets the pairing of patterns and bodies.
    if (!oneList || !HasCommentAsPattern(arms)) {
        return Fail(interp, {"KOB", "OPERATION", "SWITCH", "BADARM"}, "extra switch pattern with no body");
    }
    return Fail(interp, {"KOB", "OPERATION", "SWITCH", "BADARM", "COMMENT?"},
                "extra switch pattern with no body, this may be due to a comment incorrectly placed outside of a "
                "switch body - see the \"switch\" documentation");
}

// Stores the captures of a match as lists, one element for each group. Called with no captures,
// for the default arm, it sets the requested variables to empty lists.
bool Switch::setVariables(std::span<const Kob_RegExpIndices> captures) const {
    if (!indexVar && !matchVar) return true;
    ObjRef indices(NewList()), texts(NewList());
    for (auto [start, end] : captures) {
        // The end of a capture is exclusive, while scripts get inclusive indices: a capture from 2
        // to 5 is stored as {2 4}. A group that took no part gives {-1 -1} and an empty text.
        bool found = end > 0;
        if (indexVar) ListAppend(indices, NewList({NewInt(found ? start : -1), NewInt(found ? end - 1 : -1)}));
        if (matchVar) ListAppend(texts, found ? Kob_GetRange(subject, start, end - 1) : NewObj());
    }
    return (!indexVar || Kob_SetVarByObjs(interp, indexVar, nullptr, indices, KOB_LEAVE_ERR_MSG)) &&
           (!matchVar || Kob_SetVarByObjs(interp, matchVar, nullptr, texts, KOB_LEAVE_ERR_MSG));
}

std::optional<bool> Switch::matchesRegexp(Kob_Obj* pattern) const {
    RegexpRef regexp = GetRegexp(interp, pattern, KOB_REG_ARE | (nocase ? KOB_REG_ICASE : 0));
    if (!regexp) return std::nullopt;
    bool wantsGroups = indexVar || matchVar;
    // Captures are asked for only when a variable will receive them: -1 requests all groups, 0
    // none.
    int matched = Kob_RegExpExecObj(interp, regexp, subject, 0, wantsGroups ? -1 : 0, 0);
    if (matched < 0 || (matched && wantsGroups && !setVariables(CopyCaptures(regexp)))) return std::nullopt;
    return matched > 0;
}

std::optional<bool> Switch::matches(Kob_Obj* pattern) const {
    if (mode == SwitchOption::Regexp) return matchesRegexp(pattern);
    if (mode == SwitchOption::Glob) return GlobMatch(Str(subject), Str(pattern), nocase);
    return nocase ? CompareTextNoCase(Str(subject), Str(pattern)) == 0 : Str(subject) == Str(pattern);
}

std::optional<int> Switch::findArm(ObjSpan arms) const {
    for (int i = 0; i < SizeOf(arms); i += 2) {
        // "default" is special only as the last pattern. Anywhere earlier it is compared with the
        // subject like other patterns.
        if (i == SizeOf(arms) - 2 && Str(arms[i]) == "default")
            return setVariables({}) ? std::optional(i) : std::nullopt;
        auto matched = matches(arms[i]);
        if (!matched) return std::nullopt;
        if (*matched) return i;
    }
    return SizeOf(arms);
}

// Evaluates an element of the list that is the running command's last word, as if the elements had been its words.
int EvalListedBody(Interp* interp, ObjSpan words, ObjSpan arms, int body) {
    // Works on a copy, since the type and the line table are changed below and the running
    // command's own frame must keep its values.
    CmdFrame frame = interp->cmdFramePtr ? *interp->cmdFramePtr : CmdFrame{};
    if (frame.type == KOB_LOCATION_BC) KobGetSrcInfoForPc(&frame);
    int line = frame.type == KOB_LOCATION_SOURCE ? frame.lineOf(SizeOf(words) - 1) : -1;
    // Without a known source line for the list, the body is evaluated with no line information
    // from this command.
    if (line < 0) return KobNREvalObjEx(interp, arms[body], 0, nullptr, body);

    // Entries up to and including the body's are needed, because the body is looked up by its
    // index in the list.
    SmallVector<int, 32> lines(body + 1, -1);
    KobListLines(words.back(), line, lines, arms);
    frame.line = lines.data();
    frame.nline = lines.size();
    return KobNREvalObjEx(interp, arms[body], 0, &frame, body);
}

// The arms are the last words of the command, or else the elements of its last word.
int RunArm(const Switch& choice, ObjSpan words, ObjSpan arms, bool oneList) {
    Interp* interp = choice.interp;
    // All arms are checked before any is matched, so a malformed command fails even if an early
    // pattern would have matched.
    if (choice.checkArms(arms, oneList) != KOB_OK) return KOB_ERROR;
    auto arm = choice.findArm(arms);
    if (!arm) return KOB_ERROR;
    if (*arm == SizeOf(arms)) return KOB_OK;

    // For the arms `a - b X`, a match on "a" starts at body 1, finds "-" and moves on to body 3.
    int body = *arm + 1;
    while (Str(arms[body]) == "-") body += 2;
    // Keeps its own reference to the pattern that matched, which may differ from the one next to
    // the body after a fall-through. Codes other than an error pass through untouched.
    Then(interp, [pattern = ObjRef(arms[*arm])](Interp* interp, int code) {
        if (code == KOB_ERROR) {
            AddErrorLine(interp, "(\"%s\" arm line %d)", Elide(pattern, kArmPatternLimit), interp->errorLine);
        }
        return code;
    });
    if (oneList) return EvalListedBody(interp, words, arms, body);
    // Turns the index among the arms into one among the words. In `switch s a - b X` there are 6
    // words and 4 arms, so body 3 is word 5.
    return KobNREvalWord(interp, arms[body], SizeOf(words) - SizeOf(arms) + body);
}

}  // namespace

// if expr1 ?then? body1 elseif expr2 ?then? body2 ... ?else? ?bodyN?
int KobNRIfObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc < 2) return FailNoExpression(interp, objv[0]);
    return TestCondition(interp, ObjSpan(objv, objc), 1);
}

// switch ?-option ...? string pattern body ?pattern body ...?
int KobNRSwitchObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    ObjSpan words(objv, objc);
    Switch choice{interp};
    auto position = choice.readOptions(words);
    if (!position) return KOB_ERROR;
    if (objc - *position < 2) return Usage(interp, 1, objv, "?-option ...? string ?pattern body ...? ?default body?");
    // Can be decided only after all options are read, because -regexp may come after the variable
    // options.
    if ((choice.indexVar || choice.matchVar) && choice.mode != SwitchOption::Regexp) {
        return Fail(interp, {"KOB", "OPERATION", "SWITCH", "MODERESTRICTION"}, "%s option requires -regexp option",
                    choice.indexVar ? "-indexvar" : "-matchvar");
    }
    choice.subject = objv[*position];
    // More than one word after the subject means that the arms are separate words. Exactly one is
    // taken as a list of arms.
    if (objc - *position > 2) return RunArm(choice, words, words.subspan(*position + 1), false);

    auto arms = ListElements(interp, words.back());
    if (!arms) return KOB_ERROR;
    if (arms->empty()) return Usage(interp, 1, objv, "?-option ...? string {?pattern body ...? ?default body?}");
    return RunArm(choice, words, arms->span(), true);
}
