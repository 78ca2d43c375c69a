// The commands that build, read, change, search and sort lists.
#pragma once

#include "kob.h"

Kob_ObjCmdProc Kob_JoinObjCmd;
Kob_ObjCmdProc Kob_LassignObjCmd;
Kob_ObjCmdProc Kob_LeditObjCmd;
Kob_ObjCmdProc Kob_LindexObjCmd;
Kob_ObjCmdProc Kob_LinsertObjCmd;
Kob_ObjCmdProc Kob_ListObjCmd;
Kob_ObjCmdProc Kob_LlengthObjCmd;
Kob_ObjCmdProc Kob_LpopObjCmd;
Kob_ObjCmdProc Kob_LrangeObjCmd;
Kob_ObjCmdProc Kob_LremoveObjCmd;
Kob_ObjCmdProc Kob_LrepeatObjCmd;
Kob_ObjCmdProc Kob_LreplaceObjCmd;
Kob_ObjCmdProc Kob_LreverseObjCmd;
Kob_ObjCmdProc Kob_LsearchObjCmd;
Kob_ObjCmdProc Kob_LseqObjCmd;
Kob_ObjCmdProc Kob_LsetObjCmd;
Kob_ObjCmdProc Kob_LsortObjCmd;
