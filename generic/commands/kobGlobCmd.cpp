// The options of the glob command. The patterns themselves are walked in fs/kobFileGlob.
#include "commands/kobGlobCmd.h"

#include <vector>

#include "fs/kobFileGlob.h"
#include "fs/kobPathText.h"
#include "values/kobChoice.h"
#include "values/kobListObj.h"

namespace {

// Turns the words of a glob command into calls of KobGlob, one for each pattern, and gathers what
// they find in one list. ParseOptions fills a Request from the words; SplitPathOption then
// rewrites a -path value as a directory and a literal prefix, ParseTypes makes the type filter,
// and PatternsOf builds the final pattern strings. The order matters, because PatternsOf and
// KobGlob read the prefix, directory and tails that SplitPathOption may have changed. An error at
// any step ends the command without a list of matches.
enum class Option { Directory, Join, NoComplain, Path, Tails, Types, Last };

constexpr auto kOptions = Choices<Option>({
    {"-directory", Option::Directory},
    {"-join", Option::Join},
    {"-nocomplain", Option::NoComplain},
    {"-path", Option::Path},
    {"-tails", Option::Tails},
    {"-types", Option::Types},
    {"--", Option::Last},
});

// The directory is a reference because SplitPathOption may put a new string there; path and
// typeList just point at words of the command.
struct Request {
    ObjRef directory;
    Kob_Obj* path = nullptr;
    Kob_Obj* typeList = nullptr;
    bool join = false;
    bool tails = false;
    std::string prefix;  // goes in front of each pattern
    ObjSpan patterns;
};

int FailCombination(Kob_Interp* interp, const char* message) {
    return Fail(interp, {"KOB", "OPERATION", "GLOB", "BADOPTIONCOMBINATION"}, "%s", message);
}

int SetOptionValue(Kob_Interp* interp, Request& request, Option option, Kob_Obj* value) {
    if (option == Option::Types) {
        // A repeated -types replaces the earlier list, unlike -directory and -path, which fail.
        // Only the form of the list is checked here; ParseTypes judges its words.
        request.typeList = value;
        return ListLength(interp, value) ? KOB_OK : KOB_ERROR;
    }
    if (option == Option::Directory) {
        if (request.directory) return FailCombination(interp, "\"-directory\" may only be used once");
        if (request.path) return FailCombination(interp, "\"-directory\" cannot be used with \"-path\"");
        request.directory = value;
    } else {
        if (request.path) return FailCombination(interp, "\"-path\" may only be used once");
        if (request.directory) return FailCombination(interp, "\"-path\" cannot be used with \"-dictionary\"");
        request.path = value;
    }
    return KOB_OK;
}

int ParseOptions(Kob_Interp* interp, ObjSpan words, Request& request) {
    size_t next = 0;
    // A pattern that begins with a dash needs "--" before it, or it is looked up as an option. For
    // "-tails -directory src *.c" the loop ends with next at 3, which leaves *.c as the only
    // pattern.
    while (next < words.size() && Str(words[next]).starts_with('-')) {
        auto option = Choose(interp, words[next++], kOptions, "option");
        if (!option) return KOB_ERROR;
        if (option == Option::Last) break;
        request.join |= option == Option::Join;
        request.tails |= option == Option::Tails;
        if (option != Option::Directory && option != Option::Path && option != Option::Types) continue;

        if (next == words.size()) {
            return Fail(interp, {"KOB", "ARGUMENT", "MISSING"}, "missing argument to \"%s\"", kOptions.nameOf(*option));
        }
        if (SetOptionValue(interp, request, *option, words[next++]) != KOB_OK) return KOB_ERROR;
    }
    request.patterns = words.subspan(next);
    // Tested after the loop, because -tails may come before the option it depends on.
    if (!request.tails || request.directory || request.path) return KOB_OK;
    return FailCombination(interp, "\"-tails\" must be used with either \"-directory\" or \"-path\"");
}

// Cuts the value of -path into a directory and the beginning of a name, which is to be taken literally.
void SplitPathOption(Request& request) {
    std::string_view path = Str(request.path);
    // Without a separator find_last_of gives npos, and adding 1 wraps it to 0. For "src/ab*" cut
    // is 4 and the prefix becomes "ab\*".
    size_t cut = path.find_last_of("/\\:") + 1;
    for (char c : path.substr(cut)) {
        if (std::string_view("\\[]*?{}").find(c) != std::string_view::npos) request.prefix += '\\';
        request.prefix += c;
    }
    if (cut == 0) {
        request.tails = false;
        return;
    }
    std::string_view directory = path.substr(0, cut - 1);
    // The separator before the name is normally dropped, so "a/b/c" gives "a/b". It has to stay in
    // "/ab", where nothing would be left without it, and in "C:ab", where only "C" would be.
    bool keepsSeparator = cut == path.size() || !HasSeparator(directory) || directory == "//zipfs:";
    request.directory = NewString(keepsSeparator ? path.substr(0, cut) : directory);
}

constexpr struct {
    std::string_view word;
    int type;
    int perm;
} kTypeWords[] = {
    {"b", KOB_GLOB_TYPE_BLOCK, 0},
    {"c", KOB_GLOB_TYPE_CHAR, 0},
    {"d", KOB_GLOB_TYPE_DIR, 0},
    {"p", KOB_GLOB_TYPE_PIPE, 0},
    {"f", KOB_GLOB_TYPE_FILE, 0},
    {"l", KOB_GLOB_TYPE_LINK, 0},
    {"s", KOB_GLOB_TYPE_SOCK, 0},
    {"r", 0, KOB_GLOB_PERM_R},
    {"w", 0, KOB_GLOB_PERM_W},
    {"x", 0, KOB_GLOB_PERM_X},
    {"readonly", 0, KOB_GLOB_PERM_RONLY},
    {"hidden", 0, KOB_GLOB_PERM_HIDDEN},
};

// A type filter, and the references that its two values need.
struct TypeFilter {
    Kob_GlobTypeData data = {};
    ObjRef macType, macCreator;
};

int SetOnce(Kob_Interp* interp, ObjRef& slot, Kob_Obj* code) {
    if (slot)
        return Fail(interp, {"KOB", "ARGUMENT", "BAD"},
                    "only one MacOS type or creator argument to \"-types\" allowed");
    slot = code;
    return KOB_OK;
}

int AddType(Kob_Interp* interp, TypeFilter& filter, Kob_Obj* word) {
    for (const auto& known : kTypeWords) {
        if (known.word != Str(word)) continue;
        // Each row of the table leaves one of its two masks at 0, so both can be merged without
        // asking which kind of word this is.
        filter.data.type |= known.type;
        filter.data.perm |= known.perm;
        return KOB_OK;
    }
    // A code of four characters and the long form "macintosh type" share one slot, so giving both
    // is an error.
    if (CountChars(Str(word)) == 4) return SetOnce(interp, filter.macType, word);
    // A word that is no list, or a list of another shape, falls through to the general error
    // below.
    if (auto parts = ListElements(nullptr, word); parts && parts->size() == 3 && Str(parts->front()) == "macintosh") {
        if (Str((*parts)[1]) == "type") return SetOnce(interp, filter.macType, parts->back());
        if (Str((*parts)[1]) == "creator") return SetOnce(interp, filter.macCreator, parts->back());
    }
    return Fail(interp, {"KOB", "ARGUMENT", "BAD"}, "bad argument to \"-types\": %s", word);
}

int ParseTypes(Kob_Interp* interp, Kob_Obj* list, TypeFilter& filter) {
    auto words = ListElements(interp, list);
    if (!words) return KOB_ERROR;
    // Goes from the last word to the first, so of several bad words the error names the last.
    for (Kob_Size i = words->size(); i-- > 0;) {
        if (AddType(interp, filter, (*words)[i]) != KOB_OK) return KOB_ERROR;
    }
    filter.data.macType = filter.macType;
    filter.data.macCreator = filter.macCreator;
    return KOB_OK;
}

std::vector<std::string> PatternsOf(const Request& request) {
    std::vector<std::string> patterns;
    for (Kob_Obj* word : request.patterns) {
        if (request.join && !patterns.empty()) {
            patterns.back().append("/").append(Str(word));
        } else {
            patterns.emplace_back(request.prefix).append(Str(word));
        }
    }
    // With -join and no words the prefix alone is the pattern. Without -join there is then no
    // pattern, and the command gives an empty list.
    if (request.join && patterns.empty()) patterns.push_back(request.prefix);
    return patterns;
}

}  // namespace

// glob ?options? ?pattern ...?
int Kob_GlobObjCmd(void*, Kob_Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    Request request;
    TypeFilter filter;
    if (ParseOptions(interp, {objv + 1, objv + objc}, request) != KOB_OK) return KOB_ERROR;
    if (request.path) SplitPathOption(request);
    if (request.typeList && ParseTypes(interp, request.typeList, filter) != KOB_OK) return KOB_ERROR;

    ObjRef matches(NewList());
    for (const std::string& pattern : PatternsOf(request)) {
        // An empty -types list still passes a filter, one with no bits set, and not null.
        const Kob_GlobTypeData* types = request.typeList ? &filter.data : nullptr;
        if (KobGlob(interp, pattern, request.directory, request.tails, types, matches) != KOB_OK) return KOB_ERROR;
    }
    return Succeed(interp, matches);
}
