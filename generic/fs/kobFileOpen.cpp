// Access modes, opening a channel on a path, and copying a file through two channels.
#include <cstring>

#include "base/kobAlloc.h"
#include "channel/kobIOCopy.h"
#include "fs/kobFileIO.h"
#include "values/kobPosixError.h"

namespace {

struct OpenMode {
    int openFlags = 0;
    int modeFlags = 0;
};

// "r", "w" or "a", then "+" or "b" or both.
std::optional<OpenMode> ParseShortMode(std::string_view text) {
    OpenMode mode;
    switch (text[0]) {
        case 'r': mode = {KOB_O_RDONLY}; break;
        case 'w': mode = {KOB_O_WRONLY | KOB_O_CREAT | KOB_O_TRUNC}; break;
        case 'a': mode = {KOB_O_WRONLY | KOB_O_CREAT | KOB_O_APPEND, kOpenAtEnd}; break;
        default: return std::nullopt;
    }
    std::string_view extras = text.substr(1);
    bool isBoth = extras == "+b" || extras == "b+";
    if (!isBoth && extras != "+" && extras != "b" && !extras.empty()) return std::nullopt;
    if (isBoth || extras == "+") mode.openFlags = (mode.openFlags & ~(KOB_O_ACCMODE | KOB_O_APPEND)) | KOB_O_RDWR;
    if (isBoth || extras == "b") mode.modeFlags |= kOpenBinary;
    return mode;
}

struct ModeWord {
    const char* name;
    OpenMode mode;
    bool isAccess = false;
};

constexpr ModeWord kModeWords[] = {
    {"APPEND", {KOB_O_APPEND, kOpenAtEnd}},
    {"BINARY", {0, kOpenBinary}},
    {"CREAT", {KOB_O_CREAT}},
    {"EXCL", {KOB_O_EXCL}},
    {"NOCTTY", {KOB_O_NOCTTY}},
    {"NONBLOCK", {KOB_O_NONBLOCK}},
    {"RDONLY", {KOB_O_RDONLY}, true},
    {"RDWR", {KOB_O_RDWR}, true},
    {"TRUNC", {KOB_O_TRUNC}},
    {"WRONLY", {KOB_O_WRONLY}, true},
};

// Adds one word of the list form to what the words before it have made.
int AddModeWord(Kob_Interp* interp, const char* name, ModeWord& sum) {
    for (const ModeWord& word : kModeWords) {
        if (strcmp(word.name, name) != 0) continue;
        if (word.isAccess && sum.isAccess) {
            return Fail(interp, "invalid access mode \"%s\": modes RDONLY, RDWR, and WRONLY cannot be combined", name);
        }
        if ((word.mode.openFlags & sum.mode.openFlags) || (word.mode.modeFlags & sum.mode.modeFlags)) {
            return Fail(interp, "access mode \"%s\" repeated", name);
        }
        sum.mode.openFlags |= word.mode.openFlags;
        sum.mode.modeFlags |= word.mode.modeFlags;
        sum.isAccess |= word.isAccess;
        return KOB_OK;
    }
    return Fail(interp,
                "invalid access mode \"%s\": must be APPEND, BINARY, CREAT, EXCL, NOCTTY, NONBLOCK, RDONLY, RDWR, "
                "TRUNC, or WRONLY",
                name);
}

int AddModeWords(Kob_Interp* interp, const char* list, ModeWord& sum) {
    Kob_Size count;
    const char** words;
    if (Kob_SplitList(interp, list, &count, &words) != KOB_OK) return KOB_ERROR;
    HeapBlock<const char*> owner(words);
    for (const char* word : std::span(words, count)) {
        if (AddModeWord(interp, word, sum) != KOB_OK) return KOB_ERROR;
    }
    return KOB_OK;
}

std::optional<OpenMode> ParseMode(Kob_Interp* interp, const char* text) {
    if (*text >= 'a' && *text <= 'z') {
        if (auto mode = ParseShortMode(text)) return mode;
        return Fail(interp, {"KOB", "OPENMODE", "INVALID"}, "illegal access mode \"%s\"", text);
    }

    ModeWord sum = {};
    if (AddModeWords(interp, text, sum) != KOB_OK) {
        if (!interp) return std::nullopt;
        AddErrorLine(interp, "while processing open access modes \"%s\"", text);
        SetErrorCode(interp, {"KOB", "OPENMODE", "INVALID"});
        return std::nullopt;
    }
    if (!sum.isAccess) return Fail(interp, "access mode must include either RDONLY, RDWR, or WRONLY");
    return sum.mode;
}

// Closes a channel after a failure, whose reason it must not hide.
void CloseQuietly(Kob_Channel channel) {
    SavedErrno saved;
    Kob_CloseEx(nullptr, channel, 0);
}

int CopyAndClose(Kob_Interp* interp, Kob_Channel input, Kob_Obj* target) {
    ScopeExit closingInput([input] { CloseQuietly(input); });
    Kob_Channel output = Kob_FSOpenFileChannel(interp, target, "wb", 0666);
    if (!output) return KOB_ERROR;
    if (KobCopyChannel(interp, input, output, -1, nullptr) == KOB_OK) return Kob_CloseEx(interp, output, 0);
    CloseQuietly(output);
    return KOB_ERROR;
}

}  // namespace

int KobGetOpenMode(Kob_Interp* interp, const char* mode, int* modeFlags) {
    OpenMode parsed = ParseMode(interp, mode).value_or(OpenMode{-1, 0});
    *modeFlags = parsed.modeFlags;
    return parsed.openFlags;
}

Kob_Channel Kob_FSOpenFileChannel(Kob_Interp* interp, Kob_Obj* path, const char* modeText, int permissions) {
    const Kob_Filesystem* owner = Kob_FSGetFileSystemForPath(path);
    if (!owner || !owner->openFileChannelProc) {
        Kob_SetErrno(KOB_ENOENT);
        return FailPosix(interp, "couldn't open \"%s\"", path);
    }
    auto mode = ParseMode(interp, modeText);
    Kob_Channel channel = mode ? owner->openFileChannelProc(interp, path, mode->openFlags, permissions) : nullptr;
    if (!channel) return nullptr;

    if ((mode->modeFlags & kOpenAtEnd) && Kob_Seek(channel, 0, KOB_SEEK_END) < 0) {
        CloseQuietly(channel);
        return FailPosix(interp, "could not seek to end of file while opening \"%s\"", path);
    }
    if (mode->modeFlags & kOpenBinary) Kob_SetChannelOption(interp, channel, "-translation", "binary");
    return channel;
}

Kob_Channel Kob_OpenFileChannel(Kob_Interp* interp, const char* path, const char* mode, int permissions) {
    return Kob_FSOpenFileChannel(interp, ObjRef(NewString(path)), mode, permissions);
}

// The source is opened first, so that one which cannot be read does not cost the target its contents.
int KobCopyAcrossFilesystems(Kob_Interp* interp, Kob_Obj* source, Kob_Obj* target) {
    Kob_Channel input = Kob_FSOpenFileChannel(interp, source, "rb", 0666);
    if (!input || CopyAndClose(interp, input, target) != KOB_OK) return KOB_ERROR;

    Kob_StatBuf status;
    if (Kob_FSLstat(source, &status) == 0) {
        Kob_FileTimes times = {status.accessTime, status.modificationTime};
        Kob_FSUtime(target, &times);
    }
    return KOB_OK;
}
