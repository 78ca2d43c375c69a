// The list of filesystems and the current directory.
#pragma once

#include <string>
#include <vector>

#include "values/kobObj.h"

// The registered filesystems, newest first, without the native one. A copy, so that their procedures may register more.
std::vector<const Kob_Filesystem*> KobForeignFilesystems();

// What a path value remembers is good while these stay the same. Neither is ever 0.
int KobFilesystemEpoch();
int KobCwdEpoch();

// Whether the native filesystem can be handed relative names.
bool KobFSCwdIsNative();

// Lets each filesystem rewrite an unshared absolute path into its unique form. Returns the last checkpoint.
int KobNormalizeToUniquePath(Kob_Interp* interp, Kob_Obj* path, int checkpoint);

// The names of the attributes of a file, in the order of their indices; nothing when its filesystem does not say.
std::optional<std::vector<std::string>> KobFSAttrNames(Kob_Obj* path);
// Sets "-permissions" where there is such an attribute, and ignores failure.
void KobFSTrySetPermissions(Kob_Obj* path, std::string_view permissions);

// Parts of the full finalisation.
void KobForgetCwd();
void KobFinalizeFilesystem();
void KobResetFilesystem();
