// Versions are compared as sequences in which the separators count too: "a" ranks below "b", that below ".", and "."
// equals zero. A sequence that ends goes on with zeros, so 1 = 1.0 > 1b1 > 1a1.
#include "interp/kobVersion.h"

#include <algorithm>
#include <compare>

#include "base/kobUtf.h"
#include "values/kobOutcome.h"

namespace {

constexpr std::string_view kDigits = "0123456789";

// What follows a "+" describes a build, and plays no part.
std::string_view WithoutBuild(std::string_view version) { return version.substr(0, version.find('+')); }

bool IsVersion(std::string_view version) {
    std::string_view text = WithoutBuild(version);
    bool afterDigit = false;
    int prereleaseMarks = 0;
    for (char c : text) {
        prereleaseMarks += c == 'a' || c == 'b';
        bool separator = c == '.' || c == 'a' || c == 'b';
        if (separator ? !afterDigit : !IsAsciiDigit(c)) return false;
        afterDigit = !separator;
    }
    return afterDigit && prereleaseMarks <= 1;
}

// A number or a separator. Numbers have no limit, so they are compared by length and then digit by digit.
struct Component {
    Kob_Size rank;  // the count of significant digits; negative for "a" and "b"
    std::string_view digits;

    auto operator<=>(const Component&) const = default;  // NOLINT(modernize-use-nullptr): its zero is no pointer
};

Component TakeComponent(std::string_view& text) {
    if (text.empty()) return {};
    size_t length = std::min(text.find_first_not_of(kDigits), text.size());
    std::string_view taken = text.substr(0, std::max<size_t>(length, 1));
    text.remove_prefix(taken.size());
    if (length == 0) return {taken == "a" ? -2 : taken == "b" ? -1 : 0};

    taken.remove_prefix(std::min(taken.find_first_not_of('0'), taken.size()));
    return {SizeOf(taken), taken};
}

bool SameMajor(std::string_view a, std::string_view b) { return TakeComponent(a) == TakeComponent(b); }

// A bound stands for the earliest alpha of its version.
bool Reaches(std::string_view version, std::string_view bound) {
    return KobCompareVersions(version, std::string(WithoutBuild(bound)) + 'a') >= 0;
}

// The version of a requirement written "v-v".
std::optional<std::string_view> ExactVersion(std::string_view requirement) {
    size_t half = requirement.size() / 2;
    std::string_view version = requirement.substr(0, half);
    if (requirement.size() % 2 == 0 || requirement[half] != '-' || !requirement.ends_with(version)) return std::nullopt;
    return version;
}

// Where the dash of a range is; a requirement with a "+" is a plain version.
size_t RangeDash(std::string_view requirement) {
    return requirement.find('+') == requirement.npos ? requirement.find('-') : requirement.npos;
}

bool Meets(std::string_view version, std::string_view requirement) {
    if (auto exact = ExactVersion(requirement)) return KobCompareVersions(version, *exact) == 0;
    size_t dash = RangeDash(requirement);
    if (dash == requirement.npos) return Reaches(version, requirement) && SameMajor(version, requirement);

    std::string_view min = requirement.substr(0, dash), max = requirement.substr(dash + 1);
    if (max.empty()) return Reaches(version, min);
    if (KobCompareVersions(min, max) == 0) return KobCompareVersions(version, min) == 0;
    return Reaches(version, min) && !Reaches(version, max);
}

int CheckRequirement(Kob_Interp* interp, std::string_view requirement) {
    size_t dash = RangeDash(requirement);
    if (dash == requirement.npos) return KobCheckVersion(interp, requirement);

    std::string_view max = requirement.substr(dash + 1);
    if (max.find('-') != max.npos) {
        return Fail(interp, {"KOB", "VALUE", "VERSIONRANGE"}, "expected versionMin-versionMax but got \"%s\"",
                    requirement);
    }
    if (KobCheckVersion(interp, requirement.substr(0, dash)) != KOB_OK) return KOB_ERROR;
    return max.empty() ? KOB_OK : KobCheckVersion(interp, max);
}

}  // namespace

int KobCheckVersion(Kob_Interp* interp, std::string_view version) {
    if (IsVersion(version)) return KOB_OK;
    return Fail(interp, {"KOB", "VALUE", "VERSION"}, "expected version number but got \"%s\"", version);
}

int KobCheckRequirements(Kob_Interp* interp, ObjSpan requirements) {
    for (Kob_Obj* requirement : requirements) {
        if (CheckRequirement(interp, Str(requirement)) != KOB_OK) return KOB_ERROR;
    }
    return KOB_OK;
}

int KobCompareVersions(std::string_view a, std::string_view b) {
    a = WithoutBuild(a);
    b = WithoutBuild(b);
    while (!a.empty() || !b.empty()) {
        auto order = TakeComponent(a) <=> TakeComponent(b);
        if (std::is_neq(order)) return std::is_lt(order) ? -1 : 1;
    }
    return 0;
}

bool KobIsStableVersion(std::string_view version) { return WithoutBuild(version).find_first_of("ab") == version.npos; }

bool KobVersionSatisfies(std::string_view version, ObjSpan requirements) {
    auto met = [&](Kob_Obj* requirement) { return Meets(version, Str(requirement)); };
    return requirements.empty() || std::any_of(requirements.begin(), requirements.end(), met);
}

Kob_Obj* KobNewExactRequirement(std::string_view version) { return ObjFormat("%s-%s", version, version); }

std::string KobDescribeRequirements(ObjSpan requirements) {
    std::string text;
    for (Kob_Obj* requirement : requirements) {
        auto exact = ExactVersion(Str(requirement));
        text.append(exact ? " exactly " : " ").append(exact.value_or(Str(requirement)));
    }
    return text;
}
