// Compiling `switch`: exact matching becomes one jump through a table, glob and regexp matching a chain of tests.
#include "base/kobListText.h"
#include "compile/commands/kobEmitters.h"

namespace {

// Compiles `switch` in three stages: the options are read, the patterns and bodies are gathered
// into arms, and code is emitted for the matching chosen. The first two stages emit nothing, so
// any form they cannot settle is declined cleanly. Arms and items hold views into the text of the
// words, which must outlive them. Both emitters start with the string on the stack and replace it
// by one result: that of the body chosen, of the default, or an empty string.
enum class Matching { Exact, Glob, Regexp };

struct SwitchOptions {
    Matching matching = Matching::Exact;
    bool nocase = false;
    int subject = 1;  // the word that holds the string
};

std::optional<Matching> MatchingOf(const Word& option) {
    if (option.Abbreviates("-exact", 2)) return Matching::Exact;
    if (option.Abbreviates("-glob", 2)) return Matching::Glob;
    if (option.Abbreviates("-regexp", 2)) return Matching::Regexp;
    return std::nullopt;
}

// The string could be taken for an option unless "--" stands before it, or there is no room for any.
std::optional<SwitchOptions> ReadOptions(CommandWords words) {
    if (words.size() == 3) return SwitchOptions{};
    std::optional<Matching> matching;
    bool nocase = false;
    // Two words must remain after the one examined, so the string and at least one word of arms
    // exist when "--" is found. In `switch -glob -- $x {...}`, "--" is word 2 and the string is
    // word 3.
    for (int i = 1; i + 2 < words.size(); i++) {
        if (words[i].Is("--")) {
            SwitchOptions options{matching.value_or(Matching::Exact), nocase, i + 1};
            // The jump table looks up exact text, so it cannot serve -nocase.
            return nocase && options.matching == Matching::Exact ? std::nullopt : std::optional(options);
        }
        if (words[i].Abbreviates("-nocase", 2)) {
            nocase = true;
        } else if (matching || !(matching = MatchingOf(words[i]))) {
            break;
        }
    }
    return std::nullopt;
}

// A pattern or a body.
struct Item {
    std::string_view text;
    SourcePlace place;
};

// Empty when the list is faulty, or when an element is not its own text.
std::vector<Item> SplitItems(const CompileEnv& env, const Word& list) {
    std::vector<Item> items;
    SourcePlace place = list.place;
    const char* passed = list.Text().data();
    for (ListScanner scanner(nullptr, list.Text()); !scanner.atEnd();) {
        auto element = scanner.next();
        if (!element || !element->literal) return {};
        // Moves the place over the text between the previous element and this one, so that each
        // body is compiled with its own position in the source.
        env.Advance(place, std::exchange(passed, element->text.data()), element->text.data());
        items.push_back({element->text, place});
    }
    return items;
}

std::vector<Item> ReadItems(const CompileEnv& env, CommandWords words) {
    std::vector<Item> items;
    for (const Word& word : words) {
        if (!word.IsSimple()) return {};
        items.push_back({word.Text(), word.place});
    }
    // A single word is a list that holds all the patterns and bodies; several words are the items
    // themselves.
    return words.size() == 1 ? SplitItems(env, words[0]) : items;
}

struct Arm {
    std::string_view pattern;
    Item body;
    bool isDefault;

    bool FallsThrough() const { return body.text == "-"; }
};

// Empty unless the arms are sound and can be told now.
std::vector<Arm> ReadArms(const CompileEnv& env, CommandWords words) {
    std::vector<Item> items = ReadItems(env, words);
    // Patterns and bodies must pair up, and the last body cannot be "-", as no arm follows it.
    if (items.empty() || items.size() % 2 || items.back().text == "-") return {};
    std::vector<Arm> arms;
    for (size_t i = 0; i < items.size(); i += 2) {
        // "default" is special only as the last pattern; earlier it is ordinary text to match.
        arms.push_back({items[i].text, items[i + 1], i + 2 == items.size() && items[i].text == "default"});
    }
    return arms;
}

void CompileBody(CompileEnv& env, const Arm& arm) {
    env.place = arm.body.place;
    KobCompileScript(env, arm.body.text);
}

void CompileDefault(CompileEnv& env, const Arm& last) {
    if (!last.isDefault) return env.Push("");
    CompileBody(env, last);
}

// Its jumps are all long, so that the distances in the table stay true.
void CompileJumpTable(CompileEnv& env, std::span<const Arm> arms) {
    auto table = std::make_unique<JumptableInfo>();
    // Taken before the table is handed to the environment, because the distances are filled in
    // only as the bodies are placed.
    auto& distances = table->distances;
    Label noMatch = env.NewLabel();
    Label end = env.NewLabel();
    int32_t origin = env.Here();
    env.Emit(Op::JumpTable, env.AddAux(std::move(table)));
    // Reached when the table has no entry for the string.
    env.Jump(Op::Jump4, noMatch);

    bool fallenInto = false;
    // Subtracting the flag leaves out the last arm when it is the default, which is compiled after
    // the loop.
    for (const Arm& arm : arms.first(arms.size() - arms.back().isDefault)) {
        auto [distance, isNew] = distances.insert(arm.pattern);
        // An arm that falls through emits nothing, so its distance is also that of the body that
        // comes next. With `a - b {...}`, both entries lead to the same place; an arm that falls
        // into the default leads to the code after the loop.
        if (isNew) distance = env.Here() - origin;
        // The first of two equal patterns keeps its entry. The body of the second is needed only
        // when the arm before it falls through.
        bool reachable = isNew || fallenInto;
        fallenInto = arm.FallsThrough();
        if (fallenInto || !reachable) continue;
        CompileBody(env, arm);
        env.Jump(Op::Jump4, end);
        // The body's result is on the stack only along the jump to the end; the next body starts
        // without it.
        env.AdjustDepth(-1);
    }
    env.Bind(noMatch);
    CompileDefault(env, arms.back());
    env.Bind(end);
}

// Pushes whether the pattern matches the string on top of the stack.
void EmitTest(CompileEnv& env, const SwitchOptions& options, std::string_view pattern) {
    PatternTest match{Op::Strmatch, options.nocase};
    if (options.matching == Matching::Glob) {
        env.Push(pattern);
    } else if (pattern.empty()) {
        // An empty regular expression matches every string, so no test is needed.
        return env.Push("1");
    } else {
        match = PushRegexp(env, pattern, options.nocase);
    }
    // The string lies under the pattern and is copied, since the test consumes its operands and
    // later tests need the string again.
    env.Emit(Op::Over, 1);
    env.Emit(match.test, match.operand);
}

void CompileTestChain(CompileEnv& env, const SwitchOptions& options, std::span<const Arm> arms) {
    Label end = env.NewLabel();
    Label body = env.NewLabel();
    for (const Arm& arm : arms.first(arms.size() - arms.back().isDefault)) {
        EmitTest(env, options, arm.pattern);
        if (arm.FallsThrough()) {
            env.Jump(Op::JumpTrue1, body);
            continue;
        }
        Label nextTest = env.NewLabel();
        env.Jump(Op::JumpFalse1, nextTest);
        // Arms that fell through jump to this label, past the test of this arm. A fresh label then
        // collects those that come before the next body.
        env.Bind(std::exchange(body, env.NewLabel()));
        env.Emit(Op::Pop);
        CompileBody(env, arm);
        env.Jump(Op::Jump1, end);
        env.Bind(nextTest);
    }
    // Both a string that matched nothing and an arm that falls into the default arrive here with
    // the string still on the stack.
    env.Bind(body);
    env.Emit(Op::Pop);
    CompileDefault(env, arms.back());
    env.Bind(end);
}

}  // namespace

Compiled KobCompileSwitchCmd(CompileEnv& env, CommandWords words) {
    auto options = ReadOptions(words);
    if (!options) return Compiled::Declined;
    std::vector<Arm> arms = ReadArms(env, words.From(options->subject + 1));
    if (arms.empty()) return Compiled::Declined;

    PushWord(env, words[options->subject]);
    if (options->matching == Matching::Exact) {
        CompileJumpTable(env, arms);
    } else {
        CompileTestChain(env, *options, arms);
    }
    return Compiled::Inline;
}
