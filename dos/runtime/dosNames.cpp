// The one drive, and the null device.
#include "dos/runtime/dosNames.h"

#include <strings.h>

#include <algorithm>

#include "base/kobUtf.h"

// Translates names by plain text work, without asking the file system whether they exist.
std::string DosWithSlashes(std::string_view name) {
    std::string slashed(name);
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    return slashed;
}

bool IsNullDevice(const char* name) { return strcasecmp(name, "nul") == 0; }

const char* HostName(const char* name) {
    // The drive letter is taken in either case: C:/x gives /x, c:x gives the relative x, and a
    // bare c: gives the current directory.
    if (IsAsciiLetter(name[0]) && name[1] == ':') {
        if (AsciiToLower(name[0]) != kDosDrive[0]) return "";
        return name[2] ? name + 2 : ".";
    }
    return IsNullDevice(name) ? "/dev/null" : name;
}

std::string DosName(std::string_view hostName) {
    return std::string(hostName.starts_with('/') ? kDosDrive : "").append(hostName);
}
