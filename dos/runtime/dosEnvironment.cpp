// The host answers for the machine and its users.
#include "dos/runtime/dosEnvironment.h"

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

// Asks the host for its name, environment and users, and copies the answers into strings where the
// host's buffers may be reused.
DosSystemName DosUname() {
    utsname name;
    if (uname(&name) != 0) return {};
    return {name.sysname, name.release, name.version, name.machine, name.nodename};
}

// A reference, so a caller can put another array in place.
char**& DosEnvironment() { return environ; }

uint32_t DosEffectiveUserId() { return geteuid(); }

std::string DosUserName() {
    const passwd* entry = getpwuid(getuid());
    return entry ? entry->pw_name : "";
}

std::optional<std::string> DosUserHome(const char* user) {
    const passwd* entry = getpwnam(user);
    if (!entry) return std::nullopt;
    return entry->pw_dir;
}
