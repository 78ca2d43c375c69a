// The commands that steer evaluation. A KobNR procedure starts scripts and pushes what follows them; its PlainForm runs
// the same to completion.
#pragma once

#include "interp/kobCallback.h"

// Conditions and loops.
Kob_ObjCmdProc KobNRIfObjCmd, KobNRSwitchObjCmd, KobNRForObjCmd, KobNRWhileObjCmd, KobNRForeachObjCmd, KobNRLmapObjCmd;
Kob_ObjCmdProc Kob_BreakObjCmd, Kob_ContinueObjCmd;

// Raising and taking errors and other codes.
Kob_ObjCmdProc KobNRCatchObjCmd, KobNRTryObjCmd, Kob_ErrorObjCmd, Kob_ThrowObjCmd, Kob_ReturnObjCmd;

// Evaluating text, and the commands too small for a family.
Kob_ObjCmdProc KobNREvalObjCmd, KobNRExprObjCmd, KobNRSubstObjCmd, KobNRSourceObjCmd;
Kob_ObjCmdProc Kob_IncrObjCmd, Kob_ConcatObjCmd, Kob_SplitObjCmd, Kob_RenameObjCmd;
Kob_ObjCmdProc Kob_ExitObjCmd, Kob_CdObjCmd, Kob_PwdObjCmd;

// ::kob::build-info, whose client data is the build string.
Kob_ObjCmdProc BuildInfoObjCmd;

inline constexpr Kob_ObjCmdProc* Kob_CatchObjCmd = PlainForm<KobNRCatchObjCmd>;
inline constexpr Kob_ObjCmdProc* Kob_EvalObjCmd = PlainForm<KobNREvalObjCmd>;
inline constexpr Kob_ObjCmdProc* Kob_ExprObjCmd = PlainForm<KobNRExprObjCmd>;
inline constexpr Kob_ObjCmdProc* Kob_ForObjCmd = PlainForm<KobNRForObjCmd>;
inline constexpr Kob_ObjCmdProc* Kob_ForeachObjCmd = PlainForm<KobNRForeachObjCmd>;
inline constexpr Kob_ObjCmdProc* Kob_IfObjCmd = PlainForm<KobNRIfObjCmd>;
inline constexpr Kob_ObjCmdProc* Kob_LmapObjCmd = PlainForm<KobNRLmapObjCmd>;
inline constexpr Kob_ObjCmdProc* Kob_SourceObjCmd = PlainForm<KobNRSourceObjCmd>;
inline constexpr Kob_ObjCmdProc* Kob_SubstObjCmd = PlainForm<KobNRSubstObjCmd>;
inline constexpr Kob_ObjCmdProc* Kob_SwitchObjCmd = PlainForm<KobNRSwitchObjCmd>;
inline constexpr Kob_ObjCmdProc* Kob_TryObjCmd = PlainForm<KobNRTryObjCmd>;
inline constexpr Kob_ObjCmdProc* Kob_WhileObjCmd = PlainForm<KobNRWhileObjCmd>;
