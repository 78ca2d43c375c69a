// What the platform decides for the whole process: where the library is looked for, and the clock.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "base/kobPlatform.h"
#include "kob.h"

namespace {

// The text and the encoding belong to the caller after the call, so the path is copied by its
// length before both are released. The variable is removed again so that it does not affect later
// tests.
std::string LibraryPathFor(const char* setting) {
    setenv("KOB_LIBRARY", setting, 1);
    char* text;
    Kob_Size length;
    Kob_Encoding encoding;
    KobpInitLibraryPath(&text, &length, &encoding);
    unsetenv("KOB_LIBRARY");
    std::string path(text, length);
    Kob_Free(text);
    Kob_FreeEncoding(encoding);
    return path;
}

TEST(LibraryPath, AddsThisVersionBesideAnotherFolder) {
    EXPECT_EQ(LibraryPathFor(""), "../../lib/kob9.0");
    // A folder that already has this version's name gets no neighbour, and the next line shows
    // that letter case is ignored in that comparison. For c:/x/lib the last part is exchanged
    // instead, which adds c:/x/kob9.0. The built-in folder comes last.
    EXPECT_EQ(LibraryPathFor("c:/x/lib/kob9.0"), "c:/x/lib/kob9.0 ../../lib/kob9.0");
    EXPECT_EQ(LibraryPathFor("c:/x/lib/KOB9.0"), "c:/x/lib/KOB9.0 ../../lib/kob9.0");
    EXPECT_EQ(LibraryPathFor("c:/x/lib"), "c:/x/lib c:/x/kob9.0 ../../lib/kob9.0");
    // The result is a list, so paths with a space are braced.
    EXPECT_EQ(LibraryPathFor("c:/x y/kob8.6"), "{c:/x y/kob8.6} {c:/x y/kob9.0} ../../lib/kob9.0");
}

// A clock that only moves when it is read, by the step it is given.
struct FakeClock {
    // Starts 1 ms before a full second, so even a short interval has to carry into the seconds.
    Kob_Time now{1000, 999000};
    int stepMicroseconds = 0;
    int reads = 0;
};

void ReadFakeClock(Kob_Time* time, void* clientData) {
    auto& clock = *static_cast<FakeClock*>(clientData);
    // The time is handed out before the clock moves, so the first reading is always the starting
    // time. With a step of 500, the readings are 1000.9990, 1000.9995 and 1001.0000 seconds.
    clock.reads++;
    *time = clock.now;
    clock.now.usec += clock.stepMicroseconds;
    clock.now.sec += clock.now.usec / 1000000;
    clock.now.usec %= 1000000;
}

void Unscaled(Kob_Time*, void*) {}

void Doubled(Kob_Time* interval, void*) {
    // Doubles the whole interval in microseconds and splits it again, so that 0.6 seconds become 1
    // second and 200000 microseconds and not an oversized fraction.
    Kob_WideInt microseconds = (interval->sec * 1000000 + interval->usec) * 2;
    *interval = {microseconds / 1000000, static_cast<int32_t>(microseconds % 1000000)};
}

// The hooks hold for the whole process, so each test saves the ones it finds and puts them back,
// or the next test would run on a fake clock that no longer exists.
class TimeHooks : public ::testing::Test {
protected:
    void SetUp() override { Kob_QueryTimeProc(&getTime, &scaleTime, &clientData); }
    void TearDown() override { Kob_SetTimeProc(getTime, scaleTime, clientData); }

    // Measures with the steady clock, which the hooks do not touch, so the result is real time
    // whatever clock the library believes in.
    static double SecondsToSleep(int milliseconds) {
        auto start = std::chrono::steady_clock::now();
        Kob_Sleep(milliseconds);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    Kob_GetTimeProc* getTime;
    Kob_ScaleTimeProc* scaleTime;
    void* clientData;
};

TEST_F(TimeHooks, QueryingGivesBackWhatWasSet) {
    FakeClock clock;
    Kob_SetTimeProc(ReadFakeClock, Doubled, &clock);
    // Each of the three answers may be declined with a null pointer.
    Kob_QueryTimeProc(nullptr, nullptr, nullptr);
    Kob_GetTimeProc* get;
    Kob_ScaleTimeProc* scale;
    void* data;
    Kob_QueryTimeProc(&get, &scale, &data);
    EXPECT_EQ(get, ReadFakeClock);
    EXPECT_EQ(scale, Doubled);
    EXPECT_EQ(data, &clock);

    Kob_Time time;
    Kob_GetTime(&time);
    EXPECT_EQ(time.sec, 1000);
    // 1000 seconds and 999000 microseconds make 1000999000. Both counters follow the hook, and
    // with a step of 0 successive readings are equal.
    EXPECT_EQ(KobpGetMicroseconds(), Kob_WideInt{1000} * 1000000 + 999000);
    EXPECT_EQ(KobpClickCount(), KobpGetMicroseconds());
}

TEST_F(TimeHooks, NothingWaitsForAnEndAlreadyReached) {
    FakeClock clock;
    Kob_SetTimeProc(ReadFakeClock, Unscaled, &clock);
    // -1500 reaches back over more than a whole second. The clock stands still, so one reading has
    // to be enough to see that the end has been reached.
    for (int milliseconds : {0, -1, -1500}) {
        clock.reads = 0;
        EXPECT_LT(SecondsToSleep(milliseconds), 0.05) << milliseconds;
        EXPECT_EQ(clock.reads, 1) << milliseconds;
    }
}

TEST_F(TimeHooks, TheEndIsJudgedByTheClockHook) {
    // From 999 ms past a second, 1 ms ends exactly on the next second; the clock reaches it in two steps.
    FakeClock clock{.stepMicroseconds = 500};
    Kob_SetTimeProc(ReadFakeClock, Unscaled, &clock);
    EXPECT_LT(SecondsToSleep(1), 0.05);
    // The first reading sets the end at 1001.0000, the second is still 500 microseconds short of
    // it, and the third meets it exactly, which counts as reached.
    EXPECT_EQ(clock.reads, 3);
    EXPECT_EQ(clock.now.sec, 1001);
}

TEST_F(TimeHooks, AScaledIntervalIsWaitedInRealTime) {
    // The real clock stays and only the scaling changes: 60 ms are waited as 120. The bounds are
    // lower limits, because a sleep may take longer than asked.
    Kob_SetTimeProc(getTime, Doubled, nullptr);
    EXPECT_GE(SecondsToSleep(60), 0.12);
    Kob_SetTimeProc(getTime, Unscaled, nullptr);
    EXPECT_GE(SecondsToSleep(60), 0.06);
}

}  // namespace
