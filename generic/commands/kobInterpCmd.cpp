// `interp SUBCOMMAND path ...` and `CHILD SUBCOMMAND ...` are two ways to ask for the same operations on a child.
#include "commands/kobInterpCmd.h"

#include "base/kobPreserve.h"
#include "event/kobBgError.h"
#include "interp/kobAlias.h"
#include "interp/kobChild.h"
#include "interp/kobEval.h"
#include "interp/kobLimit.h"
#include "interp/kobNamespace.h"
#include "values/kobChoice.h"
#include "values/kobListObj.h"
#include "values/kobLookup.h"
#include "values/kobNumberObj.h"

namespace {

struct Request;

// As an upper bound, lets an operation take any number of arguments.
constexpr int kAnyNumber = KOB_SIZE_MAX;

// Something done to one interpreter.
struct Operation {
    // The argument counts leave out the path, so one record serves both forms of the command. The
    // defaults describe an operation that takes no arguments.
    int (*run)(const Request& request);
    int fewestArguments = 0;
    int mostArguments = 0;
    const char* usage = nullptr;
};

// `first` tells the two forms apart. In `interp eval kid foo` it is 3, with the path at word 2; in
// `kid eval foo` it is 2. `child` may start as null, and Perform then fills it in from the path.
struct Request {
    Interp* interp;  // the one that asks
    Interp* child;
    ObjSpan words;
    Kob_Size first;  // the position of the first argument
    const char* usage;

    ObjSpan arguments() const { return words.subspan(first); }

    // What follows the name of the subcommand includes the path, unless the command is the child's own.
    Failure failUsage() const {
        // The first two words of the command are repeated in the message. An operation without a
        // usage text still needs "path" in the longer form, as in `interp marktrusted`.
        if (first == 2) return Usage(interp, 2, words.data(), usage);
        return Usage(interp, 2, words.data(), usage ? StrFormat("path %s", usage).c_str() : "path");
    }

    // Brings the outcome of an operation in the child back to the one that asked for it.
    int fromChild(int code) const {
        Kob_TransferResult(child, code, interp);
        return code;
    }
    // On success the asker's result is left alone. Only a failure has a message in the child that
    // must be carried over.
    int errorFromChild(int code) const { return code == KOB_OK ? code : fromChild(code); }
};

Failure FailUnsafe(Interp* interp, const char* message) {
    return Fail(interp, {"KOB", "OPERATION", "INTERP", "UNSAFE"}, "%s", message);
}

template <class Table>
int SucceedWithKeys(Interp* interp, const Table& table) {
    Kob_Obj* names = NewList();
    for (auto [name, value] : table) ListAppend(names, name);
    return Succeed(interp, names);
}

int ListAliases(const Request& request) {
    return SucceedWithKeys(request.interp, request.child->interpInfo->aliasTable);
}
int ListChildren(const Request& request) {
    return SucceedWithKeys(request.interp, request.child->interpInfo->childTable);
}
int ListHidden(const Request& request) { return SucceedWithKeys(request.interp, request.child->hiddenCmdTable); }
int IsSafe(const Request& request) { return Succeed(request.interp, Kob_IsSafe(request.child)); }

// With no target, describes the alias; with an empty one and nothing more, deletes it.
int ChildAlias(const Request& request) {
    auto [interp, child, words, first, usage] = request;
    Kob_Obj* name = words[first];
    ObjSpan rest = words.subspan(first + 1);
    if (rest.empty()) {
        // A missing alias is no error when it is only being described: the command succeeds
        // without setting a result. Deleting one below passes the interpreter on and fails
        // instead.
        const Alias* alias = KobFindAlias(nullptr, child, Str(name));
        return alias ? Succeed(interp, NewList(Borrow(alias->prefix))) : KOB_OK;
    }
    if (rest.size() == 1 && Str(rest[0]).empty()) {
        const Alias* alias = KobFindAlias(interp, child, Str(name));
        return alias ? Kob_DeleteCommandFromToken(child, alias->childCmd) : KOB_ERROR;
    }
    // In the child's own form the words after the name are the command itself, and the asker is
    // the target. An empty command followed by further words is a usage error, since the deletion
    // case above takes an empty word only on its own.
    if (first == 2) return Str(rest[0]).empty() ? request.failUsage() : AliasCreate(interp, child, interp, name, rest);

    if (rest.size() < 2) return Usage(interp, 2, words.data(), usage);
    // Here the word after the name is the target's path. In `interp alias kid foo other bar x`,
    // `rest` is "other bar x", so the alias runs "bar x" in the interpreter at "other".
    Interp* target = GetInterp(interp, rest[0]);
    return target ? AliasCreate(interp, child, target, name, rest.subspan(1)) : KOB_ERROR;
}

int ChildBgError(const Request& request) {
    // The operation takes at most one argument, so the loop runs once or not at all. Either way
    // the answer is the handler now in force.
    for (Kob_Obj* prefix : request.arguments()) {
        // Text that is not a valid list has no length and counts as 0, so it is refused with the
        // same message as an empty list.
        if (ListLength(nullptr, prefix).value_or(0) == 0) {
            return Fail(request.interp, {"KOB", "OPERATION", "INTERP", "BGERRORFORMAT"},
                        "cmdPrefix must be list of length >= 1");
        }
        KobSetBgErrorHandler(request.child, prefix);
    }
    return Succeed(request.interp, KobGetBgErrorHandler(request.child));
}

// Frames cannot stop being recorded once they are.
int ChildDebug(const Request& request) {
    static constexpr auto kOptions = Choices<InterpFlag>({{"-frame", INTERP_DEBUG_FRAME}});
    Interp* interp = request.interp;
    ObjSpan arguments = request.arguments();
    // There is a single option, so the choice serves only to check the word, and its value is not
    // needed.
    if (!arguments.empty() && !Choose(interp, arguments[0], kOptions, "debug option")) return KOB_ERROR;
    if (arguments.size() == 2) {
        auto wanted = GetBool(interp, arguments[1]);
        if (!wanted) return KOB_ERROR;
        // A false value is accepted but clears nothing, so the answer below can still be true.
        if (*wanted) request.child->flags |= INTERP_DEBUG_FRAME;
    }
    Kob_Obj* state = NewBool(request.child->flags & INTERP_DEBUG_FRAME);
    // Without arguments the answer is a pair of option and state; with the option named, it is the
    // state alone.
    return Succeed(interp, arguments.empty() ? NewList({NewString("-frame"), state}) : state);
}

int ChildEval(const Request& request) {
    Interp* child = request.child;
    ObjSpan words = request.arguments();
    // Clears the child's cancel flags before the script starts, so that a cancellation left from
    // earlier does not stop it.
    KobSetChildCancelFlags(child, 0, false);
    // Lets codes such as break and continue come back as they are, so that fromChild can hand them
    // on to the asker.
    Kob_AllowExceptions(child);
    // Several words are joined into a new script, which has no single place in the source. A lone
    // word takes the path below and keeps its location.
    if (words.size() > 1) return request.fromChild(Kob_EvalObjEx(child, Kob_ConcatObj(SizeOf(words), words.data()), 0));

    // Finds where the script word stands in the asker's source, so that commands run in the child
    // can still report their lines. `first` is the index of that word in the command.
    WordLocation location = KobGetArgumentLine(request.interp, words[0], {request.interp->cmdFramePtr, request.first});
    return request.fromChild(KobEvalObjEx(child, words[0], 0, location.frame, location.word));
}

int ChildExpose(const Request& request) {
    // The asker decides here, not the child. The same test guards the other operations that could
    // widen what a child may do.
    if (Kob_IsSafe(request.interp)) {
        return FailUnsafe(request.interp, "permission denied: safe interpreter cannot expose commands");
    }
    ObjSpan names = request.arguments();
    // With one argument, front and back are the same word: `kid expose foo` exposes foo under its
    // own name, and `kid expose foo bar` exposes it as bar.
    return request.errorFromChild(Kob_ExposeCommand(request.child, CStr(names.front()), CStr(names.back())));
}

int ChildHide(const Request& request) {
    if (Kob_IsSafe(request.interp)) {
        return FailUnsafe(request.interp, "permission denied: safe interpreter cannot hide commands");
    }
    ObjSpan names = request.arguments();
    // The first name is the visible command and the last the hidden one, the reverse of
    // ChildExpose. One argument again serves as both.
    return request.errorFromChild(Kob_HideCommand(request.child, CStr(names.front()), CStr(names.back())));
}

// Takes the options of invokehidden off the front of the words, and answers the namespace that they name, if any.
std::optional<const char*> ReadHiddenOptions(Interp* interp, ObjSpan& words) {
    // There are two kinds of nothing in the answer: an empty optional is a bad option with its
    // error already set, while a null pointer inside it means that no namespace was asked for.
    enum class Option { Global, Namespace, Last };
    static constexpr auto kOptions =
        Choices<Option>({{"-global", Option::Global}, {"-namespace", Option::Namespace}, {"--", Option::Last}});

    const char* namespaceName = nullptr;
    while (!words.empty() && Str(words[0]).starts_with('-')) {
        auto option = Choose(interp, words[0], kOptions, "option");
        if (!option) return std::nullopt;
        words = words.subspan(1);
        // An option at the very end also stops the loop, so `-namespace` never reads a missing
        // word. The caller then finds no command left and reports the usage.
        if (option == Option::Last || words.empty()) break;
        // A later option replaces an earlier one. From `-namespace ns foo 1` the name is "ns", and
        // "foo 1" is left in `words`.
        namespaceName = option == Option::Global ? "::" : CStr(words[0]);
        if (option == Option::Namespace) words = words.subspan(1);
    }
    return namespaceName;
}

int InvokeHiddenIn(Interp* child, const char* namespaceName, ObjSpan words) {
    if (!namespaceName) return KobObjInvoke(child, SizeOf(words), words.data(), KOB_INVOKE_HIDDEN);
    // The whole name is taken as a namespace, resolved from the global one and created if it is
    // missing.
    int flags = KOB_GLOBAL_ONLY | KOB_FIND_ONLY_NS | KOB_CREATE_NS_IF_MISSING;
    Namespace* ns = ResolveQualifiedName(child, namespaceName, nullptr, flags).ns;
    return ns ? KobObjInvokeNamespace(child, SizeOf(words), words.data(), ns, KOB_INVOKE_HIDDEN) : KOB_ERROR;
}

int ChildInvokeHidden(const Request& request) {
    Interp* interp = request.interp;
    ObjSpan words = request.arguments();
    auto namespaceName = ReadHiddenOptions(interp, words);
    if (!namespaceName) return KOB_ERROR;
    // Perform counted the options as arguments, so the minimum of one can be met without any
    // command being left.
    if (words.empty()) return request.failUsage();
    if (Kob_IsSafe(interp)) return FailUnsafe(interp, "not allowed to invoke hidden commands from safe interpreter");
    // In its own interpreter and with no namespace named, the command runs without another level
    // of evaluation, and there is no result to bring back.
    if (request.child == interp && !*namespaceName)
        return KobNRInvokeHidden(nullptr, interp, SizeOf(words), words.data());

    int code = InvokeHiddenIn(request.child, *namespaceName, words);
    // Done whether or not the command failed, and before its outcome is handed to the asker.
    KobResetCancellation(request.child, false);
    return request.fromChild(code);
}

int ChildLimit(const Request& request) {
    return KobChildLimitCmd(request.interp, request.child, request.words, request.first);
}

int ChildMarkTrusted(const Request& request) {
    // Tests the asker, while the flag cleared below is the child's. A safe interpreter is thus
    // refused even when it names itself.
    if (Kob_IsSafe(request.interp)) {
        return FailUnsafe(request.interp, "permission denied: safe interpreter cannot mark trusted");
    }
    request.child->flags &= ~INTERP_SAFE;
    KobUpdateInheritedLimits(request.child);
    return KOB_OK;
}

int ChildRecursionLimit(const Request& request) {
    Interp* interp = request.interp;
    // Reading the limit comes before the permission test, so a safe interpreter may ask for it but
    // not change it.
    if (request.arguments().empty()) return Succeed(interp, request.child->maxNestingDepth);
    if (Kob_IsSafe(interp))
        return FailUnsafe(interp, "permission denied: safe interpreters cannot change recursion limit");

    auto limit = GetWide(interp, request.words.back());
    if (!limit) return KOB_ERROR;
    // The range is tested on the wide value, before the cast below could cut it.
    if (*limit > KOB_SIZE_MAX) return FailIntegerOverflow(interp);
    if (*limit <= 0) return Fail(interp, {"KOB", "OPERATION", "INTERP", "BADLIMIT"}, "recursion limit must be > 0");
    Kob_SetRecursionLimit(request.child, static_cast<Kob_Size>(*limit));
    // The new limit is already set and stays set. The error only makes an interpreter that is now
    // too deep fall back: at 10 levels a limit of 5 fails, while a limit of 10 succeeds.
    if (request.child == interp && *limit < interp->numLevels) {
        return Fail(interp, {"KOB", "RECURSION"}, "falling back due to new recursion limit");
    }
    return Succeed(interp, request.words.back());
}

// Reads the path and the alias from fixed positions, so it fits only the form with a path. Perform
// has checked by then that both words are there.
int FindAliasTarget(const Request& request) {
    Interp* interp = request.interp;
    Kob_Obj* path = request.words[2];
    Kob_Obj* name = request.words[3];
    const Alias* alias = KobFindAlias(nullptr, request.child, Str(name));
    if (!alias)
        return Fail(interp, {"KOB", "LOOKUP", "ALIAS", name}, "alias \"%s\" in path \"%s\" not found", name, path);
    // On success the path itself has become the result of the asker, so there is nothing more to
    // set.
    if (Kob_GetInterpPath(interp, alias->targetInterp) == KOB_OK) return KOB_OK;
    return Fail(interp, {"KOB", "OPERATION", "INTERP", "TARGETSHROUDED"},
                "target interpreter for alias \"%s\" in path \"%s\" is not my descendant", name, path);
}

constexpr Operation kAliases{ListAliases};
constexpr Operation kBgError{ChildBgError, 0, 1, "?cmdPrefix?"};
constexpr Operation kChildAlias{ChildAlias, 1, kAnyNumber, "aliasName ?targetName? ?arg ...?"};
constexpr Operation kChildren{ListChildren};
constexpr Operation kDebug{ChildDebug, 0, 2, "?-frame ?bool??"};
constexpr Operation kEval{ChildEval, 1, kAnyNumber, "arg ?arg ...?"};
constexpr Operation kExpose{ChildExpose, 1, 2, "hiddenCmdName ?cmdName?"};
constexpr Operation kHidden{ListHidden};
constexpr Operation kHide{ChildHide, 1, 2, "cmdName ?hiddenCmdName?"};
constexpr Operation kInvokeHidden{ChildInvokeHidden, 1, kAnyNumber, "?-namespace ns? ?-global? ?--? cmd ?arg ..?"};
constexpr Operation kIsSafe{IsSafe};
constexpr Operation kLimit{ChildLimit, 1, kAnyNumber, "limitType ?-option value ...?"};
constexpr Operation kMarkTrusted{ChildMarkTrusted};
constexpr Operation kRecursionLimit{ChildRecursionLimit, 0, 1, "?newlimit?"};
constexpr Operation kTarget{FindAliasTarget, 1, 1, "alias"};

// Without a child, the request has its path in the word before the arguments.
int Perform(const Operation& operation, Request request) {
    Kob_Size count = SizeOf(request.words) - request.first;
    // This test has to come before the path is read. For `interp marktrusted` the count is 2 - 3 =
    // -1, which is below even a minimum of 0, so the missing word is never touched.
    if (count < operation.fewestArguments || count > operation.mostArguments) return request.failUsage();
    if (!request.child) request.child = GetInterp(request.interp, request.words[request.first - 1]);
    // The operation may run a script that deletes the child. Holding it keeps the pointer usable
    // until the result has been carried over.
    Preserved held(request.child);
    return request.child ? operation.run(request) : KOB_ERROR;
}

using Subcommand = int(Interp* interp, ObjSpan words);

// The operation is a template argument, so that each one yields a plain function that fits the
// table of subcommands.
template <const Operation& operation>
int AtPath(Interp* interp, ObjSpan words) {
    return Perform(operation, {interp, nullptr, words, 3, operation.usage});
}

template <const Operation& operation>
int AtOptionalPath(Interp* interp, ObjSpan words) {
    if (words.size() > 3) return Usage(interp, 2, words.data(), "?path?");
    // With two words the asker is its own subject and no path is read. With three, `first` is 3
    // and Perform finds the path at word 2. The count of arguments is 0 in both cases.
    return Perform(operation, {interp, words.size() == 2 ? interp : nullptr, words, SizeOf(words)});
}

int AliasSubcommand(Interp* interp, ObjSpan words) {
    constexpr const char* kUsage = "childPath childCmd ?parentPath parentCmd? ?arg ...?";
    // The shortest form, `interp alias kid foo`, has four words and describes the alias. The usage
    // text differs from that of the child's own command, which has no path and no target
    // interpreter.
    if (words.size() < 4) return Usage(interp, 2, words.data(), kUsage);
    return Perform(kChildAlias, {interp, nullptr, words, 3, kUsage});
}

// interp cancel ?-unwind? ?--? ?path? ?result?
int CancelSubcommand(Interp* interp, ObjSpan words) {
    static constexpr auto kOptions = Choices<int>({{"-unwind", KOB_CANCEL_UNWIND}, {"--", 0}});
    int flags = 0;
    ObjSpan rest = words.subspan(2);
    while (!rest.empty() && Str(rest[0]).starts_with('-')) {
        auto flag = Choose(interp, rest[0], kOptions, "option");
        if (!flag) return KOB_ERROR;
        rest = rest.subspan(1);
        // The value 0 marks "--", which ends the options, so that a path or result after it may
        // begin with a dash.
        if (!*flag) break;
        flags |= *flag;
    }
    if (rest.size() > 2) return Usage(interp, 2, words.data(), "?-unwind? ?--? ?path? ?result?");
    // Without a path the asker cancels its own evaluation.
    Interp* child = rest.empty() ? interp : GetInterp(interp, rest[0]);
    // The reference taken on the result word is released to Kob_CancelEval rather than dropped
    // here. Without a result word it is null.
    return child ? Kob_CancelEval(child, ObjRef(rest.size() == 2 ? rest[1] : nullptr).release(), nullptr, flags)
                 : KOB_ERROR;
}

ObjRef UnusedChildName(Interp* interp) {
    while (true) {
        // The counter belongs to the asking interpreter and moves on with each try. If "interp0"
        // is already a command, the next round tries "interp1". Commands are what to check, since
        // a child is known to its parent by a command of its name.
        ObjRef name(ObjFormat("interp%td", interp->interpInfo->nextChildNumber++));
        if (!Kob_FindCommand(interp, CStr(name), nullptr, 0)) return name;
    }
}

// interp create ?-safe? ?--? ?path?
int CreateSubcommand(Interp* interp, ObjSpan words) {
    static constexpr auto kOptions = Choices<bool>({{"-safe", true}, {"--", false}});
    bool safe = false;
    bool takesOptions = true;
    ObjRef path;
    // Options may also follow the path, as in `interp create kid -safe`; only "--" ends them. A
    // second word that is not an option finds `path` already taken and is a usage error.
    for (Kob_Obj* word : words.subspan(2)) {
        if (takesOptions && Str(word).starts_with('-')) {
            auto isSafeOption = Choose(interp, word, kOptions, "option");
            if (!isSafeOption) return KOB_ERROR;
            safe = safe || *isSafeOption;
            // True for "-safe", so that more options may follow, and false for "--".
            takesOptions = *isSafeOption;
        } else if (std::exchange(path, word)) {
            return Usage(interp, 2, words.data(), "?-safe? ?--? ?path?");
        }
    }
    if (!path) path = UnusedChildName(interp);
    return CreateChild(interp, path, safe) ? Succeed(interp, path) : KOB_ERROR;
}

// interp delete ?path ...?
int DeleteSubcommand(Interp* interp, ObjSpan words) {
    // Works from left to right and looks up each path only when its turn comes. A failure stops
    // the loop, but the children before it stay deleted.
    for (Kob_Obj* path : words.subspan(2)) {
        Interp* child = GetInterp(interp, path);
        if (!child) return KOB_ERROR;
        if (child == interp) {
            return Fail(interp, {"KOB", "OPERATION", "INTERP", "DELETESELF"}, "cannot delete the current interpreter");
        }
        KobDeleteChild(child);
    }
    return KOB_OK;
}

// interp exists ?path?
int ExistsSubcommand(Interp* interp, ObjSpan words) {
    if (words.size() > 3) return Usage(interp, 2, words.data(), "?path?");
    bool exists = words.size() == 2 || GetInterp(interp, words[2]);
    // A failed lookup leaves an error message behind. It is cleared because a missing interpreter
    // is a normal answer here.
    Kob_ResetResult(interp);
    return Succeed(interp, exists);
}

// interp share|transfer srcPath channel destPath
template <bool kTransfer>
int ShareSubcommand(Interp* interp, ObjSpan words) {
    if (words.size() != 5) return Usage(interp, 2, words.data(), "srcPath channel destPath");
    // Held to the end, because the source is used again after the channel has been registered
    // elsewhere.
    Preserved source(GetInterp(interp, words[2]));
    if (!source) return KOB_ERROR;
    // Carries just the two interpreters, for the sake of its helpers that bring back results; its
    // other members stay empty.
    Request request{interp, source};
    Kob_Channel channel = Kob_GetChannel(source, CStr(words[3]), nullptr);
    // The lookup ran in the source, so its error message has to be fetched from there.
    if (!channel) return request.fromChild(KOB_ERROR);
    Interp* destination = GetInterp(interp, words[4]);
    if (!destination) return KOB_ERROR;

    // The destination gets the channel before the source gives it up. The other way round, the
    // channel could lose its last registration and be closed in between.
    Kob_RegisterChannel(destination, channel);
    return kTransfer ? request.errorFromChild(Kob_UnregisterChannel(source, channel)) : KOB_OK;
}

// FindSubcommand lists these names in its own message too, in the order they have here.
constexpr auto kSubcommands = Choices<Subcommand*>({
    {"alias", AliasSubcommand},
    {"aliases", AtOptionalPath<kAliases>},
    {"bgerror", AtPath<kBgError>},
    {"cancel", CancelSubcommand},
    {"children", AtOptionalPath<kChildren>},
    {"create", CreateSubcommand},
    {"debug", AtPath<kDebug>},
    {"delete", DeleteSubcommand},
    {"eval", AtPath<kEval>},
    {"exists", ExistsSubcommand},
    {"expose", AtPath<kExpose>},
    {"hide", AtPath<kHide>},
    {"hidden", AtOptionalPath<kHidden>},
    {"issafe", AtOptionalPath<kIsSafe>},
    {"invokehidden", AtPath<kInvokeHidden>},
    {"limit", AtPath<kLimit>},
    {"marktrusted", AtPath<kMarkTrusted>},
    {"recursionlimit", AtPath<kRecursionLimit>},
    {"share", ShareSubcommand<false>},
    {"target", AtPath<kTarget>},
    {"transfer", ShareSubcommand<true>},
});

// "slaves" is an older name of "children". It is taken, and competes with "share", but is never offered.
Subcommand* FindSubcommand(Interp* interp, Kob_Obj* word) {
    std::string_view text = Str(word);
    // Two letters are enough to tell the older name from "share", so "sl" and longer beginnings
    // are taken here, before the table is asked.
    if (text.size() > 1 && std::string_view("slaves").starts_with(text)) return AtOptionalPath<kChildren>;
    // A lone "s" would fit only "share" in the table. It is kept from Choose and reported below as
    // ambiguous.
    if (text != "s") return Choose(interp, word, kSubcommands, "option").value_or(nullptr);

    std::string names;
    for (const auto& row : kSubcommands) {
        // The last row is known by its address and gets "or" in place of a comma after it.
        names += &row + 1 == kSubcommands.end() ? StrFormat("or %s", row.name) : StrFormat("%s, ", row.name);
    }
    return Fail(interp, {"KOB", "LOOKUP", "INDEX", "option", word}, "ambiguous option \"%s\": must be %s", word, names);
}

int InterpObjCmdNR(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc < 2) return Usage(interp, 1, objv, "cmd ?arg ...?");
    Subcommand* subcommand = FindSubcommand(interp, objv[1]);
    return subcommand ? subcommand(interp, ObjSpan(objv, objc)) : KOB_ERROR;
}

// Points to the same records that `interp` uses, so both forms share limits and code. Operations
// that need a path word, such as kTarget, have no place here.
constexpr auto kChildSubcommands = Choices<const Operation*>({
    {"alias", &kChildAlias},
    {"aliases", &kAliases},
    {"bgerror", &kBgError},
    {"debug", &kDebug},
    {"eval", &kEval},
    {"expose", &kExpose},
    {"hide", &kHide},
    {"hidden", &kHidden},
    {"issafe", &kIsSafe},
    {"invokehidden", &kInvokeHidden},
    {"limit", &kLimit},
    {"marktrusted", &kMarkTrusted},
    {"recursionlimit", &kRecursionLimit},
});

}  // namespace

int KobChildObjCmd(void* clientData, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    // The client data is the child itself, so without it there is nothing to work on.
    if (!clientData) Kob_Panic("KobChildObjCmd: interpreter has been deleted");
    if (objc < 2) return Usage(interp, 1, objv, "cmd ?arg ...?");
    const Operation* operation = Choose(interp, objv[1], kChildSubcommands, "option").value_or(nullptr);
    if (!operation) return KOB_ERROR;
    // The child is known already, so Perform looks up no path, and the arguments start right after
    // the subcommand.
    return Perform(*operation, {interp, static_cast<Interp*>(clientData), ObjSpan(objv, objc), 2, operation->usage});
}

// The entry for callers that expect the command to be finished on return. It runs KobChildObjCmd
// and any work that it has put off.
int ChildObjCmd(void* clientData, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    return Kob_NRCallObjProc(interp, KobChildObjCmd, clientData, objc, objv);
}

int KobInterpInit(Interp* interp) {
    // Comes before the command is created, because the subcommands read the tables and the child
    // counter in `interpInfo`.
    KobInitInterpInfo(interp);
    Kob_NRCreateCommand(interp, "interp", PlainForm<InterpObjCmdNR>, InterpObjCmdNR, nullptr, nullptr);
    return KOB_OK;
}
