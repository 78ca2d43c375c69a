// What takes a second filesystem, or a file that no script can make.
//
// The second filesystem is the volume "box:/", kept in a native directory. It cannot copy or rename, and the libraries
// that it loads are this file.
#include <cstdlib>
#include <fstream>

#include "base/kobDString.h"
#include "base/kobPlatform.h"
#include "fs/kobPath.h"
#include "tests/runner/kobInterpFixture.h"
#include "values/kobListObj.h"

namespace {

constexpr std::string_view kVolume = "box:/";
std::string boxDirectory;
int loadedLibraries;

// Maps a path on the volume to its native counterpart by cutting the five characters of kVolume
// off the normalized name: box:/d/e becomes boxDirectory + "/d/e". The path must be one that
// OwnsPath accepts, because substr throws when the name is shorter than the prefix.
ObjRef Backing(Kob_Obj* path) {
    std::string_view name = Str(Kob_FSGetNormalizedPath(nullptr, path));
    return ObjRef(NewString(boxDirectory + "/" + std::string(name.substr(kVolume.size()))));
}

// Answers 0 to claim a path and -1 to decline it. The test is on the normalized form, so a
// relative path belongs to the volume while the current directory is there. A path that cannot be
// normalized is declined.
int OwnsPath(Kob_Obj* path, void**) {
    Kob_Obj* normalized = Kob_FSGetNormalizedPath(nullptr, path);
    return normalized && Str(normalized).starts_with(kVolume) ? 0 : -1;
}

// Lets the native filesystem search the backing directory, then rebuilds each hit as directory
// plus the last part of its name, so that callers see box:/ paths and not the native ones. With a
// null pattern the question is about directory itself, and that object is the match.
int Match(Kob_Interp* interp, Kob_Obj* matches, Kob_Obj* directory, const char* pattern,
          const Kob_GlobTypeData* types) {
    // A search for mount points succeeds without adding matches, since nothing is mounted below
    // the volume.
    if (types && types->type == KOB_GLOB_TYPE_MOUNT) return KOB_OK;
    ObjRef found(NewList());
    int code = Kob_FSMatchInDirectory(interp, found, Backing(directory), pattern, types);
    for (Kob_Obj* path : ListElements(nullptr, found).value_or(ListView())) {
        ListAppend(matches,
                   pattern ? KobNewFSPathObj(directory, Str(KobPathPart(path, PathPortion::Tail))) : directory);
    }
    return code;
}

// Plays the symbol table of a loaded library. Only two names resolve, to a function that counts 2
// converters and one that names them by index. Any other name gives null, which is how the ICU
// test gets a function that is not available.
void* FindSymbol(Kob_Interp*, Kob_LoadHandle, const char* name) {
    // The unary plus turns the captureless lambda into a plain function pointer, which
    // reinterpret_cast needs.
    if (name == std::string_view("ucnv_countAvailable_70")) return reinterpret_cast<void*>(+[] { return 2; });
    if (name != std::string_view("ucnv_getAvailableName_70")) return nullptr;
    return reinterpret_cast<void*>(+[](int index) { return index == 0 ? "first" : "second"; });
}

// Loading checks only that the file is readable and ignores its contents, so an empty file will do
// as a library. The handle is allocated here and owned by its own unload callback, which deletes
// it and takes back the count in loadedLibraries.
int Load(Kob_Interp*, Kob_Obj* path, Kob_LoadHandle* handle, Kob_FSUnloadFileProc**, int) {
    if (Kob_FSAccess(path, KOB_R_OK) != 0) return KOB_ERROR;
    loadedLibraries++;
    *handle = new Kob_LoadedLibrary{nullptr, FindSymbol, [](Kob_LoadHandle library) {
                                        loadedLibraries--;
                                        delete library;
                                    }};
    return KOB_OK;
}

// Slots that are not named stay null. Besides copying and renaming, that includes removing a
// directory, so deleting box:/d/e is refused as unsupported while single files can be deleted. The
// callbacks that take a path hand the work to the native filesystem through Backing.
const Kob_Filesystem boxFilesystem = {
    .typeName = "box",
    .structureLength = sizeof(Kob_Filesystem),
    .version = KOB_FILESYSTEM_VERSION_1,
    .pathInFilesystemProc = OwnsPath,
    .statProc = [](Kob_Obj* path, Kob_StatBuf* status) { return Kob_FSStat(Backing(path), status); },
    .accessProc = [](Kob_Obj* path, int mode) { return Kob_FSAccess(Backing(path), mode); },
    .openFileChannelProc =
        [](Kob_Interp* interp, Kob_Obj* path, int flags, int permissions) {
            return KobpOpenFileChannel(interp, Backing(path), flags, permissions);
        },
    .matchInDirectoryProc = Match,
    .listVolumesProc = [] { return ObjRef(NewList({NewString(kVolume)})).release(); },
    .createDirectoryProc = [](Kob_Obj* path) { return Kob_FSCreateDirectory(Backing(path)); },
    .deleteFileProc = [](Kob_Obj* path) { return Kob_FSDeleteFile(Backing(path)); },
    .loadFileProc = Load,
};

class FilesystemTest : public InterpTest {
protected:
    FilesystemTest() {
        // The current directory becomes $top, so the tests can use short relative names both in
        // scripts and in std::ofstream.
        Eval("set old [pwd]; set top [file normalize [file tempdir]]; cd $top; file mkdir box");
        boxDirectory = Eval("file normalize box");
        // The address of boxDirectory is the client data that Kob_FSData must give back.
        Kob_FSRegister(&boxDirectory, &boxFilesystem);
    }
    ~FilesystemTest() override {
        // The script leaves $top before deleting it. One test has already unregistered the
        // filesystem by the time this runs, so the result of the second call is ignored.
        Eval("cd $old; file delete -force $top");
        Kob_FSUnregister(&boxFilesystem);
    }
};

TEST_F(FilesystemTest, PathsFindTheirOwnerAgainWhenTheListChanges) {
    EXPECT_EQ(Eval("set p box:/a//b; list [file system $p] [file separator $p] [file split $p] [file volumes]"),
              "box / {box:/ a b} {box:/ c:/}");
    EXPECT_EQ(Kob_FSData(&boxFilesystem), &boxDirectory);
    EXPECT_EQ(Kob_FSUnregister(&kobpNativeFilesystem), KOB_ERROR);
    EXPECT_EQ(Kob_FSUnregister(&boxFilesystem), KOB_OK);
    // The same value in p was resolved as a box path above. Once the filesystem is gone that
    // answer must be dropped: box:/ is no volume any more, so the name is an ordinary relative
    // path.
    EXPECT_EQ(Eval("list [file system $p] [file pathtype $p]"), "native relative");
}

TEST_F(FilesystemTest, RelativePathsFollowTheCurrentDirectory) {
    std::ofstream("box/inside") << "x";
    EXPECT_EQ(Eval("set p inside; file exists $p"), "0");
    // The value in p does not change, only the directory it is relative to, so an earlier answer
    // must not be reused after cd.
    EXPECT_EQ(Eval("cd box:/; list [pwd] [file exists $p] [file system $p] [glob *]"), "box:/ 1 box inside");
    EXPECT_EQ(Eval("cd $top; file system $p"), "native");
}

TEST_F(FilesystemTest, FilesAndTreesMoveBetweenFilesystems) {
    ASSERT_EQ(Kob_Init(interp), KOB_OK) << Result();
    Eval("file mkdir d/e");
    // The three bytes include a carriage return and a line feed. A size of 3 after each move shows
    // that no line end was translated on the way, which would have changed it.
    std::ofstream("d/e/.f") << "a\r\n";
    EXPECT_EQ(Eval("file rename d box:/; list [file exists d] [file size box:/d/e/.f]"), "0 3");
    EXPECT_EQ(Eval("file rename box:/d/e/.f g; list [file exists box:/d/e/.f] [file size g]"), "0 3");
    EXPECT_EQ(Eval("file copy g box:/no/g", KOB_ERROR),
              "error copying \"g\" to \"box:/no/g\": no such file or directory");
    // The directory is empty by now, as .f was moved out, so the refusal comes from the volume and
    // not from the contents.
    EXPECT_EQ(Eval("file delete box:/d/e", KOB_ERROR), "error deleting \"box:/d/e\": operation not supported");
}

TEST_F(FilesystemTest, IcuCommandsComeAndGoWithTheirLibrary) {
    // The 70 in the file name matches the suffix of the two symbols that FindSymbol knows.
    std::ofstream("box/libicuuc.so.70").close();
    // The second loadIcu must not load the library again, which the count of 1 below confirms.
    Eval("cd box:/; ::kob::unsupported::loadIcu; ::kob::unsupported::loadIcu");
    EXPECT_EQ(Eval("namespace eval ::kob::unsupported::icu {list [converters] [info commands detect]}"),
              "{first second} {}");
    EXPECT_EQ(Eval("::kob::unsupported::icu::aliases x", KOB_ERROR), "ICU function not available");
    EXPECT_EQ(loadedLibraries, 1);
    // The namespace holds the library: deleting it must run the unload callback and bring the
    // count back to 0.
    Eval("namespace delete ::kob::unsupported::icu");
    EXPECT_EQ(loadedLibraries, 0);
}

TEST_F(FilesystemTest, ABackslashInAHostEntryLeadsNowhere) {
    Eval("file mkdir d");
    std::ofstream("keep") << "x";
    // The file's name is literally ..\keep, inside d. If the backslash were taken as a separator,
    // d/..\keep would mean the file keep beside d, and deleting the tree d would delete that file.
    // The final size of 1 shows that keep survived.
    std::ofstream("d/..\\keep").close();
    EXPECT_EQ(Eval("glob d/* d/.?*?"), "");
    EXPECT_EQ(Eval("file copy d e; file delete -force d e; list [file exists d] [file size keep]"), "0 1");
}

TEST_F(FilesystemTest, StringFormsOfThePathFunctions) {
    Kob_Size count;
    const char** parts;
    // The path splits into three parts, so parts[3] is the null that ends the array. One Kob_Free
    // releases the array and its strings together.
    Kob_SplitPath("C:\\a\\d:b", &count, &parts);
    // The join appends to what the buffer already holds, hence the leading "=" in the expected
    // text.
    DString joined("=");
    EXPECT_STREQ(Kob_JoinPath(count, parts, joined), "=C:/a/d:b");
    EXPECT_EQ(parts[3], nullptr);
    Kob_Free(parts);

    Kob_StatBuf status;
    std::ofstream("f") << std::string(1025, 'x');
    ASSERT_EQ(Kob_Stat("f", &status), 0);
    // The 1025 bytes fill one block of 1024 and start another, so rounding up gives 2.
    EXPECT_EQ(Kob_GetBlocksFromStat(&status), 2u);
    EXPECT_EQ(Kob_Access("", KOB_F_OK), -1);
    EXPECT_EQ(Kob_GetErrno(), 22);
    EXPECT_TRUE(Kob_FSEqualPaths(ObjRef(NewString("f")), ObjRef(NewString("box/../f"))));
}

TEST_F(InterpTest, ThereAreNoArchivesAndNoCompression) {
    using Refusal = int (*)(Kob_Interp*);
    const std::pair<Refusal, const char*> refusals[] = {
        {[](Kob_Interp* i) { return Kob_ZipfsMount(i, "a.zip", "/a", nullptr); },
         "no zlib available KOB ZIPFS NO_ZLIB"},
        {[](Kob_Interp* i) { return Kob_ZipfsMountBuffer(i, "", 0, "/a", 1); }, "no zlib available KOB ZIPFS NO_ZLIB"},
        {[](Kob_Interp* i) { return Kob_ZipfsUnmount(i, "/a"); }, "no zlib available KOB ZIPFS NO_ZLIB"},
        {[](Kob_Interp* i) { return Kob_ZlibStreamInit(i, 1, 1, 9, nullptr, nullptr); },
         "unimplemented KOB UNIMPLEMENTED"},
        {[](Kob_Interp* i) { return Kob_ZlibDeflate(i, 1, nullptr, 9, nullptr); }, "unimplemented KOB UNIMPLEMENTED"},
    };
    for (auto [refusal, expected] : refusals) {
        // Clears the message of the previous round, so that each refusal must supply its own.
        Kob_ResetResult(interp);
        // Without an interpreter there is nowhere to leave a message, yet the call must still fail
        // in the normal way.
        EXPECT_EQ(refusal(nullptr), KOB_ERROR);
        EXPECT_EQ(refusal(interp), KOB_ERROR);
        std::string message = Result();
        // code points into this dictionary, so options has to stay alive until the comparison
        // below is done.
        ObjRef options(Kob_GetReturnOptions(interp, KOB_ERROR));
        Kob_Obj* code = nullptr;
        Kob_DictObjGet(nullptr, options, ObjRef(NewString("-errorcode")), &code);
        EXPECT_EQ(message + " " + std::string(code ? Str(code) : ""), expected);
    }
    EXPECT_EQ(Kob_ZipfsLibraryPath(), nullptr);
    EXPECT_EQ(Kob_ZipfsAppHook(nullptr, nullptr), nullptr);
    EXPECT_EQ(Kob_ZlibStreamEof(nullptr), 1);
}

TEST_F(InterpTest, PutEnvShowsInTheArray) {
    // Only the first equals sign separates name from value, so the value is a=b. The array and the
    // process environment follow each other both ways: the script sees the C call, and getenv sees
    // the script's unset.
    Kob_PutEnv("KOB_PUT=a=b");
    EXPECT_EQ(Eval("set env(KOB_PUT)"), "a=b");
    EXPECT_STREQ(std::getenv("KOB_PUT"), "a=b");
    Eval("unset env(KOB_PUT)");
    EXPECT_EQ(std::getenv("KOB_PUT"), nullptr);
}

TEST(PosixNames, UnknownNumbersStillHaveWords) {
    Kob_SetErrno(85);
    EXPECT_STREQ(Kob_ErrnoId(), "EDEADLOCK");
    Kob_SetErrno(600);
    EXPECT_STREQ(Kob_ErrnoId(), "unknown error");
    // An unknown number has one fixed name, but its message includes the number.
    EXPECT_STREQ(Kob_ErrnoMsg(600), "Unknown error: 600");
    EXPECT_STREQ(Kob_SignalId(297), "SIGPIPE");
    EXPECT_STREQ(Kob_SignalMsg(301), "unknown signal");
}

}  // namespace
