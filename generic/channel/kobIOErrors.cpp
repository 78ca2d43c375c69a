/*
 * Carries a full script error from a channel driver to the command that meets it, where an error
 * number would lose its text and options. A message is a list of option and value pairs, and an
 * odd last word is its text. The setters normalize it and leave it waiting in the channel or the
 * interpreter. KobChanCaughtErrorBypass moves it out, so that it is reported once, and has
 * UnmarshallErrorResult make it the interpreter's result and return options.
 */
#include "channel/kobIOErrors.h"

#include "interp/kobResult.h"
#include "values/kobListObj.h"
#include "values/kobNumberObj.h"

namespace {

ListView WordsOf(Kob_Obj* message, const char* caller) {
    auto words = ListElements(nullptr, message);
    if (!words) Panic("%s", caller);
    return *words;
}

// For -code, both the number KOB_ERROR and the word "error" pass.
bool IsOtherThanError(Kob_Obj* key, Kob_Obj* value) {
    if (Str(key) == "-level") return GetInt(nullptr, value) != 0;
    return Str(key) == "-code" && GetInt(nullptr, value) != int{KOB_ERROR} && Str(value) != "error";
}

// Whatever its options say, a message must raise an error, and in the command that meets it.
ObjRef NormalizeChannelErrorMessage(ObjRef message) {
    if (!message) return nullptr;
    ListView words = WordsOf(message, "Kob_SetChannelError: bad syntax of message");
    bool needsRewrite = false;
    // The bound leaves out an odd last word, which is the text and not an option.
    for (Kob_Size i = 0; i + 1 < words.size(); i += 2) needsRewrite |= IsOtherThanError(words[i], words[i + 1]);
    if (!needsRewrite) return message;

    ObjRef rewritten(NewList());
    bool hasCode = false;
    bool hasLevel = false;
    for (Kob_Size i = 0; i + 1 < words.size(); i += 2) {
        bool isCode = Str(words[i]) == "-code";
        bool isLevel = Str(words[i]) == "-level";
        // Of repeated -code or -level options only the first is kept. "-code break -level 2 -code
        // ok text" becomes -code with KOB_ERROR, -level 0 and the text.
        if ((isCode && std::exchange(hasCode, true)) || (isLevel && std::exchange(hasLevel, true))) continue;
        ListAppend(rewritten, words[i]);
        ListAppend(rewritten, isCode ? NewInt(KOB_ERROR) : isLevel ? NewInt(0) : words[i + 1]);
    }
    if (words.size() % 2) ListAppend(rewritten, words.back());
    return rewritten;
}

ListView CaughtWords(Kob_Obj* message) {
    return WordsOf(message, "KobChanCaughtErrorBypass: Bad syntax of caught result");
}

}  // namespace

void Kob_SetChannelError(Kob_Channel channel, Kob_Obj* message) {
    // This replaces a message that is still waiting, and null clears it.
    channel->state->pendingMessage = NormalizeChannelErrorMessage(ObjRef(message));
}

void Kob_SetChannelErrorInterp(Kob_Interp* interp, Kob_Obj* message) {
    interp->chanMsg = NormalizeChannelErrorMessage(ObjRef(message));
}

// The reference passes to the caller, and the channel keeps nothing.
void Kob_GetChannelError(Kob_Channel channel, Kob_Obj** message) {
    *message = channel->state->pendingMessage.release();
}

void Kob_GetChannelErrorInterp(Kob_Interp* interp, Kob_Obj** message) { *message = interp->chanMsg.release(); }

ObjRef MarshallError(Kob_Interp* interp) {
    ObjRef message(Kob_GetReturnOptions(interp, KOB_ERROR));
    // The result makes the number of words odd, which is how MessageText recognizes a text.
    ListAppend(message, Kob_GetObjResult(interp));
    return message;
}

ObjRef MessageText(Kob_Obj* message) {
    ListView words = CaughtWords(message);
    return ObjRef(words.size() % 2 ? words.back() : NewObj());
}

Failure UnmarshallErrorResult(Kob_Interp* interp, Kob_Obj* message) {
    if (!interp) return {};
    ListView words = CaughtWords(message);
    // Without a text the interpreter keeps the result it has.
    if (words.size() % 2) Kob_SetObjResult(interp, words.back());
    // Rounds down to whole pairs: of 5 words the first 4 are options.
    Kob_SetReturnOptions(interp, ObjRef(NewList(words.span().first(static_cast<size_t>(words.size() / 2) * 2))));
    interp->flags &= ~ERR_ALREADY_LOGGED;
    return {};
}

int KobChanCaughtErrorBypass(Kob_Interp* interp, Kob_Channel channel) {
    ObjRef message;
    if (interp) message = std::move(interp->chanMsg);
    // The channel's message wins. The interpreter's has been taken out all the same, so it cannot
    // turn up with a later error.
    if (channel && channel->state->pendingMessage) message = std::move(channel->state->pendingMessage);
    if (!message) return 0;
    UnmarshallErrorResult(interp, message);
    return 1;
}

Failure FailWithErrorText(Kob_Interp* interp, int error) {
    Kob_SetErrno(error);
    if (interp) Succeed(interp, Kob_PosixError(interp));
    return {};
}
