// The engine of the format command. The text is built apart and appended at the end, so that a failure leaves nothing.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "base/kobAlloc.h"
#include "base/kobDString.h"
#include "base/kobUtf.h"
#include "values/kobNumberObj.h"
#include "values/kobNumberText.h"
#include "values/kobOutcome.h"
#include "values/kobStringObj.h"

namespace {

// Expands a format string against an array of argument values, in one pass from left to right. run
// copies the plain text and calls Convert at a specifier, which chooses the argument, reads flags,
// width, precision and size into a Specifier, and picks a Put method by the conversion character.
// Those methods reduce the value to text or to a Numeral and pad it through PutPadded, except for
// the reals that snprintf lays out. The position in the format, the argument index and the way of
// addressing carry over between specifiers, so a Formatter serves one run.
enum class IntegerSize { Short, Normal, Wide, Unlimited };

struct Specifier {
    bool leftAligned = false;
    bool alwaysSign = false;
    bool spaceForSign = false;
    bool zeroFill = false;
    bool alternate = false;
    Kob_WideInt width = 0;
    Kob_WideInt precision = -1;
    IntegerSize size = IntegerSize::Normal;
    Kob_UniChar conversion = 0;

    // Answers whether the character was a flag, which ends the reading loop at the first other
    // one. In "%05d" the 0 is taken here and the 5 is left as the width.
    bool setFlag(char flag) {
        switch (flag) {
            case '-': return leftAligned = true;
            case '+': return alwaysSign = true;
            case ' ': return spaceForSign = true;
            case '0': return zeroFill = true;
            case '#': return alternate = true;
            default: return false;
        }
    }

    std::string_view sign(bool negative) const { return negative ? "-" : alwaysSign ? "+" : spaceForSign ? " " : ""; }

    // Decimal counts as 0.
    int bitsPerDigit() const {
        // The 0 sends callers another way: PutInteger takes radix 10 and PutBigInteger uses the
        // number's decimal text.
        if (conversion == 'd' || conversion == 'u') return 0;
        return conversion == 'b' ? 1 : conversion == 'o' ? 3 : 4;
    }

    // 'p' has its prefix even for zero and without '#'. With '#', 255 gives "0xff" under 'x' and
    // zero gives a bare "0".
    std::string_view radixPrefix(bool isZero) const {
        if (conversion == 'p') return "0x";
        if (!alternate || isZero || conversion == 'u') return "";
        return conversion == 'd' ? "0d" : conversion == 'b' ? "0b" : conversion == 'o' ? "0o" : "0x";
    }
};

// A number as it is written: its zeros go between the prefix and the digits.
struct Numeral {
    // Views only: what they point to must live until PutNumeral returns.
    std::string_view sign;
    std::string_view prefix;
    std::string_view digits;

    Kob_WideInt size() const { return Kob_WideInt{SizeOf(sign)} + SizeOf(prefix) + SizeOf(digits); }
};

void ToUpperDigits(std::span<char> digits) {
    for (char& digit : digits) {
        if (digit >= 'a') digit -= 'a' - 'A';
    }
}

// In a radix that is a power of two, straight from the bits: the library's conversion is quadratic.
void AppendMagnitude(DString& out, const mp_int* big, int bitsPerDigit) {
    Kob_WideInt bitCount = mp_count_bits(big);
    // low is the lowest bit of the digit being written. With 10 bits in octal it starts at 9, so
    // the first digit has one bit and the others three; the min below keeps that first digit
    // within the number.
    for (Kob_WideInt low = (bitCount - 1) / bitsPerDigit * bitsPerDigit; low >= 0; low -= bitsPerDigit) {
        int digit = 0;
        for (Kob_WideInt bit = std::min(low + bitsPerDigit, bitCount) - 1; bit >= low; bit--) {
            // A digit may straddle two elements of dp, so its bits are fetched singly. dp holds
            // the magnitude; the sign is the caller's business.
            digit = digit << 1 | static_cast<int>(big->dp[bit / MP_DIGIT_BIT] >> bit % MP_DIGIT_BIT & 1);
        }
        out += kHexDigits[digit];
    }
}

// out_ never grows past limit_, as room is checked before each append. After a failure it may hold
// part of the text, which the callers drop.
class Formatter {
public:
    Formatter(Kob_Interp* interp, ObjSpan arguments, Kob_Size limit)
        : interp_(interp), arguments_(arguments), limit_(limit) {}

    int run(const char* format) {
        for (next_ = format;;) {
            size_t plain = strcspn(next_, "%");
            // For "50%% of", plain is 2: the copy takes "50%", then next_ moves by 2 and by 2
            // again, past both signs. At the end of the string the first test fails, so nothing
            // beyond the terminator is read.
            bool escaped = next_[plain] == '%' && next_[plain + 1] == '%';
            if (!HasRoom(static_cast<Kob_WideInt>(plain + escaped))) return FailOverflow();
            out_ += {next_, plain + escaped};
            next_ += plain;
            if (*next_ == '\0') return KOB_OK;
            next_ += 1 + escaped;
            if (!escaped && Convert() != KOB_OK) return KOB_ERROR;
        }
    }

    DString& text() { return out_; }

private:
    enum class Addressing { Unknown, Sequential, Positional };

    int FailFormat(const char* code, const char* message) {
        // The message is passed through "%s" because it may itself contain a percent sign.
        return Fail(interp_, {"KOB", "FORMAT", code}, "%s", message);
    }
    int FailOverflow() { return FailFormat("OVERFLOW", "max size for a Kob value exceeded"); }
    int FailNoArgument() {
        // ChooseArgument sets addressing_ before it checks the range, so the message fits the
        // first specifier too.
        if (addressing_ == Addressing::Positional)
            return FailFormat("INDEXRANGE", "\"%n$\" argument index out of range");
        return FailFormat("FIELDVARMISMATCH", "not enough arguments for all format specifiers");
    }

    // Subtracts rather than adds, so that a huge size cannot overflow.
    bool HasRoom(Kob_WideInt size) const { return size <= limit_ - out_.size(); }

    bool Skip(std::string_view word) {
        bool present = *next_ == word[0] && strncmp(next_, word.data(), word.size()) == 0;
        if (present) next_ += word.size();
        return present;
    }

    int Convert() {
        Specifier spec;
        if (ChooseArgument() != KOB_OK || ReadSpecifier(spec) != KOB_OK) return KOB_ERROR;
        // Taken only after the specifier is read, since each "*" uses up an argument first: "%*d"
        // with 5 and 42 prints 42 in a width of 5.
        Kob_Obj* argument = arguments_[index_++];
        switch (spec.conversion) {
            case 's': return PutText(spec, BriefText(argument));
            case 'c': return PutCharacter(spec, argument);
            case 'd':
            case 'u':
            case 'o':
            case 'x':
            case 'X':
            case 'b':
            case 'p': return PutInteger(spec, argument);
            case 'e':
            case 'E':
            case 'f':
            case 'g':
            case 'G':
            case 'a':
            case 'A': return PutReal(spec, argument);
            case '\0': return FailFormat("INCOMPLETE", "format string ended in middle of field specifier");
            default: return Fail(interp_, {"KOB", "FORMAT", "BADTYPE"}, "bad field specifier \"%c\"", spec.conversion);
        }
    }

    int ChooseArgument() {
        // Reads ahead on a copy. Without a "$" after the digits next_ stays put, and ReadCount
        // reads them again as the width.
        const char* end = next_;
        Kob_WideInt position = ReadDecimal(end);
        Addressing addressing = end > next_ && *end == '$' ? Addressing::Positional : Addressing::Sequential;
        if (addressing_ != Addressing::Unknown && addressing_ != addressing) {
            return FailFormat("MIXEDSPECTYPES", "cannot mix \"%\" and \"%n$\" conversion specifiers");
        }
        addressing_ = addressing;
        if (addressing == Addressing::Positional) {
            // "%2$d" gives index 1, and "%0$d" gives -1, which the range check refuses. A "*"
            // counts on from here: "%2$*d" takes its width from the second argument and its value
            // from the third.
            index_ = position - 1;
            next_ = end + 1;
        }
        return index_ >= 0 && index_ < SizeOf(arguments_) ? KOB_OK : FailNoArgument();
    }

    // Digits, or "*" for an argument.
    int ReadCount(Kob_WideInt& count) {
        if (!Skip("*")) {
            count = ReadDecimal(next_);
            return count == INT64_MAX ? FailOverflow() : KOB_OK;
        }
        // One argument must remain after the count, for the value itself; Convert relies on this
        // when it indexes without a check.
        if (index_ + 1 >= SizeOf(arguments_)) return FailNoArgument();
        auto given = GetWide(interp_, arguments_[index_++]);
        // Keeps out the lowest value, which std::abs in ReadSpecifier could not negate.
        count = std::max(given.value_or(0), -INT64_MAX);
        return given ? KOB_OK : KOB_ERROR;
    }

    IntegerSize ReadSize() {
        if (Skip("h")) return IntegerSize::Short;
        // "ll" must be tried before "l", which would leave the second letter to be read as the
        // conversion.
        if (Skip("ll") || Skip("L")) return IntegerSize::Unlimited;
        if (Skip("l") || Skip("j") || Skip("q") || Skip("I64")) return IntegerSize::Wide;
        // At most one of these is skipped, and none changes the size.
        Skip("I32") || Skip("I") || Skip("z") || Skip("t");
        return IntegerSize::Normal;
    }

    int ReadSpecifier(Specifier& spec) {
        while (spec.setFlag(*next_)) next_++;
        if (ReadCount(spec.width) != KOB_OK) return KOB_ERROR;
        // A width of -8 from "*" means 8, left aligned; this must come before the sign is dropped.
        spec.leftAligned |= spec.width < 0;
        spec.width = std::abs(spec.width);
        if (!HasRoom(spec.width)) return FailOverflow();
        if (Skip(".")) {
            if (ReadCount(spec.precision) != KOB_OK) return KOB_ERROR;
            // A negative precision from "*" becomes 0; -1 remains only where none was given.
            spec.precision = std::max<Kob_WideInt>(spec.precision, 0);
        }
        spec.size = ReadSize();
        spec.conversion = Skip("i") ? 'd' : NextChar(next_);
        return KOB_OK;
    }

    // Writes a piece of `size` bytes and `count` characters, padded to the width.
    template <class Write>
    int PutPadded(const Specifier& spec, Kob_WideInt size, Kob_WideInt count, char fill, Write write) {
        // Width counts characters and room counts bytes: a two-byte character in a width of 3 gets
        // 2 fill bytes and needs 4 in all.
        Kob_WideInt padding = std::max<Kob_WideInt>(spec.width - count, 0);
        if (!HasRoom(size + padding)) return FailOverflow();
        if (padding > 0 && !spec.leftAligned) out_.appendRepeated(fill, padding);
        write();
        if (padding > 0 && spec.leftAligned) out_.appendRepeated(fill, padding);
        return KOB_OK;
    }

    int PutText(const Specifier& spec, std::string_view text) {
        // A character takes at least one byte, so a precision not below the byte length cuts
        // nothing and needs no scan.
        if (spec.precision >= 0 && spec.precision < SizeOf(text)) {
            text = text.substr(0, ByteOffsetOfChar(text, static_cast<Kob_Size>(spec.precision)));
        }
        Kob_Size count = spec.width > 0 ? CountChars(text) : 0;
        return PutPadded(spec, SizeOf(text), count, spec.zeroFill ? '0' : ' ', [&] { out_ += text; });
    }

    int PutCharacter(Specifier& spec, Kob_Obj* argument) {
        auto code = GetInt(interp_, argument);
        if (!code) return KOB_ERROR;
        char bytes[KOB_UTF_MAX];
        // A precision of 0 would otherwise cut the character away.
        spec.precision = -1;
        return PutText(spec, {bytes, PutChar(bytes, *code < 0 || *code > kMaxCodePoint ? kReplacementChar : *code)});
    }

    int PutNumeral(const Specifier& spec, const Numeral& numeral, Kob_WideInt zeros) {
        // Negative when the digits already fill the space. The upper bound keeps the sum below
        // from overflowing, and HasRoom then refuses it.
        zeros = std::clamp<Kob_WideInt>(zeros, 0, KOB_SIZE_MAX);
        Kob_WideInt size = numeral.size() + zeros;
        return PutPadded(spec, size, size, ' ', [&] {
            out_.append(numeral.sign).append(numeral.prefix);
            if (zeros > 0) out_.appendRepeated('0', zeros);
            out_ += numeral.digits;
        });
    }

    int PutDigits(const Specifier& spec, bool negative, std::span<char> digits) {
        // Only the unlimited size gets here with a negative number: "%llu" of -1 fails, while "%u"
        // prints 4294967295.
        if (negative && spec.conversion == 'u') return FailFormat("BADUNSIGNED", "unsigned bignum format is invalid");
        if (spec.conversion == 'X') ToUpperDigits(digits);
        bool isSigned = spec.conversion == 'd' || spec.size == IntegerSize::Unlimited;
        // The digits have no leading zeros, so a first digit of 0 means that the number is zero.
        Numeral numeral{
            isSigned ? spec.sign(negative) : "", spec.radixPrefix(digits[0] == '0'), {digits.data(), digits.size()}};
        // A precision overrides zero filling: "%08.3d" of 5 gives "005" after five spaces, while
        // "%+06d" of 42 gives "+00042".
        if (spec.precision >= 0) return PutNumeral(spec, numeral, spec.precision - SizeOf(digits));
        return PutNumeral(spec, numeral, spec.zeroFill ? spec.width - numeral.size() : 0);
    }

    int PutBigInteger(const Specifier& spec, Kob_Obj* argument) {
        auto big = GetBigInt(interp_, argument);
        if (!big) return KOB_ERROR;
        // Read before the number is moved from below, where it also serves as the offset that
        // drops the minus sign.
        bool negative = big->isNegative();
        DString digits;
        if (spec.bitsPerDigit() > 0) {
            AppendMagnitude(digits, *big, spec.bitsPerDigit());
        } else {
            digits += Str(ObjRef(NewBignum(std::move(*big)))).substr(negative);
        }
        return PutDigits(spec, negative, {digits.data(), digits.view().size()});
    }

    int PutInteger(const Specifier& spec, Kob_Obj* argument) {
        bool unlimited = spec.size == IntegerSize::Unlimited;
        // Read as an integer only: text read as some other number would be left a double, and fail as one.
        if (unlimited && !IsInt(argument) && !GetWide(nullptr, argument)) return PutBigInteger(spec, argument);
        Kob_WideInt number;
        if (KobGetWideBitsFromObj(interp_, argument, &number) != KOB_OK) return KOB_ERROR;

        int unusedBits = spec.size == IntegerSize::Short ? 48 : spec.size == IntegerSize::Normal ? 32 : 0;
        // Shifting the wanted bits to the top drops the others and puts the narrow sign bit at bit
        // 63. "%hd" of 40000 is thus negative, and its magnitude is 65536 - 40000, giving
        // "-25536".
        Kob_WideUInt bits = static_cast<Kob_WideUInt>(number) << unusedBits;
        bool negative = (spec.conversion == 'd' || unlimited) && static_cast<Kob_WideInt>(bits) < 0;
        Kob_WideUInt magnitude = (negative ? -bits : bits) >> unusedBits;

        // Room for 64 binary digits, the longest case; sign and prefix are kept apart.
        char digits[64];
        int radix = spec.bitsPerDigit() > 0 ? 1 << spec.bitsPerDigit() : 10;
        return PutDigits(spec, negative, {digits, std::to_chars(digits, std::end(digits), magnitude, radix).ptr});
    }

    int PutReal(const Specifier& spec, Kob_Obj* argument) {
        constexpr int kDefaultPrecision = 6, kMaxQuickPrecision = 100;
        auto number = GetDouble(interp_, argument);
        if (!number) return KOB_ERROR;
        bool isPlain = spec.conversion == 'f' || spec.conversion == 'e' || spec.conversion == 'g';
        if (!isPlain || spec.alternate || spec.precision > kMaxQuickPrecision || !std::isfinite(*number)) {
            return PutRealThroughLibrary(spec, *number);
        }

        using enum std::chars_format;
        // The longest fixed text has 309 digits, a point and 100 decimals, which fits in 420, so
        // std::to_chars does not run out of room.
        char digits[kRealRoom + kMaxQuickPrecision];
        auto style = spec.conversion == 'f' ? fixed : spec.conversion == 'e' ? scientific : general;
        int precision = spec.precision < 0 ? kDefaultPrecision : static_cast<int>(spec.precision);
        char* end = std::to_chars(digits, std::end(digits), std::fabs(*number), style, precision).ptr;
        // signbit, unlike a comparison with zero, keeps the minus of -0.0.
        Numeral numeral{spec.sign(std::signbit(*number)), "", {digits, end}};
        return PutNumeral(spec, numeral, spec.zeroFill && !spec.leftAligned ? spec.width - numeral.size() : 0);
    }

    int PutRealThroughLibrary(const Specifier& spec, double number) {
        Kob_WideInt size = std::max<Kob_WideInt>(kRealRoom, spec.width);
        if (spec.precision > KOB_SIZE_MAX - size) return FailOverflow();
        size += std::max<Kob_WideInt>(spec.precision, 0) + 1;
        HeapBlock<char> buffer(static_cast<char*>(Kob_AttemptAlloc(static_cast<size_t>(size))));
        if (!buffer) return FailOverflow();

        // Width and precision are passed through "*.*". A precision of -1 counts as omitted there,
        // so the library uses its default.
        std::string format = StrFormat("%%%s%s%s%s%s*.*%c", spec.leftAligned ? "-" : "", spec.alternate ? "#" : "",
                                       spec.zeroFill ? "0" : "", spec.spaceForSign ? " " : "",
                                       spec.alwaysSign ? "+" : "", spec.conversion);
        int length = snprintf(buffer.get(), static_cast<size_t>(size), format.c_str(), static_cast<int>(spec.width),
                              static_cast<int>(spec.precision), number);
        if (length < 0 || !HasRoom(length)) return FailOverflow();
        // Leaves the hexadecimal digits in upper case but not the markers: "0X1.8P+1" becomes
        // "0x1.8p+1".
        if (spec.conversion == 'A') {
            std::replace(buffer.get(), buffer.get() + length, 'X', 'x');
            std::replace(buffer.get(), buffer.get() + length, 'P', 'p');
        }
        out_ += TextView(buffer.get(), length);
        return KOB_OK;
    }

    // Enough for any double, apart from the digits that the precision asks for.
    static constexpr int kRealRoom = 320;

    Kob_Interp* interp_;
    ObjSpan arguments_;
    Kob_Size limit_;
    const char* next_ = nullptr;
    Kob_WideInt index_ = 0;
    Addressing addressing_ = Addressing::Unknown;
    DString out_;
};

}  // namespace

Kob_Obj* Kob_Format(Kob_Interp* interp, const char* format, Kob_Size objc, Kob_Obj* const objv[]) {
    Formatter formatter(interp, ObjSpan(objv, objc), kMaxTextLength);
    return formatter.run(format) == KOB_OK ? formatter.text().toObj() : nullptr;
}

int Kob_AppendFormatToObj(Kob_Interp* interp, Kob_Obj* value, const char* format, Kob_Size objc,
                          Kob_Obj* const objv[]) {
    RequireUnshared(value, "Kob_AppendFormatToObj");
    // The limit is what the value's present text leaves free, so the joined text stays within
    // kMaxTextLength.
    Formatter formatter(interp, ObjSpan(objv, objc), kMaxTextLength - SizeOf(Str(value)));
    if (formatter.run(format) != KOB_OK) return KOB_ERROR;
    Append(value, formatter.text());
    return KOB_OK;
}
