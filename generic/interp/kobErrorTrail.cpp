// The trail that an error leaves on its way out: the lines of the error information, the error stack, and the global
// variables that show the information and the code.
#include <algorithm>
#include <cstring>

#include "base/kobPoison.h"
#include "base/kobSmallVector.h"
#include "execute/kobExecute.h"
#include "interp/kobCallFrame.h"
#include "interp/kobInterp.h"
#include "interp/kobNamespace.h"
#include "interp/kobResult.h"
#include "interp/kobVarTrace.h"
#include "values/kobListObj.h"
#include "values/kobNumberObj.h"

namespace {

constexpr size_t kLongestQuotedCommand = 150;

struct ErrorVar {
    const char* name;
    ObjRef Interp::*value;
    ObjRef Interp::*qualifiedName;
    Var* Interp::*record;
};

ErrorVar errorInfoVar{"errorInfo", &Interp::errorInfo, &Interp::eiVar, &Interp::errorInfoVarPtr};
ErrorVar errorCodeVar{"errorCode", &Interp::errorCode, &Interp::ecVar, &Interp::errorCodeVarPtr};

void TraceErrorVar(Interp* interp, ErrorVar* variable);

Var* LookupErrorVar(Interp* interp, const ErrorVar& variable) {
    return KobLookupVarByObjs(interp, interp->*variable.qualifiedName, nullptr, KOB_GLOBAL_ONLY, "read",
                              VarCreate::None)
        .var;
}

char* ErrorVarTrace(void* clientData, Interp* interp, const char*, const char*, int flags) {
    auto* variable = static_cast<ErrorVar*>(clientData);
    if ((flags & KOB_TRACE_REMOVED) && (flags & KOB_TRACE_UNSETS)) interp->*variable->record = nullptr;
    if (interp->flags & INTERP_DELETED) return nullptr;

    if (flags & KOB_TRACE_UNSETS) {
        if (!(flags & KOB_TRACE_REMOVED)) return nullptr;
        TraceErrorVar(interp, variable);
        // Emptying the global namespace then drops the record with its new trace, unheard; its end traces them anew.
        if (interp->globalNsPtr->flags & NS_TEARING_DOWN) interp->*variable->record = nullptr;
    } else if (interp->flags & ERR_INFO_APPENDED) {
        Kob_Obj* value = interp->*variable->value;
        if (value || !Kob_GetVarObj(interp, variable->name, nullptr, KOB_GLOBAL_ONLY)) {
            Kob_SetVarObj(interp, variable->name, nullptr, value ? value : NewObj(), KOB_GLOBAL_ONLY);
        }
    }
    return nullptr;
}

// The trace keeps the variable's record alive, and its unset is the one way for the record to go, but for the
// emptying of the global namespace (see ErrorVarTrace).
void TraceErrorVar(Interp* interp, ErrorVar* variable) {
    constexpr int flags = KOB_GLOBAL_ONLY | KOB_TRACE_READS | KOB_TRACE_UNSETS;
    interp->*variable->record = nullptr;
    Kob_UntraceVar(interp, variable->name, nullptr, flags, ErrorVarTrace, variable);
    if (Kob_TraceVar(interp, variable->name, nullptr, flags, ErrorVarTrace, variable) != KOB_OK) return;
    interp->*variable->record = LookupErrorVar(interp, *variable);
}

Var* ErrorVarRecord(Interp* interp, const ErrorVar& variable) {
    Var* known = interp->*variable.record;
    return known ? known : LookupErrorVar(interp, variable);
}

// The variable is otherwise brought up to date only when it is read, which a script's write trace would miss.
void ShowErrorInfoToTraces(Interp* interp) {
    VarTrace* newest = KobFirstVarTrace(interp, ErrorVarRecord(interp, errorInfoVar));
    if (newest && newest->traceProc != ErrorVarTrace) {
        Kob_SetVarByObjs(interp, interp->eiVar, nullptr, interp->errorInfo, KOB_GLOBAL_ONLY);
    }
}

// Counted a machine word at a time: a command may stand far into a long script.
int CountNewlines(const char* from, const char* to) {
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7F;
    constexpr uint64_t kNewlines = 0x0A0A0A0A0A0A0A0A;
    int count = 0;
    for (; to - from >= 8; from += 8) {
        uint64_t word;
        memcpy(&word, from, sizeof word);
        uint64_t x = word ^ kNewlines;  // a newline's byte is now zero, and only its high bit ends up set below
        uint64_t marks = ~(((x & kLow7) + kLow7) | x | kLow7) >> 7;
        count += static_cast<int>((marks * 0x0101010101010101) >> 56);  // adds up the bytes, each 0 or 1
    }
    return count + static_cast<int>(std::count(from, to, '\n'));
}

void LogCommandText(Interp* interp, const char* script, std::string_view command) {
    interp->errorLine = 1 + CountNewlines(script, command.data());
    std::string_view shown = ClipText(command, kLongestQuotedCommand);
    auto append = [&](const auto& phrase) {
        if (shown.size() < command.size()) return AppendErrorPieces(interp, phrase, shown, "...\"");
        AppendErrorPieces(interp, phrase, shown, "\"");
    };
    if (interp->errorInfo) {
        append("\n    invoked from within\n\"");
    } else {
        append("\n    while executing\n\"");
    }
    ShowErrorInfoToTraces(interp);
}

// Records of trails whose values were freed, kept for the next error: most errors make one of each kind.
template <class Trail>
class Spares {
public:
    Trail* take() { return count_ ? Unpoisoned(kept_[--count_]) : new Trail; }
    // Emptying the trail may free a message that holds other trails, whose records come here first: there is room
    // for this one only if some is left once they have.
    void give(Trail* trail) {
        bool small = trail->small();  // read first: emptying a stack takes its size with it
        trail->clear();
        if (small && count_ < kKept) {
            kept_[count_++] = trail;
            KobPoisonRecord(trail);
        } else {
            delete trail;
        }
    }

#if defined(KOB_ADDRESS_SANITIZER)
    // What a kept trail holds must still be seen as the process ends.
    ~Spares() {
        for (Trail* trail : std::span(kept_, count_)) KobUnpoisonRecord(trail);
    }
#endif

private:
    static Trail* Unpoisoned(Trail* trail) {
        KobUnpoisonRecord(trail);
        return trail;
    }

    static constexpr int kKept = 4;
    Trail* kept_[kKept] = {};
    int count_ = 0;
};

template <class Trail>
Kob_Obj* NewTrailValue(const Kob_ObjType& type, Trail* trail) {
    Kob_Obj* value = AllocObj(&type);
    value->internalRep.twoPtrValue = {trail, nullptr};
    return value;
}

// Text that grows at its end.
class Lines {
public:
    Lines() = default;
    Lines(const Lines& other) { *this = other; }
    // A copy is made to grow: it has room for a few more lines.
    Lines& operator=(const Lines& other) {
        if (this != &other) {
            clear();
            constexpr size_t kRoomForLines = 400;
            if (other.size_ + kRoomForLines > capacity_) Grow(other.size_ + kRoomForLines);
            append(other.view());
        }
        return *this;
    }
    ~Lines() { Kob_Free(bytes_); }

    std::string_view view() const { return {bytes_, size_}; }
    size_t size() const { return size_; }
    size_t capacity() const { return capacity_; }
    void clear() { size_ = 0; }

    // Room for `count` more bytes at the end, for the caller to fill.
    char* extend(size_t count) {
        if (size_ + count > capacity_) [[unlikely]]
            Grow(size_ + count);
        return bytes_ + std::exchange(size_, size_ + count);
    }
    void append(std::string_view text) { text.copy(extend(text.size()), text.size()); }

private:
    [[gnu::noinline]] void Grow(size_t needed) {
        capacity_ = std::max({needed, capacity_ + capacity_ / 2, size_t{256}});
        bytes_ = static_cast<char*>(Kob_Realloc(bytes_, capacity_));
    }

    char* bytes_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

// Error information whose text is made when something reads it: the text that it began with, and the lines added
// since. Only a value that nobody else holds grows, and it has no text of its own meanwhile.
struct InfoTrail {
    ObjRef base;  // never itself such a value
    size_t baseLength = 0;
    Lines lines;

    void clear() {
        base.reset();
        lines.clear();
    }
    bool small() const { return lines.capacity() <= 4096; }  // a long trail's room is not kept
};

Spares<InfoTrail> infoSpares;

InfoTrail* InfoOf(const Kob_Obj* value) { return Rep<InfoTrail>(value); }

void FreeInfoRep(Kob_Obj* value) { infoSpares.give(InfoOf(value)); }

void DupInfoRep(Kob_Obj* source, Kob_Obj* copy);

void UpdateStringOfInfo(Kob_Obj* value) {
    const InfoTrail* trail = InfoOf(value);
    std::string_view before = Str(trail->base);
    std::string_view lines = trail->lines.view();
    char* text = ReserveStringRep(value, before.size() + lines.size());
    before.copy(text, before.size());
    lines.copy(text + before.size(), lines.size());
}

const Kob_ObjType kobErrorInfoType = {
    .name = "errorInfo",
    .freeIntRepProc = FreeInfoRep,
    .dupIntRepProc = DupInfoRep,
    .updateStringProc = UpdateStringOfInfo,
};

// A trail that begins as the value does.
InfoTrail* TrailLike(Kob_Obj* value) {
    InfoTrail* trail = infoSpares.take();
    if (HasType(value, kobErrorInfoType)) {
        const InfoTrail* from = InfoOf(value);
        trail->base = from->base;
        trail->baseLength = from->baseLength;
        trail->lines = from->lines;
    } else {
        trail->base = value;
        trail->baseLength = Str(value).size();
    }
    return trail;
}

void DupInfoRep(Kob_Obj* source, Kob_Obj* copy) {
    copy->internalRep.twoPtrValue = {TrailLike(source), nullptr};
    copy->typePtr = &kobErrorInfoType;
}

InfoTrail* EditableInfo(Interp* interp) {
    Kob_Obj* info = interp->errorInfo;
    if (HasType(info, kobErrorInfoType) && !IsShared(info)) {
        DropStringRep(info);
        return InfoOf(info);
    }
    InfoTrail* trail = TrailLike(info);
    interp->errorInfo = NewTrailValue(kobErrorInfoType, trail);
    return trail;
}

// An error stack whose entries wait, with the words that they will be made of, until something reads the stack; it
// then becomes a list in place. Each entry's words begin with its label. Only a value that nobody else holds grows.
struct StackEntry {
    uint32_t count;  // of words, the label's included
    bool asList;     // the words after the label are an element's elements, else the one word is the element
};

struct StackTrail {
    ObjRef base;  // a list of the entries before these, or null; never itself such a value
    SmallVector<StackEntry, 8> entries;
    SmallVector<Kob_Obj*, 16> words;  // each holds a reference

    StackTrail() = default;
    StackTrail(const StackTrail&) = delete;
    StackTrail& operator=(const StackTrail& other) {
        clear();
        base = other.base;
        entries.append({other.entries.data(), static_cast<size_t>(other.entries.size())});
        for (Kob_Obj* word : other.words) IncrRef(word);
        words.append({other.words.data(), static_cast<size_t>(other.words.size())});
        return *this;
    }
    ~StackTrail() { clear(); }

    void clear() {
        base.reset();
        entries.clear();
        for (Kob_Obj* word : words) DecrRef(word);
        words.clear();
    }
    bool small() const { return words.size() <= 1024; }  // nor the room of a deep stack
};

Spares<StackTrail> stackSpares;

StackTrail* StackOf(const Kob_Obj* value) { return Rep<StackTrail>(value); }

void FreeStackRep(Kob_Obj* value) { stackSpares.give(StackOf(value)); }

void DupStackRep(Kob_Obj* source, Kob_Obj* copy) {
    StackTrail* trail = stackSpares.take();
    *trail = *StackOf(source);
    copy->internalRep.twoPtrValue = {trail, nullptr};
    copy->typePtr = &kobErrorStackType;
}

// The stack becomes the list that it stands for, keeping its identity.
void MakeStackList(Kob_Obj* stack) {
    const StackTrail* trail = StackOf(stack);
    SmallVector<Kob_Obj*, 16> elements;
    std::optional<ListView> before;
    if (trail->base) before = ListElements(nullptr, trail->base);
    if (before) elements.append(before->span());
    ObjSpan words(trail->words.data(), static_cast<size_t>(trail->words.size()));
    for (StackEntry entry : trail->entries) {
        elements.append({{words[0], entry.asList ? NewList(words.subspan(1, entry.count - 1)) : words[1]}});
        words = words.subspan(entry.count);
    }
    KobSetListRep(stack, {elements.data(), static_cast<size_t>(elements.size())});
}

void UpdateStringOfStack(Kob_Obj* stack) {
    MakeStackList(stack);
    if (!stack->bytes) GenerateStringRep(stack);
}

StackTrail* EditableStack(Interp* interp) {
    Kob_Obj* stack = interp->errorStack;
    if (HasType(stack, kobErrorStackType) && !IsShared(stack)) return StackOf(stack);
    StackTrail* trail = stackSpares.take();
    if (HasType(stack, kobErrorStackType)) {
        *trail = *StackOf(stack);
    } else {
        trail->base = stack;
    }
    interp->errorStack = NewTrailValue(kobErrorStackType, trail);
    return trail;
}

void AppendToErrorStack(Interp* interp, Kob_Obj* label, ObjSpan words, bool asList) {
    StackTrail* trail = EditableStack(interp);
    trail->entries.push_back({static_cast<uint32_t>(words.size() + 1), asList});
    trail->words.reserve(trail->words.size() + SizeOf(words) + 1);
    IncrRef(label);
    trail->words.push_back(label);
    for (Kob_Obj* word : words) IncrRef(word);
    trail->words.append(words);
}

// Empties the stack when this is the first entry of a new error, and says so.
bool StartErrorStack(Interp* interp) {
    if (!std::exchange(interp->resetErrorStack, false)) return false;
    Kob_Obj* stack = interp->errorStack;
    if (HasType(stack, kobErrorStackType) && !IsShared(stack)) {
        StackOf(stack)->clear();
    } else {
        interp->errorStack = NewTrailValue(kobErrorStackType, stackSpares.take());
    }
    return true;
}

void LogFrame(Interp* interp) {
    CallFrame* frame = interp->framePtr;
    if (frame->objc == 0) return;
    if (frame != interp->varFramePtr) {
        ObjRef levels(NewInt(frame->level - interp->varFramePtr->level));
        Kob_Obj* detail = levels;
        AppendToErrorStack(interp, interp->upLiteral, {&detail, 1}, false);
    } else if (frame != interp->rootFramePtr) {
        AppendToErrorStack(interp, interp->callLiteral, frame->words(), true);
    }
}

}  // namespace

const Kob_ObjType kobErrorStackType = {
    .name = "errorStack",
    .freeIntRepProc = FreeStackRep,
    .dupIntRepProc = DupStackRep,
    .updateStringProc = UpdateStringOfStack,
};

void KobTraceErrorVars(Interp* interp) {
    TraceErrorVar(interp, &errorInfoVar);
    TraceErrorVar(interp, &errorCodeVar);
}

void KobLogCommandInfo(Interp* interp, const char* script, const char* command, Kob_Size length, const uint8_t* pc,
                       Kob_Obj** top) {
    if (interp->flags & ERR_ALREADY_LOGGED) return;
    if (command) LogCommandText(interp, script, TextView(command, length));

    if (StartErrorStack(interp)) {
        if (pc) {
            InnerContext inner = KobInnerContext(pc, top);
            ObjRef name(inner.name);
            SmallVector<Kob_Obj*, 8> words;
            words.append({{inner.name}});
            words.append(inner.operands);
            AppendToErrorStack(interp, interp->innerLiteral, {words.data(), static_cast<size_t>(words.size())}, true);
        } else if (command) {
            ObjRef text(NewString(TextView(command, length)));
            Kob_Obj* inner = text;
            AppendToErrorStack(interp, interp->innerLiteral, {&inner, 1}, false);
        }
    }
    LogFrame(interp);
}

void KobStoreErrorVar(Interp* interp, ErrorVarKind kind, Kob_Obj* value) {
    const ErrorVar& variable = kind == ErrorVarKind::Info ? errorInfoVar : errorCodeVar;
    Var* var = interp->*variable.record;
    if (var && var->isWritable()) return var->assign(value);
    Kob_SetVarByObjs(interp, interp->*variable.qualifiedName, nullptr, value, KOB_GLOBAL_ONLY);
}

void Kob_LogCommandInfo(Interp* interp, const char* script, const char* command, Kob_Size length) {
    KobLogCommandInfo(interp, script, command, length);
}

void KobAppendErrorStack(Interp* interp, const char* text, Kob_Size length) {
    if (!StartErrorStack(interp)) return;
    ObjRef held(NewString(TextView(text, length)));
    Kob_Obj* inner = held;
    AppendToErrorStack(interp, interp->innerLiteral, {&inner, 1}, false);
}

void KobMakeErrorStackList(Kob_Obj* stack) { MakeStackList(stack); }

Kob_Obj* KobErrorStack(Interp* interp) {
    if (HasType(interp->errorStack, kobErrorStackType)) MakeStackList(interp->errorStack);
    return interp->errorStack;
}

void KobSetErrorStack(Interp* interp, Kob_Obj* stack) { interp->errorStack = stack; }

char* KobErrorInfoSpace(Interp* interp, size_t size) {
    interp->flags |= ERR_INFO_APPENDED;
    if (!interp->errorInfo) {
        interp->errorInfo = interp->objResultPtr;
        if (!interp->errorCode) SetErrorCode(interp, ErrorCode{"NONE"});
    }
    if (size == 0) return nullptr;
    InfoTrail* trail = EditableInfo(interp);
    // Information that has no room for more context goes without it.
    if (trail->baseLength + trail->lines.size() + size > size_t{kMaxTextLength}) return nullptr;
    return trail->lines.extend(size);
}

void KobAppendErrorInfo(Interp* interp, std::initializer_list<std::string_view> pieces) {
    size_t size = 0;
    for (std::string_view piece : pieces) size += piece.size();
    char* at = KobErrorInfoSpace(interp, size);
    if (!at) return;
    for (std::string_view piece : pieces) at += piece.copy(at, piece.size());
}

void Kob_AppendObjToErrorInfo(Interp* interp, Kob_Obj* text) {
    ObjRef held(text);
    KobAppendErrorInfo(interp, {Str(text)});
}

bool KobIsErrorTrailText(const Kob_Obj* value) { return HasType(value, kobErrorInfoType); }
