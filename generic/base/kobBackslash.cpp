// Backslash sequences.

#include "base/kobBackslash.h"

#include <algorithm>
#include <cstring>

#include "base/kobUtf.h"

namespace {

struct Escape {
    Kob_UniChar value;
    Kob_Size length;  // without the backslash
};

// `rest` starts at the letter, which stands for itself when no digit follows.
Escape HexEscape(std::string_view rest, int maxDigits) {
    Escape escape = {0, 1};
    for (char digit : rest.substr(1, static_cast<size_t>(maxDigits))) {
        if (DigitValue(digit) >= 16 || escape.value > kMaxCodePoint >> 4) break;
        escape = {escape.value << 4 | DigitValue(digit), escape.length + 1};
    }
    return escape.length > 1 ? escape : Escape{rest[0], 1};
}

Escape OctalEscape(std::string_view rest) {
    Escape escape = {0, 0};
    for (char digit : rest.substr(0, 3)) {
        if (DigitValue(digit) >= 8 || escape.value > 0xFF >> 3) break;
        escape = {escape.value << 3 | DigitValue(digit), escape.length + 1};
    }
    return escape;
}

Escape PlainEscape(std::string_view rest) {
    char padded[KOB_UTF_MAX + 1] = {};
    rest.copy(padded, KOB_UTF_MAX);
    Escape escape;
    escape.length = Kob_UtfToUniChar(padded, &escape.value);
    return escape;
}

Escape DecodeEscape(std::string_view rest) {
    if (rest.empty() || rest[0] == '\0') return {'\\', 0};
    if (char control = ControlEscape(rest[0])) return {control, 1};
    switch (rest[0]) {
        case '\n': return {' ', static_cast<Kob_Size>(std::min(rest.find_first_not_of(" \t", 1), rest.size()))};
        case 'x': return HexEscape(rest, 2);
        case 'u': return HexEscape(rest, 4);
        case 'U': return HexEscape(rest, 8);
        default: return DigitValue(rest[0]) < 8 ? OctalEscape(rest) : PlainEscape(rest);
    }
}

}  // namespace

int KobParseBackslash(const char* source, Kob_Size numBytes, Kob_Size* read, char* out) {
    if (numBytes == 0) {
        if (read) *read = 0;
        return 0;
    }
    Escape escape = DecodeEscape(TextView(source, numBytes).substr(1));
    if (read) *read = escape.length + 1;
    return out ? Kob_UniCharToUtf(escape.value, out) : KobUtfCharLength(escape.value);
}

int Kob_UtfBackslash(const char* text, int* read, char* buffer) {
    constexpr Kob_Size kUsualLimit = 128;  // spares measuring a long text: only a line continuation can pass it
    Kob_Size used;
    int written = KobParseBackslash(text, static_cast<Kob_Size>(strnlen(text, kUsualLimit)), &used, buffer);
    if (used == kUsualLimit) written = KobParseBackslash(text, -1, &used, buffer);
    if (read) *read = used;
    return written;
}

Kob_Size KobCollapseBackslashes(const char* source, Kob_Size count, char* out) {
    char* start = out;
    for (const char* end = source + count; source < end;) {
        if (*source != '\\') {
            *out++ = *source++;
            continue;
        }
        char bytes[KOB_UTF_MAX];
        Kob_Size read;
        int written = KobParseBackslash(source, static_cast<Kob_Size>(end - source), &read, bytes);
        // Only a stray byte can come out longer, and it means the same when it is left as it is.
        out = written <= read ? std::copy_n(bytes, written, out) : std::copy_n(source + 1, read - 1, out);
        source += read;
    }
    *out = '\0';
    return static_cast<Kob_Size>(out - start);
}
