// The encodings that are computed rather than looked up: the identity, and the forms of Unicode.
#pragma once

#include "base/kobCommon.h"

extern const Kob_EncodingType kobIdentityEncodingType;

// UTF-8 comes first.
std::span<const Kob_EncodingType> KobUnicodeEncodingTypes();
