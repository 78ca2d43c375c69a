// Literals: the constant words that compiled code pushes.
//
// An interpreter keeps one value for each text (and, for command names, each namespace), so that an internal form is
// worked out once for all the code that uses the text. A compilation keeps an array of the literals that it uses.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "kob.h"

struct CompileEnv;

enum LiteralFlags {
    LITERAL_ON_HEAP = 1,   // the bytes come from Kob_Alloc and are handed over
    LITERAL_CMD_NAME = 2,  // the text is a command name, shared only within the namespace that resolves it
    LITERAL_UNSHARED = 4,  // the value is private to the compilation
};

struct LiteralEntry;

// The shared literals of an interpreter.
struct LiteralTable {
    std::vector<LiteralEntry*> buckets;  // none, or a power of four
    Kob_Size numEntries = 0;
};

// Lets go of every literal; code that is released later only drops its own references.
void KobDeleteLiteralTable(LiteralTable& table);

// The index of the literal with this text in the compilation, which is added when it is new.
int KobRegisterLiteral(CompileEnv* env, const char* bytes, Kob_Size length, int flags);

// Adds the value itself, unshared and with its internal form, and returns its index.
int KobAddLiteralEntry(CompileEnv* env, Kob_Obj* value);

// The literal at an index, or null when there is none.
Kob_Obj* KobFetchLiteral(CompileEnv* env, int index);

// Gives the literal at an index a private copy; its text, registered again, gets a new index.
void KobHideLiteral(Kob_Interp* interp, CompileEnv* env, int index);

// Drops one use of a literal and the reference that went with it. The interpreter is null once it has been deleted.
void KobReleaseLiteral(Kob_Interp* interp, Kob_Obj* value);

// Releases all the literals of a compilation that is given up.
void KobReleaseLocalLiterals(CompileEnv& env);

// Makes the literal for a command name in a namespace forget the command that it was resolved to.
void KobInvalidateCmdLiteral(Kob_Interp* interp, std::string_view name, Kob_Namespace* ns);
