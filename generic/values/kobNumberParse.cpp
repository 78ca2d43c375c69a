// The syntax of numbers. A scanner first finds the longest number and its kind; only then is its value worked out.

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>

#include "base/kobDString.h"
#include "base/kobUtf.h"
#include "values/kobDictObj.h"
#include "values/kobListObj.h"
#include "values/kobNumberObj.h"
#include "values/kobNumberText.h"

namespace {

// Turns a text into an int, a double or a bignum. KobParseNumber tries a quick path for plain
// decimals, and otherwise a NumberScanner walks the text and fills a Numeral with the sign, kind,
// radix and a view of the digits. StoreNumber then works out the number from that view, so the
// text must outlive the scan. Nothing is stored unless the syntax was accepted, so a failed parse
// leaves the value's internal form alone.
struct Numeral {
    enum class Kind { Integer, Real, Infinity, NaN };

    Kind kind = Kind::Integer;
    bool negative = false;
    int radix = 10;
    std::string_view digits;  // without sign or prefix, but with any underscores, point and exponent
    uint64_t payload = 0;     // of a NaN
};

// Optional parts that turn out incomplete are given back: "12e+" is read as 12, with the position
// left at the "e". Call scan() once, and use the numeral only if it succeeded.
class NumberScanner {
public:
    // A null end means that the text runs to its NUL.
    NumberScanner(const char* text, const char* end, int flags) : position_(text), end_(end), flags_(flags) {}

    bool scan() {
        SkipOuterSpace();
        numeral_.negative = Peek() == '-';
        SkipSign();
        if (!ScanUnsigned()) return false;
        SkipOuterSpace();
        return true;
    }

    const Numeral& numeral() const { return numeral_; }
    const char* position() const { return position_; }
    // NOLINTNEXTLINE(clang-analyzer-core.NullDereference): the text is never null
    bool atEnd() const { return end_ ? position_ == end_ : *position_ == '\0'; }

private:
    // Only ever asked about a place that the bytes before it have led to, so it never passes the end.
    char At(const char* place) const { return place == end_ ? '\0' : *place; }
    char Peek() const { return At(position_); }
    // True if any one of several flags is set.
    bool Has(int flag) const { return flags_ & flag; }

    // Steps forward only on a match. The NUL that stands for the end matches no letter.
    bool Skip(char lowerCase) { return AsciiToLower(Peek()) == lowerCase && (++position_, true); }
    void SkipSign() { position_ += Peek() == '+' || Peek() == '-'; }
    void SkipSpace() {
        while (KobIsSpaceChar(Peek())) position_++;
    }
    void SkipOuterSpace() {
        if (!Has(KOB_PARSE_NO_WHITESPACE)) SkipSpace();
    }

    // All or nothing: after "in" the position returns to the "i".
    bool SkipWord(std::string_view word) {
        const char* start = position_;
        if (std::all_of(word.begin(), word.end(), [&](char letter) { return Skip(letter); })) return true;
        position_ = start;
        return false;
    }

    // Digits with underscores between them; false when there is none.
    bool SkipDigits(int radix) {
        // `next` looks ahead over underscores, while the position moves only past digits. So
        // "1_000" is taken whole, "12_" ends after the 2, and "_1" has no digits.
        const char* start = position_;
        for (const char* next = start; DigitValue(At(next)) < radix;) {
            position_ = ++next;
            while (At(next) == '_' && !Has(KOB_PARSE_NO_UNDERSCORE)) next++;
        }
        return position_ != start;
    }

    // With KOB_PARSE_SCAN_PREFIXES a leading 0 means octal, so "017" is 15; without it, it is 17.
    int ImpliedRadix() const {
        if (Has(KOB_PARSE_DECIMAL_ONLY)) return 10;
        if (Has(KOB_PARSE_HEXADECIMAL_ONLY)) return 16;
        if (Has(KOB_PARSE_BINARY_ONLY)) return 2;
        return Has(KOB_PARSE_OCTAL_ONLY) || (Has(KOB_PARSE_SCAN_PREFIXES) && Peek() == '0') ? 8 : 10;
    }

    // The radix that a letter after a leading 0 announces, where the flags allow it; else 0.
    int PrefixRadix(char letter) const {
        // Under these flags only "x" announces a radix. In base 16, "0b1" is simply the digits 0,
        // b and 1, that is 177.
        constexpr int kOwnDigits = KOB_PARSE_HEXADECIMAL_ONLY | KOB_PARSE_SCAN_PREFIXES;
        if (Has(KOB_PARSE_DECIMAL_ONLY)) return 0;
        switch (AsciiToLower(letter)) {
            case 'x': return Has(KOB_PARSE_OCTAL_ONLY | KOB_PARSE_BINARY_ONLY) ? 0 : 16;
            case 'b': return Has(kOwnDigits | KOB_PARSE_OCTAL_ONLY) ? 0 : 2;
            case 'o': return Has(kOwnDigits | KOB_PARSE_BINARY_ONLY) ? 0 : 8;
            case 'd': return Has(kOwnDigits | KOB_PARSE_BINARY_ONLY) ? 0 : 10;
            default: return 0;
        }
    }

    bool ScanUnsigned() {
        int announced = Peek() == '0' ? PrefixRadix(At(position_ + 1)) : 0;
        // The letter counts only if a digit of its radix follows; "0xz" is the number 0, ending
        // before the "x".
        bool prefixed = announced && DigitValue(At(position_ + 2)) < announced;
        numeral_.radix = prefixed ? announced : ImpliedRadix();
        if (prefixed) position_ += 2;

        const char* start = position_;
        bool found = SkipDigits(numeral_.radix);
        // A number with a radix prefix has no fraction or exponent, so "0d1.5" ends before the
        // point.
        if (!prefixed && numeral_.radix == 10 && !Has(KOB_PARSE_INTEGER_ONLY)) {
            if (!found && Peek() != '.') return ScanInfinity() || ScanNaN();
            found = ScanFractionAndExponent(found);
        }
        numeral_.digits = {start, position_};
        return found;
    }

    bool ScanFractionAndExponent(bool hasWholePart) {
        if (Skip('.')) {
            // "5." and ".5" are numbers, but a point alone is not.
            if (!SkipDigits(10) && !hasWholePart) return false;
            numeral_.kind = Numeral::Kind::Real;
        }
        const char* accepted = position_;
        if (!Skip('e')) return true;
        SkipSign();
        if (SkipDigits(10)) {
            numeral_.kind = Numeral::Kind::Real;
        } else {
            // Without digits the "e" is not part of the number, and "2e" remains the integer 2.
            position_ = accepted;
        }
        return true;
    }

    bool ScanInfinity() {
        if (!SkipWord("inf")) return false;
        // The rest of the word is optional; "infin" ends after "inf".
        SkipWord("inity");
        numeral_.kind = Numeral::Kind::Infinity;
        return true;
    }

    bool ScanNaN() {
        if (!SkipWord("nan")) return false;
        numeral_.kind = Numeral::Kind::NaN;
        const char* accepted = position_;
        // A malformed payload is no error: the result is a plain NaN that ends before the
        // parenthesis.
        if (!ScanPayload()) position_ = accepted;
        return true;
    }

    bool ScanPayload() {
        // 13 hexadecimal digits are 52 bits, the whole fraction of a double. A 14th makes the
        // payload malformed.
        constexpr int kMaxDigits = 13;
        if (!Skip('(')) return false;
        uint64_t payload = 0;
        int count = 0;
        for (SkipSpace(); count < kMaxDigits && DigitValue(Peek()) < 16; count++, SkipSpace()) {
            payload = payload << 4 | static_cast<uint64_t>(DigitValue(*position_++));
        }
        if (count == 0 || !Skip(')')) return false;
        numeral_.payload = payload;
        return true;
    }

    const char* position_;
    const char* end_;
    int flags_;
    Numeral numeral_;
};

std::optional<Kob_WideInt> WideValue(const Numeral& numeral) {
    uint64_t magnitude = 0;
    for (char digit : numeral.digits) {
        if (digit == '_') continue;
        if (__builtin_mul_overflow(magnitude, numeral.radix, &magnitude)) return std::nullopt;
        if (__builtin_add_overflow(magnitude, DigitValue(digit), &magnitude)) return std::nullopt;
    }
    // A negative number may reach 2^63, one more than a positive one.
    if (magnitude > uint64_t{INT64_MAX} + numeral.negative) return std::nullopt;
    // Negating while unsigned avoids the overflow that 2^63 would cause as a signed number.
    return static_cast<Kob_WideInt>(numeral.negative ? 0 - magnitude : magnitude);
}

// Takes in as many digits at a time as one multiplication allows.
BigInt BigValue(const Numeral& numeral) {
    BigInt big;
    auto radix = static_cast<mp_digit>(numeral.radix);
    for (auto next = numeral.digits.begin(); next != numeral.digits.end();) {
        mp_digit scale = 1;
        mp_digit chunk = 0;
        // The limit keeps `scale` and `chunk` within one mp_digit; with 60-bit digits that is 18
        // decimal digits a round. A shorter last round has a smaller scale, so the digits still
        // line up.
        for (; next != numeral.digits.end() && scale <= MP_MASK / radix; next++) {
            if (*next == '_') continue;
            scale *= radix;
            chunk = chunk * radix + static_cast<mp_digit>(DigitValue(*next));
        }
        CheckMp(mp_mul_d(big, scale, big));
        CheckMp(mp_add_d(big, chunk, big));
    }
    if (numeral.negative) CheckMp(mp_neg(big, big));
    return big;
}

// For a number beyond the range of doubles: whether it lies above it rather than below.
bool IsHuge(std::string_view text) {
    std::string_view mantissa = text.substr(0, text.find_first_of("eE"));
    int64_t exponent = 0;
    for (char digit : text.substr(mantissa.size())) {
        // The cap keeps an absurdly long exponent from overflowing.
        if (IsAsciiDigit(digit)) exponent = std::min<int64_t>(exponent * 10 + DigitValue(digit), UINT32_MAX);
    }
    auto point = static_cast<int64_t>(std::min(mantissa.find('.'), mantissa.size()));
    auto firstDigit = static_cast<int64_t>(mantissa.find_first_not_of("0."));
    // Estimates the power of ten: "123e400" gives 3 - 0 + 400, which is huge, and "0.001e-400"
    // gives 1 - 4 - 400, which is tiny. A "-" can only belong to the exponent, as the sign is not
    // among the digits.
    return point - firstDigit + (text.find('-') == text.npos ? exponent : -exponent) > 0;
}

double RealMagnitude(std::string_view text) {
    // Declared out here because `text` may become a view of it. std::from_chars would stop at an
    // underscore.
    DString plain;
    if (text.find('_') != text.npos) {
        for (char ch : text) {
            if (ch != '_') plain += ch;
        }
        text = plain;
    }
    double value = 0;
    if (std::from_chars(text.data(), text.data() + text.size(), value).ec == std::errc()) return value;
    // Out of range, from_chars leaves `value` unset and doesn't tell which way, so the text
    // decides between infinity and 0.
    return IsHuge(text) ? HUGE_VAL : 0;
}

double DoubleValue(const Numeral& numeral) {
    // The top fraction bit is set, so even a payload of 0 gives a NaN and not infinity.
    constexpr uint64_t kQuietNaN = 0x7FF8000000000000;
    double magnitude = HUGE_VAL;
    if (numeral.kind == Numeral::Kind::Real) magnitude = RealMagnitude(numeral.digits);
    if (numeral.kind == Numeral::Kind::NaN) magnitude = std::bit_cast<double>(kQuietNaN | numeral.payload);
    // Negation flips the sign bit, so "-0.0" stays a negative zero.
    return numeral.negative ? -magnitude : magnitude;
}

void StoreNumber(Kob_Obj* obj, Kob_WideInt wide) {
    DropInternalRep(obj);
    obj->internalRep.wideValue = wide;
    obj->typePtr = &kobIntType;
}

// The digits are usually a view of the value's own text, which dropping the internal form leaves
// in place.
void StoreNumber(Kob_Obj* obj, const Numeral& numeral) {
    if (numeral.kind != Numeral::Kind::Integer) {
        DropInternalRep(obj);
        obj->internalRep.doubleValue = DoubleValue(numeral);
        obj->typePtr = &kobDoubleType;
    } else if (auto wide = WideValue(numeral)) {
        StoreNumber(obj, *wide);
    } else {
        DropInternalRep(obj);
        KobSetBignumInternalRep(obj, BigValue(numeral));
    }
}

// Known without generating a text that may be very long.
bool CannotBeNumber(const Kob_Obj* obj) { return IsDict(obj) || (IsList(obj) && ElementsOf(obj).size() != 1); }

}  // namespace

int KobParseNumber(Kob_Interp* interp, Kob_Obj* obj, const char* expected, const char* text, Kob_Size length,
                   const char** end, int flags) {
    if (!text) {
        // The shortcut is skipped when a message must quote the text, or when `end` is wanted,
        // since a list such as "1 2" does begin with a number.
        if (!interp && !end && CannotBeNumber(obj)) return KOB_ERROR;
        text = CStr(obj);
        if (length < 0 || length > obj->length) length = obj->length;
    }
    if (auto wide = length >= 0 ? PlainDecimal({text, static_cast<size_t>(length)}, flags) : std::nullopt) {
        if (end) *end = text + length;
        if (obj) StoreNumber(obj, *wide);
        return KOB_OK;
    }
    NumberScanner scanner(text, length < 0 ? nullptr : text + length, flags);
    bool found = scanner.scan();
    if (end) *end = scanner.position();
    // Without `end` the whole text must be the number: "12ab" fails, while with `end` it gives 12
    // and points at the "a".
    if (!found || !(end || scanner.atEnd())) {
        if (!interp) return KOB_ERROR;
        return Fail(interp, {"KOB", "VALUE", "NUMBER"}, "expected %s but got \"%.50s\"", expected,
                    TextView(text, length));
    }
    if (obj) StoreNumber(obj, scanner.numeral());
    return KOB_OK;
}
