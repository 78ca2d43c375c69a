// The work of the object system's instructions, which it shares with the commands that they stand for. Defined in oo/.
// A value that is returned is borrowed or fresh, and null after an error.
#pragma once

#include "base/kobCommon.h"
#include "interp/kobCmdName.h"

// The name of the object whose method runs in the current variable frame.
Kob_Obj* KobOOSelfName(Kob_Interp* interp);

// The names of the class and of the namespace of the object that a value names.
Kob_Obj* KobOOClassNameOf(Kob_Interp* interp, Kob_Obj* object);
Kob_Obj* KobOONamespaceNameOf(Kob_Interp* interp, Kob_Obj* object);

bool KobOOIsObject(Kob_Interp* interp, Kob_Obj* name);

// Start the call of `next` and of `nextto` with these words, the command's name among them, from the current variable
// frame. They push their own tail-call point, and fail with the messages of the compiled forms.
int KobOONRNext(Kob_Interp* interp, ObjSpan words);
int KobOONRNextTo(Kob_Interp* interp, ObjSpan words);

// For the instruction loop, which begins the body of a method itself as it does a procedure's (KobEnterProc), for a
// first word that may name an object (KobOOMayNameObject). When the command that it names (KobDirectCommand, which
// `direct` is left with) may be called at once and the call's first implementation is a method with a body that may
// begin that way (no filter, no hooks, words that suit its arguments, and a cached chain that is current), starts the
// call as KobEnterProc starts a procedure's and answers the run of the method's body. The body's ending releases the
// call's context, and the loop ends the command (KobFinishEnteredCommand). Else null, and the command takes the road of
// KobCallCommand.
void* KobOOEnterMethod(Kob_Interp* interp, Kob_Size objc, Kob_Obj* const objv[], Command** direct);

// The ending of the run of such a body; and what it does when the body has completed normally, for a caller that has
// ended the run itself: pops the body's frame (KobPopBodyFrame), releases the call's context, which is the ending's
// first data word, and frees the frame.
int KobOOEndEnteredMethod(void* data[], Kob_Interp* interp, int code);
void KobOOPopEnteredFrame(Kob_Interp* interp, void* context);

// Whether that pop and release can run nothing (no trace, no deletion) and leave no tail call: the frame has no table,
// its namespace is not being deleted, and its locals hold plain values or none or link to variables that have values;
// and then the pop, which also frees the frame.
bool KobOOPopsQuietly(const Kob_Interp* interp, const void* context);
void KobOOPopQuietFrame(Kob_Interp* interp, void* context);

// Whether the command is an object's or its `my`: only those may begin a method's body in the loop.
Kob_ObjCmdProc ObjectNRCmdProc, MyNRCmdProc;
KOB_INLINE bool KobOOIsObjectCommand(const Command* command) {
    return command->nreProc == ObjectNRCmdProc || command->nreProc == MyNRCmdProc;
}

// Whether the word names an object or its `my`, as far as can be told without looking it up.
KOB_INLINE bool KobOOMayNameObject(const Kob_Obj* word) {
    return HasType(word, kobCmdNameType) && KobOOIsObjectCommand(Rep<ResolvedCmdName>(word)->cmdPtr);
}
