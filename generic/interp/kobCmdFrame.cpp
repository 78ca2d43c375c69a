// Line numbers: counting them through text, and finding where a value was written.
//
// No table of words is kept up to date as commands run. The few commands that ask search the running ones instead.
#include "interp/kobCmdFrame.h"

#include <algorithm>

#include "base/kobListText.h"
#include "execute/kobSourceInfo.h"
#include "interp/kobCoroutine.h"
#include "interp/kobExecEnv.h"
#include "values/kobContLines.h"
#include "values/kobListObj.h"

namespace {

// The value's position among the arguments that are literals, or 0.
int LiteralWordIndex(const CmdFrame& frame, ObjSpan words, Kob_Obj* value) {
    // Values are compared by identity, not by text. Word 0, the command name, is skipped, which
    // leaves 0 free to mean "not found".
    for (int word = 1; word < SizeOf(words); word++) {
        if (words[word] == value && frame.lineOf(word) >= 0) return word;
    }
    return 0;
}

std::optional<WordLocation> FindDirectWord(Interp* interp, Kob_Obj* value) {
    std::optional<WordLocation> outermost;
    for (const DirectWords* direct = interp->directWords; direct; direct = direct->outer) {
        // The walk goes from the innermost command outwards and does not stop at a match, so the
        // outermost one wins.
        if (int word = LiteralWordIndex(*direct->frame, direct->words, value)) outermost = {direct->frame, word};
    }
    return outermost;
}

std::optional<WordLocation> FindCompiledWord(const CmdFrame* frame, Kob_Obj* value) {
    for (; frame; frame = frame->nextPtr) {
        if (frame->type != KOB_LOCATION_BC || std::ranges::find(frame->litarg, value) == frame->litarg.end()) continue;
        // The source lookup fills in a copy and leaves the running frame as it is; the answer
        // still points to the original frame.
        CmdFrame located = *frame;
        KobGetSrcInfoForPc(&located);
        // With a different number of words, an index into litarg would not pick the matching line.
        if (located.nline != SizeOf(frame->litarg)) continue;
        if (int word = LiteralWordIndex(located, frame->litarg, value)) return WordLocation{frame, word};
    }
    return std::nullopt;
}

}  // namespace

WordLocation KobGetArgumentLine(Interp* interp, Kob_Obj* value, WordLocation otherwise) {
    // A value without a string, or a canonical list, has no source text of its own to locate.
    if (!value->bytes || IsCanonicalList(value)) return otherwise;
    auto found = FindDirectWord(interp, value);
    if (found || !(interp->flags & INTERP_DEBUG_FRAME)) return found.value_or(otherwise);

    found = FindCompiledWord(interp->cmdFramePtr, value);
    // The frames of whoever resumed a coroutine are not in the current chain, so each caller's
    // chain is searched in turn, from the innermost coroutine outwards.
    for (CoroutineData* coroutine = interp->execEnvPtr->corPtr; coroutine && !found;
         coroutine = coroutine->callerEEPtr->corPtr) {
        found = FindCompiledWord(coroutine->caller.cmdFramePtr, value);
    }
    return found.value_or(otherwise);
}

void KobAdvanceLines(int* line, const char* start, const char* end) {
    // Without this test, a start beyond end would make std::count run over an invalid range.
    if (start < end) *line += static_cast<int>(std::count(start, end, '\n'));
}

void KobAdvanceContinuations(int* line, const Kob_Size** next, Kob_Size offset) {
    // A negative offset ends the array. With offsets 4, 9, -1 and offset 5, one line is added and
    // *next stops at the 9.
    for (; *next && **next >= 0 && **next <= offset; ++*next) ++*line;
}

void KobListLines(Kob_Obj* list, int line, std::span<int> lines, ObjSpan elements) {
    std::string_view text = Str(list);
    const ContLineLoc* record = KobGetContLineInfo(list);
    const Kob_Size* continuations = record ? record->offsets.data() : nullptr;
    const char* counted = text.data();

    ListScanner scanner(nullptr, text);
    for (size_t i = 0; i < lines.size() && !scanner.atEnd(); i++) {
        auto element = scanner.next();
        if (!element) return;
        const char* start = element->text.data();
        auto offset = static_cast<Kob_Size>(start - text.data());
        // Only the text since the previous element's start is counted, so no newline is counted
        // twice.
        KobAdvanceLines(&line, std::exchange(counted, start), start);
        KobAdvanceContinuations(&line, &continuations, offset);
        lines[i] = line;
        if (!elements.empty()) KobSetDerivedContLineInfo(elements[i], offset, continuations);
    }
}
