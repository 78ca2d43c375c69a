// The encoding search path, and finding and reading the files on it.
#include "encoding/kobEncodingFiles.h"

#include "base/kobAlloc.h"
#include "base/kobPlatform.h"
#include "encoding/kobEncoding.h"
#include "encoding/kobEscapeEncoding.h"
#include "encoding/kobTableEncoding.h"
#include "values/kobDictObj.h"
#include "values/kobListObj.h"
#include "values/kobProcessGlobal.h"

namespace {

// Finds the file of an encoding on the search path, reads it as UTF-8 and passes its text to the
// loader chosen by the first letter of its first line that is no comment. Two process-global
// values are shared here: the search path, which has an initialiser based on the library path, and
// a map from names to directories. Loading updates one entry of the map and listing replaces it
// whole; it only changes the order in which directories are tried.
constexpr std::string_view kExtension = ".enc";

// A value that is no list gives no directories. The vector holds references of its own, so the
// elements outlast a change of the path.
std::vector<ObjRef> Directories(Kob_Obj* list) {
    ListView elements = ListElements(nullptr, list).value_or(ListView());
    return {elements.begin(), elements.end()};
}

ObjRef PathIn(Kob_Obj* directory, std::string_view name) {
    ObjRef parts(NewList({directory, NewString(name)}));
    return ObjRef(Kob_FSJoinPath(parts, -1));
}

ProcessGlobalValue libraryPath{.proc = KobpInitLibraryPath};

// A folder named relative to the working directory is passed over: whoever can write there would decide how every name
// and file is read.
void InitializeEncodingSearchPath(char** text, Kob_Size* length, Kob_Encoding* encoding) {
    ObjRef found(NewObj());
    for (const ObjRef& library : Directories(KobGetProcessGlobalValue(&libraryPath))) {
        if (Kob_FSGetPathType(library) != KOB_PATH_ABSOLUTE) continue;
        ObjRef directory = PathIn(library, "encoding");
        Kob_StatBuf status;
        // Libraries without such a folder are left out: /opt/kob counts only if /opt/kob/encoding
        // is a directory.
        if (Kob_FSStat(directory, &status) == 0 && (status.mode & KOB_S_IFMT) == KOB_S_IFDIR) {
            ListAppend(found, directory);
        }
    }
    KobInitProcessGlobalText(Str(found), text, length, encoding);
}

ProcessGlobalValue encodingSearchPath{.proc = InitializeEncodingSearchPath};

// A dictionary of the directory in which each encoding's file was last seen.
ProcessGlobalValue encodingFileMap;

// Without an interpreter a failed attempt leaves no message, as the next directory may well have
// the file.
Kob_Channel OpenIn(Kob_Obj* directory, const char* name) {
    return Kob_FSOpenFileChannel(nullptr, PathIn(directory, std::string(name).append(kExtension)), "r", 0);
}

Kob_Channel OpenEncodingFile(const char* name) {
    if (strpbrk(name, "/\\:")) return nullptr;  // it would lead out of the search path

    std::vector<ObjRef> directories = Directories(Kob_GetEncodingSearchPath());
    // Changes are made to a duplicate, since the stored value may be in use elsewhere.
    ObjRef fileMap(Kob_DuplicateObj(KobGetProcessGlobalValue(&encodingFileMap)));
    if (!GetDictFromObj(nullptr, fileMap)) fileMap = NewDict();
    Kob_Obj* lastSeen = DictGet(fileMap, name);
    // Moves the remembered directory to the front and keeps the others in order: A B C with C
    // remembered is tried as C A B. This has to come before the removal below, because lastSeen
    // belongs to the map.
    std::stable_partition(directories.begin(), directories.end(),
                          [&](const ObjRef& directory) { return lastSeen && Str(directory) == Str(lastSeen); });

    Kob_Channel channel = nullptr;
    // The entry returns only if a directory really opens the file, so a name that has vanished is
    // forgotten.
    DictRemove(fileMap, name);
    for (const ObjRef& directory : directories) {
        channel = OpenIn(directory, name);
        if (!channel) continue;
        DictPut(fileMap, name, directory);
        break;
    }
    KobSetProcessGlobalValue(&encodingFileMap, fileMap);
    return channel;
}

// Empty when the file cannot be read.
ObjRef ReadAndClose(Kob_Channel channel) {
    ObjRef text(NewObj());
    Kob_SetChannelOption(nullptr, channel, "-encoding", "utf-8");
    // Text read before an error is discarded, and the empty rest is then rejected as an invalid
    // file.
    if (Kob_ReadChars(channel, text, -1, 0) < 0) text = NewObj();
    Kob_CloseEx(nullptr, channel, 0);
    return text;
}

Kob_Encoding ParseEncodingFile(const char* name, std::string_view text) {
    std::string_view line = TakeLine(text);
    while (line.starts_with('#')) line = TakeLine(text);
    // Only the first letter of the line counts. TakeLine has moved `text` past that line, so the
    // loaders begin with the one after it. At the end of the text the line is empty, which ends
    // the loop above and gives null here.
    switch (line.empty() ? '\0' : line[0]) {
        case 'S': return LoadTableEncoding(name, TableKind::SingleByte, text);
        case 'D': return LoadTableEncoding(name, TableKind::DoubleByte, text);
        case 'M': return LoadTableEncoding(name, TableKind::MultiByte, text);
        case 'E': return LoadEscapeEncoding(name, text);
        default: return nullptr;
    }
}

}  // namespace

Kob_Obj* Kob_GetEncodingSearchPath() { return KobGetProcessGlobalValue(&encodingSearchPath); }

// Checks only that the value is a list, not that the directories exist. The map can stay as it is,
// because a remembered directory that is no longer on the path matches nothing.
int Kob_SetEncodingSearchPath(Kob_Obj* directories) {
    Kob_Size count;
    if (Kob_ListObjLength(nullptr, directories, &count) != KOB_OK) return KOB_ERROR;
    KobSetProcessGlobalValue(&encodingSearchPath, directories);
    return KOB_OK;
}

Kob_Encoding LoadEncodingFile(Kob_Interp* interp, const char* name) {
    Kob_Channel channel = OpenEncodingFile(name);
    if (!channel) return Fail(interp, {"KOB", "LOOKUP", "ENCODING", name}, "unknown encoding \"%s\"", name);
    // The temporary that owns the text lives to the end of this statement, so the view stays valid
    // throughout parsing.
    Kob_Encoding encoding = ParseEncodingFile(name, Str(ReadAndClose(channel)));
    if (!encoding) return Fail(interp, {"KOB", "LOOKUP", "ENCODING", name}, "invalid encoding file \"%s\"", name);
    return encoding;
}

std::vector<std::string> KobListEncodingFiles() {
    std::vector<std::string> names;
    std::vector<ObjRef> directories = Directories(Kob_GetEncodingSearchPath());
    std::reverse(directories.begin(), directories.end());  // so that the first directory has the last word in the map

    ObjRef fileMap(NewDict());
    for (const ObjRef& directory : directories) {
        ObjRef matches(NewObj());
        if (Kob_FSMatchInDirectory(nullptr, matches, directory, "*.enc", nullptr) != KOB_OK) continue;
        auto files = ListElements(nullptr, matches);
        for (Kob_Obj* file : *files) {
            std::string_view name = Str(file);
            // The pattern guarantees the extension, so there is enough to remove:
            // /opt/encoding/abc.enc becomes abc.
            name.remove_suffix(kExtension.size());
            names.emplace_back(name.substr(name.find_last_of("/\\:") + 1));
            DictPut(fileMap, names.back(), directory);
        }
    }
    KobSetProcessGlobalValue(&encodingFileMap, fileMap);
    return names;
}
