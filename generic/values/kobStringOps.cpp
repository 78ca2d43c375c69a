// Operations on whole strings. Most work on the text: in UTF-8 a character's bytes never occur inside another's, so
// searching and replacing need no code points.
#include "values/kobStringOps.h"

#include <algorithm>
#include <charconv>
#include <compare>
#include <cstring>

#include "base/kobDString.h"
#include "base/kobListText.h"
#include "base/kobSmallVector.h"
#include "base/kobUnicode.h"
#include "values/kobByteArray.h"
#include "values/kobIndex.h"
#include "values/kobOutcome.h"

namespace {

// The rule behind every in-place result here: the caller must pass KOB_STRING_IN_PLACE and nobody
// else may hold the value. Functions that ask this can answer their own argument, so a caller must
// be ready for result and argument to be one value.
bool MayChange(const Kob_Obj* value, int flags) { return (flags & KOB_STRING_IN_PLACE) && !IsShared(value); }
// Texts and integers, the common pieces of a concatenation, are told without a call.
KOB_INLINE bool IsKnownEmpty(const Kob_Obj* value) {
    if (value->bytes) return value->length == 0;
    // An integer always has digits, so it is ruled out before the call. False does not prove that
    // there is text: an Unknown answer ends up here as well.
    return !IsBareInt(value) && KobCheckEmptyObj(value) == Emptiness::Empty;
}
// A string value without bytes, whose text would first have to be generated from its code points.
bool HasOnlyCodePoints(const Kob_Obj* value) { return !value->bytes && IsString(value); }

// Values with a separator, or none, between each two.
struct Pieces {
    ObjSpan values;
    Kob_Obj* separator = nullptr;

    // Known empty values are passed over, but the separators around them are not: "a", "" and "b"
    // with "," give "a,,b".
    template <class Visit>
    KOB_INLINE void forEach(Visit visit) const {
        if (!separator) {
            for (Kob_Obj* value : values) {
                if (!IsKnownEmpty(value)) visit(value);
            }
            return;
        }
        for (size_t i = 0; i < values.size(); i++) {
            if (i > 0) visit(separator);
            if (!IsKnownEmpty(values[i])) visit(values[i]);
        }
    }

    // Empty values do not stand in the way, as forEach passes over them. One piece of real text is
    // enough to send the whole join to JoinTexts.
    bool areAllBytes() const {
        auto isBytes = [](Kob_Obj* value) { return KobIsByteArray(value) || IsKnownEmpty(value); };
        return (!separator || KobIsByteArray(separator)) && std::ranges::all_of(values, isBytes);
    }
};

// The slow way, which grows with room to spare and keeps stray bytes apart.
Kob_Obj* AppendPieces(Kob_Interp* interp, Kob_Obj* target, const Pieces& pieces) {
    // forEach cannot be broken off, so after the first failure the remaining pieces are visited
    // without being appended. The target then keeps what was added before.
    int code = KOB_OK;
    pieces.forEach([&](Kob_Obj* piece) {
        if (code == KOB_OK) code = AppendChecked(interp, target, piece);
    });
    return code == KOB_OK ? target : nullptr;
}

Kob_Obj* JoinBytes(Kob_Interp* interp, const Pieces& pieces, bool extendFirst) {
    // The sum is wide so that several long arrays cannot overflow it before it is compared with
    // the limit.
    Kob_WideInt length = 0;
    pieces.forEach([&](Kob_Obj* piece) { length += static_cast<Kob_WideInt>(BytesOf(piece).size()); });
    // A total beyond the limit is not tried in place. It goes on to NewByteArrayOfLength, and a
    // null from there is passed on.
    if (extendFirst && length <= kMaxByteArrayLength) {
        // The remaining pieces are handed over without their separator. That is right only because
        // StringJoin, the one caller with a separator, never asks for extendFirst.
        return AppendPieces(interp, pieces.values[0], {pieces.values.subspan(1)});
    }
    Kob_Obj* result = NewByteArrayOfLength(interp, length);
    if (!result) return nullptr;
    unsigned char* out = BytesOf(result).data();
    pieces.forEach([&](Kob_Obj* piece) { out = std::ranges::copy(BytesOf(piece), out).out; });
    return result;
}

// A first piece this long is extended in place when it may be, rather than copied.
constexpr Kob_Size kWorthExtending = 64;

Kob_Obj* JoinTexts(Kob_Interp* interp, const Pieces& pieces, bool extendFirst) {
    Kob_WideInt length = 0;
    bool hasStrayStart = false;
    pieces.forEach([&](Kob_Obj* piece) {
        // This has to come before the look at piece->bytes: TextLength generates a missing text,
        // after which only bare integers are still without bytes.
        length += TextLength(piece);
        // A piece that begins with a continuation byte could fuse with the end of the one before.
        // Copied side by side, "\xC3" and "\xA9" would read as one character instead of two stray
        // bytes.
        hasStrayStart |= piece->bytes && IsContinuationByte(piece->bytes[0]);
    });
    if (length > kMaxTextLength) return FailTooLarge(interp);

    if (hasStrayStart) {
        // AppendPieces needs an unshared target, and the fresh value is one. ObjRef holds it
        // during the appending, and it is released to the caller only on success.
        ObjRef result(NewObj());
        return AppendPieces(interp, result, pieces) ? result.releaseFresh() : nullptr;
    }
    // A text has no more characters than bytes, so a byte length within kMaxCodePoints also bounds
    // any array of code points. A first piece of 100 bytes is extended by 5 in place, while one of
    // 10 is copied into a new block.
    if (extendFirst && TextLength(pieces.values[0]) >= kWorthExtending && length <= kMaxCodePoints) {
        return AppendPieces(interp, pieces.values[0], {pieces.values.subspan(1)});
    }
    Kob_Obj* result = AttemptNewText(length);
    if (!result) return Fail(interp, {"KOB", "MEMORY"}, "concatenation failed: unable to alloc %td bytes", length);
    char* out = result->bytes;
    // Each piece starts where the last one ended, over any NUL that CopyText left there. The block
    // is exactly as long as the first pass measured, so both passes must see the same pieces.
    pieces.forEach([&](Kob_Obj* piece) { out = CopyText(piece, out); });
    return result;
}

Kob_Obj* Join(Kob_Interp* interp, const Pieces& pieces, bool extendFirst) {
    return pieces.areAllBytes() ? JoinBytes(interp, pieces, extendFirst) : JoinTexts(interp, pieces, extendFirst);
}

// The usual concatenation, of texts and integers without one, as JoinTexts does it but with each piece looked at
// once. Null, with nothing done, where JoinTexts would take another road: for a byte array or a piece of another kind,
// a stray continuation byte, a first piece worth extending, or a length beyond the largest text.
KOB_INLINE Kob_Obj* JoinPlainTexts(ObjSpan values, bool extendFirst) {
    Kob_WideInt length = 0;
    for (Kob_Obj* value : values) {
        if (value->bytes) {
            // Empty values in the middle have not been trimmed away. Their first byte is the
            // closing NUL, which is no continuation byte, so they simply add nothing.
            if (KobIsByteArray(value) || IsContinuationByte(value->bytes[0])) return nullptr;
            length += value->length;
        } else if (IsBareInt(value)) {
            length += DecimalLength(value->internalRep.wideValue);
        } else {
            return nullptr;
        }
    }
    if (length > kMaxTextLength || (extendFirst && TextLength(values[0]) >= kWorthExtending)) return nullptr;
    Kob_Obj* result = AttemptNewText(length);
    // No error is reported here. KobStringCat takes null as the sign to call Join, which measures
    // again, retries the allocation and reports a failure itself.
    if (!result) return nullptr;
    char* out = result->bytes;
    for (Kob_Obj* value : values) out = CopyText(value, out);
    return result;
}

// Fills a block with copies of the unit, doubling what is there.
void FillWithCopies(void* block, size_t size, std::string_view unit) {
    auto* out = static_cast<char*>(block);
    // With "abc" and a size of 10 the filled part grows from 3 to 6 to 10, the last step copying
    // only 4 bytes. A step never copies more than is filled, so source and target of memcpy do not
    // overlap. The unit must not be empty, or the loop would never advance.
    for (size_t filled = unit.copy(out, size); filled < size; filled += std::min(filled, size - filled)) {
        memcpy(out + filled, out, std::min(filled, size - filled));
    }
}

// Beyond every limit when it is too large to compute.
Kob_WideInt RepeatedLength(size_t unit, Kob_WideInt count) {
    // The count is capped before the multiplication, which keeps the product within Kob_WideInt
    // however large a count is asked for.
    return static_cast<Kob_WideInt>(unit) * std::min<Kob_WideInt>(count, KOB_SIZE_MAX);
}

Kob_Obj* ReverseText(std::string_view text) {
    Kob_Obj* result = Kob_NewStringObj(nullptr, SizeOf(text));
    // The result is filled from its end while the text is read from its start. Each character
    // moves as a whole, so its bytes keep their order: 61 C3 A9 becomes C3 A9 61.
    char* out = result->bytes + text.size();
    for (const char *next = text.data(), *end = next + text.size(); next < end;) {
        const char* start = next;
        NextChar(next, end);
        out = std::copy_backward(start, next, out);
    }
    return result;
}

int Sign(int difference) { return (difference > 0) - (difference < 0); }

template <class Unit>
int CompareUnits(std::span<const Unit> a, std::span<const Unit> b, Kob_Size limit) {
    // A negative limit means no limit. Units are compared from the left and a prefix sorts first:
    // {1, 2} against {1, 2, 3} gives -1 without a limit and 0 with a limit of 2.
    auto most = static_cast<size_t>(limit < 0 ? KOB_SIZE_MAX : limit);
    a = a.first(std::min(a.size(), most));
    b = b.first(std::min(b.size(), most));
    auto order = std::lexicographical_compare_three_way(a.begin(), a.end(), b.begin(), b.end());
    return std::is_gt(order) - std::is_lt(order);
}

// The limit counts characters, so it is turned into a byte offset before the text is cut. A
// negative one leaves the text whole.
std::string_view FirstChars(std::string_view text, Kob_Size limit) {
    return limit < 0 ? text : text.substr(0, ByteOffsetOfChar(text, limit));
}

// The characters of a value as bytes; false when one does not fit.
bool NarrowToBytes(Kob_Obj* value, DString& bytes) {
    if (KobIsByteArray(value)) {
        bytes += AsChars(BytesOf(value));
        return true;
    }
    for (Kob_UniChar ch : CodePoints(Str(value))) {
        // The bytes gathered so far stay behind in the buffer, so after false the caller must not
        // use it.
        if (ch > UINT8_MAX) return false;
        bytes += static_cast<char>(ch);
    }
    return true;
}

// The view lies in the value's own array and lasts no longer than CodePointsOf allows.
std::u32string_view WideText(Kob_Obj* value) {
    CharSpan chars = CodePointsOf(value);
    return {reinterpret_cast<const char32_t*>(chars.data()), chars.size()};
}

// Runs `search(haystack, needle)` on two views in which every unit is a character.
template <class Search>
Kob_Size SearchChars(Kob_Obj* needle, Kob_Obj* haystack, Search search) {
    // An empty needle is never found. CharLength also counts the characters of the haystack,
    // without which HasSingleByteChars below could not recognise a longer text of single bytes.
    if (IsEmpty(needle) || CharLength(haystack) == 0) return -1;
    size_t position;
    if (KobIsByteArray(haystack)) {
        DString bytes;
        // A character that does not fit in a byte cannot occur in a byte array, so this means "not
        // found" and is no error.
        if (!NarrowToBytes(needle, bytes)) return -1;
        position = search(AsChars(BytesOf(haystack)), bytes.view());
    } else if (HasSingleByteChars(haystack)) {
        position = search(Str(haystack), Str(needle));
    } else {
        // A byte position would not be a character index here, so both sides are searched as code
        // points.
        position = search(WideText(haystack), WideText(needle));
    }
    return position == std::string_view::npos ? -1 : static_cast<Kob_Size>(position);
}

Kob_Obj* ReplaceBytes(Kob_Interp* interp, Kob_Obj* value, Kob_Size first, Kob_Size count, ByteSpan replacement,
                      int flags) {
    std::span<unsigned char> bytes = BytesOf(value);
    // Only a replacement of the same size is written in place, since nothing behind it has to
    // move. The range must lie within the array: neither this path nor the copying one checks it.
    if (SizeOf(replacement) == count && MayChange(value, flags)) {
        std::ranges::copy(replacement, Kob_SetByteArrayLength(value, SizeOf(bytes)) + first);
        return value;
    }
    // The sum is wide, so a large replacement cannot overflow it: 10 bytes less 3 plus 5 makes 12.
    Kob_Obj* result = NewByteArrayOfLength(interp, Kob_WideInt{SizeOf(bytes)} - count + SizeOf(replacement));
    if (!result) return nullptr;
    unsigned char* out = BytesOf(result).data();
    for (ByteSpan part : {ByteSpan(bytes.first(first)), replacement, ByteSpan(bytes.subspan(first + count))}) {
        out = std::ranges::copy(part, out).out;
    }
    return result;
}

// This always builds a new value and leaves the old one alone, which is why it takes no flags.
Kob_Obj* ReplaceText(Kob_Interp* interp, Kob_Obj* value, Kob_Size first, Kob_Size count, std::string_view replacement) {
    std::string_view text = Str(value);
    // If the characters have not been counted yet this may be false for plain ASCII too. The
    // offsets are then found by walking the text, with the same result.
    bool singleBytes = HasSingleByteChars(value);
    size_t start = singleBytes ? first : ByteOffsetOfChar(text, first);
    // The second offset is counted from `start`. In "aéb", replacing one character from index 1
    // gives start 1 and end 3, as é takes two bytes.
    size_t end = start + (singleBytes ? count : ByteOffsetOfChar(text.substr(start), count));
    // The room left is compared with the replacement, rather than a sum with the limit, so that
    // nothing can wrap around.
    if (replacement.size() > kMaxTextLength - (text.size() - (end - start))) return FailTooLarge(interp);

    Kob_Obj* result = NewObj();
    for (std::string_view part : {text.substr(0, start), replacement, text.substr(end)}) Append(result, part);
    return result;
}

// The keys of a `string map` and their replacements, and the bytes at which a key can start.
class CharMap {
public:
    struct Match {
        // The bytes of the text that the key covered; 0 stands for no match. Without regard to
        // case this can differ from the size of the key.
        size_t length = 0;
        std::string_view replacement;
    };

    // The keys are kept as views and the replacements as pointers, so the pairs must outlive the
    // map with their texts unchanged. A last key without a partner is ignored.
    CharMap(ObjSpan pairs, bool nocase) : nocase_(nocase) {
        for (size_t i = 0; i + 1 < pairs.size(); i += 2) {
            std::string_view key = Str(pairs[i]);
            // An empty key has no first byte to mark, and its match would have length 0, which
            // means no match.
            if (key.empty()) continue;
            rules_.push_back({key, pairs[i + 1]});
            MarkStartsOf(key);
        }
    }

    // The first place from `position` on where a key may start; the size of the text when there is none.
    size_t skip(std::string_view text, size_t position) const {
        // A single key that heeds case can be searched for whole, so this stops only at real
        // matches. Otherwise a stop is merely a candidate, which match has to confirm.
        if (rules_.size() == 1 && !nocase_) return std::min(text.find(rules_[0].key, position), text.size());
        while (position < text.size() && !starts_[static_cast<unsigned char>(text[position])]) position++;
        return position;
    }

    // For the first key that the text starts with.
    Match match(std::string_view text) const {
        // The order of the pairs decides, not the length of the keys: with "a" before "ab", the
        // text "abc" matches "a". A replacement's text is asked for only once its key has matched.
        for (const Rule& rule : rules_) {
            if (size_t length = MatchedLength(text, rule.key)) return {length, Str(rule.replacement)};
        }
        return {};
    }

private:
    struct Rule {
        std::string_view key;
        Kob_Obj* replacement;
    };

    void MarkStartsOf(std::string_view key) {
        starts_[static_cast<unsigned char>(key[0])] = true;
        if (!nocase_) return;
        constexpr int kFirstLeadByte = 0xC0;
        // The other case of a character can begin with a different lead byte, so every byte from
        // 0xC0 up counts as a possible start. This costs some false stops but misses no match.
        std::fill(starts_ + kFirstLeadByte, std::end(starts_), true);
        Kob_UniChar lower = ToLower(*CodePoints(key));
        // For ASCII both cases are marked: a key "Ab" can start at "a" or "A".
        if (IsAsciiChar(lower)) starts_[lower] = starts_[ToUpper(lower)] = true;
    }

    size_t MatchedLength(std::string_view text, std::string_view key) const {
        // Looking at text[0] needs a text that is not empty. StringMap sees to that by matching
        // only at positions before the end.
        if (!nocase_) return text[0] == key[0] && text.starts_with(key) ? key.size() : 0;
        const char* next = text.data();
        const char* end = next + text.size();
        for (Kob_UniChar ch : CodePoints(key)) {
            // A text that ends before the key does is no match.
            if (next == end || !EqualNoCase(ch, NextChar(next, end))) return 0;
        }
        return next - text.data();
    }

    SmallVector<Rule, 16> rules_;
    bool starts_[UINT8_MAX + 1] = {};
    bool nocase_;
};

bool AppendIfFits(DString& out, std::string_view text) {
    // `out` never grows beyond kMaxTextLength, so the difference cannot be negative. When the text
    // does not fit, `out` stays as it was.
    if (text.size() > static_cast<size_t>(kMaxTextLength - out.size())) return false;
    out += text;
    return true;
}

// The text is rewritten where it stands. The answer is its new length, which the caller must
// store.
Kob_Size ConvertCase(char* text, LetterCase letterCase) {
    if (letterCase == LetterCase::Lower) return Kob_UtfToLower(text);
    return letterCase == LetterCase::Upper ? Kob_UtfToUpper(text) : Kob_UtfToTitle(text);
}

}  // namespace

// The pair C0 80 is the two-byte spelling of NUL. A plain zero byte would end the view that is
// made from this literal.
const std::string_view kobDefaultTrimSet =
    "\t\n\v\f\r \xC0\x80\u0085\u00A0\u1680\u180E\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008\u2009\u200A"
    "\u200B\u2028\u2029\u202F\u205F\u2060\u3000\uFEFF";

Kob_Obj* KobStringCat(Kob_Interp* interp, ObjSpan values, int flags) {
    if (values.empty()) return NewObj();
    while (values.size() > 1 && IsKnownEmpty(values.front())) values = values.subspan(1);
    while (values.size() > 1 && IsKnownEmpty(values.back())) values = values.first(values.size() - 1);
    // With empty values trimmed from both ends, a lone survivor is answered itself, without a
    // copy: "", x and "" give x.
    if (values.size() == 1) return values[0];
    // Asked after the trimming, so the value that may be extended is the first one with something
    // in it, not necessarily the first one passed.
    bool extendFirst = MayChange(values[0], flags);
    if (Kob_Obj* joined = JoinPlainTexts(values, extendFirst)) return joined;
    return Join(interp, {values}, extendFirst);
}

Kob_Obj* StringJoin(Kob_Interp* interp, ObjSpan values, Kob_Obj* separator) {
    // With fewer than two values no separator appears, and an empty one adds nothing. Flags of 0
    // keep the concatenation from changing a value in place.
    if (values.size() < 2 || IsEmpty(separator)) return KobStringCat(interp, values, 0);
    return Join(interp, {values, separator}, false);
}

Kob_Obj* KobStringRepeat(Kob_Interp* interp, Kob_Obj* value, Kob_WideInt count) {
    if (count <= 0) return NewObj();
    // Besides saving a copy, this keeps an empty unit away from FillWithCopies.
    if (count == 1 || IsEmpty(value)) return value;
    if (KobIsByteArray(value)) {
        Kob_Obj* result = NewByteArrayOfLength(interp, RepeatedLength(BytesOf(value).size(), count));
        if (result) FillWithCopies(BytesOf(result).data(), BytesOf(result).size(), AsChars(BytesOf(value)));
        return result;
    }

    Kob_WideInt length = RepeatedLength(Str(value).size(), count);
    // When the value already has code points, the result must stay within the limit for such
    // arrays too, not only within that for text.
    bool tooManyChars = HasCodePoints(value) && RepeatedLength(CharLength(value), count) > kMaxCodePoints;
    if (length > kMaxTextLength || tooManyChars) return FailTooLarge(interp);
    Kob_Obj* result = AttemptNewText(length);
    if (!result) return Fail(interp, {"KOB", "MEMORY"}, "string size overflow: unable to alloc %td bytes", length);
    FillWithCopies(result->bytes, result->length, Str(value));
    return result;
}

Kob_Obj* KobStringReverse(Kob_Obj* value, int flags) {
    if (KobIsByteArray(value)) {
        // The bytes are reversed in the value itself if it may change, otherwise in a new array
        // made from them.
        Kob_Obj* result = MayChange(value, flags) ? value : NewByteArray(BytesOf(value));
        Kob_Size length = SizeOf(BytesOf(result));
        std::ranges::reverse(std::span(Kob_SetByteArrayLength(result, length), length));
        return result;
    }
    // Whatever has a text, or is of another kind, is reversed as UTF-8. The temporary BriefText
    // lives until ReverseText has returned.
    if (!HasOnlyCodePoints(value)) return ReverseText(BriefText(value));
    // Here the code points are the only form, so they are reversed in their array and no text is
    // generated.
    Kob_Obj* result = MayChange(value, flags) ? value : Kob_DuplicateObj(value);
    std::ranges::reverse(std::span(Kob_GetUnicodeFromObj(result, nullptr), CharLength(result)));
    return result;
}

int KobStringCmp(Kob_Obj* a, Kob_Obj* b, bool equalityOnly, bool nocase, Kob_Size limit) {
    // A limit of 0 leaves nothing to compare. From here on it is a number of characters, or
    // negative for all of them.
    if (limit == 0 || a == b) return 0;
    if (!nocase && KobIsByteArray(a) && KobIsByteArray(b))
        return CompareUnits<unsigned char>(BytesOf(a), BytesOf(b), limit);
    if (!a->bytes || !b->bytes) {
        // The limit is not 0 here, so an empty value equals only another empty one and sorts
        // before the rest, whatever the limit is.
        if (IsKnownEmpty(a)) return IsEmpty(b) ? 0 : -1;
        if (IsKnownEmpty(b)) return IsEmpty(a) ? 0 : 1;
        if (!nocase && HasCodePoints(a) && HasCodePoints(b))
            return CompareUnits(CodePointsOf(a), CodePointsOf(b), limit);
    }

    // Integers are written into these two buffers, so comparing them does not give the values a
    // text.
    BriefText textOfA(a), textOfB(b);
    std::string_view left = FirstChars(textOfA, limit);
    std::string_view right = FirstChars(textOfB, limit);
    if (nocase) return Sign(CompareTextNoCase(left, right));
    // With equalityOnly a difference is always 1 and says nothing about the order.
    return equalityOnly ? left != right : Sign(CompareText(left, right));
}

// The text must be as long as the number written out, and the caller has to check that first.
// Digits are compared from the right only as far as the text goes, so "3" would pass for 123.
bool SpellsInteger(std::string_view text, Kob_WideInt number) {
    size_t sign = number < 0;
    if (sign && text[0] != '-') return false;
    // Negating the unsigned value also works for the smallest integer, whose magnitude a
    // Kob_WideInt cannot hold.
    auto magnitude = sign ? -static_cast<Kob_WideUInt>(number) : static_cast<Kob_WideUInt>(number);
    for (size_t i = text.size(); i-- > sign; magnitude /= 10) {
        if (text[i] != static_cast<char>('0' + magnitude % 10)) return false;
    }
    return true;
}

TextMatcher::TextMatcher(Kob_Obj* value) : spelled_(IsBareInt(value)) {
    // A bare integer is kept as number and length alone, and no text is made for it.
    if (spelled_) {
        number_ = value->internalRep.wideValue;
        length_ = DecimalLength(*number_);
        return;
    }
    text_ = Str(value);
    length_ = text_.size();
    Kob_WideInt number = 0;
    auto [end, error] = std::from_chars(text_.data(), text_.data() + text_.size(), number);
    // The number is kept only if the text is its plain spelling. "007" is read as 7, but
    // DecimalLength(7) is 1 and not 3, so it remains text only.
    if (error == std::errc() && end == text_.data() + text_.size() && DecimalLength(number) == SizeOf(text_)) {
        number_ = number;
    }
}

Kob_Size KobStringFirst(Kob_Obj* needle, Kob_Obj* haystack, Kob_Size start) {
    // A negative start counts as 0. The lambda is generic because SearchChars passes it views of
    // bytes or of code points.
    return SearchChars(needle, haystack, [&](auto text, auto wanted) { return text.find(wanted, std::max(start, 0)); });
}

Kob_Size KobStringLast(Kob_Obj* needle, Kob_Obj* haystack, Kob_Size last) {
    if (last < 0) return -1;
    return SearchChars(needle, haystack,
                       [&](auto text, auto wanted) { return text.substr(0, last + size_t{1}).rfind(wanted); });
}

Kob_Obj* StringIndex(Kob_Obj* value, Kob_Size index) {
    // An index outside gives an empty value, not an error. CharLength also does the counting that
    // HasSingleByteChars relies on below.
    if (index < 0 || index >= CharLength(value)) return NewObj();
    if (KobIsByteArray(value)) return Substring(value, index, 1);
    // Without the cast a byte above 0x7F could turn into a negative character where char is
    // signed.
    return CharObj(HasSingleByteChars(value) ? static_cast<unsigned char>(value->bytes[index])
                                             : Kob_GetUniChar(value, index));
}

Kob_Obj* KobStringIndexObj(Kob_Interp* interp, Kob_Obj* value, Kob_Obj* index) {
    auto position = ListIndex(interp, index, CharLength(value) - 1);
    return position ? StringIndex(value, *position) : nullptr;
}

Kob_Obj* StringRange(Kob_Obj* value, Kob_Size first, Kob_Size last) {
    // Equal negative indices come this way as well, and StringIndex answers them with an empty
    // value.
    if (first == last) return StringIndex(value, first);
    return last < 0 ? NewObj() : Kob_GetRange(value, first, last);
}

Kob_Obj* StringRange(Kob_Interp* interp, Kob_Obj* value, Kob_Obj* first, Kob_Obj* last) {
    Kob_Size end = CharLength(value) - 1;
    auto from = ListIndex(interp, first, end);
    if (!from) return nullptr;
    auto to = ListIndex(interp, last, end);
    return to ? StringRange(value, *from, *to) : nullptr;
}

Kob_Obj* KobStringReplace(Kob_Interp* interp, Kob_Obj* value, Kob_Size first, Kob_Size count, Kob_Obj* replacement,
                          int flags) {
    first = std::max(first, 0);
    count = std::max(count, 0);
    // Nothing is removed or inserted. A caller who allows changes gets the value back, others a
    // duplicate.
    if (count == 0 && !replacement) return flags & KOB_STRING_IN_PLACE ? value : Kob_DuplicateObj(value);
    // A range as long as the value covers all of it, so the replacement is answered itself, not a
    // copy.
    if (replacement && count == CharLength(value)) return replacement;
    if (KobIsByteArray(value) && (!replacement || KobIsByteArray(replacement))) {
        return ReplaceBytes(interp, value, first, count, replacement ? BytesOf(replacement) : ByteSpan(), flags);
    }
    return ReplaceText(interp, value, first, count, replacement ? Str(replacement) : "");
}

Kob_Obj* StringReplaceRange(Kob_Interp* interp, Kob_Obj* value, Kob_Obj* first, Kob_Obj* last, Kob_Obj* replacement,
                            int flags) {
    Kob_Size end = CharLength(value) - 1;
    auto from = ListIndex(interp, first, end);
    if (!from) return nullptr;
    auto to = ListIndex(interp, last, end);
    if (!to) return nullptr;
    // A range that ends before the first character, starts behind the last or runs backwards
    // replaces nothing, and the value itself is the answer.
    if (*to < 0 || *from > std::min(*to, end)) return value;

    Kob_Size start = std::max(*from, 0);
    // The range is clipped to the value: in 10 characters, from -3 to 4 becomes start 0 and count
    // 5.
    return KobStringReplace(interp, value, start, std::min(*to, end) - start + 1, replacement, flags);
}

Kob_Obj* StringMap(Kob_Interp* interp, Kob_Obj* value, ObjSpan pairs, bool nocase) {
    CharMap map(pairs, nocase);
    std::string_view text = Str(value);
    DString out;
    // The text before `copied` is dealt with. Mapping "ab" to "x" in "abcab" emits "x" and sets
    // this to 2, then emits "c" and "x" and sets it to 5, giving "xcx".
    size_t copied = 0;
    for (size_t position = map.skip(text, 0); position < text.size(); position = map.skip(text, position)) {
        auto [length, replacement] = map.match(text.substr(position));
        if (length == 0) {
            // A false start. The byte is not emitted now but goes out with the stretch before the
            // next match, or with the rest at the end.
            position++;
            continue;
        }
        if (!AppendIfFits(out, text.substr(copied, position - copied)) || !AppendIfFits(out, replacement)) {
            return FailTooLarge(interp);
        }
        // Both move behind the match, so a replacement is never searched for keys itself.
        copied = position += length;
    }
    // A match covers at least one byte, so 0 means there was none and the value can be answered
    // unchanged.
    if (copied == 0) return value;
    return AppendIfFits(out, text.substr(copied)) ? out.toObj() : FailTooLarge(interp);
}

Kob_Obj* StringTrim(Kob_Obj* value, std::string_view set, TrimSide side) {
    std::string_view text = Str(value);
    if (side != TrimSide::Right) text.remove_prefix(KobTrimLeft(text, set));
    if (side != TrimSide::Left) text.remove_suffix(KobTrimRight(text, set));
    // Str has made the text by now, so value->length is valid. Equal lengths mean that nothing was
    // trimmed, and no copy is needed.
    return SizeOf(text) == value->length ? value : NewString(text);
}

Kob_Obj* StringToCase(Kob_Obj* value, LetterCase letterCase, int flags) {
    std::string_view text = Str(value);
    if (text.empty()) return value;
    Kob_Obj* result = MayChange(value, flags) ? value : NewString(text);
    // The internal form belongs to the old text, for instance its count of characters, so it must
    // go before the bytes change.
    DropInternalRep(result);
    // The length is stored again because the other case of a character may take a different number
    // of bytes.
    result->length = ConvertCase(result->bytes, letterCase);
    return result;
}

int IsAsciiChar(Kob_UniChar ch) { return ch >= 0 && ch <= INT8_MAX; }
// The ASCII test comes first, so DigitValue is asked about ASCII characters only.
int IsXdigitChar(Kob_UniChar ch) { return IsAsciiChar(ch) && DigitValue(ch) < 16; }

// Answers an index in characters, not bytes, and -1 when all pass, as they do in an empty text.
Kob_Size FirstCharOutside(Kob_Obj* value, CharTest* test) {
    BriefText text(value);
    Kob_Size index = 0;
    for (Kob_UniChar ch : CodePoints(text)) {
        if (!test(ch)) return index;
        index++;
    }
    return -1;
}
