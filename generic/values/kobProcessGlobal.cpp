// Process-global values, and the one that holds the name of the executable.

#include "values/kobProcessGlobal.h"

#include "base/kobAlloc.h"
#include "base/kobDString.h"
#include "values/kobOutcome.h"

namespace {

ProcessGlobalValue executableName;

void SetCached(ProcessGlobalValue* global, Kob_Obj* value) {
    ObjRef previous = ObjRef::Adopt(global->cached);
    global->cached = ObjRef(value).release();
}

// Starts a new epoch, without a text.
void Forget(ProcessGlobalValue* global) {
    global->epoch++;
    global->numBytes = 0;
    Kob_Free(std::exchange(global->value, nullptr));
    Kob_FreeEncoding(std::exchange(global->encoding, nullptr));
    SetCached(global, nullptr);
}

void FreeProcessGlobalValue(void* global) { Forget(static_cast<ProcessGlobalValue*>(global)); }

void StoreText(ProcessGlobalValue* global, std::string_view bytes) {
    if (!global->value) Kob_CreateThreadExitHandler(FreeProcessGlobalValue, global);
    Forget(global);
    global->value = KobCopyText(bytes);
    global->numBytes = SizeOf(bytes);
}

// Brings the bytes from the encoding that they are in to the present system encoding.
void FollowSystemEncoding(ProcessGlobalValue* global) {
    Kob_Encoding current = Kob_GetEncoding(nullptr, nullptr);
    if (current != global->encoding) {
        DString text;
        DString bytes;
        Kob_ExternalToUtfDString(global->encoding, global->value, global->numBytes, text);
        Kob_UtfToExternalDStringEx(nullptr, current, text.c_str(), text.size(), KOB_ENCODING_PROFILE_KOB8, bytes,
                                   nullptr);
        StoreText(global, bytes);
    }
    Kob_FreeEncoding(std::exchange(global->encoding, current));
}

void Initialize(ProcessGlobalValue* global) {
    global->epoch++;
    global->proc(&global->value, &global->numBytes, &global->encoding);
    if (!global->value) Panic("PGV Initializer did not initialize");
    Kob_CreateThreadExitHandler(FreeProcessGlobalValue, global);
}

}  // namespace

void KobSetProcessGlobalValue(ProcessGlobalValue* global, Kob_Obj* value) {
    ObjRef held(value);
    DString bytes;
    Kob_UtfToExternalDStringEx(nullptr, nullptr, CStr(value), SizeOf(Str(value)), KOB_ENCODING_PROFILE_KOB8, bytes,
                               nullptr);
    StoreText(global, bytes);
    SetCached(global, value);
}

Kob_Obj* KobGetProcessGlobalValue(ProcessGlobalValue* global) {
    if (global->encoding) FollowSystemEncoding(global);
    if (global->cached) return global->cached;

    if (!global->value && global->proc) Initialize(global);
    if (!global->value) StoreText(global, "");
    DString text;
    Kob_ExternalToUtfDString(nullptr, global->value, global->numBytes, text);
    SetCached(global, text.toObj());
    return global->cached;
}

void KobSetObjNameOfExecutable(Kob_Obj* name) { KobSetProcessGlobalValue(&executableName, name); }
Kob_Obj* KobGetObjNameOfExecutable() { return KobGetProcessGlobalValue(&executableName); }

const char* Kob_GetNameOfExecutable() {
    std::string_view name = Str(KobGetObjNameOfExecutable());
    return name.empty() ? nullptr : name.data();
}
