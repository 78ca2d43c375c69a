// The number getters: their ranges, their messages, and what they accept as a truth value.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/runner/kobInterpFixture.h"
#include "values/kobListObj.h"
#include "values/kobNumberObj.h"

namespace {

using NumberGetters = InterpTest;

TEST_F(NumberGetters, KeepToTheirRanges) {
    // The int getter also takes unsigned 32-bit values and reinterprets them, so 4294967295 gives
    // -1, and one more is too large. The wide getter does no such thing at 64 bits:
    // 9223372036854775808 is refused there and fits only the unsigned one. A negative number given
    // to the unsigned getter is reported as the wrong kind, not as too large.
    struct {
        const char* text;
        const char* asInt;
        const char* asWide;
        const char* asUnsigned;
    } cases[] = {
        {"4294967295", "-1", "4294967295", "4294967295"},
        {"4294967296", "integer value too large to represent", "4294967296", "4294967296"},
        {"-2147483649", "integer value too large to represent", "-2147483649",
         "expected unsigned integer but got \"-2147483649\""},
        {"9223372036854775808", "integer value too large to represent", "integer value too large to represent",
         "9223372036854775808"},
        {"18446744073709551616", "integer value too large to represent", "integer value too large to represent",
         "integer value too large to represent"},
        {"-9223372036854775808", "integer value too large to represent", "-9223372036854775808",
         "expected unsigned integer but got \"-9223372036854775808\""},
        {"1.5", "expected integer but got \"1.5\"", "expected integer but got \"1.5\"",
         "expected integer but got \"1.5\""},
    };
    // The number is taken by reference because the getter fills it in within the same argument
    // list. It is read only after a success, when it has been set.
    auto answer = [&](int code, const auto& number) { return code == KOB_OK ? std::to_string(number) : Result(); };
    for (auto [text, asInt, asWide, asUnsigned] : cases) {
        int number;
        Kob_WideInt wide;
        Kob_WideUInt unsignedWide;
        EXPECT_EQ(answer(Kob_GetIntFromObj(interp, ObjRef(NewString(text)), &number), number), asInt) << text;
        EXPECT_EQ(answer(Kob_GetWideIntFromObj(interp, ObjRef(NewString(text)), &wide), wide), asWide) << text;
        EXPECT_EQ(answer(Kob_GetWideUIntFromObj(interp, ObjRef(NewString(text)), &unsignedWide), unsignedWide),
                  asUnsigned)
            << text;
    }
    double real;
    // Not a Number is refused even though the value already is a double. A number too large for a
    // double is no error, however, and reads as infinity.
    ObjRef notANumber(Kob_NewDoubleObj(NAN));
    EXPECT_EQ(Kob_GetDoubleFromObj(interp, notANumber, &real), KOB_ERROR);
    EXPECT_EQ(Result(), "floating point value is Not a Number");
    ASSERT_EQ(Kob_GetDoubleFromObj(interp, ObjRef(NewString("1e400")), &real), KOB_OK);
    EXPECT_EQ(real, INFINITY);
}

TEST_F(NumberGetters, ReadTruthFromWordsAndNumbers) {
    // Case is ignored, words may be shortened, and any number other than zero is true.
    for (auto [text, expected] : {std::pair{"Y", 1}, {"yE", 1}, {"OfF", 0}, {"tRuE", 1}, {"2", 1}, {"0.0", 0}}) {
        int truth = -5;
        EXPECT_EQ(Kob_GetBoolean(interp, text, &truth), KOB_OK) << text;
        EXPECT_EQ(truth, expected) << text;
    }
    // "o" could begin either "on" or "off", so it is refused, and a word may not run on past its
    // end.
    for (const char* refused : {"o", "tr1", "yess", ""}) {
        int truth;
        EXPECT_EQ(Kob_GetBoolean(interp, refused, &truth), KOB_ERROR) << refused;
        EXPECT_EQ(Result(), std::string("expected boolean value but got \"") + refused + "\"");
    }
    char small = 5;
    // With the flag, an empty text is a third answer, -1, beside true and false. The message for a
    // bad word then names the empty text as well.
    EXPECT_EQ(Kob_GetBool(interp, "", KOB_NULL_OK, &small), KOB_OK);
    EXPECT_EQ(small, -1);
    EXPECT_EQ(Kob_GetBool(interp, "x", KOB_NULL_OK | 1, &small), KOB_ERROR);
    EXPECT_EQ(Result(), "expected boolean value or \"\" but got \"x\"");

    ObjRef two(NewString("2"));
    // Conversion to the boolean type is stricter than the getter, which accepted "2" above. The
    // type cannot be found by name either, unlike the list type.
    EXPECT_EQ(Kob_ConvertToType(interp, two, &kobBooleanType), KOB_ERROR);
    EXPECT_EQ(Result(), "expected boolean value but got \"2\"");
    EXPECT_EQ(Kob_GetObjType("boolean"), nullptr);
    EXPECT_EQ(Kob_GetObjType("list"), &kobListType);
}

TEST_F(NumberGetters, SayWhenAListIsNoNumber) {
    void* number;
    int kind;
    // The braces make the text a list, and the message says so instead of quoting it.
    EXPECT_EQ(Kob_GetNumberFromObj(interp, ObjRef(NewString("{1 2}")), &number, &kind), KOB_ERROR);
    EXPECT_EQ(Result(), "expected number but got a list");
    ObjRef sixteen(NewString("0x10"));
    ASSERT_EQ(Kob_GetNumberFromObj(interp, sixteen, &number, &kind), KOB_OK);
    // The getter hands back an untyped pointer, and the kind tells what it points to. It has to be
    // known before the cast below.
    EXPECT_EQ(kind, KOB_NUMBER_INT);
    EXPECT_EQ(*static_cast<Kob_WideInt*>(number), 16);
}

}  // namespace
