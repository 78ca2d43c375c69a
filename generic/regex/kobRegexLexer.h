// The spelling of patterns: directors, embedded options, and the tokens of the four flavours.
#pragma once

#include <span>
#include <string>

#include "regex/kobRegex.h"
#include "regex/kobRegexCharSet.h"

// What all stages of a compile share.
struct CompileState {
    int flags;  // as the pattern's own prefixes have left them
    int infoFlags = 0;
    int groupCount = 0;  // the capturing groups opened so far
    RegexCode error = REG_OKAY;

    bool has(int flag) const { return flags & flag; }
    void note(int info) { infoFlags |= info; }
    // The first error sticks. From then on every stage finishes as quickly as it can, with any result.
    void fail(RegexCode code) { error = error ? error : code; }
};

// A test of the characters on either side of a position.
enum class Constraint { LineStart, LineEnd, TextStart, TextEnd, WordStart, WordEnd, WordBoundary, NotWordBoundary };

// Which match a part of a pattern would rather have. The values are also flags of the syntax tree.
enum Preference : int { NO_PREFERENCE = 0, LONGER = 1, SHORTER = 2 };

inline constexpr int kMaxRepetitions = 255;
inline constexpr int kNoLimit = kMaxRepetitions + 1;

struct Quantifier {
    int min = 1;
    int max = 1;
    Preference preference = NO_PREFERENCE;
};

struct RegexToken {
    enum class Kind {
        End,
        Char,   // `value` is the character
        Set,    // the lexer has it: takeSet
        Class,  // only inside the lexer; `value` is the letter of the escape
        Constraint,
        Backref,  // `value` is the group
        OpenGroup,
        OpenPlainGroup,
        OpenLookahead,  // `value` says whether it is positive
        Close,
        Bar,
        Quantifier,  // `value` is its first character; the rest is read by takeQuantifier
    };

    Kind kind = Kind::End;
    int value = 0;
};

class RegexLexer {
public:
    // Reads the prefixes and the first token.
    RegexLexer(std::span<const Kob_UniChar> pattern, CompileState& state);

    // After an error the token is always the end.
    RegexToken token() const { return state_.error ? RegexToken{} : token_; }
    void advance();

    // These give the content of the current token, and advance.
    CharVector takeSet();
    Quantifier takeQuantifier();

private:
    using Kind = RegexToken::Kind;

    bool AtEnd() const { return rest_.empty(); }
    Kob_UniChar Peek(size_t offset = 0) const { return offset < rest_.size() ? rest_[offset] : -1; }
    Kob_UniChar Take();
    bool LooksAt(std::string_view text) const;
    bool Skip(std::string_view text);
    void SkipBlanks();
    RegexToken Fail(RegexCode code);
    bool IsAdvanced() const { return state_.has(REG_ARE_EXTRAS); }

    void ReadDirector();
    void ReadOptions();
    void SkipComments();
    RegexToken ReadToken();
    RegexToken ReadExtended(Kob_UniChar ch);
    RegexToken ReadBasic(Kob_UniChar ch);
    RegexToken ReadBasicEscape();
    RegexToken ReadParenthesis();
    RegexToken ReadBrace();
    RegexToken QuotedChar(Kob_UniChar ch);
    RegexToken Anchor(Constraint constraint, int info = 0);

    RegexToken ReadAdvancedEscape();
    RegexToken ReadLetterEscape(Kob_UniChar letter);
    RegexToken ReadDigitEscape();
    int ReadNumber(int radix, int maxDigits);

    Quantifier ReadBound();
    int ReadCount();
    Preference ReadPreference();

    RegexToken StartSet(bool negated);
    RegexToken ReadBracket();
    void ReadBracketItem(bool isFirst);
    std::optional<Kob_UniChar> ReadBracketElement();
    std::optional<Kob_UniChar> ReadBracketEscape();
    std::string ReadName(std::string_view closer);
    Kob_UniChar ReadCollatingElement(std::string_view closer);
    void ReadNamedClass();
    bool SkipRangeOperator();
    void AddRange(Kob_UniChar first, Kob_UniChar last);

    std::span<const Kob_UniChar> rest_;
    CompileState& state_;
    RegexToken token_;
    CharVector set_;
};
