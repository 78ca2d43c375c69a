// An interpreter in use by a call of the public interface that evaluates in it.
//
// A command may delete the interpreter that runs it. While such a call is on the machine stack, Kob_DeleteInterp then
// preserves the interpreter on the calls' behalf, and the outermost of them lets go of it as it returns, once nothing
// is left that still reads the interpreter; the teardown runs then. Each such call holds an InterpInUse for its whole
// length, including whatever it does after the evaluation. Holding one costs a counter; nothing is preserved unless
// the interpreter is deleted.
#pragma once

#include "base/kobPreserve.h"
#include "interp/kobInterp.h"

class InterpInUse {
public:
    explicit InterpInUse(Interp* interp) : interp_(interp) { interp->callsInUse++; }
    ~InterpInUse() {
        if (--interp_->callsInUse == 0 && interp_->heldForCalls) [[unlikely]] {
            interp_->heldForCalls = false;
            Kob_Release(interp_);
        }
    }
    InterpInUse(const InterpInUse&) = delete;
    InterpInUse& operator=(const InterpInUse&) = delete;

private:
    Interp* interp_;
};
