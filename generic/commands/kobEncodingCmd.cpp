// The encoding ensemble.
#include "commands/kobEncodingCmd.h"

#include "base/kobDString.h"
#include "base/kobUtf.h"
#include "compile/commands/kobCompileCommands.h"
#include "encoding/kobEncoding.h"
#include "interp/kobEnsemble.h"
#include "interp/kobInterp.h"
#include "values/kobByteArray.h"
#include "values/kobChoice.h"
#include "values/kobOutcome.h"

namespace {

struct ConvertArgs {
    EncodingRef encoding;  // none for the system encoding
    int profile = KOB_ENCODING_PROFILE_STRICT;
    Kob_Obj* failVar = nullptr;
    Kob_Obj* data = nullptr;
};

Failure ConvertUsage(Interp* interp, Kob_Obj* const objv[]) {
    Usage(interp, 1, objv, "?-profile profile? ?-failindex var? encoding data");
    interp->flags |= INTERP_ALTERNATE_USAGE;
    return Usage(interp, 1, objv, "data");
}

std::optional<ConvertArgs> ParseConvertArgs(Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    enum class Option { Profile, FailIndex };
    static constexpr auto kOptions =
        Choices<Option>({{"-profile", Option::Profile}, {"-failindex", Option::FailIndex}});
    if (objc < 2) return ConvertUsage(interp, objv);

    ConvertArgs args = {.data = objv[objc - 1]};
    if (objc == 2) return args;
    for (Kob_Size i = 1; i < objc - 2; i += 2) {
        auto option = Choose(interp, objv[i], kOptions, "option");
        if (!option) return std::nullopt;
        if (i + 1 == objc - 2) return ConvertUsage(interp, objv);
        if (option == Option::FailIndex) {
            args.failVar = objv[i + 1];
        } else if (KobEncodingProfileNameToId(interp, CStr(objv[i + 1]), &args.profile) != KOB_OK) {
            return std::nullopt;
        }
    }
    Kob_Encoding encoding;
    if (Kob_GetEncodingFromObj(interp, objv[objc - 2], &encoding) != KOB_OK) return std::nullopt;
    args.encoding = EncodingRef::Adopt(encoding);
    return args;
}

// With a variable for the index, a conversion that stopped early is no error.
int FinishConversion(Interp* interp, const ConvertArgs& args, int result, Kob_Size failIndex, Kob_Obj* convertedValue) {
    ObjRef converted(convertedValue);
    if (!args.failVar) return result == KOB_OK ? Succeed(interp, converted) : KOB_ERROR;
    if (!Kob_SetVarByObjs(interp, args.failVar, nullptr, NewInt(failIndex), KOB_LEAVE_ERR_MSG)) return KOB_ERROR;
    return Succeed(interp, converted);
}

int ConvertFromCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    auto args = ParseConvertArgs(interp, objc, objv);
    auto bytes = args ? GetBytes(interp, args->data) : std::nullopt;
    if (!bytes) return KOB_ERROR;

    DString text;
    Kob_Size offset = -1;
    int result = Kob_ExternalToUtfDStringEx(interp, args->encoding, bytes->chars().data(), bytes->size(), args->profile,
                                            text, args->failVar ? &offset : nullptr);
    return FinishConversion(interp, *args, result, offset, text.toObj());
}

int ConvertToCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    auto args = ParseConvertArgs(interp, objc, objv);
    if (!args) return KOB_ERROR;

    std::string_view text = Str(args->data);
    DString bytes;
    Kob_Size offset = -1;
    int result = Kob_UtfToExternalDStringEx(interp, args->encoding, text.data(), SizeOf(text), args->profile, bytes,
                                            args->failVar ? &offset : nullptr);
    if (bytes.size() > kMaxByteArrayLength) return FailTooLarge(interp);
    Kob_Size index = offset < 0 ? -1 : CountChars(text.substr(0, offset));
    return FinishConversion(interp, *args, result, index, NewByteArray(bytes.view()));
}

int DirsCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc > 2) return Usage(interp, 1, objv, "?dirList?");
    if (objc == 1) return Succeed(interp, Kob_GetEncodingSearchPath());
    if (Kob_SetEncodingSearchPath(objv[1]) == KOB_OK) return Succeed(interp, objv[1]);
    return Fail(interp, {"KOB", "OPERATION", "ENCODING", "BADPATH"}, "expected directory list but got \"%s\"", objv[1]);
}

template <void (*SetResult)(Interp*)>
int ListingCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 1) return Usage(interp, 1, objv);
    SetResult(interp);
    return KOB_OK;
}

int SystemCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc > 2) return Usage(interp, 1, objv, "?encoding?");
    return objc == 1 ? Succeed(interp, Kob_GetEncodingName(nullptr)) : Kob_SetSystemEncoding(interp, CStr(objv[1]));
}

constexpr EnsembleImplMap kSubcommands[] = {
    {"convertfrom", ConvertFromCmd, KobCompileBasic1Or2ArgCmd},
    {"convertto", ConvertToCmd, KobCompileBasic1Or2ArgCmd},
    {.name = "dirs", .proc = DirsCmd, .compileProc = KobCompileBasic0Or1ArgCmd, .unsafe = true},
    {"names", ListingCmd<Kob_GetEncodingNames>, KobCompileBasic0ArgCmd},
    {"profiles", ListingCmd<KobGetEncodingProfiles>, KobCompileBasic0ArgCmd},
    {.name = "system", .proc = SystemCmd, .compileProc = KobCompileBasic0Or1ArgCmd, .unsafe = true},
};

}  // namespace

void KobInitEncodingCmd(Kob_Interp* interp) { KobMakeEnsemble(interp, "encoding", kSubcommands); }
