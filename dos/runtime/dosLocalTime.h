// Local time, by the host's rules for a zone given as the TZ variable would give it (null: the machine's own zone).
// Local seconds count a wall-clock reading from the epoch as if it were UTC.
#pragma once

#include <cstdint>
#include <optional>

std::optional<int64_t> DosUtcToLocal(const char* zone, int64_t seconds);
std::optional<int64_t> DosLocalToUtc(const char* zone, int64_t localSeconds);
