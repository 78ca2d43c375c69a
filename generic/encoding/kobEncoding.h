// Encodings: the record behind a Kob_Encoding, the profiles, and whole-text conversions.
#pragma once

#include <string>

#include "base/kobCommon.h"
#include "base/kobRef.h"

struct Encoding {
    Kob_EncodingType type;  // its name points at `name`
    std::string name;
    int refCount = 1;
    bool registered = false;  // false for a nameless encoding, and once a newer one has taken its name
    bool keepsAscii = false;  // ASCII other than NUL is its own conversion, in both directions and any context
};

using EncodingRef = Ref<Encoding, Kob_FreeEncoding>;

// The encoding of that name, the system encoding for null; none, and a message, when there is no such thing.
inline EncodingRef GetEncoding(Kob_Interp* interp, const char* name) {
    return EncodingRef::Adopt(Kob_GetEncoding(interp, name));
}

// Borrowed. The identity encoding copies bytes; the default one is iso8859-1.
Kob_Encoding KobSystemEncoding();
Kob_Encoding KobIdentityEncoding();
Kob_Encoding KobUtf8Encoding();
Kob_Encoding KobDefaultEncoding();

// The procedures behind a handle, where null stands for the system encoding.
inline const Kob_EncodingType& OrSystem(Kob_Encoding encoding) {
    return (encoding ? encoding : KobSystemEncoding())->type;
}

int KobEncodingProfileNameToId(Kob_Interp* interp, const char* name, int* profile);
const char* KobEncodingProfileIdToName(Kob_Interp* interp, int profile);
void KobGetEncodingProfiles(Kob_Interp* interp);

// To and from the system encoding, into an empty dynamic string. They fail only under the strict profile, with errno
// EILSEQ and a message when there is an interpreter.
inline bool ToSystem(Kob_Interp* interp, std::string_view text, Kob_DString* bytes,
                     int profile = KOB_ENCODING_PROFILE_STRICT) {
    return Kob_UtfToExternalDStringEx(interp, nullptr, text.data(), SizeOf(text), profile, bytes, nullptr) == KOB_OK;
}
inline bool FromSystem(Kob_Interp* interp, std::string_view bytes, Kob_DString* text,
                       int profile = KOB_ENCODING_PROFILE_STRICT) {
    return Kob_ExternalToUtfDStringEx(interp, nullptr, bytes.data(), SizeOf(bytes), profile, text, nullptr) == KOB_OK;
}

// Whether ToSystem would succeed.
bool FitsSystemEncoding(Kob_Interp* interp, std::string_view text);

// A new value with the text of bytes in the system encoding, or null when they are malformed and the profile strict.
Kob_Obj* NewFromSystem(std::string_view bytes, int profile = KOB_ENCODING_PROFILE_KOB8);

// Fills in the three results of a process-global value's initialiser.
void KobInitProcessGlobalText(std::string_view source, char** text, Kob_Size* length, Kob_Encoding* encoding);

void KobInitEncodingSubsystem();
void KobFinalizeEncodingSubsystem();
