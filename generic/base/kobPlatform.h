// What the generic layers ask of the platform. The definitions are in dos/; failures set errno (Kob_GetErrno).
#pragma once

#include "base/kobCommon.h"

// Start-up

// Once for the process: the standard descriptors, signals and the locale.
void KobpInitPlatform();
// Makes the system encoding the one that the code page or the locale asks for, if that can be found.
void KobpSetInitialEncodings();
// Works out the program's full name from the first word of its command line, which may be null.
void KobpFindExecutable(const char* argv0);
// The list of directories that may hold the script library, as the initialiser of a process-global value.
void KobpInitLibraryPath(char** text, Kob_Size* length, Kob_Encoding* encoding);
// Sets kob_pkgPath and the platform's elements of kob_platform.
void KobpSetVariables(Kob_Interp* interp);

// The platform's own words for an error number that has no name.
const char* KobpErrorText(int error);

// Time and the machine

// Microseconds since the epoch, through the hook; a click is one of them. The seconds bypass the hook.
Kob_WideInt KobpGetMicroseconds();
Kob_WideInt KobpClickCount();
Kob_WideInt KobpGetSeconds();

// Between UTC and the wall clock of a zone, given as the TZ variable would give it (null: the zone of the machine).
std::optional<int64_t> KobpUtcToLocal(const char* zone, int64_t seconds);
std::optional<int64_t> KobpLocalToUtc(const char* zone, int64_t local);
// How long to wait in reality for an interval to pass.
Kob_Time KobpScaleTime(Kob_Time interval);

// Fills in EAX, EBX, ECX and EDX as the processor's identification instruction leaves them.
int KobpCpuId(uint32_t leaf, uint32_t registers[4]);
// The lowest address that the machine stack may grow to.
uintptr_t KobpStackLimit();

// There is one thread: ending it ends the process, and the public thread entries only succeed or fail.
[[noreturn]] void KobpThreadExit(int status);
int KobpThreadStubOk();
int KobpThreadStubError();

// The notifier: what the hooks of Kob_SetNotifier default to

void* KobpInitNotifier();
void KobpCreateFileHandler(int descriptor, int mask, Kob_FileProc* proc, void* clientData);
void KobpDeleteFileHandler(int descriptor);
int KobpWaitForEvent(const Kob_Time* interval);
inline void KobpFinalizeNotifier(void*) {}
inline void KobpSetTimer(const Kob_Time*) {}
inline void KobpAlertNotifier(void*) {}
inline void KobpServiceModeHook(int) {}

// Waits for one descriptor outside the event loop, for ever when the milliseconds are negative. Answers what is ready.
int KobpWaitForFile(int descriptor, int mask, int timeout);

// The environment and the user

// The null-terminated array of "name=value" strings, in the system encoding. It may be replaced by another.
char**& KobpEnvironment();
// The index of a variable's entry and the length of its name; or -1 and the number of entries.
Kob_Size KobpFindVariable(const char* name, Kob_Size* length);
// Initialises `home` with the home directory of a user and returns its text, or null.
const char* KobpGetUserHome(const char* user, Kob_DString* home);
uint32_t KobpEffectiveUserId();

// Files

// How paths are written: with slashes only, or with drives and either kind of slash.
enum { KOB_PLATFORM_UNIX = 0, KOB_PLATFORM_DOS = 2 };
int* KobGetPlatform();

// The filesystem that owns every path that no other wants. Its rep is a string in the system encoding.
extern const Kob_Filesystem kobpNativeFilesystem;
int DoDeleteFile(const char* nativeName);

// Makes a file named after `base`, in `directory`; both may be null, and the extension is not used. The file's name is
// stored in the unshared `name`; without one it is deleted at once. The results are a descriptor or -1, a read-write
// channel or null, and a new value or null.
int KobpOpenTemporaryFile(Kob_Obj* directory, Kob_Obj* base, Kob_Obj* extension, Kob_Obj* name);
Kob_Channel KobpOpenTemporaryFileChannel(Kob_Obj* directory, Kob_Obj* base, Kob_Obj* extension, Kob_Obj* name);
Kob_Obj* KobpCreateTemporaryDirectory(Kob_Obj* directory, Kob_Obj* base);

// The native filesystem's procedures that the interface tables offer; the others are in dos/kobDosFilesystem.h.
int KobpStat(Kob_Obj* path, Kob_StatBuf* status);
int KobpAccess(Kob_Obj* path, int mode);
// Initialises `cwd` with the current directory as the platform has it, and returns its text; or null.
const char* KobpGetCwd(Kob_Interp* interp, Kob_DString* cwd);
// Changing files. These fail with 1, since -1 would ask the caller to try another way.
int KobpCreateDirectory(Kob_Obj* path);
int KobpRemoveDirectory(Kob_Obj* path, int recursive, Kob_Obj** errorPath);
int KobpDeleteFile(Kob_Obj* path);
int KobpRenameFile(Kob_Obj* source, Kob_Obj* target);
int KobpCopyFile(Kob_Obj* source, Kob_Obj* target);
int KobpCopyDirectory(Kob_Obj* source, Kob_Obj* target, Kob_Obj** errorPath);
int KobpCopyRegularFile(const char* source, const char* target, const Kob_StatBuf* status, int dontCopyAttributes);

// Channels

Kob_Channel KobpOpenFileChannel(Kob_Interp* interp, Kob_Obj* path, int openFlags, int permissions);
// The channel on a standard descriptor, or null when that is closed.
Kob_Channel KobGetDefaultStdChannel(int kind);
// The mode is KOB_MODE_BLOCKING or KOB_MODE_NONBLOCKING. Returns -1 on failure.
int KobpSetBlockingMode(int fd, int mode);

// A new value with the name of a temporary file that does not exist, or null.
Kob_Obj* KobpTempFileName();
Kob_Obj* KobpTempFileNameOrError(Kob_Interp* interp);

// Reads a port number, or the name of a service of the protocol.
int KobSockGetPort(Kob_Interp* interp, const char* text, const char* protocol, int* port);
Kob_Channel KobpMakeTcpClientChannelMode(void* descriptor, int mode);
// Raises the socket's send and receive buffers to at least that size, if they are smaller. Errors are ignored.
void KobSockEnsureMinBuffers(int socket, int size);

// Child programs

// A descriptor plus one, so that 0 can stand for no file, which is also what a failure returns.
using PlatformFile = int;

// The channel's own file, which stays the channel's; 0 when there is no channel or it has no such file.
PlatformFile KobpMakeFile(Kob_Channel channel, int direction);
PlatformFile KobpOpenFile(const char* name, int openFlags);
// A file without a name that holds the text, if any, and is positioned at its start.
PlatformFile KobpCreateTempFile(const char* text);
// Returns 1, or 0 on failure.
int KobpCreatePipe(PlatformFile* readEnd, PlatformFile* writeEnd);
// The standard descriptors stay open. Returns -1 on failure.
int KobpCloseFile(PlatformFile file);

// A stream without a file is that of the standard channel.
int KobpCreateProcess(Kob_Interp* interp, Kob_Size argc, const char* const argv[], PlatformFile input,
                      PlatformFile output, PlatformFile errors, Kob_Pid* pid);

// Returns the pid, 0 when kWaitNoHang is given and the child still runs, or -1.
inline constexpr int kWaitNoHang = 1;
Kob_Pid KobpWaitForPid(Kob_Pid pid, int* status, int options);
constexpr int ExitCodeOf(int status) { return status & 0xFF; }
constexpr int SignalOf(int status) { return (status >> 8) & 0x3FF; }

// The channel takes over the files, and the array, which comes from Kob_Alloc.
Kob_Channel KobpCreateCommandChannel(PlatformFile readFile, PlatformFile writeFile, PlatformFile errorFile,
                                     Kob_Size numPids, Kob_Pid* pids);
// A new list of the processes behind a channel, empty unless that is a pipeline.
Kob_Obj* KobpListChannelPids(Kob_Channel channel);
// Leaves that list as the result, and detaches them.
void KobGetAndDetachPids(Kob_Interp* interp, Kob_Channel channel);
Kob_Pid KobpGetPid();

// Has the command interpreter run a line, and waits for it. False when the line cannot be handed over.
bool KobpRunCommandLine(Kob_Interp* interp, std::string_view line);
