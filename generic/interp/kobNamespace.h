// Namespaces: the tree that holds commands and variables, its life cycle, and the resolution of qualified names.
//
// Deleting a namespace takes its name away at once and its contents when the last frame leaves it; the record lasts
// for as long as anything refers to it.
#pragma once

#include <string>
#include <vector>

#include "base/kobRef.h"
#include "interp/kobResolver.h"

struct EnsembleConfig;

inline constexpr uint32_t NS_DELETING = 0x1;      // no longer found by name
inline constexpr uint32_t NS_DEAD = 0x2;          // emptied for good
inline constexpr uint32_t NS_TEARING_DOWN = 0x4;  // being emptied, or emptied
inline constexpr uint32_t NS_NO_COMPILE = 0x8;    // its commands, and those of later children, are never inlined

// One place in a command path.
struct PathEntry {
    Namespace* target;  // null once it has been deleted
    Namespace* owner;
    size_t userIndex;  // its place in the target's pathUsers
};

// An epoch of a namespace that caches made there remember. Each move takes the next number of one counter of the
// process, so that no two namespaces, nor one namespace at two times, share a value: a cache that holds the present
// epoch of the namespace it is used in was made in that very namespace, since the epoch last moved. The resolver epoch
// is a plain count instead, since code compiled in one of the namespaces that are made and changed alike (those of
// objects) serves in the others.
class NamespaceEpoch {
public:
    NamespaceEpoch() { move(); }
    void move() { value_ = ++lastValue; }
    operator uint64_t() const { return value_; }

private:
    uint64_t value_;  // wide enough never to come round again
    static inline uint64_t lastValue = 0;
};

struct Kob_Namespace {
    Interp* interp = nullptr;
    uint32_t flags = 0;
    int32_t activationCount = 0;     // the frames that run in it
    uint32_t nsId = 0;               // unique in the process; 0 after teardown
    NamespaceEpoch cmdRefEpoch;      // moves when a command name used here may mean another command
    uint32_t resolverEpoch = 0;      // counts the times that code compiled here may have become stale
    uint32_t exportLookupEpoch = 0;  // moves when its ensembles must rebuild their tables
    Kob_ResolverInfo resolvers;

    std::string name;  // empty for the global namespace
    std::string fullName;
    Namespace* parent = nullptr;  // null for the global namespace, and once deletion has unlinked it
    int32_t refCount = 0;         // keeps the record, not the contents

    HashTable<std::string_view, Namespace*> childTable;
    HashTable<std::string_view, Command*> cmdTable;
    VarTable varTable{this};

    std::vector<std::string> exportPatterns;
    std::vector<PathEntry> commandPath;
    std::vector<PathEntry*> pathUsers;  // the entries, in any path, that name this namespace
    size_t targetIndex = 0;             // its place in the interpreter's pathTargets, while it has users
    ObjRef unknownHandler;
    EnsembleConfig* ensembles = nullptr;

    void* clientData = nullptr;
    Kob_NamespaceDeleteProc* deleteProc = nullptr;       // called at the end of the teardown
    Kob_NamespaceDeleteProc* earlyDeleteProc = nullptr;  // called as deletion begins, while everything still works

    bool isGlobal() const { return name.empty(); }

    // The full name of something that this namespace holds.
    std::string qualify(std::string_view simpleName) const;
};

// Drops a reference, and frees a dead namespace with its last.
void KobReleaseNamespace(Namespace* ns);

using NamespaceRef = Ref<Namespace, KobReleaseNamespace>;

inline bool KobNamespaceDeleted(const Namespace* ns) { return ns->flags & NS_DELETING; }

// Empties a namespace of variables, commands, children, exports and path, and calls its delete procedure.
void KobTeardownNamespace(Namespace* ns);

// The namespace itself or, when its deletion has begun, the one that now has its name (created if need be).
Namespace* KobEnsureLiveNamespace(Interp* interp, Namespace* ns);

Kob_HashTable* KobGetNamespaceCommandTable(Namespace* ns);
Kob_HashTable* KobGetNamespaceChildTable(Namespace* ns);

// Where a qualified name leads. Both namespaces are null when a qualifier names nothing.
struct QualifiedName {
    Namespace* ns = nullptr;         // reached from the context
    Namespace* alternate = nullptr;  // reached from the global namespace, when that is a second place to look
    std::string_view simple;         // the end of the name that was given, so a NUL follows it if one followed that
};

// Follows the qualifiers of a name from the context (null: the current namespace), as the lookup flags direct.
QualifiedName ResolveQualifiedName(Interp* interp, std::string_view name, Namespace* context = nullptr, int flags = 0);
int KobGetNamespaceForQualName(Interp* interp, const char* name, Namespace* context, int flags, Namespace** ns,
                               Namespace** alternate, Namespace** actualContext, const char** simpleName);

inline bool IsQualified(std::string_view name) { return name.find("::") != name.npos; }
inline bool IsAbsolute(std::string_view name) { return name.starts_with("::"); }

// What follows the last "::" of a name, and what precedes that run of colons.
std::string_view NameTail(std::string_view name);
std::string_view NameQualifiers(std::string_view name);

// A new value that names a namespace, which must not be dead.
Kob_Obj* KobNewNamespaceObj(Namespace* ns);

// The live namespace that a value names, which the value remembers. The first gives null and no message for none.
Namespace* GetNamespaceFromObj(Interp* interp, Kob_Obj* name);

// The same, inline, for a value that names the namespace by its full name and remembers it; else null, and the value
// is left to GetNamespaceFromObj.
extern const Kob_ObjType kobNsNameType;
KOB_INLINE Namespace* RememberedNamespace(const Interp* interp, const Kob_Obj* name) {
    if (!HasType(name, kobNsNameType) || SecondRep<Namespace>(name)) return nullptr;
    auto* ns = Rep<Namespace>(name);
    return ns->interp == interp && !KobNamespaceDeleted(ns) ? ns : nullptr;
}
int KobGetNamespaceFromObj(Interp* interp, Kob_Obj* name, Namespace** ns);

// A command has entered or left the namespace, or its exports have changed.
inline void KobNamespaceCommandsChanged(Namespace* ns) {
    if (!ns->exportPatterns.empty()) ns->exportLookupEpoch++;
    if (!ns->commandPath.empty()) ns->cmdRefEpoch.move();
}

// Makes every namespace that has this one on its command path look its commands up again.
void KobInvalidateNsPath(Namespace* ns);

// The same for the namespace itself and all below it.
void KobBumpCmdRefEpochs(Namespace* ns);

// A command has just got its name: forgets the lookups and the compiled code that reached a command it now hides.
void KobResetShadowedCommands(Interp* interp, Command* command);

// Adds a child, whose name must be free.
Namespace* KobNewChildNamespace(Namespace* parent, std::string_view name);
