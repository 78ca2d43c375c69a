// Cancellation. A request may come at any moment, so it travels through an asynchronous handler, which raises flags
// that the evaluation looks at in its safe points.
#include "interp/kobChild.h"
#include "interp/kobLimit.h"
#include "values/kobOutcome.h"

// Cancelling takes two steps. Kob_CancelEval stores a message and flags here and marks the
// handler; when the handler is invoked, DeliverRequest raises the flags on the interpreter and its
// descendants and makes the stored message the current one. KobPollInterp invokes ready handlers
// first and then asks Kob_Canceled, which turns the flags into an error. The record exists from
// KobInitCancellation to KobDeleteCancellation, and a request outside that span fails.
struct CancelRequest {
    Kob_AsyncHandler handler = nullptr;
    std::string requestedMessage;
    std::string message;  // of the request that was last delivered
    int flags = 0;
};

namespace {

void SetCancelFlags(Interp* interp, int flags) { interp->flags |= CANCELED | (flags & KOB_CANCEL_UNWIND); }

int DeliverRequest(void* clientData, Interp*, int code) {
    auto* interp = static_cast<Interp*>(clientData);
    CancelRequest* request = interp->asyncCancel;
    SetCancelFlags(interp, request->flags);
    // Descendants receive the flags alone; the message is kept only in this interpreter's request.
    KobSetChildCancelFlags(interp, static_cast<int>(request->flags | CANCELED), false);
    request->message = request->requestedMessage;
    return code;
}

}  // namespace

void KobInitCancellation(Interp* interp) {
    interp->asyncCancel = new CancelRequest{Kob_AsyncCreate(DeliverRequest, interp)};
}

void KobDeleteCancellation(Interp* interp) {
    Kob_AsyncDelete(interp->asyncCancel->handler);
    delete std::exchange(interp->asyncCancel, nullptr);
    interp->flags &= ~INTERP_CANCEL_FLAGS;
}

int Kob_CancelEval(Interp* interp, Kob_Obj* message, void*, int flags) {
    // Adopting the message first means that the early error return below releases it too.
    ObjRef consumed = ObjRef::Adopt(message);
    CancelRequest* request = interp ? interp->asyncCancel : nullptr;
    if (!request) return KOB_ERROR;
    request->requestedMessage = message ? Str(message) : "";
    request->flags = flags;
    Kob_AsyncMark(request->handler);
    return KOB_OK;
}

int Kob_Canceled(Interp* interp, int flags) {
    if (!(interp->flags & INTERP_CANCEL_FLAGS)) return KOB_OK;
    // A plain cancellation is reported once, since its flag is cleared here. KOB_CANCEL_UNWIND
    // stays set, so later calls go on failing until KobResetCancellation clears it.
    interp->flags &= ~CANCELED;
    bool unwinding = interp->flags & KOB_CANCEL_UNWIND;
    if ((flags & KOB_CANCEL_UNWIND) && !unwinding) return KOB_OK;
    if (!(flags & KOB_LEAVE_ERR_MSG)) return KOB_ERROR;

    std::string message = interp->asyncCancel ? interp->asyncCancel->message : "";
    if (message.empty()) message = unwinding ? "eval unwound" : "eval canceled";
    return Fail(interp, {"KOB", "CANCEL", unwinding ? "IUNWIND" : "ICANCEL", message}, "%s", message);
}

int KobResetCancellation(Interp* interp, int force) {
    if (!interp) return KOB_ERROR;
    // Without force, the flags are cleared only when no evaluation is in progress, so a nested one
    // cannot swallow a cancellation meant for those around it.
    if (force || interp->numLevels == 0) interp->flags &= ~INTERP_CANCEL_FLAGS;
    return KOB_OK;
}

void KobSetChildCancelFlags(Interp* interp, int flags, int force) {
    for (Interp* descendant : KobDescendants(interp)) {
        if (flags & INTERP_CANCEL_FLAGS) {
            SetCancelFlags(descendant, flags);
        } else {
            KobResetCancellation(descendant, force);
        }
    }
}

int KobPollInterp(Interp* interp, int code) {
    if (*interp->asyncReadyPtr) code = Kob_AsyncInvoke(interp, code);
    // An error from a handler is kept: cancellation is looked at only while the code is KOB_OK,
    // and limits only after that.
    if (code == KOB_OK) code = Kob_Canceled(interp, KOB_LEAVE_ERR_MSG);
    return code == KOB_OK && Kob_LimitReady(interp) ? Kob_LimitCheck(interp) : code;
}
