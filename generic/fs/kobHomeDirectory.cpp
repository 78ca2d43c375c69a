// Home directories, and the "~" that stands for them where a script asks for it to be expanded.
#include <algorithm>

#include "base/kobDString.h"
#include "base/kobPlatform.h"
#include "fs/kobEnv.h"
#include "fs/kobPath.h"
#include "fs/kobPathText.h"
#include "values/kobListObj.h"

namespace {

bool StartsWithTilde(Kob_Obj* path) { return Str(path).starts_with('~'); }

ObjRef MakeHomeRelativePath(Kob_Interp* interp, const char* user, std::string_view subPath) {
    DString home;
    if (!user || !*user) {
        if (!KobGetEnv("HOME", home)) {
            return Fail(interp, {"KOB", "VALUE", "PATH", "HOMELESS"},
                        "couldn't find HOME environment variable to expand path");
        }
    } else if (!KobpGetUserHome(user, home)) {
        return Fail(interp, {"KOB", "VALUE", "PATH", "NOUSER"}, "user \"%s\" doesn't exist", user);
    }
    ObjRef parts[] = {ObjRef(home.toObj()), ObjRef(NewString(subPath))};
    return ObjRef(KobJoinPath(Borrow(parts), true));
}

}  // namespace

ObjRef KobGetHomeDirObj(Kob_Interp* interp, const char* user) { return MakeHomeRelativePath(interp, user, ""); }

ObjRef KobResolveTilde(Kob_Interp* interp, Kob_Obj* path) {
    if (!StartsWithTilde(path)) return ObjRef(path);
    std::string_view text = Str(path).substr(1);
    std::string user(text.substr(0, text.find_first_of(kPathSeparators)));
    return MakeHomeRelativePath(interp, user.c_str(), text.substr(std::min(user.size() + 1, text.size())));
}

ObjRef KobResolveTildePathList(Kob_Obj* paths) {
    auto elements = paths ? ListElements(nullptr, paths) : std::nullopt;
    if (!elements) return nullptr;
    if (std::none_of(elements->begin(), elements->end(), StartsWithTilde)) return ObjRef(paths);

    ObjRef resolvedPaths(NewList());
    for (Kob_Obj* path : *elements) {
        if (Str(path).empty()) continue;
        if (ObjRef resolved = KobResolveTilde(nullptr, path)) ListAppend(resolvedPaths, resolved);
    }
    return resolvedPaths;
}
