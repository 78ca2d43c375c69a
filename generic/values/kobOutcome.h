// How an operation ends, each in one statement: with a result, with an error, or with a usage message.
// Failures accept a null interpreter, and then leave no message.
#pragma once

#include "base/kobFormat.h"
#include "values/kobObj.h"

// What a failure returns. It becomes the caller's own way of saying so: KOB_ERROR, an empty optional, or null.
struct Failure {
    template <std::same_as<int> Code>
    constexpr operator Code() const&& {
        return KOB_ERROR;
    }
    template <class T>
    constexpr operator T*() const&& {
        return nullptr;
    }
    template <class T>
    constexpr operator std::optional<T>() && {
        return std::nullopt;
    }
    constexpr operator std::optional<int>() && { return std::nullopt; }  // must not become an optional KOB_ERROR
    operator ObjRef() && { return {}; }
};

// The words of an error code, such as {"KOB", "LOOKUP", "COMMAND", name}; a single one is written ErrorCode{word}.
using ErrorCode = std::initializer_list<Text>;

void SetErrorCode(Kob_Interp* interp, ErrorCode code);

// The work behind Fail. An empty code leaves the interpreter's as it is.
KOB_COLD void LeaveError(Kob_Interp* interp, ErrorCode code, const char* format, FormatArgs args);

template <class... Args>
KOB_COLD Failure Fail(Kob_Interp* interp, ErrorCode code, Format<Args...> format, const Args&... args) {
    if (interp) LeaveError(interp, code, format.text, {args...});
    return {};
}

template <class... Args>
Failure Fail(Kob_Interp* interp, Format<Args...> format, const Args&... args) {
    return Fail(interp, {}, format, args...);
}

// A result would pass the size limit of a value.
Failure FailTooLarge(Kob_Interp* interp);

// The "wrong # args" error: the first `count` words, then the description of what should follow them, if anything.
KOB_COLD Failure Usage(Kob_Interp* interp, Kob_Size count, Kob_Obj* const objv[], const char* arguments = nullptr);

inline int Succeed(Kob_Interp* interp, Kob_Obj* result) {
    Kob_SetObjResult(interp, result);
    return KOB_OK;
}

inline int Succeed(Kob_Interp* interp, std::string_view result) { return Succeed(interp, NewString(result)); }

// A command begins with an empty result that only the interpreter holds, which then becomes the number itself.
template <std::integral Integer>
int Succeed(Kob_Interp* interp, Integer result) {
    Kob_Obj* value = Kob_GetObjResult(interp);
    if (value->bytes != kobEmptyString || value->typePtr || value->refCount != 1) {
        return Succeed(interp, NewInt(static_cast<Kob_WideInt>(result)));
    }
    value->bytes = nullptr;
    value->typePtr = &kobIntType;
    value->internalRep.wideValue = static_cast<Kob_WideInt>(result);
    return KOB_OK;
}

// For the value of an operation that returns null once it has left an error.
inline int SucceedUnlessNull(Kob_Interp* interp, Kob_Obj* result) {
    return result ? Succeed(interp, result) : KOB_ERROR;
}

template <class... Args>
Kob_Obj* ObjFormat(Format<Args...> format, const Args&... args) {
    return NewString(RenderFormat(format.text, {args...}));
}

// Adds a line of context, such as ("for" body line 3), to the error information; the line break and indent are its own.
template <class... Args>
KOB_COLD void AddErrorLine(Kob_Interp* interp, Format<Args...> format, const Args&... args) {
    Kob_AppendObjToErrorInfo(interp, ObjRef(NewString("\n    " + RenderFormat(format.text, {args...}))));
}
