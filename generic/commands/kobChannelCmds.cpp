/*
 * Implements the script commands that work on channels, from puts, read and gets to copying,
 * events and closing, and gathers them into the `chan` ensemble. A command first checks its word
 * count, then turns the channel name into a channel, in many cases demanding that it is open in
 * the needed direction, and only then calls the channel layer. Failures of that layer are mostly
 * turned into script errors by FailChannel, which is given the channel and a message naming it.
 * The last function maps subcommand names to the same procedures that serve as global commands.
 */
#include "commands/kobChannelCmds.h"

#include <algorithm>

#include "base/kobDString.h"
#include "channel/kobChannelTable.h"
#include "channel/kobIOClose.h"
#include "channel/kobIOCopy.h"
#include "channel/kobIOErrors.h"
#include "channel/kobIOEvents.h"
#include "channel/kobIOLines.h"
#include "channel/kobIOOutput.h"
#include "channel/kobReflection.h"
#include "interp/kobEnsemble.h"
#include "interp/kobResult.h"
#include "interp/kobVar.h"
#include "values/kobByteArray.h"
#include "values/kobChoice.h"
#include "values/kobDictObj.h"
#include "values/kobListObj.h"
#include "values/kobNumberObj.h"
#include "values/kobStringObj.h"

namespace {

// The channel that a word names, if it is open in that direction; else none, with a message.
ChannelRef GetChannelFor(Interp* interp, Kob_Obj* name, int direction) {
    Channel* channel = GetChannel(interp, name);
    // A failed lookup passes through here as an empty reference, with the message that GetChannel
    // left. Callers therefore need only one test for both failures.
    if (!channel || channel->state->has(direction)) return ChannelRef(channel);
    Fail(interp, "channel \"%s\" wasn't opened for %s", name, direction == KOB_READABLE ? "reading" : "writing");
    return nullptr;
}

// The value of the variable that `gets` stores into, where the line may replace it in place: nothing that could see
// the variable runs before the line is taken, as long as the driver need not be told anything.
Kob_Obj* ReplaceableValue(Interp* interp, const ChannelState& state, Kob_Obj* varName) {
    // Null means that the line cannot be put in place, and `gets` then stores it in the ordinary
    // way.
    return HasInterest(state) ? nullptr : KobReplaceableLocalValue(interp, varName);
}

Kob_Obj* stdoutName = nullptr;

// One value for every `puts` without a channel, so that the lookup is remembered.
Kob_Obj* StdoutName() {
    if (stdoutName) return stdoutName;
    Kob_CreateThreadExitHandler([](void*) { DecrRef(std::exchange(stdoutName, nullptr)); }, nullptr);
    return stdoutName = ObjRef(NewString("stdout")).release();
}

bool IsNoNewline(Kob_Obj* word) { return Str(word) == "-nonewline"; }

bool WriteOut(ChannelState& state, Kob_Obj* text, bool newline) {
    // The check comes before anything is written. False tells the caller to report the failure, as
    // no message is set here.
    if (!CheckChannel(state, KOB_WRITABLE)) return false;
    return (newline ? WriteLine(state, text) : WriteValue(state, text)) >= 0;
}

// For an unshared value.
void DropFinalNewline(Kob_Obj* text) {
    // Byte arrays are handled apart, so that binary data is shortened as bytes and not by way of
    // its text form. In both cases just one newline goes: "a\n\n" becomes "a\n".
    if (KobIsByteArray(text)) {
        if (AsChars(BytesOf(text)).ends_with('\n')) Kob_SetByteArrayLength(text, SizeOf(BytesOf(text)) - 1);
    } else if (Str(text).ends_with('\n')) {
        Kob_SetObjLength(text, text->length - 1);
    }
}

Failure ReadUsage(Interp* interp, Kob_Obj* const objv[]) {
    Usage(interp, 1, objv, "channel ?numChars?");
    // The flag has to be set between the two calls, so that the second usage is given as an
    // alternative to the first.
    interp->flags |= INTERP_ALTERNATE_USAGE;
    return Usage(interp, 1, objv, "?-nonewline? channel");
}

std::optional<Kob_Size> GetReadCount(Interp* interp, Kob_Obj* word) {
    // No interpreter is passed, which keeps GetWide from leaving its own message. Text that is no
    // integer and a negative number then get the same error. Zero is accepted.
    auto count = GetWide(nullptr, word);
    if (!count || *count < 0) {
        return Fail(interp, {"KOB", "VALUE", "NUMBER"}, "expected non-negative integer but got \"%s\"", word);
    }
    // A count beyond the largest size is lowered to it instead of being cut off by the cast.
    return static_cast<Kob_Size>(std::min<Kob_WideInt>(*count, KOB_SIZE_MAX));
}

// What a blocking read had got before it failed goes to the script in the return option -data.
Failure FailRead(Interp* interp, Channel* channel, Kob_Obj* name, Kob_Obj* data) {
    FailChannel(interp, channel, "error reading \"%s\"", name);
    // On a nonblocking channel the error is reported without -data.
    if (!channel->state->isBlocking()) return {};
    // The options dictionary may be shared with other holders, so a shared one is copied before
    // the entry is added. If there is none, a new one is started.
    interp->returnOpts = interp->returnOpts ? Unshared(interp->returnOpts) : NewDict();
    DictPut(interp->returnOpts, "-data", data);
    return {};
}

// A child's error output ends with a newline, which a message should not.
int CloseWhole(Interp* interp, Channel* channel) {
    if (Kob_UnregisterChannel(interp, channel) == KOB_OK) return KOB_OK;
    // DropFinalNewline changes its argument in place, so the result must first be a value that
    // nobody else holds.
    Kob_SetObjResult(interp, Unshared(Kob_GetObjResult(interp)));
    DropFinalNewline(Kob_GetObjResult(interp));
    return KOB_ERROR;
}

int GetOptions(Interp* interp, Channel* channel, const char* option) {
    DString values;
    // A null option asks for all the options with their values, a name for the value of just that
    // one.
    if (Kob_GetChannelOption(interp, channel, option, values) != KOB_OK) return KOB_ERROR;
    return Succeed(interp, values.toObj());
}

// chan isbinary channel
int IsBinaryCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 2) return Usage(interp, 1, objv, "channel");
    Channel* channel = GetChannel(interp, objv[1]);
    if (!channel) return KOB_ERROR;
    const ChannelState& state = *channel->state;
    // Only the sides that are open count. A channel open for reading alone can be binary whatever
    // its output translation is.
    bool translatesInput = state.has(KOB_READABLE) && state.inputTranslation != KOB_TRANSLATE_LF;
    bool translatesOutput = state.has(KOB_WRITABLE) && state.outputTranslation != KOB_TRANSLATE_LF;
    return Succeed(interp, HasBinaryEncoding(state) && !state.inEofChar && !translatesInput && !translatesOutput);
}

// chan pending mode channel
int PendingCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    static constexpr auto kModes = Choices<int>({{"input", KOB_READABLE}, {"output", KOB_WRITABLE}});
    if (objc != 3) return Usage(interp, 1, objv, "mode channel");
    auto direction = Choose(interp, objv[1], kModes, "mode");
    // A bad mode word leaves the channel null too, so the single test below covers both errors.
    Channel* channel = direction ? GetChannel(interp, objv[2]) : nullptr;
    if (!channel) return KOB_ERROR;
    // A direction that the channel is not open for is no error here. It is answered with -1, which
    // cannot be mistaken for an amount of buffered data.
    if (!channel->state->has(*direction)) return Succeed(interp, -1);
    return Succeed(interp, *direction == KOB_READABLE ? Kob_InputBuffered(channel) : Kob_OutputBuffered(channel));
}

// chan pipe
int PipeCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 1) return Usage(interp, 1, objv, "");
    Kob_Channel readEnd, writeEnd;
    if (Kob_CreatePipe(interp, &readEnd, &writeEnd, 0) != KOB_OK) return KOB_ERROR;
    // The read end comes first in the list, then the write end.
    return Succeed(interp, NewList({NewString(Kob_GetChannelName(readEnd)), NewString(Kob_GetChannelName(writeEnd))}));
}

// chan truncate channel ?length?
int TruncateCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 2 && objc != 3) return Usage(interp, 1, objv, "channel ?length?");
    ChannelRef channel(GetChannel(interp, objv[1]));
    if (!channel) return KOB_ERROR;
    // Without a length the file is cut at the current position.
    auto length = objc == 3 ? GetWide(interp, objv[2]) : Kob_Tell(channel);
    if (!length) return KOB_ERROR;
    // A negative value has two meanings: with a length given, the script asked for it; without
    // one, Kob_Tell could not find the position. Each gets its own message.
    if (*length < 0 && objc == 3) return Fail(interp, "cannot truncate to negative length of file");
    if (*length < 0) return FailChannel(interp, channel, "could not determine current location in \"%s\"", objv[1]);
    if (Kob_TruncateChannel(channel, *length) == KOB_OK) return KOB_OK;
    return FailChannel(interp, channel, "error during truncate on \"%s\"", objv[1]);
}

}  // namespace

// puts ?-nonewline? ?channel? string
int Kob_PutsObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    // With only two words the second is always the text, so `puts -nonewline` prints "-nonewline".
    bool newline = objc < 3 || !IsNoNewline(objv[1]);
    // Counts the words left after the command and the option. `puts -nonewline x` has 1 and goes
    // to stdout, `puts out x` has 2. Four words without the option give 3, which is a usage error.
    Kob_Size operands = objc - (newline ? 1 : 2);
    if (operands != 1 && operands != 2) return Usage(interp, 1, objv, "?-nonewline? ?channel? string");

    ObjRef name(operands == 2 ? objv[objc - 2] : StdoutName());
    ChannelRef channel = GetChannelFor(interp, name, KOB_WRITABLE);
    if (!channel) return KOB_ERROR;
    if (WriteOut(*channel->state, objv[objc - 1], newline)) return KOB_OK;
    return FailChannel(interp, channel, "error writing \"%s\"", name);
}

// read channel ?numChars?
// read ?-nonewline? channel
int Kob_ReadObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 2 && objc != 3) return ReadUsage(interp, objv);
    bool dropsNewline = IsNoNewline(objv[1]);
    // The option alone names no channel, so it is refused before objv[2] is touched.
    if (dropsNewline && objc == 2) return ReadUsage(interp, objv);

    Kob_Obj* name = objv[dropsNewline ? 2 : 1];
    ChannelRef channel = GetChannelFor(interp, name, KOB_READABLE);
    if (!channel) return KOB_ERROR;
    // -1 asks for everything up to the end of the file. With -nonewline the third word is the
    // channel, so it must not be read as a count.
    auto count = objc == 3 && !dropsNewline ? GetReadCount(interp, objv[2]) : -1;
    if (!count) return KOB_ERROR;

    ObjRef data(NewObj());
    // What was read before the failure is still in `data`, and FailRead can hand it on to the
    // script.
    if (Kob_ReadChars(channel, data, *count, false) < 0) return FailRead(interp, channel, name, data);
    if (dropsNewline) DropFinalNewline(data);
    return Succeed(interp, data.get());
}

// gets channel ?varName?
int Kob_GetsObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 2 && objc != 3) return Usage(interp, 1, objv, "channel ?varName?");
    ChannelRef channel = GetChannelFor(interp, objv[1], KOB_READABLE);
    if (!channel) return KOB_ERROR;

    // Only the form with a variable can reuse a value. This must be asked right before the read,
    // as the answer holds only while nothing else touches the variable.
    Kob_Obj* reusable = objc == 3 ? ReplaceableValue(interp, *channel->state, objv[2]) : nullptr;
    Line line = ReadLine(*channel->state, reusable);
    if (!line.text) {
        // No line is an error only if the channel is neither at its end nor blocked. Otherwise the
        // script gets an empty text, and with a variable the count from ReadLine tells this apart
        // from an empty line.
        if (!Kob_Eof(channel) && !Kob_InputBlocked(channel)) {
            return FailChannel(interp, channel, "error reading \"%s\"", objv[1]);
        }
        line.text = NewObj();
    }
    if (objc == 2) return Succeed(interp, line.text.get());
    // When ReadLine filled the variable's own value, the variable already holds the line and
    // setting it again is skipped. After a missing line the text is a new value, so the variable
    // is set to empty.
    bool isStored = line.text.get() == reusable;
    if (!isStored && !Kob_SetVarByObjs(interp, objv[2], nullptr, line.text, KOB_LEAVE_ERR_MSG)) return KOB_ERROR;
    return Succeed(interp, line.chars);
}

// flush channel
int Kob_FlushObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 2) return Usage(interp, 1, objv, "channel");
    ChannelRef channel = GetChannelFor(interp, objv[1], KOB_WRITABLE);
    if (!channel) return KOB_ERROR;
    if (Kob_Flush(channel) == KOB_OK) return KOB_OK;
    return FailChannel(interp, channel, "error flushing \"%s\"", objv[1]);
}

// seek channel offset ?origin?
int Kob_SeekObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 3 && objc != 4) return Usage(interp, 1, objv, "channel offset ?origin?");
    ChannelRef channel(GetChannel(interp, objv[1]));
    if (!channel) return KOB_ERROR;
    auto offset = GetWide(interp, objv[2]);
    if (!offset) return KOB_ERROR;
    // Without an origin the offset counts from the start of the channel.
    auto origin = objc == 4 ? Choose(interp, objv[3], kSeekOrigins, "origin") : KOB_SEEK_START;
    if (!origin) return KOB_ERROR;

    if (Kob_Seek(channel, *offset, *origin) >= 0) return KOB_OK;
    return FailChannel(interp, channel, "error during seek on \"%s\"", objv[1]);
}

// tell channel
int Kob_TellObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 2) return Usage(interp, 1, objv, "channel");
    ChannelRef channel(GetChannel(interp, objv[1]));
    if (!channel) return KOB_ERROR;
    Kob_WideInt position = Kob_Tell(channel);
    // The check has to follow Kob_Tell, since it looks for an error that the call left on the
    // channel. A position of -1 with no such error is a normal answer.
    return KobChanCaughtErrorBypass(interp, channel) ? KOB_ERROR : Succeed(interp, position);
}

// eof channel
int Kob_EofObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 2) return Usage(interp, 1, objv, "channel");
    Channel* channel = GetChannel(interp, objv[1]);
    // Asks for no direction, unlike `fblocked`, which insists on a channel open for reading.
    return channel ? Succeed(interp, Kob_Eof(channel)) : KOB_ERROR;
}

// fblocked channel
int Kob_FblockedObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 2) return Usage(interp, 1, objv, "channel");
    ChannelRef channel = GetChannelFor(interp, objv[1], KOB_READABLE);
    return channel ? Succeed(interp, Kob_InputBlocked(channel)) : KOB_ERROR;
}

// close channel ?direction?
int Kob_CloseObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 2 && objc != 3) return Usage(interp, 1, objv, "channel ?direction?");
    ChannelRef channel(GetChannel(interp, objv[1]));
    if (!channel) return KOB_ERROR;
    if (objc == 2) return CloseWhole(interp, channel);

    auto direction = Choose(interp, objv[2], kDirections, "direction");
    if (!direction) return KOB_ERROR;
    // Closing a side that is not open is an error, even though the channel itself exists.
    if (!channel->state->has(*direction)) return FailSideNotOpen(interp, *direction);
    // If the named side is the only one open, closing it means closing the channel. One that is
    // open both ways loses just that side and stays usable in the other direction.
    return channel->state->mode() == *direction ? CloseWhole(interp, channel)
                                                : Kob_CloseEx(interp, channel, *direction);
}

// fcopy input output ?-size size? ?-command callback?
int Kob_FcopyObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    enum class Option { Size, Command };
    static constexpr auto kOptions = Choices<Option>({{"-size", Option::Size}, {"-command", Option::Command}});
    if (objc != 3 && objc != 5 && objc != 7) {
        return Usage(interp, 1, objv, "input output ?-size size? ?-command callback?");
    }
    ChannelRef input = GetChannelFor(interp, objv[1], KOB_READABLE);
    // The output is not looked up once the input has failed, so the first error message stands.
    ChannelRef output = input ? GetChannelFor(interp, objv[2], KOB_WRITABLE) : nullptr;
    if (!output) return KOB_ERROR;

    // -1 means that no limit was given. An empty optional later marks a -size value that is no
    // integer.
    std::optional<Kob_WideInt> size = -1;
    Kob_Obj* callback = nullptr;
    // The word counts allowed above are odd, so each option has a value after it. An option given
    // twice takes its last value.
    for (Kob_Size i = 3; i < objc; i += 2) {
        auto option = Choose(interp, objv[i], kOptions, "option");
        if (option == Option::Command) callback = objv[i + 1];
        if (option == Option::Size) size = GetWide(interp, objv[i + 1]);
        // Checked in each round, because a later valid -size would otherwise hide an earlier bad
        // one.
        if (!option || !size) return KOB_ERROR;
    }
    return KobCopyChannel(interp, input, output, *size, callback);
}

// fconfigure channel ?-option value ...?
int Kob_FconfigureObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    // Two words ask for all options and three for one. From four words on they must come in pairs
    // after the channel, so an odd total is refused.
    if (objc < 2 || (objc > 3 && objc % 2)) return Usage(interp, 1, objv, "channel ?-option value ...?");
    ChannelRef channel(GetChannel(interp, objv[1]));
    if (!channel) return KOB_ERROR;
    if (objc <= 3) return GetOptions(interp, channel, objc == 3 ? CStr(objv[2]) : nullptr);
    // Options are set one by one in the order given. If one fails, those before it stay in force.
    for (Kob_Size i = 2; i < objc; i += 2) {
        if (Kob_SetChannelOption(interp, channel, CStr(objv[i]), CStr(objv[i + 1])) != KOB_OK) return KOB_ERROR;
    }
    return KOB_OK;
}

// fileevent channel event ?script?
int Kob_FileEventObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    static constexpr auto kEvents = Choices<int>({{"readable", KOB_READABLE}, {"writable", KOB_WRITABLE}});
    if (objc != 3 && objc != 4) return Usage(interp, 1, objv, "channel event ?script?");
    auto direction = Choose(interp, objv[2], kEvents, "event name");
    Channel* channel = direction ? GetChannel(interp, objv[1]) : nullptr;
    if (!channel) return KOB_ERROR;
    ChannelState& state = *channel->state;
    if (!state.has(*direction)) return Fail(interp, "channel is not %s", kEvents.nameOf(*direction));

    if (objc == 4) {
        // An empty script removes the handler instead of installing one that does nothing.
        SetEventScript(state, interp, *direction, IsEmpty(objv[3]) ? nullptr : objv[3]);
    } else if (Kob_Obj* script = GetEventScript(state, interp, *direction)) {
        // With no handler installed this is skipped and the command succeeds without setting a
        // result.
        Kob_SetObjResult(interp, script);
    }
    return KOB_OK;
}

// chan names ?pattern?
int KobChannelNamesCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc > 2) return Usage(interp, 1, objv, "?pattern?");
    // A null pattern lists all the names.
    return Kob_GetChannelNamesEx(interp, objc == 2 ? CStr(objv[1]) : nullptr);
}

// Creates the ensemble from the table, then changes a single entry of its map. The table is
// static, so its names and procedures outlast this call.
Kob_Command KobInitChanCmd(Interp* interp) {
    static constexpr EnsembleImplMap kSubcommands[] = {
        {"blocked", Kob_FblockedObjCmd}, {"close", Kob_CloseObjCmd},
        {"copy", Kob_FcopyObjCmd},       {"create", KobChanCreateObjCmd},
        {"eof", Kob_EofObjCmd},          {"event", Kob_FileEventObjCmd},
        {"flush", Kob_FlushObjCmd},      {"gets", Kob_GetsObjCmd},
        {"isbinary", IsBinaryCmd},       {"names", KobChannelNamesCmd},
        {"pending", PendingCmd},         {"pipe", PipeCmd},
        {"pop", KobChanPopObjCmd},       {"postevent", KobChanPostEventObjCmd},
        {"push", KobChanPushObjCmd},     {"puts", Kob_PutsObjCmd},
        {"read", Kob_ReadObjCmd},        {"seek", Kob_SeekObjCmd},
        {"tell", Kob_TellObjCmd},        {"truncate", TruncateCmd},
    };
    Kob_Command ensemble = KobMakeEnsemble(interp, "chan", kSubcommands);

    // Through the global command, so that hiding that one is enough.
    Kob_Obj* builtIn;
    Kob_GetEnsembleMappingDict(nullptr, ensemble, &builtIn);
    // The change is made to a duplicate, which then replaces the map, so that the dictionary the
    // ensemble is using is not altered underneath it.
    ObjRef map(Kob_DuplicateObj(builtIn));
    DictPut(map, "configure", "::fconfigure");
    Kob_SetEnsembleMappingDict(interp, ensemble, map);
    return ensemble;
}
