// Return options: the dictionary through which `return`, `catch` and `try` exchange a command's whole outcome.
#include <climits>

#include "base/kobAlloc.h"
#include "base/kobSmallVector.h"
#include "interp/kobCallFrame.h"
#include "interp/kobResult.h"
#include "values/kobDictObj.h"
#include "values/kobListObj.h"
#include "values/kobLookup.h"
#include "values/kobNumberObj.h"

namespace {

constexpr std::string_view kKeyNames[] = {"-code",  "-errorcode", "-errorinfo", "-errorline",
                                          "-level", "-options",   "-errorstack"};
Kob_Obj* keys[std::size(kKeyNames)];

void ReleaseKeys(void*) {
    for (Kob_Obj*& key : keys) DecrRef(std::exchange(key, nullptr));
}

void MakeKeys() {
    for (size_t i = 0; i < std::size(keys); i++) IncrRef(keys[i] = NewString(kKeyNames[i]));
    Kob_CreateThreadExitHandler(ReleaseKeys, nullptr);
}

// No two names have the same length and the same byte before their last, so those two tell which one a key can be.
constexpr bool Telling(std::string_view name, std::string_view text) {
    return text.size() == name.size() && text[text.size() - 2] == name[name.size() - 2];
}
static_assert([] {
    for (size_t i = 0; i < std::size(kKeyNames); i++) {
        for (size_t j = 0; j < i; j++) {
            if (Telling(kKeyNames[i], kKeyNames[j])) return false;
        }
    }
    return true;
}());

// The place of a key among the standard ones; one past them for any other.
size_t KeyIndex(Kob_Obj* key) {
    std::string_view text = Str(key);
    for (size_t i = 0; i < std::size(kKeyNames); i++) {
        if (Telling(kKeyNames[i], text)) return text == kKeyNames[i] ? i : std::size(kKeyNames);
    }
    return std::size(kKeyNames);
}

Kob_Obj* Option(Kob_Obj* options, ReturnKey key) { return DictGet(options, ReturnKeyObj(key)); }

ObjRef TakeOption(Kob_Obj* options, ReturnKey key) {
    ObjRef value(Option(options, key));
    if (value) DictRemove(options, ReturnKeyObj(key));
    return value;
}

// The value of -options, which may hold an -options of its own.
int MergeNested(Interp* interp, Kob_Obj* options, ObjRef nested) {
    for (; nested; nested = TakeOption(options, ReturnKey::Options)) {
        auto pairs = DictPairs(nullptr, nested);
        if (!pairs) {
            return Fail(interp, {"KOB", "RESULT", "ILLEGAL_OPTIONS"},
                        "bad -options value: expected dictionary but got \"%s\"", nested);
        }
        for (auto [key, value] : *pairs) DictPut(options, key, value);
    }
    return KOB_OK;
}

int TakeCodeAndLevel(Interp* interp, ReturnOptions& merged) {
    ObjRef code = TakeOption(merged.options, ReturnKey::Code);
    if (code && KobGetCompletionCodeFromObj(interp, code, &merged.code) != KOB_OK) return KOB_ERROR;

    if (ObjRef level = TakeOption(merged.options, ReturnKey::Level)) {
        merged.level = GetInt(nullptr, level).value_or(-1);
        if (merged.level < 0) {
            return Fail(interp, {"KOB", "RESULT", "ILLEGAL_LEVEL"},
                        "bad -level value: expected non-negative integer but got \"%s\"", level);
        }
    }
    if (merged.code == KOB_RETURN) {
        merged.code = KOB_OK;
        if (merged.level < INT_MAX) merged.level++;
    }
    return KOB_OK;
}

int CheckErrorOptions(Interp* interp, Kob_Obj* options) {
    Kob_Obj* errorCode = Option(options, ReturnKey::ErrorCode);
    if (errorCode && !ListLength(nullptr, errorCode)) {
        return Fail(interp, {"KOB", "RESULT", "ILLEGAL_ERRORCODE"},
                    "bad -errorcode value: expected a list but got \"%s\"", errorCode);
    }
    Kob_Obj* stack = Option(options, ReturnKey::ErrorStack);
    if (!stack || HasType(stack, kobErrorStackType)) return KOB_OK;
    auto length = ListLength(nullptr, stack);
    if (!length) {
        return Fail(interp, {"KOB", "RESULT", "NONLIST_ERRORSTACK"},
                    "bad -errorstack value: expected a list but got \"%s\"", stack);
    }
    if (*length % 2 == 0) return KOB_OK;
    return Fail(interp, {"KOB", "RESULT", "ODDSIZEDLIST_ERRORSTACK"},
                "forbidden odd-sized list for -errorstack: \"%s\"", stack);
}

// The options that an error takes from the others.
struct ErrorOptions {
    Kob_Obj* info = nullptr;
    Kob_Obj* stack = nullptr;
    Kob_Obj* code = nullptr;
    Kob_Obj* line = nullptr;

    void take(Kob_Obj* key, Kob_Obj* value) {
        switch (static_cast<ReturnKey>(KeyIndex(key))) {
            case ReturnKey::ErrorInfo: info = value; break;
            case ReturnKey::ErrorStack: stack = value; break;
            case ReturnKey::ErrorCode: code = value; break;
            case ReturnKey::ErrorLine: line = value; break;
            default: break;
        }
    }
};

// A list of pairs, as the compiled `error` and `throw` make, is read as it stands: its last pair for a key holds, as
// in the dictionary that it would make.
std::optional<ErrorOptions> ReadErrorOptions(Interp* interp, Kob_Obj* options) {
    ErrorOptions found;
    if (IsList(options) && ElementsOf(options).size() % 2 == 0) {
        ObjSpan elements = ElementsOf(options);
        for (size_t i = 0; i < elements.size(); i += 2) found.take(elements[i], elements[i + 1]);
        return found;
    }
    auto pairs = DictPairs(interp, options);
    if (!pairs) return std::nullopt;
    for (auto [key, value] : *pairs) found.take(key, value);
    return found;
}

// The options are held in returnOpts, which keeps what is read from them alive.
int ApplyErrorOptions(Interp* interp, Kob_Obj* options) {
    auto found = ReadErrorOptions(interp, options);
    if (!found) return KOB_ERROR;

    interp->errorInfo.reset();
    if (found->info && (KobIsErrorTrailText(found->info) || !Str(found->info).empty())) {
        interp->errorInfo = found->info;
        interp->flags |= ERR_ALREADY_LOGGED;
    }
    if (found->stack && HasType(found->stack, kobErrorStackType)) {
        KobSetErrorStack(interp, found->stack);  // shared, so that logging more copies it first
        interp->resetErrorStack = false;
    } else if (found->stack) {
        auto entries = ListElements(interp, found->stack);
        if (!entries) return KOB_ERROR;
        KobSetErrorStack(interp, NewList(entries->span()));
        interp->resetErrorStack = false;
    }
    interp->errorCode = found->code;
    if (!interp->errorCode) SetErrorCode(interp, ErrorCode{"NONE"});
    if (found->line) interp->errorLine = GetInt(nullptr, found->line).value_or(interp->errorLine);
    return KOB_OK;
}

}  // namespace

Kob_Obj* ReturnKeyObj(ReturnKey key) {
    if (!keys[0]) MakeKeys();
    return keys[static_cast<int>(key)];
}

std::optional<ReturnOptions> KobMergeReturnOptions(Interp* interp, ObjSpan words) {
    ReturnOptions merged{KOB_OK, 1, ObjRef(NewDict())};
    for (; words.size() >= 2; words = words.subspan(2)) {
        if (Str(words[0]) != "-options") {
            DictPut(merged.options, words[0], words[1]);
        } else if (MergeNested(interp, merged.options, ObjRef(words[1])) != KOB_OK) {
            return std::nullopt;
        }
    }
    if (TakeCodeAndLevel(interp, merged) != KOB_OK) return std::nullopt;
    if (CheckErrorOptions(interp, merged.options) != KOB_OK) return std::nullopt;
    return merged;
}

int KobApplyReturnOptions(Interp* interp, int code, int level, Kob_Obj* options) {
    interp->returnOpts = options;
    if (code == KOB_ERROR && ApplyErrorOptions(interp, options) != KOB_OK) return KOB_ERROR;
    if (level > 0) {
        interp->returnLevel = level;
        interp->returnCode = code;
        return KOB_RETURN;
    }
    if (code == KOB_ERROR) interp->flags |= ERR_INFO_APPENDED;
    return code;
}

int Kob_SetReturnOptions(Interp* interp, Kob_Obj* options) {
    ObjRef held(options);
    auto words = ListElements(nullptr, options);
    if (!words || words->size() % 2 != 0) {
        return Fail(interp, {"KOB", "RESULT", "ILLEGAL_OPTIONS"}, "expected dict but got \"%s\"", options);
    }
    auto merged = KobMergeReturnOptions(interp, words->span());
    return merged ? KobApplyReturnOptions(interp, merged->code, merged->level, merged->options) : KOB_ERROR;
}

Kob_Obj* Kob_GetReturnOptions(Interp* interp, int code) {
    Kob_Obj* options = KobReturnOptionsValue(interp, code);
    GetDictFromObj(nullptr, options);
    return options;
}

namespace {

// What the options of an outcome are made of, held from the moment they are asked for until something reads them.
// Most are only searched for -errorcode, as a trap's match does, or not read at all.
struct PendingOptions : PendingPairs {
    int code;
    int level;
    int errorLine;
    ObjRef errorStack;  // each null when the outcome has none
    ObjRef errorCode;
    ObjRef errorInfo;
    ObjRef earlier;  // the options set before
};

void DropOptions(PendingPairs* pending) {
    auto* options = static_cast<PendingOptions*>(pending);
    options->~PendingOptions();
    KobGiveSmallBlock(options, sizeof(PendingOptions));
}

// The options are those set before, in their order, with the present outcome's in place of theirs and after them.
Kob_Obj* MakeOptions(PendingPairs* pending) {
    auto* options = static_cast<PendingOptions*>(pending);
    ObjRef code(NewInt(options->code));
    ObjRef level(NewInt(options->level));
    ObjRef line(options->errorInfo ? NewInt(options->errorLine) : nullptr);
    Kob_Obj* fresh[std::size(kKeyNames) + 1] = {};  // by key; the last for all others, which is never set
    fresh[static_cast<int>(ReturnKey::Code)] = code;
    fresh[static_cast<int>(ReturnKey::Level)] = level;
    fresh[static_cast<int>(ReturnKey::ErrorStack)] = options->errorStack;
    fresh[static_cast<int>(ReturnKey::ErrorCode)] = options->errorCode;
    fresh[static_cast<int>(ReturnKey::ErrorInfo)] = options->errorInfo;
    fresh[static_cast<int>(ReturnKey::ErrorLine)] = line;

    SmallVector<Kob_Obj*, 16> pairs;
    Dict* earlier = options->earlier ? GetDictFromObj(nullptr, options->earlier) : nullptr;
    if (earlier) {
        for (auto [key, value] : DictView(earlier)) {
            Kob_Obj* replacement = std::exchange(fresh[KeyIndex(key)], nullptr);
            pairs.append({{key, replacement ? replacement : value}});
        }
    }
    for (ReturnKey key : {ReturnKey::Code, ReturnKey::Level, ReturnKey::ErrorStack, ReturnKey::ErrorCode,
                          ReturnKey::ErrorInfo, ReturnKey::ErrorLine}) {
        if (Kob_Obj* value = fresh[static_cast<int>(key)]) pairs.append({{ReturnKeyObj(key), value}});
    }
    Kob_Obj* list = NewList({pairs.data(), static_cast<size_t>(pairs.size())});
    IncrRef(list);
    DropOptions(options);
    return list;
}

// The values of the error's own keys are at hand; any other key needs the whole list.
Kob_Obj* FindOption(PendingPairs* pending, Kob_Obj* key) {
    auto* options = static_cast<PendingOptions*>(pending);
    switch (static_cast<ReturnKey>(KeyIndex(key))) {
        case ReturnKey::ErrorCode: return options->errorCode;
        case ReturnKey::ErrorInfo: return options->errorInfo;
        case ReturnKey::ErrorStack: return options->errorStack;
        default: return nullptr;
    }
}

}  // namespace

Kob_Obj* KobReturnOptionsValue(Interp* interp, int code) {
    void* block = KobTakeSmallBlock(sizeof(PendingOptions));
    if (!block) Panic("unable to alloc %zu bytes", sizeof(PendingOptions));
    auto* options = new (block) PendingOptions{};
    options->make = MakeOptions;
    options->find = FindOption;
    options->drop = DropOptions;
    options->code = code == KOB_RETURN ? interp->returnCode : code;
    options->level = code == KOB_RETURN ? interp->returnLevel : 0;
    if (code == KOB_ERROR) {
        KobAppendErrorInfo(interp, {});
        options->errorStack = interp->errorStack;
    }
    options->errorCode = interp->errorCode;
    options->errorInfo = interp->errorInfo;
    options->errorLine = interp->errorLine;
    options->earlier = interp->returnOpts;
    return NewPendingPairsDict(options);
}

Kob_Obj* KobRemoveErrorStackOption(Interp* interp, Kob_Obj* options) {
    Kob_DictObjRemove(interp, options, ReturnKeyObj(ReturnKey::ErrorStack));
    return options;
}

Kob_Obj* KobErrorOptionsDuring(Interp* interp, Kob_Obj* replacedOptions) {
    Kob_Obj* options = Kob_GetReturnOptions(interp, KOB_ERROR);
    DictPut(options, "-during", replacedOptions);
    return options;
}
