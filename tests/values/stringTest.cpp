/*
 * Exercises the string value type, which can hold its text as UTF-8 bytes, as code points or as
 * both, along with printf-style formatting and byte arrays. The tests mostly change a value
 * through one form and read it back through another, so a stale or badly converted form shows up
 * as a wrong result. ObjRef holds the values between calls, and the last test checks the heap
 * blocks behind the texts.
 */
#include <gtest/gtest.h>

#include <vector>

#include "base/kobAlloc.h"
#include "values/kobByteArray.h"
#include "values/kobNumberObj.h"
#include "values/kobStringOps.h"

namespace {

TEST(String, AsciiIsIndexedWithoutCodePoints) {
    ObjRef text(NewString("hello"));
    EXPECT_EQ(Kob_GetUniChar(text, 1), 'e');
    EXPECT_EQ(Kob_GetUniChar(text, 5), -1);
    EXPECT_EQ(Str(ObjRef(Kob_GetRange(text, 3, -1))), "lo");
    // Checked last because the index and range reads above are what could have built the code
    // point form.
    EXPECT_FALSE(HasCodePoints(text));
}

TEST(String, TakesItselfInEveryForm) {
    const Kob_UniChar chars[] = {0xE9, 'a', 0};
    ObjRef both(NewString("éa"));
    CodePointsOf(both);
    for (Kob_Obj* value :
         {NewString("éa"), Kob_NewUnicodeObj(chars, -1), NewByteArray("\xE9\x61"), both.releaseFresh()}) {
        ObjRef held(value);
        std::string expected = "éa";
        for (int i = 0; i < 8; i++) {
            // Source and destination are the same object, so growing the buffer may move the very
            // text being copied. Eight doublings turn 2 characters into 512, and the even index
            // 510 lands on é.
            Kob_AppendObjToObj(value, value);
            expected += expected;
        }
        EXPECT_EQ(Kob_GetUniChar(value, 510), 0xE9);
        EXPECT_EQ(Str(value), expected);
    }
}

TEST(String, AppendingRarelyMovesEitherForm) {
    ObjRef text(NewString("éé"));
    int moves = 0;
    for (int i = 0; i < 20000; i++) {
        const void* bytes = CStr(text);
        const void* chars = CodePointsOf(text).data();
        Append(text, "é");
        moves += (text->bytes != bytes) + (CodePointsOf(text).data() != chars);
    }
    // Both forms count towards the limit. Doubling would move each about 14 times on the way to
    // 20002 characters, while growth by a small fixed step would far exceed 60.
    EXPECT_LT(moves, 60);
}

TEST(String, AStrayContinuationByteStaysACharacter) {
    ObjRef lead(NewString("a\xC3")), stray(NewString("\xA9"));
    // C3 and A9 would decode as one é if the bytes were simply joined, giving 2 characters instead
    // of 3.
    EXPECT_EQ(CharLength(ObjRef(KobStringCat(nullptr, {{lead, stray}}, 0))), 3);
    Kob_AppendObjToObj(lead, stray);
    EXPECT_EQ(Str(lead), "aÃ©");
}

TEST(String, ALimitedAppendCutsBetweenCharacters) {
    struct {
        const char* text;
        Kob_Size limit;
        const char* ellipsis;
        const char* expected;
    } cases[] = {
        {"abcdefgh", 5, nullptr, "ab..."}, {"abcde", 5, nullptr, "abcde"}, {"aéébc", 5, nullptr, "a..."},
        {"abcdefgh", 2, nullptr, ".."},    {"abcdefgh", 3, "éé", "aé"},    {"abc", 0, nullptr, ""},
    };
    for (auto [text, limit, ellipsis, expected] : cases) {
        ObjRef value(NewObj());
        // The limit counts bytes and includes the ellipsis. "aéébc" has 7 bytes, so a limit of 5
        // leaves 2 beside the dots; "a" fits but half an é does not, giving "a...".
        Kob_AppendLimitedToObj(value, text, -1, limit, ellipsis);
        EXPECT_EQ(Str(value), expected);
    }
}

TEST(String, LengthIsSetInBytesOrInCodePoints) {
    const Kob_UniChar chars[] = {0x20AC, 0x1F600, 'x'};
    ObjRef value(Kob_NewUnicodeObj(chars, 3));
    Kob_SetObjLength(value, 2);
    EXPECT_EQ(Str(value), "€😀");
    // The compat calls count 😀 as two units, a surrogate pair, so range 1 to 2 covers it whole.
    EXPECT_EQ(Kob_GetCharLengthCompat(value), 3);
    EXPECT_EQ(Str(ObjRef(Kob_GetRangeCompat(value, 1, 2))), "😀");
    // This length counts bytes, unlike the 2 above: € fills all three.
    Kob_SetObjLength(value, 3);
    EXPECT_EQ(CharLength(value), 1);
    EXPECT_FALSE(Kob_AttemptSetObjLength(value, KOB_SIZE_MAX));
    EXPECT_EQ(Str(value), "€");
}

TEST(Printf, TurnsNativeArgumentsIntoValues) {
    auto text = [](Kob_Obj* value) { return std::string(Str(ObjRef(value))); };
    BigInt big(-255);
    EXPECT_EQ(text(Kob_ObjPrintf("%d%% %-4s|%*.2f %c", -7, "é", 6, 1.5, 0x20AC)), "-7% é   |  1.50 €");
    EXPECT_EQ(text(Kob_ObjPrintf("%llu %lld %x %Lx", UINT64_MAX, INT64_MIN, -1, big.get())),
              "18446744073709551615 -9223372036854775808 ffffffff -ff");
    // Precision counts bytes but never splits a character: 3 bytes of "a€" give only "a".
    EXPECT_EQ(text(Kob_ObjPrintf("%.4s|%.*s|%.3s", "a€€", 3, "a€", "\xA9xyz")), "a€|a|xy");
    EXPECT_EQ(text(Kob_ObjPrintf("%d %y", 1)), "Unable to format \"%d %y\" with supplied arguments: 1");
}

TEST(Printf, AFailureAppendsNothing) {
    ObjRef value(NewString("kept")), argument(NewString("x"));
    Kob_Obj* arguments[] = {argument, argument};
    // The %s succeeds before %d rejects "x", so partial output must be dropped.
    EXPECT_EQ(Kob_AppendFormatToObj(nullptr, value, "%s %d", 2, arguments), KOB_ERROR);
    EXPECT_EQ(Str(value), "kept");
}

TEST(ByteArray, ConvertsNoMoreThanItsNewLength) {
    ObjRef value(NewString("é€"));
    // € is above 0xFF and cannot become a byte, but a length of 1 never reaches it.
    EXPECT_EQ(Kob_SetByteArrayLength(value, 2), nullptr);
    EXPECT_EQ(*Kob_SetByteArrayLength(value, 1), 0xE9);

    ByteView view = *GetBytes(nullptr, value);
    KobAppendBytesToByteArray(value, reinterpret_cast<const unsigned char*>(""), 1);
    EXPECT_EQ(Str(value), "é\xC0\x80");
    EXPECT_EQ(view.chars(), "\xE9");
}

// Freed texts are kept for reuse; whatever block a text gets must hold it, and must stay the heap's to resize or free.
TEST(String, TextsFitTheBlocksTheyAreGiven) {
    for (int round = 0; round < 3; round++) {
        std::vector<ObjRef> texts;
        for (size_t length = 0; length < 300; length++) texts.emplace_back(NewString(std::string(length, 'x')));
        for (size_t length = 1; length < texts.size(); length++) {
            Kob_Obj* text = texts[length];
            ASSERT_GE(KobpBlockSize(text->bytes), length + 1);
            ASSERT_EQ(Str(text), std::string(length, 'x'));
        }
        for (size_t length = 0; length < texts.size(); length += 3) {
            char* bytes = std::exchange(texts[length]->bytes, nullptr);
            // The empty text is a shared constant, not a heap block.
            if (bytes != kobEmptyString) Kob_Free(bytes);
            Kob_InitStringRep(texts[length], "y", 1);
        }
        for (size_t length = 1; length < texts.size(); length += 3) Kob_SetObjLength(texts[length], 400);
    }
}

}  // namespace
