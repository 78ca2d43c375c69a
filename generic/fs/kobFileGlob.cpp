// A pattern is walked a component at a time. A literal component is only joined on; braces and wildcards branch, and
// the filesystem does the matching. A backslash always escapes, so it takes two of them, or one and a slash, to
// separate.
#include "fs/kobFileGlob.h"

#include "base/kobMachineStack.h"
#include "fs/kobPath.h"
#include "fs/kobPathText.h"
#include "values/kobListObj.h"
#include "values/kobPosixError.h"

namespace {

constexpr int kMaxBranchDepth = 1000;
constexpr Kob_GlobTypeData kDirectoriesOnly = {KOB_GLOB_TYPE_DIR};

// Where the walk has got to.
struct Place {
    ObjRef directory;     // null: the current one, until the pattern turns out to have a root
    bool colonSeparates;  // it does in the first component of a pattern without a root
};

// The length of the separator that the text starts with, or 0.
size_t SeparatorLength(std::string_view text, bool colonSeparates) {
    if (text.starts_with('\\')) return text.size() > 1 && IsPathSeparator(text[1]) ? 2 : 0;
    return text.starts_with('/') || (colonSeparates && text.starts_with(':'));
}

std::string_view SkipSeparators(std::string_view text, bool colonSeparates) {
    while (size_t length = SeparatorLength(text, colonSeparates)) text.remove_prefix(length);
    return text;
}

// The offset of the separator, brace or end at which the first component stops being plain text.
size_t ScanComponent(std::string_view text, bool colonSeparates) {
    size_t at = 0;
    while (at < text.size() && text[at] != '{' && text[at] != '}' &&
           !SeparatorLength(text.substr(at), colonSeparates)) {
        at += text[at] == '\\' && at + 1 < text.size() ? 2 : 1;
    }
    return at;
}

// The offset of the first `wanted` that is neither escaped nor inside braces, or npos.
size_t SkipToChar(std::string_view text, char wanted) {
    int level = 0;
    for (size_t at = 0; at < text.size(); at++) {
        if (level == 0 && text[at] == wanted) return at;
        level += (text[at] == '{') - (text[at] == '}');
        at += text[at] == '\\';
    }
    return text.npos;
}

bool HasWildcard(std::string_view component) { return component.find_first_of("*[]?\\") != component.npos; }

Kob_Obj* PathTo(Kob_Obj* directory, std::string_view name) {
    return directory ? KobNewFSPathObj(directory, name) : NewString(name);
}

class GlobWalk {
public:
    GlobWalk(Kob_Interp* interp, const Kob_GlobTypeData* types, Kob_Obj* matches)
        : interp_(interp), types_(types), matches_(matches) {}

    int walk(Place place, std::string_view pattern) {
        if (depth_ == kMaxBranchDepth || KobMachineStackIsLow()) {
            return Fail(interp_, {"KOB", "LIMIT", "STACK"}, "glob pattern is nested too deeply");
        }
        ScopedValue deeper(depth_, depth_ + 1);
        if (!place.directory && takeRoot(place, pattern) != KOB_OK) return KOB_ERROR;
        if (place.directory && pattern.empty() && depth_ == 1) return matchDirectoryItself(place.directory);

        for (;; place.colonSeparates = false) {
            std::string_view rest = SkipSeparators(pattern, place.colonSeparates);
            size_t end = ScanComponent(rest, place.colonSeparates);
            bool isLast = end == rest.size();
            if (!isLast && rest[end] == '{') return expandBraces(place, rest, end);
            if (!isLast && rest[end] == '}') return failUnmatched("close");

            std::string_view component = rest.substr(0, end);
            if (isLast) return matchLast(place.directory, component, rest.size() < pattern.size());
            pattern = SkipSeparators(rest.substr(end), place.colonSeparates);
            if (HasWildcard(component)) return walkMatchingDirectories(place.directory, component, pattern);
            place.directory = PathTo(place.directory, component);
        }
    }

private:
    // Moves a drive, share or volume from the front of the pattern into the place.
    int takeRoot(Place& place, std::string_view& pattern) {
        PathRoot root;
        if (StartsWithDrive(pattern)) {
            root.length = pattern.size() - SkipSeparators(pattern.substr(2), false).size();
            root.text = std::string(pattern.substr(0, 2)).append(root.length > 2 ? "/" : "");
        } else if (size_t length = SeparatorLength(pattern, false)) {
            root = KobPathTypeAndFs(pattern.starts_with("\\/") ? "/" : pattern);
            if (root.type != KOB_PATH_ABSOLUTE) {
                ObjRef cwd = ObjRef::Adopt(Kob_FSGetCwd(interp_));
                if (!cwd) return KOB_ERROR;
                root = {.length = length, .text = KobPathTypeAndFs(Str(cwd)).text};
            }
        } else {
            root = KobPathTypeViaVolumes(pattern);
        }
        if (root.length > 0) place = {ObjRef(NewString(root.text)), false};
        pattern.remove_prefix(root.length);
        return KOB_OK;
    }

    int failUnmatched(const char* side) {
        return Fail(interp_, {"KOB", "OPERATION", "GLOB", "BALANCE"}, "unmatched %s-brace in file name", side);
    }

    int expandBraces(const Place& place, std::string_view pattern, size_t open) {
        std::string_view group = pattern.substr(open + 1);
        size_t close = SkipToChar(group, '}');
        if (close == group.npos) return failUnmatched("open");
        std::string_view before = pattern.substr(0, open), after = group.substr(close + 1);

        for (group = group.substr(0, close);;) {
            size_t comma = SkipToChar(group, ',');
            if (int code = walk(place, std::string(before).append(group.substr(0, comma)).append(after))) return code;
            if (comma == group.npos) return KOB_OK;
            group.remove_prefix(comma + 1);
        }
    }

    int walkMatchingDirectories(Kob_Obj* directory, std::string_view component, std::string_view rest) {
        ObjRef found(NewList());
        if (match(found, directory, std::string(component).c_str(), &kDirectoriesOnly) != KOB_OK) return KOB_ERROR;
        for (Kob_Obj* subdirectory : ListElements(nullptr, found).value_or(ListView())) {
            if (int code = walk({ObjRef(subdirectory), false}, rest)) return code;
        }
        return KOB_OK;
    }

    int matchLast(Kob_Obj* directory, std::string_view component, bool followsSeparator) {
        if (HasWildcard(component)) return match(matches_, directory, std::string(component).c_str(), types_);
        if (component.empty() && (!directory || Str(directory).empty())) component = followsSeparator ? "/" : ".";
        return match(matches_, ObjRef(PathTo(directory, component)), nullptr, types_);
    }

    int matchDirectoryItself(Kob_Obj* directory) {
        if (Str(directory).empty()) return KOB_OK;
        if (types_) return match(matches_, directory, nullptr, types_);
        if (Kob_FSAccess(directory, KOB_F_OK) == 0) ListAppend(matches_, directory);
        return KOB_OK;
    }

    int match(Kob_Obj* list, Kob_Obj* directory, const char* pattern, const Kob_GlobTypeData* types) {
        int code = Kob_FSMatchInDirectory(interp_, list, directory, pattern, types);
        if (code != -1) return code;
        return FailPosix(interp_, "couldn't read directory \"%s\"", directory ? Str(directory) : ".");
    }

    Kob_Interp* interp_;
    const Kob_GlobTypeData* types_;
    Kob_Obj* matches_;
    int depth_ = 0;
};

}  // namespace

int KobGlob(Kob_Interp* interp, std::string_view pattern, Kob_Obj* directory, bool tails, const Kob_GlobTypeData* types,
            Kob_Obj* matches) {
    if (tails && !directory) Kob_Panic("Called KobGlob with KOB_GLOBMODE_TAILS and pathPrefix==NULL");
    Place start = {ObjRef(directory), true};
    if (!tails) return GlobWalk(interp, types, matches).walk(start, pattern);

    ObjRef found(NewList());
    if (int code = GlobWalk(interp, types, found).walk(start, pattern)) return code;
    size_t cut = Str(directory).size() + NeedsSeparator(Str(directory));
    for (Kob_Obj* match : ListElements(nullptr, found).value_or(ListView())) {
        std::string_view path = Str(match);
        ListAppend(matches, path.size() > cut ? path.substr(cut) : SeparatorLength(pattern, false) ? "/" : ".");
    }
    return KOB_OK;
}
