// The array command family. A subcommand that runs traces works from a list of names taken beforehand, with the array
// pinned, and looks each element up when its turn comes.
#include <memory>

#include "base/kobGlob.h"
#include "commands/kobVarCmds.h"
#include "compile/commands/kobCompileCommands.h"
#include "interp/kobArray.h"
#include "interp/kobEnsemble.h"
#include "interp/kobEval.h"
#include "interp/kobResult.h"
#include "interp/kobVarTrace.h"
#include "values/kobChoice.h"
#include "values/kobDictObj.h"
#include "values/kobListObj.h"

namespace {

// A variable, which may be missing, after its array traces have run.
struct Located {
    // Keeps the variable in being while traces run, even if one of them unsets it. What it is can
    // change, so isArray is asked again after anything that may run a script.
    VarPin pin;

    Var* var() const { return pin.get(); }
    bool isDefined() const { return var() && var()->isDefined(); }
    bool isArray() const { return var() && var()->isArray(); }
    // Only for a variable that isArray has confirmed.
    ArrayTable& table() const { return *var()->table; }
};

std::optional<Located> LocateArray(Interp* interp, Kob_Obj* name) {
    VarRef ref = KobLookupVarByObjs(interp, name, nullptr, 0, "access", VarCreate::None);
    // Pinned before the traces run, since they may unset the variable. A missing variable is no
    // error here: the lookup is told neither to create it nor to leave a message, and an empty
    // result means that a trace failed.
    Located located{VarPin(ref.var)};
    if (KobCallArrayTraces(interp, ref) != KOB_OK) return std::nullopt;
    return located;
}

// The Failure serves functions that return a code as well as those that return a pointer, where it
// becomes null.
Failure NotArrayError(Interp* interp, Kob_Obj* name) {
    return Fail(interp, {"KOB", "LOOKUP", "ARRAY", name}, "\"%s\" isn't an array", name);
}

// The pin ends with this function, so the caller should use the pointer before it runs anything
// that could unset the array.
Var* RequireArray(Interp* interp, Kob_Obj* name) {
    auto located = LocateArray(interp, name);
    if (!located) return nullptr;
    if (!located->isArray()) return NotArrayError(interp, name);
    return located->var();
}

// The variable that is to become an array, created if need be.
VarRef LookupToMakeArray(Interp* interp, Kob_Obj* name, const char* operation) {
    VarRef ref = KobLookupVarByObjs(interp, name, nullptr, KOB_LEAVE_ERR_MSG, operation, VarCreate::Both);
    // A ref with an array is an element, such as a(b), which cannot become an array itself.
    if (!ref || !ref.array) return ref;
    // The lookup may just have created the element and its array, so they are tidied away before
    // the error is reported.
    KobCleanupVar(ref.var, ref.array);
    FailVar(interp, ref, KOB_LEAVE_ERR_MSG, operation, "variable isn't array", {"KOB", "LOOKUP", "VARNAME", name});
    return {};
}

std::vector<ObjRef> ExactName(const ArrayTable& table, Kob_Obj* name) {
    Var* element = table.find(name);
    // A table can hold elements without a value; they count as absent.
    if (!element || !element->isDefined()) return {};
    return {ObjRef(NameOf(element))};
}

// The names of the elements that have a value and match the glob pattern, if there is one.
std::vector<ObjRef> MatchingNames(Var* array, Kob_Obj* pattern) {
    // A pattern without special characters can match one name at most, so a lookup replaces the
    // walk through the array.
    if (pattern && IsLiteralPattern(Str(pattern))) return ExactName(*array->table, pattern);
    std::vector<ObjRef> names = KobCollectArrayElementNames(array);
    if (pattern) std::erase_if(names, [&](Kob_Obj* name) { return !GlobMatch(Str(name), Str(pattern)); });
    return names;
}

int ArrayExistsCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 2) return Usage(interp, 1, objv, "arrayName");
    auto located = LocateArray(interp, objv[1]);
    return located ? Succeed(interp, TruthObj(interp, located->isArray())) : KOB_ERROR;
}

int ArraySizeCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 2) return Usage(interp, 1, objv, "arrayName");
    auto located = LocateArray(interp, objv[1]);
    if (!located) return KOB_ERROR;

    Kob_Size size = 0;
    if (located->isArray()) {
        // Elements without a value stay in the table but are not counted, so this can be less than
        // the number of entries.
        for (Var* element : located->table()) size += element->isDefined();
    }
    return Succeed(interp, size);
}

int ArrayStatisticsCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 2) return Usage(interp, 1, objv, "arrayName");
    Var* array = RequireArray(interp, objv[1]);
    if (!array) return KOB_ERROR;

    std::unique_ptr<char, Kob_FreeProc*> report(Kob_HashStats(&array->table->entries), Kob_Free);
    return Succeed(interp, report.get());
}

int NamesByRegexp(Interp* interp, Var* array, Kob_Obj* pattern) {
    ObjRef result(NewList());
    for (Kob_Obj* name : KobCollectArrayElementNames(array)) {
        int matched = Kob_RegExpMatchObj(interp, name, pattern);
        // The error drops the names gathered so far. The pattern is first used on an element, so a
        // malformed one goes unnoticed if the array has none.
        if (matched < 0) return KOB_ERROR;
        if (matched) ListAppend(result, name);
    }
    return Succeed(interp, result);
}

int ArrayNamesCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    enum class Mode { Exact, Glob, Regexp };
    static constexpr auto kModes =
        Choices<Mode>({{"-exact", Mode::Exact}, {"-glob", Mode::Glob}, {"-regexp", Mode::Regexp}});

    if (objc < 2 || objc > 4) return Usage(interp, 1, objv, "arrayName ?mode? ?pattern?");
    auto located = LocateArray(interp, objv[1]);
    if (!located) return KOB_ERROR;
    // Words are told apart by their number: in "array names a -exact" the last word is a pattern,
    // and the mode stays glob.
    auto mode = objc == 4 ? Choose(interp, objv[2], kModes, "option") : Mode::Glob;
    if (!mode) return KOB_ERROR;
    // A missing variable or a scalar gives an empty result, but a wrong mode word has been
    // reported by then.
    if (!located->isArray()) return KOB_OK;

    Kob_Obj* pattern = objc > 2 ? objv[objc - 1] : nullptr;
    if (mode == Mode::Regexp) return NamesByRegexp(interp, located->var(), pattern);
    auto names = mode == Mode::Exact ? ExactName(located->table(), pattern) : MatchingNames(located->var(), pattern);
    return Succeed(interp, NewList(Borrow(names)));
}

int ArrayGetCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 2 && objc != 3) return Usage(interp, 1, objv, "arrayName ?pattern?");
    auto located = LocateArray(interp, objv[1]);
    if (!located) return KOB_ERROR;
    if (!located->isArray()) return KOB_OK;

    ObjRef result(NewDict());
    // Reading an element can run traces that change the array, which is why the names are
    // collected first and the values fetched one by one.
    for (Kob_Obj* name : MatchingNames(located->var(), objc == 3 ? objv[2] : nullptr)) {
        if (Kob_Obj* value = Kob_GetVarByObjs(interp, objv[1], name, KOB_LEAVE_ERR_MSG)) {
            DictPut(result, name, value);
        } else if (located->isArray()) {
            // The array is still there, so just this element failed to be read, for instance
            // because a trace unset it. It is left out, and its error message is cleared. Had the
            // array itself gone, the error would stand.
            ResetResult(interp);
        } else {
            return KOB_ERROR;
        }
    }
    return Succeed(interp, result);
}

bool SetElement(Interp* interp, const VarRef& array, Kob_Obj* name, Kob_Obj* value) {
    VarRef element =
        KobLookupArrayElement(interp, array.var, array.part1, name, KOB_LEAVE_ERR_MSG, "set", VarCreate::Both);
    return element && KobWriteVar(interp, element, value, KOB_LEAVE_ERR_MSG);
}

int SetFromDict(Interp* interp, const VarRef& array, const DictView& pairs) {
    for (auto [name, value] : pairs) {
        // Stops at the first failure; the elements written before it keep their new values.
        if (!SetElement(interp, array, name, value)) return KOB_ERROR;
    }
    // With no pairs there is no write to turn the variable into an array, so it is done
    // explicitly: "array set a {}" creates an empty one.
    return pairs.empty() ? KobMakeArray(interp, array) : KOB_OK;
}

int SetFromList(Interp* interp, const VarRef& array, const ListView& items) {
    // Checked before the first write, so a list of odd length changes no element.
    if (items.size() % 2 != 0) {
        return Fail(interp, {"KOB", "ARGUMENT", "FORMAT"}, "list must have an even number of elements");
    }
    for (Kob_Size i = 0; i < items.size(); i += 2) {
        if (!SetElement(interp, array, items[i], items[i + 1])) return KOB_ERROR;
    }
    return items.empty() ? KobMakeArray(interp, array) : KOB_OK;
}

int ArraySetCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 3) return Usage(interp, 1, objv, "arrayName list");
    // Called for the traces. They may create or unset the variable, so it is looked up afresh
    // below instead of using what was located here.
    if (!LocateArray(interp, objv[1])) return KOB_ERROR;
    VarRef array = LookupToMakeArray(interp, objv[1], "set");
    if (!array) return KOB_ERROR;

    // Write traces may unset the array between two elements; the pin keeps array.var valid for the
    // next one.
    VarPin pin(array.var);
    // The dictionary is used directly only if it has no text. With text, the list is read instead,
    // so that a key that is repeated there is written, and traced, as often as it occurs.
    // DictPairs has nothing to convert here, so its result is taken without a check.
    if (IsDict(objv[2]) && !objv[2]->bytes) return SetFromDict(interp, array, *DictPairs(interp, objv[2]));
    auto items = ListElements(interp, objv[2]);
    return items ? SetFromList(interp, array, *items) : KOB_ERROR;
}

int ArrayUnsetCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 2 && objc != 3) return Usage(interp, 1, objv, "arrayName ?pattern?");
    auto located = LocateArray(interp, objv[1]);
    if (!located) return KOB_ERROR;
    if (!located->isArray()) return KOB_OK;

    Var* array = located->var();
    // Without a pattern the variable is unset as a whole, and the result of that is the result of
    // the command.
    if (objc == 2) return KobUnsetVar(interp, {array, nullptr, objv[1]}, 0);
    for (Kob_Obj* name : MatchingNames(array, objv[2])) {
        // An unset trace may remove further elements or the whole array. Both are therefore looked
        // at again for each name, and the pin in located keeps the array pointer valid meanwhile.
        if (!array->isArray()) break;
        Var* element = array->table->find(name);
        if (element && element->isDefined()) KobUnsetVar(interp, {element, array, objv[1], name}, 0);
    }
    return KOB_OK;
}

int SetDefault(Interp* interp, Kob_Obj* name, Kob_Obj* value) {
    constexpr const char* operation = "array default set";
    VarRef ref = LookupToMakeArray(interp, name, operation);
    // The table is reached through ref.var below, so the variable has to be an array by then,
    // whether it was missing or had been one before.
    if (!ref || KobMakeArray(interp, ref, operation) != KOB_OK) return KOB_ERROR;
    KobSetArrayDefault(ref.var->table, value);
    return KOB_OK;
}

int ArrayDefaultCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    enum Option { Get, Set, Exists, Unset };
    static constexpr auto kOptions =
        Choices<Option>({{"get", Get}, {"set", Set}, {"exists", Exists}, {"unset", Unset}});

    if (objc != 3 && objc != 4) return Usage(interp, 1, objv, "option arrayName ?value?");
    auto option = Choose(interp, objv[1], kOptions, "option");
    if (!option) return KOB_ERROR;
    auto located = LocateArray(interp, objv[2]);
    if (!located) return KOB_ERROR;

    // Handled before the checks for an array, because setting a default may create one.
    if (option == Set)
        return objc == 4 ? SetDefault(interp, objv[2], objv[3]) : Usage(interp, 2, objv, "arrayName value");
    if (objc != 3) return Usage(interp, 2, objv, "arrayName");
    // A scalar is an error for the three options left. A missing variable is one for "get" alone:
    // "exists" answers false and "unset" has nothing to do.
    if (!located->isArray() && (option == Get || located->isDefined())) return NotArrayError(interp, objv[2]);

    Kob_Obj* value = located->isArray() ? located->table().defaultValue : nullptr;
    if (option == Exists) return Succeed(interp, value != nullptr);
    if (option == Unset) {
        // A value implies that there is a table, which a missing variable lacks.
        if (value) KobSetArrayDefault(&located->table(), nullptr);
        return KOB_OK;
    }
    return value ? Succeed(interp, value)
                 : Fail(interp, {"KOB", "READ", "ARRAY", "DEFAULT"}, "array has no default value");
}

Failure FailSearchId(Interp* interp, std::string_view id, std::string_view arrayName) {
    ErrorCode code = {"KOB", "LOOKUP", "ARRAYSEARCH", id};
    // An id is "s-", digits, "-" and the array's name. In "s-3-tab" the search from position 2
    // stops at 3, and the rest after it is "tab". Stopping at 2 means that there are no digits,
    // and npos that nothing follows them.
    size_t dash = id.find_first_not_of("0123456789", 2);
    if (!id.starts_with("s-") || dash == 2 || dash == id.npos || id[dash] != '-') {
        return Fail(interp, code, "illegal search identifier \"%s\"", id);
    }
    // The checks go from the form of the id to its array, so the last message is left for a
    // well-formed id whose search is not there, such as one already ended.
    if (id.substr(dash + 1) != arrayName) {
        return Fail(interp, code, "search identifier \"%s\" isn't for variable \"%s\"", id, arrayName);
    }
    return Fail(interp, code, "couldn't find search \"%s\"", id);
}

// The search that the words "arrayName searchId" name.
ArraySearch* ParseSearchId(Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 3) return Usage(interp, 1, objv, "arrayName searchId");
    Var* array = RequireArray(interp, objv[1]);
    if (!array) return nullptr;
    // Ids are compared as text with the searches chained to this array's table, so one that
    // belongs to another array is not found.
    for (ArraySearch* search = array->table->searches; search; search = search->nextPtr) {
        if (Str(search->name) == Str(objv[2])) return search;
    }
    return FailSearchId(interp, Str(objv[2]), Str(objv[1]));
}

int ArrayStartSearchCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 2) return Usage(interp, 1, objv, "arrayName");
    Var* array = RequireArray(interp, objv[1]);
    // The search is not kept here: later commands find it again by its name in the table, until
    // "array donesearch" ends it.
    return array ? Succeed(interp, KobStartArraySearch(array, objv[1], false)->name) : KOB_ERROR;
}

int ArrayAnyMoreCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    ArraySearch* search = ParseSearchId(interp, objc, objv);
    // Looks ahead without moving on, unlike the take of "array nextelement".
    return search ? Succeed(interp, TruthObj(interp, search->peek())) : KOB_ERROR;
}

int ArrayNextElementCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    ArraySearch* search = ParseSearchId(interp, objc, objv);
    if (!search) return KOB_ERROR;
    Var* element = search->take();
    // At the end the result is empty, which an element with an empty name gives too; "array
    // anymore" tells the two apart.
    return element ? Succeed(interp, NameOf(element)) : KOB_OK;
}

int ArrayDoneSearchCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    ArraySearch* search = ParseSearchId(interp, objc, objv);
    if (!search) return KOB_ERROR;
    KobEndArraySearch(search);
    return KOB_OK;
}

// What "array for" carries from one pass to the next. It travels through the continuations, so it
// cannot live on the stack of the command.
struct ArrayLoop {
    std::unique_ptr<ArraySearch> search;
    ListView variables;
    Kob_Obj* arrayName;  // like the script, a word of the command
    Kob_Obj* script;

    ~ArrayLoop() {
        // A null varPtr means that the search has already been detached from its array, and then
        // there is nothing to end.
        if (search->varPtr) KobEndArraySearch(search.get());
    }

    bool assign(Interp* interp, Kob_Obj* name) const {
        if (!Kob_SetVarByObjs(interp, variables[0], nullptr, name, KOB_LEAVE_ERR_MSG)) return false;
        // Setting the key may run a trace that unsets the element. The value variable then keeps
        // its old content, and the pass goes on without an error.
        Kob_Obj* value = Kob_GetVarByObjs(interp, arrayName, name, 0);
        return !value || Kob_SetVarByObjs(interp, variables[1], nullptr, value, KOB_LEAVE_ERR_MSG);
    }
};

int EndLoop(Interp* interp) {
    // Clears what the last body left, so the loop's result is empty after a normal end and after a
    // break.
    ResetResult(interp);
    return KOB_OK;
}

int NextIteration(Interp* interp, Scratch<ArrayLoop> loop) {
    // Tested before the next element is taken, so a change to the array during the last pass is an
    // error as well.
    if (!loop->search->varPtr) return Fail(interp, {"KOB", "READ", "array", "for"}, "array changed during iteration");
    Var* element = loop->search->take();
    if (!element) return EndLoop(interp);
    // The reference holds the name while the traces of the loop variables run, since these may
    // remove the element it came from.
    if (!loop->assign(interp, ObjRef(NameOf(element)))) return KOB_ERROR;

    // Read before the continuation takes over the loop, which leaves the local one moved from.
    Kob_Obj* script = loop->script;
    // Runs when the body has finished. Continue counts as a normal end and break ends the loop
    // quietly, while other codes, such as an error or a return, are passed to NoteBodyError.
    Then(interp, [loop = std::move(loop)](Interp* interp, int code) mutable {
        if (code == KOB_OK || code == KOB_CONTINUE) return NextIteration(interp, std::move(loop));
        return code == KOB_BREAK ? EndLoop(interp) : NoteBodyError(interp, code, "array for");
    });
    return KobNREvalWord(interp, script, 3);
}

int ArrayForNRCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 4) return Usage(interp, 1, objv, "{key value} arrayName script");
    auto variables = ListElements(interp, objv[1]);
    if (!variables) return KOB_ERROR;
    // The variable names are checked before the array is located, so a malformed list is reported
    // without running the array's traces.
    if (variables->size() != 2) return Fail(interp, {"KOB", "SYNTAX", "array", "for"}, "must have two variable names");
    Var* array = RequireArray(interp, objv[2]);
    if (!array) return KOB_ERROR;

    // Owned by the loop from here on, so its destructor ends the search however the loop is left.
    std::unique_ptr<ArraySearch> search(KobStartArraySearch(array, objv[2], true));
    return NextIteration(interp, Scratch<ArrayLoop>(interp, std::move(search), *variables, objv[2], objv[3]));
}

// A row gives the subcommand's name, its command and its compiler. "for" also names the form that
// works with continuations, and its plain entry is a wrapper around that same function.
constexpr EnsembleImplMap kArrayMap[] = {
    {"anymore", ArrayAnyMoreCmd, KobCompileBasic2ArgCmd},
    {"default", ArrayDefaultCmd, KobCompileBasic2Or3ArgCmd},
    {"donesearch", ArrayDoneSearchCmd, KobCompileBasic2ArgCmd},
    {"exists", ArrayExistsCmd, KobCompileArrayExistsCmd},
    {"for", PlainForm<ArrayForNRCmd>, KobCompileBasic3ArgCmd, ArrayForNRCmd},
    {"get", ArrayGetCmd, KobCompileBasic1Or2ArgCmd},
    {"names", ArrayNamesCmd, KobCompileBasic1To3ArgCmd},
    {"nextelement", ArrayNextElementCmd, KobCompileBasic2ArgCmd},
    {"set", ArraySetCmd, KobCompileArraySetCmd},
    {"size", ArraySizeCmd, KobCompileBasic1ArgCmd},
    {"startsearch", ArrayStartSearchCmd, KobCompileBasic1ArgCmd},
    {"statistics", ArrayStatisticsCmd, KobCompileBasic1ArgCmd},
    {"unset", ArrayUnsetCmd, KobCompileArrayUnsetCmd},
};

}  // namespace

void KobInitArrayCmd(Interp* interp) { KobMakeEnsemble(interp, "array", kArrayMap); }
