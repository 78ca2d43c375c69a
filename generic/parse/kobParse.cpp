// The script parser: recursive descent over commands, words and substitutions.
//
// Brackets and array indices are the only things that nest. The commands inside brackets are parsed into the same
// record and their tokens dropped again, so a level of nesting costs a few small frames, and their number is bounded.
#include "parse/kobParse.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/kobDString.h"
#include "base/kobListText.h"
#include "base/kobMachineStack.h"
#include "base/kobUtf.h"
#include "values/kobOutcome.h"

namespace {

// Turns script text into a flat array of tokens in which a composite token comes right before its
// components. The entry points initialise a record, or append to one that is initialised already,
// and run a Parser over it, whose steps pass on a position and append tokens as they go. A step
// that fails has already put the place and kind of the error into the record, so its callers just
// hand the null on. Kob_ParseCommand and ParseOne then free the tokens, while KobSubstParse keeps
// those before the faulty piece. After a success the tokens remain until Kob_FreeParse.
enum CharClass : uint8_t {
    TYPE_NORMAL = 0,
    TYPE_SPACE = 0x01,
    TYPE_COMMAND_END = 0x02,
    TYPE_SUBS = 0x04,
    TYPE_QUOTE = 0x08,
    TYPE_CLOSE_PAREN = 0x10,
    TYPE_CLOSE_BRACK = 0x20,
    TYPE_BRACE = 0x40,
    TYPE_OPEN_PAREN = 0x80,
};

// The classes are bits, so that a mask can name several. Bytes not listed, among them those of
// multi-byte UTF-8 characters, stay TYPE_NORMAL and pass as plain text.
constexpr auto kCharClasses = [] {
    std::array<uint8_t, 256> table{};
    auto classify = [&](std::string_view bytes, CharClass type) {
        for (unsigned char byte : bytes) table[byte] = type;
    };
    classify(" \t\v\f\r", TYPE_SPACE);
    classify("\n;", TYPE_COMMAND_END);
    // The length is given because the null byte belongs to the set and would otherwise end the
    // string.
    classify({"$[\\\0", 4}, TYPE_SUBS);
    classify("\"", TYPE_QUOTE);
    classify(")", TYPE_CLOSE_PAREN);
    classify("]", TYPE_CLOSE_BRACK);
    classify("{}", TYPE_BRACE);
    classify("(", TYPE_OPEN_PAREN);
    return table;
}();

// An index stops at any of these, but ParseIndex accepts only the ")". Spaces are not in the set,
// so "$a(b c)" has the index "b c".
constexpr int kIndexEnd = TYPE_OPEN_PAREN | TYPE_BRACE | TYPE_CLOSE_PAREN | TYPE_QUOTE;
constexpr int kMaxNesting = 10000;
constexpr Kob_Size kSpareTokens = 64;

bool IsAmong(char byte, int classes) { return kCharClasses[static_cast<unsigned char>(byte)] & classes; }

Kob_Size Distance(const char* from, const char* to) { return static_cast<Kob_Size>(to - from); }

bool IsBackslashNewline(const char* p, const char* end) { return end - p >= 2 && p[0] == '\\' && p[1] == '\n'; }

const char* ParseWhiteSpace(const char* p, const char* end, int& incomplete) {
    for (;;) {
        while (p < end && IsAmong(*p, TYPE_SPACE)) p++;
        if (!IsBackslashNewline(p, end)) return p;
        p += 2;
        // A text that ends in a backslash-newline promises a continuation line.
        if (p == end) incomplete = true;
    }
}

const char* ParseAllWhiteSpace(const char* p, const char* end, int& incomplete) {
    while ((p = ParseWhiteSpace(p, end, incomplete)) < end && *p == '\n') p++;
    return p;
}

// Some line after the brace at `open` has a "{" behind what looks like the start of a comment.
bool HasBraceInComment(const char* open, const char* end) {
    bool braceFollows = false;
    // Going backwards, braceFollows tells whether the nearest "{" or newline to the right is a
    // "{", so a "#" counts only with a "{" on its own line. The result merely words an error
    // message.
    for (const char* p = end - 1; p > open; p--) {
        if (*p == '{' || *p == '\n') braceFollows = *p == '{';
        if (*p == '#' && braceFollows && KobIsSpaceChar(p[-1])) return true;
    }
    return false;
}

KOB_NOINLINE void GrowTokens(Kob_Parse* parse) {
    if (parse->numTokens > KOB_SIZE_MAX / 2 - kSpareTokens) Panic("too many tokens in one command");
    Kob_Token* old = parse->tokenPtr == parse->staticTokens ? nullptr : parse->tokenPtr;
    Kob_Size count = 2 * (parse->numTokens + 1);
    void* block = Kob_AttemptRealloc(old, count * sizeof(Kob_Token));
    if (!block) {
        count = parse->numTokens + kSpareTokens;
        block = Kob_Realloc(old, count * sizeof(Kob_Token));
    }
    // The static array lies inside the record and cannot be reallocated, so its tokens are copied
    // by hand the first time. It is full at this point, as KobAddToken grows the array only when
    // no slot is left.
    if (!old) memcpy(block, parse->staticTokens, sizeof parse->staticTokens);
    parse->tokenPtr = static_cast<Kob_Token*>(block);
    parse->tokensAvailable = count;
}

// Each step takes the position of its construct, appends the tokens, and answers the position after it, or null once
// it has recorded an error.
class Parser {
public:
    Parser(Kob_Parse* parse, const char* end) : parse_(*parse), end_(end) {}

    const char* SkipComments(const char* p);
    const char* ParseWords(const char* p, int terminators);  // up to the terminator
    const char* ParseBraces(const char* open);
    const char* ParseQuoted(const char* open);
    const char* ParseVariable(const char* dollar);
    const char* ParseBrackets(const char* open);
    const char* ParsePiece(const char* p, int stoppers, int flags);
    bool WentTooDeep() const { return tooDeep_; }

private:
    const char* SkipComment(const char* p);
    const char* ParseWord(const char* start, int terminators);
    const char* ParseWordText(const char* p, int terminators);
    const char* ParseTokens(const char* p, int stoppers);
    const char* ParseBackslash(const char* p);
    const char* ParseBracedName(const char* open);
    const char* ParseIndex(const char* open);
    const char* SkipNestedCommands(const char* open);
    const char* SkipName(const char* p) const;
    bool IsExpansionPrefix(const char* p) const;
    bool SplitLiteralExpansion(Kob_Size word);

    // Any append may move the array, so the steps hold on to an index and look the token up anew
    // instead of keeping a reference.
    Kob_Token& Token(Kob_Size index) { return parse_.tokenPtr[index]; }
    Kob_Size Open(int type, const char* start) { return KobAddToken(&parse_, type, start, 0); }
    // Whatever was appended since Open counts as a component, at every depth, so this has to
    // follow the last of them. In "$a($b)" the tokens are variable, text, variable, text: the
    // inner variable gets 4 - 2 - 1 = 1 component and the outer one 4 - 0 - 1 = 3.
    void Close(Kob_Size index, const char* end) {
        Token(index).size = Distance(Token(index).start, end);
        Token(index).numComponents = parse_.numTokens - index - 1;
    }
    const char* Add(int type, const char* start, const char* end) {
        KobAddToken(&parse_, type, start, Distance(start, end));
        return end;
    }

    KOB_COLD const char* Refuse(const char* where, int errorType, const char* message);
    KOB_COLD const char* RefuseUnclosed(const char* open, int errorType, const char* message);
    bool RefusesToNest(const char* where);

    Kob_Parse& parse_;
    const char* end_;
    int depth_ = 0;
    bool tooDeep_ = false;
};

const char* Parser::Refuse(const char* where, int errorType, const char* message) {
    parse_.term = where;
    parse_.errorType = errorType;
    return Fail(parse_.interp, "%s", message);
}

const char* Parser::RefuseUnclosed(const char* open, int errorType, const char* message) {
    parse_.incomplete = true;
    return Refuse(open, errorType, message);
}

bool Parser::RefusesToNest(const char* where) {
    // The caller has counted its own level already, so 10000 nested levels pass and the next is
    // refused, or an earlier one if the machine stack runs low.
    if (depth_ <= kMaxNesting && !KobMachineStackIsLow()) return false;
    tooDeep_ = true;
    parse_.term = where;
    parse_.errorType = KOB_PARSE_SYNTAX;
    FailNestedTooDeeply(parse_.interp);
    return true;
}

const char* Parser::SkipComment(const char* p) {
    while (p < end_) {
        if (IsBackslashNewline(p, end_) && p + 2 == end_) parse_.incomplete = true;
        char byte = *p++;
        if (byte == '\n') break;
        // The byte after a backslash is skipped unseen, so a backslash-newline carries the comment
        // on to the next line, while a newline after two backslashes ends it.
        if (byte == '\\' && p < end_) p++;
    }
    return p;
}

const char* Parser::SkipComments(const char* p) {
    while ((p = ParseAllWhiteSpace(p, end_, parse_.incomplete)) < end_ && *p == '#') {
        const char* comment = std::exchange(p, SkipComment(p));
        // Within brackets or an index a comment belongs to a nested command, and the record
        // describes only those before the outer one.
        if (depth_ > 0) continue;
        if (!parse_.commentStart) parse_.commentStart = comment;
        // Several comments count as one stretch from the first to the end of the last: "# a\n#
        // b\n" gives a size of 8.
        parse_.commentSize = Distance(parse_.commentStart, p);
    }
    return p;
}

const char* Parser::ParseWords(const char* p, int terminators) {
    for (bool separated = true; p < end_ && !IsAmong(*p, terminators);) {
        // An unquoted word ends only at white space, a terminator or the end of the text, so a
        // word with none of these behind it was quoted or braced, and the byte before p shows
        // which.
        if (!separated && p[-1] == '"') return Refuse(p, KOB_PARSE_QUOTE_EXTRA, "extra characters after close-quote");
        if (!separated) return Refuse(p, KOB_PARSE_BRACE_EXTRA, "extra characters after close-brace");
        const char* wordEnd = ParseWord(p, terminators);
        if (!wordEnd) return nullptr;
        p = ParseWhiteSpace(wordEnd, end_, parse_.incomplete);
        separated = p != wordEnd;
    }
    return p;
}

bool Parser::IsExpansionPrefix(const char* p) const {
    // "{*}" is a prefix only when a word follows directly; in "{*} a" it is an ordinary braced
    // word with the text "*".
    return end_ - p > 3 && p[0] == '{' && p[1] == '*' && p[2] == '}' && !IsAmong(p[3], TYPE_SPACE | TYPE_COMMAND_END) &&
           !IsBackslashNewline(p + 3, end_);
}

const char* Parser::ParseWord(const char* start, int terminators) {
    Kob_Size word = Open(KOB_TOKEN_WORD, start);
    parse_.numWords++;
    bool expanded = IsExpansionPrefix(start);
    const char* end = ParseWordText(expanded ? start + 3 : start, terminators);
    if (!end) return nullptr;

    Close(word, end);
    if (expanded) {
        if (!SplitLiteralExpansion(word)) Token(word).type = KOB_TOKEN_EXPAND_WORD;
    } else if (Token(word).numComponents == 1 && Token(word + 1).type == KOB_TOKEN_TEXT) {
        Token(word).type = KOB_TOKEN_SIMPLE_WORD;
    }
    return end;
}

const char* Parser::ParseWordText(const char* p, int terminators) {
    if (*p == '"') return ParseQuoted(p);
    if (*p == '{') return ParseBraces(p);
    return ParseTokens(p, TYPE_SPACE | terminators);
}

// Replaces an expanded word by the elements of its list, if they can be told now and need no substitution.
KOB_NOINLINE bool Parser::SplitLiteralExpansion(Kob_Size word) {
    Tokens parts = ComponentsOf(&Token(word));
    if (!std::all_of(parts.begin(), parts.end(), [](const Kob_Token& part) { return part.type == KOB_TOKEN_TEXT; })) {
        return false;
    }
    // Text tokens with no backslash token between them lie side by side, so this view covers the
    // whole list. There is at least one, since even an empty word gets a text token.
    std::string_view list(parts.front().start, parts.back().start + parts.back().size);
    // A dry run over the whole list: if it is malformed or an element is not literal, the tokens
    // are left as they were and the word stays an expanded one.
    for (ListScanner scanner(nullptr, list); !scanner.atEnd();) {
        auto element = scanner.next();
        if (!element || !element->literal) return false;
    }

    // The word and its components are overwritten from here on, so parts must not be read again;
    // list points into the script and stays valid. ParseWord has counted the word once, hence the
    // decrement: "{*}{}" adds no word at all.
    parse_.numTokens = word;
    parse_.numWords--;
    for (ListScanner scanner(nullptr, list); !scanner.atEnd(); parse_.numWords++) {
        const char* start = scanner.position();
        std::string_view text = scanner.next()->text;
        bool enclosed = text.data() != start;
        Kob_Size element = Open(KOB_TOKEN_SIMPLE_WORD, start);
        // The element's size takes in its enclosing characters: for "{b c}" the text has 3 bytes,
        // Add answers the position of the "}", and one more makes 5.
        Close(element, Add(KOB_TOKEN_TEXT, text.data(), text.data() + text.size()) + enclosed);
    }
    return true;
}

const char* Parser::ParseTokens(const char* p, int stoppers) {
    Kob_Size first = parse_.numTokens;
    while (p < end_ && !IsAmong(*p, stoppers)) {
        // After a bare word a backslash-newline is white space; within quotes or an index it is a
        // piece like any other.
        if ((stoppers & TYPE_SPACE) && IsBackslashNewline(p, end_)) break;
        p = ParsePiece(p, stoppers, KOB_SUBST_ALL);
        if (!p) return nullptr;
    }
    // An empty stretch still gets a token, so "" becomes a word with one empty text component and
    // counts as simple.
    return parse_.numTokens == first ? Add(KOB_TOKEN_TEXT, p, p) : p;
}

// One run of text, or one substitution.
const char* Parser::ParsePiece(const char* p, int stoppers, int flags) {
    if (*p == '$' && (flags & KOB_SUBST_VARIABLES)) return ParseVariable(p);
    if (*p == '[' && (flags & KOB_SUBST_COMMANDS)) return ParseBrackets(p);
    if (*p == '\\' && (flags & KOB_SUBST_BACKSLASHES)) return ParseBackslash(p);
    // A null byte, or a character whose substitution is switched off, is taken alone, for the loop
    // below would stop at it without moving.
    if (IsAmong(*p, TYPE_SUBS)) return Add(KOB_TOKEN_TEXT, p, p + 1);

    const char* start = p;
    while (p < end_ && !IsAmong(*p, stoppers | TYPE_SUBS)) p++;
    return Add(KOB_TOKEN_TEXT, start, p);
}

const char* Parser::ParseBackslash(const char* p) {
    Kob_Size length;
    KobParseBackslash(p, Distance(p, end_), &length, nullptr);
    if (IsBackslashNewline(p, end_) && p + 2 == end_) parse_.incomplete = true;
    return Add(length == 1 ? KOB_TOKEN_TEXT : KOB_TOKEN_BS, p, p + length);
}

const char* Parser::ParseBraces(const char* open) {
    Kob_Size first = parse_.numTokens;
    const char* text = open + 1;
    Kob_Size level = 1;
    for (const char* p = text; p < end_;) {
        if (!IsAmong(*p, TYPE_BRACE | TYPE_SUBS)) {
            p++;
        } else if (IsBackslashNewline(p, end_)) {
            if (p > text) Add(KOB_TOKEN_TEXT, text, p);
            // A backslash-newline is the one substitution within braces, so the text is split
            // around it into a text token, a backslash token and the text that follows.
            text = p = ParseBackslash(p);
        } else if (*p == '}' && --level == 0) {
            if (p > text || parse_.numTokens == first) Add(KOB_TOKEN_TEXT, text, p);
            return p + 1;
        } else {
            // An inner "}" was already taken off the level by the condition above, so only "{" is
            // counted here. A backslash takes the next byte along, so an escaped brace leaves the
            // level alone.
            level += *p == '{';
            p += *p == '\\' && p + 1 < end_ ? 2 : 1;
        }
    }
    bool hint = parse_.interp && HasBraceInComment(open, end_);
    return RefuseUnclosed(open, KOB_PARSE_MISSING_BRACE,
                          hint ? "missing close-brace: possible unbalanced brace in comment" : "missing close-brace");
}

const char* Parser::ParseQuoted(const char* open) {
    const char* close = ParseTokens(open + 1, TYPE_QUOTE);
    if (close == end_) return RefuseUnclosed(open, KOB_PARSE_MISSING_QUOTE, "missing \"");
    return close ? close + 1 : nullptr;
}

const char* Parser::ParseBrackets(const char* open) {
    ScopedValue nested(depth_, depth_ + 1);
    if (RefusesToNest(open)) return nullptr;
    // The commands inside are parsed merely to find the right "]", past any that are braced or
    // quoted. The one token added spans both brackets, and ScriptOf strips them.
    const char* close = SkipNestedCommands(open);
    return close ? Add(KOB_TOKEN_COMMAND, open, close + 1) : nullptr;
}

// Answers the position of the close bracket.
const char* Parser::SkipNestedCommands(const char* open) {
    Kob_Size numTokens = parse_.numTokens;
    Kob_Size numWords = parse_.numWords;
    for (const char* term = open;;) {
        term = ParseWords(SkipComments(term + 1), TYPE_COMMAND_END | TYPE_CLOSE_BRACK);
        // Putting back the counts is enough to drop the tokens. Without it the nested words would
        // be counted in the enclosing command.
        parse_.numTokens = numTokens;
        parse_.numWords = numWords;
        if (term == end_) return RefuseUnclosed(open, KOB_PARSE_MISSING_BRACKET, "missing close-bracket");
        if (!term || *term == ']') return term;
    }
}

const char* Parser::SkipName(const char* p) const {
    for (;;) {
        while (p < end_ && KobIsBareword(*p)) p++;
        // One colon ends a name and two or more belong to it: "$a::b" names "a::b", but "$a:b"
        // names "a".
        if (end_ - p < 2 || p[0] != ':' || p[1] != ':') return p;
        while (p < end_ && *p == ':') p++;
    }
}

const char* Parser::ParseVariable(const char* dollar) {
    const char* name = dollar + 1;
    const char* p = SkipName(name);
    bool braced = p == name && p < end_ && *p == '{';
    bool indexed = p < end_ && *p == '(';
    // A "$" that starts no name is plain text. "$(x)" does count as a variable, with an empty name
    // and the index "x".
    if (p == name && !braced && !indexed) return Add(KOB_TOKEN_TEXT, dollar, name);

    Kob_Size variable = Open(KOB_TOKEN_VARIABLE, dollar);
    p = braced ? ParseBracedName(p) : Add(KOB_TOKEN_TEXT, name, p);
    if (indexed) p = ParseIndex(p);
    if (p) Close(variable, p);
    return p;
}

const char* Parser::ParseBracedName(const char* open) {
    Kob_Size level = 0;
    for (const char* p = open; p < end_; p++) {
        if (*p == '{') level++;
        if (*p == '}' && --level == 0) return Add(KOB_TOKEN_TEXT, open + 1, p) + 1;
        if (*p == '\\' && p + 1 < end_) p++;
    }
    return RefuseUnclosed(open, KOB_PARSE_MISSING_VAR_BRACE, "missing close-brace for variable name");
}

const char* Parser::ParseIndex(const char* open) {
    ScopedValue nested(depth_, depth_ + 1);
    if (RefusesToNest(open)) return nullptr;
    const char* close = ParseTokens(open + 1, kIndexEnd);
    if (!close) return nullptr;
    if (close == end_) return RefuseUnclosed(open, KOB_PARSE_MISSING_PAREN, "missing )");
    if (*close != ')') return Refuse(open, KOB_PARSE_SYNTAX, "invalid character in array index");
    return close + 1;
}

using ParseStep = const char* (Parser::*)(const char*);

// What the public functions for single constructs have in common.
int ParseOne(ParseStep step, Kob_Interp* interp, const char* start, Kob_Size numBytes, Kob_Parse* parse, bool append,
             const char** term) {
    std::string_view text = TextView(start, numBytes);
    // When appending, the record keeps its tokens and its own interpreter, and the interp argument
    // is not used.
    if (!append) KobParseInit(interp, start, SizeOf(text), parse);
    if (text.empty()) return KOB_ERROR;

    const char* after = (Parser(parse, start + text.size()).*step)(start);
    if (!after) {
        Kob_FreeParse(parse);
        return KOB_ERROR;
    }
    parse->term = after;
    if (term) *term = after;
    return KOB_OK;
}

// The commands after an unclosed "[" that are whole still run before the error is raised.
void AddCompleteCommands(Kob_Parse* parse, const char* open) {
    const char* lastTerm = open;
    Parse command;
    // This record has no interpreter, so the error already reported is not replaced. A command
    // that reaches the end of the text had no terminator and does not count as whole.
    while (command.ReadCommand({lastTerm + 1, parse->end}) == KOB_OK && command.term != parse->end) {
        lastTerm = command.term;
    }
    // The last terminator stands where the "]" would, so that ScriptOf can cut one byte off either
    // end: "[a; b" gives the token "[a;" with the script "a".
    if (lastTerm != open) KobAddToken(parse, KOB_TOKEN_COMMAND, open, Distance(open, lastTerm + 1));
}

// Adds what is to be substituted of the faulty piece at `p`.
void SalvagePiece(Kob_Parse* parse, const char* p) {
    // The other pieces that fail start with "$". One at the very end of the text would have parsed
    // as plain text, so p[1] exists. Of "${x" the "$" is kept, of "$a(" nothing.
    if (*p == '[') {
        AddCompleteCommands(parse, p);
    } else if (p[1] == '{' || p[1] == '(') {
        KobAddToken(parse, KOB_TOKEN_TEXT, p, 1);
    }
}

}  // namespace

void FailNestedTooDeeply(Kob_Interp* interp) {
    Fail(interp, {"KOB", "LIMIT", "STACK"}, "too many nested compilations (infinite loop?)");
}

bool AreLiteral(Tokens tokens) {
    return std::all_of(tokens.begin(), tokens.end(),
                       [](const Kob_Token& token) { return token.type & (KOB_TOKEN_TEXT | KOB_TOKEN_BS); });
}

Kob_Obj* NewLiteralValue(Tokens tokens) {
    if (tokens.size() == 1 && tokens[0].type == KOB_TOKEN_TEXT) return NewString(TextOf(tokens[0]));
    DString text;
    for (const Kob_Token& token : tokens) {
        // The bytes belong to a temporary BackslashText that lives to the end of this statement,
        // so they must be appended within it.
        text += token.type == KOB_TOKEN_TEXT ? TextOf(token) : BackslashText(token).View();
    }
    return text.toObj();
}

void KobParseInit(Kob_Interp* interp, const char* start, Kob_Size numBytes, Kob_Parse* parse) {
    parse->commentStart = parse->commandStart = nullptr;
    parse->commentSize = parse->commandSize = parse->numWords = parse->numTokens = 0;
    // An older block is not freed here; a record in use needs Kob_FreeParse first, as in
    // ReadCommand.
    parse->tokenPtr = parse->staticTokens;
    parse->tokensAvailable = KOB_NUM_STATIC_TOKENS;
    parse->errorType = KOB_PARSE_SUCCESS;
    parse->incomplete = false;
    parse->string = start;
    parse->end = parse->term = start + numBytes;
    parse->interp = interp;
}

void Kob_FreeParse(Kob_Parse* parse) {
    if (parse->tokenPtr == parse->staticTokens) return;
    Kob_Free(std::exchange(parse->tokenPtr, parse->staticTokens));
    parse->tokensAvailable = KOB_NUM_STATIC_TOKENS;
    parse->numTokens = 0;
}

Kob_Size KobAddToken(Kob_Parse* parse, int type, const char* start, Kob_Size size) {
    if (parse->numTokens == parse->tokensAvailable) GrowTokens(parse);
    parse->tokenPtr[parse->numTokens] = {type, start, size, 0};
    return parse->numTokens++;
}

int Kob_ParseCommand(Kob_Interp* interp, const char* start, Kob_Size numBytes, int nested, Kob_Parse* parse) {
    std::string_view text = TextView(start, numBytes);
    KobParseInit(interp, text.data(), SizeOf(text), parse);
    if (!start && numBytes != 0) return Fail(interp, "can't parse a NULL pointer");

    Parser parser(parse, parse->end);
    parse->commandStart = parser.SkipComments(parse->string);
    if (nested && parse->commandStart == parse->end) parse->incomplete = true;

    const char* term = parser.ParseWords(parse->commandStart, TYPE_COMMAND_END | (nested ? TYPE_CLOSE_BRACK : 0));
    if (!term) {
        Kob_FreeParse(parse);
        parse->commandSize = Distance(parse->commandStart, parse->end);
        return KOB_ERROR;
    }
    parse->term = term;
    // The terminator is counted if there is one: in "a b;c" the size is 4, term is at the ";" and
    // Rest starts at "c".
    parse->commandSize = Distance(parse->commandStart, term) + (term < parse->end);
    return KOB_OK;
}

int Kob_ParseBraces(Kob_Interp* interp, const char* start, Kob_Size numBytes, Kob_Parse* parse, int append,
                    const char** term) {
    return ParseOne(&Parser::ParseBraces, interp, start, numBytes, parse, append, term);
}

int Kob_ParseQuotedString(Kob_Interp* interp, const char* start, Kob_Size numBytes, Kob_Parse* parse, int append,
                          const char** term) {
    return ParseOne(&Parser::ParseQuoted, interp, start, numBytes, parse, append, term);
}

int Kob_ParseVarName(Kob_Interp* interp, const char* start, Kob_Size numBytes, Kob_Parse* parse, int append) {
    return ParseOne(&Parser::ParseVariable, interp, start, numBytes, parse, append, nullptr);
}

int KobParseBrackets(const char* start, Kob_Parse* parse) {
    return ParseOne(&Parser::ParseBrackets, parse->interp, start, Distance(start, parse->end), parse, true, nullptr);
}

Kob_InterpState KobSubstParse(Kob_Parse* parse, int flags) {
    Parser parser(parse, parse->end);
    for (const char* p = parse->string; p < parse->end;) {
        Kob_Size numSound = parse->numTokens;
        const char* piece = std::exchange(p, parser.ParsePiece(p, TYPE_NORMAL, flags));
        if (p) continue;
        // A failed piece may have appended some tokens already, such as the name in "$a([", which
        // must not be substituted.
        parse->numTokens = numSound;
        if (!parser.WentTooDeep()) SalvagePiece(parse, piece);
        return Kob_SaveInterpState(parse->interp, KOB_ERROR);
    }
    return nullptr;
}

Kob_Size KobParseAllWhiteSpace(const char* src, Kob_Size numBytes) {
    int incomplete = false;
    return Distance(src, ParseAllWhiteSpace(src, src + numBytes, incomplete));
}

bool CommandComplete(std::string_view script) {
    Parse parse;
    while (parse.ReadCommand(script) == KOB_OK && !parse.Rest().empty()) script = parse.Rest();
    // Each ReadCommand resets the flag, so it tells about the last command read: "set a {" is
    // incomplete, while "{a}b" fails for good and counts as complete.
    return !parse.incomplete;
}

int Kob_CommandComplete(const char* script) { return CommandComplete(script); }

int KobObjCommandComplete(Kob_Obj* script) { return CommandComplete(Str(script)); }
