// Renders checked formats. Numbers go through the C library at a width chosen here; text is copied directly.
#include "base/kobFormat.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

struct Field {
    std::string flags;
    int width = 0;
    int precision = -1;
    char conversion = 0;
};

int ReadCount(const char*& cursor, const FormatArg*& arg) {
    if (*cursor == '*') {
        cursor++;
        return static_cast<int>(arg++->bits);
    }
    int count = 0;
    while (*cursor >= '0' && *cursor <= '9') count = count * 10 + (*cursor++ - '0');
    return count;
}

Field ReadField(const char*& cursor, const FormatArg*& arg) {
    Field field;
    while (std::strchr("-+ #0", *cursor)) field.flags += *cursor++;
    field.width = ReadCount(cursor, arg);
    if (*cursor == '.') field.precision = ReadCount(++cursor, arg);
    cursor += std::strspn(cursor, "hlLjzt");
    field.conversion = *cursor++;
    return field;
}

void AppendPadded(std::string& out, const Field& field, std::string_view text) {
    size_t padding = field.width > SizeOf(text) ? field.width - text.size() : 0;
    bool leftAligned = field.flags.find('-') != std::string::npos;
    if (!leftAligned) out.append(padding, ' ');
    out += text;
    if (leftAligned) out.append(padding, ' ');
}

template <class Number>
void AppendNumber(std::string& out, const Field& field, const char* conversion, Number number) {
    std::string format = "%" + field.flags + "*.*" + conversion;
    size_t length = std::snprintf(nullptr, 0, format.c_str(), field.width, field.precision, number);
    size_t start = out.size();
    out.resize(start + length);
    std::snprintf(&out[start], length + 1, format.c_str(), field.width, field.precision, number);
}

uint64_t BitsAtOwnWidth(const FormatArg& arg) { return arg.bits & (UINT64_MAX >> (64 - 8 * arg.byteCount)); }

void AppendField(std::string& out, const Field& field, const FormatArg& arg) {
    switch (field.conversion) {
        case 's': return AppendPadded(out, field, field.precision < 0 ? arg.text : ClipText(arg.text, field.precision));
        case 'c': {
            char bytes[4] = {};
            int length = Kob_UniCharToUtf(static_cast<int>(BitsAtOwnWidth(arg)), bytes);
            return AppendPadded(out, field, TextView(bytes, length));
        }
        case 'd':
        case 'i':
            if (arg.negative) return AppendNumber(out, field, PRId64, static_cast<int64_t>(arg.bits));
            return AppendNumber(out, field, arg.bits > INT64_MAX ? PRIu64 : PRId64, arg.bits);
        case 'u': return AppendNumber(out, field, PRIu64, BitsAtOwnWidth(arg));
        case 'o': return AppendNumber(out, field, PRIo64, BitsAtOwnWidth(arg));
        case 'x': return AppendNumber(out, field, PRIx64, BitsAtOwnWidth(arg));
        case 'X': return AppendNumber(out, field, PRIX64, BitsAtOwnWidth(arg));
        case 'p': return AppendNumber(out += "0x", field, PRIx64, arg.bits);
        default: return AppendNumber(out, field, std::string(1, field.conversion).c_str(), arg.real);
    }
}

}  // namespace

Text::Text(Kob_Obj* value) {
    Kob_Size length;
    const char* bytes = Kob_GetStringFromObj(value, &length);
    *this = TextView(bytes, length);
}

std::string RenderFormat(const char* format, FormatArgs args) {
    std::string out;
    const FormatArg* arg = args.begin();
    while (const char* percent = std::strchr(format, '%')) {
        out.append(format, percent);
        format = percent + 1;
        if (*format == '%') {
            out += *format++;
        } else {
            Field field = ReadField(format, arg);
            AppendField(out, field, *arg++);
        }
    }
    out += format;
    return out;
}

std::string_view ClipText(std::string_view text, size_t limit) {
    if (text.size() <= limit) return text;
    auto continues = [&](size_t at) { return (text[at] & 0xC0) == 0x80; };
    size_t end = limit;
    while (end > 0 && limit - end < 3 && continues(end)) end--;
    return text.substr(0, continues(end) ? limit : end);
}

std::string Elide(Text text, size_t limit) {
    std::string shown(ClipText(text, limit));
    if (text.size() > limit) shown += "...";
    return shown;
}
