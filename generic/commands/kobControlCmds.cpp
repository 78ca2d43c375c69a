// The commands that evaluate text, and those too small to have a family.
#include "commands/kobControlCmds.h"

#include "base/kobUtf.h"
#include "encoding/kobEncoding.h"
#include "execute/kobExecute.h"
#include "fs/kobFileIO.h"
#include "fs/kobPath.h"
#include "interp/kobCommand.h"
#include "interp/kobEval.h"
#include "interp/kobPackage.h"
#include "interp/kobResult.h"
#include "interp/kobSubstTokens.h"
#include "interp/kobVar.h"
#include "values/kobChoice.h"
#include "values/kobListObj.h"
#include "values/kobNumberObj.h"
#include "values/kobPosixError.h"
#include "values/kobStringObj.h"

namespace {

// Equal characters share one value.
int SplitIntoCharacters(Interp* interp, std::string_view text) {
    // One element per character, so the count of characters is the exact room needed. Making the
    // room can fail, and then nothing has been built yet.
    ObjRef list(NewListWithRoom(interp, CountChars(text)));
    if (!list) return KOB_ERROR;
    HashTable<Kob_UniChar, Kob_Obj*> wide;
    for (const char *next = text.data(), *end = next + text.size(); next < end;) {
        const char* start = next;
        Kob_UniChar ch = NextChar(next, end);
        // In UTF-8 an ASCII first byte is the whole character, so these take their value from
        // CharObj and never enter the table.
        if (IsAscii(*start)) {
            ListAppend(list, CharObj(ch));
            continue;
        }
        // A reference to the slot, which starts out null for a new character, so the assignment
        // below also fills the table. In "éaé" the third element is the very value made for the
        // first. The table holds bare pointers and frees nothing.
        Kob_Obj*& shared = wide[ch];
        if (!shared) shared = NewString({start, next});
        ListAppend(list, shared);
    }
    return Succeed(interp, list);
}

// `findCut` answers the first separator in a text, or an empty view when there is none.
template <class FindCut>
int SplitAt(Interp* interp, std::string_view text, FindCut findCut) {
    // There is always one piece more than there are separators: "a,,b" cut at commas gives "a", ""
    // and "b", and "a," gives "a" and "".
    ObjRef list(NewList());
    while (true) {
        std::string_view cut = findCut(text);
        // `findCut` must answer a view into the text it was given, because the piece is measured
        // from the start of the text to the address of the cut.
        ObjRef piece(NewString(cut.empty() ? text : std::string_view(text.data(), cut.data())));
        if (ListAppend(interp, list, piece) != KOB_OK) return KOB_ERROR;
        if (cut.empty()) return Succeed(interp, list);
        // The rest may now be empty. The next round then finds no cut and adds the empty last
        // piece.
        text = {cut.data() + cut.size(), text.data() + text.size()};
    }
}

// Searching by bytes is enough for an ASCII separator, since no byte of a longer UTF-8 character
// is in the ASCII range.
int SplitAtByte(Interp* interp, std::string_view text, char separator) {
    return SplitAt(interp, text, [separator](std::string_view rest) {
        size_t position = rest.find(separator);
        return position == rest.npos ? std::string_view() : rest.substr(position, 1);
    });
}

int SplitAtAny(Interp* interp, std::string_view text, std::string_view separators) {
    // ASCII separators are looked up by index, the others by a scan through `wide`, so text that
    // is mostly ASCII costs one array access per character.
    bool narrow[0x80] = {};
    std::u32string wide;
    for (Kob_UniChar ch : CodePoints(separators)) {
        if (ch < SizeOf(narrow)) {
            narrow[ch] = true;
        } else {
            wide += static_cast<char32_t>(ch);
        }
    }
    return SplitAt(interp, text, [&](std::string_view rest) {
        for (const char *next = rest.data(), *end = next + rest.size(); next < end;) {
            const char* start = next;
            Kob_UniChar ch = NextChar(next, end);
            // Answers the whole character, so that SplitAt skips all its bytes: two for "é", not
            // one.
            if (ch < SizeOf(narrow) ? narrow[ch] : wide.find(ch) != wide.npos) return std::string_view(start, next);
        }
        return std::string_view();
    });
}

}  // namespace

// eval arg ?arg ...?
int KobNREvalObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc < 2) return Usage(interp, 1, objv, "arg ?arg ...?");
    // Pushed before the script is started, because it has to run after the script, when the code
    // is known.
    Then(interp, [](Interp* interp, int code) { return NoteBodyError(interp, code, "eval"); });
    return KobNREvalJoined(interp, ObjSpan(objv + 1, objc - 1), {interp->cmdFramePtr, 1});
}

// expr arg ?arg ...?
int KobNRExprObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc < 2) return Usage(interp, 1, objv, "arg ?arg ...?");
    // A single word is used as it is. Several are joined into a new value that nobody else holds,
    // so the callback below keeps it alive until the evaluation is over.
    Kob_Obj* expression = objc == 2 ? objv[1] : Kob_ConcatObj(objc - 1, objv + 1);
    Then(interp, [held = ObjRef(expression)](Interp* interp, int code) {
        if (code != KOB_OK) return code;
        // Takes its own reference first, since the reset lets go of the interpreter's.
        ObjRef value(interp->objResultPtr);
        ResetResult(interp);  // the return options of a command in the expression are not the expression's
        return Succeed(interp, value);
    });
    return KobNREvalExpr(interp, expression);
}

// subst ?-nobackslashes? ?-nocommands? ?-novariables? string
int KobNRSubstObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc < 2) return Usage(interp, 1, objv, "?-nobackslashes? ?-nocommands? ?-novariables? string");
    // The words between the command name and the last one are options: `subst -nocommands $x` has
    // three words, so one option, and with two words the span is empty.
    auto flags = KobSubstOptions(interp, ObjSpan(objv + 1, objc - 2));
    return flags ? KobNRSubstObj(interp, objv[objc - 1], *flags) : KOB_ERROR;
}

// source ?-encoding encoding? fileName, and source -nopkg fileName
int KobNRSourceObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    static constexpr auto kEncodingOption = Choices<bool>({{"-encoding", true}});
    static constexpr auto kNoPackageOption = Choices<bool>({{"-nopkg", true}});
    if (objc < 2 || objc > 4) return Usage(interp, 1, objv, "?-encoding encoding? fileName");
    // The count decides which option may stand here: four words call for -encoding, three for
    // -nopkg. Neither can be abbreviated.
    if (objc > 2 &&
        !Choose(interp, objv[1], objc == 4 ? kEncodingOption : kNoPackageOption, "option", KOB_INDEX_EXACT)) {
        return KOB_ERROR;
    }
    if (objc != 3) return KobNREvalFile(interp, objv[objc - 1], objc == 4 ? CStr(objv[2]) : nullptr);

    KobPushPackageFiles(interp, "");
    // The entry pushed above is popped when this procedure returns, whether or not the file could
    // be evaluated, so pushes and pops stay paired.
    ScopeExit recordAgain([interp] { KobPopPackageFiles(interp); });
    return KobNREvalFile(interp, objv[2], nullptr);
}

// incr varName ?increment?
int Kob_IncrObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 2 && objc != 3) return Usage(interp, 1, objv, "varName ?increment?");
    // The reference frees the default increment of 1 on the way out, also when the variable cannot
    // be changed.
    ObjRef increment(objc == 3 ? objv[2] : NewInt(1));
    return SucceedUnlessNull(interp, KobIncrVarByObjs(interp, objv[1], nullptr, increment, KOB_LEAVE_ERR_MSG));
}

// concat ?arg ...?
int Kob_ConcatObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    return objc > 1 ? Succeed(interp, Kob_ConcatObj(objc - 1, objv + 1)) : KOB_OK;
}

// split string ?splitChars?
int Kob_SplitObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 2 && objc != 3) return Usage(interp, 1, objv, "string ?splitChars?");
    std::string_view text = Str(objv[1]);
    std::string_view separators = objc == 3 ? Str(objv[2]) : " \n\t\r";
    // Leaves the result empty, which is the empty list. SplitAt would answer a list of one empty
    // piece instead.
    if (text.empty()) return KOB_OK;
    if (separators.empty()) return SplitIntoCharacters(interp, text);
    // The size counts bytes, so a single separator such as "é" goes to SplitAtAny.
    if (separators.size() == 1 && IsAscii(separators[0])) return SplitAtByte(interp, text, separators[0]);
    return SplitAtAny(interp, text, separators);
}

// rename oldName newName
int Kob_RenameObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 3) return Usage(interp, 1, objv, "oldName newName");
    return KobRenameCommand(interp, CStr(objv[1]), CStr(objv[2]));
}

// exit ?returnCode?
int Kob_ExitObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc > 2) return Usage(interp, 1, objv, "?returnCode?");
    Kob_WideInt status = 0;
    if (objc == 2 && KobGetWideBitsFromObj(interp, objv[1], &status) != KOB_OK) return KOB_ERROR;
    // The cast keeps the low 32 bits: 4294967297 exits with 1. Kob_Exit does not come back, which
    // is why no return follows.
    Kob_Exit(static_cast<int>(status));
}

// cd ?dirName?
int Kob_CdObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc > 2) return Usage(interp, 1, objv, "?dirName?");
    ObjRef directory = objc == 2 ? ObjRef(objv[1]) : KobGetHomeDirObj(interp, nullptr);
    if (!directory || Kob_FSConvertToPathType(interp, directory) != KOB_OK) return KOB_ERROR;
    // A name that the system encoding cannot express is never handed to the system, and ends in
    // the same message as a failed change.
    if (FitsSystemEncoding(nullptr, Str(directory)) && Kob_FSChdir(directory) == 0) return KOB_OK;
    return FailPosix(interp, "couldn't change working directory to \"%s\"", directory);
}

// pwd
int Kob_PwdObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 1) return Usage(interp, 1, objv);
    // Adopt takes over the reference that comes with the returned value, where the plain
    // constructor would add another.
    return SucceedUnlessNull(interp, ObjRef::Adopt(Kob_FSGetCwd(interp)));
}
