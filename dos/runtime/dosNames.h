// File names between DOS and the host. There is one drive, c:, which is the host's root.
//
// Only "/" separates here, so that a host entry with a backslash in its name cannot lead out of its directory. The
// native form of a path value has slashes already; a name from anywhere else goes through DosWithSlashes first.
#pragma once

#include <string>
#include <string_view>

inline constexpr std::string_view kDosDrive = "c:";

std::string DosWithSlashes(std::string_view name);

bool IsNullDevice(const char* name);

// What the host calls the file. The result points into `name` or is a constant; for a drive that does not exist it is
// the empty name, which the host does not find either.
const char* HostName(const char* name);

// What DOS calls a file of the host: an absolute name gains the drive.
std::string DosName(std::string_view hostName);
