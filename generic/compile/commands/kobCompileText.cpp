// Compiling `format`, `subst`, `regexp` and `regsub`, whose constant formats and patterns often come down to joining,
// comparing or mapping strings.
#include <string>

#include "base/kobDString.h"
#include "base/kobGlob.h"
#include "compile/commands/kobEmitters.h"
#include "interp/kobSubstTokens.h"

namespace {

// So that the pieces fit one strcat.
constexpr int kMaxConversions = 125;

// The texts around the conversions of a format; empty unless every conversion is a plain %s.
std::vector<std::string> SplitFormat(std::string_view format) {
    // There is one more text than there are conversions, and any may be empty: "%s-%s%%" gives "",
    // "-" and "%". An unsupported conversion, or a "%" at the very end, returns no texts at all,
    // which can never equal the number of arguments plus one.
    std::vector<std::string> texts(1);
    for (; !format.empty(); format.remove_prefix(format[0] == '%' ? 2 : 1)) {
        if (format.starts_with("%s")) {
            texts.emplace_back();
        } else if (format[0] != '%' || format.starts_with("%%")) {
            texts.back() += format[0];
        } else {
            return {};
        }
    }
    return texts;
}

Compiled CompileConcatenation(CompileEnv& env, std::string_view format, CommandWords arguments) {
    std::vector<std::string> texts = SplitFormat(format);
    // At the limit, 125 arguments and 126 texts make 251 pieces, which one byte can count.
    if (SizeOf(texts) != arguments.size() + 1 || arguments.size() > kMaxConversions) return Compiled::Declined;
    int depth = env.currStackDepth;
    for (int i = 0; i < SizeOf(texts); i++) {
        // Empty texts are skipped, so the number of pieces is taken from the stack depth and not
        // from the arguments.
        if (!texts[i].empty()) env.Push(texts[i]);
        if (i < arguments.size()) PushWord(env, arguments[i]);
    }
    env.Concatenate(env.currStackDepth - depth);
    return Compiled::Inline;
}

// The text that a regular expression finds, when it is no more than that.
std::optional<std::string> PlainSubstringOf(std::string_view pattern) {
    DString glob;
    bool exact = false;
    bool hasDot = false;
    if (KobReToGlob(nullptr, pattern, glob, &exact, &hasDot) != KOB_OK || exact || hasDot) return std::nullopt;
    std::string_view text = glob;
    // A pattern without anchors, such as abc, becomes "*abc*". A missing star means that the match
    // is tied to an end of the string, and fewer than three characters leave nothing to search
    // for.
    if (text.size() < 3 || text.front() != '*' || text.back() != '*') return std::nullopt;
    text = text.substr(1, text.size() - 2);
    // Copied because the view points into `glob`, which ends with this function.
    return IsLiteralPattern(text) ? std::optional<std::string>(text) : std::nullopt;
}

}  // namespace

Compiled KobCompileFormatCmd(CompileEnv& env, CommandWords words) {
    ObjRef format = words.size() > 1 ? words[1].Value() : nullptr;
    if (!format) return Compiled::Declined;
    // With every argument constant, the formatting is done now and its result pushed, or its error
    // compiled in. Otherwise only a format made of plain %s is handled.
    auto values = words.From(2).Values();
    if (!values) return CompileConcatenation(env, Str(format), words.From(2));

    if (ObjRef text{Kob_Format(env.interp, CStr(format), values->size(), Borrow(*values).data())}) {
        env.Push(Str(text));
    } else {
        EmitCompileErrorAsSyntax(env);
    }
    return Compiled::Inline;
}

Compiled KobCompileSubstCmd(CompileEnv& env, CommandWords words) {
    if (words.size() < 2 || !words.back().IsSimple()) return Compiled::Declined;
    auto options = words.Slice(1, words.size() - 1).Values();
    auto flags = options ? KobSubstOptions(nullptr, Borrow(*options)) : std::nullopt;
    if (!flags) return Compiled::Declined;
    // The text is compiled as a body of its own, so the place must first move to the word that
    // holds it.
    env.place = words.back().place;
    KobCompileSubstBody(env, words.back().Text(), *flags);
    return Compiled::Inline;
}

Compiled KobCompileRegexpCmd(CompileEnv& env, CommandWords words) {
    int next = 1;
    while (next + 2 < words.size() && words[next].Abbreviates("-nocase", 2)) next++;
    bool nocase = next > 1;
    bool optionsEnded = next + 2 < words.size() && words[next].Is("--");
    // Just the pattern and the string may remain. A call with match variables or another option
    // has a different count and is declined.
    if (next + optionsEnded + 2 != words.size()) return Compiled::Declined;

    // Without "--", a pattern that begins with "-" is an option to the command, which then lacks its arguments.
    const Word& pattern = words[words.size() - 2];
    PatternTest match = RegexpTest(nocase);
    if (!pattern.IsSimple()) {
        // A substituted pattern might turn out to begin with "-" when it runs, so without "--" its
        // first piece must rule that out.
        if (!optionsEnded && !CannotBeOption(pattern)) return Compiled::Declined;
        PushWord(env, pattern);
    } else if (pattern.Text().empty()) {
        env.Push("1");
        return Compiled::Inline;
    } else if (optionsEnded || !pattern.Text().starts_with('-')) {
        // The test that comes back belongs with what was pushed, so the two must be used together
        // below.
        match = PushRegexp(env, pattern.Text(), nocase);
    } else {
        return Compiled::Declined;
    }
    PushWord(env, words.back());
    env.Emit(match.test, match.operand);
    return Compiled::Inline;
}

Compiled KobCompileRegsubCmd(CompileEnv& env, CommandWords words) {
    if ((words.size() != 5 && words.size() != 6) || !words[1].Is("-all")) return Compiled::Declined;
    ObjRef second = words[2].Value();
    // With six words this one must be "--". With five it is the pattern itself, which must not
    // look like an option.
    if (!second || (words.size() == 6 ? Str(second) != "--" : Str(second).starts_with('-'))) return Compiled::Declined;

    CommandWords operands = words.From(words.size() - 3);
    ObjRef pattern = operands[0].Value();
    ObjRef replacement = operands[2].Value();
    auto substring = pattern && replacement ? PlainSubstringOf(Str(pattern)) : std::nullopt;
    // In a replacement, "&" and the backslash refer to the matched text, which a plain mapping
    // cannot supply.
    if (!substring || Str(replacement).find_first_of("&\\") != std::string_view::npos) return Compiled::Declined;

    // The mapping replaces every occurrence, which is why only -all is accepted. Its operands go
    // in the order substring, replacement, string; the first two are constants, so pushing them
    // ahead of the string changes no order of evaluation.
    env.Push(*substring);
    env.Push(Str(replacement));
    PushWord(env, operands[1]);
    env.Emit(Op::Strmap);
    return Compiled::Inline;
}
