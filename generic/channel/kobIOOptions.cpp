#include "channel/kobIOOptions.h"

#include <algorithm>

#include "base/kobDString.h"
#include "base/kobUtf.h"
#include "channel/kobIOCopy.h"
#include "channel/kobIOErrors.h"
#include "channel/kobIOEvents.h"
#include "channel/kobIOInput.h"
#include "channel/kobIOOutput.h"
#include "values/kobChoice.h"
#include "values/kobListObj.h"
#include "values/kobNumberObj.h"

namespace {

constexpr Kob_Size kMaxChannelBufferSize = 1024 * 1024;

constexpr auto kBufferings = Choices<int>({{"full", 0}, {"line", CHANNEL_LINEBUFFERED}, {"none", CHANNEL_UNBUFFERED}});

constexpr auto kTranslations = Choices<Translation>({{"auto", KOB_TRANSLATE_AUTO},
                                                     {"cr", KOB_TRANSLATE_CR},
                                                     {"lf", KOB_TRANSLATE_LF},
                                                     {"crlf", KOB_TRANSLATE_CRLF},
                                                     {"binary", KOB_TRANSLATE_LF},
                                                     {"platform", KOB_TRANSLATE_CRLF}});

std::string GetBlocking(const ChannelState& state) { return FlagsWithoutCopy(state) & CHANNEL_NONBLOCKING ? "0" : "1"; }

int SetBlocking(Kob_Interp* interp, ChannelState& state, const char* value) {
    int blocking;
    if (Kob_GetBoolean(interp, value, &blocking) != KOB_OK) return KOB_ERROR;
    return SwitchBlockMode(interp, state, blocking ? KOB_MODE_BLOCKING : KOB_MODE_NONBLOCKING);
}

std::string GetBuffering(const ChannelState& state) {
    return kBufferings.nameOf(FlagsWithoutCopy(state) & kBufferingFlags);
}

int SetBuffering(Kob_Interp* interp, ChannelState& state, const char* value) {
    for (auto [name, flag] : kBufferings) {
        if (!IsOption(value, name, 1)) continue;
        state.flags = (state.flags & ~kBufferingFlags) | flag;
        return KOB_OK;
    }
    return Fail(interp, "bad value for -buffering: must be one of full, line, or none");
}

std::string GetBufferSize(const ChannelState& state) { return std::to_string(state.bufSize); }

int SetBufferSize(Kob_Interp* interp, ChannelState& state, const char* value) {
    auto size = GetWide(interp, ObjRef(NewString(value)));
    if (!size) return KOB_ERROR;
    Kob_SetChannelBufferSize(state.topChanPtr, static_cast<Kob_Size>(std::clamp<Kob_WideInt>(*size, 0, KOB_SIZE_MAX)));
    return KOB_OK;
}

void ReinterpretInput(ChannelState& state) {
    state.flags &= ~CHANNEL_ENCODING_ERROR;
    ReconsiderInput(state);
    UpdateInterest(state);
}

void UseEncoding(ChannelState& state, Kob_Encoding encoding) {
    // An error that the background flush has met is not this operation's to report, nor to swallow.
    if (!state.deferredError) FinishOutputEncoding(state);
    if (!IsLive(state)) return;
    state.encoding = encoding;
    state.inputConverter = state.outputConverter = {.flags = KOB_ENCODING_START | state.inputConverter.profile()};
    ReinterpretInput(state);
}

std::string GetEncodingName(const ChannelState& state) { return state.encoding->name; }

int SetEncoding(Kob_Interp* interp, ChannelState& state, const char* value) {
    if (Text(value).empty() || Text(value) == "binary") {
        return Fail(interp,
                    "unknown encoding \"%s\": No longer supported.\n"
                    "\tplease use either \"-translation binary\" or \"-encoding iso8859-1\"",
                    value);
    }
    EncodingRef encoding = GetEncoding(interp, value);
    if (!encoding) return KOB_ERROR;
    UseEncoding(state, encoding);
    return KOB_OK;
}

std::string GetEofChar(const ChannelState& state) {
    if (!state.has(KOB_READABLE) || !state.inEofChar) return {};
    return {state.inEofChar};
}

int SetEofChar(Kob_Interp* interp, ChannelState& state, const char* value) {
    if (value[0] && (!IsAscii(value[0]) || (value[1] && Text(value + 1) != " {}"))) {
        return Fail(interp, "bad value for -eofchar: must be non-NUL ASCII character");
    }
    if (state.has(KOB_READABLE)) state.inEofChar = value[0];
    ForgetEndOfInput(state);
    ReconsiderInput(state);
    return KOB_OK;
}

std::string GetProfile(const ChannelState& state) {
    return KobEncodingProfileIdToName(nullptr, state.inputConverter.profile());
}

int SetProfileByName(Kob_Interp* interp, ChannelState& state, const char* value) {
    int profile;
    if (KobEncodingProfileNameToId(interp, value, &profile) != KOB_OK) return KOB_ERROR;
    SetProfile(state, profile);
    ReinterpretInput(state);
    return KOB_OK;
}

std::string GetTranslation(const ChannelState& state) {
    std::string input = kTranslations.nameOf(state.inputTranslation);
    std::string output = kTranslations.nameOf(state.outputTranslation);
    switch (state.mode()) {
        case KOB_READABLE: return input;
        case KOB_WRITABLE: return output;
        case kBothDirections: return input + " " + output;
        default: return "auto";
    }
}

void SetInputTranslation(ChannelState& state, Translation translation, bool binary) {
    if (binary && std::exchange(state.inEofChar, 0) && state.has(CHANNEL_STICKY_EOF)) ForgetEndOfInput(state);
    if (translation == state.inputTranslation) return;
    state.inputTranslation = translation;
    state.flags &= ~INPUT_SAW_CR;
    ReconsiderInput(state);
    UpdateInterest(state);
}

int SetTranslationOf(Kob_Interp* interp, ChannelState& state, int direction, std::string_view name) {
    if (!state.has(direction) || name.empty()) return KOB_OK;
    auto row = std::find_if(kTranslations.begin(), kTranslations.end(), [&](auto& each) { return name == each.name; });
    if (row == kTranslations.end()) {
        return Fail(interp, "bad value for -translation: must be one of auto, binary, cr, lf, crlf, or platform");
    }
    bool binary = name == "binary";
    if (binary) UseEncoding(state, BinaryEncoding());
    if (direction == KOB_READABLE) {
        SetInputTranslation(state, row->value, binary);
    } else {
        state.outputTranslation = row->value == KOB_TRANSLATE_AUTO ? KOB_TRANSLATE_CRLF : row->value;
    }
    return KOB_OK;
}

int SetTranslation(Kob_Interp* interp, ChannelState& state, const char* value) {
    auto names = ListElements(interp, ObjRef(NewString(value)));
    if (!names) return KOB_ERROR;
    if (names->size() != 1 && names->size() != 2) {
        return Fail(interp, "bad value for -translation: must be a one or two element list");
    }
    if (SetTranslationOf(interp, state, KOB_READABLE, Str(names->front())) != KOB_OK) return KOB_ERROR;
    return SetTranslationOf(interp, state, KOB_WRITABLE, Str(names->back()));
}

struct GenericOption {
    const char* name;
    size_t shortest;
    std::string (*get)(const ChannelState& state);
    int (*set)(Kob_Interp* interp, ChannelState& state, const char* value);
};

constexpr GenericOption kGenericOptions[] = {
    {"-blocking", 3, GetBlocking, SetBlocking},
    {"-buffering", 8, GetBuffering, SetBuffering},
    {"-buffersize", 8, GetBufferSize, SetBufferSize},
    {"-encoding", 3, GetEncodingName, SetEncoding},
    {"-eofchar", 3, GetEofChar, SetEofChar},
    {"-profile", 2, GetProfile, SetProfileByName},
    {"-translation", 2, GetTranslation, SetTranslation},
};

const GenericOption* FindGenericOption(Text name) {
    for (const GenericOption& option : kGenericOptions) {
        if (IsOption(name, option.name, option.shortest)) return &option;
    }
    return nullptr;
}

}  // namespace

int Kob_SetChannelOption(Kob_Interp* interp, Kob_Channel channel, const char* option, const char* value) {
    ChannelRef held(channel);
    ChannelState& state = *channel->state;
    if (state.csPtrR || state.csPtrW) return Fail(interp, "unable to set channel options: background copy in progress");
    if (!IsLive(state)) return FailInvalidChannel(interp);
    if (const GenericOption* generic = FindGenericOption(option)) return generic->set(interp, state, value);

    Channel* top = state.topChanPtr;
    if (!top->typePtr->setOptionProc) return Kob_BadChannelOption(interp, option, nullptr);
    return top->typePtr->setOptionProc(top->instanceData, interp, option, value);
}

int Kob_GetChannelOption(Kob_Interp* interp, Kob_Channel channel, const char* option, Kob_DString* ds) {
    ChannelRef held(channel);
    ChannelState& state = *channel->state;
    if (!IsLive(state)) return FailInvalidChannel(interp);
    if (const GenericOption* generic = FindGenericOption(option)) {
        KobDStringAppendView(ds, generic->get(state));
        return KOB_OK;
    }
    bool wantsAll = Text(option).empty();
    if (wantsAll) {
        for (const GenericOption& generic : kGenericOptions) {
            KobDStringAppendElementView(ds, generic.name);
            KobDStringAppendElementView(ds, generic.get(state));
        }
    }
    Channel* top = state.topChanPtr;
    if (!top->typePtr->getOptionProc) return wantsAll ? KOB_OK : Kob_BadChannelOption(interp, option, nullptr);
    return top->typePtr->getOptionProc(top->instanceData, interp, wantsAll ? nullptr : option, ds);
}

int Kob_BadChannelOption(Kob_Interp* interp, const char* option, const char* driverOptions) {
    auto own = ListElements(nullptr, ObjRef(NewString(Text(driverOptions))));
    if (!own) Panic("malformed option list in channel driver");
    std::vector<std::string> names;
    for (const GenericOption& generic : kGenericOptions) names.emplace_back(generic.name);
    for (Kob_Obj* name : *own) names.push_back(StrFormat("-%s", name));

    std::string choices;
    for (const std::string& name : std::span(names).first(names.size() - 1)) choices += name + ", ";
    Kob_SetErrno(KOB_EINVAL);
    return Fail(interp, "bad option \"%s\": should be one of %sor %s", option, choices, names.back());
}

bool SetDriverBlockMode(ChannelState& state, int mode) {
    for (ChannelRef layer(state.topChanPtr); layer; layer = layer->downChanPtr) {
        if (!IsLive(layer) || !layer->typePtr->blockModeProc) continue;
        if (int error = layer->typePtr->blockModeProc(layer->instanceData, mode)) {
            Kob_SetErrno(error);
            return false;
        }
    }
    return true;
}

int SwitchBlockMode(Kob_Interp* interp, ChannelState& state, int mode) {
    if (!SetDriverBlockMode(state, mode)) return FailChannel(interp, state.topChanPtr, "error setting blocking mode");
    if (mode == KOB_MODE_NONBLOCKING) {
        state.flags |= CHANNEL_NONBLOCKING;
    } else {
        state.flags &= ~(CHANNEL_NONBLOCKING | BG_FLUSH_SCHEDULED);
    }
    return KOB_OK;
}

void Kob_SetChannelBufferSize(Kob_Channel channel, Kob_Size size) {
    ChannelState& state = *channel->state;
    state.bufSize = std::clamp(size, 1, kMaxChannelBufferSize);
    state.inputShortfall = std::min(state.inputShortfall, state.bufSize);
}

Kob_Size Kob_GetChannelBufferSize(Kob_Channel channel) { return channel->state->bufSize; }

int Kob_RemoveChannelMode(Kob_Interp* interp, Kob_Channel channel, int direction) {
    ChannelState& state = *channel->state;
    auto refuse = [&](const char* reason) {
        return Fail(interp, "Kob_RemoveChannelMode error: %s. Channel: \"%s\"", reason, state.channelName);
    };
    if (direction != KOB_READABLE && direction != KOB_WRITABLE) return refuse("Illegal mode value.");
    if (!(state.mode() & ~direction)) return refuse("Bad mode, would make channel inacessible");
    state.flags &= ~direction;
    return KOB_OK;
}
