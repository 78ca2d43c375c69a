// ::kob::prefix: the lookup of abbreviations, for scripts.

#include "commands/kobPrefixCmd.h"

#include <algorithm>

#include "base/kobSmallVector.h"
#include "interp/kobEnsemble.h"
#include "values/kobChoice.h"
#include "values/kobListObj.h"

namespace {

// ::kob::prefix all table string
int PrefixAllObjCmd(void*, Kob_Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 3) return Usage(interp, 1, objv, "table string");
    auto table = ListElements(interp, objv[1]);
    if (!table) return KOB_ERROR;

    Kob_Obj* matches = NewList();
    for (Kob_Obj* key : *table) {
        if (Str(key).starts_with(Str(objv[2]))) ListAppend(matches, key);
    }
    return Succeed(interp, matches);
}

std::string_view CommonPrefix(std::string_view a, std::string_view b) {
    auto length = static_cast<size_t>(std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin());
    return ClipText(a, length);
}

// ::kob::prefix longest table string
int PrefixLongestObjCmd(void*, Kob_Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 3) return Usage(interp, 1, objv, "table string");
    auto table = ListElements(interp, objv[1]);
    if (!table) return KOB_ERROR;

    std::optional<std::string_view> common;
    for (Kob_Obj* key : *table) {
        if (Str(key).starts_with(Str(objv[2]))) common = CommonPrefix(common.value_or(Str(key)), Str(key));
    }
    return Succeed(interp, common.value_or(""));
}

struct MatchOptions {
    int flags = KOB_INDEX_NO_CACHE;
    const char* what = "option";
    std::optional<ListView> errorOptions;
};

std::optional<MatchOptions> PrefixMatchOptions(Kob_Interp* interp, ObjSpan words) {
    enum class Option { Error, Exact, Message };
    static constexpr auto kOptions =
        Choices<Option>({{"-error", Option::Error}, {"-exact", Option::Exact}, {"-message", Option::Message}});

    MatchOptions options;
    for (size_t i = 0; i < words.size(); i++) {
        auto option = Choose(interp, words[i], kOptions, "option");
        if (!option) return std::nullopt;
        if (*option == Option::Exact) {
            options.flags |= KOB_INDEX_EXACT;
        } else if (++i == words.size()) {
            return Fail(interp, {"KOB", "OPERATION", "NOARG"}, "missing value for %s", kOptions.nameOf(*option));
        } else if (*option == Option::Message) {
            options.what = CStr(words[i]);
        } else if (options.errorOptions = ListElements(interp, words[i]); !options.errorOptions) {
            return std::nullopt;
        } else if (options.errorOptions->size() % 2 != 0) {
            return Fail(interp, {"KOB", "VALUE", "DICTIONARY"}, "error options must have an even number of elements");
        }
    }
    return options;
}

// The lookup has left its message; the -error options say how to return it, if at all.
int ReturnMismatch(Kob_Interp* interp, const ListView& errorOptions) {
    if (errorOptions.empty()) {
        Kob_ResetResult(interp);
        return KOB_OK;
    }
    ObjRef options(NewList(errorOptions.span()));
    ListAppend(options, "-code");
    ListAppend(options, NewInt(KOB_ERROR));
    return Kob_SetReturnOptions(interp, options);
}

// ::kob::prefix match ?options? table string
int PrefixMatchObjCmd(void*, Kob_Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc < 3) return Usage(interp, 1, objv, "?options? table string");
    auto options = PrefixMatchOptions(interp, {objv + 1, objv + objc - 2});
    if (!options) return KOB_ERROR;
    auto table = ListElements(interp, objv[objc - 2]);
    if (!table) return KOB_ERROR;

    Kob_Obj* word = objv[objc - 1];
    SmallVector<const char*, 32> keys;
    for (Kob_Obj* key : *table) {
        if (key == word) return Succeed(interp, key);
        keys.push_back(CStr(key));
    }
    keys.push_back(nullptr);

    int index;
    if (Kob_LookupIndex(interp, word, keys.data(), sizeof keys[0], options->what, options->flags, &index) == KOB_OK) {
        return Succeed(interp, (*table)[index]);
    }
    return options->errorOptions ? ReturnMismatch(interp, *options->errorOptions) : KOB_ERROR;
}

constexpr EnsembleImplMap kSubcommands[] = {
    {"all", PrefixAllObjCmd},
    {"longest", PrefixLongestObjCmd},
    {"match", PrefixMatchObjCmd},
};

}  // namespace

void KobInitPrefixCmd(Kob_Interp* interp) {
    KobMakeEnsemble(interp, "::kob::prefix", kSubcommands);
    Kob_Export(interp, Kob_FindNamespace(interp, "::kob", nullptr, 0), "prefix", 0);
}
