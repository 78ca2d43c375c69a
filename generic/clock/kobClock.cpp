// The clock's table of commands, the ones that only read the time, and the way to the script library.
#include "clock/kobClock.h"

#include <vector>

#include "base/kobPlatform.h"
#include "clock/kobClockCmds.h"
#include "clock/kobClockState.h"
#include "compile/commands/kobCompileCommands.h"
#include "interp/kobCommand.h"
#include "interp/kobResult.h"
#include "values/kobChoice.h"

namespace {

// The numbers are the operands of the clockRead instruction, and the client data of the reading commands.
enum Reading : intptr_t { CLICKS, MICROSECONDS, MILLISECONDS, SECONDS };

// Milliseconds and seconds both come from the one sample in `now`: 12 s and 345678 us give 12 *
// 1000 + 345 = 12345 ms, with the rest cut off. The other two readings have sources of their own
// and leave the sample unused.
int SucceedWithReading(Interp* interp, Reading reading) {
    Kob_Time now;
    Kob_GetTime(&now);
    switch (reading) {
        case CLICKS: return Succeed(interp, KobpClickCount());
        case MICROSECONDS: return Succeed(interp, KobpGetMicroseconds());
        case MILLISECONDS: return Succeed(interp, now.sec * 1000 + now.usec / 1000);
        default: return Succeed(interp, now.sec);
    }
}

// Serves three rows of kCommands. The client data is not a pointer to anything here but the
// Reading itself, put there by KobClockInit.
int ClockReadingObjCmd(void* clientData, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    static constexpr const char* kUsages[] = {nullptr, "clock microseconds", "clock milliseconds", "clock seconds"};
    auto reading = static_cast<Reading>(reinterpret_cast<intptr_t>(clientData));
    // Slot 0 of kUsages is null because no row registers this procedure with CLICKS; a row that
    // did would have no usage text.
    if (objc != 1) return Usage(interp, 0, objv, kUsages[reading]);
    return SucceedWithReading(interp, reading);
}

int ClockClicksObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    static constexpr auto kSwitches =
        Choices<Reading>({{"-milliseconds", MILLISECONDS}, {"-microseconds", MICROSECONDS}});
    if (objc > 2) return Usage(interp, 0, objv, "clock clicks ?-switch?");
    // Without a switch the reading is CLICKS. An unknown switch leaves `reading` empty, with the
    // message of Choose in the interpreter.
    auto reading = objc == 2 ? Choose(interp, objv[1], kSwitches, "option") : CLICKS;
    return reading ? SucceedWithReading(interp, *reading) : KOB_ERROR;
}

struct ClockCommand {
    const char* name;
    Kob_ObjCmdProc* proc;
    CompileProc* compileProc = KobCompileBasicMin0ArgCmd;
    Reading reading = CLICKS;  // any other takes the place of the shared client data
};

// A row without a compile procedure gets the default of ClockCommand, and a row without a reading
// gets CLICKS, which KobClockInit takes to mean that the command shares the clock's data.
constexpr ClockCommand kCommands[] = {
    {"::kob::clock::add", ClockAddObjCmd, KobCompileBasicMin1ArgCmd},
    {"::kob::clock::clicks", ClockClicksObjCmd, KobCompileClockClicksCmd},
    {"::kob::clock::format", ClockFormatObjCmd, KobCompileBasicMin1ArgCmd},
    {"::kob::clock::getenv", ClockGetenvObjCmd, KobCompileBasicMin1ArgCmd},
    {"::kob::clock::microseconds", ClockReadingObjCmd, KobCompileClockReadingCmd, MICROSECONDS},
    {"::kob::clock::milliseconds", ClockReadingObjCmd, KobCompileClockReadingCmd, MILLISECONDS},
    {"::kob::clock::scan", ClockScanObjCmd, KobCompileBasicMin1ArgCmd},
    {"::kob::clock::seconds", ClockReadingObjCmd, KobCompileClockReadingCmd, SECONDS},
    {"::kob::clock::ConvertLocalToUTC", ClockConvertLocalToUTCObjCmd},
    {"::kob::clock::GetDateFields", ClockGetDateFieldsObjCmd},
    {"::kob::clock::GetJulianDayFromEraYearMonthDay", ClockJulianDayFromMonthDayObjCmd},
    {"::kob::clock::GetJulianDayFromEraYearWeekDay", ClockJulianDayFromWeekDayObjCmd},
    {"::kob::clock::catch", ClockCatchObjCmd, KobCompileBasicMin1ArgCmd},
    {"::kob::unsupported::clock::configure", ClockConfigureObjCmd},
};

void ClockDeleteClientData(void* clientData) { DeleteWithLastRef(static_cast<ClockClientData*>(clientData)); }

}  // namespace

// Calls a procedure of ::kob::clock and takes its result out of the interpreter. Null means that
// the call failed, and the error then stays in the interpreter for the caller to pass on.
ObjRef CallClockLibrary(Interp* interp, const char* procedure, std::initializer_list<Kob_Obj*> arguments) {
    // The words hold references of their own, so the arguments stay alive while the script runs,
    // whatever it does to the variables they came from.
    std::vector<ObjRef> words{ObjRef(ObjFormat("::kob::clock::%s", procedure))};
    for (Kob_Obj* argument : arguments) words.emplace_back(argument);
    if (Kob_EvalObjv(interp, SizeOf(words), Borrow(words).data(), 0) != KOB_OK) return nullptr;
    return TakeResult(interp);
}

Failure FailDateTooLarge(Interp* interp) {
    return Fail(interp, {"CLOCK", "dateTooLarge"}, "integer value too large to represent");
}

void KobClockInit(Interp* interp) {
    ClockRef clock(new ClockClientData);
    for (const ClockCommand& row : kCommands) {
        // `clock clicks` counts among the sharing commands too, though its procedure ignores its
        // client data.
        bool shares = row.reading == CLICKS;
        // Each sharing command owns one reference: the copy adds it, release() hands it over
        // without dropping it, and ClockDeleteClientData gives it back when the command goes. The
        // local `clock` drops its own on return. A reading is only a number in the pointer's
        // place, so its row must have no delete procedure.
        void* clientData = shares ? ClockRef(clock).release() : reinterpret_cast<void*>(row.reading);
        Command* command =
            Kob_CreateObjCommand(interp, row.name, row.proc, clientData, shares ? ClockDeleteClientData : nullptr);
        command->compileProc = row.compileProc;
    }
}
