// Calling an ensemble: finding the subcommand, which its word then remembers, and invoking the rewritten command.
#include <algorithm>
#include <memory>

#include "base/kobPreserve.h"
#include "interp/kobEnsemble.h"
#include "interp/kobEval.h"
#include "interp/kobImport.h"
#include "interp/kobResult.h"
#include "values/kobDictObj.h"
#include "values/kobListObj.h"

namespace {

using Subcommand = EnsembleConfig::Subcommand;

// The subcommand that a word stood for, and the table that it is a row of. The row is read only while that table
// is the ensemble's, so the value owns nothing.
constexpr Kob_ObjType kEnsembleCommandType = {"ensembleCommand"};

// Incremented before use, so 0, the id of an ensemble whose table was never built, goes to no
// built table.
uintptr_t lastTableId = 0;

// The list must already be known to be valid, since the result is dereferenced unchecked. The
// references taken here keep the words alive even if the list value goes away.
std::vector<ObjRef> HeldWords(Kob_Obj* list) {
    ListView words = *ListElements(nullptr, list);
    return {words.begin(), words.end()};
}

std::vector<Subcommand> CollectSubcommands(const EnsembleConfig* ensemble) {
    std::vector<Subcommand> table;
    Kob_Obj* map = ensemble->subcommandDict;
    // A single value given for both options is read as the dictionary alone; read as a list, "a b"
    // would offer b as a subcommand as well.
    if (ensemble->subcmdList && ensemble->subcmdList != map) {
        for (const ObjRef& name : HeldWords(ensemble->subcmdList)) {
            Kob_Obj* target = nullptr;
            if (map) Kob_DictObjGet(nullptr, map, name, &target);
            // A name that the map lacks, or any name without a map, gets a one-word target: a
            // command of the same name.
            table.push_back({name, target ? HeldWords(target) : std::vector{ObjRef(NewString(Str(name)))}});
        }
    } else if (map) {
        auto pairs = DictPairs(nullptr, map);
        for (auto [name, target] : *pairs) table.push_back({ObjRef(name), HeldWords(target)});
    } else {
        Namespace* ns = ensemble->nsPtr;
        for (auto [name, command] : ns->cmdTable) {
            if (!KobIsExported(ns, name)) continue;
            table.push_back({ObjRef(NewString(name)), {ObjRef(NewString(ns->qualify(name)))}});
        }
    }
    return table;
}

KOB_NOINLINE void BuildTable(EnsembleConfig* ensemble) {
    std::vector<Subcommand> table = CollectSubcommands(ensemble);
    // SearchTable needs the names sorted and distinct: with "foo" listed twice, the abbreviation
    // "fo" would look ambiguous. Which duplicate survives does not matter, because both got their
    // target from the same map entry.
    std::sort(table.begin(), table.end(), [](auto& a, auto& b) { return Str(a.name) < Str(b.name); });
    table.erase(std::unique(table.begin(), table.end(), [](auto& a, auto& b) { return Str(a.name) == Str(b.name); }),
                table.end());

    // This frees the old rows, to which words may still point. The new tableId is what keeps
    // FindSubcommand from following those pointers.
    ensemble->subcommands = std::move(table);
    ensemble->epoch = ensemble->nsPtr->exportLookupEpoch;
    ensemble->tableId = ++lastTableId;
}

// The names that a word abbreviates follow each other in the table, from where the word itself would stand.
KOB_NOINLINE const Subcommand* SearchTable(EnsembleConfig* ensemble, Kob_Obj* word) {
    std::string_view text = Str(word);
    auto end = ensemble->subcommands.end();
    // With the rows first, last and length, "le" lands on length, with no further match after it,
    // and is accepted. "l" lands on last, but length matches too, so it is ambiguous.
    auto found =
        std::partition_point(ensemble->subcommands.begin(), end, [&](auto& row) { return Str(row.name) < text; });
    auto abbreviates = [&](auto row) { return row != end && Str(row->name).starts_with(text); };

    if (!abbreviates(found)) return nullptr;
    // An exact name sorts before the longer names that begin with it, so it is found first and
    // accepted even if others follow. The step to found + 1 stays within the table or at its end,
    // since found is a row by now.
    if (Str(found->name) != text && (!(ensemble->flags & KOB_ENSEMBLE_PREFIX) || abbreviates(found + 1)))
        return nullptr;
    SetRep(word, kEnsembleCommandType, &*found);
    word->internalRep.ptrAndWordValue.value = ensemble->tableId;
    return &*found;
}

KOB_INLINE const Subcommand* FindSubcommand(EnsembleConfig* ensemble, Kob_Obj* word) {
    // This comes before the look at the word: a rebuild changes tableId, and a place remembered in
    // the old table must then fail the comparison below.
    if (ensemble->epoch != ensemble->nsPtr->exportLookupEpoch) BuildTable(ensemble);
    if (HasType(word, kEnsembleCommandType) && word->internalRep.ptrAndWordValue.value == ensemble->tableId) {
        return Rep<Subcommand>(word);
    }
    return SearchTable(ensemble, word);
}

// Has usage messages show the full name in place of the abbreviation objv[index], until the command completes.
// `typedCount` is the number of words as they were typed, and the rewrite already covers the abbreviation.
KOB_NOINLINE void SpellFix(Interp* interp, Kob_Size typedCount, Kob_Obj* abbreviation, Kob_Obj* fullName) {
    EnsembleRewrite& rewrite = interp->ensembleRewrite;
    Kob_Obj* const* words = KobGetEnsembleRewriteWords(interp);
    // The search goes backwards from the last typed word that the rewrite covers and compares
    // identity, not text, so an equal word typed elsewhere is not mistaken for the abbreviation.
    Kob_Size position = rewrite.numRemovedObjs - 1;
    while (position > 0 && words[position] != abbreviation) position--;
    if (position == 0) return;  // it came from the target of another ensemble or of an alias

    // The copy starts from the words shown so far, so names that an outer ensemble has already
    // spelled out stay so. It holds references, as it lives until the callback is done.
    std::vector<ObjRef> spelled(words, words + typedCount);
    spelled[position] = fullName;
    // The pointer stays valid when the vector is moved into the callback, because a move hands
    // over the same buffer.
    rewrite.spelledObjs = Borrow(spelled).data();
    Then(interp, [spelled = std::move(spelled)](Interp* interp, int code) {
        Kob_Obj* const*& current = interp->ensembleRewrite.spelledObjs;
        // Another SpellFix may have put its own array here since; that one is not this callback's
        // to clear.
        if (current == Borrow(spelled).data()) current = nullptr;
        return code;
    });
}

// Invokes the target with the parameters and the arguments. `fullName` is that of an abbreviated subcommand, or null.
KOB_INLINE int InvokeTarget(Interp* interp, EnsembleConfig* ensemble, ObjSpan target, Kob_Obj* fullName, ObjSpan words,
                            Kob_Size parameters) {
    Kob_Size prefix = SizeOf(target);
    // The ensemble's word and the subcommand's drop out. With one parameter and the target "t u",
    // "ens p sub a" becomes "t u p a": 2 + 4 - 2 = 4 words.
    Kob_Size count = prefix + SizeOf(words) - 2;
    auto** rewritten = static_cast<Kob_Obj**>(StackAlloc(interp->execEnvPtr, count * sizeof(Kob_Obj*)));
    Kob_Obj** next = rewritten;
    // The target's words are held because the command may cause the table that they came from to
    // be rebuilt while it runs. The arguments are not held here, so the caller must keep them.
    for (Kob_Obj* word : target) IncrRef(*next++ = word);
    for (Kob_Size i = 1; i < SizeOf(words); i++) {
        if (i != parameters + 1) *next++ = words[i];
    }

    // Counted before the rewrite is recorded, as the formula pairs the current word count with the
    // current record. For three typed words and a one-word target, counting afterwards would give
    // 3 + 2 - 1 = 4.
    Kob_Size typedCount = fullName ? SizeOf(KobGetEnsembleRewriteSource(interp, SizeOf(words), words.data())) : 0;
    bool beganRewrite = KobRecordEnsembleRewrite(interp, words.data(), parameters + 2, parameters + prefix);
    Then(interp, [rewritten, prefix, beganRewrite](Interp* interp, int code) {
        KobResetEnsembleRewrite(interp, beganRewrite);
        for (Kob_Size i = 0; i < prefix; i++) DecrRef(rewritten[i]);
        StackFree(interp->execEnvPtr, rewritten);
        return code;
    });
    // This must follow the recording, since SpellFix searches the range that numRemovedObjs
    // covers.
    if (fullName) SpellFix(interp, typedCount, words[parameters + 1], fullName);

    KobSkipTailcall(interp);
    interp->lookupNsPtr = ensemble->nsPtr;
    return KobNREvalObjv(interp, count, rewritten, KOB_EVAL_INVOKE, nullptr);
}

KOB_COLD int FailUsage(Interp* interp, const EnsembleConfig* ensemble, ObjSpan words) {
    std::string parameters = ensemble->parameterList ? StrFormat("%s ", ensemble->parameterList) : "";
    return Usage(interp, 1, words.data(), (parameters + "subcommand ?arg ...?").c_str());
}

// The names are joined as "a", "a, or b" or "a, b, or c". An empty table has its own complete
// message, to which the loop adds nothing.
KOB_COLD int FailUnknownSubcommand(Interp* interp, const EnsembleConfig* ensemble, Kob_Obj* word) {
    const std::vector<Subcommand>& table = ensemble->subcommands;
    std::string message;
    if (table.empty()) {
        message = StrFormat("unknown subcommand \"%s\": namespace %s does not export any commands", word,
                            ensemble->nsPtr->fullName);
    } else {
        message = StrFormat("unknown%s subcommand \"%s\": must be ",
                            ensemble->flags & KOB_ENSEMBLE_PREFIX ? " or ambiguous" : "", word);
    }
    for (const Subcommand& row : table) {
        if (&row != &table.front()) message += &row == &table.back() ? ", or " : ", ";
        message += Str(row.name);
    }
    ResetResult(interp);
    // The text is passed as an argument, not as the format, because the names in it may contain
    // percent signs.
    return Fail(interp, {"KOB", "LOOKUP", "SUBCOMMAND", word}, "%s", message);
}

// An error keeps the handler's own message and gains a line of context. Other codes discard the
// handler's result and become an error that names the code, a number if it has no name here.
KOB_COLD Failure FailHandlerCode(Interp* interp, int code, ObjSpan handlerWords) {
    if (code == KOB_ERROR) {
        AddErrorLine(interp, "(ensemble unknown subcommand handler)");
        return {};
    }
    std::string name = code == KOB_RETURN     ? "return"
                       : code == KOB_BREAK    ? "break"
                       : code == KOB_CONTINUE ? "continue"
                                              : StrFormat("%d", code);
    ResetResult(interp);
    Fail(interp, {"KOB", "ENSEMBLE", "UNKNOWN_RESULT"}, "unknown subcommand handler returned bad code: %s", name);
    AddErrorLine(interp, "result of ensemble unknown subcommand handler: %s", ObjRef(NewList(handlerWords)));
    return {};
}

// An interpreter that is being deleted gets no message.
Interp* UnlessDeleted(Interp* interp) { return interp->flags & INTERP_DELETED ? nullptr : interp; }

// The target that the -unknown handler offers; an empty one asks for another look at the table.
std::optional<ListView> RunUnknownHandler(Interp* interp, EnsembleConfig* ensemble, ObjSpan words) {
    // For the handler "h" and the call "ens x 1", the command is h, the ensemble's name, x and 1.
    // The words are held because the handler may replace the option that they came from.
    std::vector<ObjRef> command = HeldWords(ensemble->unknownHandler);
    command.emplace_back(KobNewCommandNameObj(ensemble->token));
    for (Kob_Obj* word : words.subspan(1)) command.emplace_back(word);

    // The handler runs with an empty record, or its own ensemble calls would be merged into the
    // caller's rewrite. The caller's record is back in place on return, before the target is
    // invoked.
    ScopedValue rewrite(interp->ensembleRewrite, {});
    int code = Kob_EvalObjv(interp, SizeOf(command), Borrow(command).data(), 0);
    if (code != KOB_OK) return FailHandlerCode(interp, code, Borrow(command));
    // Readable even after a deletion, because DispatchUnknown preserves the record during the
    // call.
    if (ensemble->flags & ENSEMBLE_DEAD) {
        return Fail(UnlessDeleted(interp), {"KOB", "ENSEMBLE", "UNKNOWN_DELETED"},
                    "unknown subcommand handler deleted its ensemble");
    }

    ObjRef answer = TakeResult(interp);
    ResetResult(interp);
    auto target = ListElements(interp, answer);
    if (!target) AddErrorLine(interp, "while parsing result of ensemble unknown subcommand handler");
    return target;
}

int Dispatch(Interp* interp, EnsembleConfig* ensemble, ObjSpan words, bool mayAskHandler);

KOB_NOINLINE int DispatchUnknown(Interp* interp, EnsembleConfig* ensemble, ObjSpan words) {
    Preserved held(ensemble);
    // Read before the handler runs, which may reconfigure the ensemble: the position of the
    // subcommand in these words was found with this count.
    Kob_Size parameters = ensemble->numParameters;
    auto target = RunUnknownHandler(interp, ensemble, words);
    if (!target) return KOB_ERROR;
    // The handler may have added the subcommand, so the table is searched once more. Passing false
    // keeps a handler that changes nothing from being called forever.
    if (target->empty()) return Dispatch(interp, ensemble, words, false);
    return InvokeTarget(interp, ensemble, target->span(), nullptr, words, parameters);
}

int Dispatch(Interp* interp, EnsembleConfig* ensemble, ObjSpan words, bool mayAskHandler) {
    Kob_Size parameters = ensemble->numParameters;
    // At least parameters + 2 words are needed: the ensemble, its parameters and the subcommand.
    // With one parameter, "ens p" is too short.
    if (SizeOf(words) <= parameters + 1) return FailUsage(interp, ensemble, words);
    if (ensemble->nsPtr->flags & NS_DEAD) {
        return Fail(UnlessDeleted(interp), {"KOB", "ENSEMBLE", "DEAD"}, "ensemble activated for deleted namespace");
    }

    Kob_Obj* word = words[parameters + 1];
    const Subcommand* subcommand = FindSubcommand(ensemble, word);
    if (!subcommand) [[unlikely]] {
        if (mayAskHandler && ensemble->unknownHandler) return DispatchUnknown(interp, ensemble, words);
        return FailUnknownSubcommand(interp, ensemble, word);
    }
    // Comparing lengths is enough: a found name begins with the word, so equal lengths mean equal
    // text.
    Kob_Obj* fullName = word->length != subcommand->name->length ? subcommand->name.get() : nullptr;
    return InvokeTarget(interp, ensemble, Borrow(subcommand->target), fullName, words, parameters);
}

}  // namespace

int EnsembleImplementationCmdNR(void* clientData, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    return Dispatch(interp, static_cast<EnsembleConfig*>(clientData), {objv, static_cast<size_t>(objc)}, true);
}

// The entry for a direct call: it goes through Kob_NRCallObjProc, while
// EnsembleImplementationCmdNR leaves callbacks to finish the work.
int EnsembleObjCmd(void* clientData, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    return Kob_NRCallObjProc(interp, EnsembleImplementationCmdNR, clientData, objc, objv);
}

int KobRecordEnsembleRewrite(Interp* interp, Kob_Obj* const objv[], Kob_Size removed, Kob_Size inserted) {
    EnsembleRewrite& rewrite = interp->ensembleRewrite;
    if (!rewrite.sourceObjs) {
        rewrite = {.sourceObjs = objv, .numRemovedObjs = removed, .numInsertedObjs = inserted};
        return true;
    }
    // A nested rewrite first uses up words that earlier ones inserted, and only the excess counts
    // as typed words. After 2 removed and 1 inserted, removing 2 and inserting 3 gives -1 here,
    // hence 3 removed and 3 inserted. Had 3 been inserted before, one would remain and add to the
    // new count.
    Kob_Size stillInserted = rewrite.numInsertedObjs - removed;
    rewrite.numRemovedObjs += std::max(-stillInserted, 0);
    rewrite.numInsertedObjs = inserted + std::max(stillInserted, 0);
    return false;
}

void KobResetEnsembleRewrite(Interp* interp, int isRoot) {
    if (isRoot) interp->ensembleRewrite.end();
}

void KobNRRewriteWords(Interp* interp, Kob_Obj* const objv[], Kob_Size removed, Kob_Size inserted) {
    if (!KobRecordEnsembleRewrite(interp, objv, removed, inserted)) return;
    Then(interp, [](Interp* interp, int code) {
        KobResetEnsembleRewrite(interp, true);
        return code;
    });
}

Kob_Obj* const* KobGetEnsembleRewriteWords(Interp* interp) {
    const EnsembleRewrite& rewrite = interp->ensembleRewrite;
    // Spelled words count only during a rewrite; without one the result is the null sourceObjs.
    return rewrite.sourceObjs && rewrite.spelledObjs ? rewrite.spelledObjs : rewrite.sourceObjs;
}

ObjSpan KobGetEnsembleRewriteSource(Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    const EnsembleRewrite& rewrite = interp->ensembleRewrite;
    if (!rewrite.sourceObjs) return {objv, static_cast<size_t>(objc)};
    // Undoes the change in length: if 2 typed words became 3 and the command now has 5, then 5 + 2
    // - 3 = 4 were typed.
    return {rewrite.sourceObjs, static_cast<size_t>(objc + rewrite.numRemovedObjs - rewrite.numInsertedObjs)};
}
