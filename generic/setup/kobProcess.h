// The start and the end of the process, beyond what kob.h offers.
#pragma once

// What Kob_InitSubsystems returns, and ::kob::build-info reports.
inline constexpr char kBuildString[] =
    "9.0.0+KOB_VERSION_UUID.debug.gcc-1003.ilp32.no-thread.no-optimize.static.tommath-0103";

// Whether KOB_FINALIZE_ON_EXIT asks for everything to be freed at exit.
bool KobFullFinalizationRequested();
