// The system's local time.
#include "base/kobPlatform.h"
#include "dos/runtime/dosLocalTime.h"

std::optional<int64_t> KobpUtcToLocal(const char* zone, int64_t seconds) { return DosUtcToLocal(zone, seconds); }
std::optional<int64_t> KobpLocalToUtc(const char* zone, int64_t local) { return DosLocalToUtc(zone, local); }
