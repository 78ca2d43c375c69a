// Variables that are linked to the program's memory.
#include "tests/runner/kobInterpFixture.h"

using LinkedVarTest = InterpTest;

// A name can be linked once: the second call fails even with the same address and type, and leaves
// its message as the interpreter's result.
TEST_F(LinkedVarTest, FollowsMemoryBothWays) {
    int number = 7;
    ASSERT_EQ(Kob_LinkVar(interp, "n", &number, KOB_LINK_INT), KOB_OK);
    EXPECT_EQ(Kob_LinkVar(interp, "n", &number, KOB_LINK_INT), KOB_ERROR);
    EXPECT_EQ(Result(), "variable 'n' is already linked");

    EXPECT_EQ(Eval("incr n"), "8");
    number = 20;
    // Unsetting a linked variable doesn't break the link, so the next read takes the 20 that the
    // program has just stored.
    EXPECT_EQ(Eval("unset n; set n"), "20");
    // A lone sign is accepted as the beginning of an integer. The variable keeps the text "+",
    // while the memory gets 1.
    EXPECT_EQ(Eval("set n +"), "+");
    EXPECT_EQ(number, 1);

    // The "#" at the end comments out the words that the trace appends to its command. The count
    // of 2 is one write by Kob_UpdateLinkedVar and one by "set n 5", which no longer reaches the
    // memory.
    Eval("trace add variable n write {incr ::writes;#}");
    Kob_UpdateLinkedVar(interp, "n");
    Kob_UnlinkVar(interp, "n");
    EXPECT_EQ(Eval("set n 5; set writes"), "2");
    EXPECT_EQ(number, 1);
}

// In each row the text that fits is kept as written, and the refused one puts back what the memory
// holds. For the first row "0x" reads as "0x", then 2147483648 fails and the variable reads "0".
TEST_F(LinkedVarTest, TakesWhatFitsAndRefusesTheRest) {
    const struct {
        int type;
        const char *fits, *reads, *refused, *noun;
    } cases[] = {
        {KOB_LINK_INT, "0x", "0", "2147483648", "integer"},
        {KOB_LINK_UCHAR, "255", "255", "300", "unsigned char"},
        {KOB_LINK_SHORT, "-32768", "-32768", "32768", "short"},
        {KOB_LINK_UINT, "4294967295", "4294967295", "-1", "unsigned int"},
        {KOB_LINK_WIDE_UINT, "18446744073709551615", "18446744073709551615", "-1", "unsigned wide int"},
        {KOB_LINK_BOOLEAN, "yes", "1", "+", "boolean"},
        {KOB_LINK_DOUBLE, "2.5e-", "2.5", "e", "real"},
        {KOB_LINK_FLOAT, ".", "0.0", "1e39", "float"},
    };
    for (auto [type, fits, reads, refused, noun] : cases) {
        // Given no address, the link still has storage that keeps the value, which is seen only
        // through the variable.
        ASSERT_EQ(Kob_LinkArray(interp, "v", nullptr, type, 1), KOB_OK);
        EXPECT_EQ(Eval(std::string("set v ") + fits + "; set v"), fits);
        EXPECT_EQ(Eval(std::string("set v ") + refused, KOB_ERROR),
                  std::string("can't set \"v\": variable must have ") + noun + " value");
        EXPECT_EQ(Eval("set v"), reads);
        // The next row links the same name, which would fail while this link stood.
        Kob_UnlinkVar(interp, "v");
    }
}

TEST_F(LinkedVarTest, ArraysAndText) {
    int16_t numbers[] = {1, 2};
    char buffer[4] = "ab";
    char* text = nullptr;
    // The links "numbers" and "fixed" lie over one array, so a write by the first shows in the
    // second, which itself refuses writes.
    Kob_LinkArray(interp, "numbers", numbers, KOB_LINK_SHORT, 2);
    Kob_LinkArray(interp, "fixed", numbers, KOB_LINK_SHORT | KOB_LINK_READ_ONLY, 2);
    Kob_LinkArray(interp, "buffer", buffer, KOB_LINK_CHARS, sizeof buffer);
    Kob_LinkArray(interp, "bytes", nullptr, KOB_LINK_BINARY, 2);
    Kob_LinkVar(interp, "text", &text, KOB_LINK_STRING);

    EXPECT_EQ(Eval("lset numbers 1 9; list $fixed $buffer $text"), "{1 9} ab NULL");
    // Each pair is a variable and a value that it must refuse. Splitting the message at the colon
    // leaves only the reason. "abcd" is refused by a buffer of four bytes, whereas "xyz" fits with
    // its terminator.
    EXPECT_EQ(Eval("lmap {v x} {numbers 1 numbers {3 x} fixed {1 2} buffer abcd bytes abc} "
                   "{catch {set $v $x} m; lindex [split $m :] 1}"),
              "{ wrong dimension} { variable array must have short value} { linked variable is read-only} "
              "{ wrong size of char* value} { wrong size of binary value}");
    // The 1 is still there, so the refused {3 x} stored nothing, not even its good first element.
    EXPECT_EQ(Eval("set text longer; set buffer xyz; set numbers"), "1 9");
    EXPECT_STREQ(text, "longer");
    EXPECT_STREQ(buffer, "xyz");
    // Writing the linked string put an allocated block in the pointer, which the test gives back
    // itself.
    Kob_Free(text);

    EXPECT_EQ(Kob_LinkArray(interp, "v", nullptr, 11, 1), KOB_ERROR);
    EXPECT_EQ(Kob_LinkArray(interp, "v", nullptr, KOB_LINK_INT, 0), KOB_ERROR);
}

// Were the link to outlive its namespace, the second Kob_LinkVar would fail because the name is
// already linked.
TEST_F(LinkedVarTest, GoesWithItsNamespace) {
    int number = 3;
    Eval("namespace eval ns {}");
    ASSERT_EQ(Kob_LinkVar(interp, "ns::v", &number, KOB_LINK_INT), KOB_OK);
    EXPECT_EQ(Eval("set ns::v"), "3");
    Eval("namespace delete ns");
    EXPECT_EQ(Eval("namespace eval ns {}; info exists ns::v"), "0");
    EXPECT_EQ(Kob_LinkVar(interp, "ns::v", &number, KOB_LINK_INT), KOB_OK);
    EXPECT_EQ(Eval("set ns::v"), "3");
}
