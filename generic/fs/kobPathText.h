// The rules of DOS paths, on plain text: roots, components and extensions.
#pragma once

#include <string>

#include "base/kobCommon.h"
#include "base/kobUtf.h"

inline constexpr std::string_view kPathSeparators = "/\\";

constexpr bool IsPathSeparator(char c) { return c == '/' || c == '\\'; }
constexpr bool EndsInSeparator(std::string_view path) { return !path.empty() && IsPathSeparator(path.back()); }
constexpr bool HasSeparator(std::string_view path) { return path.find_first_of(kPathSeparators) != path.npos; }

constexpr bool StartsWithDrive(std::string_view path) {
    return path.size() >= 2 && IsAsciiLetter(path[0]) && path[1] == ':';
}
constexpr bool IsBareDrive(std::string_view path) { return path.size() == 2 && StartsWithDrive(path); }
// "c:" or "c:name": it starts from that drive's current directory.
constexpr bool IsDriveRelative(std::string_view path) {
    return StartsWithDrive(path) && (path.size() == 2 || !IsPathSeparator(path[2]));
}
// Whether a separator has to come between a directory and a name inside it.
constexpr bool NeedsSeparator(std::string_view directory) {
    return !directory.empty() && !EndsInSeparator(directory) && !IsBareDrive(directory);
}

// Whether `path` is `directory` or lies inside it.
constexpr bool IsWithin(std::string_view path, std::string_view directory) {
    if (directory.empty() || !path.starts_with(directory)) return false;
    return path.size() == directory.size() || EndsInSeparator(directory) || IsPathSeparator(path[directory.size()]);
}

// The separator that the platform itself writes.
std::string_view KobPlatformSeparator();

// How a path begins. A relative path has no root.
struct PathRoot {
    Kob_PathType type = KOB_PATH_RELATIVE;
    size_t length = 0;                        // of the root as it was written
    std::string text;                         // in its canonical spelling
    const Kob_Filesystem* foreign = nullptr;  // when it is a volume of a filesystem other than the native one

    explicit operator bool() const { return type != KOB_PATH_RELATIVE; }
};

// By the rules of DOS; by the volumes of the other filesystems; and by the second, or else the first.
PathRoot ExtractDosRoot(std::string_view path);
PathRoot KobPathTypeViaVolumes(std::string_view path);
PathRoot KobPathTypeAndFs(std::string_view path);

// What separates the components under a root.
class Separators {
public:
    Separators() = default;  // those of the native filesystem
    explicit Separators(const PathRoot& root);

    bool contains(char c) const { return foreign_ ? c == foreign_ : IsPathSeparator(c); }

    // Takes the first or the last component off the text; it is empty when there is none.
    std::string_view takeFirst(std::string_view& text) const;
    std::string_view takeLast(std::string_view& text) const;

    // Appends the components of `text`, each after one separator.
    void join(std::string& path, std::string_view text) const;

    // A component as an element of a split path, where it must not be mistaken for a drive.
    std::string asElement(std::string_view component, std::string_view path) const;

private:
    char foreign_ = '\0';
};

// Appends the name of something inside a directory, which is left as it is written; an empty name gives a slash.
void JoinTail(std::string& directory, std::string_view tail);

// Whether a relative path has nothing for a join to tidy: no backslash, and no slash doubled or at either end.
bool IsTidy(std::string_view relativePath);

// From the last dot of the last component on; empty, or null, when there is none.
std::string_view ExtensionOf(std::string_view path);
const char* KobGetExtension(const char* path);
