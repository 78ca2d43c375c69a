// What the platform contributes to the start of the process and of each interpreter.
#include <clocale>
#include <cstdlib>

#include "base/kobDString.h"
#include "base/kobPlatform.h"
#include "dos/kobDosFilesystem.h"
#include "dos/runtime/dosDescriptors.h"
#include "dos/runtime/dosEnvironment.h"
#include "dos/runtime/dosErrors.h"
#include "dos/runtime/dosFiles.h"
#include "dos/runtime/dosNames.h"
#include "dos/runtime/dosSqlite.h"
#include "encoding/kobEncoding.h"
#include "fs/kobFileStatus.h"
#include "fs/kobPath.h"
#include "fs/kobPathText.h"
#include "values/kobListObj.h"
#include "values/kobProcessGlobal.h"

namespace {

constexpr char kLibraryFolder[] = "kob" KOB_VERSION;
constexpr char kPackageDirectory[] = "../../lib";

// The folder of this version's library that lies beside the given directory, unless that is the one.
void AppendSibling(Kob_Obj* directories, Kob_Obj* directory) {
    Kob_Size count;
    ObjRef elements(Kob_FSSplitPath(directory, &count)), folder(NewString(kLibraryFolder));
    if (count == 0 || KobUtfCasecmp(CStr(ListElements(nullptr, elements)->back()), kLibraryFolder) == 0) return;
    Kob_Obj* replacement = folder;
    Kob_ListObjReplace(nullptr, elements, count - 1, 1, 1, &replacement);
    ListAppend(directories, Kob_FSJoinPath(elements, -1));
}

// A release without a dot is only the major number: the version has the rest.
std::string OsVersion(const DosSystemName& name) {
    bool isSplit = name.release.find('.') == std::string::npos && IsAsciiDigit(name.version[0]);
    return isSplit ? name.release + "." + name.version : name.release;
}

bool IsProgram(const std::string& name) {
    Kob_StatBuf status;
    return DosAccess(name.c_str(), KOB_X_OK) == 0 && DosStat(name.c_str(), &status) == 0 &&
           FileType(status) == KOB_S_IFREG;
}

// Empty when the program is in none of the directories of PATH.
std::string SearchForProgram(std::string_view name) {
    const char* setting = std::getenv("PATH");
    std::string_view path = setting ? setting : ":/bin:/usr/bin";
    while (!path.empty() && KobIsSpaceChar(path[0])) path.remove_prefix(1);
    for (;;) {
        size_t colon = path.find(':');
        std::string candidate(path.substr(0, colon));
        if (!candidate.ends_with('/')) candidate += candidate.empty() ? "./" : "/";
        if (IsProgram(candidate.append(name))) return candidate;
        if (colon == path.npos) return "";
        path.remove_prefix(colon + 1);
    }
}

// Empty when the name is, or when the current directory cannot be had.
std::string WithDirectory(std::string_view name) {
    if (name.empty() || name[0] == '/' || name.substr(1).starts_with(':')) return DosName(name);
    auto cwd = DosGetCwd();
    if (!cwd) return "";
    return cwd->append(cwd->ends_with('/') ? "" : "/").append(name.substr(name.starts_with("./") ? 2 : 0));
}

bool IsEntryFor(std::string_view entry, std::string_view name) {
    return entry.starts_with(name) && entry.find('=') == name.size();
}

}  // namespace

void KobpInitPlatform() {
    *KobGetPlatform() = KOB_PLATFORM_DOS;
    for (int fd = 0; fd <= 2; fd++) {  // a file opened later must not be taken for a standard channel
        if (!DosIsOpen(fd)) DosOpen("nul", fd == 0 ? KOB_O_RDONLY : KOB_O_WRONLY);
    }
    DosAllowAllDescriptors();
    DosSetSignal(KOB_SIGPIPE, SignalAction::Ignore);
    std::setlocale(LC_CTYPE, "");
    std::setlocale(LC_NUMERIC, "C");
    DosRegisterSqliteFiles();
}

void KobpInitLibraryPath(char** text, Kob_Size* length, Kob_Encoding* encoding) {
    ObjRef directories(NewList());
    if (const char* setting = std::getenv("KOB_LIBRARY"); setting && *setting) {
        Kob_Obj* directory = NewFromSystem(setting);
        ListAppend(directories, directory);
        AppendSibling(directories, directory);
    }
    ListAppend(directories, StrFormat("%s/%s", kPackageDirectory, kLibraryFolder));
    KobInitProcessGlobalText(Str(directories), text, length, encoding);
}

void KobpSetVariables(Kob_Interp* interp) {
    ObjRef packagePath(NewList({NewString(kPackageDirectory)}));
    Kob_SetVarObj(interp, "kob_pkgPath", nullptr, KobResolveTildePathList(packagePath), KOB_GLOBAL_ONLY);

    auto set = [interp](const char* element, std::string_view nativeText) {
        Kob_SetVarObj(interp, "kob_platform", element, NewFromSystem(nativeText), KOB_GLOBAL_ONLY);
    };
    DosSystemName name = DosUname();
    set("platform", "dos");
    set("os", name.system);
    set("osVersion", OsVersion(name));
    set("machine", name.machine);
    set("user", DosUserName());
    set("pathSeparator", ":");
}

void KobpFindExecutable(const char* argv0) {
    if (!argv0) return;
    std::string name = strchr(argv0, '/') ? argv0 : SearchForProgram(argv0);
    KobSetObjNameOfExecutable(NewFromSystem(WithDirectory(name)));
}

char**& KobpEnvironment() { return DosEnvironment(); }

Kob_Size KobpFindVariable(const char* nameText, Kob_Size* length) {
    std::string_view name = nameText;
    bool isAscii = IsAscii(name);  // then it is spelled the same in the system encoding
    Kob_Size index = 0;
    for (char** entry = DosEnvironment(); entry && *entry; entry++, index++) {
        if (!(isAscii ? IsEntryFor(*entry, name) : IsEntryFor(Str(ObjRef(NewFromSystem(*entry))), name))) continue;
        *length = SizeOf(name);
        return index;
    }
    *length = index;
    return -1;
}

const char* KobpGetUserHome(const char* user, Kob_DString* home) {
    auto nativeUser = ToNativeName(user);
    auto directory = nativeUser ? DosUserHome(nativeUser->c_str()) : std::nullopt;
    if (!directory) return nullptr;
    if (FromSystem(nullptr, *directory, home)) return home->string;
    Kob_DStringFree(home);
    return nullptr;
}

uint32_t KobpEffectiveUserId() { return DosEffectiveUserId(); }
const char* KobpErrorText(int error) { return DosErrorText(error); }
