// Kob_Init: an embedded script finds the script library and evaluates its init.kob.
#include "base/kobPlatform.h"
#include "interp/kobPackage.h"

namespace {

constexpr std::string_view kInitScript =
#include "findLibrary.kob.inc"
    ;

const char* preInitScript = nullptr;

}  // namespace

// Keeps the pointer without copying the text, so the script must stay valid until Kob_Init has
// run. Returns the previous one.
const char* KobSetPreInitScript(const char* script) { return std::exchange(preInitScript, script); }

int Kob_Init(Kob_Interp* interp) {
    KobPushPackageFiles(interp, "kob");
    ScopeExit stopRecording([interp] { KobPopPackageFiles(interp); });
    // Only KOB_ERROR stops the start; other codes let the search for the library go on.
    if (preInitScript && Kob_EvalScript(interp, preInitScript, -1, 0) == KOB_ERROR) return KOB_ERROR;

    int code = Kob_EvalScript(interp, kInitScript.data(), SizeOf(kInitScript), 0);
    // Runs whether or not the library was found.
    KobpSetInitialEncodings();
    return code;
}
