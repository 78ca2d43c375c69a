// The loops as invoked commands. Each turn is a callback that starts a script and pushes the next turn.
#include "base/kobSmallVector.h"
#include "commands/kobControlCmds.h"
#include "execute/kobExecute.h"
#include "interp/kobEval.h"
#include "interp/kobResult.h"
#include "values/kobListObj.h"

namespace {

// What `for` and `while` share. The scripts are words of the command, so it takes only their positions.
struct LoopState {
    const char* name;
    Kob_Obj* const* objv;
    uint8_t test;
    uint8_t body;
    uint8_t next;  // 0 when there is no step script
};

int LoopIterate(Interp* interp, LoopState loop);

int LeaveLoop(Interp* interp) {
    ResetResult(interp);
    return KOB_OK;
}

int RunStep(Interp* interp, LoopState loop) {
    Then(interp, [loop](Interp* interp, int code) {
        if (code == KOB_OK) return LoopIterate(interp, loop);
        if (code == KOB_ERROR) AddErrorLine(interp, "(\"for\" loop-end command)");
        return code == KOB_BREAK ? LeaveLoop(interp) : code;
    });
    return KobNREvalWord(interp, loop.objv[loop.next], loop.next);
}

int LoopTestDone(Interp* interp, LoopState loop) {
    auto truth = TakeTruth(interp);
    if (!truth) return KOB_ERROR;
    if (!*truth) return KOB_OK;
    Then(interp, [loop](Interp* interp, int code) {
        if (code == KOB_OK || code == KOB_CONTINUE)
            return loop.next ? RunStep(interp, loop) : LoopIterate(interp, loop);
        return code == KOB_BREAK ? LeaveLoop(interp) : NoteBodyError(interp, code, loop.name);
    });
    return KobNREvalWord(interp, loop.objv[loop.body], loop.body);
}

int LoopIterate(Interp* interp, LoopState loop) {
    ResetResult(interp);
    Then(interp, [loop](Interp* interp, int code) { return code == KOB_OK ? LoopTestDone(interp, loop) : code; });
    return KobNREvalExpr(interp, loop.objv[loop.test]);
}

// One list of variables, and the values that it takes in turn.
struct Track {
    ListView names;
    ListView values;
    ObjRef series;  // in place of the values: a list-like value that is not to be expanded
    Kob_Size length = 0;

    Kob_Size iterations() const { return length / names.size() + (length % names.size() != 0); }

    // Empty past the end; null after an error.
    ObjRef valueAt(Interp* interp, Kob_WideInt index) const {
        Kob_Obj* value = nullptr;
        if (index >= length) return ObjRef(NewObj());
        if (!series) return ObjRef(values[static_cast<Kob_Size>(index)]);
        if (IndexProcOf(series)(interp, series, static_cast<Kob_Size>(index), &value) != KOB_OK) return nullptr;
        return ObjRef(value ? value : NewObj());
    }
};

struct ForeachState {
    Kob_Obj* body;
    int bodyWord;
    ObjRef resultList;  // for lmap only
    SmallVector<Track, 2> tracks;
    Kob_Size iteration = 0;
    Kob_Size maxIterations = 0;

    const char* name() const { return resultList ? "lmap" : "foreach"; }
};

int AddTrack(Interp* interp, ForeachState& state, Kob_Obj* names, Kob_Obj* values) {
    auto nameList = ListElements(interp, names);
    if (!nameList) return KOB_ERROR;
    if (nameList->empty()) {
        return Fail(interp, {"KOB", "OPERATION", state.resultList ? "LMAP" : "FOREACH", "NEEDVARS"},
                    "%s varlist is empty", state.name());
    }
    Track track{std::move(*nameList)};
    if (IndexProcOf(values)) {
        track.series = Kob_DuplicateObj(values);
        track.length = LengthProcOf(track.series)(track.series);
    } else if (auto valueList = ListElements(interp, values)) {
        track.values = std::move(*valueList);
        track.length = track.values.size();
    } else {
        return KOB_ERROR;
    }
    state.maxIterations = std::max(state.maxIterations, track.iterations());
    state.tracks.push_back(std::move(track));
    return KOB_OK;
}

int ForeachAssign(Interp* interp, const ForeachState& state) {
    for (const Track& track : state.tracks) {
        Kob_WideInt index = Kob_WideInt{state.iteration} * track.names.size();
        for (Kob_Obj* name : track.names) {
            ObjRef value = track.valueAt(interp, index++);
            if (value && Kob_SetVarByObjs(interp, name, nullptr, value, KOB_LEAVE_ERR_MSG)) continue;
            AddErrorLine(interp, "(setting %s loop variable \"%s\")", state.name(), name);
            return KOB_ERROR;
        }
    }
    return KOB_OK;
}

int FinishForeach(Interp* interp, const ForeachState& state) {
    return state.resultList ? Succeed(interp, state.resultList) : LeaveLoop(interp);
}

int ForeachStep(Interp* interp, Scratch<ForeachState> owner) {
    ForeachState& state = *owner;
    if (state.iteration == state.maxIterations) return FinishForeach(interp, state);
    if (ForeachAssign(interp, state) != KOB_OK) return KOB_ERROR;

    Then(interp, [owner = std::move(owner)](Interp* interp, int code) mutable {
        if (code == KOB_BREAK) return FinishForeach(interp, *owner);
        if (code != KOB_OK && code != KOB_CONTINUE) return NoteBodyError(interp, code, owner->name());
        if (code == KOB_OK && owner->resultList) {
            if (int appended = ListAppend(interp, owner->resultList, interp->objResultPtr)) return appended;
        }
        owner->iteration++;
        return ForeachStep(interp, std::move(owner));
    });
    return KobNREvalWord(interp, state.body, state.bodyWord);
}

int StartForeach(Interp* interp, Kob_Size objc, Kob_Obj* const objv[], bool collect) {
    if (objc < 4 || objc % 2 != 0) return Usage(interp, 1, objv, "varList list ?varList list ...? command");
    Scratch<ForeachState> state(interp, objv[objc - 1], objc - 1, ObjRef(collect ? NewList() : nullptr));
    for (Kob_Size i = 1; i < objc - 1; i += 2) {
        if (AddTrack(interp, *state, objv[i], objv[i + 1]) != KOB_OK) return KOB_ERROR;
    }
    return ForeachStep(interp, std::move(state));
}

}  // namespace

// for start test next command
int KobNRForObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 5) return Usage(interp, 1, objv, "start test next command");
    Then(interp, [objv](Interp* interp, int code) {
        if (code == KOB_OK) return LoopIterate(interp, {.name = "for", .objv = objv, .test = 2, .body = 4, .next = 3});
        if (code == KOB_ERROR) AddErrorLine(interp, "(\"for\" initial command)");
        return code;
    });
    return KobNREvalWord(interp, objv[1], 1);
}

// while test command
int KobNRWhileObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 3) return Usage(interp, 1, objv, "test command");
    return LoopIterate(interp, {.name = "while", .objv = objv, .test = 1, .body = 2});
}

// foreach varList list ?varList list ...? command
int KobNRForeachObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    return StartForeach(interp, objc, objv, false);
}

// lmap varList list ?varList list ...? command
int KobNRLmapObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    return StartForeach(interp, objc, objv, true);
}

int Kob_BreakObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 1) return Usage(interp, 1, objv);
    return KOB_BREAK;
}

int Kob_ContinueObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 1) return Usage(interp, 1, objv);
    return KOB_CONTINUE;
}
