// The choice of the system encoding.
#pragma once

#include <string>

// "cp" and the number of the active code page.
std::string KobpCodePageEncodingName();

// What the user would want as the encoding for a purpose; empty for any but this one.
inline constexpr int kEncodingForSystem = 1;
std::string KobpGetEncodingNameForUser(int purpose);

// The encoding that a locale's name in lower case stands for, or null.
const char* LookupLocaleEncoding(std::string_view locale);
