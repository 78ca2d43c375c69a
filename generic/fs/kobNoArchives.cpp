// The public interface has room for mounted archives and for compression. This build has neither.
#include "fs/kobPath.h"
#include "values/kobOutcome.h"

namespace {

// The mount and unmount calls all end here, so a script sees one error code and message for them.
int FailNoArchives(Kob_Interp* interp) { return Fail(interp, {"KOB", "ZIPFS", "NO_ZLIB"}, "no zlib available"); }
int FailNoCompression(Kob_Interp* interp) { return Fail(interp, {"KOB", "UNIMPLEMENTED"}, "unimplemented"); }

}  // namespace

const char* Kob_ZipfsAppHook(int*, char***) { return nullptr; }
int Kob_ZipfsMount(Kob_Interp* interp, const char*, const char*, const char*) { return FailNoArchives(interp); }
int Kob_ZipfsMountBuffer(Kob_Interp* interp, const void*, size_t, const char*, int) { return FailNoArchives(interp); }
int Kob_ZipfsUnmount(Kob_Interp* interp, const char*) { return FailNoArchives(interp); }
Kob_Obj* Kob_ZipfsLibraryPath() { return nullptr; }
// With false for any path, a caller goes on to treat it as an ordinary one.
int KobIsZipfsPath(const char*) { return false; }

int Kob_ZlibDeflate(Kob_Interp* interp, int, Kob_Obj*, int, Kob_Obj*) { return FailNoCompression(interp); }
int Kob_ZlibInflate(Kob_Interp* interp, int, Kob_Obj*, Kob_Size, Kob_Obj*) { return FailNoCompression(interp); }
// Both checksums are 0 whatever the bytes or the starting value, so equal results say nothing
// about equal data.
uint32_t Kob_ZlibCRC32(uint32_t, const unsigned char*, Kob_Size) { return 0; }
uint32_t Kob_ZlibAdler32(uint32_t, const unsigned char*, Kob_Size) { return 0; }

// The stream handle is not written, so the caller's variable keeps whatever it held.
int Kob_ZlibStreamInit(Kob_Interp* interp, int, int, int, Kob_Obj*, Kob_ZlibStream*) {
    return FailNoCompression(interp);
}
Kob_Obj* Kob_ZlibStreamGetCommandName(Kob_ZlibStream) { return nullptr; }
// The end is reported at once, which stops a loop that reads until then.
int Kob_ZlibStreamEof(Kob_ZlibStream) { return true; }
int Kob_ZlibStreamChecksum(Kob_ZlibStream) { return 0; }
int Kob_ZlibStreamPut(Kob_ZlibStream, Kob_Obj*, int) { return KOB_OK; }
// Success here means only that nothing was done: the output value gets no bytes.
int Kob_ZlibStreamGet(Kob_ZlibStream, Kob_Obj*, Kob_Size) { return KOB_OK; }
int Kob_ZlibStreamClose(Kob_ZlibStream) { return KOB_OK; }
int Kob_ZlibStreamReset(Kob_ZlibStream) { return KOB_OK; }
void Kob_ZlibStreamSetCompressionDictionary(Kob_ZlibStream, Kob_Obj*) {}
