// Calls on files and directories: the host's, with names and error numbers translated on the way.
#include "dos/runtime/dosFiles.h"

#include <dirent.h>
#include <unistd.h>
#include <utime.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "base/kobCommon.h"
#include "dos/runtime/dosErrors.h"
#include "dos/runtime/dosNames.h"
#include "dos/runtime/dosStatus.h"

namespace {

// Takes over a name that the host allocated, or the failure that left it null.
std::optional<std::string> TakeHostName(char* hostName) {
    if (!hostName) {
        // Taken at once, while errno still belongs to the call that returned null.
        DosTakeHostError();
        return std::nullopt;
    }
    // The name is translated into a string of its own before the host's memory is freed.
    std::string name = DosName(hostName);
    std::free(hostName);
    return name;
}

// For calls that remove or replace a directory entry, which must never be the host's null device.
const char* HostEntryName(const char* name) { return IsNullDevice(name) ? "" : HostName(name); }

// The host's part of a name, for a call that edits it.
char* HostTemplate(std::string& name) {
    std::string_view hostName = HostName(name.c_str());
    // Points into the caller's string, so the host's edit shows up there. If c:/tmp/aXXXXXX has
    // the host name /tmp/aXXXXXX, the result is 14 - 12 = 2 characters in. When the host name is
    // not the tail of the name, it points at the final null, and the host rejects the empty
    // template.
    return name.data() + name.size() - (name.ends_with(hostName) ? hostName.size() : 0);
}

}  // namespace

int DosStat(const char* name, Kob_StatBuf* status) {
    struct stat host;
    return TakeHostStatus(stat(HostName(name), &host), host, status);
}

int DosLstat(const char* name, Kob_StatBuf* status) {
    struct stat host;
    return TakeHostStatus(lstat(HostName(name), &host), host, status);
}

int DosAccess(const char* name, int mode) {
    const char* hostName = HostName(name);
    // Asked first because the host would let its superuser write to a read-only file.
    if ((mode & KOB_W_OK) && RefusesWriting(hostName)) return -1;
    int hostMode = F_OK | (mode & KOB_R_OK ? R_OK : 0) | (mode & KOB_W_OK ? W_OK : 0) | (mode & KOB_X_OK ? X_OK : 0);
    return DosChecked(access(hostName, hostMode));
}

int DosChmod(const char* name, uint32_t permissions) {
    // Reports success without touching the host's device.
    if (IsNullDevice(name)) return 0;
    return DosChecked(chmod(HostName(name), permissions & kPermissionBits));
}

int DosUtime(const char* name, const Kob_FileTimes& times) {
    if (IsNullDevice(name)) return 0;
    // This host structure holds whole seconds only.
    utimbuf hostTimes = {static_cast<time_t>(times.accessTime), static_cast<time_t>(times.modificationTime)};
    return DosChecked(utime(HostName(name), &hostTimes));
}

// For the null device the host is given an empty name, which it refuses as not found.
int DosUnlink(const char* name) { return DosChecked(unlink(HostEntryName(name))); }

int DosRename(const char* source, const char* target) {
    return DosChecked(std::rename(HostEntryName(source), HostEntryName(target)));
}

int DosLink(const char* target, const char* name) { return DosChecked(link(HostName(target), HostName(name))); }
int DosSymlink(const char* target, const char* name) { return DosChecked(symlink(HostName(target), HostName(name))); }

std::optional<std::string> DosReadLink(const char* name) {
    for (std::string target(256, '\0');; target.resize(target.size() * 2)) {
        ssize_t length = DosChecked(readlink(HostName(name), target.data(), target.size()));
        if (length < 0) return std::nullopt;
        // readlink cuts a long target without saying so, so a full buffer may hold only part of
        // it. A result of 256 bytes in 256 is read again with 512; 255 is known to be complete.
        if (static_cast<size_t>(length) < target.size()) return DosName({target.data(), static_cast<size_t>(length)});
    }
}

int DosMakeNode(const char* name, const Kob_StatBuf& model) {
    // The type is translated, while the permissions are only masked.
    mode_t mode = HostFileType(model.mode) | (model.mode & kPermissionBits);
    return DosChecked(mknod(HostName(name), mode, static_cast<dev_t>(model.deviceType)));
}

int DosMkdir(const char* name, uint32_t permissions) { return DosChecked(mkdir(HostName(name), permissions)); }
int DosRmdir(const char* name) { return DosChecked(rmdir(HostName(name))); }
int DosChdir(const char* name) { return DosChecked(chdir(HostName(name))); }
// Given null and zero, the host allocates a buffer of the right size, which TakeHostName frees.
std::optional<std::string> DosGetCwd() { return TakeHostName(getcwd(nullptr, 0)); }

std::optional<std::vector<std::string>> DosListDirectory(const char* name) {
    if (DIR* directory = opendir(HostName(name))) {
        ScopeExit closing([directory] { closedir(directory); });
        std::vector<std::string> entries;
        // readdir returns null both at the end and on failure, and only errno tells them apart. It
        // is therefore cleared before every call.
        for (errno = 0; const dirent* entry = readdir(directory); errno = 0) entries.emplace_back(entry->d_name);
        if (errno == 0) return entries;
    }
    DosTakeHostError();
    return std::nullopt;
}

uint32_t DosUmask() {
    // The mask can only be read by setting it, so it is put back at once. A file made between the
    // two calls would get no mask.
    mode_t mask = umask(0);
    umask(mask);
    return mask;
}

std::optional<std::string> DosRealPath(const char* name) {
    // The bare drive is returned before any translation, in the caller's own spelling.
    if (name == kDosDrive || name == std::string_view("C:")) return name;

    auto resolved = TakeHostName(realpath(HostName(name), nullptr));
    if (resolved && resolved->find('\\') != std::string::npos) {  // as a path, it would name some other file
        Kob_SetErrno(KOB_EINVAL);
        return std::nullopt;
    }
    // Only the root still ends in a slash here, so c:/ becomes c: and "/rest" can be added without
    // doubling it.
    if (resolved && resolved->back() == '/') resolved->pop_back();
    return resolved;
}

int DosMakeTemporaryFile(std::string& name) { return DosChecked(mkstemp(HostTemplate(name))); }
// The host returns a pointer, turned here into the 0 or -1 that DosChecked expects.
int DosMakeTemporaryDirectory(std::string& name) { return DosChecked(mkdtemp(HostTemplate(name)) ? 0 : -1); }
