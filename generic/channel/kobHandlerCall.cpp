#include "channel/kobHandlerCall.h"

#include "base/kobPreserve.h"
#include "channel/kobIOErrors.h"
#include "interp/kobResult.h"
#include "values/kobListObj.h"
#include "values/kobNumberObj.h"
#include "values/kobStringObj.h"

namespace {

// What a handler whose interpreter has gone answers.
MethodOutcome OwnerLost() {
    return {KOB_ERROR, ObjRef(NewString("-code 1 -level 0 -errorcode NONE -errorinfo {} -errorline 1 {Owner lost}"))};
}

}  // namespace

Kob_Obj* DecodeEventMask(int mask) {
    switch (mask & kBothDirections) {
        case KOB_READABLE: return NewString("read");
        case KOB_WRITABLE: return NewString("write");
        case kBothDirections: return NewString("read write");
        default: return NewObj();
    }
}

std::optional<int> EncodeEventMask(Kob_Interp* interp, const char* noun, Kob_Obj* words) {
    auto elements = ListElements(interp, words);
    if (!elements) return std::nullopt;
    int mask = 0;
    for (Kob_Obj* word : *elements) {
        auto direction = Choose(interp, word, kDirections, noun);
        if (!direction) return std::nullopt;
        mask |= *direction;
    }
    return mask;
}

MethodOutcome CallHandlerMethod(Kob_Interp* interp, Kob_Obj* prefix, const char* method, Kob_Obj* handle,
                                std::initializer_list<Kob_Obj*> arguments) {
    ObjRef words(interp ? KobListObjCopy(nullptr, prefix) : NewList());
    ListAppend(words, method);
    ListAppend(words, handle);
    for (Kob_Obj* argument : arguments) {
        if (argument) ListAppend(words, argument);
    }
    if (!interp) return OwnerLost();
    ListView command(words);
    Preserved<Interp> held(interp);
    KeepState kept(interp);
    int code = Kob_EvalObjv(interp, command.size(), command.data(), KOB_EVAL_GLOBAL);
    if (code != KOB_OK && code != KOB_ERROR) {
        Kob_ResetResult(interp);
        Fail(interp, "chan handler returned bad code: %d", code);
        std::string_view text = Str(words);
        Kob_LogCommandInfo(interp, text.data(), text.data(), SizeOf(text));
        code = KOB_ERROR;
    }
    if (code == KOB_OK) return {code, ObjRef(Kob_GetObjResult(interp))};
    AddErrorLine(interp, "(chan handler subcommand \"%s\")", method);
    return {code, MarshallError(interp)};
}

std::optional<Kob_WideInt> ReadWideResult(Kob_Interp* interp, Kob_Channel channel, Kob_Obj* result) {
    KeepState kept(interp);
    auto number = GetWide(interp, result);
    if (!number) Kob_SetChannelError(channel, MarshallError(interp));
    return number;
}

Kob_Obj* DriverMessage(std::string_view text) { return NewList({NewString(text)}); }

std::optional<int> ReadMethodList(Kob_Interp* interp, Kob_Obj* prefix, Kob_Obj* methods, const char* const names[]) {
    auto elements = ListElements(nullptr, methods);
    if (!elements) return Fail(interp, "chan handler \"%s initialize\" returned non-list: %s", prefix, methods);
    int mask = 0;
    for (Kob_Obj* word : *elements) {
        int index;
        if (Kob_LookupIndex(interp, word, names, sizeof(char*), "method", KOB_INDEX_EXACT, &index) != KOB_OK) {
            return Fail(interp, "chan handler \"%s initialize\" returned %s", prefix, ObjRef(Kob_GetObjResult(interp)));
        }
        mask |= 1 << index;
    }
    return mask;
}

Failure FailHandler(Kob_Interp* interp, Kob_Obj* prefix, const char* complaint) {
    return Fail(interp, "chan handler \"%s\" %s", prefix, complaint);
}
