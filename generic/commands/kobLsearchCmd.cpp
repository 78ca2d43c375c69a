// The lsearch command.
#include <algorithm>

#include "base/kobGlob.h"
#include "base/kobUtf.h"
#include "commands/kobListCmds.h"
#include "commands/kobListKeys.h"
#include "regex/kobRegexp.h"
#include "values/kobChoice.h"
#include "values/kobIndex.h"
#include "values/kobStringOps.h"

namespace {

enum class Option {
    All,
    Ascii,
    Bisect,
    Decreasing,
    Dictionary,
    Exact,
    Glob,
    Increasing,
    Index,
    Inline,
    Integer,
    NoCase,
    Not,
    Real,
    Regexp,
    Sorted,
    Start,
    Stride,
    SubIndices
};

constexpr auto kOptions = Choices<Option>({
    {"-all", Option::All},
    {"-ascii", Option::Ascii},
    {"-bisect", Option::Bisect},
    {"-decreasing", Option::Decreasing},
    {"-dictionary", Option::Dictionary},
    {"-exact", Option::Exact},
    {"-glob", Option::Glob},
    {"-increasing", Option::Increasing},
    {"-index", Option::Index},
    {"-inline", Option::Inline},
    {"-integer", Option::Integer},
    {"-nocase", Option::NoCase},
    {"-not", Option::Not},
    {"-real", Option::Real},
    {"-regexp", Option::Regexp},
    {"-sorted", Option::Sorted},
    {"-start", Option::Start},
    {"-stride", Option::Stride},
    {"-subindices", Option::SubIndices},
});

struct SearchSettings {
    Option mode = Option::Glob;
    Option dataType = Option::Ascii;
    bool increasing = true;
    bool bisect = false;
    bool all = false;
    bool inlined = false;
    bool negate = false;
    bool nocase = false;
    bool subindices = false;
    Kob_Obj* start = nullptr;
    KeyPlace place;

    void setSwitch(Option option) {
        switch (option) {
            case Option::All: all = true; break;
            case Option::Decreasing: increasing = false; break;
            case Option::Increasing: increasing = true; break;
            case Option::Inline: inlined = true; break;
            case Option::NoCase: nocase = true; break;
            case Option::Not: negate = true; break;
            case Option::SubIndices: subindices = true; break;
            case Option::Bisect:
                bisect = true;
                mode = Option::Sorted;
                break;
            case Option::Exact:
            case Option::Glob:
            case Option::Regexp:
            case Option::Sorted: mode = option; break;
            default: dataType = option;
        }
    }
};

int ReadOptions(Kob_Interp* interp, ObjSpan words, SearchSettings& settings) {
    for (size_t i = 0; i < words.size(); i++) {
        auto takeValue = [&] { return ++i < words.size() ? words[i] : nullptr; };
        auto option = Choose(interp, words[i], kOptions, "option");
        if (!option) return KOB_ERROR;
        if (option == Option::Index) {
            if (settings.place.readIndexOption(interp, takeValue()) != KOB_OK) return KOB_ERROR;
        } else if (option == Option::Stride) {
            if (settings.place.readStrideOption(interp, takeValue(), 1, "LSEARCH") != KOB_OK) return KOB_ERROR;
        } else if (option == Option::Start) {
            settings.start = takeValue();
            if (!settings.start) return Fail(interp, {"KOB", "ARGUMENT", "MISSING"}, "missing starting index");
        } else {
            settings.setSwitch(*option);
        }
    }
    return KOB_OK;
}

int CheckOptionMix(Kob_Interp* interp, const SearchSettings& settings) {
    const char* fault = nullptr;
    if (settings.subindices && settings.place.path.empty()) {
        fault = "-subindices cannot be used without -index option";
    } else if (settings.bisect && (settings.all || settings.negate)) {
        fault = "-bisect is not compatible with -all or -not";
    }
    if (fault) return Fail(interp, {"KOB", "OPERATION", "LSEARCH", "BAD_OPTION_MIX"}, "%s", fault);
    return KOB_OK;
}

// The pattern, in the form in which keys are compared with it.
class Pattern {
public:
    Pattern(Kob_Interp* interp, const SearchSettings& settings, Kob_Obj* value)
        : interp_(interp),
          value_(value),
          text_(value),
          matcher_(value),
          nocase_(settings.nocase),
          kind_(settings.mode == Option::Glob || settings.mode == Option::Regexp ? settings.mode : settings.dataType) {
        if (kind_ == Option::Glob && !nocase_ && IsLiteralPattern(text_)) kind_ = Option::Ascii;
    }

    // Back-references need the groups that are otherwise not worth capturing.
    int compileRegexp() {
        if (kind_ != Option::Regexp) return KOB_OK;
        int flags = KOB_REG_ARE | (nocase_ ? KOB_REG_ICASE : 0);
        regexp_ = GetRegexp(nullptr, value_, flags | KOB_REG_NOSUB);
        if (!regexp_) regexp_ = GetRegexp(interp_, value_, flags);
        return regexp_ ? KOB_OK : KOB_ERROR;
    }

    int readNumber() {
        if (kind_ == Option::Integer) return Kob_GetWideIntFromObj(interp_, value_, &integer_);
        return kind_ == Option::Real ? Kob_GetDoubleFromObj(interp_, value_, &real_) : KOB_OK;
    }

    // Negative when the pattern sorts before the key.
    std::optional<int> compare(Kob_Obj* key) const {
        auto against = [](auto pattern, auto number) -> std::optional<int> {
            if (!number) return std::nullopt;
            return (pattern > *number) - (pattern < *number);
        };
        if (kind_ == Option::Integer) return against(integer_, GetWide(interp_, key));
        if (kind_ == Option::Real) return against(real_, GetDouble(interp_, key));
        BriefText text(key);
        if (kind_ == Option::Dictionary) return CompareDictionaryOrder(text_.data(), text.data());
        return nocase_ ? CompareTextNoCase(text_, text) : CompareText(text_, text);
    }

    KOB_INLINE std::optional<bool> matches(Kob_Obj* key) const {
        if (kind_ == Option::Ascii && !nocase_) return matcher_.matches(key);
        if (kind_ == Option::Glob) return GlobMatch(BriefText(key), text_, nocase_);
        if (kind_ == Option::Regexp) {
            int found = Kob_RegExpExecObj(interp_, regexp_, key, 0, 0, 0);
            return found < 0 ? std::nullopt : std::optional(found > 0);
        }
        if (kind_ == Option::Ascii && TextLength(key) != SizeOf(text_)) return false;
        auto order = compare(key);
        return order ? std::optional(*order == 0) : std::nullopt;
    }

private:
    Kob_Interp* interp_;
    Kob_Obj* value_;
    BriefText text_;
    TextMatcher matcher_;
    bool nocase_;
    Option kind_;
    Kob_WideInt integer_ = 0;
    double real_ = 0;
    RegexpRef regexp_;
};

// Groups are known by the index of their first element; a negative one is a miss.
class Search {
public:
    Search(Kob_Interp* interp, const SearchSettings& settings, const Pattern& pattern, ObjSpan elements)
        : interp_(interp), settings_(settings), place_(settings.place), pattern_(pattern), elements_(elements) {}

    ObjRef run(Kob_WideInt start) {
        if (settings_.all) return FindAll(start);
        auto group = settings_.mode == Option::Sorted && !settings_.negate ? Bisect(start) : FindNext(start);
        if (!group) return {};
        if (!settings_.inlined) return IndexOf(*group);
        if (*group < 0) return ObjRef(NewObj());
        if (settings_.subindices) return KeyOf(*group);
        return ObjRef(place_.stride == 1 ? elements_[*group] : NewList(Members(*group)));
    }

private:
    ObjSpan Members(Kob_WideInt group) const { return elements_.subspan(group, place_.stride); }
    ObjRef KeyOf(Kob_WideInt group, Kob_Obj* trail = nullptr) const {
        return SelectSubElement(interp_, elements_[group + place_.offset], place_.path, trail);
    }

    std::optional<Kob_WideInt> FindNext(Kob_WideInt start) const {
        for (Kob_WideInt group = start; group < SizeOf(elements_); group += place_.stride) {
            std::optional<bool> matches;
            if (place_.path.empty()) {
                matches = pattern_.matches(elements_[group + place_.offset]);
            } else if (ObjRef key = KeyOf(group)) {
                matches = pattern_.matches(key);
            }
            if (!matches) return std::nullopt;
            if (*matches != settings_.negate) return group;
        }
        return -1;
    }

    // Of equal keys, -bisect wants the last and a plain search the first.
    std::optional<Kob_WideInt> Bisect(Kob_WideInt start) const {
        Kob_WideInt lower = start - place_.stride;
        Kob_WideInt upper = SizeOf(elements_);
        Kob_WideInt match = -1;
        while (lower + place_.stride != upper) {
            Kob_WideInt middle = (lower + upper) / 2;
            middle -= middle % place_.stride;
            ObjRef key = KeyOf(middle);
            auto order = key ? pattern_.compare(key) : std::nullopt;
            if (!order) return std::nullopt;
            if (*order == 0) match = middle;
            bool goesUp = *order == 0 ? settings_.bisect : (*order > 0) == settings_.increasing;
            (goesUp ? lower : upper) = middle;
        }
        return settings_.bisect && match < 0 ? lower : match;
    }

    ObjRef IndexOf(Kob_WideInt group) const {
        if (!settings_.subindices) return ObjRef(NewInt(group));
        ObjRef indices(NewList({NewInt(group < 0 ? -1 : group + place_.offset)}));
        if (group >= 0) return KeyOf(group, indices) ? indices : nullptr;
        for (int encoded : place_.path) ListAppend(indices, NewInt(KobIndexDecode(encoded, SizeOf(elements_))));
        return indices;
    }

    int AppendHit(Kob_Obj* hits, Kob_WideInt group) const {
        bool wantsKey = settings_.subindices && !place_.path.empty();
        if (settings_.inlined && !wantsKey) return KobListObjAppendElements(interp_, hits, Members(group));
        ObjRef hit = settings_.inlined ? KeyOf(group) : IndexOf(group);
        return hit ? ListAppend(interp_, hits, hit) : KOB_ERROR;
    }

    ObjRef FindAll(Kob_WideInt start) const {
        ObjRef hits(NewList());
        for (auto group = FindNext(start); group; group = FindNext(*group + place_.stride)) {
            if (*group < 0) return hits;
            if (AppendHit(hits, *group) != KOB_OK) break;
        }
        return {};
    }

    Kob_Interp* interp_;
    const SearchSettings& settings_;
    const KeyPlace& place_;
    const Pattern& pattern_;
    ObjSpan elements_;
};

}  // namespace

int Kob_LsearchObjCmd(void*, Kob_Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc < 3) return Usage(interp, 1, objv, "?-option value ...? list pattern");
    SearchSettings settings;
    if (ReadOptions(interp, ObjSpan(objv + 1, objc - 3), settings) != KOB_OK) return KOB_ERROR;
    Pattern pattern(interp, settings, objv[objc - 1]);
    if (CheckOptionMix(interp, settings) != KOB_OK || pattern.compileRegexp() != KOB_OK) return KOB_ERROR;

    auto elements = ListElements(interp, objv[objc - 2]);
    if (!elements || settings.place.fitTo(interp, elements->size(), "LSEARCH") != KOB_OK) return KOB_ERROR;
    auto start = settings.start ? ListIndex(interp, settings.start, elements->size() - 1) : 0;
    if (!start) return KOB_ERROR;
    Kob_Size first = std::max(*start, 0);
    if (settings.start && first >= elements->size()) {
        return Succeed(interp, settings.all || settings.inlined ? NewObj() : NewInt(-1));
    }

    if (pattern.readNumber() != KOB_OK) return KOB_ERROR;
    Search search(interp, settings, pattern, *elements);
    return SucceedUnlessNull(interp, search.run(first - first % settings.place.stride));
}
