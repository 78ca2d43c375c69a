// Operator-precedence parsing of expressions, with one stack of finished operands and one of operators that still
// wait for their last operand; and the token form that Kob_ParseExpr makes of the tree.
#include "parse/kobParseExpr.h"

#include <string>

#include "base/kobUtf.h"
#include "values/kobNumberObj.h"
#include "values/kobNumberText.h"
#include "values/kobOutcome.h"

namespace {

// Turns expression text into a flat operator tree, and for Kob_ParseExpr into parse tokens. Run
// takes one lexeme at a time: Classify settles its meaning, then BeginOperand or FollowOperand
// handles it, depending on whether it starts an operand. Operators wait in pending_ and finished
// operands in operands_, until CompleteTop makes one node of the top operator and its operands. A
// step that fails reports through Refuse and answers false, which ends the run; AddTreeTokens
// walks the tree only after a run that succeeded.
constexpr Kob_Size kMaxNodes = 0x10000000;
constexpr const char* kErrorMark = "_@_";

// Messages quote at most kQuoteLimit bytes in one piece; a longer text is cut to kQuoteLength and marked with dots.
constexpr size_t kQuoteLimit = 25;
constexpr size_t kQuoteLength = kQuoteLimit - 3;

std::string QuoteStart(std::string_view text, size_t limit) {
    return text.size() <= limit ? std::string(text) : Elide(text, kQuoteLength);
}

std::string QuoteEnd(std::string_view text) {
    if (text.size() <= kQuoteLimit) return std::string(text);
    // The cut may fall inside a multi-byte character; the loop drops the leftover continuation
    // bytes, so the quote may be shorter than 22 bytes.
    text = text.substr(text.size() - kQuoteLength);
    while (!text.empty() && IsContinuationByte(text[0])) text.remove_prefix(1);
    return StrFormat("...%s", text);
}

// The lexeme must be a view into the expression itself, even when empty, for its address tells
// ReportError where to divide the quoted text and gives Refuse the term to store.
struct ExprError {
    std::string message;
    std::string_view lexeme;     // in the expression; empty where something is missing
    const char* code = nullptr;  // none: the error code stays as it is
    const char* subcode = nullptr;
    int errorType = KOB_PARSE_SYNTAX;
    const char* mark = "";
    std::string explanation = {};
};

void ReportError(Kob_Interp* interp, std::string_view expression, const ExprError& error) {
    std::string_view before(expression.data(), error.lexeme.data());
    std::string_view after = expression.substr(before.size() + error.lexeme.size());
    Fail(interp, "%s\nin expression \"%s%s%s%s\"%s%s", error.message, QuoteEnd(before),
         QuoteStart(error.lexeme, kQuoteLimit - 1), error.mark, QuoteStart(after, kQuoteLength),
         error.explanation.empty() ? "" : ";\n", error.explanation);
    AddErrorLine(interp, "(parsing expression \"%s\")", QuoteStart(expression, kQuoteLimit));
    if (error.subcode) {
        SetErrorCode(interp, {"KOB", "PARSE", "EXPR", error.code, error.subcode});
    } else if (error.code) {
        SetErrorCode(interp, {"KOB", "PARSE", "EXPR", error.code});
    }
}

// The word looks like a number with a digit that its radix does not have.
bool HasBadDigit(std::string_view word) {
    if (word.size() < 2 || word[0] != '0') return false;
    const char* stop = word.data();
    KobParseNumber(nullptr, nullptr, nullptr, word.data(), SizeOf(word), &stop, KOB_PARSE_NO_WHITESPACE);
    return stop == word.data() + 1 || (stop < word.data() + word.size() && IsAsciiDigit(*stop));
}

ExprError BarewordError(std::string_view word) {
    std::string shown = QuoteStart(word, kQuoteLimit - 1);
    ExprError error{StrFormat("invalid bareword \"%s\"", shown), word, "BAREWORD"};
    error.explanation = StrFormat("should be \"$%s\" or \"{%s}\" or \"%s(...)\" or ...", shown, shown, shown);
    if (HasBadDigit(word) && (word[1] == 'b' || word[1] == 'o' || IsAsciiDigit(word[1]))) {
        bool binary = word[1] == 'b';
        error.explanation += binary ? " (invalid binary number?)" : " (invalid octal number?)";
        error.code = "BADNUMBER";
        error.subcode = binary ? "BINARY" : "OCTAL";
        error.errorType = KOB_PARSE_BAD_NUMBER;
    }
    return error;
}

const char* EndOf(std::string_view text) { return text.data() + text.size(); }

// Each step answers whether parsing goes on; when it does not, the error has been reported.
class ExprParser {
public:
    ExprParser(ExprTree& tree, ConstantWords constantWords)
        : tree_(tree), constantWords_(constantWords), expression_(tree.parse.string, tree.parse.end) {}

    bool Run();

private:
    struct Operand {
        int32_t node;
        std::string_view text;  // with any parentheses around it
    };
    struct Pending {
        Lexeme lexeme;  // a Question becomes a Colon when that arrives
        std::string_view text;
    };

    bool Classify(ExprToken& token);
    bool ClassifyBareword(ExprToken& token);
    bool BeginOperand(ExprToken& token);
    bool AddSubstitution(std::string_view& text);
    bool ParseSubstitution(const char* start);
    bool FollowOperand(const ExprToken& token);
    bool CompleteTighter(const ExprToken& token);
    bool CloseParen(std::string_view text);
    void CompleteTop(const char* end = nullptr);
    void AddLeaf(Lexeme lexeme, std::string_view text, int32_t item);
    void AddLiteral(std::string_view text, Kob_Obj* value);
    int32_t CountArguments(int32_t node) const;

    bool TopIs(Lexeme lexeme, int below = 0) const {
        return pending_.size() > below && pending_[pending_.size() - 1 - below].lexeme == lexeme;
    }
    // The parenthesis lies directly on its Function, for ClassifyBareword makes a Function only of
    // a word that a parenthesis follows.
    bool AtCallParen() const { return TopIs(Lexeme::OpenParen) && TopIs(Lexeme::Function, 1); }

    KOB_COLD bool Refuse(const ExprError& error);
    KOB_COLD bool RefuseGap(const char* what, const ExprToken& found, const char* code = "MISSING");
    KOB_COLD bool RefuseMissingOperand(const ExprToken& found);
    KOB_COLD bool RefuseParen(const ExprToken& found);

    ExprTree& tree_;
    ConstantWords constantWords_;
    std::string_view expression_;
    SmallVector<Operand, 16> operands_;
    SmallVector<Pending, 16> pending_;
    // True once an operand is complete, so that an operator, a close or the end is due. It
    // separates binary from unary signs, and tells CompleteTop whether a prefix lexeme has got an
    // operand.
    bool afterOperand_ = false;
};

bool ExprParser::Refuse(const ExprError& error) {
    tree_.parse.term = error.lexeme.data();
    tree_.parse.errorType = error.errorType;
    if (tree_.parse.interp) ReportError(tree_.parse.interp, expression_, error);
    return false;
}

bool ExprParser::RefuseGap(const char* what, const ExprToken& found, const char* code) {
    // The empty view marks the place just before the lexeme found. For "1 +" that is the end of
    // the text, and the expression is quoted as "1 +_@_".
    ExprError error{StrFormat("%s at %s", what, kErrorMark), found.text.substr(0, 0), code};
    error.mark = kErrorMark;
    return Refuse(error);
}

bool ExprParser::RefuseParen(const ExprToken& found) {
    if (found.lexeme == Lexeme::CloseParen) return Refuse({"unbalanced close paren", found.text, "UNBALANCED"});
    return Refuse({"unbalanced open paren", found.text, "UNBALANCED", nullptr, KOB_PARSE_MISSING_PAREN});
}

// What is pending tells the cases apart: ")" alone is an unbalanced close, "(" an unbalanced open,
// "()" an empty subexpression, and "f(1,)" lacks an argument. The end is tested before the call,
// so "f(" counts as unbalanced and not as lacking an argument.
bool ExprParser::RefuseMissingOperand(const ExprToken& found) {
    bool atEnd = found.lexeme == Lexeme::End;
    bool atClose = found.lexeme == Lexeme::CloseParen;
    if (pending_.empty() && atEnd) return Refuse({"empty expression", found.text, "EMPTY"});
    if ((pending_.empty() && atClose) || (TopIs(Lexeme::OpenParen) && atEnd)) return RefuseParen(found);
    if (TopIs(Lexeme::OpenParen) && atClose) return RefuseGap("empty subexpression", found, "EMPTY");
    if (AtCallParen() && found.lexeme == Lexeme::Comma) {
        return RefuseGap("missing function argument", found, "UNBALANCED");
    }
    return RefuseGap(AtCallParen() || TopIs(Lexeme::Comma) ? "missing function argument" : "missing operand", found);
}

bool ExprParser::Run() {
    for (std::string_view rest = expression_;;) {
        ExprToken token = ParseLexeme(SkipWhiteSpaceAndComments(rest));
        // Each pending lexeme becomes at most one node, so the sum bounds the final tree, and node
        // indexes stay well within int32_t.
        if (tree_.nodes.size() + pending_.size() >= kMaxNodes) {
            return Refuse({"not enough memory to parse expression", token.text, "NOMEM"});
        }
        if (!Classify(token)) return false;
        if (!(StartsOperand(token.lexeme) ? BeginOperand(token) : FollowOperand(token))) return false;
        if (token.lexeme == Lexeme::End) return true;
        // AddSubstitution may have widened token.text, so this steps over the whole substitution
        // and not just its first byte.
        rest = {EndOf(token.text), EndOf(expression_)};
    }
}

// Settles the lexemes whose meaning depends on their surroundings.
bool ExprParser::Classify(ExprToken& token) {
    switch (token.lexeme) {
        case Lexeme::Invalid: return Refuse({StrFormat("invalid character \"%s\"", token.text), token.text, "BADCHAR"});
        case Lexeme::Incomplete:
            return Refuse({StrFormat("incomplete operator \"%s\"", token.text), token.text, "PARTOP"});
        case Lexeme::Bareword: return ClassifyBareword(token);
        case Lexeme::Plus:
        case Lexeme::Minus:
            if (!afterOperand_) token.lexeme = token.lexeme == Lexeme::Plus ? Lexeme::UnaryPlus : Lexeme::UnaryMinus;
            return true;
        default: return true;
    }
}

// The order of the tests decides. A word right before a parenthesis is a function even if it is
// also a boolean word; next, a boolean word becomes a literal; only then may a comment stand
// between name and parenthesis.
bool ExprParser::ClassifyBareword(ExprToken& token) {
    std::string_view rest(EndOf(token.text), EndOf(expression_));
    token.lexeme = Lexeme::Function;
    if (SkipWhiteSpace(rest).starts_with('(')) return true;
    if (ObjRef word(NewString(token.text)); GetBool(nullptr, word)) {
        token.lexeme = Lexeme::Literal;
        token.number = word;
        return true;
    }
    return SkipWhiteSpaceAndComments(rest).starts_with('(') || Refuse(BarewordError(token.text));
}

bool ExprParser::BeginOperand(ExprToken& token) {
    if (afterOperand_) return RefuseGap("missing operator", token);
    if (token.lexeme == Lexeme::Substitution) return AddSubstitution(token.text);
    if (token.lexeme == Lexeme::Literal) {
        AddLiteral(token.text, token.number);
    } else {
        // Nothing pending can be completed yet, since its last operand only begins here. So the
        // lexeme is pushed whatever its precedence, and afterOperand_ stays false.
        pending_.push_back({token.lexeme, token.text});
    }
    return true;
}

void ExprParser::AddLeaf(Lexeme lexeme, std::string_view text, int32_t item) {
    operands_.push_back({tree_.nodes.size(), text});
    tree_.nodes.push_back(
        {.lexeme = lexeme, .constant = lexeme == Lexeme::Literal, .item = item, .text = text, .whole = text});
    afterOperand_ = true;
}

void ExprParser::AddLiteral(std::string_view text, Kob_Obj* value) {
    AddLeaf(Lexeme::Literal, text, tree_.literals.size());
    tree_.literals.emplace_back(value);
}

bool ExprParser::ParseSubstitution(const char* start) {
    Parse& parse = tree_.parse;
    auto length = static_cast<Kob_Size>(parse.end - start);
    int code = *start == '$'   ? Kob_ParseVarName(parse.interp, start, length, &parse, true)
               : *start == '[' ? KobParseBrackets(start, &parse)
               : *start == '{' ? Kob_ParseBraces(parse.interp, start, length, &parse, true, nullptr)
                               : Kob_ParseQuotedString(parse.interp, start, length, &parse, true, nullptr);
    if (code == KOB_OK) return true;
    // Copied out first, because Refuse goes on to write a new message into the interpreter.
    std::string message(parse.interp ? Str(Kob_GetObjResult(parse.interp)) : "");
    std::string_view opener(parse.term, parse.incomplete ? 1 : 0);
    return Refuse({message, opener, parse.incomplete ? "UNBALANCED" : nullptr, nullptr, parse.errorType});
}

// `text` comes as the first byte of the substitution, and is made to cover all of it.
bool ExprParser::AddSubstitution(std::string_view& text) {
    Parse& parse = tree_.parse;
    // The word token must stand ahead of its components, though its size and count are known only
    // after the nested parse. Its index is kept and not its address, because adding tokens may
    // move the array.
    Kob_Size index = KobAddToken(&parse, KOB_TOKEN_WORD, text.data(), 0);
    if (!ParseSubstitution(text.data())) return false;

    text = {text.data(), parse.term};
    if (text == "$") return Refuse({"invalid character \"$\"", text, "BADCHAR"});
    Kob_Token& word = parse.tokenPtr[index];
    word.size = SizeOf(text);
    word.numComponents = parse.numTokens - index - 1;

    if (constantWords_ == ConstantWords::AsLiterals && AreLiteral(ComponentsOf(&word))) {
        // The value is made while the word's tokens are still counted; then numTokens goes back to
        // index, and the word leaves no token behind.
        AddLiteral(text, NewLiteralValue(ComponentsOf(&word)));
        parse.numTokens = index;
    } else {
        AddLeaf(Lexeme::Substitution, text, index);
    }
    return true;
}

bool ExprParser::FollowOperand(const ExprToken& token) {
    if (!afterOperand_) {
        bool callWithoutArguments = token.lexeme == Lexeme::CloseParen && AtCallParen();
        return callWithoutArguments ? CloseParen(token.text) : RefuseMissingOperand(token);
    }
    if (!CompleteTighter(token)) return false;

    switch (token.lexeme) {
        case Lexeme::End: return pending_.empty() || RefuseParen(token);
        case Lexeme::CloseParen: return pending_.empty() ? RefuseParen(token) : CloseParen(token.text);
        case Lexeme::Colon:
            if (!TopIs(Lexeme::Question)) {
                return Refuse({"unexpected operator \":\" without preceding \"?\"", token.text, "SURPRISE"});
            }
            // The Question changes in place and nothing is pushed, so one entry stands for the
            // whole choice and keeps the text of its "?".
            pending_.back().lexeme = Lexeme::Colon;
            break;
        case Lexeme::Comma:
            // CompleteTighter has already completed an earlier comma of equal precedence, so in
            // "f(1,2,3" the second comma again finds the call's parenthesis on top. In "(1,2" no
            // Function lies below it.
            if (!AtCallParen()) {
                return Refuse({"unexpected \",\" outside function argument list", token.text, "SURPRISE"});
            }
            [[fallthrough]];
        default: pending_.push_back({token.lexeme, token.text});
    }
    afterOperand_ = false;
    return true;
}

// Completes the pending operators that the last operand belongs to rather than to the operator that follows it.
bool ExprParser::CompleteTighter(const ExprToken& token) {
    bool nestsRight = token.lexeme == Lexeme::Expon || token.lexeme == Lexeme::Question;
    // The extra one leaves an equal operator pending, so 2**3**2 becomes 2**(3**2). Without it, as
    // in 8-3-2, the equal operator is completed first, which gives (8-3)-2.
    int least = PrecedenceOf(token.lexeme) + nestsRight;
    while (!pending_.empty() && !TopIs(Lexeme::OpenParen) && PrecedenceOf(pending_.back().lexeme) >= least) {
        // A Question cannot be completed before its colon. For a Colon the loop ends with the
        // Question on top, where FollowOperand looks for it.
        if (TopIs(Lexeme::Question)) return token.lexeme == Lexeme::Colon || RefuseGap("missing operator \":\"", token);
        CompleteTop();
    }
    return true;
}

// Needs an open parenthesis on top of pending_. A group only widens the operand's text: in (1+2)*3
// the sum's node keeps "1+2" as its whole, while the product's whole starts at the parenthesis.
bool ExprParser::CloseParen(std::string_view text) {
    bool isCall = AtCallParen();
    const char* open = pending_.back().text.data();
    pending_.pop_back();
    if (isCall) {
        CompleteTop(EndOf(text));
    } else {
        operands_.back().text = {open, EndOf(text)};
    }
    // Set only now, because CompleteTop reads the flag: for f() it is still false there, which
    // gives the call no operands.
    afterOperand_ = true;
    return true;
}

int32_t ExprParser::CountArguments(int32_t node) const {
    int32_t count = 1;
    // Commas lean left: f(a,b,c) holds Comma(Comma(a,b),c), so going down the first operands
    // counts 1, 2, 3.
    for (; tree_.nodes[node].lexeme == Lexeme::Comma; node = tree_.nodes[node].operands[0]) count++;
    return count;
}

// Makes a node of the top operator and its operands. `end` is given for a call, which runs to its parenthesis.
void ExprParser::CompleteTop(const char* end) {
    auto [lexeme, text] = pending_.back();
    pending_.pop_back();
    bool isPrefix = StartsOperand(lexeme);
    OpNode node{.lexeme = lexeme == Lexeme::Colon ? Lexeme::Question : lexeme, .text = text, .whole = {}};
    node.constant = lexeme != Lexeme::Function && lexeme != Lexeme::Comma;
    // A prefix lexeme has one operand if afterOperand_ is set, and none if it is a call without
    // arguments.
    node.numOperands = isPrefix ? afterOperand_ : lexeme == Lexeme::Colon ? 3 : 2;

    Kob_Size first = operands_.size() - node.numOperands;
    for (int i = 0; i < node.numOperands; i++) {
        node.operands[i] = operands_[first + i].node;
        node.constant &= tree_.nodes[node.operands[i]].constant;
    }
    // The texts come from the operand stack and not from the nodes, so that grouping parentheses
    // at either end are included.
    node.whole = {isPrefix ? text.data() : operands_[first].text.data(), end ? end : EndOf(operands_.back().text)};
    // The function's name counts as a word too: f() gives 1 and f(a,b,c) gives 4.
    if (lexeme == Lexeme::Function) node.item = 1 + (node.numOperands ? CountArguments(node.operands[0]) : 0);

    // The operands give way to one new node, which is added after theirs; hence the last node of a
    // finished tree is its root.
    operands_.resize(first);
    operands_.push_back({tree_.nodes.size(), node.whole});
    tree_.nodes.push_back(node);
}

Kob_Size AddToken(Kob_Parse* parse, int type, std::string_view text, Kob_Size numComponents = 0) {
    Kob_Size index = KobAddToken(parse, type, text.data(), SizeOf(text));
    parse->tokenPtr[index].numComponents = numComponents;
    return index;
}

// A word of one piece becomes the subexpression token; any other keeps its word token inside one.
void AddSubstitutionTokens(Kob_Parse* parse, const Kob_Token* word) {
    // If the first component reaches the end of the word, as in $x, the word token is left out.
    // Otherwise it is copied as well, so a word with three component tokens gives the
    // subexpression a count of 4.
    bool onePiece = TokenAfter(word + 1) == TokenAfter(word);
    AddToken(parse, KOB_TOKEN_SUB_EXPR, TextOf(*word), word->numComponents + !onePiece);
    for (const Kob_Token* token = word + onePiece; token != TokenAfter(word); token++) {
        AddToken(parse, token->type, TextOf(*token), token->numComponents);
    }
}

// Appends the tokens that stand before a node's operands, and answers the subexpression token that is to span them.
std::optional<Kob_Size> OpenTokens(Kob_Parse* parse, const ExprTree& tree, const OpNode& node) {
    if (node.lexeme == Lexeme::Comma) return std::nullopt;
    if (node.lexeme == Lexeme::Substitution) {
        AddSubstitutionTokens(parse, tree.WordOf(node));
        return std::nullopt;
    }
    Kob_Size index = AddToken(parse, KOB_TOKEN_SUB_EXPR, node.whole);
    AddToken(parse, node.lexeme == Lexeme::Literal ? KOB_TOKEN_TEXT : KOB_TOKEN_OPERATOR, node.text);
    return index;
}

void AddTreeTokens(Kob_Parse* parse, const ExprTree& tree) {
    struct Visit {
        const OpNode* node;
        std::optional<Kob_Size> token;
        int nextOperand = 0;
    };
    SmallVector<Visit, 16> path;
    auto enter = [&](int32_t node) { path.push_back({&tree.nodes[node], OpenTokens(parse, tree, tree.nodes[node])}); };

    for (enter(tree.Root()); !path.empty();) {
        Visit& visit = path.back();
        if (visit.nextOperand < visit.node->numOperands) {
            // The push may move the entries of `path`, so `visit` must not be used after it.
            enter(visit.node->operands[visit.nextOperand++]);
            continue;
        }
        // The count is known only when all operands are written. For 1+2, six tokens are added
        // from index 0, and the root gets 6 - 0 - 1 = 5.
        if (visit.token) parse->tokenPtr[*visit.token].numComponents = parse->numTokens - *visit.token - 1;
        path.pop_back();
    }
}

}  // namespace

int ParseExpr(ExprTree& tree, ConstantWords constantWords) {
    return ExprParser(tree, constantWords).Run() ? KOB_OK : KOB_ERROR;
}

// The tree has a Parse of its own, and the caller's gets tokens only after success; on failure it
// receives just the term and the error type.
int Kob_ParseExpr(Kob_Interp* interp, const char* start, Kob_Size numBytes, Kob_Parse* parse) {
    std::string_view text = TextView(start, numBytes);
    KobParseInit(interp, text.data(), SizeOf(text), parse);
    ExprTree tree(interp, text);
    if (ParseExpr(tree, ConstantWords::AsTokens) != KOB_OK) {
        parse->term = tree.parse.term;
        parse->errorType = tree.parse.errorType;
        return KOB_ERROR;
    }
    AddTreeTokens(parse, tree);
    return KOB_OK;
}
