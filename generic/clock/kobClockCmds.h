// The clock's command procedures. Their client data is the interpreter's ClockClientData.
#pragma once

#include "kob.h"

// What users call.
Kob_ObjCmdProc ClockAddObjCmd, ClockFormatObjCmd, ClockScanObjCmd;

// What a script library can build on.
Kob_ObjCmdProc ClockConfigureObjCmd, ClockGetenvObjCmd, ClockCatchObjCmd, ClockConvertLocalToUTCObjCmd,
    ClockGetDateFieldsObjCmd, ClockJulianDayFromMonthDayObjCmd, ClockJulianDayFromWeekDayObjCmd;
