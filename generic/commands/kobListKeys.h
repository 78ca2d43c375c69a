// What lsearch and lsort share: finding the key of an element by -stride and -index, and the dictionary order.
#pragma once

#include "base/kobSmallVector.h"
#include "values/kobListObj.h"

// Where the keys of a list lie: in each group of `stride` elements at `offset`, and inside that element at `path`.
struct KeyPlace {
    Kob_WideInt stride = 1;
    Kob_Size offset = 0;
    SmallVector<int, 4> path;  // encoded indices

    // These read the value of an option, which is null when there is none. `operation` is for the error code.
    int readIndexOption(Kob_Interp* interp, Kob_Obj* value);
    int readStrideOption(Kob_Interp* interp, Kob_Obj* value, int least, const char* operation);

    // Checks the stride against the list, and moves the first index of the path to `offset`.
    int fitTo(Kob_Interp* interp, Kob_Size length, const char* operation);
};

// What the path leads to inside an element; null after an error. The indices taken are added to `trail`, if given.
ObjRef SelectSubElement(Kob_Interp* interp, Kob_Obj* element, std::span<const int> path, Kob_Obj* trail = nullptr);

// Compares NUL-terminated texts with their runs of digits as numbers, and with case and leading zeros as tie-breakers.
int CompareDictionaryOrder(const char* left, const char* right);

Failure FailMissingValue(Kob_Interp* interp, const char* option, const char* what);
