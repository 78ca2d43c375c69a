// The runtime's one hash table: chained buckets that start inside the record and grow fourfold.
//
// Scripts can see the order of iteration, so hashing, placement and growth are fixed. `HashTable<Key, Value>` is the
// typed, owning face of a Kob_HashTable; the functions above it serve tables that embed entries in their own records.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>

#include "kob.h"

extern const Kob_HashKeyType kobStringHashKeyType;
extern const Kob_HashKeyType kobOneWordHashKeyType;
extern const Kob_HashKeyType kobArrayHashKeyType;
extern const Kob_HashKeyType kobObjHashKeyType;

// The procedures of value keys, for key types that only allocate their entries differently.
uint32_t HashObjKey(Kob_HashTable* table, const void* key);
int CompareObjKeys(const void* key, Kob_HashEntry* entry);

// Puts a new entry, its key already filled in, into the table; takes one out without freeing it.
void KobLinkHashEntry(Kob_HashTable* table, Kob_HashEntry* entry, uint32_t hash);
void KobUnlinkHashEntry(Kob_HashEntry* entry);

// Adds a key, known to be absent, to a table of string keys or to any other table.
Kob_HashEntry* KobAddStringEntry(Kob_HashTable* table, std::string_view key, uint32_t hash);
Kob_HashEntry* KobAddHashEntry(Kob_HashTable* table, const void* key, uint32_t hash);

inline uint32_t HashText(std::string_view text) {
    uint32_t hash = 0;
    for (unsigned char byte : text) hash = hash * 9 + byte;
    return hash;
}

inline uint32_t HashWord(const void* word) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(word)); }

// The bucket of a hash whose low bits alone would spread badly.
inline uint32_t ScrambledBucket(const Kob_HashTable* table, uint32_t hash) {
    return ((hash * 1103515245u) >> table->downShift) & static_cast<uint32_t>(table->mask);
}

inline std::string_view StringKeyOf(const Kob_HashEntry* entry) {
    return {entry->key.string, static_cast<size_t>(entry->keyLength)};
}

inline std::string_view ObjKeyText(Kob_Obj* key) {
    if (!key->bytes) [[unlikely]]
        Kob_GetString(key);
    return {key->bytes, static_cast<size_t>(key->length)};
}

inline Kob_HashEntry* FindStringEntry(const Kob_HashTable* table, std::string_view key, uint32_t hash) {
    Kob_HashEntry* entry = table->buckets[hash & static_cast<uint32_t>(table->mask)];
    while (entry && !(entry->hash == hash && StringKeyOf(entry) == key)) entry = entry->nextPtr;
    return entry;
}

inline Kob_HashEntry* FindWordEntry(const Kob_HashTable* table, const void* key) {
    Kob_HashEntry* entry = table->buckets[ScrambledBucket(table, HashWord(key))];
    while (entry && entry->key.word != key) entry = entry->nextPtr;
    return entry;
}

// Looks a text up in any table whose keys are values hashed by HashObjKey.
inline Kob_HashEntry* FindObjEntry(const Kob_HashTable* table, std::string_view key, uint32_t hash) {
    Kob_HashEntry* entry = table->buckets[hash & static_cast<uint32_t>(table->mask)];
    for (; entry; entry = entry->nextPtr) {
        if (entry->hash != hash) continue;
        std::string_view text = ObjKeyText(entry->key.objPtr);
        if (text.size() == key.size() && (text.data() == key.data() || text == key)) break;
    }
    return entry;
}

// Range-for over the entries of a table. The current entry may be deleted; no other, and none may be added.
class HashEntries {
public:
    struct End {};

    explicit HashEntries(const Kob_HashTable* table) : table_(table) { ++*this; }
    HashEntries begin() const { return *this; }
    End end() const { return {}; }

    Kob_HashEntry* operator*() const { return current_; }
    bool operator!=(End) const { return current_ != nullptr; }
    void operator++() {
        while (!next_ && bucket_ < table_->numBuckets) next_ = table_->buckets[bucket_++];
        current_ = next_;
        if (next_) next_ = next_->nextPtr;
    }

private:
    const Kob_HashTable* table_;
    Kob_HashEntry* current_ = nullptr;
    Kob_HashEntry* next_ = nullptr;
    Kob_Size bucket_ = 0;
};

// A table that owns its values. `Key` is one of
//   std::string_view        copied into the entry, NUL-terminated there;
//   Kob_Obj*                compared by text, one reference held (use `const void*` to key by address);
//   a pointer or integer    of at most one word.
// Keys and values stay at their address until they are erased. A value of pointer type is the entry's client data, so
// raw() is an ordinary table to C callers. The table points into itself, so it can be neither copied nor moved.
template <class Key, class Value>
class HashTable {
    static constexpr bool kStringKeys = std::is_same_v<Key, std::string_view>;
    static constexpr bool kObjKeys = std::is_same_v<Key, Kob_Obj*>;
    // A key or value that fits lives in the entry's word itself; either may be a pointer.
    static_assert(kStringKeys || sizeof(Key) <= sizeof(void*));           // NOLINT(bugprone-sizeof-expression)
    static constexpr bool kValueInWord = sizeof(Value) <= sizeof(void*);  // NOLINT(bugprone-sizeof-expression)

public:
    struct Item {
        Key key;
        Value& value;
    };
    struct Inserted {
        Value& value;
        bool isNew;
    };
    struct InsertedEntry {
        Kob_HashEntry* entry;
        bool isNew;
    };
    struct Iterator {
        HashEntries entries;
        Item operator*() const { return {KeyOf(*entries), ValueOf(*entries)}; }
        bool operator!=(HashEntries::End end) const { return entries != end; }
        void operator++() { ++entries; }
    };

    HashTable() { Init(); }
    HashTable(const HashTable&) = delete;
    HashTable& operator=(const HashTable&) = delete;
    ~HashTable() { Destroy(); }

    Kob_Size size() const { return table_.numEntries; }
    bool empty() const { return table_.numEntries == 0; }
    Kob_HashTable* raw() { return &table_; }

    // for (auto [key, value] : table): under the rule of HashEntries.
    Iterator begin() const { return {entries()}; }
    HashEntries::End end() const { return {}; }
    HashEntries entries() const { return HashEntries(&table_); }

    bool contains(Key key) const { return findEntry(key) != nullptr; }
    Value* find(Key key) const {
        Kob_HashEntry* entry = findEntry(key);
        return entry ? &ValueOf(entry) : nullptr;
    }
    // A copy of the value, or a zero one when the key is absent.
    Value get(Key key) const {
        Kob_HashEntry* entry = findEntry(key);
        return entry ? ValueOf(entry) : Value();
    }

    // The key's value, made zero first when the key is new.
    Inserted insert(Key key) {
        auto [entry, isNew] = insertEntry(key);
        return {ValueOf(entry), isNew};
    }
    Value& operator[](Key key) { return ValueOf(insertEntry(key).entry); }

    // A value is destroyed only once it has left the table, so its destructor may use the table.
    bool erase(Key key) {
        Kob_HashEntry* entry = findEntry(key);
        if (entry) EraseEntry(entry);
        return entry != nullptr;
    }
    // Back to the state of a new table.
    void clear() {
        Destroy();
        Init();
    }

    // For records that remember their entry.
    Kob_HashEntry* findEntry(Key key) const { return Find(key, Hash(key)); }
    InsertedEntry insertEntry(Key key) {
        uint32_t hash = Hash(key);
        if (Kob_HashEntry* entry = Find(key, hash)) return {entry, false};
        return {Add(key, hash), true};
    }
    // Scans the buckets from the start: emptying a large table through it is quadratic.
    Kob_HashEntry* firstEntry() const { return *entries(); }

    static Key KeyOf(const Kob_HashEntry* entry) {
        if constexpr (kStringKeys) {
            return StringKeyOf(entry);
        } else if constexpr (std::is_pointer_v<Key>) {
            return static_cast<Key>(entry->key.word);
        } else {
            return static_cast<Key>(reinterpret_cast<uintptr_t>(entry->key.word));
        }
    }
    static Value& ValueOf(Kob_HashEntry* entry) {
        if constexpr (kValueInWord) {
            void* storage = &entry->clientData;
            return *std::launder(static_cast<Value*>(storage));
        } else {
            return *static_cast<Value*>(entry->clientData);
        }
    }
    static void EraseEntry(Kob_HashEntry* entry) {
        KobUnlinkHashEntry(entry);
        if constexpr (kValueInWord) {
            ValueOf(entry).~Value();
        } else {
            delete &ValueOf(entry);
        }
        if constexpr (kObjKeys) Kob_DecrRefCount(entry->key.objPtr);
        Kob_Free(entry);
    }

private:
    static const void* Word(Key key) {
        if constexpr (std::is_pointer_v<Key>) {
            return key;
        } else {
            return reinterpret_cast<const void*>(static_cast<uintptr_t>(key));
        }
    }
    static uint32_t Hash(Key key) {
        if constexpr (kStringKeys) {
            return HashText(key);
        } else if constexpr (kObjKeys) {
            return HashText(ObjKeyText(key));
        } else {
            return HashWord(Word(key));
        }
    }
    Kob_HashEntry* Find(Key key, uint32_t hash) const {
        if constexpr (kStringKeys) {
            return FindStringEntry(&table_, key, hash);
        } else if constexpr (kObjKeys) {
            return FindObjEntry(&table_, ObjKeyText(key), hash);
        } else {
            return FindWordEntry(&table_, Word(key));
        }
    }
    Kob_HashEntry* Add(Key key, uint32_t hash) {
        Kob_HashEntry* entry;
        if constexpr (kStringKeys) {
            entry = KobAddStringEntry(&table_, key, hash);
        } else {
            entry = KobAddHashEntry(&table_, Word(key), hash);
        }
        if constexpr (kValueInWord) {
            new (static_cast<void*>(&entry->clientData)) Value();
        } else {
            entry->clientData = new Value();
        }
        return entry;
    }
    void Init() {
        if constexpr (kObjKeys) {
            Kob_InitObjHashTable(&table_);
        } else {
            Kob_InitHashTable(&table_, kStringKeys ? KOB_STRING_KEYS : KOB_ONE_WORD_KEYS);
        }
    }
    // Destructors of values may erase or add other entries, hence no cursor.
    void Destroy() {
        while (!empty()) {
            for (Kob_Size i = 0; i < table_.numBuckets; i++) {
                while (table_.buckets[i]) EraseEntry(table_.buckets[i]);
            }
        }
        Kob_DeleteHashTable(&table_);
    }

    Kob_HashTable table_;
};
