// oo::define and oo::objdefine. Each runs definition commands in a frame that holds the object being defined.
#pragma once

#include "oo/kobOOObject.h"

inline constexpr uint32_t FRAME_IS_OO_DEFINE = 0x8;
inline constexpr uint32_t FRAME_IS_PRIVATE_DEFINE = 0x10;  // beside it, while `private` is in force

// The object being defined, or null with an error.
Object* KobOOGetDefineCmdContext(Interp* interp);

// That object or, for a definition of the class level, its class record.
std::optional<Declarer> BeingDefined(Interp* interp, Level level);

inline bool DefiningPrivately(Interp* interp) { return interp->varFramePtr->isProcCallFrame & FRAME_IS_PRIVATE_DEFINE; }

// Names in a definition mean what they would mean around it: this is the frame to look them up in.
CallFrame* FrameOutsideDefinitions(Interp* interp);

// A class named in a definition; `complaint` is the error for an object that is no class.
Class* FindClassOutsideDefinition(Interp* interp, Kob_Obj* name, const char* complaint);

// Where a class keeps the definition namespace of a kind: -class (or null) or -instance. Null for any other word.
ObjRef* DefinitionNamespaceSetting(Interp* interp, Class* cls, Kob_Obj* kind);

// The error for a definition that may not be made.
Failure FailMonkeyBusiness(Interp* interp, const char* message);

Kob_ObjCmdProc KobOODefineObjCmd, KobOOObjDefineObjCmd, UnknownDefinition;

// The definition commands that evaluate further definitions.
Kob_ObjCmdProc DefinePrivateObjCmd, ObjDefinePrivateObjCmd, DefineSelfObjCmd;

// Fills ::oo::define and ::oo::objdefine with their commands.
void CreateDefinitionCommands(Interp* interp, Namespace* defineNs, Namespace* objdefineNs);

// Makes ::oo::Slot and its instances, the definition commands that hold a list.
int CreateSlots(Foundation* foundation);
