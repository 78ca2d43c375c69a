// The host's error and signal numbers, paired by name with those of DOS.
#include "dos/runtime/dosErrors.h"

#include <cerrno>
#include <csignal>
#include <cstdio>

namespace {

// Translates error and signal numbers between host and DOS by searching two tables of pairs.
// Errors go one way, from host to DOS; signals go both ways, as DosSetSignal looks up the host's
// number by DOS's. The first matching pair decides, and a number that is not listed gets each
// function's own fallback.
struct NumberPair {
    int host;
    int dos;
};

// clang-format off
#define SAME(name) {name, KOB_##name}
// The closing pair of zeros keeps "no error" from turning into KOB_EIO.
constexpr NumberPair kErrors[] = {
    SAME(EDOM), SAME(ERANGE), SAME(E2BIG), SAME(EACCES), SAME(EAGAIN), SAME(EBADF), SAME(EBUSY), SAME(ECHILD),
    SAME(EDEADLK), SAME(EEXIST), SAME(EFAULT), SAME(EFBIG), SAME(EINTR), SAME(EINVAL), SAME(EIO), SAME(EISDIR),
    SAME(EMFILE), SAME(EMLINK), SAME(ENAMETOOLONG), SAME(ENFILE), SAME(ENODEV), SAME(ENOENT), SAME(ENOEXEC),
    SAME(ENOLCK), SAME(ENOMEM), SAME(ENOSPC), SAME(ENOSYS), SAME(ENOTDIR), SAME(ENOTEMPTY), SAME(ENOTTY), SAME(ENXIO),
    SAME(EPERM), SAME(EPIPE), SAME(EROFS), SAME(ESPIPE), SAME(ESRCH), SAME(EXDEV), SAME(ELOOP), SAME(EOVERFLOW),
    SAME(EILSEQ), SAME(EINPROGRESS), SAME(EALREADY), SAME(ENOTSOCK), SAME(EDESTADDRREQ), SAME(EMSGSIZE),
    SAME(EPROTOTYPE), SAME(ENOPROTOOPT), SAME(EPROTONOSUPPORT), SAME(ESOCKTNOSUPPORT), SAME(EPFNOSUPPORT),
    SAME(EAFNOSUPPORT), SAME(EADDRINUSE), SAME(EADDRNOTAVAIL), SAME(ENETDOWN), SAME(ENETUNREACH), SAME(ENETRESET),
    SAME(ECONNABORTED), SAME(ECONNRESET), SAME(ENOBUFS), SAME(EISCONN), SAME(ENOTCONN), SAME(ESHUTDOWN),
    SAME(ETIMEDOUT), SAME(ECONNREFUSED), SAME(EHOSTDOWN), SAME(EHOSTUNREACH), SAME(ESTALE), SAME(EREMOTE),
    SAME(ETXTBSY), SAME(ENOTBLK), SAME(EUCLEAN), SAME(ETOOMANYREFS), SAME(EUSERS), SAME(EDQUOT), SAME(ENOTSUP),
    {0, 0},
};
constexpr NumberPair kSignals[] = {
    SAME(SIGABRT), SAME(SIGFPE), SAME(SIGILL), SAME(SIGSEGV), SAME(SIGTERM), SAME(SIGALRM), SAME(SIGHUP), SAME(SIGINT),
    SAME(SIGKILL), SAME(SIGPIPE), SAME(SIGQUIT), SAME(SIGUSR1), SAME(SIGUSR2), SAME(SIGTRAP), SAME(SIGPROF),
};
#undef SAME
// clang-format on

}  // namespace

int DosErrorFromHost(int hostError) {
    for (const NumberPair& pair : kErrors) {
        if (pair.host == hostError) return pair.dos;
    }
    return KOB_EIO;
}

// Must run before another host call can change errno.
void DosTakeHostError() { Kob_SetErrno(DosErrorFromHost(errno)); }

int DosSignalFromHost(int hostSignal) {
    for (const NumberPair& pair : kSignals) {
        if (pair.host == hostSignal) return pair.dos;
    }
    return hostSignal;
}

void DosSetSignal(int signal, SignalAction action) {
    for (const NumberPair& pair : kSignals) {
        // A signal missing from the table is passed over silently, and so is a refusal by the
        // host, as for SIGKILL.
        if (pair.dos == signal) std::signal(pair.host, action == SignalAction::Ignore ? SIG_IGN : SIG_DFL);
    }
}

const char* DosErrorText(int error) {
    // Shared by all calls, so a caller that keeps the text must copy it. The longest number takes
    // 15 + 11 characters and the final null, 27 of the 32 bytes.
    static char text[32];
    if (error == 0) return "No error";
    std::snprintf(text, sizeof text, "Unknown error: %d", error);
    return text;
}
