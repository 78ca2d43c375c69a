// The number types, and the getters that bring any value to the kind of number that a caller needs.

#include "values/kobNumberObj.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/kobListText.h"
#include "base/kobUtf.h"
#include "values/kobDictObj.h"
#include "values/kobListObj.h"
#include "values/kobLookup.h"
#include "values/kobNumberText.h"
#include "values/kobStringObj.h"

namespace {

// A bignum's two words are its digits and its sign and counts, packed; or, when those are too large, a whole mp_int on
// the heap and kHeapForm.
constexpr int kCountBits = 15;
// One word holds `used` in bits 0 to 14, `alloc` in bits 15 to 29 and the sign in bit 30, so 32767
// is the most that either count can be.
constexpr int kMaxPackedCount = (1 << kCountBits) - 1;
// The largest packed word is 2^31 - 1, so all ones can't be mistaken for one.
constexpr uintptr_t kHeapForm = UINTPTR_MAX;

// BignumOf yields a struct that points at the value's own digits, so clearing it frees them. The
// heap form also has the mp_int itself to free, and that must come after it has been read.
void FreeBignum(Kob_Obj* obj) {
    mp_int big = BignumOf(obj);
    mp_clear(&big);
    if (obj->internalRep.ptrAndWordValue.value == kHeapForm) delete Rep<mp_int>(obj);
    obj->typePtr = nullptr;
}

// The copy gets digits of its own, since each value frees its digits separately. Whether they are
// packed is decided anew from the copy's counts.
void DupBignum(Kob_Obj* source, Kob_Obj* copy) {
    mp_int original = BignumOf(source);
    mp_int big;
    if (mp_init_copy(&big, &original) != MP_OKAY) Panic("initialization failure in DupBignum");
    KobSetBignumInternalRep(copy, &big);
}

// Takes the digits out of an unshared bignum.
mp_int MoveBignumOut(Kob_Obj* obj) {
    // From here `big` owns the digits. The delete below frees only the struct that held them, and
    // clearing the type by hand keeps FreeBignum from running on them.
    mp_int big = BignumOf(obj);
    if (obj->internalRep.ptrAndWordValue.value == kHeapForm) delete Rep<mp_int>(obj);
    obj->typePtr = nullptr;
    // With neither a type nor a text the value would hold nothing, so it becomes the empty string.
    if (!obj->bytes) SetStringRep(obj, "");
    return big;
}

void UpdateStringOfInt(Kob_Obj* obj) {
    char text[KOB_INTEGER_SPACE];
    SetStringRep(obj, TextView(text, KobFormatInt(text, IntOf(obj))));
}

void UpdateStringOfDouble(Kob_Obj* obj) {
    char text[KOB_DOUBLE_SPACE];
    SetStringRep(obj, TextView(text, KobFormatDouble(text, DoubleOf(obj))));
}

void UpdateStringOfBignum(Kob_Obj* obj) {
    mp_int big = BignumOf(obj);
    SetStringRep(obj, KobFormatBignum(&big));
}

bool IsNumber(const Kob_Obj* obj) { return IsInt(obj) || IsDouble(obj) || IsBignum(obj); }

// For a value that IsNumber.
Number NumberOf(const Kob_Obj* obj) {
    if (IsBignum(obj)) return {.kind = NumberKind::Big, .big = BignumOf(obj)};
    return IsInt(obj) ? Number::FromWide(IntOf(obj)) : Number::FromDouble(DoubleOf(obj));
}

// A value that is a number already comes back as it is, whatever `expected` and `flags` say: asked
// for an integer, this still returns a stored double. Callers that want integers must rule that
// out themselves.
std::optional<Number> Parse(Kob_Interp* interp, Kob_Obj* obj, const char* expected, int flags = 0) {
    if (!IsNumber(obj) && KobParseNumber(interp, obj, expected, nullptr, -1, nullptr, flags) != KOB_OK)
        return Failure();
    return NumberOf(obj);
}

// Doubles are refused before Parse can let them through, so a stored 3.0 is an error and isn't cut
// to 3.
std::optional<Number> GetInteger(Kob_Interp* interp, Kob_Obj* obj) {
    if (IsDouble(obj)) return Fail(interp, {"KOB", "VALUE", "INTEGER"}, "expected integer but got \"%s\"", obj);
    return Parse(interp, obj, "integer", KOB_PARSE_INTEGER_ONLY);
}

// An integer that is too large fails here, though by then the value has been turned into a bignum.
int SetIntFromAny(Kob_Interp* interp, Kob_Obj* obj) { return GetWide(interp, obj) ? KOB_OK : KOB_ERROR; }

// Success means that the value now has some number type; the text "5" gives an int.
int SetDoubleFromAny(Kob_Interp* interp, Kob_Obj* obj) {
    return KobParseNumber(interp, obj, "floating-point number", nullptr, -1, nullptr, 0);
}

// Keeps the text, which lets a boolean remember that it was written "yes". A caller that changes
// the number must drop the text first, as Empty does.
void SetWideRep(Kob_Obj* obj, const Kob_ObjType& type, Kob_WideInt number) {
    DropInternalRep(obj);
    obj->internalRep.wideValue = number;
    obj->typePtr = &type;
}

// Leaves the value with neither text nor internal form, so the caller must store a new number at
// once.
void Empty(Kob_Obj* obj, const char* operation) {
    RequireUnshared(obj, operation);
    DropStringRep(obj);
    DropInternalRep(obj);
}

// Accepts a prefix in either case, as long as it is at least `shortest` letters: "T" is true and
// "of" is false, but "o" could be "on" or "off" and is nothing. Only the typed letter is folded,
// so the table must stay in lower case.
std::optional<bool> BooleanWord(std::string_view text) {
    struct Word {
        std::string_view full;
        size_t shortest;
        bool truth;
    };
    static constexpr Word kWords[] = {{"true", 1, true}, {"false", 1, false}, {"yes", 1, true},
                                      {"no", 1, false},  {"on", 2, true},     {"off", 2, false}};
    auto same = [](char typed, char wanted) { return AsciiToLower(typed) == wanted; };
    for (const Word& word : kWords) {
        if (text.size() < word.shortest || text.size() > word.full.size()) continue;
        // Compares just the letters typed; the length test above keeps this within the full word.
        if (std::equal(text.begin(), text.end(), word.full.begin(), same)) return word.truth;
    }
    return std::nullopt;
}

// "0" and "1" become ints, so they go on serving as numbers, while a word becomes a boolean
// holding 1 or 0. If the text is neither, the internal form is left alone.
bool ParseBoolean(Kob_Obj* obj) {
    std::string_view text = Str(obj);
    if (text == "0" || text == "1") {
        SetWideRep(obj, kobIntType, text == "1");
        return true;
    }
    auto truth = BooleanWord(text);
    if (truth) SetWideRep(obj, kobBooleanType, *truth);
    return truth.has_value();
}

// 1, 0, or -1 for nothing where that is allowed.
std::optional<int> TruthOf(Kob_Interp* interp, Kob_Obj* obj, bool emptyAllowed) {
    // Null is read as a fresh value, which is released when the inner call returns.
    if (!obj) return TruthOf(interp, ObjRef(NewObj()), emptyAllowed);
    if (!IsNumber(obj)) {
        if (HasType(obj, kobBooleanType) || ParseBoolean(obj)) return IntOf(obj) != 0;
        // Must come before Parse, which would report an empty text as an error.
        if (emptyAllowed && Str(obj).empty()) return -1;
    }
    // The words have been tried, so what is left must be a number, and any but zero is true: "2"
    // and "0.5" are, "0.0" is not.
    auto number = Parse(interp, obj, emptyAllowed ? "boolean value or \"\"" : "boolean value");
    if (!number) return std::nullopt;
    if (number->kind == NumberKind::NaN) return FailNotANumber(interp);
    // A bignum is never zero, because integers that fit in 64 bits are stored as ints, so it needs
    // no conversion.
    return number->kind == NumberKind::Big || number->toDouble() != 0;
}

// Runs a getter on a value that lives in this frame and borrows the text.
template <class Getter>
int GetFromText(const char* text, Getter get) {
    std::string_view view = TextView(text, -1);
    // The count of one stands for this frame's own hold on the value and makes it look unshared to
    // the getter.
    Kob_Obj obj = {.refCount = 1, .length = SizeOf(view), .bytes = const_cast<char*>(view.data())};
    int code = get(&obj);
    // A getter that kept a reference would be left pointing into a dead frame.
    if (IsShared(&obj)) Panic("invalid sharing of Kob_Obj on C stack");
    // The getter may have given the value a form that owns memory, such as a bignum's digits. The
    // text is borrowed and must not be freed.
    DropInternalRep(&obj);
    return code;
}

// What the pointers that Kob_GetNumberFromObj and Kob_GetNumber hand out point into.
mp_int scratchBignum;
// Keeps the value last parsed by Kob_GetNumber alive until the next call, since the caller holds a
// pointer into it.
Kob_Obj* scratchValue;

void DropScratchValue(void*) { DecrRef(std::exchange(scratchValue, nullptr)); }

}  // namespace

// Counting as a list of one element is what lets a number pass HoldsOtherThanOneElement. The
// number lies in the value itself, so there is nothing to free or to copy specially.
const Kob_ObjType kobIntType = {.name = "int",
                                .updateStringProc = UpdateStringOfInt,
                                .setFromAnyProc = SetIntFromAny,
                                .version = KOB_OBJTYPE_WITH_LENGTH,
                                .lengthProc = LengthOne};

const Kob_ObjType kobDoubleType = {.name = "double",
                                   .updateStringProc = UpdateStringOfDouble,
                                   .setFromAnyProc = SetDoubleFromAny,
                                   .version = KOB_OBJTYPE_WITH_LENGTH,
                                   .lengthProc = LengthOne};

// ParseBoolean gives this type only to a value whose text it has just read, and keeps that text,
// so there is no procedure for writing one.
const Kob_ObjType kobBooleanType = {.name = "boolean",
                                    .setFromAnyProc = KobSetBooleanFromAny,
                                    .version = KOB_OBJTYPE_WITH_LENGTH,
                                    .lengthProc = LengthOne};

// The one number type here that owns memory, hence its own free and copy procedures. It can't be
// asked for by conversion, as the size of an integer decides between int and bignum.
const Kob_ObjType kobBignumType = {.name = "bignum",
                                   .freeIntRepProc = FreeBignum,
                                   .dupIntRepProc = DupBignum,
                                   .updateStringProc = UpdateStringOfBignum,
                                   .version = KOB_OBJTYPE_WITH_LENGTH,
                                   .lengthProc = LengthOne};

Failure FailIntegerOverflow(Kob_Interp* interp) {
    constexpr const char* kMessage = "integer value too large to represent";
    return Fail(interp, {"ARITH", "IOVERFLOW", kMessage}, kMessage);
}

Failure FailNotANumber(Kob_Interp* interp) {
    return Fail(interp, {"KOB", "VALUE", "DOUBLE", "NAN"}, "floating point value is Not a Number");
}

// Unpacks the word: 3 digits used of 4 allocated and a minus sign are stored as 2^30 + 4 * 2^15 +
// 3. The result shares its digits with the value, in either form.
mp_int BignumOf(const Kob_Obj* obj) {
    uintptr_t packed = obj->internalRep.ptrAndWordValue.value;
    if (packed == kHeapForm) return *Rep<mp_int>(obj);
    return {.used = static_cast<int>(packed & kMaxPackedCount),
            .alloc = static_cast<int>(packed >> kCountBits & kMaxPackedCount),
            .sign = packed >> 2 * kCountBits ? MP_NEG : MP_ZPOS,
            .dp = Rep<mp_digit>(obj)};
}

void KobSetBignumInternalRep(Kob_Obj* obj, mp_int* big) {
    // `used` never exceeds `alloc`, so testing `alloc` covers both. Spare room alone can push it
    // over the limit, and then shrinking is tried; if that fails, the heap form still holds the
    // number.
    if (big->alloc <= kMaxPackedCount || (big->used <= kMaxPackedCount && mp_shrink(big) == MP_OKAY)) {
        int packed = (big->sign == MP_NEG) << 2 * kCountBits | big->alloc << kCountBits | big->used;
        obj->internalRep.ptrAndWordValue = {big->dp, static_cast<uintptr_t>(packed)};
    } else {
        obj->internalRep.ptrAndWordValue = {new mp_int(*big), kHeapForm};
    }
    obj->typePtr = &kobBignumType;
    *big = {.sign = MP_NEG};
}

// A request for 100 digits makes room for 150, one for 30000 stops at 32767, and one for 40000
// gets exactly that.
mp_err KobGrowBignumDigits(mp_int* big, int count) {
    if (big->alloc >= count) return MP_OKAY;
    // Past the packed form's limit, KobSetBignumInternalRep would shrink the room again.
    int room = count > kMaxPackedCount ? count : std::min(count + count / 2, kMaxPackedCount);
    return mp_grow(big, room);
}

void KobResetBignum(Kob_Obj* obj, mp_int* big) {
    // Frees only the struct. DropInternalRep would clear the digits too, and those may be the very
    // ones that `big` brings back.
    if (obj->internalRep.ptrAndWordValue.value == kHeapForm) delete Rep<mp_int>(obj);
    DropStringRep(obj);
    KobSetBignumInternalRep(obj, big);
}

Kob_Obj* Kob_NewWideIntObj(Kob_WideInt number) { return NewInt(number); }
Kob_Obj* Kob_NewDoubleObj(double number) { return NewDouble(number); }
Kob_Obj* NewBignum(BigInt big) { return Kob_NewBignumObj(big.get()); }

Kob_Obj* Kob_NewBignumObj(void* bignum) {
    // A placeholder that Kob_SetBignumObj replaces at once, with an int if the number fits.
    Kob_Obj* obj = NewInt(0);
    Kob_SetBignumObj(obj, bignum);
    return obj;
}

// 2^63 - 1 is still an int; from 2^63 on the value is a bignum.
Kob_Obj* KobNewUIntObj(Kob_WideUInt value) {
    return value <= INT64_MAX ? NewInt(static_cast<Kob_WideInt>(value)) : NewBignum(BigInt::FromUnsigned(value));
}

void Kob_SetWideIntObj(Kob_Obj* obj, Kob_WideInt number) {
    Empty(obj, "Kob_SetWideIntObj");
    SetWideRep(obj, kobIntType, number);
}

void Kob_SetWideUIntObj(Kob_Obj* obj, Kob_WideUInt number) {
    Empty(obj, "Kob_SetWideUIntObj");
    if (number <= INT64_MAX) return SetWideRep(obj, kobIntType, static_cast<Kob_WideInt>(number));
    // The temporary is emptied by the call, so its destructor doesn't free the digits that the
    // value now owns.
    KobSetBignumInternalRep(obj, BigInt::FromUnsigned(number));
}

void Kob_SetDoubleObj(Kob_Obj* obj, double number) {
    Empty(obj, "Kob_SetDoubleObj");
    obj->internalRep.doubleValue = number;
    obj->typePtr = &kobDoubleType;
}

// Takes over the caller's digits either way: they move into the value, or are freed once the
// number has been stored as an int. Narrowing here keeps the rule that a bignum never fits in 64
// bits, on which the getters rely.
void Kob_SetBignumObj(Kob_Obj* obj, void* bignum) {
    Empty(obj, "Kob_SetBignumObj");
    auto* big = static_cast<mp_int*>(bignum);
    auto wide = BignumToWide(big);
    if (!wide) return KobSetBignumInternalRep(obj, big);
    SetWideRep(obj, kobIntType, *wide);
    mp_clear(big);
}

int Kob_GetWideIntFromObj(Kob_Interp* interp, Kob_Obj* obj, Kob_WideInt* number) {
    if (!IsInt(obj) && !GetInteger(interp, obj)) return KOB_ERROR;
    // GetInteger succeeded, so this is a bignum and by that rule out of range.
    if (!IsInt(obj)) return FailIntegerOverflow(interp);
    *number = IntOf(obj);
    return KOB_OK;
}

int KobGetIntFromObjChecked(Kob_Interp* interp, Kob_Obj* obj, int* result) {
    auto wide = GetWide(interp, obj);
    if (!wide) return KOB_ERROR;
    // 4294967295 passes and comes out as -1; -2147483649 and 4294967296 are refused.
    if (*wide < INT32_MIN || *wide > UINT32_MAX) return FailIntegerOverflow(interp);
    *result = static_cast<int>(*wide);
    return KOB_OK;
}

int Kob_GetIntFromObj(Kob_Interp* interp, Kob_Obj* obj, int* number) {
    return KobGetIntFromObjChecked(interp, obj, number);
}

int Kob_GetWideUIntFromObj(Kob_Interp* interp, Kob_Obj* obj, Kob_WideUInt* number) {
    auto found = Parse(interp, obj, "integer", KOB_PARSE_INTEGER_ONLY);
    if (!found) return KOB_ERROR;
    bool isBig = found->kind == NumberKind::Big;
    // Parse hands back a stored double unchanged, so the kind is tested here. A negative bignum
    // gets this message too, not the one about overflow.
    if (!found->isInteger() || (isBig ? found->big.sign == MP_NEG : found->wide < 0)) {
        return Fail(interp, {"KOB", "VALUE", "INTEGER"}, "expected unsigned integer but got \"%s\"", obj);
    }
    // 2^64 - 1 takes 64 bits and passes; 2^64 takes 65.
    if (isBig && mp_count_bits(&found->big) > 64) return FailIntegerOverflow(interp);
    *number = isBig ? mp_get_mag_u64(&found->big) : static_cast<Kob_WideUInt>(found->wide);
    return KOB_OK;
}

// Never reports overflow: 2^64 + 5 gives 5.
int KobGetWideBitsFromObj(Kob_Interp* interp, Kob_Obj* obj, Kob_WideInt* result) {
    auto integer = GetInteger(interp, obj);
    if (!integer) return KOB_ERROR;
    *result = integer->kind == NumberKind::Big ? BignumLowBits(&integer->big) : integer->wide;
    return KOB_OK;
}

std::optional<BigInt> GetBigInt(Kob_Interp* interp, Kob_Obj* obj) {
    auto integer = GetInteger(interp, obj);
    if (!integer) return std::nullopt;
    return integer->toBigInt();
}

// The caller owns the digits afterwards and must clear them. Whatever `bignum` held before is
// overwritten without being freed.
int Kob_GetBignumFromObj(Kob_Interp* interp, Kob_Obj* obj, void* bignum) {
    auto big = GetBigInt(interp, obj);
    if (!big) return KOB_ERROR;
    *static_cast<mp_int*>(bignum) = big->release();
    return KOB_OK;
}

// An unshared bignum gives up its digits without a copy and is left with its text alone, or empty
// if it had none, so the caller should be done with it. Other integers are copied and stay as they
// were.
int Kob_TakeBignumFromObj(Kob_Interp* interp, Kob_Obj* obj, void* bignum) {
    if (!GetInteger(interp, obj)) return KOB_ERROR;
    *static_cast<mp_int*>(bignum) =
        IsBignum(obj) && !IsShared(obj) ? MoveBignumOut(obj) : NumberOf(obj).toBigInt().release();
    return KOB_OK;
}

int Kob_GetDoubleFromObj(Kob_Interp* interp, Kob_Obj* obj, double* number) {
    auto found = Parse(interp, obj, "floating-point number");
    if (!found) return KOB_ERROR;
    // Infinity is let through; only NaN is refused.
    if (found->kind == NumberKind::NaN) return FailNotANumber(interp);
    *number = found->toDouble();
    return KOB_OK;
}

int KobSetBooleanFromAny(Kob_Interp* interp, Kob_Obj* obj) {
    // A number without a text is judged by its value, which saves writing the text: only the ints
    // 0 and 1 pass. Anything else is judged by its text.
    if (!obj->bytes && IsNumber(obj) ? IsInt(obj) && (IntOf(obj) == 0 || IntOf(obj) == 1) : ParseBoolean(obj)) {
        return KOB_OK;
    }
    return Fail(interp, {"KOB", "VALUE", "BOOLEAN"}, "expected boolean value but got \"%.50s\"", obj);
}

int Kob_GetBoolFromObj(Kob_Interp* interp, Kob_Obj* obj, int flags, void* truth) {
    // The low bits of `flags` give the size of the target in bytes. The mask leaves out bit 0, so
    // a size of 1 and no size at all both mean a single byte.
    constexpr int kSizeBits = 0x1E;
    auto found = TruthOf(interp, obj, flags & KOB_NULL_OK);
    if (!found) return KOB_ERROR;
    // With no target the call only checks that the value has a truth.
    if (!truth) return KOB_OK;
    switch (flags & kSizeBits) {
        case 0: *static_cast<int8_t*>(truth) = static_cast<int8_t>(*found); break;
        case sizeof(int16_t): *static_cast<int16_t*>(truth) = static_cast<int16_t>(*found); break;
        case sizeof(int32_t): *static_cast<int32_t*>(truth) = *found; break;
        default: Panic("Wrong bool var for %s", "Kob_GetBoolFromObj");
    }
    return KOB_OK;
}

int Kob_GetBooleanFromObj(Kob_Interp* interp, Kob_Obj* obj, int* truth) {
    return Kob_GetBoolFromObj(interp, obj, sizeof *truth, truth);
}

bool HoldsOtherThanOneElement(Kob_Obj* obj) {
    if (IsDict(obj)) return KobDictGetSize(obj) > 1;
    // A type without a length procedure tells nothing, so the answer is no and the caller goes on
    // to parse.
    auto lengthOf = LengthProcOf(obj);
    return lengthOf && lengthOf(obj) != 1;
}

std::optional<Number> ConvertToNumber(Kob_Interp* interp, Kob_Obj* obj) {
    // A text of a few decimal digits, the usual number read from outside, needs neither the checks nor the scanner.
    if (obj->bytes && (!obj->typePtr || IsString(obj))) {
        if (std::optional<Kob_WideInt> wide = PlainDecimal(Str(obj))) {
            SetWideRep(obj, kobIntType, *wide);
            return Number::FromWide(*wide);
        }
    }
    if (!HoldsOtherThanOneElement(obj)) {
        auto number = Parse(interp, obj, "number");
        // Parse's own message stands for booleans and index words, which are known to be single
        // words. Without an interpreter there is no message to improve.
        if (number || !interp || HasType(obj, kobBooleanType) || IsIndexWord(obj)) return number;
        // "abc" can be one element at most and keeps the message from Parse; "a b" may be two and
        // is reported as a list.
        if (KobMaxListLength(CStr(obj), SizeOf(Str(obj)), nullptr) <= 1) return std::nullopt;
    }
    return Fail(interp, "expected number but got a list");
}

// The pointer leads into the value, so it is good only until the value is converted or freed.
int Kob_GetNumberFromObj(Kob_Interp* interp, Kob_Obj* obj, void** number, int* kind) {
    auto found = GetNumber(interp, obj);
    if (!found) return KOB_ERROR;
    *kind = static_cast<int>(found->kind);
    *number = &obj->internalRep;
    // A packed bignum is no mp_int to point at, so one is put together here. It borrows the
    // value's digits and is overwritten by the next bignum.
    if (found->kind == NumberKind::Big) *number = &(scratchBignum = found->big);
    return KOB_OK;
}

int Kob_GetNumber(Kob_Interp* interp, const char* text, Kob_Size length, void** number, int* kind) {
    if (!scratchValue) Kob_CreateThreadExitHandler(DropScratchValue, nullptr);
    // The old value is released only on return, after the new one has been made, so `text` may lie
    // inside it.
    ObjRef previous = ObjRef::Adopt(scratchValue);
    scratchValue = ObjRef(NewString(TextView(text, length))).release();
    return Kob_GetNumberFromObj(interp, scratchValue, number, kind);
}

int Kob_GetInt(Kob_Interp* interp, const char* text, int* number) {
    return GetFromText(text, [&](Kob_Obj* obj) { return Kob_GetIntFromObj(interp, obj, number); });
}

int Kob_GetDouble(Kob_Interp* interp, const char* text, double* number) {
    return GetFromText(text, [&](Kob_Obj* obj) { return Kob_GetDoubleFromObj(interp, obj, number); });
}

int Kob_GetBool(Kob_Interp* interp, const char* text, int flags, void* truth) {
    return GetFromText(text, [&](Kob_Obj* obj) { return Kob_GetBoolFromObj(interp, obj, flags, truth); });
}

int Kob_GetBoolean(Kob_Interp* interp, const char* text, int* truth) {
    return Kob_GetBool(interp, text, sizeof *truth, truth);
}
