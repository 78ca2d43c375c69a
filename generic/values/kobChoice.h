// Option and subcommand words: one table of names and what they stand for.
//
//     constexpr auto kModes = Choices<Mode>({{"-exact", Mode::Exact}, {"-glob", Mode::Glob}});
//     auto mode = Choose(interp, objv[1], kModes, "option");
//
// A word remembers the table it was found in by address, so a table must be static.
#pragma once

#include "base/kobCommon.h"

template <class T>
struct Choice {
    const char* name;
    T value;
};

template <class T, size_t N>
struct ChoiceTable {
    Choice<T> rows[N + 1];  // the last has a null name

    constexpr const Choice<T>* begin() const { return rows; }
    constexpr const Choice<T>* end() const { return rows + N; }

    // The first name that stands for the value, or null.
    constexpr const char* nameOf(const T& value) const {
        for (const Choice<T>& row : *this) {
            if (row.value == value) return row.name;
        }
        return nullptr;
    }
};

template <class T, size_t N>
constexpr ChoiceTable<T, N> Choices(const Choice<T> (&rows)[N]) {
    ChoiceTable<T, N> table{};
    for (size_t i = 0; i < N; i++) table.rows[i] = rows[i];
    return table;
}

// What the word names or abbreviates; else the error "bad WHAT ...: must be ...". The flags are Kob_LookupIndex's.
template <class T, size_t N>
std::optional<T> Choose(Kob_Interp* interp, Kob_Obj* word, const ChoiceTable<T, N>& table, const char* what,
                        int flags = 0) {
    int index;
    if (Kob_LookupIndex(interp, word, table.rows, sizeof(Choice<T>), what, flags, &index) != KOB_OK)
        return std::nullopt;
    if (index < 0) {
        KOB_ASSERT(flags & KOB_INDEX_NULL_OK);  // the empty word, where the caller accepts it
        return T{};
    }
    return table.rows[index].value;
}
