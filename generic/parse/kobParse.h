// The script parser: text to commands, words and tokens. Nothing is evaluated or copied; tokens point into the text.
// The records and the entry points for whole commands and words are in kob.h.
#pragma once

#include <span>
#include <string_view>

#include "base/kobBackslash.h"
#include "base/kobCommon.h"
#include "kob.h"

using Tokens = std::span<const Kob_Token>;

inline std::string_view TextOf(const Kob_Token& token) { return {token.start, static_cast<size_t>(token.size)}; }

// The tokens that belong to a token, at every depth, and the token after them.
inline Tokens ComponentsOf(const Kob_Token* token) { return {token + 1, static_cast<size_t>(token->numComponents)}; }
inline const Kob_Token* TokenAfter(const Kob_Token* token) { return token + token->numComponents + 1; }

// The script between the brackets of a command token.
inline std::string_view ScriptOf(const Kob_Token& command) { return TextOf(command).substr(1, command.size - 2); }

// Text and backslash sequences only.
bool AreLiteral(Tokens tokens);

// A new value with the text that such tokens stand for.
Kob_Obj* NewLiteralValue(Tokens tokens);

// The error of text that nests more deeply than the parser and the compiler can follow.
void FailNestedTooDeeply(Kob_Interp* interp);

void KobParseInit(Kob_Interp* interp, const char* start, Kob_Size numBytes, Kob_Parse* parse);

// A parse record that frees its tokens.
struct Parse : Kob_Parse {
    explicit Parse(Kob_Interp* reportTo = nullptr, std::string_view text = {}) {
        KobParseInit(reportTo, text.data(), SizeOf(text), this);
    }
    ~Parse() { Kob_FreeParse(this); }
    Parse(const Parse&) = delete;
    Parse& operator=(const Parse&) = delete;

    // Parses the first command of the text, in place of what the record held.
    int ReadCommand(std::string_view text) {
        Kob_FreeParse(this);
        return Kob_ParseCommand(interp, text.data(), SizeOf(text), false, this);
    }

    Tokens AllTokens() const { return {tokenPtr, static_cast<size_t>(numTokens)}; }

    // The command without its terminator, and the text that follows the terminator.
    std::string_view CommandText() const { return {commandStart, term}; }
    std::string_view Rest() const { return {commandStart + commandSize, end}; }

    // After a failure: the text that the error information quotes.
    std::string_view FailedText() const { return {commandStart, term < end ? term + 1 : end}; }
};

// Appends a token without components, and returns its index.
Kob_Size KobAddToken(Kob_Parse* parse, int type, const char* start, Kob_Size size);

// Appends the command token for the substitution that starts at a "[" and lies before the end of the record's text.
int KobParseBrackets(const char* start, Kob_Parse* parse);

// Parses the text of `subst` into an initialised record. On a syntax error the record holds what is to be substituted
// before the error is raised, and the error is returned as a saved state; otherwise the answer is null.
Kob_InterpState KobSubstParse(Kob_Parse* parse, int flags);

// What a backslash token stands for.
class BackslashText {
public:
    explicit BackslashText(const Kob_Token& token)
        : size_(KobParseBackslash(token.start, token.size, nullptr, bytes_)) {}
    std::string_view View() const { return {bytes_, static_cast<size_t>(size_)}; }

private:
    char bytes_[KOB_UTF_MAX];
    int size_;
};

inline bool IsContinuation(const Kob_Token& token) { return token.type == KOB_TOKEN_BS && token.start[1] == '\n'; }

// The length of the white space, newlines and backslash-newlines at the start of the text.
Kob_Size KobParseAllWhiteSpace(const char* src, Kob_Size numBytes);

// An ASCII letter, digit or underscore.
constexpr bool KobIsBareword(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Whether the text holds only complete commands. An error that no further text can mend counts as complete.
bool CommandComplete(std::string_view script);
int KobObjCommandComplete(Kob_Obj* script);
