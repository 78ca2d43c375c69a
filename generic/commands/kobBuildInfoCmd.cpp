// ::kob::build-info reads the build string: "PATCHLEVEL+COMMIT", and then words, each after a dot.
#include "commands/kobControlCmds.h"
#include "values/kobOutcome.h"

namespace {

// Gives the whole text when none of the stops occurs, as substr accepts npos for a length.
std::string_view UpTo(std::string_view text, const char* stops) { return text.substr(0, text.find_first_of(stops)); }

// Gives an empty text when the mark is missing, which is also what ends the loop in FindWord.
std::string_view After(std::string_view text, char mark) {
    size_t position = text.find(mark);
    return position == text.npos ? "" : text.substr(position + 1);
}

// The first answer that `read` has for a word of the build string, else "0".
template <class Read>
std::string_view FindWord(std::string_view build, Read read) {
    // The walk starts at the first dot of the whole string, so "9.1.2+abc.debug" yields "1",
    // "2+abc" and "debug".
    for (std::string_view rest = After(build, '.'); !rest.empty(); rest = After(rest, '.')) {
        if (std::optional<std::string_view> answer = read(UpTo(rest, "."))) return *answer;
    }
    return "0";
}

// Answers with the full word, such as "gcc-12", not just the family.
std::optional<std::string_view> ReadCompiler(std::string_view word) {
    for (std::string_view family : {"clang-", "gcc-", "icc-", "msvc-"}) {
        if (word.starts_with(family)) return word;
    }
    return std::nullopt;
}

std::string_view Describe(std::string_view build, std::string_view key) {
    std::string_view patchLevel = UpTo(build, "+");
    if (key == "commit") return UpTo(After(build, '+'), ".");
    if (key == "compiler") return FindWord(build, ReadCompiler);
    if (key == "patchlevel") return patchLevel;
    // Cuts at the second dot: "9.1.2" gives "9.1". With a single dot, as in "9.1b2", nothing is
    // cut.
    if (key == "version") return patchLevel.substr(0, patchLevel.find('.', patchLevel.find('.') + 1));

    return FindWord(build, [key](std::string_view word) -> std::optional<std::string_view> {
        if (word == key) return "1";
        // The equal case has returned above, so the word is longer than the key and the index is
        // in range. The key "gcc" turns "gcc-12" into "12".
        if (word.starts_with(key) && word[key.size()] == '-') return word.substr(key.size() + 1);
        return std::nullopt;
    });
}

}  // namespace

// ::kob::build-info ?option?
int BuildInfoObjCmd(void* clientData, Kob_Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc > 2) return Usage(interp, 1, objv, "?option?");
    std::string_view build = static_cast<const char*>(clientData);
    return Succeed(interp, objc == 1 ? build : Describe(build, Str(objv[1])));
}
