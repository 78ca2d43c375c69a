// The regexp and regsub commands. Positions count characters.

#include "commands/kobRegexpCmds.h"

#include <algorithm>

#include "base/kobDString.h"
#include "base/kobUnicode.h"
#include "interp/kobVar.h"
#include "regex/kobRegexp.h"
#include "values/kobByteArray.h"
#include "values/kobChoice.h"
#include "values/kobIndex.h"
#include "values/kobListObj.h"
#include "values/kobStringObj.h"

namespace {

// Options that are not compile flags take bits that those leave free.
enum Option : int {
    // The lowest of these bits is also the divisor in compileFlags(), so an option bit placed
    // below 1 << 16 would reach the regexp compiler.
    kAll = 1 << 16,
    kAbout = 1 << 17,
    kIndices = 1 << 18,
    kInline = 1 << 19,
    kCommand = 1 << 20,
    kStart = 1 << 21,
    kEndOfOptions = 1 << 22,
};

constexpr auto kRegexpOptions = Choices<int>({
    {"-all", kAll},
    {"-about", kAbout},
    {"-indices", kIndices},
    {"-inline", kInline},
    {"-expanded", REG_FREE_SPACING},
    {"-line", REG_NEWLINE},
    {"-linestop", REG_LINE_STOP},
    {"-lineanchor", REG_LINE_ANCHOR},
    {"-nocase", REG_ICASE},
    {"-start", kStart},
    {"--", kEndOfOptions},
});

// Both tables go through ReadOptions, and an option absent from a table, such as -inline here,
// simply never sets its bit.
constexpr auto kRegsubOptions = Choices<int>({
    {"-all", kAll},
    {"-command", kCommand},
    {"-expanded", REG_FREE_SPACING},
    {"-line", REG_NEWLINE},
    {"-linestop", REG_LINE_STOP},
    {"-lineanchor", REG_LINE_ANCHOR},
    {"-nocase", REG_ICASE},
    {"-start", kStart},
    {"--", kEndOfOptions},
});

// What ReadOptions makes of the command's words. The flags start from REG_ARE, so that syntax
// applies even when no option is given.
struct Request {
    int options = REG_ARE;
    Kob_Obj* start = nullptr;
    ObjSpan words;  // those after the options

    bool has(int option) const { return options & option; }
    // The option bits are multiples of kAll, so the remainder is just the compile flags: kStart |
    // REG_ICASE leaves REG_ICASE.
    int compileFlags() const { return options % kAll; }
    // ReadOptions has already checked the form of start, hence the dereference without a test. An
    // index before the text becomes 0; one beyond its end is left as it is.
    Kob_Size startIn(Kob_Obj* text) const {
        return start ? std::max(*ListIndex(nullptr, start, CharLength(text)), 0) : 0;
    }
};

// Takes words from the front while they begin with a dash, up to and including "--", and leaves
// the others in request.words. A pattern that itself begins with a dash therefore needs "--"
// before it. Returns nothing once an option or index has been refused.
template <class Table>
std::optional<Request> ReadOptions(Kob_Interp* interp, ObjSpan words, const Table& table) {
    Request request;
    // The exchange yields the old span, whose first word is the one taken, while words moves on by
    // one. It must not be called with words empty.
    auto take = [&] { return std::exchange(words, words.subspan(1))[0]; };
    while (!words.empty() && !request.has(kEndOfOptions) && Str(words[0]).starts_with('-')) {
        auto option = Choose(interp, take(), table, "option", KOB_INDEX_EXACT);
        if (!option) return std::nullopt;
        request.options |= *option;
        // A -start with nothing after it falls through here and ends the loop; the callers then
        // find too few words and report the usage.
        if (*option != kStart || words.empty()) continue;
        request.start = take();
        // The text is not known yet, so only the form of the index is checked, against an
        // arbitrary end, and the number is thrown away. startIn() works it out again with the real
        // length.
        if (!ListIndex(interp, request.start, KOB_SIZE_MAX - 1)) return std::nullopt;
    }
    request.words = words;
    return request;
}

// Successive matches of a pattern in a text. It keeps its own copy of the ranges, so scripts may run between them.
class MatchCursor {
public:
    // The number of wanted entries is capped by entryCount(), which reads regexp_, so regexp_ has
    // to stay declared before wanted_. With two groups, KOB_SIZE_MAX becomes 3.
    MatchCursor(RegexpRef regexp, Kob_Obj* text, Kob_Size offset, Kob_Size wanted)
        : regexp_(std::move(regexp)), text_(text), offset_(offset), wanted_(std::min(wanted, entryCount())) {}

    // The whole match and the groups.
    Kob_Size entryCount() const { return regexp_->re.re_nsub + 1; }
    Kob_WideInt offset() const { return offset_; }

    // 1 for a match, 0 for none, -1 after an error.
    int match(Kob_Interp* interp) {
        auto offset = static_cast<Kob_Size>(offset_);
        // The engine is started in the middle of the text, and without REG_NOTBOL it would let ^
        // match there. Right after a newline the flag is left out: in "ab\ncd" an offset of 3 may
        // begin a line, an offset of 1 may not.
        int flags = offset > 0 && Kob_GetUniChar(text_, offset - 1) != '\n' ? REG_NOTBOL : 0;
        int found = Kob_RegExpExecObj(interp, regexp_, text_, offset, wanted_, flags);
        // Emptied before the outcome is looked at, so that after a failed match range() yields
        // nothing instead of the previous match.
        ranges_.clear();
        if (found > 0) ranges_.append({regexp_->matches.data(), static_cast<size_t>(wanted_)});
        return found;
    }

    // Counted from the start of the text; nothing for a group that is unset or does not exist.
    std::optional<Kob_RegExpIndices> range(Kob_Size entry) const {
        // An entry of KOB_SIZE_MAX, which marks a SpecPiece without an entry, is turned away by
        // the size test too.
        if (entry >= ranges_.size() || ranges_[entry].start < 0) return std::nullopt;
        // The engine counts from the offset it was given: at offset 4, a range of 1 to 3 becomes 5
        // to 7.
        auto offset = static_cast<Kob_Size>(offset_);
        return Kob_RegExpIndices{offset + ranges_[entry].start, offset + ranges_[entry].end};
    }

    Kob_Obj* newText(Kob_Size entry) const {
        auto found = range(entry);
        // Ranges exclude their end while Kob_GetRange includes its last character, so 2 to 5 is
        // fetched as 2 to 4. An unset group and an empty one both give a new empty value.
        return found && found->end > found->start ? Kob_GetRange(text_, found->start, found->end - 1) : NewObj();
    }

    // Gives an unshared value the entry's text in place, where that text is single-byte and not empty (what
    // newText would make then differs in nothing a script can see); false, with the value untouched, elsewhere.
    bool replaceText(Kob_Size entry, Kob_Obj* value) const {
        auto found = range(entry);
        if (!found || found->end <= found->start || KobIsByteArray(text_) || !HasSingleByteChars(text_)) return false;
        // With one byte to each character, the positions serve directly as offsets into the bytes.
        SetSingleByteText(value, {text_->bytes + found->start, static_cast<size_t>(found->end - found->start)});
        return true;
    }

    Kob_Obj* newIndices(Kob_Size entry) const {
        // Scripts get inclusive ends. An unset group comes out as -1 -1, and an empty match at 3
        // as 3 2.
        Kob_RegExpIndices found = range(entry).value_or(Kob_RegExpIndices{-1, 0});
        return NewList({NewInt(found.start), NewInt(found.end - 1)});
    }

    // Needs a successful match() with at least one wanted entry before it, since it reads
    // ranges_[0]. An empty match moves one character further, or it would be found again forever:
    // from offset 2, a range of 0 to 3 leads to 5, and a range of 1 to 1 leads to 4.
    void stepOverMatch() { offset_ += ranges_[0].end + (ranges_[0].start == ranges_[0].end); }

private:
    RegexpRef regexp_;
    ObjRef text_;
    // Where the next match() begins. The stored ranges are relative to it, so they have to be read
    // before stepOverMatch() moves it.
    Kob_WideInt offset_;
    Kob_Size wanted_;
    Captures ranges_;
};

// A plain local of the procedure with neither traces nor links, whose value nobody else holds, takes its text in that
// value: no script can tell that from a write.
bool ReplaceLocalText(Kob_Interp* interp, const MatchCursor& cursor, Kob_Size entry, Kob_Obj* name) {
    Kob_Obj* value = KobReplaceableLocalValue(interp, name);
    // False only means that ReportMatch has to store the entry in the ordinary way.
    return value && cursor.replaceText(entry, value);
}

// To the list, or without one to the variables.
int ReportMatch(Kob_Interp* interp, const Request& request, const MatchCursor& cursor, Kob_Obj* list) {
    ObjSpan variables = request.words.subspan(2);
    // A list receives the whole match and each group, so two matches with one group add four
    // elements. Variables beyond the last group are still set, to an empty text or to -1 -1.
    for (Kob_Size i = 0; i < (list ? cursor.entryCount() : SizeOf(variables)); i++) {
        if (!list && !request.has(kIndices) && ReplaceLocalText(interp, cursor, i, variables[i])) continue;
        ObjRef value(request.has(kIndices) ? cursor.newIndices(i) : cursor.newText(i));
        bool stored = list ? ListAppend(interp, list, value) == KOB_OK
                           : Kob_SetVarByObjs(interp, variables[i], nullptr, value, KOB_LEAVE_ERR_MSG) != nullptr;
        if (!stored) return KOB_ERROR;
    }
    return KOB_OK;
}

// Gives the list with -inline, otherwise the number of matches, which without -all is 0 or 1.
// Finding no match is not an error.
int FindMatches(Kob_Interp* interp, const Request& request, RegexpRef regexp) {
    Kob_Obj* text = request.words[1];
    // Only the entries that will be reported are asked for, which may be none when the count alone
    // matters. With -all at least one is needed, because stepOverMatch() reads the whole match.
    Kob_Size wanted =
        request.has(kInline) ? KOB_SIZE_MAX : std::max<Kob_Size>(SizeOf(request.words) - 2, request.has(kAll));
    MatchCursor cursor(std::move(regexp), text, request.startIn(text), wanted);
    ObjRef list(request.has(kInline) ? NewList() : nullptr);

    Kob_Size count = 0;
    // The test comes last so that an empty text, or a start at its end, still gets one try. Later
    // rounds need a character left: a* on "aa" matches 0 to 2, the offset reaches 2, and the count
    // stays 1.
    do {
        int found = cursor.match(interp);
        if (found < 0 || (found && ReportMatch(interp, request, cursor, list) != KOB_OK)) return KOB_ERROR;
        count += found;
        if (!found || !request.has(kAll)) break;
        cursor.stepOverMatch();
    } while (cursor.offset() < CharLength(text));
    return list ? Succeed(interp, list) : Succeed(interp, count);
}

// The result of regsub in the making: the original text, some of its stretches replaced.
class Rewrite {
public:
    // The rest is a view into the original's text, and no reference is taken, so the original must
    // outlive this object with its text unchanged.
    explicit Rewrite(Kob_Obj* original) : original_(original), rest_(Str(original)) {}

    Kob_Size count = 0;

    // What has been neither kept nor replaced yet.
    std::string_view rest() const { return rest_; }

    // Keeps so many bytes, and drops the next for what is appended afterwards.
    void replace(size_t kept, size_t dropped) {
        append(rest_.substr(0, kept));
        // With "xxabyy" left, replace(2, 2) appends "xx", drops "ab" and leaves "yy".
        rest_.remove_prefix(kept + dropped);
        count++;
    }

    void append(std::string_view text) {
        // Measured against the room that is left, so the sum of the sizes is never formed. Once
        // set, the flag stays set and nothing more is appended; the substitution loops stop on it.
        tooLarge_ |= text.size() > static_cast<size_t>(kMaxTextLength - result_.size());
        if (!tooLarge_) result_ += text;
    }

    bool isTooLarge() const { return tooLarge_; }

    Kob_Obj* finish(Kob_Interp* interp) {
        // Without a replacement the original value itself is returned, not a copy.
        if (count == 0) return original_;
        // The tail is added only here, and it may be what makes the result too large, so the flag
        // is tested after it. The return is then null.
        append(rest_);
        if (tooLarge_) return FailTooLarge(interp);
        return result_.toObj();
    }

private:
    Kob_Obj* original_;
    std::string_view rest_;
    DString result_;
    bool tooLarge_ = false;
};

// Tells whether a plain text search can do the work of the regexp. SubstituteLiteral replaces
// every occurrence from the beginning, hence -all and a start of 0; the replacement must have no &
// or backslash to interpret, and the pattern no character that is special in a regexp.
bool IsLiteralSubstitution(const Request& request, Kob_Size start) {
    return request.has(kAll) && !request.has(kCommand) && !request.has(REG_FREE_SPACING) && start == 0 &&
           Str(request.words[2]).find_first_of("&\\") == std::string_view::npos &&
           Str(request.words[0]).find_first_of("*+?{}()[].\\|^$") == std::string_view::npos;
}

// The first stretch of the text that equals the pattern but for case; null data when there is none.
std::string_view FindNoCase(std::string_view text, std::string_view pattern) {
    const char* end = text.data() + text.size();
    for (const char* start = text.data(); start < end; NextChar(start, end)) {
        const char* p = start;
        CodePoints wanted(pattern);
        while (wanted != wanted.end() && p < end && EqualNoCase(NextChar(p, end), *wanted)) ++wanted;
        // The pattern is used up, so everything from start to p matched. The length comes from the
        // text, since a letter's other case may take a different number of bytes.
        if (!(wanted != wanted.end())) return {start, p};
    }
    return {};
}

std::string_view FindExact(std::string_view text, std::string_view pattern) {
    const void* found = memmem(text.data(), text.size(), pattern.data(), pattern.size());
    // A default view has null data, which tells "not found" from the empty find of an empty
    // pattern.
    return found ? std::string_view(static_cast<const char*>(found), pattern.size()) : std::string_view();
}

// An empty pattern matches before every character, but not after the last.
void SubstituteLiteral(Rewrite& rewrite, std::string_view pattern, std::string_view replacement, bool nocase) {
    // The skip stays 0 unless the pattern is empty; then it passes one character, so that the same
    // place is not found again. For "ab" and "-": "-" is put before "a", the next find at 1 keeps
    // "a" and adds "-", and the loop ends with "b" left, giving "-a-b".
    for (size_t skip = 0; skip < rewrite.rest().size() && !rewrite.isTooLarge();) {
        std::string_view found = (nocase ? FindNoCase : FindExact)(rewrite.rest().substr(skip), pattern);
        if (!found.data()) break;
        rewrite.replace(static_cast<size_t>(found.data() - rewrite.rest().data()), found.size());
        rewrite.append(replacement);
        if (pattern.empty()) skip = ByteOffsetOfChar(rewrite.rest(), 1);
    }
}

// A subSpec is texts, each followed by an entry of the match or by none.
struct SpecPiece {
    // A view into the subSpec's own text, which has to outlive the pieces.
    std::string_view text;
    Kob_Size entry = KOB_SIZE_MAX;
};

using SubSpec = SmallVector<SpecPiece>;

// Cuts the subSpec at each & and at a backslash with a digit. "a\1b&" becomes "a" with entry 1,
// "b" with entry 0 and a last empty piece. Only one digit is read, so \12 is group 1 followed by
// the text "2".
SubSpec ParseSubSpec(std::string_view spec) {
    SubSpec pieces;
    for (size_t i = 0; (i = spec.find_first_of("&\\", i)) != spec.npos;) {
        char next = i + 1 < spec.size() ? spec[i + 1] : '\0';
        if (spec[i] == '&' || IsAsciiDigit(next)) {
            pieces.push_back({spec.substr(0, i), spec[i] == '&' ? 0 : DigitValue(next)});
            spec.remove_prefix(spec[i] == '&' ? i + 1 : i + 2);
            i = 0;
        } else if (next == '&' || next == '\\') {
            pieces.push_back({spec.substr(0, i)});
            // Only the backslash is dropped. The escaped character becomes the first of the next
            // piece, and starting the search at 1 keeps it from being read as special: "x\&y"
            // gives "x" and "&y".
            spec.remove_prefix(i + 1);
            i = 1;
        } else {
            // Any other backslash, including one at the very end, remains as text.
            i++;
        }
    }
    pieces.push_back({spec});
    return pieces;
}

Kob_Size EntriesUsedBy(const SubSpec& spec) {
    // The whole match is always needed to place the replacement, so the count is at least 1; a \3
    // raises it to 4.
    Kob_Size count = 1;
    for (const SpecPiece& piece : spec) {
        if (piece.entry != KOB_SIZE_MAX) count = std::max(count, piece.entry + 1);
    }
    return count;
}

// The bytes of a range of characters, in a text whose first character has the number `base`.
std::string_view Slice(std::string_view text, Kob_Size base, Kob_RegExpIndices range) {
    // The range may not start before base. With a base of 5, the range 7 to 9 drops two characters
    // and then takes two.
    text.remove_prefix(ByteOffsetOfChar(text, range.start - base));
    return text.substr(0, ByteOffsetOfChar(text, range.end - range.start));
}

// `appendReplacement` is given the bytes of each match.
template <class Replacer>
int SubstituteMatches(Kob_Interp* interp, MatchCursor& cursor, Kob_Size length, bool all, Rewrite& rewrite,
                      Replacer appendReplacement) {
    // The variable done is the number of the character that rest() begins with, and is 0 at first
    // even when matching starts later. The bound includes the length, so a match is also tried at
    // the very end of the text.
    for (Kob_Size done = 0; cursor.offset() <= length && !rewrite.isTooLarge(); cursor.stepOverMatch()) {
        int found = cursor.match(interp);
        if (found <= 0) return found < 0 ? KOB_ERROR : KOB_OK;

        Kob_RegExpIndices whole = *cursor.range(0);
        // Slice is given the old value of done, while done moves to the end of this match, where
        // rest() will begin after replace().
        std::string_view matched = Slice(rewrite.rest(), std::exchange(done, whole.end), whole);
        rewrite.replace(static_cast<size_t>(matched.data() - rewrite.rest().data()), matched.size());
        // The matched bytes belong to the original text, so they are still valid after replace().
        // Any code but KOB_OK goes back to the caller, and without -all the first replacement ends
        // the work.
        if (int code = appendReplacement(matched); code != KOB_OK || !all) return code;
    }
    return KOB_OK;
}

int SubstituteSpec(Kob_Interp* interp, const Request& request, RegexpRef regexp, Kob_Size start, Rewrite& rewrite) {
    Kob_Obj* text = request.words[1];
    SubSpec spec = ParseSubSpec(Str(request.words[2]));
    MatchCursor cursor(std::move(regexp), text, start, EntriesUsedBy(spec));
    return SubstituteMatches(interp, cursor, CharLength(text), request.has(kAll), rewrite,
                             [&](std::string_view matched) {
                                 for (const SpecPiece& piece : spec) {
                                     rewrite.append(piece.text);
                                     // A piece without an entry, an unset group and a group that
                                     // does not exist all add nothing. The start of the whole
                                     // match is the base, because matched begins there.
                                     if (auto range = cursor.range(piece.entry))
                                         rewrite.append(Slice(matched, cursor.range(0)->start, *range));
                                 }
                                 return KOB_OK;
                             });
}

int CallForReplacement(Kob_Interp* interp, const ListView& prefix, const MatchCursor& cursor, Rewrite& rewrite) {
    SmallVector<ObjRef> words;
    for (Kob_Obj* word : prefix) words.emplace_back(word);
    // The match and all its groups follow the words of the prefix, with an empty value for a group
    // that is unset.
    for (Kob_Size i = 0; i < cursor.entryCount(); i++) words.emplace_back(cursor.newText(i));

    int code = Kob_EvalObjv(interp, words.size(), Borrow(words).data(), 0);
    if (code == KOB_ERROR) AddErrorLine(interp, "(%s substitution computation script)", "-command");
    // A break, continue or return from the command also ends the substitution, and its code is
    // passed on.
    if (code != KOB_OK) return code;
    // The text has to be copied into the rewrite before the reset below gives up the result that
    // holds it.
    rewrite.append(BriefText(Kob_GetObjResult(interp)));
    Kob_ResetResult(interp);
    return KOB_OK;
}

int SubstituteByCommand(Kob_Interp* interp, const Request& request, RegexpRef regexp, Kob_Size start,
                        Rewrite& rewrite) {
    auto prefix = ListElements(interp, request.words[2]);
    if (!prefix) return KOB_ERROR;
    if (prefix->empty()) {
        return Fail(interp, {"KOB", "OPERATION", "REGSUB", "CMDEMPTY"},
                    "command prefix must be a list of at least one element");
    }
    // A copy of the text, whose characters the command cannot make us count or decode again.
    Kob_Obj* text = NewString(Str(request.words[1]));
    // The cursor takes the reference that keeps the new copy alive, and it asks for every entry
    // because the command is given them all.
    MatchCursor cursor(std::move(regexp), text, start, KOB_SIZE_MAX);
    return SubstituteMatches(interp, cursor, CharLength(text), request.has(kAll), rewrite,
                             [&](std::string_view) { return CallForReplacement(interp, *prefix, cursor, rewrite); });
}

int Substitute(Kob_Interp* interp, const Request& request, Rewrite& rewrite) {
    Kob_Size start = request.startIn(request.words[1]);
    // The literal way needs no compiled regexp and cannot fail here; a result that grew too large
    // is reported by finish().
    if (IsLiteralSubstitution(request, start)) {
        SubstituteLiteral(rewrite, Str(request.words[0]), Str(request.words[2]), request.has(REG_ICASE));
        return KOB_OK;
    }
    RegexpRef regexp = GetRegexp(interp, request.words[0], request.compileFlags());
    if (!regexp) return KOB_ERROR;
    return (request.has(kCommand) ? SubstituteByCommand : SubstituteSpec)(interp, request, regexp, start, rewrite);
}

}  // namespace

// regexp ?-option ...? exp string ?matchVar? ?subMatchVar ...?
int Kob_RegexpObjCmd(void*, Kob_Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    auto request = ReadOptions(interp, {objv + 1, objv + objc}, kRegexpOptions);
    if (!request) return KOB_ERROR;
    // With -about the pattern is enough, as nothing is matched.
    if (request->words.size() < (request->has(kAbout) ? 1 : 2)) {
        return Usage(interp, 1, objv, "?-option ...? exp string ?matchVar? ?subMatchVar ...?");
    }
    if (request->has(kInline) && request->words.size() > 2) {
        return Fail(interp, {"KOB", "OPERATION", "REGEXP", "MIX_VAR_INLINE"},
                    "regexp match variables not allowed when using -inline");
    }
    RegexpRef regexp = GetRegexp(interp, request->words[0], request->compileFlags());
    if (!regexp) return KOB_ERROR;
    return request->has(kAbout) ? KobRegAbout(interp, regexp) : FindMatches(interp, *request, std::move(regexp));
}

// regsub ?-option ...? exp string subSpec ?varName?
int Kob_RegsubObjCmd(void*, Kob_Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    auto request = ReadOptions(interp, {objv + 1, objv + objc}, kRegsubOptions);
    if (!request) return KOB_ERROR;
    ObjSpan words = request->words;
    if (words.size() != 3 && words.size() != 4)
        return Usage(interp, 1, objv, "?-option ...? exp string subSpec ?varName?");

    Rewrite rewrite(words[1]);
    if (int code = Substitute(interp, *request, rewrite); code != KOB_OK) return code;
    // Null when the result was too large, with the message already in the interpreter.
    ObjRef result(rewrite.finish(interp));
    if (!result || words.size() == 3) return SucceedUnlessNull(interp, result);
    // The variable is set even when nothing matched, then to the original text, and the result is
    // a count of 0.
    if (!Kob_SetVarByObjs(interp, words[3], nullptr, result, KOB_LEAVE_ERR_MSG)) return KOB_ERROR;
    return Succeed(interp, rewrite.count);
}
