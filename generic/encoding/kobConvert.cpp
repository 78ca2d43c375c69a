// The entry points that drive an encoding's procedures: into a caller's buffer, or into a string that grows.
#include "base/kobAlloc.h"
#include "base/kobDString.h"
#include "encoding/kobConversion.h"
#include "encoding/kobEncoding.h"
#include "values/kobOutcome.h"

namespace {

// Runs an encoding's two procedures over text from the caller, in two ways. The buffer functions
// let Counters fill in omitted arguments, hold back room for the terminator and return the
// procedure's own result, so that a caller can go on with the same state and the unread rest. The
// dynamic string functions convert everything in ConvertWholeText, which enlarges the string until
// the text fits, and let Report turn the outcome into an error position, a message and errno. The
// functions at the end wrap the second way with fixed profiles or the system encoding.
constexpr int kWholeText = KOB_ENCODING_START | KOB_ENCODING_END;

// The most that any built-in converter needs to begin one more character.
constexpr int kSpareRoom = 8;

// External text; a negative length means "up to the first zero unit".
std::string_view ExternalText(const Kob_EncodingType& type, const char* src, Kob_Size srcLen) {
    // Only units of two or four bytes are searched for here; every other case is left to TextView.
    if (!src || srcLen >= 0 || (type.nullSize != 2 && type.nullSize != 4)) return TextView(src, srcLen);
    // Stepping by whole units keeps a zero pair that straddles two of them from ending the text:
    // with nullSize 2, the bytes 41 00 00 42 00 00 give a length of 4, not 1.
    const char* end = src;
    while (memcmp(end, "\0\0\0", static_cast<size_t>(type.nullSize)) != 0) end += type.nullSize;
    return {src, end};
}

// The optional arguments of a buffer conversion, with stand-ins for those that the caller left out.
class Counters {
public:
    Counters(int& flags, Kob_EncodingState*& state, int*& srcRead, int*& dstWrote, int*& dstChars) {
        if (!state) flags |= kWholeText;
        // With no count passed in there is no limit to read.
        if (!dstChars) flags &= ~KOB_ENCODING_CHAR_LIMIT;
        state = state ? state : &state_;
        srcRead = srcRead ? srcRead : &srcRead_;
        dstWrote = dstWrote ? dstWrote : &dstWrote_;
        dstChars = dstChars ? dstChars : &dstChars_;
        *srcRead = *dstWrote = 0;
    }

private:
    // The caller's pointers may lead here, so the object has to live until the procedure has
    // returned and its counts have been used.
    Kob_EncodingState state_ = 0;
    int srcRead_ = 0, dstWrote_ = 0, dstChars_ = 0;
};

struct Outcome {
    int result;
    Kob_Size offset;  // in the source
};

// Converts all of `source`, and ends the text with `nullSize` zero bytes.
Outcome ConvertWholeText(Kob_EncodingConvertProc* proc, void* clientData, std::string_view source, int flags,
                         Kob_Size nullSize, Kob_DString* ds) {
    Kob_DStringInit(ds);
    // Of the caller's flags only the profile survives; start and end are always set for the first
    // round.
    flags = (flags & KOB_ENCODING_PROFILE_MASK) | kWholeText;
    Kob_EncodingState state = 0;
    // Starting with "no space" lets the loop begin.
    Outcome outcome = {KOB_CONVERT_NOSPACE, 0};
    Kob_Size length = 0;

    const int64_t maxCapacity = kMaxTextLength - nullSize;
    // A guess that often spares a second round: the source's size and a little more, but no less
    // than the string's static buffer can hold.
    int64_t wanted = std::max<int64_t>(std::ssize(source) + kSpareRoom, KOB_DSTRING_STATIC_SIZE - 1 - nullSize);
    // Repeats only for lack of room, doubling each time, and gives up after a round at the
    // maximum. A source of 100,000 bytes gets 100,008, then 200,016.
    for (Kob_Size capacity = 0; outcome.result == KOB_CONVERT_NOSPACE && capacity < maxCapacity; wanted *= 2) {
        capacity = static_cast<Kob_Size>(std::min(wanted, maxCapacity));
        // Growing may move the string, so progress is kept as offsets and the pointers are formed
        // anew in each round.
        Kob_DStringSetLength(ds, capacity + nullSize);
        int read, wrote, chars;
        outcome.result = proc(clientData, source.data() + outcome.offset, SizeOf(source) - outcome.offset, flags,
                              &state, ds->string + length, capacity - length, &read, &wrote, &chars);
        outcome.offset += read;
        length += wrote;
        // Later rounds continue the same text. If the flag stayed on, an escape encoding would go
        // back to its first sub-table and write its opening sequence again.
        flags &= ~KOB_ENCODING_START;
    }
    // The zero bytes lie just past the final length and fit because capacity left them out. This
    // happens after a failure too, so the string then holds the part that was converted.
    memset(ds->string + length, 0, static_cast<size_t>(nullSize));
    Kob_DStringSetLength(ds, length);
    return outcome;
}

using Complaint = std::string(std::string_view source, Kob_Size offset);

std::string UnexpectedBytes(std::string_view source, Kob_Size offset) {
    auto byte = static_cast<uint8_t>(offset < SizeOf(source) ? source[offset] : 0);
    return StrFormat("unexpected byte sequence starting at index %td: '\\x%02X'", offset, byte);
}

// The index counts characters, whereas the error code made by Report has the byte offset: if the
// euro sign fails in "aé€", the message says 2 and the code 3.
std::string UnexpectedCharacter(std::string_view source, Kob_Size offset) {
    Kob_UniChar ch = DecodeFirstChar(source.data() + offset, SizeOf(source) - offset).code;
    return StrFormat("unexpected character at index %tu: 'U+%06X'", CountChars(source.substr(0, offset)), ch);
}

int Report(Kob_Interp* interp, Outcome outcome, std::string_view source, Complaint* complaint, Kob_Size* errorLoc) {
    // A caller that asks for the position gets -1 for success, and no message is left for it in
    // the interpreter.
    if (errorLoc) *errorLoc = outcome.result == KOB_OK ? -1 : outcome.offset;
    if (outcome.result == KOB_OK) return KOB_OK;

    if (interp && !errorLoc && outcome.result == KOB_CONVERT_NOSPACE) {
        FailTooLarge(interp);
    } else if (interp && !errorLoc) {
        Fail(interp, {"KOB", "ENCODING", "ILLEGALSEQUENCE", std::to_string(outcome.offset)}, "%s",
             complaint(source, outcome.offset));
    }
    // Set for every failure, with or without an interpreter.
    Kob_SetErrno(KOB_EILSEQ);
    return outcome.result;
}

}  // namespace

int Kob_ExternalToUtf(Kob_Interp*, Kob_Encoding encoding, const char* src, Kob_Size srcLen, int flags,
                      Kob_EncodingState* state, char* dst, Kob_Size dstLen, int* srcRead, int* dstWrote,
                      int* dstChars) {
    const Kob_EncodingType& type = OrSystem(encoding);
    std::string_view source = ExternalText(type, src, srcLen);
    Counters standIns(flags, state, srcRead, dstWrote, dstChars);
    // Has to be read before the count is cleared; a negative limit counts as zero.
    int charLimit = flags & KOB_ENCODING_CHAR_LIMIT ? std::max(*dstChars, 0) : INT_MAX;
    *dstChars = 0;

    bool terminates = !(flags & KOB_ENCODING_NO_TERMINATE);
    // A buffer of no size is enough only when there is neither text nor terminator to write.
    if (dstLen < 1 && (terminates || !source.empty())) return KOB_CONVERT_NOSPACE;
    if (terminates) dstLen--;

    // A procedure that knows nothing of the limit is run again, with room for no more than that many characters.
    for (Kob_EncodingState initialState = *state;; *state = initialState) {
        *dstChars = charLimit;
        int result = type.toUtfProc(type.clientData, source.data(), SizeOf(source), flags, state, dst, dstLen, srcRead,
                                    dstWrote, dstChars);
        // A procedure that keeps to the limit is done after one pass.
        if (*dstChars <= charLimit) {
            if (terminates) dst[*dstWrote] = '\0';
            return result;
        }
        // The spare KOB_UTF_MAX - 1 bytes let a procedure that wants room for the longest
        // character still write a last one of a single byte. Taking at least one byte off dstLen
        // makes every pass smaller, so the loop ends.
        auto limitOffset = static_cast<Kob_Size>(ByteOffsetOfChar({dst, dst + *dstWrote}, charLimit));
        dstLen = std::min(limitOffset + KOB_UTF_MAX - 1, dstLen - 1);
    }
}

int Kob_UtfToExternal(Kob_Interp*, Kob_Encoding encoding, const char* src, Kob_Size srcLen, int flags,
                      Kob_EncodingState* state, char* dst, Kob_Size dstLen, int* srcRead, int* dstWrote,
                      int* dstChars) {
    const Kob_EncodingType& type = OrSystem(encoding);
    std::string_view source = TextView(src, srcLen);
    Counters standIns(flags, state, srcRead, dstWrote, dstChars);
    if (dstLen < type.nullSize) {
        *dstChars = 0;
        return KOB_CONVERT_NOSPACE;
    }
    // The room offered leaves out the terminator, which is therefore written below even when the
    // procedure fails.
    int result = type.fromUtfProc(type.clientData, source.data(), SizeOf(source), flags, state, dst,
                                  dstLen - type.nullSize, srcRead, dstWrote, dstChars);
    memset(dst + *dstWrote, 0, static_cast<size_t>(type.nullSize));
    return result;
}

int Kob_ExternalToUtfDStringEx(Kob_Interp* interp, Kob_Encoding encoding, const char* src, Kob_Size srcLen, int flags,
                               Kob_DString* ds, Kob_Size* errorLoc) {
    const Kob_EncodingType& type = OrSystem(encoding);
    std::string_view source = ExternalText(type, src, srcLen);
    Outcome outcome = ConvertWholeText(type.toUtfProc, type.clientData, source, flags, 1, ds);
    return Report(interp, outcome, source, UnexpectedBytes, errorLoc);
}

int Kob_UtfToExternalDStringEx(Kob_Interp* interp, Kob_Encoding encoding, const char* src, Kob_Size srcLen, int flags,
                               Kob_DString* ds, Kob_Size* errorLoc) {
    const Kob_EncodingType& type = OrSystem(encoding);
    std::string_view source = TextView(src, srcLen);
    Outcome outcome = ConvertWholeText(type.fromUtfProc, type.clientData, source, flags, type.nullSize, ds);
    return Report(interp, outcome, source, UnexpectedCharacter, errorLoc);
}

// The result is dropped, so after a failure the caller sees the text up to that point. The pointer
// belongs to the dynamic string.
char* Kob_ExternalToUtfDString(Kob_Encoding encoding, const char* src, Kob_Size srcLen, Kob_DString* ds) {
    Kob_ExternalToUtfDStringEx(nullptr, encoding, src, srcLen, KOB_ENCODING_PROFILE_KOB8, ds, nullptr);
    return ds->string;
}

char* Kob_UtfToExternalDString(Kob_Encoding encoding, const char* src, Kob_Size srcLen, Kob_DString* ds) {
    Kob_UtfToExternalDStringEx(nullptr, encoding, src, srcLen, KOB_ENCODING_PROFILE_KOB8, ds, nullptr);
    return ds->string;
}

bool FitsSystemEncoding(Kob_Interp* interp, std::string_view text) {
    DString bytes;
    return ToSystem(interp, text, bytes);
}

Kob_Obj* NewFromSystem(std::string_view bytes, int profile) {
    DString text;
    return FromSystem(nullptr, bytes, text, profile) ? text.toObj() : nullptr;
}

// The text is copied because the local string ends with this function, and the encoding comes with
// a reference that the receiver must release.
void KobInitProcessGlobalText(std::string_view source, char** text, Kob_Size* length, Kob_Encoding* encoding) {
    DString bytes;
    ToSystem(nullptr, source, bytes, KOB_ENCODING_PROFILE_KOB8);
    *text = KobCopyText(bytes);
    *length = bytes.size();
    *encoding = Kob_GetEncoding(nullptr, nullptr);
}
