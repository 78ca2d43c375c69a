// Compiling the subcommands of `string`, other than `is`.
#include "base/kobGlob.h"
#include "compile/commands/kobEmitters.h"
#include "values/kobIndex.h"
#include "values/kobListObj.h"
#include "values/kobStringOps.h"

namespace {

// `string cat` joins what it has once there are this many values: the next word may add two.
constexpr int kJoinThreshold = UINT8_MAX - 1;

// Positions counted from the end are encoded at or below KOB_INDEX_END, so `end-1` is
// KOB_INDEX_END - 1 and this comparison tells the two kinds apart.
bool IsEndRelative(int index) { return index <= KOB_INDEX_END; }

// True only when the range is empty for a string of any length. From 5 to 2 is, but from 2 to
// `end-4` depends on the length, so a pair that counts from different ends answers false.
bool IsKnownEmptyRange(int first, int last) {
    if (first == KOB_INDEX_NONE || last == KOB_INDEX_NONE) return true;
    return IsEndRelative(first) == IsEndRelative(last) && last < first;
}

// The string has been pushed already, so that its substitutions still run; it is popped to leave
// the empty result alone on the stack.
Compiled DropForEmpty(CompileEnv& env) {
    env.Emit(Op::Pop);
    return EmptyResult(env);
}

// Cuts a range out of the string on the stack. Both indices count from the same end.
Compiled EmitRemoval(CompileEnv& env, int first, int last) {
    bool keepsHead = first != KOB_INDEX_START;
    // INT32_MAX lies past every string, so no tail is left; stopping here also keeps `last + 1`
    // below from overflowing.
    bool keepsTail = last != KOB_INDEX_END && last != INT32_MAX;
    if (!keepsHead && !keepsTail) return DropForEmpty(env);
    bool keepsBoth = keepsHead && keepsTail;
    // Each cut consumes its string, so keeping both sides needs two copies. Removing 2 to 4 from
    // "abcdefg" cuts "ab" from the upper copy, swaps, cuts "fg" from the other and joins them to
    // "abfg".
    if (keepsBoth) env.Emit(Op::Dup);
    if (keepsHead) env.Emit(Op::StrrangeImm, KOB_INDEX_START, first - 1);
    if (keepsBoth) env.Emit(Op::Reverse, 2);
    if (keepsTail) env.Emit(Op::StrrangeImm, last + 1, KOB_INDEX_END);
    if (keepsBoth) env.Emit(Op::Strcat, 2);
    return Compiled::Inline;
}

// The string and the text to insert before the character at `index` are on the stack.
void EmitInsertion(CompileEnv& env, int index) {
    // With "abcd" and "X" at index 2, the stack goes from abcd X to abcd X abcd, then abcd X ab.
    // Reversing three gives ab X abcd, the last becomes "cd", and the join makes "abXcd".
    env.Emit(Op::Over, 1);
    env.Emit(Op::StrrangeImm, KOB_INDEX_START, index - 1);
    env.Emit(Op::Reverse, 3);
    env.Emit(Op::StrrangeImm, index, KOB_INDEX_END);
    env.Emit(Op::Strcat, 3);
}

// The instruction takes the string and the set of characters. With one argument the default set is
// pushed as the second operand; with any other number, the arity check for two decides.
Compiled CompileTrim(CompileEnv& env, CommandWords words, Op op) {
    if (words.size() != 2) return EmitIfArity(env, words, 2, op);
    PushWord(env, words[1]);
    env.Push(kobDefaultTrimSet);
    env.Emit(op);
    return Compiled::Inline;
}

Compiled CompileCaseChange(CompileEnv& env, CommandWords words, Op op) {
    // Only the form without indices has an instruction; a call that gives a range goes to the
    // generic compiler.
    return words.size() == 2 ? EmitOnArguments(env, words, op) : KobCompileBasic2Or3ArgCmd(env, words);
}

}  // namespace

Compiled KobCompileStringCompareCmd(CompileEnv& env, CommandWords words) {
    return EmitIfArity(env, words, 2, Op::Strcmp);
}

Compiled KobCompileStringEqualCmd(CompileEnv& env, CommandWords words) { return EmitIfArity(env, words, 2, Op::Streq); }

Compiled KobCompileStringFirstCmd(CompileEnv& env, CommandWords words) {
    return EmitIfArity(env, words, 2, Op::Strfind);
}

Compiled KobCompileStringLastCmd(CompileEnv& env, CommandWords words) {
    return EmitIfArity(env, words, 2, Op::Strrfind);
}

Compiled KobCompileStringIndexCmd(CompileEnv& env, CommandWords words) {
    return EmitIfArity(env, words, 2, Op::Strindex);
}

Compiled KobCompileStringCatCmd(CompileEnv& env, CommandWords words) {
    if (words.size() == 1) return EmptyResult(env);
    int depth = env.currStackDepth;
    // Null means that no constant is waiting, which differs from a waiting constant that is empty:
    // `string cat {}` must still push one value.
    ObjRef constant;  // the run of constant words that is not yet pushed
    for (const Word& word : words.From(1)) {
        if (ObjRef value = word.Value()) {
            if (!constant) constant = NewObj();
            Kob_AppendObjToObj(constant, value);
            continue;
        }
        // The waiting run goes out before the word that follows it, to keep the order of the text.
        // `string cat a b $x c` pushes "ab", the value of x and "c", and joins three.
        if (constant) env.Push(Str(std::exchange(constant, ObjRef())));
        PushWord(env, word);
        // Joining here leaves one value in place of many. At most 253 can remain for the next
        // round, which makes 255 with two more and still fits an operand of one byte.
        if (env.currStackDepth - depth >= kJoinThreshold) env.Concatenate(env.currStackDepth - depth);
    }
    if (constant) env.Push(Str(constant));
    env.Concatenate(env.currStackDepth - depth);
    return Compiled::Inline;
}

// Only a constant index is compiled. At either end a single join is enough. `end-1` is raised by
// one before the cut, so inserting "X" there into "abc" keeps "ab" before it and "c" after it,
// giving "abXc".
Compiled KobCompileStringInsertCmd(CompileEnv& env, CommandWords words) {
    auto index = words.size() == 4 ? ConstantIndexOfWord(words[2], KOB_INDEX_START, KOB_INDEX_END) : std::nullopt;
    if (!index) return Compiled::Declined;
    PushWord(env, words[1]);
    PushWord(env, words[3]);
    if (*index == KOB_INDEX_START || *index == KOB_INDEX_END) {
        // The string was pushed first, so it must change places with the text that goes before it.
        if (*index == KOB_INDEX_START) env.Emit(Op::Reverse, 2);
        env.Emit(Op::Strcat, 2);
    } else {
        // Here "end" is the place after the last character, not that character.
        EmitInsertion(env, *index + IsEndRelative(*index));
    }
    return Compiled::Inline;
}

Compiled KobCompileStringMatchCmd(CompileEnv& env, CommandWords words) {
    if (words.size() == 4) {
        if (!words[1].Abbreviates("-nocase", 2)) return KobCompileAsInvocation(env, words);
        // Starting at the option puts it where the command's name is expected, so only the pattern
        // and the string count as arguments.
        return EmitOnArguments(env, words.From(1), Op::Strmatch, true);
    }
    // A pattern without special characters matches nothing but itself, so plain equality gives the
    // same answer. The size is tested first because words[1] may not exist.
    bool exact = words.size() == 3 && words[1].IsSimple() && IsLiteralPattern(words[1].Text());
    return EmitIfArity(env, words, 2, exact ? Op::Streq : Op::Strmatch);
}

Compiled KobCompileStringLengthCmd(CompileEnv& env, CommandWords words) {
    ObjRef value = words.size() == 2 ? words[1].Value() : nullptr;
    if (!value) return EmitIfArity(env, words, 1, Op::Strlen);
    // The length of a constant is worked out now, in characters and not in bytes.
    env.Push(StrFormat("%d", Kob_GetCharLength(value)));
    return Compiled::Inline;
}

Compiled KobCompileStringMapCmd(CompileEnv& env, CommandWords words) {
    if (words.size() != 3) return Compiled::Declined;
    auto mapping = ConstantListOfWord(words[1]);
    if (!mapping || mapping->size() != 2) return KobCompileAsInvocation(env, words);
    // An empty key replaces nothing, so the string itself is the result.
    if (Str(mapping->front()).empty()) {
        PushWord(env, words[2]);
        return Compiled::Inline;
    }
    // The key and its replacement must lie below the string. The mapping word then takes the place
    // of the command's name, so that only the string is pushed as an argument.
    env.Push(Str(mapping->front()));
    env.Push(Str(mapping->back()));
    return EmitOnArguments(env, words.From(1), Op::Strmap);
}

Compiled KobCompileStringRangeCmd(CompileEnv& env, CommandWords words) {
    if (words.size() != 4) return Compiled::Declined;
    auto first = ConstantFirstIndex(words[2]);
    auto last = ConstantLastIndex(words[3]);
    if (!first || !last) return EmitOnArguments(env, words, Op::Strrange);
    PushWord(env, words[1]);
    if (*first == KOB_INDEX_NONE || *last == KOB_INDEX_NONE) return DropForEmpty(env);
    env.Emit(Op::StrrangeImm, *first, *last);
    return Compiled::Inline;
}

Compiled KobCompileStringReplaceCmd(CompileEnv& env, CommandWords words) {
    if (words.size() != 4 && words.size() != 5) return Compiled::Declined;
    bool inserts = words.size() == 5;
    auto first = ConstantFirstIndex(words[2]);
    auto last = ConstantLastIndex(words[3]);
    PushWord(env, words[1]);

    if (first && last && IsKnownEmptyRange(*first, *last)) {
        // Nothing is replaced, so the string already pushed is the result. The new text is still
        // evaluated, then popped, so that its substitutions take effect.
        return inserts ? EmitOnArguments(env, words.From(3), Op::Pop) : Compiled::Inline;
    }
    // Whether anything is inserted depends on the length of the string, and so does a range between its two ends.
    if (first && last && !inserts && IsEndRelative(*first) == IsEndRelative(*last) && *first != INT32_MIN) {
        // Both indices must count from the same end. From 2 to `end-2` in "abc" is an empty range,
        // yet the two cuts would keep "ab" and "bc" and give "abbc". INT32_MIN is kept out because
        // `first - 1` would overflow.
        return EmitRemoval(env, *first, *last);
    }
    PushWords(env, words.From(2));
    // The instruction takes four operands, so a removal passes an empty replacement.
    if (!inserts) env.Push("");
    env.Emit(Op::Strreplace);
    return Compiled::Inline;
}

Compiled KobCompileStringTrimCmd(CompileEnv& env, CommandWords words) { return CompileTrim(env, words, Op::Strtrim); }

Compiled KobCompileStringTrimLeftCmd(CompileEnv& env, CommandWords words) {
    return CompileTrim(env, words, Op::StrtrimLeft);
}

Compiled KobCompileStringTrimRightCmd(CompileEnv& env, CommandWords words) {
    return CompileTrim(env, words, Op::StrtrimRight);
}

Compiled KobCompileStringToUpperCmd(CompileEnv& env, CommandWords words) {
    return CompileCaseChange(env, words, Op::StrcaseUpper);
}

Compiled KobCompileStringToLowerCmd(CompileEnv& env, CommandWords words) {
    return CompileCaseChange(env, words, Op::StrcaseLower);
}

Compiled KobCompileStringToTitleCmd(CompileEnv& env, CommandWords words) {
    return CompileCaseChange(env, words, Op::StrcaseTitle);
}
