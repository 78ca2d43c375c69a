// Glob matching of values, without converting either.

#include "values/kobMatchObj.h"

#include "base/kobGlob.h"
#include "base/kobSmallVector.h"
#include "base/kobUtf.h"
#include "values/kobByteArray.h"
#include "values/kobStringObj.h"

// Picks the matcher from the forms at hand: bytes for two byte arrays when case counts, text when
// the subject has one or is no string, and code points otherwise.
int KobStringMatchObj(Kob_Obj* text, Kob_Obj* pattern, int nocase) {
    if (KobIsByteArray(text) && KobIsByteArray(pattern) && !nocase) {
        ByteSpan bytes = BytesOf(text);
        return KobByteArrayMatch(bytes.data(), SizeOf(bytes), BytesOf(pattern).data(), SizeOf(BytesOf(pattern)), 0);
    }
    if (text->bytes || !IsString(text)) return GlobMatch(BriefText(text), Str(pattern), nocase);

    // The subject has only its code points, so the pattern is decoded to meet them.
    SmallVector<Kob_UniChar, 64> patternChars(CountChars(Str(pattern)));
    DecodeText(Str(pattern), patternChars.data());
    CharSpan chars = CodePointsOf(text);
    return KobUniCharMatch(chars.data(), SizeOf(chars), patternChars.data(), patternChars.size(), nocase);
}
