// The dict command.
#include "commands/kobDictCmd.h"

#include <algorithm>
#include <memory>

#include "base/kobAlloc.h"
#include "base/kobGlob.h"
#include "base/kobSmallVector.h"
#include "compile/commands/kobCompileCommands.h"
#include "interp/kobDictVars.h"
#include "interp/kobEnsemble.h"
#include "interp/kobEval.h"
#include "interp/kobResult.h"
#include "values/kobChoice.h"
#include "values/kobDictObj.h"
#include "values/kobListObj.h"
#include "values/kobNumberObj.h"
#include "values/kobStringOps.h"

namespace {

// Needs an even number of words, which the callers make sure of through their checks of objc. For
// a key given twice the later value wins: `a 1 a 2` leaves `a 2`. No interpreter is passed,
// because the target is already known to be a dictionary.
void PutPairs(Kob_Obj* dict, ObjSpan words) {
    for (size_t i = 0; i < words.size(); i += 2) Kob_DictObjPut(nullptr, dict, words[i], words[i + 1]);
}

// The dictionary, or a copy if it is shared, without its text; null when it is none.
Kob_Obj* DictToRewrite(Interp* interp, Kob_Obj* dict) {
    // Must come before the text is dropped: afterwards the parsed dictionary is all that is left
    // of the value.
    if (!GetDictFromObj(interp, dict)) return nullptr;
    // Other holders of a shared value must not see the change, so they keep the original.
    dict = Unshared(dict);
    DropStringRep(dict);
    return dict;
}

// False when there are no patterns. DictPartsCmd therefore tests for that case itself and lists
// everything, while `dict filter d key` without patterns keeps nothing.
bool MatchesAny(Kob_Obj* value, ObjSpan patterns) {
    BriefText text(value);
    return std::ranges::any_of(patterns, [&](Kob_Obj* pattern) { return GlobMatch(text, Str(pattern)); });
}

int DictCreateCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    // The subcommand word is counted too, so whole pairs make the count odd: `create a 1` has
    // three words.
    if (objc % 2 == 0) return Usage(interp, 1, objv, "?key value ...?");
    Kob_Obj* dict = NewDict();
    PutPairs(dict, ObjSpan(objv + 1, objc - 1));
    return Succeed(interp, dict);
}

int DictGetCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc < 2) return Usage(interp, 1, objv, "dictionary ?key ...?");
    // Without keys the answer is the whole dictionary as a list of pairs, which also rejects a
    // value that is no dictionary.
    if (objc == 2) return SucceedUnlessNull(interp, NewListOfPairs(interp, objv[1]));
    return SucceedUnlessNull(interp, DictGetPath(interp, objv[1], ObjSpan(objv + 2, objc - 2)));
}

int DictGetDefCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc < 4) return Usage(interp, 1, objv, "dictionary ?key ...? key default");
    // The last word is the default and the ones between are the path: in `getdef d a b x` the keys
    // are `a` and `b`, five words less three.
    return SucceedUnlessNull(interp, DictGetPath(interp, objv[1], ObjSpan(objv + 2, objc - 3), objv[objc - 1]));
}

int DictExistsCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc < 3) return Usage(interp, 1, objv, "dictionary key ?key ...?");
    return Succeed(interp, DictPathExists(objv[1], ObjSpan(objv + 2, objc - 2)));
}

int DictReplaceCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    // Here the dictionary comes before the pairs, so a good count is even: `replace d k v` has
    // four words.
    if (objc % 2 != 0) return Usage(interp, 1, objv, "dictionary ?key value ...?");
    Kob_Obj* dict = DictToRewrite(interp, objv[1]);
    // A null dictionary has left its error in the interpreter, and SucceedUnlessNull turns it into
    // the error code.
    if (dict) PutPairs(dict, ObjSpan(objv + 2, objc - 2));
    return SucceedUnlessNull(interp, dict);
}

int DictRemoveCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc < 2) return Usage(interp, 1, objv, "dictionary ?key ...?");
    Kob_Obj* dict = DictToRewrite(interp, objv[1]);
    for (Kob_Size i = 2; dict && i < objc; i++) DictRemove(dict, objv[i]);
    return SucceedUnlessNull(interp, dict);
}

int DictMergeCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc == 1) return Succeed(interp, NewObj());
    ObjSpan dicts(objv + 1, objc - 1);
    // All the arguments are checked before the first is changed, so a bad one at the end leaves
    // nothing half merged. The loop below also relies on this when it reads each value's Dict
    // directly.
    if (!std::ranges::all_of(dicts, [&](Kob_Obj* dict) { return GetDictFromObj(interp, dict); })) return KOB_ERROR;

    // A single dictionary is returned as it is. With more, the first one collects the others, and
    // is copied if somebody else holds it.
    Kob_Obj* merged = objc > 2 ? Unshared(dicts[0]) : dicts[0];
    for (Kob_Obj* dict : dicts.subspan(1)) {
        // Later dictionaries win: merging `a 1 b 2` with `b 3` gives `a 1 b 3`.
        for (auto [key, value] : DictView(Rep<Dict>(dict))) DictPut(merged, key, value);
    }
    return Succeed(interp, merged);
}

int DictSizeCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 2) return Usage(interp, 1, objv, "dictionary");
    auto size = DictSize(interp, objv[1]);
    return size ? Succeed(interp, *size) : KOB_ERROR;
}

int DictInfoCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 2) return Usage(interp, 1, objv, "dictionary");
    Dict* dict = GetDictFromObj(interp, objv[1]);
    // The block frees the text of the statistics at the end of the statement, once the result has
    // been set from it.
    return dict ? Succeed(interp, HeapBlock<char>(Kob_HashStats(&dict->table)).get()) : KOB_ERROR;
}

// `dict keys` and `dict values`.
template <Kob_Obj* DictPair::*Part>
int DictPartsCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 2 && objc != 3) return Usage(interp, 1, objv, "dictionary ?pattern?");
    auto pairs = DictPairs(interp, objv[1]);
    if (!pairs) return KOB_ERROR;
    ObjSpan patterns(objv + 2, objc - 2);
    // A key pattern without special characters can match only the key equal to it, so one lookup
    // replaces the walk. The pattern itself then serves as the one element. Values cannot be
    // looked up, so they are always walked.
    if (Part == &DictPair::key && objc == 3 && IsLiteralPattern(Str(objv[2]))) {
        return Succeed(interp, pairs->find(objv[2]) ? NewList(patterns) : NewList());
    }

    // Room is made ahead only when every part will be listed. With a pattern the number of matches
    // is not known yet.
    Kob_Obj* parts = Kob_NewListObj(patterns.empty() ? pairs->size() : 0, nullptr);
    for (DictPair pair : *pairs) {
        if (patterns.empty() || MatchesAny(pair.*Part, patterns)) ListAppend(parts, pair.*Part);
    }
    return Succeed(interp, parts);
}

// Changes the dictionary in a variable, which starts empty when there is none.
template <class Change>
int EditDictVar(Interp* interp, Kob_Obj* name, Change change) {
    VarEdit edit(interp, name, NewDict);
    // Only a change that succeeded is committed to the variable. After a failure the error of
    // `change` is the result.
    return change(edit.value()) == KOB_OK ? edit.commit() : KOB_ERROR;
}

int DictSetCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc < 4) return Usage(interp, 1, objv, "dictVarName key ?key ...? value");
    return EditDictVar(interp, objv[1], [&](Kob_Obj* dict) {
        // The keys are all the words between the variable and the value: `set v a b 1` has five
        // words, so two keys.
        return Kob_DictObjPutKeyList(interp, dict, objc - 3, objv + 2, objv[objc - 1]);
    });
}

int DictUnsetCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc < 3) return Usage(interp, 1, objv, "dictVarName key ?key ...?");
    return EditDictVar(interp, objv[1],
                       [&](Kob_Obj* dict) { return Kob_DictObjRemoveKeyList(interp, dict, objc - 2, objv + 2); });
}

int DictAppendCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc < 3) return Usage(interp, 1, objv, "dictVarName key ?value ...?");
    return EditDictVar(interp, objv[1], [&](Kob_Obj* dict) -> int {
        // With no value to add, an existing entry stays as it is. A missing key goes on, so that
        // DictAppend deals with it.
        if (objc == 3 && DictGet(dict, objv[2])) return KOB_OK;
        ObjRef addition(KobStringCat(interp, ObjSpan(objv + 3, objc - 3), KOB_STRING_IN_PLACE));
        return addition ? DictAppend(interp, dict, objv[2], addition) : KOB_ERROR;
    });
}

int DictLappendCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc < 3) return Usage(interp, 1, objv, "dictVarName key ?value ...?");
    ObjSpan elements(objv + 3, objc - 3);
    return EditDictVar(interp, objv[1], [&](Kob_Obj* dict) { return DictLappend(interp, dict, objv[2], elements); });
}

int DictIncrCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 3 && objc != 4) return Usage(interp, 1, objv, "dictVarName key ?increment?");
    ObjRef increment(objc == 4 ? objv[3] : NewInt(1));
    return EditDictVar(interp, objv[1], [&](Kob_Obj* dict) { return DictIncr(interp, dict, objv[2], increment); });
}

// The names of a key variable and a value variable.
std::optional<ListView> LoopVariables(Interp* interp, Kob_Obj* word, const char* subcommand) {
    auto names = ListElements(interp, word);
    // Lets two cases through: a good pair of names, and no list at all, for which ListElements has
    // already left the error.
    if (!names || names->size() == 2) return names;
    return Fail(interp, {"KOB", "SYNTAX", "dict", subcommand}, "must have exactly two variable names");
}

bool SetVariable(Interp* interp, Kob_Obj* name, Kob_Obj* value) {
    return Kob_SetVarByObjs(interp, name, nullptr, value, KOB_LEAVE_ERR_MSG);
}

int FilterByPatterns(Interp* interp, Kob_Obj* dict, Kob_Obj* DictPair::*part, ObjSpan patterns) {
    auto pairs = DictPairs(interp, dict);
    if (!pairs) return KOB_ERROR;
    // Needs no ObjRef, since nothing between here and the return can fail. FilterByScript does
    // need one, because its scripts can.
    Kob_Obj* kept = NewDict();
    // The same shortcut as in DictPartsCmd: one literal key pattern needs one lookup.
    if (part == &DictPair::key && patterns.size() == 1 && IsLiteralPattern(Str(patterns[0]))) {
        if (Kob_Obj* value = pairs->find(patterns[0])) DictPut(kept, patterns[0], value);
        return Succeed(interp, kept);
    }
    for (DictPair pair : *pairs) {
        if (MatchesAny(pair.*part, patterns)) DictPut(kept, pair.key, pair.value);
    }
    return Succeed(interp, kept);
}

// Runs the filter script for one pair, and puts the pair into `kept` if it says so.
int FilterPair(Interp* interp, const ListView& names, Kob_Obj* script, DictPair pair, Kob_Obj* kept) {
    // The place of the filter script among the words of the command, counted from the subcommand
    // as 0. It goes with objv[4] in FilterByScript.
    constexpr int kScriptWord = 4;
    bool keyIsSet = SetVariable(interp, names[0], pair.key);
    // The value variable is not tried once the key variable has failed, so `keyIsSet` tells which
    // of the two the error line has to name.
    if (!keyIsSet || !SetVariable(interp, names[1], pair.value)) {
        AddErrorLine(interp, "(\"dict filter\" filter script %s variable)", keyIsSet ? "value" : "key");
        return KOB_ERROR;
    }
    int code = KobEvalObjEx(interp, script, 0, interp->cmdFramePtr, kScriptWord);
    if (code == KOB_ERROR) AddErrorLine(interp, "(\"dict filter\" script line %d)", Kob_GetErrorLine(interp));
    // Break and continue also leave here, before the result is read as a boolean. FilterByScript
    // decides what they mean.
    if (code != KOB_OK) return code;

    // The result is taken out of the interpreter before it is parsed, so an answer that is no
    // boolean leaves only its error message there.
    auto keep = GetBool(interp, TakeResult(interp));
    if (keep && *keep) DictPut(kept, pair.key, pair.value);
    return keep ? KOB_OK : KOB_ERROR;
}

int FilterByScript(Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 5) return Usage(interp, 1, objv, "dictionary script {keyVarName valueVarName} filterScript");
    auto names = LoopVariables(interp, objv[3], "filter");
    // The dictionary is looked at only if the names were good, so the first error is the one
    // reported and a single test covers both.
    auto pairs = names ? DictPairs(interp, objv[1]) : std::nullopt;
    if (!pairs) return KOB_ERROR;

    ObjRef kept(NewDict());
    for (DictPair pair : *pairs) {
        int code = FilterPair(interp, *names, objv[4], pair, kept);
        // Break ends the walk but keeps the pairs chosen so far, and continue drops just the
        // current pair. Any other code, such as that of `return`, ends the command and discards
        // `kept`.
        if (code == KOB_BREAK) break;
        if (code != KOB_OK && code != KOB_CONTINUE) return code;
    }
    // A script that ended in break or continue may have left something in the result.
    ResetResult(interp);
    return Succeed(interp, kept);
}

int DictFilterCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    enum class Filter { Key, Script, Value };
    static constexpr auto kFilters =
        Choices<Filter>({{"key", Filter::Key}, {"script", Filter::Script}, {"value", Filter::Value}});

    if (objc < 3) return Usage(interp, 1, objv, "dictionary filterType ?arg ...?");
    auto filter = Choose(interp, objv[2], kFilters, "filterType");
    if (!filter) return KOB_ERROR;
    // Goes first, as the script form has its own count of words, while the pattern forms take any
    // number of patterns, even none.
    if (filter == Filter::Script) return FilterByScript(interp, objc, objv);
    auto part = filter == Filter::Key ? &DictPair::key : &DictPair::value;
    return FilterByPatterns(interp, objv[1], part, ObjSpan(objv + 3, objc - 3));
}

// A running `dict for`, or with `mapped` a `dict map`.
struct Loop {
    // Exactly two elements, as LoopVariables has checked: the key variable, then the value
    // variable.
    ListView names;
    DictView pairs;
    ObjRef body;
    // Null for `dict for`, and this is how the steps below tell the two commands apart.
    ObjRef mapped;
    // Members are initialised in the order of declaration, so this has to stay below `pairs`.
    DictView::Cursor next = pairs.begin();
};

// Reached at the end of the pairs and also after a break, so a `dict map` that is broken off still
// returns what it has collected.
int FinishLoop(Interp* interp, const Loop& loop) {
    ResetResult(interp);
    return loop.mapped ? Succeed(interp, loop.mapped) : KOB_OK;
}

int CollectMapped(Interp* interp, const Loop& loop) {
    // The body's result is taken before the variable is read, because a failed read writes its
    // message into the result.
    ObjRef value = TakeResult(interp);
    // The key is read back from the variable and not taken from the pair, so a body that changes
    // its key variable chooses the key of the new entry.
    Kob_Obj* key = Kob_GetVarByObjs(interp, loop.names[0], nullptr, KOB_LEAVE_ERR_MSG);
    return key ? Kob_DictObjPut(interp, loop.mapped, key, value) : KOB_ERROR;
}

// Does one round: sets the variables, pushes a callback that owns the loop, and starts the body.
// The callback calls this again for the next pair. Ownership moves along with each round, so the
// loop is freed wherever the chain ends.
int StepLoop(Interp* interp, std::unique_ptr<Loop> loop) {
    constexpr int kBodyWord = 3;
    if (loop->next == loop->pairs.end()) return FinishLoop(interp, *loop);
    auto [key, value] = *loop->next;
    // Moves on before the body runs, so the callback can start the next round without any step of
    // its own.
    ++loop->next;
    if (!SetVariable(interp, loop->names[0], key) || !SetVariable(interp, loop->names[1], value)) return KOB_ERROR;

    // Read out before the loop moves into the callback, as `loop` is null afterwards. The
    // callback's loop keeps the body alive.
    Kob_Obj* body = loop->body;
    Then(interp, [loop = std::move(loop)](Interp* interp, int code) mutable {
        // Only a body that ended normally adds an entry. Continue skips this and goes on to the
        // next pair.
        if (code == KOB_OK && loop->mapped && CollectMapped(interp, *loop) != KOB_OK) return int{KOB_ERROR};
        if (code == KOB_OK || code == KOB_CONTINUE) return StepLoop(interp, std::move(loop));
        if (code == KOB_BREAK) return FinishLoop(interp, *loop);
        // Errors, and codes that are not the loop's own, end it here without a result from
        // FinishLoop.
        return NoteBodyError(interp, code, loop->mapped ? "dict map" : "dict for");
    });
    return KobNREvalWord(interp, body, kBodyWord);
}

template <bool Maps>
int DictLoopNRCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 4) return Usage(interp, 1, objv, "{keyVarName valueVarName} dictionary script");
    auto names = LoopVariables(interp, objv[1], Maps ? "map" : "for");
    auto pairs = names ? DictPairs(interp, objv[2]) : std::nullopt;
    if (!pairs) return KOB_ERROR;
    // Only `dict map` gets a dictionary to collect in. For `dict for` the reference stays null.
    return StepLoop(interp, std::make_unique<Loop>(
                                Loop{*names, std::move(*pairs), ObjRef(objv[3]), ObjRef(Maps ? NewDict() : nullptr)}));
}

// After the body of `dict update` or `dict with`: its outcome stands, unless `store` fails.
template <class Store>
int CloseScope(Interp* interp, int code, const char* subcommand, Kob_Obj* name, Store store) {
    if (code == KOB_ERROR) AddErrorLine(interp, "(body of \"dict %s\")", subcommand);
    // Storing can run other code and change the result, so the body's code and result are set
    // aside first.
    SavedState outcome(interp, code);
    VarRef dictVar = KobLookupVarByObjs(interp, name, nullptr, 0, "set", VarCreate::None);
    // If the body has unset the dictionary variable there is nothing to store into, and the body's
    // outcome is returned as it was.
    return dictVar && store(dictVar) != KOB_OK ? KOB_ERROR : outcome.restore(interp);
}

// The words are keys and names of variables in turn.
int OpenEntries(Interp* interp, Kob_Obj* dictName, ObjSpan words) {
    Kob_Obj* dict = Kob_GetVarByObjs(interp, dictName, nullptr, KOB_LEAVE_ERR_MSG);
    auto pairs = dict ? DictPairs(interp, dict) : std::nullopt;
    if (!pairs) return KOB_ERROR;
    for (size_t i = 0; i < words.size(); i += 2) {
        if (Kob_Obj* value = pairs->find(words[i])) {
            if (!SetVariable(interp, words[i + 1], value)) return KOB_ERROR;
        } else {
            // A variable for a missing key is unset, so that the body cannot mistake an older
            // value for an entry. Whether it existed does not matter, so the answer is ignored.
            KobUnsetVarByObjs(interp, words[i + 1], nullptr, 0);
        }
    }
    return KOB_OK;
}

int StoreEntries(Interp* interp, const VarRef& dictVar, ObjSpan words) {
    SmallVector<Kob_Obj*> keys, names;
    // Undoes the alternation: `a x b y` becomes the keys `a b` and the names `x y`, matched by
    // position.
    for (size_t i = 0; i < words.size(); i++) (i % 2 == 0 ? keys : names).push_back(words[i]);
    return StoreDictVariables(interp, dictVar, {}, keys, names);
}

int DictUpdateCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    // The smallest call, `update d k v script`, has five words, and every further pair adds two,
    // so the count must be odd.
    if (objc < 5 || objc % 2 == 0) return Usage(interp, 1, objv, "dictVarName key varName ?key varName ...? script");
    ObjSpan words(objv + 2, objc - 3);
    // Done before the callback is pushed: if a variable cannot be set, the body does not run and
    // nothing is written back.
    if (OpenEntries(interp, objv[1], words) != KOB_OK) return KOB_ERROR;

    // The callback runs after this procedure has returned, so it holds its own references to the
    // name and the words and does not use objv.
    Then(interp, [name = ObjRef(objv[1]), words = ObjRef(NewList(words))](Interp* interp, int code) {
        return CloseScope(interp, code, "update", name,
                          [&](const VarRef& dictVar) { return StoreEntries(interp, dictVar, ElementsOf(words)); });
    });
    return KobNREvalWord(interp, objv[objc - 1], objc - 1);
}

int DictWithCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc < 3) return Usage(interp, 1, objv, "dictVarName ?key ...? script");
    ObjSpan path(objv + 2, objc - 3);
    Kob_Obj* dict = Kob_GetVarByObjs(interp, objv[1], nullptr, KOB_LEAVE_ERR_MSG);
    // Null if either the variable could not be read or its entries could not be opened. Otherwise
    // these keys tell the callback which variables to write back.
    ObjRef keys(dict ? KobDictWithSetVariables(interp, dict, path) : nullptr);
    if (!keys) return KOB_ERROR;

    Then(interp, [name = ObjRef(objv[1]), path = ObjRef(NewList(path)), keys](Interp* interp, int code) {
        return CloseScope(interp, code, "with", name, [&](const VarRef& dictVar) {
            // The path was built by NewList, so reading it as a list cannot fail and needs no
            // interpreter for a message.
            return KobDictWithWriteBack(interp, dictVar, *ListElements(nullptr, path), keys);
        });
    });
    return KobNREvalWord(interp, objv[objc - 1], objc - 1);
}

// The columns are the name, the plain procedure, the compile procedure and the one that pushes
// callbacks. `for` and `map` have no plain procedure, while `update` and `with` wrap theirs in
// PlainForm. `getdef` and `getwithdefault` are one command under two names, so their rows must
// change together.
constexpr EnsembleImplMap kSubcommands[] = {
    {"append", DictAppendCmd, KobCompileDictAppendCmd},
    {"create", DictCreateCmd, KobCompileDictCreateCmd},
    {"exists", DictExistsCmd, KobCompileDictExistsCmd},
    {"filter", DictFilterCmd},
    {"for", nullptr, KobCompileDictForCmd, DictLoopNRCmd<false>},
    {"get", DictGetCmd, KobCompileDictGetCmd},
    {"getdef", DictGetDefCmd, KobCompileDictGetWithDefaultCmd},
    {"getwithdefault", DictGetDefCmd, KobCompileDictGetWithDefaultCmd},
    {"incr", DictIncrCmd, KobCompileDictIncrCmd},
    {"info", DictInfoCmd, KobCompileBasic1ArgCmd},
    {"keys", DictPartsCmd<&DictPair::key>, KobCompileBasic1Or2ArgCmd},
    {"lappend", DictLappendCmd, KobCompileDictLappendCmd},
    {"map", nullptr, KobCompileDictMapCmd, DictLoopNRCmd<true>},
    {"merge", DictMergeCmd, KobCompileDictMergeCmd},
    {"remove", DictRemoveCmd, KobCompileBasicMin1ArgCmd},
    {"replace", DictReplaceCmd},
    {"set", DictSetCmd, KobCompileDictSetCmd},
    {"size", DictSizeCmd, KobCompileBasic1ArgCmd},
    {"unset", DictUnsetCmd, KobCompileDictUnsetCmd},
    {"update", PlainForm<DictUpdateCmd>, KobCompileDictUpdateCmd, DictUpdateCmd},
    {"values", DictPartsCmd<&DictPair::value>, KobCompileBasic1Or2ArgCmd},
    {"with", PlainForm<DictWithCmd>, KobCompileDictWithCmd, DictWithCmd},
};

}  // namespace

Kob_Command KobInitDictCmd(Interp* interp) { return KobMakeEnsemble(interp, "dict", kSubcommands); }
