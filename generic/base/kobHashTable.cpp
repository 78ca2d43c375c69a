// The hash table for every kind of key, through the procedures of a key type. The header has the common kinds inline.

#include "base/kobHashTable.h"

#include <algorithm>
#include <cstdlib>

#include "base/kobAlloc.h"
#include "base/kobFormat.h"

namespace {

// The average chain length at which a table grows. Growth multiplies the buckets and the threshold
// alike, so the ratio holds.
constexpr Kob_Size kEntriesPerBucket = 3;
// Must agree with Grow, which lowers downShift by 2 because four times the buckets need two more
// bits of index.
constexpr Kob_Size kGrowthFactor = 4;
// From here on the table stops growing and its chains just get longer.
constexpr Kob_Size kMaxBuckets = 0x10000000;
constexpr int kFirstDownShift = 28;

// Allocates at least the whole key union, so a short key still leaves room for a word. The key is
// left for the caller to fill in, the table, hash and link for KobLinkHashEntry.
Kob_HashEntry* AllocEntry(size_t keySize) {
    size_t size = offsetof(Kob_HashEntry, key) + std::max(keySize, sizeof(Kob_HashEntry::key));
    auto* entry = static_cast<Kob_HashEntry*>(Kob_Alloc(size));
    entry->clientData = nullptr;
    return entry;
}

// Goes by offset from the entry because a long key runs past the end of the declared union.
void* InlineKey(const Kob_HashEntry* entry) {
    return const_cast<char*>(reinterpret_cast<const char*>(entry)) + offsetof(Kob_HashEntry, key);
}

Kob_HashEntry* AllocWordEntry(const void* key) {
    Kob_HashEntry* entry = AllocEntry(0);
    entry->key.word = const_cast<void*>(key);
    return entry;
}

Kob_HashEntry* AllocTextEntry(std::string_view key) {
    Kob_HashEntry* entry = AllocEntry(key.size() + 1);
    auto* text = static_cast<char*>(InlineKey(entry));
    // copy() returns the number of bytes copied, which is the index of the terminator: "abc" gives
    // 3 and fills 4 bytes. keyLength leaves the terminator out.
    text[key.copy(text, key.size())] = '\0';
    entry->keyLength = SizeOf(key);
    return entry;
}

// The key must be NUL-terminated here. HashText is also what the inline lookups use, so both find
// the same entries: "ab" hashes to 97 * 9 + 98 = 971, which is bucket 11 of 16.
uint32_t StringKeyHash(Kob_HashTable*, const void* key) { return HashText(static_cast<const char*>(key)); }

// Nonzero means equal, the reverse of memcmp; all compare procedures here follow this.
int StringKeyCompare(const void* key, Kob_HashEntry* entry) {
    return StringKeyOf(entry) == static_cast<const char*>(key);
}

Kob_HashEntry* StringKeyAllocEntry(Kob_HashTable*, const void* key) {
    return AllocTextEntry(static_cast<const char*>(key));
}

// For array keys the key type is itself the number of words in a key: with words of 8 bytes, type
// 3 means 24 bytes.
size_t ArrayKeySize(const Kob_HashTable* table) { return static_cast<size_t>(table->keyType) * sizeof(uintptr_t); }

// The sum ignores order, so {1, 2} and {2, 1} get the same hash and only ArrayKeyCompare tells
// them apart.
uint32_t ArrayKeyHash(Kob_HashTable* table, const void* key) {
    uintptr_t sum = 0;
    for (int i = 0; i < table->keyType; i++) sum += static_cast<const uintptr_t*>(key)[i];
    return static_cast<uint32_t>(sum);
}

int ArrayKeyCompare(const void* key, Kob_HashEntry* entry) {
    return memcmp(key, InlineKey(entry), ArrayKeySize(entry->tablePtr)) == 0;
}

Kob_HashEntry* ArrayKeyAllocEntry(Kob_HashTable* table, const void* key) {
    Kob_HashEntry* entry = AllocEntry(ArrayKeySize(table));
    memcpy(InlineKey(entry), key, ArrayKeySize(table));
    return entry;
}

Kob_Obj* AsObj(const void* key) { return static_cast<Kob_Obj*>(const_cast<void*>(key)); }

// The entry holds a reference to its key value, which FreeObjEntry drops again.
Kob_HashEntry* AllocObjEntry(Kob_HashTable*, const void* key) {
    Kob_IncrRefCount(AsObj(key));
    return AllocWordEntry(key);
}

void FreeObjEntry(Kob_HashEntry* entry) {
    // The reference is dropped first, because the key is read from the entry about to be freed.
    Kob_DecrRefCount(entry->key.objPtr);
    Kob_Free(entry);
}

// A number that is none of the named kinds is the word count of an array key. Custom kinds without
// a type of their own fall back to one-word keys.
const Kob_HashKeyType* KeyTypeFor(int keyType, const Kob_HashKeyType* custom) {
    switch (keyType) {
        case KOB_STRING_KEYS: return &kobStringHashKeyType;
        case KOB_ONE_WORD_KEYS: return &kobOneWordHashKeyType;
        case KOB_CUSTOM_PTR_KEYS:
        case KOB_CUSTOM_TYPE_KEYS: return custom ? custom : &kobOneWordHashKeyType;
        default: return &kobArrayHashKeyType;
    }
}

uint32_t HashOf(Kob_HashTable* table, const void* key) {
    return table->typePtr->hashKeyProc ? table->typePtr->hashKeyProc(table, key) : HashWord(key);
}

// Returns the slot itself so that callers can relink its head. The choice of index must agree with
// the inline lookups in the header, which mask string and value hashes but scramble words;
// otherwise they would search the wrong bucket.
Kob_HashEntry*& BucketOf(const Kob_HashTable* table, uint32_t hash) {
    bool scramble = !table->typePtr->hashKeyProc || (table->typePtr->flags & KOB_HASH_KEY_RANDOMIZE);
    return table->buckets[scramble ? ScrambledBucket(table, hash) : hash & static_cast<uint32_t>(table->mask)];
}

// The entry's hash must be set by now. New entries go to the head of the chain, which is part of
// the iteration order.
void PushOntoBucket(Kob_HashTable* table, Kob_HashEntry* entry) {
    entry->nextPtr = std::exchange(BucketOf(table, entry->hash), entry);
}

bool KeyMatches(const Kob_HashKeyType* type, const void* key, Kob_HashEntry* entry) {
    if (!type->compareKeysProc) return key == entry->key.word;
    // With the direct flag the entry stores the caller's pointer; otherwise the key's bytes lie in
    // the entry, and their address is compared.
    const void* ownKey = type->flags & KOB_HASH_KEY_DIRECT_COMPARE ? entry->key.word : InlineKey(entry);
    return key == ownKey || type->compareKeysProc(key, entry);
}

Kob_HashEntry* Find(Kob_HashTable* table, const void* key, uint32_t hash) {
    Kob_HashEntry* entry = BucketOf(table, hash);
    while (entry && !(entry->hash == hash && KeyMatches(table->typePtr, key, entry))) entry = entry->nextPtr;
    return entry;
}

Kob_HashEntry* LiveTableFind(Kob_HashTable* table, const void* key) { return Find(table, key, HashOf(table, key)); }

// The hash is computed once for both the search and the insertion. isNew may be null.
Kob_HashEntry* LiveTableCreate(Kob_HashTable* table, const void* key, int* isNew) {
    uint32_t hash = HashOf(table, key);
    Kob_HashEntry* entry = Find(table, key, hash);
    if (isNew) *isNew = !entry;
    return entry ? entry : KobAddHashEntry(table, key, hash);
}

// Stands in after Kob_DeleteHashTable, so that use of a dead table stops the program until the
// table is initialised again.
Kob_HashEntry* DeletedTableFind(Kob_HashTable*, const void*) {
    Panic("called %s on deleted table", "Kob_FindHashEntry");
}

Kob_HashEntry* DeletedTableCreate(Kob_HashTable*, const void*, int*) {
    Panic("called %s on deleted table", "Kob_CreateHashEntry");
}

void FreeEntry(const Kob_HashTable* table, Kob_HashEntry* entry) {
    if (table->typePtr->freeEntryProc) return table->typePtr->freeEntryProc(entry);
    Kob_Free(entry);
}

// Kob_Alloc is malloc with a check, so it serves the key types that ask for the system's allocator as well.
KOB_NOINLINE void Grow(Kob_HashTable* table) {
    if (table->numBuckets >= kMaxBuckets) {
        // Puts the threshold out of reach, so that later insertions do not call Grow again.
        table->rebuildSize = KOB_SIZE_MAX;
        return;
    }
    std::span old(table->buckets, static_cast<size_t>(table->numBuckets));
    table->numBuckets *= kGrowthFactor;
    table->rebuildSize *= kGrowthFactor;
    // The mask works only while the number of buckets is a power of two. Mask and shift must both
    // be new before entries are moved, since BucketOf reads them.
    table->mask = table->numBuckets - 1;
    if (table->downShift > 1) table->downShift -= 2;
    table->buckets = static_cast<Kob_HashEntry**>(Kob_Alloc(old.size_bytes() * kGrowthFactor));
    std::fill_n(table->buckets, table->numBuckets, nullptr);

    // Entries move without a new allocation and by their stored hash, so their addresses stay
    // valid and no key is hashed again. The chain is advanced before the push overwrites nextPtr.
    // Entries that share a new bucket end up in reverse order.
    for (Kob_HashEntry* chain : old) {
        while (chain) PushOntoBucket(table, std::exchange(chain, chain->nextPtr));
    }
    // The first bucket array is part of the table record and must not be freed.
    if (old.data() != table->staticBuckets) Kob_Free(old.data());
}

// Frees nothing: the caller must have released any allocated bucket array before.
void ResetBuckets(Kob_HashTable* table) {
    table->buckets = table->staticBuckets;
    std::fill_n(table->staticBuckets, KOB_SMALL_HASH_TABLE, nullptr);
    table->numBuckets = KOB_SMALL_HASH_TABLE;
    table->numEntries = 0;
    table->rebuildSize = KOB_SMALL_HASH_TABLE * kEntriesPerBucket;
    table->mask = KOB_SMALL_HASH_TABLE - 1;
    table->downShift = kFirstDownShift;
}

}  // namespace

const Kob_HashKeyType kobStringHashKeyType = {KOB_HASH_KEY_TYPE_VERSION, 0, StringKeyHash, StringKeyCompare,
                                              StringKeyAllocEntry};
// With no procedures at all, the word is hash and key at once; HashOf, KeyMatches, KobAddHashEntry
// and FreeEntry each have a fallback for this.
const Kob_HashKeyType kobOneWordHashKeyType = {KOB_HASH_KEY_TYPE_VERSION};
// Sums of small words lie close together, so these hashes are scrambled before a bucket is chosen.
const Kob_HashKeyType kobArrayHashKeyType = {KOB_HASH_KEY_TYPE_VERSION, KOB_HASH_KEY_RANDOMIZE, ArrayKeyHash,
                                             ArrayKeyCompare, ArrayKeyAllocEntry};
const Kob_HashKeyType kobObjHashKeyType = {
    KOB_HASH_KEY_TYPE_VERSION, KOB_HASH_KEY_DIRECT_COMPARE, HashObjKey, CompareObjKeys, AllocObjEntry, FreeObjEntry};

// Hashes the text, not the address, so different values with the same text find one entry.
uint32_t HashObjKey(Kob_HashTable*, const void* key) { return HashText(ObjKeyText(AsObj(key))); }

int CompareObjKeys(const void* key, Kob_HashEntry* entry) {
    return ObjKeyText(AsObj(key)) == ObjKeyText(entry->key.objPtr);
}

void Kob_InitCustomHashTable(Kob_HashTable* table, int keyType, const Kob_HashKeyType* type) {
    ResetBuckets(table);
    table->keyType = keyType;
    table->findProc = LiveTableFind;
    table->createProc = LiveTableCreate;
    // A type pointer with all bits set counts as no type, just like null.
    table->typePtr = KeyTypeFor(keyType, reinterpret_cast<uintptr_t>(type) == UINTPTR_MAX ? nullptr : type);
}

void Kob_InitHashTable(Kob_HashTable* table, int keyType) { Kob_InitCustomHashTable(table, keyType, nullptr); }

void Kob_InitObjHashTable(Kob_HashTable* table) {
    Kob_InitCustomHashTable(table, KOB_CUSTOM_PTR_KEYS, &kobObjHashKeyType);
}

void Kob_DeleteHashTable(Kob_HashTable* table) {
    // The iterator has already read the next entry, so the current one can be freed. Client data
    // is released only if the key type's freeEntryProc does so.
    for (Kob_HashEntry* entry : HashEntries(table)) FreeEntry(table, entry);
    if (table->buckets != table->staticBuckets) Kob_Free(table->buckets);
    ResetBuckets(table);
    table->findProc = DeletedTableFind;
    table->createProc = DeletedTableCreate;
}

// The hash must be the one lookups will compute for this key, or the entry cannot be found again.
void KobLinkHashEntry(Kob_HashTable* table, Kob_HashEntry* entry, uint32_t hash) {
    entry->tablePtr = table;
    entry->hash = hash;
    PushOntoBucket(table, entry);
    // Growth comes after linking, so the new entry moves along with the others. The 48th entry in
    // 16 buckets brings 64 buckets and a threshold of 192.
    if (++table->numEntries >= table->rebuildSize) Grow(table);
}

void KobUnlinkHashEntry(Kob_HashEntry* entry) {
    // Walks the links rather than the entries, so the head of a chain needs no special case.
    Kob_HashEntry** link = &BucketOf(entry->tablePtr, entry->hash);
    for (; *link != entry; link = &(*link)->nextPtr) {
        if (!*link) Panic("malformed bucket chain in Kob_DeleteHashEntry");
    }
    *link = entry->nextPtr;
    // Removal does not shrink the table: buckets and threshold stay as they are.
    entry->tablePtr->numEntries--;
}

Kob_HashEntry* KobAddStringEntry(Kob_HashTable* table, std::string_view key, uint32_t hash) {
    Kob_HashEntry* entry = AllocTextEntry(key);
    KobLinkHashEntry(table, entry, hash);
    return entry;
}

// An allocEntryProc must store the key itself; linking fills in only the table, the hash and the
// chain.
Kob_HashEntry* KobAddHashEntry(Kob_HashTable* table, const void* key, uint32_t hash) {
    auto* allocEntry = table->typePtr->allocEntryProc;
    Kob_HashEntry* entry = allocEntry ? allocEntry(table, key) : AllocWordEntry(key);
    KobLinkHashEntry(table, entry, hash);
    return entry;
}

Kob_HashEntry* Kob_FindHashEntry(Kob_HashTable* table, const void* key) { return table->findProc(table, key); }

Kob_HashEntry* Kob_CreateHashEntry(Kob_HashTable* table, const void* key, int* isNew) {
    return table->createProc(table, key, isNew);
}

void Kob_DeleteHashEntry(Kob_HashEntry* entry) {
    // Unlinking reads the entry's hash and table, so it has to come before the entry is freed.
    KobUnlinkHashEntry(entry);
    FreeEntry(entry->tablePtr, entry);
}

void* Kob_GetHashKey(const Kob_HashEntry* entry) {
    int keyType = entry->tablePtr->keyType;
    // Word kinds return the stored word; the others return the address of the key inside the
    // entry, valid only as long as the entry is.
    return keyType == KOB_ONE_WORD_KEYS || keyType == KOB_CUSTOM_PTR_KEYS ? entry->key.word : InlineKey(entry);
}

Kob_HashEntry* Kob_FirstHashEntry(Kob_HashTable* table, Kob_HashSearch* search) {
    *search = {table, 0, nullptr};
    return Kob_NextHashEntry(search);
}

Kob_HashEntry* Kob_NextHashEntry(Kob_HashSearch* search) {
    while (!search->nextEntryPtr) {
        if (search->nextIndex >= search->tablePtr->numBuckets) return nullptr;
        search->nextEntryPtr = search->tablePtr->buckets[search->nextIndex++];
    }
    // The successor is remembered before the entry is handed out, so the caller may delete the
    // returned entry but not the one after it.
    return std::exchange(search->nextEntryPtr, search->nextEntryPtr->nextPtr);
}

char* Kob_HashStats(Kob_HashTable* table) {
    constexpr int kLongChain = 10;
    Kob_Size chains[kLongChain + 1] = {};
    double averageDistance = 0;
    for (Kob_Size i = 0; i < table->numBuckets; i++) {
        int length = 0;
        for (Kob_HashEntry* entry = table->buckets[i]; entry; entry = entry->nextPtr) length++;
        chains[std::min(length, kLongChain)]++;
        // In a chain of n entries a search takes (n + 1) / 2 steps on average, weighted by the
        // chain's share of the entries. Chains of 1 and 3 give 0.25 + 1.5 = 1.75. Skipping empty
        // chains also avoids dividing by zero in an empty table.
        if (length > 0) averageDistance += (length + 1.0) * (static_cast<double>(length) / table->numEntries) / 2;
    }

    std::string text = StrFormat("%d entries in table, %d buckets\n", table->numEntries, table->numBuckets);
    for (int i = 0; i < kLongChain; i++) text += StrFormat("number of buckets with %d entries: %d\n", i, chains[i]);
    text += StrFormat("number of buckets with %d or more entries: %d\n", kLongChain, chains[kLongChain]);
    text += StrFormat("average search distance for entry: %.1f", averageDistance);
    return KobCopyText(text);
}
