/*
 * Checks that formatted text follows the types of its arguments, that shortening keeps characters
 * whole, and that one failure value converts to whichever failed result the calling function
 * returns.
 */
#include <gtest/gtest.h>

#include "values/kobOutcome.h"

TEST(Format, ArgumentsKeepTheirOwnWidth) {
    EXPECT_EQ(StrFormat("%td %zu %d", Kob_Size{-1}, size_t{1} << 40, UINT64_MAX),
              "-1 1099511627776 18446744073709551615");
    EXPECT_EQ(StrFormat("%x %06X %+d %*d%%", -1, 255, 3, 4, 7), "ffffffff 0000FF +3    7%");
    // 0.25 lies exactly between 0.2 and 0.3, so it rounds to the even digit.
    EXPECT_EQ(StrFormat("%.1f %g", 0.25, 1e10), "0.2 1e+10");
}

TEST(Format, TextIsNeverCutInsideACharacter) {
    EXPECT_EQ(StrFormat("[%-4s][%3s][%.*s]", "a", std::string("b"), 2, "a\xC3\xA9"), "[a   ][  b][a]");
    EXPECT_EQ(Elide("abc", 3), "abc");
    EXPECT_EQ(Elide("a\xF0\x9F\x98\x80", 4), "a...");
}

TEST(Failure, BecomesTheCallersOwnKindOfFailure) {
    EXPECT_EQ([]() -> int { return Fail(nullptr, "no"); }(), KOB_ERROR);
    EXPECT_FALSE([]() -> std::optional<int> { return Fail(nullptr, {"KOB", "NO"}, "no %d", 1); }());
    // A failure taken as a bool would give an optional that holds false; it has to be empty.
    EXPECT_FALSE([]() -> std::optional<bool> { return Fail(nullptr, "no"); }());
    EXPECT_FALSE([]() -> std::optional<Kob_WideInt> { return Fail(nullptr, "no"); }());
    EXPECT_FALSE([]() -> Kob_Obj* { return Fail(nullptr, "no %s", ObjRef(NewString("way"))); }());
    EXPECT_FALSE([]() -> ObjRef { return Fail(nullptr, "no"); }().get());
}
