// Evaluating an expression: for commands without recursion, and for the public interface down to a machine number.
#include <cmath>

#include "execute/kobExecute.h"
#include "interp/kobCallback.h"
#include "interp/kobInUse.h"
#include "interp/kobResult.h"
#include "values/kobNumberObj.h"

namespace {

// Null after an error.
ObjRef Evaluate(Interp* interp, Kob_Obj* expression) {
    Kob_Obj* value;
    return Kob_ExprObj(interp, expression, &value) == KOB_OK ? ObjRef::Adopt(value) : nullptr;
}

template <class T, class Read>
int Store(std::optional<Read> read, T* result) {
    if (!read) return KOB_ERROR;
    *result = *read;
    return KOB_OK;
}

template <class T>
int EvaluateText(Interp* interp, const char* expression, T* result, int (*evaluate)(Interp*, Kob_Obj*, T*)) {
    if (*expression) return evaluate(interp, ObjRef(NewString(expression)), result);
    *result = 0;
    return KOB_OK;
}

}  // namespace

int KobNREvalExpr(Interp* interp, Kob_Obj* expression) {
    ResetResult(interp);
    return KobNRExecuteByteCode(interp, ExprCodeForValue(interp, expression));
}

int KobNRExprObj(Interp* interp, Kob_Obj* expression, Kob_Obj* holder) {
    Then(interp, [saved = Scratch<SavedState>(interp, interp), holder](Interp* interp, int code) {
        if (code != KOB_OK) return code;
        KobSetDuplicateObj(holder, interp->objResultPtr);
        return saved->restore(interp);
    });
    return KobNREvalExpr(interp, expression);
}

int Kob_ExprObj(Interp* interp, Kob_Obj* expression, Kob_Obj** result) {
    InterpInUse inUse(interp);
    SavedState saved(interp);
    int code = RunToCompletion(interp, [&] { return KobNREvalExpr(interp, expression); });
    if (code != KOB_OK) return code;
    *result = TakeResult(interp).release();
    return saved.restore(interp);
}

int Kob_ExprIntObj(Interp* interp, Kob_Obj* expression, int* result) {
    InterpInUse inUse(interp);
    ObjRef value = Evaluate(interp, expression);
    std::optional<Number> number = value ? GetNumber(interp, value) : std::nullopt;
    if (!number) return KOB_ERROR;
    if (!number->isInteger()) {
        std::optional<double> real = GetDouble(interp, value);
        if (!real) return KOB_ERROR;
        if (std::isinf(*real)) return FailIntegerOverflow(interp);
        value = NewBignum(TruncateToBigInt(*real));
    }
    return Store(GetInt(interp, value), result);
}

int Kob_ExprDoubleObj(Interp* interp, Kob_Obj* expression, double* result) {
    InterpInUse inUse(interp);
    ObjRef value = Evaluate(interp, expression);
    return value && GetNumber(interp, value) ? Store(GetDouble(interp, value), result) : KOB_ERROR;
}

int Kob_ExprBooleanObj(Interp* interp, Kob_Obj* expression, int* result) {
    InterpInUse inUse(interp);
    ObjRef value = Evaluate(interp, expression);
    return value ? Store(GetBool(interp, value), result) : KOB_ERROR;
}

int Kob_ExprInt(Interp* interp, const char* expression, int* result) {
    return EvaluateText(interp, expression, result, Kob_ExprIntObj);
}

int Kob_ExprDouble(Interp* interp, const char* expression, double* result) {
    return EvaluateText(interp, expression, result, Kob_ExprDoubleObj);
}

int Kob_ExprBoolean(Interp* interp, const char* expression, int* result) {
    return EvaluateText(interp, expression, result, Kob_ExprBooleanObj);
}

int Kob_ExprString(Interp* interp, const char* expression) {
    InterpInUse inUse(interp);
    if (!*expression) return Succeed(interp, 0);
    return SucceedUnlessNull(interp, Evaluate(interp, ObjRef(NewString(expression))));
}
