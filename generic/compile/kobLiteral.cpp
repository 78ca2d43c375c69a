// The literal table of an interpreter, and the literals of a compilation.
#include "compile/kobLiteral.h"

#include "compile/kobCompileEnv.h"
#include "interp/kobCallFrame.h"
#include "interp/kobCommand.h"

struct LiteralEntry {
    LiteralEntry* nextPtr;
    ObjRef objPtr;
    const Namespace* nsPtr;  // that resolves a command name; only ever compared
    uint32_t hash;
    int32_t refCount;  // the compilations and blocks of code that use it
};

namespace {

constexpr int kFirstNumBuckets = 16;
constexpr int kEntriesPerBucket = 3;
constexpr int kGrowthFactor = 4;

template <class Buckets>
auto& BucketOf(Buckets& buckets, uint32_t hash) {
    return buckets[static_cast<Kob_Size>(hash & static_cast<uint32_t>(buckets.size() - 1))];
}

Kob_Size GrownSize(Kob_Size numBuckets) { return numBuckets ? numBuckets * kGrowthFactor : kFirstNumBuckets; }

void Link(LiteralTable& table, LiteralEntry* entry) {
    entry->nextPtr = std::exchange(BucketOf(table.buckets, entry->hash), entry);
}

void Rebuild(LiteralTable& table) {
    std::vector<LiteralEntry*> old(GrownSize(SizeOf(table.buckets)));
    old.swap(table.buckets);
    for (LiteralEntry* entry : old) {
        while (entry) Link(table, std::exchange(entry, entry->nextPtr));
    }
}

LiteralEntry* FindShared(LiteralTable& table, std::string_view text, uint32_t hash, const Namespace* ns) {
    LiteralEntry* entry = table.buckets.empty() ? nullptr : BucketOf(table.buckets, hash);
    while (entry && !(entry->hash == hash && entry->nsPtr == ns && Str(entry->objPtr) == text)) entry = entry->nextPtr;
    return entry;
}

// The interpreter's value for a text, counted as used once more.
Kob_Obj* CreateLiteral(LiteralTable& table, std::string_view text, uint32_t hash, const Namespace* ns) {
    LiteralEntry* entry = FindShared(table, text, hash, ns);
    if (!entry) {
        if (table.numEntries++ / kEntriesPerBucket >= SizeOf(table.buckets)) Rebuild(table);
        entry = new LiteralEntry{nullptr, ObjRef(NewString(text)), ns, hash, 0};
        Link(table, entry);
    }
    entry->refCount++;
    return entry->objPtr;
}

void DropUse(LiteralTable& table, Kob_Obj* value) {
    LiteralEntry** link = &BucketOf(table.buckets, HashText(Str(value)));
    while (*link && (*link)->objPtr != value) link = &(*link)->nextPtr;
    if (!*link || --(*link)->refCount > 0) return;
    table.numEntries--;
    delete std::exchange(*link, (*link)->nextPtr);
}

void Link(LocalLiterals& literals, int32_t index) {
    LocalLiterals::Entry& entry = literals.entries[index];
    entry.next = std::exchange(BucketOf(literals.buckets, entry.hash), index);
}

void Rebuild(LocalLiterals& literals) {
    auto old = std::move(literals.buckets);
    literals.buckets.resize(GrownSize(old.size()), LocalLiterals::kEnd);
    for (int32_t index : old) {
        while (index != LocalLiterals::kEnd) Link(literals, std::exchange(index, literals.entries[index].next));
    }
}

// The link that holds the index of the literal with this text, or the end of its chain.
int32_t& LinkTo(LocalLiterals& literals, std::string_view text, uint32_t hash) {
    int32_t* link = &BucketOf(literals.buckets, hash);
    while (*link != LocalLiterals::kEnd) {
        LocalLiterals::Entry& entry = literals.entries[*link];
        if (entry.hash == hash && Str(entry.value) == text) break;
        link = &entry.next;
    }
    return *link;
}

const Namespace* NamespaceOfCommandName(const Interp* interp, std::string_view name) {
    return IsAbsolute(name) ? interp->globalNsPtr : interp->varFramePtr->nsPtr;
}

}  // namespace

void KobDeleteLiteralTable(LiteralTable& table) {
    // Freeing a value may release code, and with it more literals: they must find the table empty.
    for (LiteralEntry* entry : std::exchange(table, {}).buckets) {
        while (entry) delete std::exchange(entry, entry->nextPtr);
    }
}

int KobRegisterLiteral(CompileEnv* env, const char* bytes, Kob_Size length, int flags) {
    HeapBlock<const char> handedOver(flags & LITERAL_ON_HEAP ? bytes : nullptr);
    std::string_view text = TextView(bytes, length);
    uint32_t hash = HashText(text);
    LocalLiterals& literals = env->literals;
    if (literals.entries.size() / kEntriesPerBucket >= literals.buckets.size()) Rebuild(literals);
    if (int32_t known = LinkTo(literals, text, hash); known != LocalLiterals::kEnd) return known;

    const Namespace* ns = flags & LITERAL_CMD_NAME ? NamespaceOfCommandName(env->interp, text) : nullptr;
    Kob_Obj* value =
        flags & LITERAL_UNSHARED ? NewString(text) : CreateLiteral(env->interp->literalTable, text, hash, ns);
    int index = KobAddLiteralEntry(env, value);
    literals.entries[index].hash = hash;
    Link(literals, index);
    return index;
}

int KobAddLiteralEntry(CompileEnv* env, Kob_Obj* value) {
    IncrRef(value);
    env->literals.entries.push_back({value, 0, LocalLiterals::kEnd});
    return env->literals.entries.size() - 1;
}

Kob_Obj* KobFetchLiteral(CompileEnv* env, int index) {
    return index >= 0 && index < env->literals.entries.size() ? env->literals.entries[index].value : nullptr;
}

void KobHideLiteral(Interp* interp, CompileEnv* env, int index) {
    LocalLiterals& literals = env->literals;
    LocalLiterals::Entry& entry = literals.entries[index];
    if (!literals.buckets.empty()) {
        int32_t& link = LinkTo(literals, Str(entry.value), entry.hash);
        if (link == index) link = entry.next;
    }
    KobReleaseLiteral(interp, std::exchange(entry.value, ObjRef(Kob_DuplicateObj(entry.value)).release()));
}

void KobReleaseLiteral(Interp* interp, Kob_Obj* value) {
    // A value in the table has its text, and the table's reference beside the caller's.
    if (interp && value->bytes && IsShared(value) && interp->literalTable.numEntries > 0) {
        DropUse(interp->literalTable, value);
    }
    DecrRef(value);
}

void KobReleaseLocalLiterals(CompileEnv& env) {
    for (const auto& literal : env.literals.entries) KobReleaseLiteral(env.interp, literal.value);
    env.literals.entries.clear();
    env.literals.buckets.clear();
}

void KobInvalidateCmdLiteral(Interp* interp, std::string_view name, Namespace* ns) {
    LiteralEntry* entry = FindShared(interp->literalTable, name, HashText(name), ns);
    if (entry && HasType(entry->objPtr, kobCmdNameType)) DropInternalRep(entry->objPtr);
}
