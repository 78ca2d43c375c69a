// The `string is` command.
#include "base/kobListText.h"
#include "base/kobUtf.h"
#include "commands/kobStringCmd.h"
#include "values/kobChoice.h"
#include "values/kobDictObj.h"
#include "values/kobListObj.h"
#include "values/kobNumberObj.h"
#include "values/kobNumberText.h"
#include "values/kobStringOps.h"

namespace {

// Nothing for a value that belongs to the class; else the index of the character at fault, or -1 when none is.
using Fault = std::optional<Kob_Size>;

// The test is a template argument, so each class gets a plain function that fits the Check
// pointers in kClasses.
template <CharTest* Test>
Fault CheckChars(Kob_Obj* value) {
    Kob_Size index = FirstCharOutside(value, Test);
    return index < 0 ? Fault() : index;
}

// No position is known for a bad boolean, so the fault is always put at 0.
Fault CheckBoolean(Kob_Obj* value) {
    return HasType(value, kobBooleanType) || KobSetBooleanFromAny(nullptr, value) == KOB_OK ? Fault() : 0;
}

template <bool Truth>
Fault CheckTruth(Kob_Obj* value) {
    // The boolean check comes first, so GetBool is asked only about values that pass as booleans.
    return !CheckBoolean(value) && GetBool(nullptr, value) == Truth ? Fault() : 0;
}

// Reads element after element until one cannot be read, and turns the scanner's byte position into
// a count of characters. Gives -1 when the text is a proper list.
Kob_Size WhereListStops(std::string_view text) {
    for (ListScanner scanner(nullptr, text); !scanner.atEnd();) {
        if (!scanner.next()) return CountChars({text.data(), scanner.position()});
    }
    return -1;
}

Fault CheckList(Kob_Obj* value) { return ListLength(nullptr, value) ? Fault() : WhereListStops(Str(value)); }
// A proper list can still fail as a dictionary: "a b c" has a key without a value, no character is
// at fault, and the index is -1.
Fault CheckDict(Kob_Obj* value) { return DictSize(nullptr, value) ? Fault() : WhereListStops(Str(value)); }

// Finds where the number at the front of the text ends: 2 for "12x", 0 when no number can be read.
// It gives -1 when the whole text is a number, which a caller can still refuse for its size.
Kob_Size WhereNumberStops(std::string_view text, int flags) {
    const char* stop;
    if (KobParseNumber(nullptr, nullptr, nullptr, text.data(), SizeOf(text), &stop, flags) != KOB_OK) return 0;
    return stop < text.data() + text.size() ? static_cast<Kob_Size>(stop - text.data()) : -1;
}

Fault CheckNumber(Kob_Obj* value, int flags) {
    if (IsInt(value) || IsBignum(value)) return {};
    // No place to store a stop is given here, so the entire value has to be a number. Only after a
    // failure is the text parsed again to find the position.
    if (KobParseNumber(nullptr, value, nullptr, nullptr, -1, nullptr, flags) == KOB_OK) return {};
    return WhereNumberStops(Str(value), flags);
}

// Without the integer flag any number will do, so integers belong to this class too.
Fault CheckDouble(Kob_Obj* value) { return IsDouble(value) ? Fault() : CheckNumber(value, 0); }
Fault CheckInteger(Kob_Obj* value) { return CheckNumber(value, KOB_PARSE_INTEGER_ONLY); }

Fault CheckWideInteger(Kob_Obj* value) {
    // An integer of thirty digits does not fit, yet it is a number to its end, so its fault is -1.
    return GetWide(nullptr, value) ? Fault() : WhereNumberStops(Str(value), KOB_PARSE_INTEGER_ONLY);
}

using Check = Fault (*)(Kob_Obj* value);

constexpr auto kClasses = Choices<Check>({
    {"alnum", CheckChars<Kob_UniCharIsAlnum>},
    {"alpha", CheckChars<Kob_UniCharIsAlpha>},
    {"ascii", CheckChars<IsAsciiChar>},
    {"control", CheckChars<Kob_UniCharIsControl>},
    {"boolean", CheckBoolean},
    {"dict", CheckDict},
    {"digit", CheckChars<Kob_UniCharIsDigit>},
    {"double", CheckDouble},
    {"entier", CheckInteger},
    {"false", CheckTruth<false>},
    {"graph", CheckChars<Kob_UniCharIsGraph>},
    {"integer", CheckInteger},
    {"list", CheckList},
    {"lower", CheckChars<Kob_UniCharIsLower>},
    {"print", CheckChars<Kob_UniCharIsPrint>},
    {"punct", CheckChars<Kob_UniCharIsPunct>},
    {"space", CheckChars<Kob_UniCharIsSpace>},
    {"true", CheckTruth<true>},
    {"upper", CheckChars<Kob_UniCharIsUpper>},
    {"wideinteger", CheckWideInteger},
    {"wordchar", CheckChars<Kob_UniCharIsWordChar>},
    {"xdigit", CheckChars<IsXdigitChar>},
});

enum class Option { Strict, FailIndex };
constexpr auto kOptions = Choices<Option>({{"-strict", Option::Strict}, {"-failindex", Option::FailIndex}});

// The empty string is a true list and a true dictionary; to the other classes it belongs only by courtesy.
Fault FindFault(Check check, Kob_Obj* value, bool strict) {
    // Comparing pointers works because the table holds CheckList and CheckDict themselves.
    // Wrapping either in another function would make the empty string fail or pass by the rule
    // below instead.
    if (check == CheckList || check == CheckDict || IsDouble(value) || !IsEmpty(value)) return check(value);
    // With -strict the empty string is at fault at index 0.
    return strict ? 0 : Fault();
}

}  // namespace

int StringIsCmd(void*, Kob_Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc < 3 || objc > 6) return Usage(interp, 1, objv, "class ?-strict? ?-failindex var? str");
    auto check = Choose(interp, objv[1], kClasses, "class");
    if (!check) return KOB_ERROR;

    bool strict = false;
    Kob_Obj* failVar = nullptr;
    // The last word is always the value, so it is never taken for an option, even when it looks
    // like one.
    for (Kob_Size i = 2; i < objc - 1; i++) {
        auto option = Choose(interp, objv[i], kOptions, "option");
        if (!option) return KOB_ERROR;
        if (option == Option::Strict) {
            strict = true;
        } else if (++i < objc - 1) {
            // The name must come before the value. In "is list -failindex x" the next word is
            // already the value, and the usage is reported.
            failVar = objv[i];
        } else {
            return Usage(interp, 2, objv, "?-strict? ?-failindex var? str");
        }
    }

    Fault fault = FindFault(*check, objv[objc - 1], strict);
    // The variable is written only when there is a fault; for a value that belongs to the class it
    // keeps what it had.
    if (fault && failVar && !Kob_SetVarByObjs(interp, failVar, nullptr, NewInt(*fault), KOB_LEAVE_ERR_MSG))
        return KOB_ERROR;
    // A value outside the class is a result of false, not an error.
    return Succeed(interp, !fault);
}
