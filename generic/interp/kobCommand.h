// Command records: making, replacing, renaming, hiding and deleting them.
//
// A record outlives its command for as long as something holds a reference; it is then CMD_DEAD.
#pragma once

#include "base/kobRef.h"
#include "compile/kobCompileProc.h"
#include "interp/kobInterp.h"

struct CommandTrace;

enum CommandFlag : uint32_t {
    CMD_DYING = 0x1,
    CMD_TRACE_ACTIVE = 0x2,
    CMD_HAS_EXEC_TRACES = 0x4,
    CMD_COMPILES_EXPANDED = 0x8,
    CMD_REDEF_IN_PROGRESS = 0x10,  // its importers move to the command that replaces it
    CMD_VIA_RESOLVER = 0x20,
    CMD_DEAD = 0x40,
    CMD_RENAME_TRACED = 0x2000,  // its rename traces are running
};

// A command's note, made with `new`, of one command that imports it.
struct ImportRef {
    Command* importedCmdPtr;
    ImportRef* nextPtr;
};

// The client data of an imported command.
struct ImportedCmdData {
    Command* realCmdPtr;  // holds a reference
    Command* selfPtr;
};

struct Command {
    Kob_HashEntry* hPtr = nullptr;         // its key is the simple name; null once the command has none
    Kob_HashEntry* formerEntry = nullptr;  // the old name, which works too while rename traces run
    Namespace* nsPtr = nullptr;
    Kob_Size refCount = 1;
    uint32_t cmdEpoch = 0;  // raised whenever the record stops being reachable under its name
    uint32_t flags = 0;

    Kob_ObjCmdProc* nreProc = nullptr;  // preferred to objProc; it may return with callbacks pushed
    Kob_ObjCmdProc* objProc = nullptr;
    void* objClientData = nullptr;
    CompileProc* compileProc = nullptr;
    Kob_CmdProc* proc = nullptr;
    void* clientData = nullptr;
    Kob_CmdDeleteProc* deleteProc = nullptr;
    void* deleteData = nullptr;

    ImportRef* importRefPtr = nullptr;
    CommandTrace* tracePtr = nullptr;
};

// Drops one reference, and frees the record with the last.
void KobReleaseCountedRecord(Command* command);

using CommandRef = Ref<Command, KobReleaseCountedRecord>;

// Create or replace the command of a simple name in the given namespace; null in a deleted interpreter.
Command* KobCreateObjCommandInNs(Interp* interp, const char* name, Namespace* ns, Kob_ObjCmdProc* objProc,
                                 void* clientData, Kob_CmdDeleteProc* deleteProc);
Command* KobNRCreateCommandInNs(Interp* interp, const char* name, Namespace* ns, Kob_ObjCmdProc* objProc,
                                Kob_ObjCmdProc* nreProc, void* clientData, Kob_CmdDeleteProc* deleteProc);

// Sets the compile procedure of a command and of all that import it, however indirectly.
void KobSetCompileProc(Interp* interp, Command* command, CompileProc* compileProc);

// A null or empty new name deletes the command.
int KobRenameCommand(Interp* interp, const char* oldName, const char* newName);

// Takes away the old name of a command whose rename traces are running.
void KobDropFormerName(Command* command);

// Hides the built-in commands and subcommands that reach outside the interpreter. Defined in setup/.
int KobHideUnsafeCommands(Interp* interp);

// A fresh value with the command's qualified name; empty when it has none.
Kob_Obj* KobNewCommandNameObj(Command* command);

// What `info cmdtype` calls the commands that have a given procedure. A null name removes the entry.
void KobRegisterCommandType(Kob_ObjCmdProc* proc, const char* name);
const char* KobGetCommandTypeName(Command* command);
void KobFinalizeCommandTypes();

// The "cmdName" type: a value that remembers the command it names. Kob_GetCommandFromObj reads it.
extern Kob_ObjType kobCmdNameType;
void KobSetCmdNameObj(Interp* interp, Kob_Obj* name, Command* command);
