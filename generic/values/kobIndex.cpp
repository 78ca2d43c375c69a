// Indices. One that is not a plain integer is kept as an "end-offset": a position when that is not negative, else a
// distance back from the end, with -1 for the end itself.

#include "values/kobIndex.h"

#include <algorithm>

#include "base/kobListText.h"
#include "base/kobUtf.h"
#include "values/kobNumberText.h"

namespace {

constexpr Kob_WideInt kEnd = -1;
constexpr Kob_WideInt kJustAfterEnd = INT64_MAX;
constexpr Kob_WideInt kFarAfterEnd = INT64_MAX - 1;
constexpr Kob_WideInt kJustBeforeStart = INT64_MIN;
constexpr Kob_WideInt kFarBeforeStart = INT64_MIN + 1;

// Null unless the text is an integer; with `rest`, unless it starts with one.
ObjRef ParseInteger(std::string_view text, const char** rest = nullptr) {
    ObjRef integer(NewObj());
    int code = KobParseNumber(nullptr, integer, nullptr, text.data(), SizeOf(text), rest, KOB_PARSE_INTEGER_ONLY);
    return code == KOB_OK ? integer : nullptr;
}

// Answers the sum or difference, or the nearest 64-bit number to it.
Kob_WideInt Saturated(const Number& left, char sign, const Number& right) {
    Kob_WideInt result;
    if (left.kind == NumberKind::Int && right.kind == NumberKind::Int) {
        bool overflow = sign == '+' ? __builtin_add_overflow(left.wide, right.wide, &result)
                                    : __builtin_sub_overflow(left.wide, right.wide, &result);
        if (!overflow) return result;
    }
    BigInt exact;
    CheckMp((sign == '+' ? mp_add : mp_sub)(left.toBigInt(), right.toBigInt(), exact));
    return BignumToWide(exact).value_or(exact.isNegative() ? INT64_MIN : INT64_MAX);
}

// Applies text such as "+3" to a number.
std::optional<Kob_WideInt> ApplyOffset(const Number& base, std::string_view text) {
    if (text.size() < 2 || (text[0] != '+' && text[0] != '-') || KobIsSpaceChar(text[1])) return std::nullopt;
    ObjRef offset = ParseInteger(text.substr(1));
    if (!offset) return std::nullopt;
    return Saturated(base, text[0], *GetNumber(nullptr, offset));
}

// An offset beyond 64 bits tells only the side of the list; one within them, a distance from its end.
std::optional<Kob_WideInt> ParseEndRelative(std::string_view afterEnd) {
    if (afterEnd.empty()) return kEnd;
    auto offset = ApplyOffset(Number::FromWide(0), afterEnd);
    if (!offset) return std::nullopt;
    if (GetNumber(nullptr, ParseInteger(afterEnd.substr(1)))->kind == NumberKind::Big) {
        return *offset > 0 ? kJustAfterEnd : kJustBeforeStart;
    }
    if (*offset > 0) return *offset == 1 ? kJustAfterEnd : kFarAfterEnd;
    return *offset == INT64_MIN ? kJustBeforeStart : kEnd + *offset;
}

std::optional<Kob_WideInt> ParseSum(std::string_view text) {
    if (KobMaxListLength(text.data(), SizeOf(text), nullptr) > 1) return std::nullopt;
    const char* rest;
    ObjRef first = ParseInteger(text, &rest);
    if (!first) return std::nullopt;
    auto sum = ApplyOffset(*GetNumber(nullptr, first), {rest, text.data() + text.size()});
    if (!sum || *sum >= 0) return sum;
    return *sum == -1 ? kJustBeforeStart : kFarBeforeStart;
}

int ConvertToEndOffset(Kob_Interp* interp, Kob_Obj* obj) {
    constexpr std::string_view kEndWord = "end";
    std::string_view text = Str(obj);
    auto offset = text.starts_with(kEndWord) ? ParseEndRelative(text.substr(kEndWord.size())) : ParseSum(text);
    if (!offset) {
        return Fail(interp, {"KOB", "VALUE", "INDEX"},
                    "bad index \"%s\": must be integer?[+-]integer? or end?[+-]integer?", text);
    }
    DropInternalRep(obj);
    obj->internalRep.wideValue = *offset;
    obj->typePtr = &kobEndOffsetType;
    return KOB_OK;
}

// In an empty list -1 is the end, so what lies before the start has to be told from it.
Kob_WideInt BeforeStart(Kob_WideInt end) { return end == -1 ? INT64_MIN : -1; }

Kob_WideInt Resolve(Kob_WideInt offset, Kob_WideInt end) {
    if (offset == kJustAfterEnd) return end == -1 || end == INT64_MAX ? INT64_MAX : end + 1;
    if (offset == kJustBeforeStart) return BeforeStart(end);
    if (offset >= 0) return offset;
    Kob_WideInt index;
    return __builtin_add_overflow(end, offset - kEnd, &index) ? INT64_MIN : index;
}

Kob_WideInt ResolveInteger(const Number& integer, Kob_WideInt end) {
    if (integer.kind == NumberKind::Big) return mp_isneg(&integer.big) ? INT64_MIN : INT64_MAX;
    return integer.wide >= 0 ? integer.wide : BeforeStart(end);
}

}  // namespace

const Kob_ObjType kobEndOffsetType = {
    .name = "end-offset", .version = KOB_OBJTYPE_WITH_LENGTH, .lengthProc = LengthOne};

int KobParseIndex(Kob_Interp* interp, Kob_Obj* obj, Kob_WideInt end, Kob_WideInt* result) {
    if (!HasType(obj, kobEndOffsetType)) {
        if (auto number = GetNumber(nullptr, obj); number && number->isInteger()) {
            *result = ResolveInteger(*number, end);
            return KOB_OK;
        }
        if (!interp && !obj->bytes && HoldsOtherThanOneElement(obj)) return KOB_ERROR;
        if (ConvertToEndOffset(interp, obj) != KOB_OK) return KOB_ERROR;
    }
    *result = Resolve(obj->internalRep.wideValue, end);
    return KOB_OK;
}

int Kob_GetIntForIndex(Kob_Interp* interp, Kob_Obj* obj, Kob_Size end, Kob_Size* index) {
    Kob_WideInt wide;
    if (KobParseIndex(interp, obj, end, &wide) != KOB_OK) return KOB_ERROR;
    if (wide < 0 && wide >= INT32_MIN && end >= 0) wide = KOB_INDEX_NONE;
    if (index) *index = static_cast<Kob_Size>(std::clamp<Kob_WideInt>(wide, INT32_MIN, INT32_MAX));
    return KOB_OK;
}

// Against this end, an index counted from it resolves to the very bits of its operand.
int KobIndexEncode(Kob_Interp* interp, Kob_Obj* obj, int before, int after, int* encoded) {
    constexpr Kob_WideInt kEncodedEnd = static_cast<uint32_t>(KOB_INDEX_END);
    Kob_WideInt index;
    if (KobParseIndex(interp, obj, kEncodedEnd, &index) != KOB_OK) return KOB_ERROR;

    bool fromEnd = HasType(obj, kobEndOffsetType) && obj->internalRep.wideValue < 0;
    Kob_WideInt lowest = fromEnd ? Kob_WideInt{INT32_MAX} + 1 : 0;
    Kob_WideInt highest = fromEnd ? kEncodedEnd : INT32_MAX;
    *encoded = index < lowest ? before : index > highest ? after : static_cast<int>(index);
    return KOB_OK;
}
