// Sets of characters, as a pattern names them: single ones, ranges, classes and their other cases.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "kob.h"

struct CharRange {
    Kob_UniChar first;
    Kob_UniChar last;
};

enum class CharClass {
    Alnum,
    Alpha,
    Ascii,
    Blank,
    Cntrl,
    Digit,
    Graph,
    Lower,
    Print,
    Punct,
    Space,
    Upper,
    Xdigit,
    Word
};

class CharVector {
public:
    // The set is everything but its ranges.
    bool negated() const { return negated_; }
    void setNegated(bool negated) { negated_ = negated; }

    void addRange(Kob_UniChar first, Kob_UniChar last);
    void addChar(Kob_UniChar ch) { addRange(ch, ch); }
    // The range with the lower, upper and title case of each of its characters.
    void addAllCases(Kob_UniChar first, Kob_UniChar last);
    void addClass(CharClass charClass);

    // Sorts and merges the ranges, which `contains` relies on.
    void normalize();
    bool contains(Kob_UniChar ch) const;
    std::span<const CharRange> ranges() const { return ranges_; }

private:
    std::vector<CharRange> ranges_;
    bool negated_ = false;
};

// What [:name:] and [.name.] stand for.
std::optional<CharClass> CharClassNamed(std::string_view name);
std::optional<Kob_UniChar> CollatingElementNamed(std::string_view name);
