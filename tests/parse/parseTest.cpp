/*
 * Checks the parser by turning its flat token array into one string, so that a single comparison
 * covers the type, nesting and extent of the tokens. Commands are read with ReadCommand and
 * expressions with Kob_ParseExpr, and failures are compared by their error type. The last tests
 * need an interpreter, because there the parsed text is also substituted.
 */
#include "parse/kobParse.h"

#include <gtest/gtest.h>

#include <string>

#include "base/kobFormat.h"
#include "tests/runner/kobInterpFixture.h"

namespace {

// Each token as TYPE/COMPONENTS<TEXT>.
std::string Show(const Parse& parse) {
    std::string shown;
    for (const Kob_Token& token : parse.AllTokens()) {
        // A token's components are the tokens that follow it, at any depth, so the counts give the
        // tree: "2/1<x> 4/0<x>" is a word with one piece of text.
        shown += StrFormat("%s%d/%d<%s>", shown.empty() ? "" : " ", token.type, token.numComponents, TextOf(token));
    }
    return shown;
}

// No interpreter is passed, so a failure shows only as the number of its error type.
std::string ExprTokens(const char* expression) {
    Parse parse;
    return Kob_ParseExpr(nullptr, expression, -1, &parse) == KOB_OK ? Show(parse) : StrFormat("%d", parse.errorType);
}

TEST(Parse, DescribesOneCommandAndItsComments) {
    std::string_view script = " #a\n#b\n x \"$y(1)\\n[z w]\" {*}{p {q}};rest";
    Parse parse;
    ASSERT_EQ(parse.ReadCommand(script), KOB_OK);
    EXPECT_EQ(std::string_view(parse.commentStart, parse.commentSize), "#a\n#b\n");
    // The expanded list is a literal, so the parser splits it at once into the words p and {q},
    // which makes four with x and the quoted word.
    EXPECT_EQ(parse.numWords, 4);
    EXPECT_EQ(parse.Rest(), "rest");
    EXPECT_EQ(Show(parse), "2/1<x> 4/0<x> 1/5<\"$y(1)\\n[z w]\"> 32/2<$y(1)> 4/0<y> 4/0<1> 8/0<\\n> 16/0<[z w]> "
                           "2/1<p> 4/0<p> 2/1<{q}> 4/0<q>");
}

// The position is that of the character at fault or of the opener left unclosed: in a "b"c it is
// the c at 5. An error is incomplete when more text could still mend it.
TEST(Parse, RecordsTheKindAndPlaceOfAnError) {
    struct Case {
        std::string_view script;
        int type, term;
        bool incomplete;
    };
    for (auto [script, type, term, incomplete] : {
             Case{"a \"b\"c", KOB_PARSE_QUOTE_EXTRA, 5, false},
             Case{"a [b {c]", KOB_PARSE_MISSING_BRACE, 5, true},
             Case{"a [b;", KOB_PARSE_MISSING_BRACKET, 2, true},
             Case{"a $b(c", KOB_PARSE_MISSING_PAREN, 4, true},
             Case{"a $b((", KOB_PARSE_SYNTAX, 4, false},
             Case{"a ${b", KOB_PARSE_MISSING_VAR_BRACE, 3, true},
         }) {
        Parse parse;
        EXPECT_EQ(parse.ReadCommand(script), KOB_ERROR) << script;
        EXPECT_EQ(parse.errorType, type) << script;
        EXPECT_EQ(parse.term - script.data(), term) << script;
        EXPECT_EQ(parse.incomplete, incomplete) << script;
    }
}

TEST(Parse, GivesExpressionsAsTokens) {
    // An operator comes right after its subexpression's token, before the operands. The outer
    // count of 10 takes in all the tokens below it.
    EXPECT_EQ(ExprTokens(" (1 + $a) * 2"),
              "64/10<(1 + $a) * 2> 128/0<*> 64/6<1 + $a> 128/0<+> 64/1<1> 4/0<1> 64/2<$a> 32/1<$a> 4/0<a> "
              "64/1<2> 4/0<2>");
    EXPECT_EQ(ExprTokens("f([a], g())"), "64/5<f([a], g())> 128/0<f> 64/1<[a]> 16/0<[a]> 64/1<g()> 128/0<g>");
    EXPECT_EQ(ExprTokens("1?{a}:\"b[c]\""),
              "64/9<1?{a}:\"b[c]\"> 128/0<?> 64/1<1> 4/0<1> 64/1<{a}> 4/0<a> 64/3<\"b[c]\"> 1/2<\"b[c]\"> 4/0<b> "
              "16/0<[c]>");
    EXPECT_EQ(ExprTokens("(1"), "5");
    EXPECT_EQ(ExprTokens("0b2"), "9");
}

using SubstTokens = InterpTest;

TEST_F(SubstTokens, ReadsOneVariableReference) {
    ASSERT_EQ(Kob_EvalScript(interp, "set i k; set a(kk) found", -1, 0), KOB_OK);
    const char* term;
    // The index is itself substituted, $i and [set i] giving k each, so a(kk) is read. The end
    // pointer is left just after the parenthesis.
    EXPECT_STREQ(Kob_ParseVar(interp, "$a($i[set i]) rest", &term), "found");
    EXPECT_STREQ(term, " rest");
    // A dollar sign with no name after it stands for itself.
    EXPECT_STREQ(Kob_ParseVar(interp, "$ a", &term), "$");
    EXPECT_EQ(Kob_ParseVar(interp, "$missing", &term), nullptr);
}

TEST_F(SubstTokens, StopsAtAnExceptionWithTheTextSoFar) {
    Parse parse;
    ASSERT_EQ(parse.ReadCommand("a[set x b][break]c"), KOB_OK);
    Kob_AllowExceptions(interp);
    // The first token is the word as a whole, so its parts begin one further on. The text "a" and
    // the result "b" are kept, and "c" is never reached.
    EXPECT_EQ(Kob_SubstTokens(interp, parse.tokenPtr + 1, parse.numTokens - 1), KOB_BREAK);
    EXPECT_STREQ(Kob_GetString(Kob_GetObjResult(interp)), "ab");
}

}  // namespace
