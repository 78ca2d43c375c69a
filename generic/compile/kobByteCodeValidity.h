// Whether compiled code may still be run: it has commands inlined and variables numbered as they were when it was
// compiled. These tests precede every evaluation, hence inline.
#pragma once

#include "compile/kobByteCode.h"
#include "interp/kobCallFrame.h"
#include "interp/kobInterp.h"
#include "interp/kobNamespace.h"

// The interpreter that compiled the code, or null once it has been deleted.
inline Interp* CompilerOf(const ByteCode* code) { return static_cast<Interp*>(code->interpHandle->ptr); }

// Names in the code mean in `ns` what they meant to the compiler.
inline bool IsValidIn(const ByteCode* code, const Interp* interp, const Namespace* ns) {
    return CompilerOf(code) == interp && code->compileEpoch == interp->compileEpoch && code->nsPtr == ns &&
           code->nsEpoch == ns->resolverEpoch;
}

// Code that is no procedure body can run in the current variable frame.
inline bool IsValidFor(const ByteCode* code, const Interp* interp) {
    const CallFrame* frame = interp->varFramePtr;
    return IsValidIn(code, interp, frame->nsPtr) && code->localCachePtr == frame->localCachePtr;
}
