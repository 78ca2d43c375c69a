// Indices, word lookup, argument tables and the regular expressions that pass for glob patterns.
#include <gtest/gtest.h>

#include <vector>

#include "base/kobDString.h"
#include "base/kobGlob.h"
#include "tests/runner/kobInterpFixture.h"
#include "values/kobIndex.h"
#include "values/kobLookup.h"

namespace {

using Lookup = InterpTest;
using ArgvTable = InterpTest;

TEST(Index, ResolvesAgainstTheEnd) {
    // Everything is resolved with 9 as the last index. "end+1" is 10, the place just after the
    // last element, but "end+2" and beyond become INT64_MAX - 1. "end--2" subtracts minus two and
    // so lands there too. A plain number too large for 64 bits is clamped to INT64_MAX instead of
    // wrapping.
    struct {
        const char* text;
        Kob_WideInt expected;  // any index before the start is -1 here
    } cases[] = {
        {"end", 9},
        {"end-1", 8},
        {"end+1", 10},
        {"end+2", INT64_MAX - 1},
        {"3+2", 5},
        {"5-7", -1},
        {"-1", -1},
        {"end--2", INT64_MAX - 1},
        {" 4 ", 4},
        {"0x10", 16},
        {"end-10", -1},
        {"1_0", 10},
        {"99999999999999999999", INT64_MAX},
        {"-99999999999999999999", -1},
        {"end+9223372036854775807", INT64_MAX - 1},
        {"end+99999999999999999999", 10},
    };
    for (auto [text, expected] : cases) {
        Kob_WideInt index;
        ASSERT_EQ(KobParseIndex(nullptr, ObjRef(NewString(text)), 9, &index), KOB_OK) << text;
        // How far an index lies before the start is not fixed by this table: "5-7" and "end-10"
        // both count as -1.
        EXPECT_EQ(index < 0 ? -1 : index, expected) << text;
    }
    // Spaces are allowed around a plain number, as in " 4 " above, but not after "end" or inside
    // an expression.
    for (const char* bad : {"1.5", "e", "end+", "end ", "end- 1", "1 2", "", "x+1", "1+x"}) {
        Kob_WideInt index;
        EXPECT_EQ(KobParseIndex(nullptr, ObjRef(NewString(bad)), 9, &index), KOB_ERROR) << bad;
    }
    Kob_WideInt index;
    // When the last index is -1, "end" is itself -1, so an index before the start needs another
    // value to be told apart from it. Here that value is INT64_MIN.
    KobParseIndex(nullptr, ObjRef(NewString("-5")), -1, &index);
    EXPECT_EQ(index, INT64_MIN);
}

TEST(Index, NarrowsAndEncodes) {
    Kob_Size index;
    Kob_GetIntForIndex(nullptr, ObjRef(NewString("end")), -1, &index);
    EXPECT_EQ(index, -1);
    // A number beyond the narrower type is clamped to its maximum; it must not wrap round to a
    // small index that looks valid.
    Kob_GetIntForIndex(nullptr, ObjRef(NewString("9999999999")), 5, &index);
    EXPECT_EQ(index, KOB_SIZE_MAX);

    // The caller picks what stands for an index before the start or after the end. These two
    // values lie well away from the encodings expected below.
    constexpr int kBefore = -100, kAfter = -200;
    // An index from the start is encoded as itself, and "end-n" as -2 - n: "end" is -2 and "end-1"
    // is -3. Offsets too large for an int turn into one of the two markers.
    for (auto [text, expected] : {std::pair{"end", -2},
                                  {"end-1", -3},
                                  {"7", 7},
                                  {"-1", kBefore},
                                  {"end+1", kAfter},
                                  {"end-4294967296", kBefore},
                                  {"4294967296", kAfter}}) {
        EXPECT_EQ(EncodeIndex(nullptr, ObjRef(NewString(text)), kBefore, kAfter), expected) << text;
    }
    // Decoding adds the last index back: -3 means "end-1", so 9 gives 8. -12 means "end-10", which
    // falls before the start and gives -1.
    EXPECT_EQ(KobIndexDecode(-3, 9), 8);
    EXPECT_EQ(KobIndexDecode(-12, 9), -1);
}

TEST(Glob, TakesTheSimpleRegularExpressions) {
    // An unanchored side gets a star, and ".+" becomes "?" followed by "*". The exact flag says
    // that the glob can be compared as plain text. "a\*b" matches one text only, yet is not exact,
    // because its glob still holds a backslash; "a.b" needs none and is exact.
    struct {
        const char* expression;
        const char* glob;
        bool exact;
    } cases[] = {
        {"^abc$", "abc", true},      {"a.c", "*a?c*", false},       {"***=a*b", "*a\\*b*", false},
        {"^a\\*b$", "a\\*b", false}, {"^a\\.b$", "a.b", true},      {"^a.*$", "a*", false},
        {"x.+", "*x?*", false},      {"\\n\\B", "*\n\\\\*", false}, {"^a\\$", "a$*", false},
    };
    for (auto [expression, glob, exact] : cases) {
        DString pattern;
        // Beginning with the opposite value shows that the call really stores the flag.
        bool isExact = !exact;
        ASSERT_EQ(KobReToGlob(nullptr, expression, pattern, &isExact, nullptr), KOB_OK) << expression;
        EXPECT_EQ(View(pattern), glob) << expression;
        EXPECT_EQ(isExact, exact) << expression;
    }
    for (const char* refused : {"a.*b.*c", "a^b", "a$b", "(a)", "a\\q", "a\\", "a|b", "a{2}"}) {
        DString pattern;
        EXPECT_EQ(KobReToGlob(nullptr, refused, pattern, nullptr, nullptr), KOB_ERROR) << refused;
        // A refusal must leave no half-built pattern behind.
        EXPECT_EQ(View(pattern), "");
    }
}

TEST_F(Lookup, MatchesWholeKeysFirstThenUniquePrefixes) {
    const char* keys[] = {"a", "ab", "apple", "apricot", "", nullptr};
    auto lookup = [&](const char* text, int flags = 0) {
        // The lookup walks an array that ends in a null key, and sizeof(char*) is the step from
        // one key to the next.
        int index = -5;
        int code = Kob_LookupIndex(interp, ObjRef(NewString(text)), keys, sizeof(char*), "option", flags, &index);
        return code == KOB_OK ? std::to_string(index) : Result();
    };
    // "a" begins four of the keys but equals the first, and a whole match wins. "app" fits only
    // "apple", so it gives 2, while "ap" also fits "apricot" and is ambiguous.
    EXPECT_EQ(lookup("a"), "0");
    EXPECT_EQ(lookup("app"), "2");
    EXPECT_EQ(lookup("app", KOB_INDEX_EXACT), "bad option \"app\": must be a, ab, apple, or apricot");
    EXPECT_EQ(lookup("ap"), "ambiguous option \"ap\": must be a, ab, apple, or apricot");
    EXPECT_EQ(lookup(""), "4");
    // The empty key is named in the message only when the flag permits an empty word; the other
    // messages leave it out.
    EXPECT_EQ(lookup("x", KOB_INDEX_NULL_OK), "bad option \"x\": must be a, ab, apple, apricot, or \"\"");

    const char* two[] = {"", "a", "b", nullptr};
    int index;
    Kob_LookupIndex(interp, ObjRef(NewString("x")), two, sizeof(char*), "thing", 0, &index);
    EXPECT_EQ(Result(), "bad thing \"x\": must be a or b");
    ObjRef options(Kob_GetReturnOptions(interp, KOB_ERROR));
    EXPECT_NE(Str(options).find("-errorcode {KOB LOOKUP INDEX thing x}"), std::string_view::npos);

    ObjRef empty(NewString(""));
    // From two + 1 on, the table has no empty key. With the flag, an empty word then succeeds with
    // -1 and keeps its text.
    ASSERT_EQ(Kob_LookupIndex(interp, empty, two + 1, sizeof(char*), "x", KOB_INDEX_NULL_OK, &index), KOB_OK);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(Str(empty), "");
    // Without the flag an empty word is a prefix of both keys and so ambiguous. With a single key
    // left it is refused all the same, not taken as a unique abbreviation.
    EXPECT_EQ(Kob_LookupIndex(interp, empty, two + 1, sizeof(char*), "x", 0, &index), KOB_ERROR);
    EXPECT_EQ(Result(), "ambiguous x \"\": must be a or b");
    EXPECT_EQ(Kob_LookupIndex(interp, empty, two + 2, sizeof(char*), "x", 0, &index), KOB_ERROR);
    EXPECT_EQ(Result(), "bad x \"\": must be b");
}

TEST_F(Lookup, AnAbbreviationRegeneratesAsItsKey) {
    const char* keys[] = {"string", "strong", nullptr};
    ObjRef word(NewString("stri"));
    int index;
    ASSERT_EQ(Kob_LookupIndex(interp, word, keys, sizeof(char*), "word", 0, &index), KOB_OK);
    EXPECT_EQ(Str(word), "stri");
    // The lookup leaves the word's text alone but remembers the key it matched. Once the text is
    // discarded, it is rebuilt from that key in full.
    Kob_InvalidateStringRep(word);
    EXPECT_EQ(Str(word), "string");
}

TEST_F(Lookup, CompletionCodesTakeWordsOrIntegers) {
    int code;
    // Integers outside the five named codes are accepted too, in any notation the integer parser
    // takes.
    for (auto [text, expected] : {std::pair{"break", 3}, {"7", 7}, {"0x10", 16}}) {
        ASSERT_EQ(KobGetCompletionCodeFromObj(interp, ObjRef(NewString(text)), &code), KOB_OK);
        EXPECT_EQ(code, expected);
    }
    EXPECT_EQ(KobGetCompletionCodeFromObj(interp, ObjRef(NewString("brk")), &code), KOB_ERROR);
    EXPECT_EQ(Result(), "bad completion code \"brk\": must be ok, error, return, break, continue, or an integer");
}

TEST_F(ArgvTable, ConsumesOptionsAndKeepsTheRest) {
    int flag = 0, number = 0;
    const char* text = nullptr;
    double real = 0;
    const Kob_ArgvInfo table[] = {
        {KOB_ARGV_CONSTANT, "-flag", reinterpret_cast<void*>(3), &flag, "sets it", nullptr},
        {KOB_ARGV_INT, "-number", nullptr, &number, "a number", nullptr},
        {KOB_ARGV_STRING, "-name", nullptr, &text, "a name", nullptr},
        {KOB_ARGV_FLOAT, "-real", nullptr, &real, "a real", nullptr},
        {KOB_ARGV_END, nullptr, nullptr, nullptr, nullptr, nullptr},
    };
    // These references keep the words alive after parsing, because leftOver still points to them.
    // The next parse clears them.
    std::vector<ObjRef> values;
    auto parse = [&](std::initializer_list<const char*> texts, Kob_Obj*** leftOver = nullptr) {
        values.clear();
        for (const char* word : texts) values.emplace_back(NewString(word));
        std::vector<Kob_Obj*> objv(values.begin(), values.end());
        // The count goes in as the number of words and comes out as the number left over.
        auto objc = SizeOf(objv);
        int code = Kob_ParseArgvTable(interp, table, &objc, objv.data(), leftOver);
        return code == KOB_OK ? std::to_string(objc) : Result();
    };

    Kob_Obj** leftOver;
    // The command name and "x" are left, hence 2. Options may be shortened while they stay unique:
    // "-num" is, but "-n" could also be "-name" and is refused below.
    EXPECT_EQ(parse({"cmd", "-f", "x", "-num", "12", "-name", "n", "-r", "2.5"}, &leftOver), "2");
    EXPECT_EQ(std::tuple(flag, number, std::string(text), real), std::tuple(3, 12, std::string("n"), 2.5));
    EXPECT_EQ(Str(leftOver[1]), "x");
    // The returned array ends in a null pointer and is freed by the caller.
    EXPECT_EQ(leftOver[2], nullptr);
    Kob_Free(leftOver);

    // With nowhere to put leftover words, a word that is no option becomes an error.
    EXPECT_EQ(parse({"cmd", "x"}), "unrecognized argument \"x\"");
    EXPECT_EQ(parse({"cmd", "-n"}), "ambiguous option \"-n\"");
    EXPECT_EQ(parse({"cmd", "-number"}), "\"-number\" option requires an additional argument");
    EXPECT_EQ(parse({"cmd", "-number", "z"}), "expected integer argument for \"-number\" but got \"z\"");
    EXPECT_EQ(parse({"cmd", "-real", "z"}), "expected floating-point argument for \"-real\" but got \"z\"");
}

}  // namespace
