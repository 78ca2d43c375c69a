// Character classes and case. Code points that behave alike form a group, found through two levels of tables.

#include "base/kobUnicode.h"

namespace {

// The general categories, by their standard names.
// clang-format off
enum Category : uint8_t {
    // The order fixes each value, which serves as a bit number in SetOf. There are 30 values, 0 to
    // 29, so a set fits in 32 bits.
    Cn, Lu, Ll, Lt, Lm, Lo, Mn, Mc, Me, Nd, Nl, No, Zs, Zl, Zp,
    Cc, Cf, Co, Cs, Pc, Pd, Ps, Pe, Pi, Pf, Po, Sm, Sc, Sk, So,
};
// clang-format on

struct Group {
    Category category;
    // This and the next two are distances to add, not code points, which lets many letters share a
    // group: -32 takes a to A and z to Z.
    int32_t toUpper;
    int32_t toLower;
    int32_t toTitle;
};

#include "base/kobUnicodeTables.inc"

// The tables are laid out for this size. Code point 0x41 (65) is entry 1 of page 2.
constexpr int kPageSize = 32;

template <class... Categories>
constexpr uint32_t SetOf(Categories... categories) {
    // Lu is 1 and Ll is 2, so SetOf(Lu, Ll) is binary 110.
    return ((1u << categories) | ...);
}

constexpr uint32_t kLetters = SetOf(Lu, Ll, Lt, Lm, Lo);
constexpr uint32_t kPunctuation = SetOf(Pc, Pd, Ps, Pe, Pi, Pf, Po);
constexpr uint32_t kSeparators = SetOf(Zs, Zl, Zp);
// Separators are left out, which is why a space counts as printable but not as graphic.
constexpr uint32_t kGraphic = kLetters | kPunctuation | SetOf(Mn, Mc, Me, Nd, Nl, No, Sm, Sc, Sk, So);

// Keeps 21 bits, so flags above them are dropped and a negative value turns positive: -1 becomes
// 0x1FFFFF, past the tables, and cannot index them.
constexpr Kob_UniChar Masked(Kob_UniChar ch) { return ch & 0x1FFFFF; }

constexpr bool IsBetween(Kob_UniChar ch, Kob_UniChar first, Kob_UniChar last) {
    return Masked(ch) >= first && Masked(ch) <= last;
}

const Group& GroupOf(Kob_UniChar ch) {
    ch = Masked(ch);
    return kGroups[ch < kUnicodeTableEnd ? kGroupMap[kPageMap[ch / kPageSize] + ch % kPageSize] : 0];
}

bool IsIn(Kob_UniChar ch, uint32_t categories) { return categories >> GroupOf(ch).category & 1; }

// Georgian capitals have no place in a word that starts with one.
Kob_UniChar ToLowerAfterTitle(Kob_UniChar ch) { return IsBetween(ch, 0x1C90, 0x1CBF) ? ch : ToLower(ch); }

template <auto map>
void MapOneInPlace(const char*& in, char*& out) {
    const char* source = in;
    Kob_UniChar mapped = map(NextChar(in));
    // A mapping that needs more bytes than were read is skipped and the old bytes stay, so `out`
    // never overtakes `in`. U+0250 takes two bytes and its capital U+2C6F three, so it is left
    // alone.
    if (KobUtfCharLength(mapped) <= in - source) {
        out = PutChar(out, mapped);
    } else {
        while (source < in) *out++ = *source++;
    }
}

template <auto mapFirst, auto mapRest = mapFirst>
Kob_Size MapInPlace(char* text) {
    const char* in = text;
    char* out = text;
    if (*in) MapOneInPlace<mapFirst>(in, out);
    while (*in) MapOneInPlace<mapRest>(in, out);
    *out = '\0';
    // May be less than the old length, as a mapped character can be shorter.
    return static_cast<Kob_Size>(out - text);
}

}  // namespace

Kob_UniChar Kob_UniCharToUpper(Kob_UniChar ch) { return Masked(ch) + GroupOf(ch).toUpper; }
Kob_UniChar Kob_UniCharToLower(Kob_UniChar ch) { return Masked(ch) + GroupOf(ch).toLower; }
Kob_UniChar Kob_UniCharToTitle(Kob_UniChar ch) { return Masked(ch) + GroupOf(ch).toTitle; }

Kob_Size Kob_UtfToUpper(char* text) { return MapInPlace<ToUpper>(text); }
Kob_Size Kob_UtfToLower(char* text) { return MapInPlace<ToLower>(text); }
// The whole text counts as one word: only its first character gets title case, even if spaces
// follow.
Kob_Size Kob_UtfToTitle(char* text) { return MapInPlace<Kob_UniCharToTitle, ToLowerAfterTitle>(text); }

int Kob_UniCharIsAlpha(Kob_UniChar ch) { return IsIn(ch, kLetters); }
int Kob_UniCharIsAlnum(Kob_UniChar ch) { return IsIn(ch, kLetters | SetOf(Nd)); }
int Kob_UniCharIsDigit(Kob_UniChar ch) { return IsIn(ch, SetOf(Nd)); }
int Kob_UniCharIsLower(Kob_UniChar ch) { return IsIn(ch, SetOf(Ll)); }
int Kob_UniCharIsUpper(Kob_UniChar ch) { return IsIn(ch, SetOf(Lu)); }
int Kob_UniCharIsWordChar(Kob_UniChar ch) { return IsIn(ch, kLetters | SetOf(Nd, Pc)); }
int Kob_UniCharIsPunct(Kob_UniChar ch) { return IsIn(ch, kPunctuation); }

// Beyond the tables lie only the tag characters, which are controls, and the variation selectors, which are marks.
int Kob_UniCharIsControl(Kob_UniChar ch) {
    // GroupOf puts these ranges in group 0, so they have to be tested by number.
    return IsIn(ch, SetOf(Cc, Cf)) || Masked(ch) == 0xE0001 || IsBetween(ch, 0xE0020, 0xE007F);
}

int Kob_UniCharIsGraph(Kob_UniChar ch) { return IsIn(ch, kGraphic) || IsBetween(ch, 0xE0100, 0xE01EF); }
int Kob_UniCharIsPrint(Kob_UniChar ch) { return Kob_UniCharIsGraph(ch) || IsIn(ch, kSeparators); }

int Kob_UniCharIsSpace(Kob_UniChar ch) {
    // By category these five are controls or format characters, which kSeparators alone would
    // miss.
    switch (Masked(ch)) {
        case 0x0085:
        case 0x180E:
        case 0x200B:
        case 0x2060:
        case 0xFEFF: return 1;
        default: return KobIsSpaceChar(Masked(ch)) || IsIn(ch, kSeparators);
    }
}
