// Finding a path's root, and taking apart and putting together what follows it.
#include "fs/kobPathText.h"

#include <algorithm>

#include "base/kobPlatform.h"
#include "fs/kobFilesystem.h"
#include "values/kobListObj.h"

namespace {

// An index past the end gives false, which lets callers probe fixed positions without checking the
// length.
bool SeparatorAt(std::string_view path, size_t at) { return at < path.size() && IsPathSeparator(path[at]); }

size_t SkipSeparators(std::string_view path, size_t at) {
    while (SeparatorAt(path, at)) at++;
    return at;
}

size_t SkipComponent(std::string_view path, size_t at) {
    while (at < path.size() && !IsPathSeparator(path[at])) at++;
    return at;
}

// Case is ignored. "nul", "COM1" and "com1:" match, while "com10" fails because its fifth
// character is not a colon.
bool IsDeviceName(std::string_view path) {
    if (path.size() < 3 || path.size() > 5) return false;
    char letters[3];
    std::transform(path.begin(), path.begin() + 3, letters, AsciiToLower);
    std::string_view stem(letters, 3), rest = path.substr(3);
    if (rest.empty()) return stem == "con" || stem == "prn" || stem == "nul" || stem == "aux";
    return (stem == "com" || stem == "lpt") && rest[0] >= '1' && rest[0] <= '9' && (rest.size() == 1 || rest[1] == ':');
}

// The canonical spelling of the prefix that marks an extended path; it has the same length as the written one.
std::string_view ExtendedPrefix(std::string_view path) {
    // The separator found at index 3 proves that there are at least four characters, so the substr
    // below cannot throw.
    if (!SeparatorAt(path, 0) || !SeparatorAt(path, 1) || !SeparatorAt(path, 3) || path[2] != '?') return "";
    return path.substr(4, 3) == "UNC" && SeparatorAt(path, 7) ? "//?/UNC/" : "//?/";
}

// For a path that starts with two separators. Without a share it is no network name after all.
PathRoot NetworkRoot(std::string_view path) {
    size_t host = SkipSeparators(path, 2), hostEnd = SkipComponent(path, host);
    // "//host" and "//host/" both end here. Only the two separators count as root, and "host" is
    // left as an ordinary component.
    if (hostEnd + 1 >= path.size()) return {KOB_PATH_VOLUME_RELATIVE, 2, "/"};

    // For "//host/share/dir" the host spans 2 to 6 and the share 7 to 12. The root text is
    // "//host/share" and its length 13, so the rest starts at "dir".
    size_t share = SkipSeparators(path, hostEnd), shareEnd = SkipComponent(path, share);
    std::string text = StrFormat("//%s/%s", path.substr(host, hostEnd - host), path.substr(share, shareEnd - share));
    return {KOB_PATH_ABSOLUTE, SkipSeparators(path, shareEnd), std::move(text)};
}

PathRoot PlainRoot(std::string_view path) {
    if (SeparatorAt(path, 0))
        return SeparatorAt(path, 1) ? NetworkRoot(path) : PathRoot{KOB_PATH_VOLUME_RELATIVE, 1, "/"};
    if (path.size() >= 2 && path[1] == ':') {
        if (!SeparatorAt(path, 2)) return {KOB_PATH_VOLUME_RELATIVE, 2, {path[0], ':'}};
        return {KOB_PATH_ABSOLUTE, SkipSeparators(path, 2), {path[0], ':', '/'}};
    }
    return IsDeviceName(path) ? PathRoot{KOB_PATH_ABSOLUTE, path.size(), std::string(path)} : PathRoot{};
}

// A split writes "./" in front of a component that looks like a drive; behind something else it is not needed.
std::string_view WithoutDriveGuard(std::string_view text) {
    return text.starts_with("./") && StartsWithDrive(text.substr(2)) ? text.substr(2) : text;
}

void AppendComponents(std::string& path, std::string_view text, const Separators& separators, char separator) {
    // The first component gets no separator, so the caller must already have ended `path` with one
    // where it is needed.
    path += separators.takeFirst(text);
    for (std::string_view component; !(component = separators.takeFirst(text)).empty();) {
        path += separator;
        path += component;
    }
}

int pathPlatform = KOB_PLATFORM_UNIX;

}  // namespace

// Callers get the address of the setting itself, and a write through it changes what
// KobPlatformSeparator returns next.
int* KobGetPlatform() { return &pathPlatform; }
std::string_view KobPlatformSeparator() { return pathPlatform == KOB_PLATFORM_DOS ? "\\" : "/"; }

PathRoot ExtractDosRoot(std::string_view path) {
    std::string_view prefix = ExtendedPrefix(path);
    PathRoot root = PlainRoot(path.substr(prefix.size()));
    if (!root || prefix.empty()) return root;

    // The false network name keeps its plain "/" as text, but the prefix still counts towards the
    // length, since those characters were consumed. For "//?/c:/x" the text is "//?/c:/" and the
    // length 4 + 3.
    bool isFalseNetworkName = root.text == "/" && root.length == 2;
    if (!isFalseNetworkName) root.text.insert(0, prefix);
    root.length += prefix.size();
    return root;
}

PathRoot KobPathTypeViaVolumes(std::string_view path) {
    for (const Kob_Filesystem* filesystem : KobForeignFilesystems()) {
        ObjRef list = ObjRef::Adopt(filesystem->listVolumesProc ? filesystem->listVolumesProc() : nullptr);
        auto volumes = list ? ListElements(nullptr, list) : std::nullopt;
        // Within a filesystem the last volume listed wins, and a result that is no list is passed
        // over. The volume's name is copied into the root because the list is released on return.
        for (Kob_Size i = volumes ? volumes->size() : 0; i-- > 0;) {
            std::string_view volume = Str((*volumes)[i]);
            if (path.starts_with(volume)) return {KOB_PATH_ABSOLUTE, volume.size(), std::string(volume), filesystem};
        }
    }
    return {};
}

PathRoot KobPathTypeAndFs(std::string_view path) {
    // Foreign volumes are tried first, since one that begins with "/" would otherwise be taken for
    // a native root.
    if (PathRoot volume = KobPathTypeViaVolumes(path)) return volume;
    return ExtractDosRoot(path);
}

Separators::Separators(const PathRoot& root) {
    if (!root.foreign) return;
    auto proc = root.foreign->filesystemSeparatorProc;
    ObjRef volume(NewString(root.text)), separator(proc ? proc(volume) : nullptr);
    // Just the first character of a foreign separator is used, with "/" standing in when there is
    // none.
    foreign_ = separator && !Str(separator).empty() ? Str(separator)[0] : '/';
}

// The result is empty only when no component is left, which is what the loops over it rely on. The
// separator behind the component stays in `text`.
std::string_view Separators::takeFirst(std::string_view& text) const {
    auto isSeparator = [this](char c) { return contains(c); };
    auto start = std::find_if_not(text.begin(), text.end(), isSeparator);
    auto end = std::find_if(start, text.end(), isSeparator);
    text = {end, text.end()};
    return {start, end};
}

// Trailing separators are skipped, but the one before the component stays: "a/b/" yields "b" and
// leaves "a/".
std::string_view Separators::takeLast(std::string_view& text) const {
    auto isSeparator = [this](char c) { return contains(c); };
    auto end = std::find_if_not(text.rbegin(), text.rend(), isSeparator);
    auto start = std::find_if(end, text.rend(), isSeparator);
    text = {text.begin(), start.base()};
    return {start.base(), end.base()};
}

void Separators::join(std::string& path, std::string_view text) const {
    if (text.empty()) return;
    char separator = foreign_ ? foreign_ : '/';
    if (!path.empty()) {
        if (!foreign_) text = WithoutDriveGuard(text);
        // A native path ending in a colon gets no separator, as "c:" and "x" must give "c:x" and
        // not the absolute "c:/x".
        if (path.back() != '/' && path.back() != (foreign_ ? foreign_ : ':')) path += separator;
    }
    AppendComponents(path, text, *this, separator);
}

std::string Separators::asElement(std::string_view component, std::string_view path) const {
    // The address comparison finds out whether the component starts the path, so `component` must
    // be a view into `path` and not a copy. In "a/c:b" the second component becomes "./c:b", and
    // splitting "c:b" itself adds no guard.
    bool needsGuard = !foreign_ && component.data() != path.data() && StartsWithDrive(component);
    return std::string(needsGuard ? "./" : "").append(component);
}

void JoinTail(std::string& directory, std::string_view tail) {
    if (NeedsSeparator(directory)) directory += '/';
    AppendComponents(directory, WithoutDriveGuard(tail), Separators(), '/');
}

bool IsTidy(std::string_view relativePath) {
    // Starting with a slash as the previous character makes a leading separator count as a doubled
    // one. Empty text is tidy.
    char previous = '/';
    for (char c : relativePath) {
        if (c == '\\' || (c == '/' && previous == '/')) return false;
        previous = c;
    }
    return !relativePath.ends_with('/');
}

std::string_view ExtensionOf(std::string_view path) {
    // The last mark of any kind decides, so "a.b/c" has no extension and "a.tar.gz" has ".gz".
    size_t mark = path.find_last_of("./\\:");
    return mark != path.npos && path[mark] == '.' ? path.substr(mark) : std::string_view();
}

// The pointer leads into `path` and lives as long as it does. An extension runs to the end of the
// text, so it is terminated, and without one the result is null.
const char* KobGetExtension(const char* path) { return ExtensionOf(path).data(); }
