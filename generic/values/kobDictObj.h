// Dictionary values: a hash table whose entries are also chained in the order of their arrival.
// The interpreter, which receives the messages, may be null.
#pragma once

#include <initializer_list>

#include "base/kobRef.h"
#include "values/kobOutcome.h"

extern const Kob_ObjType kobDictType;

struct DictPair {
    Kob_Obj* key;
    Kob_Obj* value;
};

// Holds one reference on its key and one on its value. A short key's text is copied into the entry as well, where a
// lookup compares it without visiting the key.
struct ChainEntry {
    static constexpr uint8_t kNotCopied = UINT8_MAX;

    Kob_HashEntry hashed;
    uint32_t check;        // a second hash of the key's text
    uint8_t copiedLength;  // of the copy, or kNotCopied
    char copiedText[27];   // not terminated
    ChainEntry* prevPtr;
    ChainEntry* nextPtr;

    Kob_Obj* key() const { return hashed.key.objPtr; }
    Kob_Obj* value() const { return static_cast<Kob_Obj*>(hashed.clientData); }
};

struct Dict {
    Kob_HashTable table;
    ChainEntry* entryChainHead;
    ChainEntry* entryChainTail;
    uint32_t epoch;     // counts the changes; never 0
    Kob_Size refCount;  // values, searches and views
    Kob_Size viewCount;
    Kob_Obj* chain;  // the enclosing dictionary, while a nested one is being changed
};

KOB_INLINE bool IsDict(const Kob_Obj* value) { return HasType(value, kobDictType); }

// The record of a value, which is converted if need be; null when it is no dictionary.
int SetDictFromAny(Kob_Interp* interp, Kob_Obj* value);
inline Dict* GetDictFromObj(Kob_Interp* interp, Kob_Obj* value) {
    return IsDict(value) || SetDictFromAny(interp, value) == KOB_OK ? Rep<Dict>(value) : nullptr;
}

// For a value that IsDict.
inline Kob_Size KobDictGetSize(const Kob_Obj* dict) { return Rep<Dict>(dict)->table.numEntries; }

// The pairs of a dictionary, pinned: whatever becomes of the value, they stay as they are.
//
//     for (auto [key, value] : *pairs)
//
// While a view exists, changing the value costs a copy of the pairs.
class DictView {
public:
    struct Cursor {
        const ChainEntry* entry;

        DictPair operator*() const { return {entry->key(), entry->value()}; }
        void operator++() { entry = entry->nextPtr; }
        bool operator==(const Cursor&) const = default;
    };

    explicit DictView(Dict* dict) : dict_(dict) {
        dict->refCount++;
        dict->viewCount++;
    }
    DictView(DictView&& other) noexcept : dict_(std::exchange(other.dict_, nullptr)) {}
    DictView& operator=(DictView&& other) noexcept {
        std::swap(dict_, other.dict_);
        return *this;
    }
    ~DictView();

    Kob_Size size() const { return dict_->table.numEntries; }
    bool empty() const { return size() == 0; }
    Cursor begin() const { return {dict_->entryChainHead}; }
    Cursor end() const { return {nullptr}; }

    // The value of a key, or null.
    Kob_Obj* find(Kob_Obj* key) const;
    Kob_Obj* find(std::string_view key) const;

private:
    Dict* dict_;
};

inline std::optional<DictView> DictPairs(Kob_Interp* interp, Kob_Obj* value) {
    Dict* dict = GetDictFromObj(interp, value);
    if (!dict) return std::nullopt;
    return DictView(dict);
}

inline std::optional<Kob_Size> DictSize(Kob_Interp* interp, Kob_Obj* value) {
    if (!GetDictFromObj(interp, value)) return std::nullopt;
    return KobDictGetSize(value);
}

Kob_Obj* NewDict();

// NewDict({{"-code", NewInt(1)}, {"-level", NewInt(0)}})
struct DictField {
    std::string_view key;
    Kob_Obj* value;
};
Kob_Obj* NewDict(std::initializer_list<DictField> fields);

// A dictionary of a few pairs whose keys are known to differ, kept as the list of its pairs until something more than
// a lookup of one key needs the table. It reads and writes as the same dictionary would; only its type differs.
extern const Kob_ObjType kobPairsDictType;
Kob_Obj* NewPairsDict(ObjSpan pairs);

// Pairs that are worked out only when something needs them. `make` answers the list of the pairs, with a reference
// for the caller, and is done with the record; `drop` is done with it unused. `find` may answer the value of one key
// at once, which the record holds, or null when only the list can tell.
struct PendingPairs {
    Kob_Obj* (*make)(PendingPairs* pending);
    Kob_Obj* (*find)(PendingPairs* pending, Kob_Obj* key);
    void (*drop)(PendingPairs* pending);
};
Kob_Obj* NewPendingPairsDict(PendingPairs* pending);

// The elements of a value of kobPairsDictType.
ObjSpan PairsDictElements(Kob_Obj* value);

// A new list of the keys and values in turn; null after an error.
Kob_Obj* NewListOfPairs(Kob_Interp* interp, Kob_Obj* dict);

// A second value on the same record: a change through either shows in both.
Kob_Obj* KobNewDictObjRef(Kob_Interp* interp, Kob_Obj* dict);

// For a value that is known to be a dictionary, and unshared if it is to change. Get answers null for an absent key.
Kob_Obj* DictGet(Kob_Obj* dict, Kob_Obj* key);
Kob_Obj* DictGet(Kob_Obj* dict, std::string_view key);
void DictPut(Kob_Obj* dict, Kob_Obj* key, Kob_Obj* value);
void DictPut(Kob_Obj* dict, std::string_view key, Kob_Obj* value);
void DictPut(Kob_Obj* dict, std::string_view key, std::string_view value);
void DictRemove(Kob_Obj* dict, Kob_Obj* key);
void DictRemove(Kob_Obj* dict, std::string_view key);

// The same for any value.
int KobDictGetWithString(Kob_Interp* interp, Kob_Obj* dict, std::string_view key, Kob_Obj** value);
int KobDictPutWithString(Kob_Interp* interp, Kob_Obj* dict, std::string_view key, Kob_Obj* value);
int KobDictRemoveWithString(Kob_Interp* interp, Kob_Obj* dict, std::string_view key);

inline constexpr int DICT_PATH_UPDATE = 0x1;  // unshare each level, and chain it to the one around it
inline constexpr int DICT_PATH_EXISTS = 0x2;  // a missing key gives DICT_PATH_NON_EXISTENT instead of an error
inline constexpr int DICT_PATH_CREATE = 0x4;  // with DICT_PATH_UPDATE: a missing key gets an empty dictionary

extern Kob_Obj* const DICT_PATH_NON_EXISTENT;

// The dictionary that the keys lead to, or null. After changing it, InvalidateDictChain drops the stale texts.
Kob_Obj* KobTraceDictPath(Kob_Interp* interp, Kob_Obj* dict, Kob_Size keyc, Kob_Obj* const keyv[], int flags);
void InvalidateDictChain(Kob_Obj* innermost);

// What the dict command and the dict instructions both do. A path has at least one key.

// The value at the path. A missing key gives `fallback`, or is an error when that is null. Null after an error.
Kob_Obj* DictGetPath(Kob_Interp* interp, Kob_Obj* dict, ObjSpan keys, Kob_Obj* fallback = nullptr);
bool DictPathExists(Kob_Obj* dict, ObjSpan keys);

// Change the value of a key in an unshared dictionary; a failure changes nothing. A missing key starts from what is
// added, which for DictIncr must be an integer.
int DictAppend(Kob_Interp* interp, Kob_Obj* dict, Kob_Obj* key, Kob_Obj* addition);
int DictLappend(Kob_Interp* interp, Kob_Obj* dict, Kob_Obj* key, ObjSpan elements);
int DictIncr(Kob_Interp* interp, Kob_Obj* dict, Kob_Obj* key, Kob_Obj* increment);
