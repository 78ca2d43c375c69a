// Joining paths, splitting them, and naming their parts. None of this looks at any file.
#include <algorithm>
#include <vector>

#include "base/kobDString.h"
#include "fs/kobPath.h"
#include "fs/kobPathText.h"
#include "values/kobListObj.h"

namespace {

bool HasBackslash(std::string_view text) { return text.find('\\') != text.npos; }

// Joins a name onto an absolute path value without building any text, or returns null.
Kob_Obj* JoinLazily(Kob_Obj* directory, Kob_Obj* element, bool forceRelative) {
    // A null result sends KobJoinPath on to the textual join, so each doubtful case may simply
    // give up here.
    if (!HasType(directory, kobPathType) || Kob_FSGetPathType(directory) != KOB_PATH_ABSOLUTE) return nullptr;
    std::string_view name = Str(element);
    if (HasBackslash(name)) return nullptr;
    if (!forceRelative && KobPathTypeAndFs(name)) return element;
    if (name.empty()) return directory;
    // A leading dot may mean "." or "..", or guard a drive-like name, so even ".profile" takes the
    // textual route. The directory is checked for backslashes only if it already has its string,
    // as asking for one would build it.
    if (name[0] == '.' || (directory->bytes && HasBackslash(Str(directory)))) return nullptr;

    bool isSettled = KobFSAppendedParts(directory).directory || KobFSIsKnownNormalized(directory);
    return isSettled ? KobNewFSPathObj(directory, name) : nullptr;
}

// A path as its root and the components that follow it.
struct RootedPath {
    // `rest` and `whole` are views, so the text passed in must outlive this object. `root` has to
    // be declared before `separators`, which is built from it.
    explicit RootedPath(std::string_view path)
        // NOLINTNEXTLINE(clang-analyzer-optin.cplusplus.UninitializedObject): Separators sets its own fields
        : whole(path), root(KobPathTypeAndFs(path)), separators(root), rest(path.substr(root.length)) {}

    std::string_view whole;
    PathRoot root;
    Separators separators;
    std::string_view rest;
};

// The record is taken by value because takeLast shortens `rest`. "/a/b/" gives "b", and a bare "/"
// gives an empty name.
Kob_Obj* TailOf(RootedPath path) {
    return NewString(path.separators.asElement(path.separators.takeLast(path.rest), path.whole));
}

// The root is kept apart from the components, so "/a" gives "/", while "a/b" gives "a" and a lone
// "a" gives ".".
Kob_Obj* DirectoryOf(RootedPath path) {
    path.separators.takeLast(path.rest);
    std::string& directory = path.root.text;
    path.separators.join(directory, path.rest);
    return NewString(directory.empty() ? "." : std::string_view(directory));
}

Kob_Obj* WithoutExtension(Kob_Obj* path) {
    std::string_view text = Str(path), extension = ExtensionOf(text);
    return extension.empty() ? path : NewString(text.substr(0, text.size() - extension.size()));
}

}  // namespace

// The result may be borrowed from `elements`, so a caller must hold a reference before letting
// those go.
Kob_Obj* KobJoinPath(ObjSpan elements, bool forceRelative) {
    if (elements.size() == 2) {
        if (Kob_Obj* joined = JoinLazily(elements[0], elements[1], forceRelative)) return joined;
    }

    std::string joined;
    Separators separators;
    for (size_t i = 0; i < elements.size(); i++) {
        std::string_view text = Str(elements[i]);
        // An element with a root of its own discards what was joined before it: "a", "/b", "c"
        // gives "/b/c". With `forceRelative` only the first element is examined for a root, and
        // the same three give "a/b/c".
        PathRoot root = i == 0 || !forceRelative ? KobPathTypeAndFs(text) : PathRoot();
        if (root) {
            separators = Separators(root);
            joined = std::move(root.text);
        } else if (i + 1 == elements.size() && joined.empty() && IsTidy(text)) {
            // With nothing joined before it, a tidy last element is already the answer, and
            // returning the value itself keeps what it remembers.
            return elements[i];
        }
        separators.join(joined, text.substr(root.length));
    }
    return elements.size() == 1 && joined == Str(elements[0]) ? elements[0] : NewString(joined);
}

Kob_Obj* Kob_FSJoinPath(Kob_Obj* list, Kob_Size count) {
    auto elements = ListElements(nullptr, list);
    if (!elements) return nullptr;
    ObjSpan all = elements->span();
    // A negative count, or one beyond the end, takes the whole list.
    ObjRef joined(KobJoinPath(count < 0 || count >= SizeOf(all) ? all : all.first(count)));
    // The view is dropped while `joined` still holds the result, which may itself be an element of
    // the list.
    elements.reset();
    return joined.releaseFresh();
}

Kob_Obj* Kob_FSJoinToPath(Kob_Obj* base, Kob_Size objc, Kob_Obj* const objv[]) {
    std::vector<Kob_Obj*> elements(objv, objv + objc);
    if (base) elements.insert(elements.begin(), base);
    return KobJoinPath(elements);
}

char* Kob_JoinPath(Kob_Size argc, const char* const* argv, Kob_DString* ds) {
    ObjRef list(NewList());
    for (const char* element : std::span(argv, argc)) ListAppend(list, element);
    return KobDStringAppendObj(ds, ObjRef(Kob_FSJoinPath(list, -1)));
}

Kob_Obj* Kob_FSSplitPath(Kob_Obj* pathValue, Kob_Size* count) {
    RootedPath path(Str(pathValue));
    Kob_Obj* list = NewList();
    if (path.root) ListAppend(list, path.root.text);
    // An empty component marks the end, so repeated and trailing separators add nothing: "/a//b/"
    // gives "/", "a" and "b".
    for (std::string_view component; !(component = path.separators.takeFirst(path.rest)).empty();) {
        ListAppend(list, path.separators.asElement(component, path.whole));
    }
    if (count) *count = *ListLength(nullptr, list);
    return list;
}

void Kob_SplitPath(const char* path, Kob_Size* argc, const char*** argv) {
    ObjRef list(Kob_FSSplitPath(ObjRef(NewString(path)), argc));
    ListView elements = *ListElements(nullptr, list);
    // Pointers and text share one block, so freeing the array frees the strings as well. For "/"
    // and "ab" that is three pointers, the last one null, and 2 + 3 bytes of text.
    size_t size = sizeof(char*);
    for (Kob_Obj* element : elements) size += sizeof(char*) + Str(element).size() + 1;

    auto** pointer = *argv = static_cast<const char**>(Kob_Alloc(size));
    auto* text = reinterpret_cast<char*>(pointer + elements.size() + 1);
    for (Kob_Obj* element : elements) {
        *pointer++ = text;
        text = std::copy_n(CStr(element), Str(element).size() + 1, text);
    }
    *pointer = nullptr;
}

ObjRef KobPathPart(Kob_Obj* path, PathPortion portion) {
    auto [directory, tail] = KobFSAppendedParts(path);
    // The parts of an appended value can be used as they are only if its tail is a single name. A
    // tail such as "b/c" must be split as text, or its directory would lose "b".
    bool hasSimpleTail = tail && !Str(tail).empty() && !HasSeparator(Str(tail));
    switch (portion) {
        case PathPortion::Directory: return ObjRef(hasSimpleTail ? directory : DirectoryOf(RootedPath(Str(path))));
        case PathPortion::Tail: return ObjRef(hasSimpleTail ? tail : TailOf(RootedPath(Str(path))));
        case PathPortion::Extension: return ObjRef(NewString(ExtensionOf(Str(hasSimpleTail ? tail : path))));
        case PathPortion::Root: return ObjRef(WithoutExtension(path));
    }
    Kob_Panic("Bad portion to KobPathPart");
}

ObjRef KobFSMakePathRelative(Kob_Obj* path, Kob_Obj* directory) {
    AppendedPath parts = KobFSAppendedParts(path);
    // This shortcut compares the values by identity, and an equal directory held in another value
    // takes the textual route below.
    if (parts.directory == directory) return ObjRef(parts.tail);
    // `path` must lie inside `directory`, as its start is cut off without being compared. "/a/b"
    // under "/a" loses 2 + 1 characters and under "/" just one. The limit on the cut gives an
    // empty result when both are the same path.
    size_t cut = Str(directory).size() + !EndsInSeparator(Str(directory));
    return ObjRef(NewString(Str(path).substr(std::min(cut, Str(path).size()))));
}

Kob_PathType Kob_GetPathType(const char* path) { return KobPathTypeAndFs(path).type; }

char* Kob_TranslateFileName(Kob_Interp* interp, const char* path, Kob_DString* ds) {
    ObjRef translated = ObjRef::Adopt(Kob_FSGetTranslatedPath(interp, ObjRef(NewString(path))));
    Kob_DStringInit(ds);
    char* text = KobDStringAppendObj(ds, translated);
    // One character replaces another, so the length of the string stays right.
    std::replace(text, text + ds->length, '/', KobPlatformSeparator()[0]);
    return text;
}
