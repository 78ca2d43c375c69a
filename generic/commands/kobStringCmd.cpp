// The string command: the reading of each subcommand's words. The work is in values/kobStringOps.h.
#include "commands/kobStringCmd.h"

#include <algorithm>

#include "compile/commands/kobCompileCommands.h"
#include "interp/kobEnsemble.h"
#include "values/kobDictObj.h"
#include "values/kobIndex.h"
#include "values/kobListObj.h"
#include "values/kobMatchObj.h"
#include "values/kobStringOps.h"

namespace {

// Checks the words given to the string subcommands, hands the values to the shared string
// operations and turns what they return into the interpreter's result. A handler finds its
// arguments from objv[1] on, so objc is one more than their number. Option words may be shortened
// to a dash and one letter. Indexes are resolved against the length in characters, and each
// handler decides how to treat those out of range. The table at the end ties each name to its
// handler and compile procedure, and KobInitStringCmd makes the command from it.
bool IsOption(Kob_Obj* word, std::string_view option) { return Str(word).size() > 1 && option.starts_with(Str(word)); }

// The Failure it returns also serves as the empty optional of the readers below, so they can
// return it directly.
Failure FailBadOption(Interp* interp, Kob_Obj* word, const char* choices) {
    return Fail(interp, {"KOB", "LOOKUP", "INDEX", "option", word}, "bad option \"%s\": must be %s", word, choices);
}

// For the subcommands that take ?-nocase? and two more words.
std::optional<bool> ReadNoCase(Interp* interp, Kob_Size objc, Kob_Obj* const objv[], const char* usage) {
    if (objc != 3 && objc != 4) return Usage(interp, 1, objv, usage);
    // A fourth word can only be the option, so anything else in that place is an error and not a
    // pattern or a map.
    if (objc == 4 && !IsOption(objv[1], "-nocase")) return FailBadOption(interp, objv[1], "-nocase");
    return objc == 4;
}

// The end of the string is its last character, which for an empty string is -1. The result is not
// clamped: it may be negative or past the end, and the callers have to allow for that.
std::optional<Kob_Size> CharIndex(Interp* interp, Kob_Obj* index, Kob_Obj* string) {
    return ListIndex(interp, index, CharLength(string) - 1);
}

int StringCatCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    return SucceedUnlessNull(interp, KobStringCat(interp, ObjSpan(objv + 1, objc - 1), KOB_STRING_IN_PLACE));
}

// Reads the options before the last two words, which are always the strings, even if they look
// like options. Returns the order of the strings, or nothing after an error.
std::optional<int> CompareWords(Interp* interp, Kob_Size objc, Kob_Obj* const objv[], bool equalityOnly) {
    constexpr const char* kUsage = "?-nocase? ?-length int? string1 string2";
    if (objc < 3 || objc > 6) return Usage(interp, 1, objv, kUsage);
    bool nocase = false;
    // A negative limit means that the whole strings are compared.
    Kob_Size limit = -1;
    for (Kob_Size i = 1; i < objc - 2; i++) {
        if (IsOption(objv[i], "-nocase")) {
            nocase = true;
            continue;
        }
        if (!IsOption(objv[i], "-length")) return FailBadOption(interp, objv[i], "-nocase or -length");
        // The number would have to be one of the two strings, as in "compare -length a b", so it
        // is missing.
        if (++i == objc - 2) return Usage(interp, 1, objv, kUsage);
        auto length = GetWide(interp, objv[i]);
        if (!length) return std::nullopt;
        // The range is tested before the cast, which could otherwise cut a huge number down to a
        // small limit. Negative and oversized lengths both mean no limit.
        limit = *length < 0 || *length > KOB_SIZE_MAX ? -1 : static_cast<Kob_Size>(*length);
    }
    return KobStringCmp(objv[objc - 2], objv[objc - 1], equalityOnly, nocase, limit);
}

int StringCompareCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    auto order = CompareWords(interp, objc, objv, false);
    return order ? Succeed(interp, *order) : KOB_ERROR;
}

int StringEqualCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    auto order = CompareWords(interp, objc, objv, true);
    // Only zero or not zero is looked at, which is all that a comparison for equality has to tell.
    return order ? Succeed(interp, *order == 0) : KOB_ERROR;
}

int StringFirstCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 3 && objc != 4) return Usage(interp, 1, objv, "needleString haystackString ?startIndex?");
    // The index refers to the haystack, not to the needle, and the search starts at 0 when none is
    // given.
    auto start = objc == 4 ? CharIndex(interp, objv[3], objv[2]) : 0;
    return start ? Succeed(interp, KobStringFirst(objv[1], objv[2], *start)) : KOB_ERROR;
}

int StringLastCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 3 && objc != 4) return Usage(interp, 1, objv, "needleString haystackString ?lastIndex?");
    // Without an index the largest size stands for no bound, so the whole haystack is searched.
    auto last = objc == 4 ? CharIndex(interp, objv[3], objv[2]) : KOB_SIZE_MAX;
    return last ? Succeed(interp, KobStringLast(objv[1], objv[2], *last)) : KOB_ERROR;
}

int StringIndexCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 3) return Usage(interp, 1, objv, "string charIndex");
    return SucceedUnlessNull(interp, StringIndex(interp, objv[1], objv[2]));
}

int StringInsertCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 4) return Usage(interp, 1, objv, "string index insertString");
    Kob_Size length = CharLength(objv[1]);
    // Here the end is the length and not the last character, so that inserting at "end" appends:
    // in "abc" it is 3.
    auto index = ListIndex(interp, objv[2], length);
    if (!index) return KOB_ERROR;
    // Indexes out of range are moved to the nearer edge: in "abc", -5 inserts at 0 and 10 at 3.
    // Replacing no characters at that position is then the insertion.
    Kob_Size position = std::clamp(*index, 0, length);
    return SucceedUnlessNull(interp, KobStringReplace(interp, objv[1], position, 0, objv[3], KOB_STRING_IN_PLACE));
}

int StringLengthCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 2) return Usage(interp, 1, objv, "string");
    return Succeed(interp, CharLength(objv[1]));
}

int StringMapCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    auto nocase = ReadNoCase(interp, objc, objv, "?-nocase? charMap string");
    if (!nocase) return KOB_ERROR;
    Kob_Obj* map = objv[objc - 2];
    // A dictionary that has no text yet is turned into a list of its pairs directly. The reference
    // keeps that list alive while pairs is in use.
    ObjRef listOfDict(IsDict(map) && !map->bytes ? NewListOfPairs(interp, map) : nullptr);
    auto pairs = ListElements(interp, listOfDict ? listOfDict.get() : map);
    if (!pairs) return KOB_ERROR;
    // Keys and replacements alternate, so an odd number leaves a key without its replacement.
    if (pairs->size() % 2 != 0)
        return Fail(interp, {"KOB", "OPERATION", "MAP", "UNBALANCED"}, "char map list unbalanced");
    // An empty map changes nothing, and the string itself is returned.
    if (pairs->empty()) return Succeed(interp, objv[objc - 1]);
    return SucceedUnlessNull(interp, StringMap(interp, objv[objc - 1], *pairs, *nocase));
}

int StringMatchCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    auto nocase = ReadNoCase(interp, objc, objv, "?-nocase? pattern string");
    // The words come as pattern and then string, while the matching function takes the string
    // first.
    return nocase ? Succeed(interp, KobStringMatchObj(objv[objc - 1], objv[objc - 2], *nocase)) : KOB_ERROR;
}

int StringRangeCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 4) return Usage(interp, 1, objv, "string first last");
    return SucceedUnlessNull(interp, StringRange(interp, objv[1], objv[2], objv[3]));
}

int StringRepeatCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 3) return Usage(interp, 1, objv, "string count");
    auto count = GetWide(interp, objv[2]);
    return count ? SucceedUnlessNull(interp, KobStringRepeat(interp, objv[1], *count)) : KOB_ERROR;
}

int StringReplaceCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 4 && objc != 5) return Usage(interp, 1, objv, "string first last ?string?");
    // Null means that the range is removed and nothing put in its place.
    Kob_Obj* replacement = objc == 5 ? objv[4] : nullptr;
    return SucceedUnlessNull(interp,
                             StringReplaceRange(interp, objv[1], objv[2], objv[3], replacement, KOB_STRING_IN_PLACE));
}

int StringReverseCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 2) return Usage(interp, 1, objv, "string");
    return Succeed(interp, KobStringReverse(objv[1], KOB_STRING_IN_PLACE));
}

// One body for tolower, toupper and totitle. With a range, that part is cut out, converted and put
// back: toupper on "hello" from 1 to 3 takes "ell" and gives "hELLo".
template <LetterCase Case>
int StringCaseCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc < 2 || objc > 4) return Usage(interp, 1, objv, "string ?first? ?last?");
    Kob_Obj* string = objv[1];
    if (objc == 2) return Succeed(interp, StringToCase(string, Case, KOB_STRING_IN_PLACE));

    auto from = CharIndex(interp, objv[2], string);
    if (!from) return KOB_ERROR;
    Kob_Size first = std::max(*from, 0);
    // With a single index only that character is converted. The default is the clamped first, not
    // the index as it was given.
    auto to = objc == 4 ? CharIndex(interp, objv[3], string) : first;
    if (!to) return KOB_ERROR;
    // Only the upper side is limited here. A last index before first, or an empty string, where
    // this gives -1, leaves an empty range, and the string is returned unchanged.
    Kob_Size last = std::min(*to, CharLength(string) - 1);
    if (last < first) return Succeed(interp, string);

    ObjRef part(Kob_GetRange(string, first, last));
    // The part was made just above and is held only here, so it is changed in place and the return
    // value is not needed.
    StringToCase(part, Case, KOB_STRING_IN_PLACE);
    return SucceedUnlessNull(interp, KobStringReplace(interp, string, first, last - first + 1, part, 0));
}

template <TrimSide Side>
int StringTrimCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 2 && objc != 3) return Usage(interp, 1, objv, "string ?chars?");
    // An empty chars argument is not the same as none: only when it is left out does the default
    // set apply.
    return Succeed(interp, StringTrim(objv[1], objc == 3 ? Str(objv[2]) : kobDefaultTrimSet, Side));
}

// A negative code, as for a position outside the string, counts as no word character. The loops of
// wordend and wordstart rely on this to stop at either edge.
bool IsWordCharAt(Kob_Obj* string, Kob_Size index) {
    Kob_UniChar ch = Kob_GetUniChar(string, index);
    return ch >= 0 && Kob_UniCharIsWordChar(ch);
}

int StringWordEndCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 3) return Usage(interp, 1, objv, "string index");
    auto index = CharIndex(interp, objv[2], objv[1]);
    if (!index) return KOB_ERROR;
    Kob_Size start = std::max(*index, 0);
    // An index past the last character gives the length, so the loop below starts on a real
    // character.
    if (start >= CharLength(objv[1])) return Succeed(interp, CharLength(objv[1]));

    Kob_Size end = start;
    while (IsWordCharAt(objv[1], end)) end++;
    // A character that belongs to no word is a word of its own. In "ab cd", index 0 gives 2, and
    // index 2, the space, gives 3.
    return Succeed(interp, std::max(end, start + 1));
}

int StringWordStartCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 3) return Usage(interp, 1, objv, "string index");
    auto index = CharIndex(interp, objv[2], objv[1]);
    if (!index) return KOB_ERROR;

    // The lower bound is applied last, so that an empty string gives 0 and not -1. In "ab cd",
    // index 4 then walks back to 3, while index 2, the space, stays where it is.
    Kob_Size start = std::max(std::min(*index, CharLength(objv[1]) - 1), 0);
    while (IsWordCharAt(objv[1], start) && IsWordCharAt(objv[1], start - 1)) start--;
    return Succeed(interp, start);
}

// Each row has the name, the handler and the procedure that compiles the subcommand. A script may
// take either way, so a change in what a handler accepts or returns has to be matched in its
// compile procedure.
constexpr EnsembleImplMap kSubcommands[] = {
    {"cat", StringCatCmd, KobCompileStringCatCmd},
    {"compare", StringCompareCmd, KobCompileStringCompareCmd},
    {"equal", StringEqualCmd, KobCompileStringEqualCmd},
    {"first", StringFirstCmd, KobCompileStringFirstCmd},
    {"index", StringIndexCmd, KobCompileStringIndexCmd},
    {"insert", StringInsertCmd, KobCompileStringInsertCmd},
    {"is", StringIsCmd, KobCompileStringIsCmd},
    {"last", StringLastCmd, KobCompileStringLastCmd},
    {"length", StringLengthCmd, KobCompileStringLengthCmd},
    {"map", StringMapCmd, KobCompileStringMapCmd},
    {"match", StringMatchCmd, KobCompileStringMatchCmd},
    {"range", StringRangeCmd, KobCompileStringRangeCmd},
    {"repeat", StringRepeatCmd, KobCompileBasic2ArgCmd},
    {"replace", StringReplaceCmd, KobCompileStringReplaceCmd},
    {"reverse", StringReverseCmd, KobCompileBasic1ArgCmd},
    {"tolower", StringCaseCmd<LetterCase::Lower>, KobCompileStringToLowerCmd},
    {"toupper", StringCaseCmd<LetterCase::Upper>, KobCompileStringToUpperCmd},
    {"totitle", StringCaseCmd<LetterCase::Title>, KobCompileStringToTitleCmd},
    {"trim", StringTrimCmd<TrimSide::Both>, KobCompileStringTrimCmd},
    {"trimleft", StringTrimCmd<TrimSide::Left>, KobCompileStringTrimLeftCmd},
    {"trimright", StringTrimCmd<TrimSide::Right>, KobCompileStringTrimRightCmd},
    {"wordend", StringWordEndCmd, KobCompileBasic2ArgCmd},
    {"wordstart", StringWordStartCmd, KobCompileBasic2ArgCmd},
};

}  // namespace

Kob_Command KobInitStringCmd(Interp* interp) { return KobMakeEnsemble(interp, "string", kSubcommands); }
