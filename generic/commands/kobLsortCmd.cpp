// The lsort command: a stable merge sort over keys that are converted once.
//
// A -command script sees the order of the comparisons, so that is fixed: items join as runs of one, and two runs merge
// whenever a binary counter of the items would carry.
#include <algorithm>
#include <bit>
#include <vector>

#include "base/kobAlloc.h"
#include "base/kobUtf.h"
#include "commands/kobListCmds.h"
#include "commands/kobListKeys.h"
#include "values/kobChoice.h"
#include "values/kobNumberObj.h"

namespace {

enum class Option {
    Ascii,
    Command,
    Decreasing,
    Dictionary,
    Increasing,
    Index,
    Indices,
    Integer,
    NoCase,
    Real,
    Stride,
    Unique
};

constexpr auto kOptions = Choices<Option>({
    {"-ascii", Option::Ascii},
    {"-command", Option::Command},
    {"-decreasing", Option::Decreasing},
    {"-dictionary", Option::Dictionary},
    {"-increasing", Option::Increasing},
    {"-index", Option::Index},
    {"-indices", Option::Indices},
    {"-integer", Option::Integer},
    {"-nocase", Option::NoCase},
    {"-real", Option::Real},
    {"-stride", Option::Stride},
    {"-unique", Option::Unique},
});

struct SortSettings {
    Option mode = Option::Ascii;
    bool increasing = true;
    bool indices = false;
    bool nocase = false;
    bool unique = false;
    Kob_Obj* command = nullptr;
    KeyPlace place;
};

struct SortItem {
    union {
        const char* bytes;
        Kob_WideInt integer;
        double real;
        Kob_Obj* value;
    };
    Kob_Size length;
    Kob_Size group;   // the index of its first element
    uint64_t prefix;  // of the text, in the plain text order

    std::string_view text() const { return {bytes, static_cast<size_t>(length)}; }
};

KOB_NOINLINE int CompareAfterPrefixes(const SortItem& a, const SortItem& b) {
    if (a.length == b.length && a.length == static_cast<Kob_Size>(a.prefix & 0xFF)) return 0;
    return CompareText(a.text(), b.text());
}

// Most comparisons of texts are settled by their prefixes, which the merge reads in sequence, without visiting the
// text; so that much is part of the merge's loop.
KOB_INLINE int CompareItemTexts(const SortItem& a, const SortItem& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix ? -1 : 1;
    return CompareAfterPrefixes(a, b);
}

int ReadOptions(Kob_Interp* interp, ObjSpan words, SortSettings& settings) {
    for (size_t i = 0; i < words.size(); i++) {
        auto takeValue = [&] { return ++i < words.size() ? words[i] : nullptr; };
        auto option = Choose(interp, words[i], kOptions, "option");
        if (!option) return KOB_ERROR;
        switch (*option) {
            case Option::Decreasing: settings.increasing = false; break;
            case Option::Increasing: settings.increasing = true; break;
            case Option::Indices: settings.indices = true; break;
            case Option::NoCase: settings.nocase = true; break;
            case Option::Unique: settings.unique = true; break;
            case Option::Index:
                if (settings.place.readIndexOption(interp, takeValue()) != KOB_OK) return KOB_ERROR;
                break;
            case Option::Stride:
                if (settings.place.readStrideOption(interp, takeValue(), 2, "LSORT") != KOB_OK) return KOB_ERROR;
                break;
            case Option::Command:
                settings.command = takeValue();
                if (!settings.command) return FailMissingValue(interp, "-command", "comparison command");
                [[fallthrough]];
            default: settings.mode = *option;
        }
    }
    return KOB_OK;
}

// Compares by calling a command prefix. After a failure it calls nothing more, and everything is equal.
class ScriptComparison {
public:
    ScriptComparison(Kob_Interp* interp, ObjSpan prefix) : interp_(interp) {
        for (Kob_Obj* word : prefix) words_.emplace_back(word);
        words_.resize(words_.size() + 2);
    }

    int code() const { return code_; }

    int compare(Kob_Obj* a, Kob_Obj* b) {
        if (code_ != KOB_OK) return 0;
        words_[words_.size() - 2] = a;
        words_[words_.size() - 1] = b;
        code_ = Kob_EvalObjv(interp_, words_.size(), Borrow(words_).data(), 0);
        if (code_ != KOB_OK) {
            AddErrorLine(interp_, "(-compare command)");
            return 0;
        }
        if (auto order = GetInt(nullptr, Kob_GetObjResult(interp_))) return std::clamp(*order, -1, 1);
        code_ = Fail(interp_, {"KOB", "OPERATION", "LSORT", "COMPARISONFAILED"},
                     "-compare command returned non-integer result");
        return 0;
    }

private:
    Kob_Interp* interp_;
    SmallVector<ObjRef> words_;
    int code_ = KOB_OK;
};

class Sorter {
public:
    Sorter(Kob_Interp* interp, const SortSettings& settings, ObjSpan elements, ObjSpan commandPrefix)
        : interp_(interp),
          settings_(settings),
          elements_(elements),
          stride_(static_cast<Kob_Size>(settings.place.stride)),
          script_(interp, commandPrefix) {}

    int sort() {
        auto threeWay = [](auto a, auto b) { return (a > b) - (a < b); };
        using Item = const SortItem&;
        switch (settings_.mode) {
            case Option::Integer: return SortBy([&](Item a, Item b) { return threeWay(a.integer, b.integer); });
            case Option::Real: return SortBy([&](Item a, Item b) { return threeWay(a.real, b.real); });
            case Option::Dictionary:
                return SortBy([](Item a, Item b) { return CompareDictionaryOrder(a.bytes, b.bytes); });
            case Option::Command: return SortBy([&](Item a, Item b) { return script_.compare(a.value, b.value); });
            default:
                if (settings_.nocase)
                    return SortBy([](Item a, Item b) { return CompareTextNoCase(a.text(), b.text()); });
                return SortBy([](Item a, Item b) { return CompareItemTexts(a, b); });
        }
    }

    // Visiting the elements in the sorted order would cost a cache miss for each in a long list.
    Kob_Obj* newResult() const {
        if (!settings_.unique && !settings_.indices) {
            std::vector<Kob_Size> order;
            order.reserve(elements_.size());
            for (const SortItem* item = items_.get(); item < end_; item++) {
                for (Kob_Size i = item->group; i < item->group + stride_; i++) order.push_back(i);
            }
            return NewPermutedList(elements_, order);
        }
        Kob_Obj* list = NewListWithRoom(interp_, (end_ - items_.get()) * stride_);
        for (const SortItem* item = items_.get(); list && item < end_; item++) {
            for (Kob_Size i = item->group; i < item->group + stride_; i++) {
                ListAppend(list, settings_.indices ? NewInt(i) : elements_[i]);
            }
        }
        return list;
    }

private:
    // The second half of the block is where a run waits while it is merged.
    int Allocate(size_t count) {
        constexpr size_t kBytesPerItem = 2 * sizeof(SortItem);
        if (count <= SIZE_MAX / kBytesPerItem)
            items_.reset(static_cast<SortItem*>(Kob_AttemptAlloc(count * kBytesPerItem)));
        if (!items_) return Fail(interp_, {"KOB", "MEMORY"}, "no enough memory to proccess sort of %zu items", count);
        end_ = items_.get();
        spare_ = end_ + count;
        return KOB_OK;
    }

    int AddItem(Kob_Size group) {
        Kob_Obj* key = elements_[group + settings_.place.offset];
        if (!settings_.place.path.empty()) {
            key = selectedKeys_.emplace_back(SelectSubElement(interp_, key, settings_.place.path));
            if (!key) return KOB_ERROR;
        }
        SortItem& item = *end_++;
        item.group = group;
        if (settings_.mode == Option::Integer) return Kob_GetWideIntFromObj(interp_, key, &item.integer);
        if (settings_.mode == Option::Real) return Kob_GetDoubleFromObj(interp_, key, &item.real);
        if (settings_.mode == Option::Command) {
            item.value = key;
        } else {
            item.bytes = CStr(key);
            item.length = key->length;
            item.prefix = TextOrderPrefix(item.text());
        }
        return KOB_OK;
    }

    // Merges the last two runs. Of equal items the earlier comes first, or with -unique is dropped.
    template <class Compare>
    void Merge(SortItem* start, SortItem* middle, Compare compare) {
        int direction = settings_.increasing ? 1 : -1;
        if (settings_.mode != Option::Command && direction * compare(middle[-1], *middle) < 0) return;

        const SortItem* left = spare_;
        const SortItem* leftEnd = std::copy(start, middle, spare_);
        const SortItem* right = middle;
        const SortItem* rightEnd = end_;
        bool unique = settings_.unique;
        SortItem* out = start;
        while (left < leftEnd && right < rightEnd) {
            int order = direction * compare(*left, *right);
            bool drop = unique && order == 0;
            bool takeRight = order > 0 || drop;
            *out++ = *(takeRight ? right : left);
            right += takeRight;
            left += !takeRight || drop;
        }
        out = std::copy(left, leftEnd, out);
        if (out != right) end_ = std::copy(right, rightEnd, out);
    }

    template <class Compare>
    int SortBy(Compare compare) {
        size_t count = elements_.size() / stride_;
        if (Allocate(count) != KOB_OK) return KOB_ERROR;

        SmallVector<SortItem*, 32> runs;
        for (size_t done = 1; done <= count && script_.code() == KOB_OK; done++) {
            runs.push_back(end_);
            if (AddItem(static_cast<Kob_Size>(done - 1) * stride_) != KOB_OK) return KOB_ERROR;
            for (int merges = done < count ? std::countr_zero(done) : runs.size() - 1; merges > 0; merges--) {
                Merge(runs[runs.size() - 2], runs.back(), compare);
                runs.pop_back();
            }
        }
        return script_.code();
    }

    Kob_Interp* interp_;
    const SortSettings& settings_;
    ObjSpan elements_;
    Kob_Size stride_;
    ScriptComparison script_;
    std::vector<ObjRef> selectedKeys_;  // converting their sublists would free them
    HeapBlock<SortItem> items_;
    SortItem* end_ = nullptr;
    SortItem* spare_ = nullptr;
};

}  // namespace

int Kob_LsortObjCmd(void*, Kob_Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc < 2) return Usage(interp, 1, objv, "?-option value ...? list");
    SortSettings settings;
    if (ReadOptions(interp, ObjSpan(objv + 1, objc - 2), settings) != KOB_OK) return KOB_ERROR;

    auto elements = ListElements(interp, objv[objc - 1]);
    if (!elements) return KOB_ERROR;
    auto prefix = settings.mode == Option::Command ? ListElements(interp, settings.command) : ListView();
    if (!prefix) return KOB_ERROR;
    if (elements->empty()) return Succeed(interp, NewList());
    if (settings.place.fitTo(interp, elements->size(), "LSORT") != KOB_OK) return KOB_ERROR;

    Sorter sorter(interp, settings, *elements, *prefix);
    int code = sorter.sort();
    return code == KOB_OK ? SucceedUnlessNull(interp, sorter.newResult()) : code;
}
