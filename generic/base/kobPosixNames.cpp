// The current error number, and what scripts are told about error and signal numbers.
#include "base/kobCommon.h"
#include "base/kobPlatform.h"

namespace {

// One row of either table below. Describe finds a row by its number and each query then takes one
// text from it, so an error or a signal becomes known to scripts by gaining a row, with no other
// code to change.
struct Description {
    int number;
    // Points at a string literal, as `message` does, so what a query hands out from a row lasts as
    // long as the process and must not be freed.
    const char* name;
    // Null in kUnknownError alone, where it tells Kob_ErrnoMsg to get its text elsewhere.
    const char* message;
};

// The rows need no sorting, since the search is linear, but their order matters where two
// constants have the same number: the earlier row wins. If KOB_EWOULDBLOCK equals KOB_EAGAIN, as
// the system's own pair does on Linux, the number is reported as EAGAIN, whose row comes first.
// Swapping such rows would change the name that scripts see. The table accepts these twins, where
// a switch would refuse two equal case labels.
constexpr Description kErrors[] = {
    {KOB_EDOM, "EDOM", "numerical argument out of domain"},
    {KOB_ERANGE, "ERANGE", "numerical result out of range"},
    {KOB_E2BIG, "E2BIG", "argument list too long"},
    {KOB_EACCES, "EACCES", "permission denied"},
    {KOB_EAGAIN, "EAGAIN", "resource temporarily unavailable"},
    {KOB_EBADF, "EBADF", "bad file descriptor"},
    {KOB_EBUSY, "EBUSY", "device or resource busy"},
    {KOB_ECHILD, "ECHILD", "no child processes"},
    {KOB_EDEADLK, "EDEADLK", "resource deadlock avoided"},
    {KOB_EEXIST, "EEXIST", "file exists"},
    {KOB_EFAULT, "EFAULT", "bad address"},
    {KOB_EFBIG, "EFBIG", "file too large"},
    {KOB_EINTR, "EINTR", "interrupted system call"},
    {KOB_EINVAL, "EINVAL", "invalid argument"},
    {KOB_EIO, "EIO", "input/output error"},
    {KOB_EISDIR, "EISDIR", "is a directory"},
    {KOB_EMFILE, "EMFILE", "too many open files"},
    {KOB_EMLINK, "EMLINK", "too many links"},
    {KOB_ENAMETOOLONG, "ENAMETOOLONG", "file name too long"},
    {KOB_ENFILE, "ENFILE", "too many open files in system"},
    {KOB_ENODEV, "ENODEV", "no such device"},
    {KOB_ENOENT, "ENOENT", "no such file or directory"},
    {KOB_ENOEXEC, "ENOEXEC", "exec format error"},
    {KOB_ENOLCK, "ENOLCK", "no locks available"},
    {KOB_ENOMEM, "ENOMEM", "cannot allocate memory"},
    {KOB_ENOSPC, "ENOSPC", "no space left on device"},
    {KOB_ENOSYS, "ENOSYS", "function not implemented"},
    {KOB_ENOTDIR, "ENOTDIR", "not a directory"},
    {KOB_ENOTEMPTY, "ENOTEMPTY", "directory not empty"},
    {KOB_ENOTTY, "ENOTTY", "inappropriate ioctl for device"},
    {KOB_ENXIO, "ENXIO", "no such device or address"},
    {KOB_EPERM, "EPERM", "operation not permitted"},
    {KOB_EPIPE, "EPIPE", "broken pipe"},
    {KOB_EROFS, "EROFS", "read-only file system"},
    {KOB_ESPIPE, "ESPIPE", "illegal seek"},
    {KOB_ESRCH, "ESRCH", "no such process"},
    {KOB_EXDEV, "EXDEV", "invalid cross-device link"},
    {KOB_ENMFILE, "ENMFILE", "no more files"},
    {KOB_ELOOP, "ELOOP", "too many levels of symbolic links"},
    {KOB_EOVERFLOW, "EOVERFLOW", "value too large for defined data type"},
    {KOB_EILSEQ, "EILSEQ", "invalid or incomplete multibyte or wide character"},
    {KOB_EWOULDBLOCK, "EWOULDBLOCK", "operation would block"},
    {KOB_EINPROGRESS, "EINPROGRESS", "operation now in progress"},
    {KOB_EALREADY, "EALREADY", "operation already in progress"},
    {KOB_ENOTSOCK, "ENOTSOCK", "socket operation on non-socket"},
    {KOB_EDESTADDRREQ, "EDESTADDRREQ", "destination address required"},
    {KOB_EMSGSIZE, "EMSGSIZE", "message too long"},
    {KOB_EPROTOTYPE, "EPROTOTYPE", "protocol wrong type for socket"},
    {KOB_ENOPROTOOPT, "ENOPROTOOPT", "protocol not available"},
    {KOB_EPROTONOSUPPORT, "EPROTONOSUPPORT", "protocol not supported"},
    {KOB_ESOCKTNOSUPPORT, "ESOCKTNOSUPPORT", "socket type not supported"},
    {KOB_EOPNOTSUPP, "EOPNOTSUPP", "operation not supported on socket"},
    {KOB_EPFNOSUPPORT, "EPFNOSUPPORT", "protocol family not supported"},
    {KOB_EAFNOSUPPORT, "EAFNOSUPPORT", "address family not supported by protocol"},
    {KOB_EADDRINUSE, "EADDRINUSE", "address already in use"},
    {KOB_EADDRNOTAVAIL, "EADDRNOTAVAIL", "cannot assign requested address"},
    {KOB_ENETDOWN, "ENETDOWN", "network is down"},
    {KOB_ENETUNREACH, "ENETUNREACH", "network is unreachable"},
    {KOB_ENETRESET, "ENETRESET", "network dropped connection on reset"},
    {KOB_ECONNABORTED, "ECONNABORTED", "software caused connection abort"},
    {KOB_ECONNRESET, "ECONNRESET", "connection reset by peer"},
    {KOB_ENOBUFS, "ENOBUFS", "no buffer space available"},
    {KOB_EISCONN, "EISCONN", "transport endpoint is already connected"},
    {KOB_ENOTCONN, "ENOTCONN", "transport endpoint is not connected"},
    {KOB_ESHUTDOWN, "ESHUTDOWN", "cannot send after transport endpoint shutdown"},
    {KOB_ETIMEDOUT, "ETIMEDOUT", "connection timed out"},
    {KOB_ECONNREFUSED, "ECONNREFUSED", "connection refused"},
    {KOB_EHOSTDOWN, "EHOSTDOWN", "host is down"},
    {KOB_EHOSTUNREACH, "EHOSTUNREACH", "no route to host"},
    {KOB_ESTALE, "ESTALE", "stale file handle"},
    {KOB_EREMOTE, "EREMOTE", "object is remote"},
    {KOB_EBADRPC, "EBADRPC", "RPC structure is bad"},
    {KOB_ERPCMISMATCH, "ERPCMISMATCH", "RPC version is wrong"},
    {KOB_EPROGUNAVAIL, "EPROGUNAVAIL", "RPC program not available"},
    {KOB_EPROGMISMATCH, "EPROGMISMATCH", "program version wrong"},
    {KOB_EPROCUNAVAIL, "EPROCUNAVAIL", "bad procedure for program"},
    {KOB_EDEADLOCK, "EDEADLOCK", "resource deadlock avoided"},
    {KOB_ETXTBSY, "ETXTBSY", "text file busy"},
    {KOB_ENOTBLK, "ENOTBLK", "block device required"},
    {KOB_EUCLEAN, "EUCLEAN", "structure needs cleaning"},
    {KOB_ETOOMANYREFS, "ETOOMANYREFS", "too many references: cannot splice"},
    {KOB_EPROCLIM, "EPROCLIM", "too many processes"},
    {KOB_EUSERS, "EUSERS", "too many users"},
    {KOB_EDQUOT, "EDQUOT", "disk quota exceeded"},
    {KOB_ENOTSUP, "ENOTSUP", "operation not supported"},
};

// Kept apart from the errors because the two kinds of number overlap: on Linux, 2 is both ENOENT
// and SIGINT. The caller therefore picks the table, and a number alone says nothing.
constexpr Description kSignals[] = {
    {KOB_SIGABRT, "SIGABRT", "SIGABRT"},
    {KOB_SIGFPE, "SIGFPE", "floating-point exception"},
    {KOB_SIGILL, "SIGILL", "illegal instruction"},
    {KOB_SIGSEGV, "SIGSEGV", "segmentation violation"},
    {KOB_SIGTERM, "SIGTERM", "software termination signal"},
    {KOB_SIGALRM, "SIGALRM", "alarm clock"},
    {KOB_SIGHUP, "SIGHUP", "hangup"},
    {KOB_SIGINT, "SIGINT", "interrupt"},
    {KOB_SIGKILL, "SIGKILL", "kill signal"},
    {KOB_SIGPIPE, "SIGPIPE", "write on pipe with no readers"},
    {KOB_SIGQUIT, "SIGQUIT", "quit signal"},
    {KOB_SIGUSR1, "SIGUSR1", "user-defined signal 1"},
    {KOB_SIGUSR2, "SIGUSR2", "user-defined signal 2"},
    {KOB_SIGTRAP, "SIGTRAP", "trace trap"},
    {KOB_SIGPROF, "SIGPROF", "profiling alarm"},
};

// Describe returns this row without comparing it, so its number is only a filler. The name is fit
// to show, while the missing message leaves the choice of text to Kob_ErrnoMsg.
constexpr Description kUnknownError = {0, "unknown error", nullptr};
// Both texts are filled in, because the signal queries return them as they are, with no second
// source and no test for null.
constexpr Description kUnknownSignal = {0, "unknown signal", "unknown signal"};

// One value for the whole process. It starts at zero, as static storage does, and changes only
// through Kob_SetErrno.
int currentError;

// The result refers into `table` or to `unknown` itself, not to a copy. The callers pass constants
// of static storage; a temporary passed as `unknown` would be gone before its name could be read.
const Description& Describe(int number, std::span<const Description> table, const Description& unknown) {
    for (const Description& row : table) {
        if (row.number == number) return row;
    }
    return unknown;
}

}  // namespace

int Kob_GetErrno() { return currentError; }
// Takes the number as it is. One that has no row is noticed only later, when a query falls back on
// kUnknownError.
void Kob_SetErrno(int error) { currentError = error; }

// Looks at the stored error, whereas Kob_ErrnoMsg describes the number it is given and ignores the
// stored one. For both to speak of the same error, the caller must pass Kob_GetErrno() to the
// latter.
const char* Kob_ErrnoId() { return Describe(currentError, kErrors, kUnknownError).name; }

const char* Kob_ErrnoMsg(int error) {
    const char* message = Describe(error, kErrors, kUnknownError).message;
    // Rows of kErrors all have a message, so KobpErrorText is asked only about numbers that the
    // table lacks.
    return message ? message : KobpErrorText(error);
}

// Never null: an unlisted number gives "unknown signal" here and from Kob_SignalMsg alike.
const char* Kob_SignalId(int signal) { return Describe(signal, kSignals, kUnknownSignal).name; }
const char* Kob_SignalMsg(int signal) { return Describe(signal, kSignals, kUnknownSignal).message; }
