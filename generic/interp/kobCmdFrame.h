// Where the running commands stand in their source text, for `info frame` and for the line numbers of compiled bodies.
#pragma once

#include "interp/kobInterp.h"

struct ByteCode;

enum LocationType : int {
    KOB_LOCATION_EVAL = 0,
    KOB_LOCATION_BC = 2,
    KOB_LOCATION_PREBC = 3,
    KOB_LOCATION_SOURCE = 4,
    KOB_LOCATION_PROC = 5,
};

// One evaluation of text, a list or bytecode, and the command that it has reached. A frame owns nothing but cmdObj,
// so a copy is good for as long as the original is, and needs no clean-up unless a text is cached in it.
struct CmdFrame {
    LocationType type = KOB_LOCATION_EVAL;
    int level = 1;                  // one more than the enclosing frame's
    CallFrame* framePtr = nullptr;  // the call frame in effect
    CmdFrame* nextPtr = nullptr;    // the enclosing frame

    ByteCode* codePtr = nullptr;  // of a bytecode frame
    const uint8_t* pc = nullptr;
    Kob_Obj* path = nullptr;  // of a source frame

    const int* line = nullptr;  // the line of each word; -1 for one that is not a literal
    Kob_Size nline = 0;
    Kob_Size len = 0;
    const char* cmd = nullptr;  // the command's text, `len` bytes without the terminator
    Kob_Obj* cmdObj = nullptr;  // the same as a value, holding a reference that the frame's maker drops

    ObjSpan litarg;  // the words that a bytecode frame is invoking, under INTERP_DEBUG_FRAME only

    // The line of a word, or -1.
    int lineOf(Kob_Size word) const { return line && word >= 0 && word < nline ? line[word] : -1; }
};

// A frame to be put on top of the present one, `outer`, where there is one.
KOB_INLINE CmdFrame NestedCmdFrame(Interp* interp, LocationType type, CmdFrame* outer) {
    return {.type = type, .level = outer->level + 1, .framePtr = interp->framePtr, .nextPtr = outer};
}
KOB_INLINE CmdFrame NestedCmdFrame(Interp* interp, LocationType type) {
    CmdFrame* outer = interp->cmdFramePtr;
    return outer ? NestedCmdFrame(interp, type, outer) : CmdFrame{.type = type, .framePtr = interp->framePtr};
}

// A word of a running command: what a script that was passed as that word is compiled relative to.
struct WordLocation {
    const CmdFrame* frame = nullptr;
    int word = 0;
};

// Makes the words of a directly evaluated command known to KobGetArgumentLine while it exists.
struct DirectWords {
    DirectWords(Interp* interp, const CmdFrame* frame, ObjSpan words)
        : interp(interp), frame(frame), words(words), outer(std::exchange(interp->directWords, this)) {}
    DirectWords(const DirectWords&) = delete;
    ~DirectWords() { interp->directWords = outer; }

    Interp* interp;
    const CmdFrame* frame;
    ObjSpan words;
    DirectWords* outer;
};

// The same for the command that a bytecode frame invokes at its pc.
KOB_INLINE void KobArgumentBCEnter(CmdFrame* frame, ObjSpan words) { frame->litarg = words; }
KOB_INLINE void KobArgumentBCRelease(CmdFrame* frame) { frame->litarg = {}; }

// Where the value was written, when it is a literal word of a running command; else `otherwise`.
WordLocation KobGetArgumentLine(Interp* interp, Kob_Obj* value, WordLocation otherwise = {});

// Adds the newlines of [start, end) to *line.
void KobAdvanceLines(int* line, const char* start, const char* end);

// Steps *next (which may be null) over the continuation offsets up to `offset`, counting a line for each.
void KobAdvanceContinuations(int* line, const Kob_Size** next, Kob_Size offset);

// Fills in the line on which each element of a list literal starts, the text starting on `line`. The `elements`, when
// given, receive the continuation offsets that fall inside them.
void KobListLines(Kob_Obj* list, int line, std::span<int> lines, ObjSpan elements = {});
