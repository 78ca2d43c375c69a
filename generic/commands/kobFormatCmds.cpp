// The format and scan commands. Scan first reads its whole format into directives, so that a faulty one stores nothing.
#include "commands/kobFormatCmds.h"

#include <algorithm>
#include <cstring>

#include "base/kobSmallVector.h"
#include "base/kobUtf.h"
#include "values/kobListOps.h"
#include "values/kobNumberObj.h"
#include "values/kobNumberText.h"

namespace {

// One below the largest size, so that a slot number plus one still fits. It bounds both field
// widths and, when no variables are given, positions.
constexpr Kob_Size kMaxWidth = KOB_SIZE_MAX - 1;
// Marks a conversion written with "*", whose value is read and dropped. Being negative, it can't
// collide with a slot and passes the test against the number of variables.
constexpr Kob_Size kSuppressed = -1;

// The result range of an integer conversion: 32 bits, 64 bits or no limit. FitInteger applies it.
enum class IntegerSize { Normal, Wide, Unlimited };

// A conversion, and the ordinary text of the format that comes before it. The last directive is only such a text.
struct Directive {
    // This and the set are views into the format string, which therefore has to outlive the
    // directives.
    std::string_view lead;
    Kob_UniChar conversion = 0;
    Kob_Size slot = kSuppressed;
    Kob_Size width = 0;  // none when 0
    IntegerSize size = IntegerSize::Normal;
    std::string_view set;  // between the brackets
};

using Directives = SmallVector<Directive>;

class FormatReader {
public:
    FormatReader(Kob_Interp* interp, const char* format, Kob_Size varCount)
        : interp_(interp), next_(format), varCount_(varCount) {}

    // Adds one directive per conversion and then one with conversion 0 for the trailing text, at
    // which the scanner stops. The slots can be checked only then, when all are known.
    int read(Directives& directives) {
        for (;;) {
            Directive& directive = directives.emplace_back();
            // A doubled percent sign stays doubled in the lead, and MatchLead reads it as one. The
            // format "a%%b%d" gives the lead "a%%b" with the conversion "d", then an empty last
            // directive.
            const char* lead = next_;
            while (*next_ && (*next_ != '%' || next_[1] == '%')) next_ += *next_ == '%' ? 2 : 1;
            directive.lead = {lead, next_};
            if (!Skip('%')) return CheckSlots();
            if (ReadSpecifier(directive) != KOB_OK) return KOB_ERROR;
        }
    }

    // Without variables this is one past the highest slot, so "%3$d" gives 3. It takes the last
    // slot as the highest, which holds only once read() has succeeded and so sorted them.
    Kob_Size slotCount() const { return varCount_ > 0 ? varCount_ : slots_.empty() ? 0 : slots_.back() + 1; }

private:
    template <class... Args>
    int Refuse(const char* code, Format<Args...> format, const Args&... args) {
        return Fail<Args...>(interp_, {"KOB", "FORMAT", code}, format, args...);
    }
    int RefusePosition() { return Refuse("INDEXRANGE", "\"%%n$\" argument index out of range"); }

    // Steps over the character if it is next. The terminating null never matches the characters
    // asked for, so this can't run past the end of the format.
    bool Skip(char ch) {
        bool present = *next_ == ch;
        next_ += present;
        return present;
    }

    // Looks ahead with a copy of the position, since digits are a position only if "$" follows. In
    // "%3$d" they give slot 2; in "%3d" they stay unread and become the width.
    int ReadSlot(Directive& directive) {
        const char* end = next_;
        Kob_WideInt position = ReadDecimal(end);
        bool positional = end > next_ && *end == '$';
        // The first slot settles which style the format uses. Suppressed conversions don't come
        // here, so they go with either style.
        if (!slots_.empty() && positional != positional_) {
            return Refuse("MIXEDSPECTYPES", "cannot mix \"%%\" and \"%%n$\" conversion specifiers");
        }
        positional_ = positional;
        if (positional) {
            if (position < 1 || position > (varCount_ > 0 ? varCount_ : kMaxWidth)) return RefusePosition();
            next_ = end + 1;
        }
        // Without positions, the number of slots handed out so far is the next one, giving 0, 1, 2
        // in order.
        directive.slot = positional ? static_cast<Kob_Size>(position - 1) : slots_.size();
        slots_.push_back(directive.slot);
        return KOB_OK;
    }

    IntegerSize ReadSize() {
        if (Skip('l')) return Skip('l') ? IntegerSize::Unlimited : IntegerSize::Wide;
        if (Skip('L') || Skip('j') || Skip('q')) return IntegerSize::Wide;
        // These modifiers are accepted and passed over, but change nothing, as integers of normal
        // size already cover them.
        Skip('h') || Skip('t') || Skip('z');
        return IntegerSize::Normal;
    }

    int ReadSpecifier(Directive& directive) {
        if (!Skip('*') && ReadSlot(directive) != KOB_OK) return KOB_ERROR;
        // Noted apart from the value, because a width of 0 means none. It lets "%0c" be refused
        // although its width is 0.
        bool hasWidth = IsAsciiDigit(*next_);
        Kob_WideInt width = ReadDecimal(next_);
        if (width > kMaxWidth)
            return Refuse("WIDTHLIMIT", "specified field width %llu exceeds limit %td.", width, kMaxWidth);
        directive.width = static_cast<Kob_Size>(width);
        directive.size = ReadSize();
        // Catches plain conversions that outnumber the variables: with one variable, the second
        // "%d" has slot 1. Positions were held to the range in ReadSlot.
        if (varCount_ > 0 && directive.slot >= varCount_) {
            return Refuse("FIELDVARMISMATCH", "different numbers of variable names and field specifiers");
        }
        directive.conversion = NextChar(next_);
        return CheckConversion(directive, hasWidth);
    }

    int CheckConversion(Directive& directive, bool hasWidth) {
        Kob_UniChar conversion = directive.conversion;
        // The views leave out the terminating null, so a format that ends right after "%" has
        // conversion 0 and is refused as a bad character. Conversion 0 is thereby left to the
        // final directive alone.
        auto isAmong = [&](std::u32string_view letters) { return letters.find(conversion) != letters.npos; };
        if (isAmong(U"diouxXbeEfgG")) return KOB_OK;
        if (!isAmong(U"csn[")) return Refuse("BADTYPE", "bad scan conversion character \"%c\"", conversion);
        if (conversion == 'c' && hasWidth)
            return Refuse("BADWIDTH", "field width may not be specified in %%c conversion");
        // Only "c", "s", "n" and "[" get this far. A modifier that leaves the size normal, such as
        // "h", goes unnoticed.
        if (directive.size != IntegerSize::Normal) {
            return Refuse("BADSIZE", "field size modifier may not be specified in %%%c conversion", conversion);
        }
        return conversion == '[' ? ReadSet(directive) : KOB_OK;
    }

    int ReadSet(Directive& directive) {
        // A "]" right at the start, or right after "^", belongs to the set: "[]a]" has the set
        // "]a", and "[^]]" has "^]". The "^" is kept in the set for SetContains to interpret.
        const char* start = next_;
        Skip('^');
        Skip(']');
        next_ += strcspn(next_, "]");
        directive.set = {start, next_};
        return Skip(']') ? KOB_OK : Refuse("BRACKET", "unmatched [ in format string");
    }

    // Without variables, positions may leave gaps.
    int CheckSlots() {
        // Sorting puts repeated slots next to each other: for 0, 0 the second is below the
        // expected 1 and is refused. With three variables, slots 0 and 2 stop at the gap with 1
        // expected, which is fewer than 3, so a variable is unassigned.
        std::ranges::sort(slots_);
        Kob_Size expected = 0;
        for (Kob_Size slot : slots_) {
            if (slot < expected) {
                return Refuse("POLYASSIGNED", "variable is assigned by multiple \"%%n$\" conversion specifiers");
            }
            if (slot > expected && varCount_ > 0) break;
            expected = slot + 1;
        }
        return expected < varCount_ ? Refuse("UNASSIGNED", "variable is not assigned by any conversion specifiers")
                                    : KOB_OK;
    }

    Kob_Interp* interp_;
    const char* next_;
    Kob_Size varCount_;
    bool positional_ = false;
    SmallVector<Kob_Size> slots_;
};

bool SetContains(std::string_view set, Kob_UniChar ch) {
    bool inverted = set.starts_with('^');
    // Adding the flag to the pointer steps over a leading "^".
    for (const char *next = set.data() + inverted, *end = set.data() + set.size(); next < end;) {
        Kob_UniChar first = NextChar(next, end);
        // A "-" makes a range only if something follows it, so in "a-" both characters stand for
        // themselves. The limits may come in either order: "z-a" matches the same as "a-z".
        Kob_UniChar last = end - next > 1 && *next == '-' ? NextChar(++next, end) : first;
        if (ch >= std::min(first, last) && ch <= std::max(first, last)) return !inverted;
    }
    return inverted;
}

// Relies on the conversion having passed CheckConversion, as strchr would also find a 0.
bool IsRealConversion(Kob_UniChar conversion) { return strchr("eEfgG", conversion); }

int NumberFlags(Kob_UniChar conversion) {
    // Convert has already passed any leading space, so the parser needn't accept it.
    int flags = KOB_PARSE_NO_WHITESPACE | KOB_PARSE_NO_UNDERSCORE;
    if (IsRealConversion(conversion)) return flags | KOB_PARSE_DECIMAL_ONLY;
    flags |= KOB_PARSE_INTEGER_ONLY;
    switch (conversion) {
        case 'i': return flags | KOB_PARSE_SCAN_PREFIXES;
        case 'o': return flags | KOB_PARSE_OCTAL_ONLY | KOB_PARSE_SCAN_PREFIXES;
        case 'b': return flags | KOB_PARSE_BINARY_ONLY;
        case 'x':
        case 'X': return flags | KOB_PARSE_HEXADECIMAL_ONLY;
        default: return flags | KOB_PARSE_DECIMAL_ONLY;
    }
}

// What an integer becomes at the size of its conversion; null after an error.
Kob_Obj* FitInteger(Kob_Interp* interp, const Directive& directive, Kob_Obj* number) {
    bool isUnsigned = directive.conversion == 'u';
    bool negative = IsInt(number) ? IntOf(number) < 0 : BignumOf(number).sign == MP_NEG;
    if (directive.size == IntegerSize::Normal) {
        // A value out of range becomes the nearest limit, so 5000000000 gives 2147483647. For "u"
        // the 32 bits are then read as unsigned, and -1 gives 4294967295.
        int narrow = GetInt(nullptr, number).value_or(negative ? INT32_MIN : INT32_MAX);
        return isUnsigned ? NewInt(static_cast<uint32_t>(narrow)) : NewInt(narrow);
    }
    if (directive.size == IntegerSize::Wide) {
        Kob_WideUInt bits;
        // An unsigned value above the signed range would be clamped by the steps below, so one
        // that fits 64 unsigned bits is returned first, as it is.
        if (isUnsigned && Kob_GetWideUIntFromObj(nullptr, number, &bits) == KOB_OK) return number;
        Kob_WideInt wide = GetWide(nullptr, number).value_or(negative ? INT64_MIN : INT64_MAX);
        return isUnsigned ? KobNewUIntObj(wide) : NewInt(wide);
    }
    // With no size limit there is no fixed number of bits in which to reread a negative value as
    // unsigned.
    if (isUnsigned && negative)
        return Fail(interp, {"KOB", "FORMAT", "BADUNSIGNED"}, "unsigned bignum scans are invalid");
    return number;
}

// Values wait here until the scan has ended, so an error during it leaves the variables untouched.
struct Stored {
    Kob_Size slot;
    ObjRef value;
};

class Scanner {
public:
    Scanner(Kob_Interp* interp, std::string_view input)
        : interp_(interp), start_(input.data()), next_(start_), end_(start_ + input.size()) {}

    int run(const Directives& directives) {
        for (const Directive& directive : directives) {
            // A mismatch in the text ends the scan but isn't an error; the values read so far
            // still count.
            if (!MatchLead(directive.lead) || !directive.conversion) break;
            ObjRef value = Convert(directive);
            if (!value) break;
            // Set for suppressed conversions too, so "%*d" that succeeds keeps the command from
            // reporting an input that ran out at once.
            converted_ = true;
            if (directive.slot != kSuppressed) values_.push_back({directive.slot, value});
        }
        // NewResultList walks the values in step with the slots, which positions in the format may
        // have put out of order.
        std::ranges::sort(values_, {}, &Stored::slot);
        return code_;
    }

    std::span<const Stored> values() const { return values_; }
    // Tells input that ended before the first conversion from input that didn't match. Scanning an
    // empty string for "%d" is the former; scanning "abc" is the latter and simply converts
    // nothing.
    bool ranOutAtOnce() const { return underflow_ && !converted_; }

private:
    bool HasInput() {
        underflow_ = next_ == end_;
        return !underflow_;
    }

    // Passes the characters that pass the test, but no more than a width other than 0.
    template <class Test>
    std::string_view TakeWhile(Kob_Size width, Test test) {
        // The width counts characters, not bytes. The position moves on only after a character
        // passes, so the one that fails stays for the next directive.
        const char* first = next_;
        for (Kob_Size count = 0; next_ < end_ && (width == 0 || count < width); count++) {
            const char* after = next_;
            if (!test(NextChar(after, end_))) break;
            next_ = after;
        }
        return {first, next_};
    }

    void SkipSpace() { TakeWhile(0, Kob_UniCharIsSpace); }

    bool MatchLead(std::string_view lead) {
        for (const char *position = lead.data(), *end = position + lead.size(); position < end;) {
            Kob_UniChar ch = NextChar(position, end);
            // Steps over the second half of a doubled percent sign, so that one is matched in the
            // input.
            if (ch == '%') position++;
            // Space in the format matches any amount of space in the input, including none, so it
            // can't fail.
            if (Kob_UniCharIsSpace(ch)) {
                SkipSpace();
            } else if (!HasInput() || NextChar(next_, end_) != ch) {
                return false;
            }
        }
        return true;
    }

    // Null ends the scan.
    ObjRef Convert(const Directive& directive) {
        // Gives the distance in bytes from the start of the input. It comes before the test for
        // remaining input because it reads nothing, and so works at the end as well.
        if (directive.conversion == 'n') return ObjRef(NewInt(next_ - start_));
        // "c" and "[" take space as ordinary input, so it must not be skipped for them.
        if (directive.conversion != 'c' && directive.conversion != '[') SkipSpace();
        if (!HasInput()) return {};
        if (directive.conversion == 'c') return ObjRef(NewInt(NextChar(next_, end_)));
        if (directive.conversion != 's' && directive.conversion != '[') return ConvertNumber(directive);

        std::string_view text = TakeWhile(directive.width, [&](Kob_UniChar ch) {
            return directive.conversion == 's' ? !Kob_UniCharIsSpace(ch) : SetContains(directive.set, ch);
        });
        // Matching no characters is a failure that ends the scan, not an empty value.
        return ObjRef(text.empty() ? nullptr : NewString(text));
    }

    ObjRef ConvertNumber(const Directive& directive) {
        auto length = static_cast<Kob_Size>(end_ - next_);
        // The parser sees no more than the width allows: "%2d" on "1234" reads 12 and leaves "34"
        // for the next directive.
        if (directive.width > 0) length = std::min(length, directive.width);
        ObjRef number(AllocObj(nullptr));
        const char* stop;
        if (KobParseNumber(nullptr, number, nullptr, next_, length, &stop, NumberFlags(directive.conversion)) !=
            KOB_OK) {
            // If the parser got to the end of what it was given, the input ran out; otherwise it
            // met something that isn't a number. The position stays where it was.
            underflow_ = stop == next_ + length;
            return {};
        }
        next_ = stop;
        if (IsRealConversion(directive.conversion)) {
            auto real = GetDouble(nullptr, number);
            return ObjRef(real ? NewDouble(*real) : nullptr);
        }
        ObjRef fitted(FitInteger(interp_, directive, number));
        // Separates this from other null results, which merely end the scan: here the whole
        // command fails, with the message FitInteger left.
        if (!fitted) code_ = KOB_ERROR;
        return fitted;
    }

    Kob_Interp* interp_;
    const char* start_;
    const char* next_;
    const char* end_;
    SmallVector<Stored> values_;
    bool converted_ = false;
    bool underflow_ = false;
    int code_ = KOB_OK;
};

// Slots the scan didn't reach, and gaps between positions, become empty strings: "%d %d" on "5"
// gives 5 and an empty element. The values must be sorted by slot. Null if the list couldn't be
// made.
Kob_Obj* NewResultList(Kob_Interp* interp, std::span<const Stored> values, Kob_Size slotCount) {
    Kob_Obj* list = NewListWithRoom(interp, slotCount);
    ObjRef empty(NewObj());
    auto next = values.begin();
    for (Kob_Size slot = 0; list && slot < slotCount; slot++) {
        ListAppend(list, next != values.end() && next->slot == slot ? next++->value : empty);
    }
    return list;
}

// A failure does not stop the rest, but the first one gives the message.
int SetVariables(Kob_Interp* interp, std::span<const Stored> values, ObjSpan names) {
    int code = KOB_OK;
    for (const auto& [slot, value] : values) {
        // The slot is a valid index here, since reading the format refused slots beyond the
        // variables.
        if (!Kob_SetVarByObjs(interp, names[slot], nullptr, value, code == KOB_OK ? KOB_LEAVE_ERR_MSG : 0))
            code = KOB_ERROR;
    }
    return code;
}

}  // namespace

int Kob_FormatObjCmd(void*, Kob_Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc < 2) return Usage(interp, 1, objv, "formatString ?arg ...?");
    return SucceedUnlessNull(interp, Kob_Format(interp, CStr(objv[1]), objc - 2, objv + 2));
}

int Kob_ScanObjCmd(void*, Kob_Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc < 3) return Usage(interp, 1, objv, "string format ?varName ...?");
    ObjSpan names(objv + 3, objc - 3);
    Directives directives;
    FormatReader reader(interp, CStr(objv[2]), SizeOf(names));
    if (reader.read(directives) != KOB_OK) return KOB_ERROR;
    // A single large position such as "%2000000000$d" asks for that many elements, so the count is
    // checked before the list is made.
    if (reader.slotCount() > LIST_MAX) return FailListTooLong(interp);

    Scanner scanner(interp, Str(objv[1]));
    if (scanner.run(directives) != KOB_OK) return KOB_ERROR;
    // Input that ended too soon gives -1 with variables and an empty list without, so a script can
    // tell it from a count of 0 or a list of empty elements.
    if (scanner.ranOutAtOnce()) return Succeed(interp, names.empty() ? NewList() : NewInt(-1));
    if (names.empty()) return SucceedUnlessNull(interp, NewResultList(interp, scanner.values(), reader.slotCount()));
    // Counts the stored values, so suppressed conversions are left out: "%*d %d" on "1 2" gives 1.
    return SetVariables(interp, scanner.values(), names) == KOB_OK ? Succeed(interp, scanner.values().size())
                                                                   : KOB_ERROR;
}
