// The words of a command as the compiler sees them: tokens, and the place in the source that they come from.
#pragma once

#include <span>
#include <string_view>

#include "base/kobSmallVector.h"
#include "kob.h"
#include "parse/kobParse.h"
#include "values/kobObj.h"

// A line of the source, and the next of the offsets at which a backslash-newline was taken out of the source.
struct SourcePlace {
    int line = 1;
    const Kob_Size* clNext = nullptr;
};

struct Word {
    const Kob_Token* token;  // followed by its components
    SourcePlace place;

    Tokens Parts() const { return ComponentsOf(token); }
    bool IsExpanded() const { return token->type == KOB_TOKEN_EXPAND_WORD; }

    // A simple word is one piece of text, which is its value.
    bool IsSimple() const { return token->type == KOB_TOKEN_SIMPLE_WORD; }
    std::string_view Text() const { return TextOf(token[1]); }
    bool Is(std::string_view text) const { return IsSimple() && Text() == text; }
    bool Abbreviates(std::string_view full, size_t atLeast = 1) const {
        return IsSimple() && Text().size() >= atLeast && full.starts_with(Text());
    }

    // A constant word has nothing to substitute but backslash sequences. Value is empty for any other word.
    bool IsConstant() const;
    ObjRef Value() const;
};

// A view of a command's words. Word 0 is the command word; for a subcommand of an ensemble, the subcommand word.
class CommandWords {
public:
    CommandWords(std::span<const Word> words, Kob_Command command) : words_(words), command_(command) {}

    int size() const { return static_cast<int>(words_.size()); }
    bool empty() const { return words_.empty(); }
    const Word& operator[](int i) const { return words_[i]; }
    const Word& back() const { return words_.back(); }
    auto begin() const { return words_.begin(); }
    auto end() const { return words_.end(); }

    // The words from `first` up to, and not including, `end`.
    CommandWords Slice(int first, int end) const { return {words_.subspan(first, end - first), command_}; }
    CommandWords From(int first) const { return Slice(first, size()); }

    // The values of the words, if all of them are constant.
    std::optional<SmallVector<ObjRef>> Values() const;

    // The command whose compile procedure has been called.
    Kob_Command command() const { return command_; }
    CommandWords For(Kob_Command command) const { return {words_, command}; }

private:
    std::span<const Word> words_;
    Kob_Command command_;
};
