// The host's library takes its zone from TZ alone, so that variable is set for the length of each conversion.
#include "dos/runtime/dosLocalTime.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// Converts between UTC and local seconds by splitting a count into calendar fields on one side and
// joining it on the other. A scoped guard puts the zone into the process environment first and
// puts the earlier value back on leaving.
void SetZoneVariable(const char* zone) { zone ? setenv("TZ", zone, true) : unsetenv("TZ"); }

class ZoneInForce {
public:
    explicit ZoneInForce(const char* zone) {
        const char* present = std::getenv("TZ");
        // Two names are compared as text; otherwise the pointers differ exactly when one of them
        // is null.
        changed_ = present && zone ? std::strcmp(present, zone) != 0 : present != zone;
        if (changed_ && present) saved_ = present;
        if (changed_) SetZoneVariable(zone);
        // localtime_r need not reread TZ by itself.
        tzset();
    }
    ZoneInForce(const ZoneInForce&) = delete;
    ~ZoneInForce() {
        if (changed_) SetZoneVariable(saved_ ? saved_->c_str() : nullptr);
    }

private:
    bool changed_;
    std::optional<std::string> saved_;
};

}  // namespace

std::optional<int64_t> DosUtcToLocal(const char* zone, int64_t seconds) {
    ZoneInForce inForce(zone);
    time_t time = seconds;
    tm fields;
    if (!localtime_r(&time, &fields)) return std::nullopt;
    // With CET-1, 0 becomes the reading 01:00 and so 3600.
    return timegm(&fields);
}

std::optional<int64_t> DosLocalToUtc(const char* zone, int64_t localSeconds) {
    time_t reading = localSeconds;
    tm fields;
    if (!gmtime_r(&reading, &fields)) return std::nullopt;
    ZoneInForce inForce(zone);
    // gmtime_r left 0 here, which would make mktime take a summer reading for standard time.
    fields.tm_isdst = -1;
    return mktime(&fields);
}
