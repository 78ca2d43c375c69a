// Options described by a table of Kob_ArgvInfo, for extensions that parse their words that way.

#include <algorithm>
#include <cstring>

#include "base/kobAlloc.h"
#include "base/kobSmallVector.h"
#include "values/kobNumberObj.h"

namespace {

using ArgvTable = std::span<const Kob_ArgvInfo>;

// Nothing checks that T fits: the option's type has to match what dstPtr points to, an int, a
// double or a `const char*`.
template <class T>
T& Destination(const Kob_ArgvInfo& option) {
    return *static_cast<T*>(option.dstPtr);
}

// The default is whatever the destination holds at this moment, so programs set their defaults
// before parsing. Other types, and a string whose destination is null, add nothing.
std::string DescribeDefault(const Kob_ArgvInfo& option) {
    if (option.type == KOB_ARGV_INT) return StrFormat("\n\t\tDefault value: %d", Destination<int>(option));
    if (option.type == KOB_ARGV_FLOAT) return StrFormat("\n\t\tDefault value: %g", Destination<double>(option));
    if (option.type != KOB_ARGV_STRING || !Destination<const char*>(option)) return "";
    return StrFormat("\n\t\tDefault value: \"%s\"", Destination<const char*>(option));
}

// Lines the help texts up in one column. With a longest key of 8 characters, "-v" gets 8 + 1 - 2 =
// 7 spaces after its colon and the longest key gets 1. An entry without a key contributes its help
// text alone.
std::string HelpText(ArgvTable table) {
    size_t width = 4;
    for (const Kob_ArgvInfo& option : table) width = std::max(width, Text(option.keyStr).size());

    std::string text = "Command-specific options:";
    for (const Kob_ArgvInfo& option : table) {
        text += '\n';
        if (option.keyStr) text += StrFormat(" %s:", option.keyStr).append(width + 1 - strlen(option.keyStr), ' ');
        text += Text(option.helpStr);
        text += DescribeDefault(option);
    }
    return text;
}

// Walks through the words once. `rest_` shrinks from the front as words are consumed, and
// `leftOvers` gathers those that belong to no option.
class ArgvParser {
public:
    ArgvParser(Kob_Interp* interp, ArgvTable table, ObjSpan words, bool keepsLeftOvers)
        : interp_(interp), table_(table), rest_(words), keepsLeftOvers_(keepsLeftOvers) {}

    SmallVector<Kob_Obj*, 16> leftOvers;

    int parse() {
        // The first word is the command's name, so it is kept without being looked up.
        if (!rest_.empty()) leftOvers.push_back(Take());
        while (!rest_.empty()) {
            Kob_Obj* word = Take();
            // Three outcomes: no value for an ambiguous word, whose message is already set; a null
            // pointer for a word that is no option; otherwise the entry.
            auto option = FindOption(Str(word));
            if (!option) return KOB_ERROR;
            if (*option) {
                if (Apply(**option) != KOB_OK) return KOB_ERROR;
            } else if (keepsLeftOvers_) {
                leftOvers.push_back(word);
            } else {
                return Fail(interp_, "unrecognized argument \"%s\"", word);
            }
        }
        return KOB_OK;
    }

private:
    // Removes and returns the first word; `rest_` must not be empty.
    Kob_Obj* Take() { return std::exchange(rest_, rest_.subspan(1))[0]; }

    // Null when the word is no option. An abbreviation has at least the first two characters.
    std::optional<const Kob_ArgvInfo*> FindOption(std::string_view word) {
        const Kob_ArgvInfo* match = nullptr;
        for (const Kob_ArgvInfo& option : table_) {
            if (!option.keyStr || word.empty()) continue;
            std::string_view key = option.keyStr;
            // An exact key wins at once, even when a longer key before it already fitted as an
            // abbreviation.
            if (key == word) return &option;
            // A single "-" would otherwise be an abbreviation of every option that starts with a
            // dash.
            if (word.size() < 2 || !key.starts_with(word)) continue;
            if (match) {
                Fail(interp_, "ambiguous option \"%s\"", word);
                return std::nullopt;
            }
            match = &option;
        }
        return match;
    }

    int Apply(const Kob_ArgvInfo& option) {
        switch (option.type) {
            case KOB_ARGV_CONSTANT:
                // The constant is stored in the pointer field itself; srcPtr is not an address
                // here.
                Destination<int>(option) = static_cast<int>(reinterpret_cast<intptr_t>(option.srcPtr));
                return KOB_OK;
            case KOB_ARGV_INT:
            case KOB_ARGV_STRING:
            case KOB_ARGV_FLOAT:
                // The next word is taken as the value whatever it looks like, even if it is the
                // name of another option.
                if (!rest_.empty()) return StoreValue(option, Take());
                return Fail(interp_, "\"%s\" option requires an additional argument", option.keyStr);
            case KOB_ARGV_REST:
                // Tells the program where the untouched words start among the left-overs. After
                // the command's name and one stray word, that index is 2.
                if (option.dstPtr) Destination<int>(option) = leftOvers.size();
                // Emptying `rest_` also ends the loop in parse(). These words are accepted even
                // when the caller keeps no left-overs.
                leftOvers.append(std::exchange(rest_, {}));
                return KOB_OK;
            case KOB_ARGV_FUNC:
            case KOB_ARGV_OBJV_FUNC: return CallHandler(option);
            case KOB_ARGV_HELP: return Fail(interp_, "%s", HelpText(table_));
            default: return Fail(interp_, "bad argument type %d in Kob_ArgvInfo", option.type);
        }
    }

    int StoreValue(const Kob_ArgvInfo& option, Kob_Obj* word) {
        if (option.type == KOB_ARGV_STRING) {
            // Stores the pointer itself; no copy of the text is made here.
            Destination<const char*>(option) = CStr(word);
            return KOB_OK;
        }
        bool isInt = option.type == KOB_ARGV_INT;
        // No interpreter is passed, so the conversion leaves no message and the one below, which
        // names the option, is the one reported.
        int code = isInt ? Kob_GetIntFromObj(nullptr, word, &Destination<int>(option))
                         : Kob_GetDoubleFromObj(nullptr, word, &Destination<double>(option));
        if (code == KOB_OK) return KOB_OK;
        return Fail(interp_, "expected %s argument for \"%s\" but got \"%s\"", isInt ? "integer" : "floating-point",
                    option.keyStr, word);
    }

    int CallHandler(const Kob_ArgvInfo& option) {
        Kob_Size used;
        if (option.type == KOB_ARGV_FUNC) {
            auto* handler = reinterpret_cast<Kob_ArgvFuncProc*>(option.srcPtr);
            // A handler of this kind gets the next word, or null at the end, and answers whether
            // it used it. That makes 1 or 0, so it has no way to report failure.
            used = handler(option.clientData, rest_.empty() ? nullptr : rest_[0], option.dstPtr) != 0;
        } else {
            auto* handler = reinterpret_cast<Kob_ArgvObjvFuncProc*>(option.srcPtr);
            // This kind sees all the remaining words and returns how many it used, or a negative
            // number after an error.
            used = handler(option.clientData, interp_, SizeOf(rest_), rest_.data(), option.dstPtr);
        }
        if (used < 0) return KOB_ERROR;
        // A handler may claim more than there is: 5 words used with 3 left simply removes the 3.
        rest_ = rest_.subspan(std::min(static_cast<size_t>(used), rest_.size()));
        return KOB_OK;
    }

    Kob_Interp* interp_;
    ArgvTable table_;
    ObjSpan rest_;
    bool keepsLeftOvers_;
};

}  // namespace

// `*objc` is the number of words on entry and, if `leftOver` is given, the number of left-overs on
// success. That array comes from Kob_Alloc, ends with a null pointer beyond the count, and is the
// caller's to free. Its words get no extra reference here.
int Kob_ParseArgvTable(Kob_Interp* interp, const Kob_ArgvInfo* table, Kob_Size* objc, Kob_Obj* const objv[],
                       Kob_Obj*** leftOver) {
    // The table has no length; an entry of type KOB_ARGV_END must close it.
    const Kob_ArgvInfo* end = table;
    while (end->type != KOB_ARGV_END) end++;
    ArgvParser parser(interp, {table, end}, {objv, static_cast<size_t>(std::max(*objc, 0))}, leftOver);
    // `*objc` and `*leftOver` stay untouched on failure, but options handled before the error have
    // already written their destinations.
    if (parser.parse() != KOB_OK) return KOB_ERROR;
    // Without `leftOver` a stray word is an error, so there is nothing to hand out.
    if (!leftOver) return KOB_OK;

    *objc = parser.leftOvers.size();
    *leftOver = static_cast<Kob_Obj**>(Kob_Alloc((static_cast<size_t>(*objc) + 1) * sizeof(Kob_Obj*)));
    *std::copy(parser.leftOvers.begin(), parser.leftOvers.end(), *leftOver) = nullptr;
    return KOB_OK;
}
