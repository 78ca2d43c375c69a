// The buffer conversions, the registry, and the choice of the system encoding.
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/kobDString.h"
#include "encoding/kobEncoding.h"

namespace {

// The defaulted comparison checks the status, both counts and the text together, so one
// expectation covers a whole conversion.
struct Converted {
    int result, read, chars;
    std::string text;
    bool operator==(const Converted&) const = default;
};

// Every call is a new conversion with a fresh state. The room may not exceed the 64 bytes of the
// buffer.
Converted ToUtf(Kob_Encoding encoding, std::string_view bytes, int flags, int room = 64, int limit = 0) {
    char buffer[64];
    Kob_EncodingState state = 0;
    // The same field carries the limit in and the number of characters out.
    Converted out = {.chars = limit};
    int wrote;
    out.result = Kob_ExternalToUtf(nullptr, encoding, bytes.data(), SizeOf(bytes), flags | KOB_ENCODING_START, &state,
                                   buffer, room, &out.read, &wrote, &out.chars);
    // Uses the count of bytes written, because with KOB_ENCODING_NO_TERMINATE no zero byte ends
    // the text.
    out.text.assign(buffer, wrote);
    return out;
}

// Writes every byte as a two-byte character, and knows nothing of the character limit.
int Widen(void*, const char*, int srcLen, int, Kob_EncodingState*, char* dst, int dstLen, int* srcRead, int* dstWrote,
          int* dstChars) {
    int count = 0;
    // Asks for the room of the longest character although each one here takes only two bytes.
    for (; count < srcLen && dstLen - 2 * count >= KOB_UTF_MAX; count++)
        Kob_UniCharToUtf(0xE9, dst + ptrdiff_t{2} * count);
    *srcRead = *dstChars = count;
    *dstWrote = 2 * count;
    // Source bytes left over mean that the room ran out.
    return count < srcLen ? int{KOB_CONVERT_NOSPACE} : KOB_OK;
}

TEST(Conversion, StopsWhereTheSourceTheRoomOrTheLimitEnds) {
    Kob_Encoding utf8 = KobUtf8Encoding();
    std::string letters(40, 'a');
    // C3 begins a two-byte character. While more input may follow it is merely incomplete, but
    // with KOB_ENCODING_END it is an error; either way only the a before it counts as read.
    EXPECT_EQ(ToUtf(utf8, "a\xC3", 0), (Converted{KOB_CONVERT_MULTIBYTE, 1, 1, "a"}));
    EXPECT_EQ(ToUtf(utf8, "a\xC3", KOB_ENCODING_END), (Converted{KOB_CONVERT_SYNTAX, 1, 1, "a"}));
    // One of the seven bytes is kept for the closing zero, and writing stops once the longest
    // character might not fit. That allows three letters, and four when no zero is wanted.
    EXPECT_EQ(ToUtf(utf8, letters, 0, 7), (Converted{KOB_CONVERT_NOSPACE, 3, 3, "aaa"}));
    EXPECT_EQ(ToUtf(utf8, letters, KOB_ENCODING_NO_TERMINATE, 7), (Converted{KOB_CONVERT_NOSPACE, 4, 4, "aaaa"}));
    // The limit counts characters, not bytes: é and a are two characters in three bytes. Stopping
    // there is a success, although input remains.
    EXPECT_EQ(ToUtf(utf8, "\xC3\xA9" + letters, KOB_ENCODING_CHAR_LIMIT, 64, 2), (Converted{KOB_OK, 3, 2,
                                                                                            "\xC3\xA9"
                                                                                            "a"}));
    // D83D is the first half of a surrogate pair whose second half is cut off after one byte, so
    // both parts stay unread and only the first two bytes are used.
    EXPECT_EQ(ToUtf(GetEncoding(nullptr, "utf-16be"), "\x01\x01\xD8\x3D\xDE", 0),
              (Converted{KOB_CONVERT_MULTIBYTE, 2, 1, "\xC4\x81"}));
    // The bytes pass unchanged although they are not valid UTF-8, but the same rule about room
    // applies.
    EXPECT_EQ(ToUtf(KobIdentityEncoding(), "\xFF\xFE\xFD", 0, 6), (Converted{KOB_CONVERT_NOSPACE, 2, 2, "\xFF\xFE"}));
}

TEST(Conversion, EndsExternalTextWithAWholeZeroUnit) {
    EncodingRef utf16 = GetEncoding(nullptr, "utf-16");
    // The filler shows whether the ending really writes both of its zero bytes.
    char buffer[4] = {'x', 'x', 'x', 'x'};
    // The zero unit of UTF-16 is two bytes long, so not even the ending fits into one byte.
    EXPECT_EQ(Kob_UtfToExternal(nullptr, utf16, "A", -1, 0, nullptr, buffer, 1, nullptr, nullptr, nullptr),
              KOB_CONVERT_NOSPACE);
    EXPECT_EQ(Kob_UtfToExternal(nullptr, utf16, "A", -1, 0, nullptr, buffer, 4, nullptr, nullptr, nullptr), KOB_OK);
    EXPECT_EQ(std::string(buffer, 4), std::string("A\0\0\0", 4));

    DString bytes, text;
    std::string letters(500, 'a');
    Kob_UtfToExternalDString(utf16, letters.c_str(), -1, bytes);
    // With length -1 the end is found by looking for a whole zero unit. Every letter here contains
    // one zero byte, so a search for a single one would stop within the first letter.
    EXPECT_EQ(Kob_ExternalToUtfDString(utf16, bytes.c_str(), -1, text), letters);
}

TEST(EncodingRegistry, ANewerEncodingTakesTheNameAndTheOlderWorksOn) {
    int freed = 0;
    Kob_EncodingType type = {"widen", Widen, Widen, [](void* count) { ++*static_cast<int*>(count); }, &freed, 1};
    // Both are created under the same name, and each reference takes over the one that its
    // creation returned.
    EncodingRef older = EncodingRef::Adopt(Kob_CreateEncoding(&type)),
                newer = EncodingRef::Adopt(Kob_CreateEncoding(&type));
    // Widen ignores the limit and would turn all five bytes into characters, so the cut to two is
    // made by the conversion call around it.
    EXPECT_EQ(ToUtf(older, "abcde", KOB_ENCODING_CHAR_LIMIT, 64, 2).text, "\xC3\xA9\xC3\xA9");

    // Releasing the older encoding must not remove the name, which belongs to the newer one by
    // now.
    older.reset();
    EXPECT_EQ(GetEncoding(nullptr, "widen").get(), newer.get());
    newer.reset();
    // The free procedure ran once for each encoding, and the name went with the last of them.
    EXPECT_EQ(freed, 2);
    EXPECT_FALSE(GetEncoding(nullptr, "widen"));
}

// Sets all three variables on every call, so nothing from the caller's environment or an earlier
// call shows through. The returned string is built before name is destroyed.
std::string EncodingFor(const char* all, const char* lang) {
    setenv("LC_ALL", all, 1);
    setenv("LC_CTYPE", "", 1);
    setenv("LANG", lang, 1);
    DString name;
    return Kob_GetEncodingNameFromEnvironment(name);
}

TEST(SystemEncoding, FollowsTheLocaleVariables) {
    EXPECT_EQ(EncodingFor("", "ja_JP.SJIS"), "shiftjis");
    // LC_ALL goes before LANG, and the part after the dot is turned into the library's own
    // spelling of the encoding.
    EXPECT_EQ(EncodingFor("de_DE.ISO-8859-15", "ja"), "iso8859-15");
    // The locale C settles the matter as well: LANG is not consulted, or the answer would be a
    // Japanese encoding.
    EXPECT_EQ(EncodingFor("C", "ja"), "cp437");
    EXPECT_EQ(EncodingFor("", ""), "cp437");
    EXPECT_EQ(EncodingFor("", "en_US.UTF-8"), "utf-8");
}

}  // namespace
