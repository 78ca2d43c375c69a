// Services whose drivers are not in this tree yet. Each one fails, so that a script learns at once that it is absent.
#include "base/kobPlatform.h"
#include "channel/kobReflection.h"
#include "values/kobPosixError.h"

namespace {

int Absent(Kob_Interp* interp, const char* what) {
    return Fail(interp, {"KOB", "UNSUPPORTED"}, "%s is not available in this build", what);
}

}  // namespace

int KobChanCreateObjCmd(void*, Kob_Interp* interp, Kob_Size, Kob_Obj* const[]) {
    return Absent(interp, "a reflected channel");
}
int KobChanPostEventObjCmd(void*, Kob_Interp* interp, Kob_Size, Kob_Obj* const[]) {
    return Absent(interp, "a reflected channel");
}
int KobChanPushObjCmd(void*, Kob_Interp* interp, Kob_Size, Kob_Obj* const[]) {
    return Absent(interp, "a channel transformation");
}
int KobChanPopObjCmd(void*, Kob_Interp* interp, Kob_Size, Kob_Obj* const[]) {
    return Absent(interp, "a channel transformation");
}
