// What DOS tells a program about the machine and its user.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// UTF-8's number, for which there is no encoding "cpNNN": so the locale variables choose the system encoding.
inline constexpr int kDosCodePage = 65001;

// The letters of the drives in use.
inline constexpr char kDosDriveLetters[] = "c";

// Where temporary files go when the environment does not say. On DOS that is c:/, but here c:/ is the host's root.
inline constexpr char kDosTemporaryDirectory[] = "/tmp";

struct DosSystemName {
    std::string system, release, version, machine, node;
};
// All empty when the system does not say.
DosSystemName DosUname();

char**& DosEnvironment();

uint32_t DosEffectiveUserId();
// Empty when the user has none.
std::string DosUserName();
std::optional<std::string> DosUserHome(const char* user);
