// From a place in compiled code back to the command that it was compiled from.
#pragma once

#include "compile/kobByteCode.h"

struct CmdFrame;

struct SourceCommand {
    std::string_view text;  // within the code's source
    int index;              // in the command map
};

// The innermost command whose code contains pc.
std::optional<SourceCommand> GetSrcInfoForPc(const ByteCode* code, const uint8_t* pc);

// The innermost range around pc that takes the completion code, or null. Loop ranges take break and continue only.
const ExceptionRange* ExceptRangeForPc(const ByteCode* code, const uint8_t* pc, int completion);

// Fills in the text and the word lines of a bytecode frame's command, and gives the frame the type and the path of the
// code's source. It takes no references, and is meant for a copy of a frame.
void KobGetSrcInfoForPc(CmdFrame* frame);

// The text of a frame's command, cached in the frame. Without a frame it is a fresh list of the words.
Kob_Obj* KobGetSourceFromFrame(CmdFrame* frame, Kob_Size objc, Kob_Obj* const objv[]);
