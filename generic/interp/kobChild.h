// The tree of interpreters. A child lives as long as the command that names it in its parent.
#pragma once

#include <vector>

#include "interp/kobCommand.h"

struct Alias;

struct InterpInfo {
    HashTable<std::string_view, Interp*> childTable;
    uint32_t nextChildNumber = 0;

    // All null for an interpreter that has no parent, or no longer has one.
    Interp* parentInterp = nullptr;
    Kob_HashEntry* childEntryPtr = nullptr;  // in the parent's childTable
    Command* interpCmd = nullptr;

    HashTable<std::string_view, Alias*> aliasTable;  // the aliases in this interpreter
    Alias* targetsPtr = nullptr;                     // those, in any interpreter, that lead into it
};

// Gives a new interpreter its InterpInfo.
void KobInitInterpInfo(Interp* interp);

// The interpreter at a path, seen from `interp`; else null, with a message.
Interp* GetInterp(Interp* interp, Kob_Obj* path);

// A new interpreter at a path: safe, or else initialised. Null, with a message, on failure.
Interp* CreateChild(Interp* interp, Kob_Obj* path, bool safe);

// Deletes a child, which has a parent, through its command when it has one yet.
void KobDeleteChild(Interp* child);

// The children, their children and so on; each comes after its parent.
std::vector<Interp*> KobDescendants(Interp* interp);

// Cancels every descendant when the flags hold CANCELED or KOB_CANCEL_UNWIND, else resets its cancellation.
void KobSetChildCancelFlags(Interp* interp, int flags, int force);

// The plain and the non-recursive procedure of a child's command, whose client data is the child. Defined in commands/.
Kob_ObjCmdProc ChildObjCmd, KobChildObjCmd;
