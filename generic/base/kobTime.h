// Arithmetic on Kob_Time, which stands for an instant or an interval. Results have 0 <= usec < 1000000.
#pragma once

#include <compare>

#include "kob.h"

inline constexpr int kMicrosPerSecond = 1000000;

inline Kob_Time CurrentTime() {
    Kob_Time now;
    Kob_GetTime(&now);
    return now;
}

// Carries excess microseconds, of either sign, into the seconds.
inline Kob_Time MakeTime(Kob_WideInt seconds, Kob_WideInt micros) {
    Kob_WideInt carry = micros / kMicrosPerSecond - (micros % kMicrosPerSecond < 0);
    return {seconds + carry, static_cast<int32_t>(micros - carry * kMicrosPerSecond)};
}

inline Kob_Time AddMilliseconds(Kob_Time time, Kob_WideInt millis) {
    return MakeTime(time.sec + millis / 1000, time.usec + millis % 1000 * 1000);
}

inline Kob_Time operator-(Kob_Time a, Kob_Time b) { return MakeTime(a.sec - b.sec, Kob_WideInt{a.usec} - b.usec); }
inline bool operator==(Kob_Time a, Kob_Time b) { return a.sec == b.sec && a.usec == b.usec; }
inline std::strong_ordering operator<=>(Kob_Time a, Kob_Time b) {
    return a.sec != b.sec ? a.sec <=> b.sec : a.usec <=> b.usec;
}

inline Kob_WideInt InMilliseconds(Kob_Time time) { return time.sec * 1000 + time.usec / 1000; }
inline Kob_WideInt InMicroseconds(Kob_Time time) { return time.sec * kMicrosPerSecond + time.usec; }
