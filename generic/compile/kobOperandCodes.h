// What the operands of clockRead and lreplace4 stand for.
#pragma once

enum ClockReading { kClockClicks, kClockMicroseconds, kClockMilliseconds, kClockSeconds };

enum LreplaceFlags {
    kLreplaceEndIsLast = 1,    // "end" is the last element, not the place after it
    kLreplaceSingleIndex = 2,  // there is no last index, and nothing is removed
};
