// Hash tables, dynamic strings, UTF-8 and list text, as C callers see them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/kobAlloc.h"
#include "base/kobDString.h"
#include "base/kobFormat.h"
#include "base/kobGlob.h"
#include "base/kobHashTable.h"
#include "base/kobUnicode.h"
#include "base/kobUtf.h"
#include "values/kobObj.h"

namespace {

// Takes ownership of the block: the text is copied out before the block is freed, so the caller
// must not use the pointer again.
std::string TakeText(char* block) {
    std::string text(block);
    Kob_Free(block);
    return text;
}

std::string Hex(std::string_view bytes) {
    std::string hex;
    for (unsigned char byte : bytes) hex += StrFormat("%02x", byte);
    return hex;
}

TEST(HashTable, GrowsFourfoldAtThreeEntriesABucket) {
    Kob_HashTable table;
    Kob_InitHashTable(&table, KOB_ONE_WORD_KEYS);
    // The limit is three entries a bucket. Key 11 still fits the static buckets; key 12 moves the
    // table to 16 buckets with a new limit of 3 * 16 = 48, so key 48 takes it to 64.
    for (uintptr_t key = 1; key <= 48; key++) {
        int isNew;
        Kob_CreateHashEntry(&table, reinterpret_cast<void*>(key), &isNew);
        ASSERT_TRUE(isNew);
        if (key == 11) {
            EXPECT_EQ(table.buckets, table.staticBuckets);
        }
        if (key == 12) {
            EXPECT_EQ(std::tuple(table.numBuckets, table.mask, table.downShift, table.rebuildSize),
                      std::tuple(16, 15, 26, 48));
        }
    }
    EXPECT_EQ(table.numBuckets, 64);
    // Growth relinks the entries under a new mask, so keys added before either rebuild must still
    // be found.
    for (uintptr_t key = 1; key <= 48; key++) ASSERT_TRUE(Kob_FindHashEntry(&table, reinterpret_cast<void*>(key)));
    Kob_DeleteHashTable(&table);
    EXPECT_DEATH(Kob_FindHashEntry(&table, nullptr), "called Kob_FindHashEntry on deleted table");
}

TEST(HashTable, StringKeysHashByNineAndSurviveDeletionDuringASearch) {
    Kob_HashTable table;
    Kob_InitHashTable(&table, KOB_STRING_KEYS);
    int isNew;
    EXPECT_EQ(Kob_CreateHashEntry(&table, "", &isNew)->hash, 0u);
    // Each step multiplies the hash by 9 and adds the byte: "ab" gives 97 * 9 + 98 = 971 and "ba"
    // gives 98 * 9 + 97 = 979, so order counts.
    EXPECT_EQ(Kob_CreateHashEntry(&table, "ab", &isNew)->hash, 971u);
    EXPECT_EQ(Kob_CreateHashEntry(&table, "ba", &isNew)->hash, 979u);
    for (int i = 0; i < 30; i++) Kob_CreateHashEntry(&table, std::to_string(i).c_str(), &isNew);

    Kob_HashSearch search;
    int visited = 0;
    // The step to the next entry works from the search record alone, because the entry just
    // visited is already gone.
    for (Kob_HashEntry* entry = Kob_FirstHashEntry(&table, &search); entry; entry = Kob_NextHashEntry(&search)) {
        visited++;
        Kob_DeleteHashEntry(entry);
    }
    EXPECT_EQ(visited, 33);
    EXPECT_EQ(table.numEntries, 0);
    std::string stats = TakeText(Kob_HashStats(&table));
    // The 33 entries had passed the limit of 12 but not that of 48, and deleting them does not
    // shrink the table, hence 16 buckets. The average over no entries must come out as 0.0.
    EXPECT_EQ(stats.substr(0, stats.find('\n')), "0 entries in table, 16 buckets");
    EXPECT_TRUE(
        stats.ends_with("number of buckets with 10 or more entries: 0\naverage search distance for entry: 0.0"));
    Kob_DeleteHashTable(&table);
}

TEST(DString, GrowsByHalfAgainAndAppendsItsOwnText) {
    DString ds;
    std::string text(199, 'x');
    Kob_DStringAppend(ds, text.data(), 199);
    EXPECT_EQ(ds.get()->string, ds.get()->staticSpace);
    Kob_DStringAppend(ds, "y", 1);
    // The 200th character leaves no room in the static space for the terminating null. The new
    // block holds 200 bytes, half as many again and the null: 200 + 100 + 1 = 301.
    EXPECT_EQ(ds.get()->spaceAvl, 301);
    std::string expected = text + "y";
    for (int i = 0; i < 5; i++) {
        // The source lies in the buffer that is being extended. The fourth round takes the length
        // from 270 to 350, past the 301 bytes available, so the append must still find its source
        // when the buffer moves.
        Kob_DStringAppend(ds, ds.get()->string + 190, ds.get()->length - 190);
        expected += expected.substr(190);
    }
    EXPECT_EQ(View(ds), expected);
    Kob_DStringSetLength(ds, -5);
    EXPECT_EQ(ds.get()->length, 0);
}

TEST(DString, BuildsListText) {
    DString ds;
    for (const char* element : {"a", "b c", ""}) Kob_DStringAppendElement(ds, element);
    EXPECT_EQ(View(ds), "a {b c} {}");

    DString hashes;
    Kob_DStringAppendElement(hashes, "#x");
    Kob_DStringAppendElement(hashes, "#x");
    Kob_DStringStartSublist(hashes);
    Kob_DStringStartSublist(hashes);
    Kob_DStringAppendElement(hashes, "#y");
    Kob_DStringEndSublist(hashes);
    // A leading # is braced only in the first element of a list, where it could be read as a
    // comment; #y comes first in its sublist. Two sublists are opened and one is closed, so one
    // brace stays open.
    EXPECT_EQ(View(hashes), "{#x} #x {{{#y}}");

    DString large;
    Kob_DStringAppend(large, std::string(300, 'z').c_str(), -1);
    const char* block = large.get()->string;
    ObjRef value(Kob_DStringToObj(large));
    // Text too long for the static space is handed to the value without a copy, which the equal
    // pointers show, and the string is left empty.
    EXPECT_EQ(value->bytes, block);
    EXPECT_EQ(large.get()->length, 0);
}

TEST(Utf, DecodesTolerantly) {
    struct {
        std::string bytes;
        Kob_UniChar expected;
        int consumed;
    } cases[] = {
        {"\xC0\x80", 0, 2},
        {"\xC0\x81", 0xC0, 1},
        {"\x80", 0x20AC, 1},
        {"\x81", 0x81, 1},
        {"\xA0", 0xA0, 1},
        {"\xED\xA0\x80", 0xD800, 3},
        {"\xF4\x90\x80\x80", 0xF4, 1},
        {"\xF0\x9F\x98\x80", 0x1F600, 4},
        {"\xE0\x80\x80", 0xE0, 1},
        {"\xC1\xBF", 0xC1, 1},
    };
    // A malformed sequence yields its first byte and consumes only that, as the overlong C0 81 and
    // F4 90, which lies above 10FFFF, do. C0 80 is the accepted spelling of null, a surrogate
    // decodes as itself, and a stray 80 reads as in Windows-1252, the euro sign.
    for (const auto& [bytes, expected, consumed] : cases) {
        Kob_UniChar ch;
        EXPECT_EQ(Kob_UtfToUniChar(bytes.c_str(), &ch), consumed) << Hex(bytes);
        EXPECT_EQ(ch, expected) << Hex(bytes);
    }
    EXPECT_EQ(Kob_NumUtfChars("\xF0\x9F\x98\x80", 4), 1);
    EXPECT_EQ(Kob_NumUtfChars16("\xF0\x9F\x98\x80", 4), 2);
    // The cut-off sequence counts byte by byte: "a", F0 and 9F make 3.
    EXPECT_EQ(Kob_NumUtfChars("a\xF0\x9F", 3), 3);

    DString units;
    const uint16_t* pair = Kob_UtfToChar16DString("\xF0\x9F\x98\x80\xC3\xA9", -1, units);
    EXPECT_EQ(std::vector(pair, pair + 4), (std::vector<uint16_t>{0xD83D, 0xDE00, 0xE9, 0}));
}

TEST(Utf, StepsByCharacterOrByStrayByte) {
    // Offsets: "a" at 0, a two-byte character at 1, four stray trail bytes from 3 to 6, and an
    // incomplete sequence at 7. Forward, up to three stray trail bytes go in one step (3 to 6);
    // backward, they go singly (7 to 6).
    const char* text = "a\xC3\xA9\x80\x80\x80\x80\xE0\x80";
    EXPECT_EQ(Kob_UtfNext(text + 1) - text, 3);
    EXPECT_EQ(Kob_UtfNext(text + 3) - text, 6);
    EXPECT_EQ(Kob_UtfNext(text + 7) - text, 8);
    EXPECT_EQ(Kob_UtfPrev(text + 3, text) - text, 1);
    EXPECT_EQ(Kob_UtfPrev(text + 7, text) - text, 6);
    EXPECT_EQ(Kob_UtfPrev(text + 9, text) - text, 8);
    EXPECT_EQ(Kob_UtfPrev(text + 1, text), text);
}

TEST(Utf, EncodesAndJoinsSurrogates) {
    // Null takes two bytes, so encoded text holds no zero byte; values outside the Unicode range
    // become U+FFFD.
    for (auto [ch, expected] : {std::pair{0, "c080"}, {-5, "efbfbd"}, {0x110000, "efbfbd"}, {0x7F, "7f"}}) {
        char buffer[4];
        EXPECT_EQ(Hex({buffer, static_cast<size_t>(Kob_UniCharToUtf(ch, buffer))}), expected) << ch;
    }
    // Only a high surrogate followed by a low one is joined into four bytes. One without its
    // partner is encoded alone in three, also when the count ends right after it.
    const uint16_t pair[] = {0xD83D, 0xDE00}, lone[] = {0xD83D, 0x41}, last[] = {0xD83D};
    for (auto [units, count, expected] :
         {std::tuple{pair, 2, "f09f9880"}, {lone, 2, "eda0bd41"}, {last, 1, "eda0bd"}}) {
        DString ds;
        Kob_Char16ToUtfDString(units, count, ds);
        EXPECT_EQ(Hex(View(ds)), expected);
    }
}

TEST(Unicode, MapsCaseAndClassifiesByTheTables) {
    EXPECT_EQ(Kob_UniCharToUpper(0x01C5), 0x01C4);
    EXPECT_EQ(Kob_UniCharToLower(0x01C5), 0x01C6);
    EXPECT_EQ(Kob_UniCharToTitle(0x01C4), 0x01C5);
    EXPECT_EQ(Kob_UniCharToUpper(0x1E9E), 0x1E9E);
    EXPECT_EQ(Kob_UniCharToLower(0x1C89), 0x1C8A);  // new in Unicode 16
    EXPECT_TRUE(Kob_UniCharIsSpace(0xA0) && Kob_UniCharIsSpace(0x200B) && !Kob_UniCharIsSpace(0xE0020));
    EXPECT_TRUE(Kob_UniCharIsControl(0xE0020) && !Kob_UniCharIsControl('a'));

    std::string text = "hELLO \xE1\xB2\x90";
    // The text is converted in place and the returned length trims it. U+1C90 keeps its case
    // although letters after the first are lowered.
    text.resize(Kob_UtfToTitle(text.data()));
    EXPECT_EQ(text, "Hello \xE1\xB2\x90");
}

TEST(ListText, MergesAndConcatenates) {
    const char* hashes[] = {"#x", "#y"};
    EXPECT_EQ(TakeText(Kob_Merge(2, hashes)), "{#x} #y");
    const char* elements[] = {"a\\", "a}b", "a b", "a]b", ""};
    // Braces cannot protect a final backslash or an unbalanced brace, so those elements get
    // backslashes instead.
    EXPECT_EQ(TakeText(Kob_Merge(5, elements)), "a\\\\ a\\}b {a b} a\\]b {}");
    const char* pieces[] = {"  a  ", "b\\ ", ""};
    // Outer spaces are trimmed, but not one that a backslash escapes, and an empty piece adds no
    // separator.
    EXPECT_EQ(TakeText(Kob_Concat(3, pieces)), "a b\\ ");
    EXPECT_EQ(TakeText(Kob_Concat(0, nullptr)), "");
}

TEST(ListText, SplitsIntoOneBlock) {
    Kob_Size count;
    const char** elements;
    ASSERT_EQ(Kob_SplitList(nullptr, "a {b c} \"d e\" f\\x41", &count, &elements), KOB_OK);
    // The strings share one block with the pointer array, so they are copied before the single
    // free.
    std::vector<std::string> split(elements, elements + count);
    EXPECT_EQ(split, (std::vector<std::string>{"a", "b c", "d e", "fA"}));
    EXPECT_EQ(elements[count], nullptr);
    Kob_Free(elements);
    EXPECT_EQ(Kob_SplitList(nullptr, "{a}b", &count, &elements), KOB_ERROR);
}

TEST(Glob, FollowsTheClassAndEscapeRules) {
    struct {
        const char* text;
        const char* pattern;
        int nocase;
        int expected;
    } cases[] = {
        {"abc", "a*c", 0, 1}, {"ABC", "a?c", 1, 1},  {"b", "[c-a]", 0, 1}, {"a", "[ab", 0, 1}, {"x", "[ab", 0, 0},
        {"ab", "[ab", 0, 0},  {"a*", "a\\*", 0, 1},  {"ab", "a\\*", 0, 0}, {"a", "a\\", 0, 0}, {"", "*", 0, 1},
        {"É", "é", 1, 1},     {"abab", "*ab", 0, 1}, {"aba", "*ab", 0, 0}, {"]", "[]]", 0, 0},
    };
    // A reversed range works like a forward one, an unclosed class still matches one character,
    // and "[]" is an empty class that matches nothing. "abab" against "*ab" needs the star to try
    // again after the first "ab".
    for (auto [text, pattern, nocase, expected] : cases) {
        EXPECT_EQ(Kob_StringCaseMatch(text, pattern, nocase), expected) << text << " " << pattern;
    }
}

}  // namespace
