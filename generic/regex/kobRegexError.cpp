// The names and texts of the engine's codes.

#include <algorithm>

#include "base/kobFormat.h"
#include "regex/kobRegex.h"

namespace {

// Turns the engine's numeric result codes into strings. One constant table pairs a code with its
// symbolic name and its English message, and both public functions go through the same linear
// search over it. A code that is in no row is not a failure: it comes back as a string with the
// number in it, so a caller has something to show either way.
struct CodeDescription {
    RegexCode code;
    std::string_view name;
    std::string_view text;
};

constexpr CodeDescription kCodes[] = {
    {REG_OKAY, "REG_OKAY", "no errors detected"},
    {REG_NOMATCH, "REG_NOMATCH", "failed to match"},
    {REG_BADPAT, "REG_BADPAT", "invalid regexp (reg version 0.8)"},
    {REG_ECOLLATE, "REG_ECOLLATE", "invalid collating element"},
    {REG_ECTYPE, "REG_ECTYPE", "invalid character class"},
    {REG_EESCAPE, "REG_EESCAPE", "invalid escape \\ sequence"},
    {REG_ESUBREG, "REG_ESUBREG", "invalid backreference number"},
    {REG_EBRACK, "REG_EBRACK", "brackets [] not balanced"},
    {REG_EPAREN, "REG_EPAREN", "parentheses () not balanced"},
    {REG_EBRACE, "REG_EBRACE", "braces {} not balanced"},
    {REG_BADBR, "REG_BADBR", "invalid repetition count(s)"},
    {REG_ERANGE, "REG_ERANGE", "invalid character range"},
    {REG_ESPACE, "REG_ESPACE", "out of memory"},
    {REG_BADRPT, "REG_BADRPT", "invalid quantifier operand"},
    {REG_ASSERT, "REG_ASSERT", "\"cannot happen\" -- you found a bug"},
    {REG_INVARG, "REG_INVARG", "invalid argument to regex function"},
    {REG_MIXED, "REG_MIXED", "character widths of regex and string differ"},
    {REG_BADOPT, "REG_BADOPT", "invalid embedded option"},
    {REG_ETOOBIG, "REG_ETOOBIG", "regular expression is too complex"},
    {REG_ECOLORS, "REG_ECOLORS", "too many colors"},
};

// The column to compare is given as a pointer to member, and `wanted` keeps its own type, so a
// plain int can be held against a RegexCode. The result points into the constant table, or is null
// when no row fits.
template <class Key>
const CodeDescription* Find(Key CodeDescription::*field, auto wanted) {
    auto found =
        std::find_if(std::begin(kCodes), std::end(kCodes), [&](const auto& row) { return row.*field == wanted; });
    return found == std::end(kCodes) ? nullptr : found;
}

}  // namespace

std::string RegexCodeName(int code) {
    const CodeDescription* found = Find(&CodeDescription::code, code);
    return found ? std::string(found->name) : StrFormat("REG_%u", code);
}

std::string RegexCodeText(int code) {
    const CodeDescription* found = Find(&CodeDescription::code, code);
    // An unknown 200 gives "0xc8" here and "REG_200" in RegexCodeName.
    return found ? std::string(found->text) : StrFormat("*** unknown regex error code 0x%x ***", code);
}
