// Pushing and popping call frames, and finding one by its level.
#include "interp/kobCallFrame.h"

#include "interp/kobFramePop.h"
#include "values/kobListObj.h"
#include "values/kobNumberObj.h"

namespace {

// The absolute level that a word such as "#2" names.
constexpr Kob_ObjType kLevelReferenceType = {
    .name = "levelReference", .version = KOB_OBJTYPE_WITH_LENGTH, .lengthProc = LengthOne};

constexpr Kob_WideInt kBadLevel = -1;

Kob_WideInt ParseAbsoluteLevel(Kob_Obj* word) {
    const char* digits = CStr(word) + 1;
    int level;
    if (Kob_GetInt(nullptr, digits, &level) != KOB_OK || level < 0 || (level > 0 && *digits == '-')) return kBadLevel;
    SetRep(word, kLevelReferenceType, nullptr);
    word->internalRep.wideValue = level;
    return level;
}

// Spares the first word of a script, which is what most words that are no level are, the attempt to read a number.
bool MayBeInteger(Kob_Obj* word) {
    if (!word->bytes) return true;
    auto first = static_cast<char>(word->bytes[0] | 0x20);
    return first < 'a' || first > 'z';
}

// The absolute level that a word names, which is negative for a bad one; nothing when it does not look like a level.
std::optional<Kob_WideInt> ParseLevel(Kob_Obj* word, Kob_Size current) {
    if (HasType(word, kLevelReferenceType)) return word->internalRep.wideValue;
    if (IsInt(word)) return IntOf(word) < 0 ? kBadLevel : current - IntOf(word);  // as `upvar 1` or `uplevel 1` give it
    Kob_WideInt distance;
    if (MayBeInteger(word) && KobGetWideBitsFromObj(nullptr, word, &distance) == KOB_OK) {
        return IsBignum(word) || distance < 0 ? kBadLevel : current - distance;
    }
    if (Str(word).starts_with('#')) return ParseAbsoluteLevel(word);
    return std::nullopt;
}

}  // namespace

int KobPushCallFrame(Interp* interp, CallFrame* frame, Namespace* ns, uint32_t kind) {
    if (!ns) ns = interp->varFramePtr->nsPtr;
    if (ns->flags & NS_DEAD) Panic("Trying to push call frame for dead namespace");
    *frame = {.nsPtr = ns, .isProcCallFrame = kind};
    KobLinkCallFrame(interp, frame);
    return KOB_OK;
}

int KobPushStackFrame(Interp* interp, CallFrame** frame, Namespace* ns, uint32_t kind) {
    *frame = static_cast<CallFrame*>(KobStackAlloc(interp, sizeof(CallFrame)));
    return KobPushCallFrame(interp, *frame, ns, kind);
}

KOB_NOINLINE void KobDeleteNamedLocals(Interp* interp, CallFrame* frame) {
    KobDeleteVars(interp, frame->varTablePtr);
    delete std::exchange(frame->varTablePtr, nullptr);
}

void KobLinkCallFrame(Interp* interp, CallFrame* frame) { KobLinkCallFrameInline(interp, frame); }

KOB_COLD void KobFinishDeletionIfLast(Namespace* ns) {
    if (ns->activationCount <= (ns->isGlobal() ? 1 : 0)) Kob_DeleteNamespace(ns);
}

void KobPopCallFrame(Interp* interp) { KobPopCallFrameInline(interp); }

void KobPopStackFrame(Interp* interp) {
    CallFrame* frame = interp->framePtr;
    KobPopCallFrame(interp);
    KobStackFree(interp, frame);
}

CallFrame* KobFrameAtLevel(Interp* interp, Kob_WideInt level) {
    if (level == 0) return interp->rootFramePtr;
    CallFrame* frame = level > 0 ? interp->varFramePtr : nullptr;
    while (frame && frame->level > level) frame = frame->callerVarPtr;
    return frame && frame->level == level ? frame : nullptr;
}

int KobBadLevel(Interp* interp, std::string_view word) {
    return Fail(interp, {"KOB", "LOOKUP", "LEVEL", word}, "bad level \"%s\"", word);
}

int KobGetFrameFromObj(Interp* interp, Kob_Obj* level, CallFrame** frame) {
    Kob_Size current = interp->varFramePtr->level;
    std::optional<Kob_WideInt> given = level ? ParseLevel(level, current) : std::nullopt;
    if (CallFrame* found = KobFrameAtLevel(interp, given.value_or(current - 1))) {
        *frame = found;
        return given.has_value();
    }
    KobBadLevel(interp, given ? Str(level) : "1");
    return -1;
}

int KobGetFrameFromText(Interp* interp, const char* level, CallFrame** frame) {
    return KobGetFrameFromObj(interp, NewStringOrNull(level), frame);
}

Kob_Obj* KobCallWordsAtLevel(Interp* interp, Kob_Obj* level, std::string_view kind) {
    auto number = GetInt(interp, level);
    if (!number) return nullptr;
    CallFrame* frame =
        KobFrameAtLevel(interp, *number > 0 ? *number : Kob_WideInt{interp->varFramePtr->level} + *number);
    if (frame && frame != interp->rootFramePtr) return NewList(frame->words());
    Fail(interp, {"KOB", "LOOKUP", kind, Str(level)}, "bad level \"%s\"", Str(level));
    return nullptr;
}
