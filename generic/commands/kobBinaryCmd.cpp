// The binary command, and its format and scan: between values and the bytes that a string of fields describes.
#include "commands/kobBinaryCmd.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "base/kobSmallVector.h"
#include "base/kobUtf.h"
#include "compile/commands/kobCompileCommands.h"
#include "interp/kobEnsemble.h"
#include "values/kobByteArray.h"
#include "values/kobListObj.h"
#include "values/kobNumberObj.h"
#include "values/kobNumberText.h"
#include "values/kobStringObj.h"

namespace {

// Turns script values into packed bytes and back, one field of the format string at a time. Both
// directions take their fields from BinaryGetFormatSpec, which pairs a letter's Layout with a
// count, and check them with CheckField. Formatting runs in two passes: PlaceFields settles the
// offsets and the total size, and only then is the result allocated and filled by WriteField.
// Scanning needs one pass, in which a position moves through the data. Data that runs short ends a
// scan without an error.
constexpr Kob_WideInt kAll = -1;
// Both markers are negative, so they cannot be mistaken for a count written in the format, where 0
// is a count too. A missing count is kept apart from 1 because "s" takes one plain number and "s1"
// a list.
constexpr Kob_WideInt kNoCount = -2;

enum class Kind { Unknown, Bytes, Digits, Integer, Real, Forward, Back, Absolute };

// What a letter stands for. The machine's own order is low byte first.
struct Layout {
    Kind kind = Kind::Unknown;
    int bits = 8;            // of one unit
    bool highFirst = false;  // the order of a number's bytes, or of the digits in a byte

    // Rounds up to whole bytes: three hex digits are 12 bits and take (12 + 7) / 8 = 2 bytes.
    Kob_WideInt bytesFor(Kob_WideInt count) const { return (count * bits + 7) / 8; }
    bool isNumber() const { return kind == Kind::Integer || kind == Kind::Real; }
    bool hasValue() const { return isNumber() || kind == Kind::Bytes || kind == Kind::Digits; }

    // How far up its byte digit number `index` lies.
    int digitShift(Kob_WideInt index) const {
        // With 4-bit digits, index 1 has offset 4: for "h" it lies 4 bits up, for "H" 8 - 4 - 4 =
        // 0 bits up.
        int offset = static_cast<int>(index * bits % 8);
        return highFirst ? 8 - bits - offset : offset;
    }
};

Layout LayoutOf(char letter) {
    switch (letter) {
        case 'a':
        case 'A':
        case 'C': return {Kind::Bytes};
        case 'b':
        case 'B': return {Kind::Digits, 1, letter == 'B'};
        case 'h':
        case 'H': return {Kind::Digits, 4, letter == 'H'};
        case 'c': return {Kind::Integer};
        case 's':
        case 'S':
        case 't': return {Kind::Integer, 16, letter == 'S'};
        case 'i':
        case 'I':
        case 'n': return {Kind::Integer, 32, letter == 'I'};
        case 'w':
        case 'W':
        case 'm': return {Kind::Integer, 64, letter == 'W'};
        case 'f':
        case 'r':
        case 'R': return {Kind::Real, 32, letter == 'R'};
        case 'd':
        case 'q':
        case 'Q': return {Kind::Real, 64, letter == 'Q'};
        case 'x': return {Kind::Forward};
        case 'X': return {Kind::Back};
        case '@': return {Kind::Absolute};
        default: return {};
    }
}

struct Field : Layout {
    const char* letter;
    bool isUnsigned;
    Kob_WideInt count;

    Kob_WideInt countOr(Kob_WideInt all) const { return count == kAll ? all : count == kNoCount ? 1 : count; }
};

// Nothing at the end of the format.
std::optional<Field> BinaryGetFormatSpec(const char*& next) {
    while (*next == ' ') next++;
    if (!*next) return std::nullopt;
    // Looking at next[1] is in bounds, since *next is not the terminator. Spaces are skipped only
    // in front of a letter, so in "s 3" the 3 is read as an unknown letter.
    Field field{LayoutOf(*next), next, next[1] == 'u', kNoCount};
    next += 1 + field.isUnsigned;
    if (*next == '*') {
        field.count = kAll;
        next++;
    } else if (IsAsciiDigit(*next)) {
        field.count = std::min<Kob_WideInt>(ReadDecimal(next), KOB_SIZE_MAX);
    }
    return field;
}

// The faults that formatting and scanning have in common.
int CheckField(Interp* interp, const Field& field, bool isKnown, bool hasArgument) {
    const char* letter = field.letter;
    if (!isKnown) return Fail(interp, "bad field specifier \"%c\"", NextChar(letter));
    if (field.kind == Kind::Absolute && field.count == kNoCount)
        return Fail(interp, "missing count for \"@\" field specifier");
    if (field.hasValue() && !hasArgument) return Fail(interp, "not enough arguments for all format specifiers");
    return KOB_OK;
}

// A field whose place and size in the result are settled.
struct PlacedField {
    Field field;
    Kob_WideInt count;
    Kob_WideInt offset;
    Kob_Obj* argument;
};

// The number of units that a field writes.
std::optional<Kob_WideInt> UnitsToWrite(Interp* interp, const Field& field, Kob_Obj* argument) {
    // Of the moves only "x" gets here, since PlaceFields handles "X" and "@" itself.
    if (field.kind == Kind::Forward && field.count == kAll)
        return Fail(interp, "cannot use \"*\" in format string with \"x\"");
    if (!field.hasValue()) return field.countOr(0);
    if (!field.isNumber()) return field.count == kAll ? CharLength(argument) : field.countOr(0);
    // A number without a count is the argument itself, while one with a count reads the argument
    // as a list. The list may be longer than the count, but not shorter: "s2" takes the first two
    // of {1 2 3}.
    if (field.count == kNoCount) return 1;
    auto length = ListLength(interp, argument);
    if (!length) return std::nullopt;
    if (*length < field.count) return Fail(interp, "number of elements in list does not match count");
    return field.countOr(*length);
}

// Answers the size of the result.
std::optional<Kob_WideInt> PlaceFields(Interp* interp, const char* format, ObjSpan arguments,
                                       SmallVector<PlacedField>& placed) {
    // The result is as long as the furthest position reached, not the last one: "a3X2a1" goes to
    // 3, back to 1 and on to 2, and gives 3 bytes, the second of them overwritten.
    Kob_WideInt position = 0, furthest = 0;
    size_t used = 0;
    while (auto field = BinaryGetFormatSpec(format)) {
        bool isKnown = field->kind != Kind::Unknown && *field->letter != 'C';
        if (CheckField(interp, *field, isKnown, used < arguments.size()) != KOB_OK) return std::nullopt;
        if (field->kind == Kind::Absolute) {
            position = field->countOr(furthest);
        } else if (field->kind == Kind::Back) {
            position -= std::min(field->countOr(position), position);
        } else {
            Kob_Obj* argument = field->hasValue() ? arguments[used++] : nullptr;
            auto count = UnitsToWrite(interp, *field, argument);
            if (!count) return std::nullopt;
            // A field with count 0 writes nothing, yet it has used up its argument. The order of
            // the format is kept, so later fields overwrite earlier ones.
            if (*count > 0) placed.push_back({*field, *count, position, argument});
            position = std::min<Kob_WideInt>(position + field->bytesFor(*count), UINT32_MAX);
        }
        furthest = std::max(furthest, position);
    }
    return furthest;
}

int WriteDigits(Interp* interp, const PlacedField& placed, unsigned char* out) {
    const Field& field = placed.field;
    // Digits beyond the count are ignored. If there are fewer, the rest of the field keeps the
    // zeros from WriteField.
    std::string_view digits = Str(placed.argument).substr(0, placed.count);
    for (Kob_WideInt i = 0; i < SizeOf(digits); i++) {
        int digit = DigitValue(digits[i]);
        if (digit >> field.bits) {
            return Fail(interp, "expected %s string but got \"%s\" instead", field.bits == 1 ? "binary" : "hexadecimal",
                        placed.argument);
        }
        // ORing needs the bytes cleared beforehand, which WriteField does. "B3" with 101 sets bits
        // 7 and 5, giving 0xA0; "b3" sets bits 0 and 2, giving 0x05.
        out[i * field.bits / 8] |= digit << field.digitShift(i);
    }
    return KOB_OK;
}

// What lies between the largest float and the point where rounding would overflow stays finite.
float NarrowToFloat(double number) {
    constexpr double kOverflowThreshold = 3.4028235677973366e38;
    // Written as a negation so that NaN, which compares false, is cast here too. Below this line,
    // 3.4028235e38 becomes FLT_MAX and 3.5e38 infinity.
    if (!(std::fabs(number) > FLT_MAX)) return static_cast<float>(number);
    float magnitude = std::fabs(number) > kOverflowThreshold ? INFINITY : FLT_MAX;
    return number < 0 ? -magnitude : magnitude;
}

std::optional<Kob_WideUInt> BitsOfNumber(Interp* interp, const Layout& layout, Kob_Obj* value) {
    if (layout.kind == Kind::Integer) {
        Kob_WideInt bits;
        if (KobGetWideBitsFromObj(interp, value, &bits) != KOB_OK) return std::nullopt;
        return bits;
    }
    // A NaN is taken from the parsed number itself. Everything else goes through GetDouble, whose
    // failure fails the field.
    auto number = GetNumber(nullptr, value);
    auto real = number && number->kind == NumberKind::NaN ? number->real : GetDouble(interp, value);
    if (!real) return std::nullopt;
    return layout.bits == 64 ? std::bit_cast<uint64_t>(*real) : std::bit_cast<uint32_t>(NarrowToFloat(*real));
}

int WriteNumbers(Interp* interp, const Layout& layout, ObjSpan values, unsigned char* out) {
    int size = layout.bits / 8;
    for (Kob_Obj* value : values) {
        auto bits = BitsOfNumber(interp, layout, value);
        if (!bits) return KOB_ERROR;
        // Byte i counts from the low end: 0x0102 as "S" puts 0x02 at index 1 and 0x01 at index 0.
        // Bits above the layout's width are dropped, so 300 as "c" becomes 0x2C.
        for (int i = 0; i < size; i++)
            out[layout.highFirst ? size - 1 - i : i] = static_cast<unsigned char>(*bits >> 8 * i);
        out += size;
    }
    return KOB_OK;
}

int WriteField(Interp* interp, const PlacedField& placed, unsigned char* out) {
    const Field& field = placed.field;
    if (field.isNumber()) {
        if (field.count == kNoCount) return WriteNumbers(interp, field, {&placed.argument, 1}, out);
        // UnitsToWrite has checked that the list has at least placed.count elements, which first()
        // relies on.
        auto values = ListElements(interp, placed.argument);
        return values ? WriteNumbers(interp, field, values->span().first(placed.count), out) : KOB_ERROR;
    }
    // After an "X" or "@" an earlier field may have written here, so the area is cleared first.
    // This is all that "x" does. A string shorter than the count keeps the fill behind it.
    std::fill_n(out, field.bytesFor(placed.count), *field.letter == 'A' ? ' ' : 0);
    if (field.kind == Kind::Digits) return WriteDigits(interp, placed, out);
    if (field.kind == Kind::Bytes)
        GetLowBytes(placed.argument).chars().copy(reinterpret_cast<char*>(out), placed.count);
    return KOB_OK;
}

int BinaryFormatCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc < 2) return Usage(interp, 1, objv, "formatString ?arg ...?");
    SmallVector<PlacedField> fields;
    auto size = PlaceFields(interp, CStr(objv[1]), ObjSpan(objv + 2, objc - 2), fields);
    ObjRef result(size ? NewByteArrayOfLength(interp, *size) : nullptr);
    if (!result) return KOB_ERROR;

    // Clears the gaps that "@" leaves, which no field writes.
    std::ranges::fill(BytesOf(result), 0);
    for (const PlacedField& placed : fields) {
        if (WriteField(interp, placed, BytesOf(result).data() + placed.offset) != KOB_OK) return KOB_ERROR;
    }
    return Succeed(interp, result);
}

Kob_Obj* ScanBytes(char letter, std::string_view bytes) {
    // The length 2 makes the NUL part of the set. If all bytes are padding, npos + 1 wraps to 0
    // and the value is empty.
    if (letter == 'A') return NewByteArray(bytes.substr(0, bytes.find_last_not_of({" \0", 2}) + 1));
    return NewByteArray(letter == 'C' ? bytes.substr(0, bytes.find('\0')) : bytes);
}

Kob_Obj* ScanDigits(Interp* interp, const Layout& layout, const unsigned char* bytes, Kob_WideInt count) {
    Kob_Obj* digits = AttemptNewText(count);
    if (!digits) return FailTooLarge(interp);
    for (Kob_WideInt i = 0; i < count; i++) {
        // The shift binds tighter than the mask. The byte 0x12 gives "12" for "H" and "21" for
        // "h".
        digits->bytes[i] = kHexDigits[bytes[i * layout.bits / 8] >> layout.digitShift(i) & ((1 << layout.bits) - 1)];
    }
    return digits;
}

Kob_Obj* ScanNumber(const Field& field, const unsigned char* bytes) {
    int size = field.bits / 8;
    Kob_WideUInt bits = 0;
    for (int i = 0; i < size; i++) bits = bits << 8 | bytes[field.highFirst ? i : size - 1 - i];
    if (field.kind == Kind::Real) {
        return NewDouble(field.bits == 64 ? std::bit_cast<double>(bits)
                                          : std::bit_cast<float>(static_cast<uint32_t>(bits)));
    }
    // Moves the sign bit to the top and back, which spreads it over the upper bits: 0xFF as "c"
    // gives -1, and as "cu" 255.
    int unusedBits = 64 - field.bits;
    return field.isUnsigned ? KobNewUIntObj(bits) : NewInt(static_cast<Kob_WideInt>(bits << unusedBits) >> unusedBits);
}

// Equal numbers share a value, as far as one remembered for each value of the low byte allows.
Kob_Obj* ScanNumbers(Interp* interp, const Field& field, const unsigned char* bytes, Kob_WideInt count) {
    struct Seen {
        const unsigned char* bytes;
        Kob_Obj* value;
    } recent[UINT8_MAX + 1] = {};

    Kob_Obj* list = NewListWithRoom(interp, count);
    int size = field.bits / 8;
    for (Kob_WideInt i = 0; list && i < count; i++, bytes += size) {
        // The values 1, 257 and 1 as "s" share the low byte 1, so 257 replaces the first 1 and the
        // last is made anew. A single byte is its own index and needs no comparison.
        Seen& seen = recent[bytes[field.highFirst ? size - 1 : 0]];
        if (!seen.value || (size > 1 && memcmp(seen.bytes, bytes, size) != 0)) seen = {bytes, ScanNumber(field, bytes)};
        ListAppend(list, seen.value);
    }
    return list;
}

Kob_Obj* ScanValue(Interp* interp, const Field& field, ByteSpan bytes, Kob_WideInt count) {
    if (field.kind == Kind::Bytes) return ScanBytes(*field.letter, AsChars(bytes));
    if (field.kind == Kind::Digits) return ScanDigits(interp, field, bytes.data(), count);
    return field.count == kNoCount ? ScanNumber(field, bytes.data()) : ScanNumbers(interp, field, bytes.data(), count);
}

Kob_WideInt MovedPosition(const Field& field, Kob_WideInt position, Kob_WideInt size) {
    // The answer stays within 0 and size, which keeps the caller's count of available units from
    // going negative. "*" stands for the whole size: "X*" leads to the start, "x*" and "@*" to the
    // end.
    Kob_WideInt distance = field.countOr(size);
    if (field.kind == Kind::Back) return std::max<Kob_WideInt>(position - distance, 0);
    return std::min(field.kind == Kind::Forward ? position + distance : distance, size);
}

int BinaryScanCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc < 3) return Usage(interp, 1, objv, "value formatString ?varName ...?");
    auto data = GetBytes(interp, objv[1]);
    if (!data) return KOB_ERROR;

    ObjSpan names(objv + 3, objc - 3);
    size_t assigned = 0;
    Kob_WideInt position = 0;
    for (const char* format = CStr(objv[2]); auto field = BinaryGetFormatSpec(format);) {
        if (CheckField(interp, *field, field->kind != Kind::Unknown, assigned < names.size()) != KOB_OK)
            return KOB_ERROR;
        if (!field->hasValue()) {
            position = MovedPosition(*field, position, data->size());
            continue;
        }
        // Counts whole units only: 3 bytes left hold one "s". With none left, "s*" still sets its
        // variable to an empty list, while a plain "s" ends the scan.
        Kob_WideInt available = (data->size() - position) * 8 / field->bits;
        Kob_WideInt count = field->countOr(available);
        if (count > available) break;
        Kob_Obj* value = ScanValue(interp, *field, data->span().subspan(position, field->bytesFor(count)), count);
        if (!value || !Kob_SetVarByObjs(interp, names[assigned++], nullptr, value, KOB_LEAVE_ERR_MSG)) return KOB_ERROR;
        position += field->bytesFor(count);
    }
    return Succeed(interp, assigned);
}

// The two entries without a function are the nested families, which KobInitBinaryCodecCmds makes.
constexpr EnsembleImplMap kSubcommands[] = {
    {"format", BinaryFormatCmd, KobCompileBasicMin1ArgCmd},
    {"scan", BinaryScanCmd, KobCompileBasicMin2ArgCmd},
    {"encode", nullptr},
    {"decode", nullptr},
};

}  // namespace

Kob_Command KobInitBinaryCmd(Interp* interp) {
    Kob_Command command = KobMakeEnsemble(interp, "binary", kSubcommands);
    KobInitBinaryCodecCmds(interp);
    return command;
}
