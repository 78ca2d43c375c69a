// How commands reach across namespaces: exports, imports and command paths.
#pragma once

#include "interp/kobNamespace.h"

Kob_ObjCmdProc InvokeImportedCmd, InvokeImportedNRCmd;

// The command that an imported one forwards to, or (Resolve) the one at the end of the chain; null when not imported.
Command* KobImportSource(const Command* command);
Command* KobResolveImportedCommand(Command* command);

// The command itself, or the one at the end of its chain of imports.
inline Command* KobOriginalCommand(Command* command) {
    Command* original = KobResolveImportedCommand(command);
    return original ? original : command;
}

// A fresh value with the full name of the original of the command that a word names; null after an error.
Kob_Obj* KobNewOriginNameObj(Interp* interp, Kob_Obj* name);

bool KobIsExported(const Namespace* ns, std::string_view name);
void KobClearExports(Namespace* ns);

void KobSetNamespacePath(Namespace* ns, Kob_Size count, Namespace* const path[]);

// For the teardown: empties the namespace's path, and takes it out of the paths of others.
void KobUnlinkNamespacePaths(Namespace* ns);
