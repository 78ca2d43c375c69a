// The keys by which lists are searched and sorted.
#include "commands/kobListKeys.h"

#include "base/kobUnicode.h"
#include "values/kobIndex.h"
#include "values/kobListOps.h"

namespace {

// Refuses an index that no list has.
std::optional<int> EncodeKeyIndex(Kob_Interp* interp, Kob_Obj* index) {
    auto encoded = EncodeIndex(interp, index, KOB_INDEX_NONE, KOB_INDEX_NONE);
    if (encoded != KOB_INDEX_NONE) return encoded;
    return FailIndexOutOfRange(interp, index);
}

Failure FailMissingElement(Kob_Interp* interp, Kob_Obj* sublist, int encoded, Kob_Size index) {
    bool fromEnd = index < 0;
    return Fail(interp, {"KOB", "OPERATION", "LSORT", "INDEXFAILED"}, "element %s%d missing from sublist \"%s\"",
                fromEnd ? "end-" : "", fromEnd ? KOB_INDEX_END - encoded : index, sublist);
}

int SkipLeadingZeros(const char*& digits) {
    int count = 0;
    for (; *digits == '0' && IsAsciiDigit(digits[1]); digits++) count++;
    return count;
}

// Compares two runs of digits without leading zeros, and passes them.
int CompareDigitRuns(const char*& left, const char*& right) {
    int difference = 0;
    for (; IsAsciiDigit(*left) && IsAsciiDigit(*right); left++, right++) {
        if (difference == 0) difference = *left - *right;
    }
    return IsAsciiDigit(*left) ? 1 : IsAsciiDigit(*right) ? -1 : difference;
}

int CompareCase(Kob_UniChar left, Kob_UniChar right) {
    if (Kob_UniCharIsUpper(left) && Kob_UniCharIsLower(right)) return -1;
    return Kob_UniCharIsUpper(right) && Kob_UniCharIsLower(left);
}

}  // namespace

Failure FailMissingValue(Kob_Interp* interp, const char* option, const char* what) {
    return Fail(interp, {"KOB", "ARGUMENT", "MISSING"}, "\"%s\" option must be followed by %s", option, what);
}

int KeyPlace::readIndexOption(Kob_Interp* interp, Kob_Obj* value) {
    if (!value) return FailMissingValue(interp, "-index", "list index");
    auto indices = ListElements(interp, value);
    if (!indices) return KOB_ERROR;

    path.clear();
    for (Kob_Obj* index : *indices) {
        auto encoded = EncodeKeyIndex(interp, index);
        if (!encoded) {
            AddErrorLine(interp, "(-index option item number %zu)", path.size());
            return KOB_ERROR;
        }
        path.push_back(*encoded);
    }
    return KOB_OK;
}

int KeyPlace::readStrideOption(Kob_Interp* interp, Kob_Obj* value, int least, const char* operation) {
    if (!value) return FailMissingValue(interp, "-stride", "stride length");
    auto length = GetWide(interp, value);
    if (!length) return KOB_ERROR;
    if (*length < least) {
        return Fail(interp, {"KOB", "OPERATION", operation, "BADSTRIDE"}, "stride length must be at least %d", least);
    }
    stride = *length;
    return KOB_OK;
}

int KeyPlace::fitTo(Kob_Interp* interp, Kob_Size length, const char* operation) {
    if (stride == 1) return KOB_OK;
    if (length % stride != 0) {
        return Fail(interp, {"KOB", "OPERATION", operation, "BADSTRIDE"},
                    "list size must be a multiple of the stride length");
    }
    if (path.empty()) return KOB_OK;

    offset = KobIndexDecode(path.front(), static_cast<Kob_Size>(std::min<Kob_WideInt>(stride - 1, KOB_SIZE_MAX)));
    if (offset < 0 || offset >= stride) {
        return Fail(interp, {"KOB", "OPERATION", operation, "BADINDEX"},
                    "when used with \"-stride\", the leading \"-index\" value must be within the group");
    }
    path.erase(path.begin());
    return KOB_OK;
}

ObjRef SelectSubElement(Kob_Interp* interp, Kob_Obj* element, std::span<const int> path, Kob_Obj* trail) {
    ObjRef current(element);
    for (int encoded : path) {
        auto length = ListLength(interp, current);
        if (!length) return {};
        Kob_Size index = KobIndexDecode(encoded, *length - 1);
        if (Kob_ListObjIndex(interp, current, index, &element) != KOB_OK) return {};
        if (!element) return FailMissingElement(interp, current, encoded, index);
        if (trail) ListAppend(trail, NewInt(index));
        current = element;
    }
    return current;
}

int CompareDictionaryOrder(const char* left, const char* right) {
    int tieBreak = 0;
    while (*left && *right) {
        if (IsAsciiDigit(*left) && IsAsciiDigit(*right)) {
            int zeros = SkipLeadingZeros(left) - SkipLeadingZeros(right);
            if (tieBreak == 0) tieBreak = zeros;
            if (int difference = CompareDigitRuns(left, right)) return difference;
            continue;
        }
        Kob_UniChar a = NextChar(left);
        Kob_UniChar b = NextChar(right);
        if (a == b) continue;
        if (int difference = ToLower(a) - ToLower(b)) return difference;
        if (tieBreak == 0) tieBreak = CompareCase(a, b);
    }
    return *left ? 1 : *right ? -1 : tieBreak;
}
