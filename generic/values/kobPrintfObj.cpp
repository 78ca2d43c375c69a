// printf for packages written in C: the arguments become values, and go through the engine of the format command.
#include <cstring>

#include "base/kobUtf.h"
#include "values/kobListObj.h"
#include "values/kobNumberObj.h"
#include "values/kobNumberText.h"
#include "values/kobStringObj.h"

namespace {

enum class NativeSize { Int, Long, Wide, Big };

Kob_Obj* TakeInteger(va_list& arguments, NativeSize size, bool isUnsigned) {
    using NativeLong = decltype(0L);
    switch (size) {
        case NativeSize::Int: return NewInt(va_arg(arguments, int));
        case NativeSize::Big: return NewBignum(BigInt::CopyOf(va_arg(arguments, const mp_int*)));
        // NOLINTNEXTLINE(bugprone-branch-clone): long is as wide as a wide integer on some hosts only
        case NativeSize::Long:
            if (isUnsigned) return KobNewUIntObj(va_arg(arguments, std::make_unsigned_t<NativeLong>));
            return NewInt(va_arg(arguments, NativeLong));
        default:
            if (isUnsigned) return KobNewUIntObj(va_arg(arguments, Kob_WideUInt));
            return NewInt(va_arg(arguments, Kob_WideInt));
    }
}

Kob_Obj* TakeReal(va_list& arguments, NativeSize size) {
    bool extended = size == NativeSize::Wide || size == NativeSize::Big;
    return NewDouble(extended ? static_cast<double>(va_arg(arguments, decltype(0.0L))) : va_arg(arguments, double));
}

// A precision counts bytes, and the text need not end with a NUL then. Pieces of characters are left out.
Kob_Obj* TakeText(va_list& arguments, int precision) {
    const char* bytes = va_arg(arguments, const char*);
    if (precision < 0) return Kob_NewStringObj(bytes, -1);

    std::string_view text(bytes, strnlen(bytes, precision));
    size_t last = text.size();
    while (last > 0 && text.size() - last < KOB_UTF_MAX && IsContinuationByte(text[--last])) continue;
    if (!text.empty() && !Kob_UtfCharComplete(bytes + last, SizeOf(text.substr(last)))) text = text.substr(0, last);
    for (int i = 0; i < KOB_UTF_MAX && !text.empty() && IsContinuationByte(text[0]); i++) text.remove_prefix(1);
    return NewString(text);
}

// Adds the arguments of the specifier that starts at `next`, and answers its end.
const char* TakeSpecifier(const char* next, va_list& arguments, Kob_Obj* values) {
    NativeSize size = NativeSize::Int;
    int precision = -1;
    for (; *next; next++) {
        if (*next == '.') {
            precision = 0;
        } else if (*next == '*') {
            int count = va_arg(arguments, int);
            ListAppend(values, NewInt(count));
            if (precision >= 0) precision = std::max(count, 0);
        } else if (IsAsciiDigit(*next) && precision >= 0) {
            precision = static_cast<int>(std::min<Kob_WideInt>(ReadDecimal(next), KOB_SIZE_MAX));
            next--;
        } else if (*next == 'l') {
            size = size == NativeSize::Long ? NativeSize::Wide : NativeSize::Long;
        } else if (*next == 'L') {
            size = NativeSize::Big;
        } else if (*next == 'j' || *next == 'q' || strncmp(next, "I64", 3) == 0) {
            size = NativeSize::Wide;
        } else if (strchr("dicopuxXaAeEfgGs", *next)) {
            break;
        }
    }
    if (!*next) return next;
    if (*next == 's') {
        ListAppend(values, TakeText(arguments, precision));
    } else if (strchr("aAeEfgG", *next)) {
        ListAppend(values, TakeReal(arguments, size));
    } else {
        ListAppend(values, TakeInteger(arguments, size, strchr("opuxX", *next)));
    }
    return next + 1;
}

void AppendPrintfToObjVA(Kob_Obj* value, const char* format, va_list& arguments) {
    ObjRef values(NewList());
    for (const char* next = format; (next = strchr(next, '%'));) {
        next = next[1] == '%' ? next + 2 : TakeSpecifier(next + 1, arguments, values);
    }
    ListView taken = *ListElements(nullptr, values);
    if (Kob_AppendFormatToObj(nullptr, value, format, taken.size(), taken.data()) != KOB_OK) {
        Append(value, StrFormat("Unable to format \"%s\" with supplied arguments: %s", format, values));
    }
}

}  // namespace

Kob_Obj* Kob_ObjPrintf(const char* format, ...) {
    Kob_Obj* value = NewObj();
    va_list arguments;
    va_start(arguments, format);
    AppendPrintfToObjVA(value, format, arguments);
    va_end(arguments);
    return value;
}

void Kob_AppendPrintfToObj(Kob_Obj* value, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    AppendPrintfToObjVA(value, format, arguments);
    va_end(arguments);
}
