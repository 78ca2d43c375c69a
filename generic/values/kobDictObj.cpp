// The "dict" type. The second word of its internal form links the values that share one record into a ring, so that a
// change through any of them drops the text of all; it is null for a value that has the record to itself.
#include "values/kobDictObj.h"

#include "base/kobHashTable.h"
#include "base/kobListText.h"
#include "base/kobSmallVector.h"
#include "values/kobArithmetic.h"
#include "values/kobListObj.h"
#include "values/kobNestedText.h"
#include "values/kobNumberObj.h"
#include "values/kobStringObj.h"

namespace {

// Entries are made, found and freed here; the table only places them.
constexpr Kob_HashKeyType chainHashType = {
    .version = KOB_HASH_KEY_TYPE_VERSION,
    .flags = KOB_HASH_KEY_DIRECT_COMPARE,
    .hashKeyProc = HashObjKey,
    .compareKeysProc = CompareObjKeys,
};

// Only the address matters: it marks a missing path, and callers compare against it instead of
// using it as a dictionary.
Kob_Obj nonExistentPath;

// The table's hash, which places the entries, gives many keys that differ only a little the same number. The second,
// which spreads every byte over the whole word, tells nearly all of those apart without reading their keys.
struct KeyHashes {
    uint32_t hash;
    // Kept in the entry beside the table's hash, and compared before any key text is read.
    uint32_t check;
};

KeyHashes HashKey(std::string_view text) {
    uint32_t check = 2166136261u;
    for (unsigned char byte : text) check = (check ^ byte) * 16777619u;
    return {HashText(text), check};
}

// A key that is being looked for. It need not be a value.
struct Probe {
    explicit Probe(std::string_view text, Kob_Obj* value = nullptr) : text(text), value(value), hashes(HashKey(text)) {}

    // The tests go from cheap to costly: both hashes, then the same object, then the short text
    // held in the entry, and the key object's own contents last.
    KOB_INLINE bool matches(const ChainEntry* entry) const {
        if (entry->hashed.hash != hashes.hash || entry->check != hashes.check) return false;
        Kob_Obj* key = entry->key();
        if (key == value) return true;
        if (entry->copiedLength != ChainEntry::kNotCopied) {
            return std::string_view(entry->copiedText, entry->copiedLength) == text;
        }
        if (key->bytes) return Str(key) == text;
        // A key without text need not have one made when both sides are integers: the numbers are
        // compared.
        return value && IsBareInt(value) && IsInt(key) ? IntOf(key) == IntOf(value) : BriefText(key) == text;
    }

    // Only a view, so the text must outlive the probe. A temporary BriefText lasts to the end of
    // the full expression, which is enough for a single call; UpdateEntry gives its text a name
    // because it uses the probe over several statements.
    std::string_view text;
    // Null when the key is known only as text; PutEntry then makes a string object, and only if
    // the key is new.
    Kob_Obj* value;
    KeyHashes hashes;
};

// Walks one bucket. The casts between the two entry types rely on `hashed` being the first member
// of ChainEntry.
KOB_INLINE ChainEntry* FindEntry(const Dict* dict, const Probe& probe) {
    Kob_HashEntry* entry = dict->table.buckets[probe.hashes.hash & static_cast<uint32_t>(dict->table.mask)];
    while (entry && !probe.matches(reinterpret_cast<ChainEntry*>(entry))) entry = entry->nextPtr;
    return reinterpret_cast<ChainEntry*>(entry);
}

ChainEntry* FindEntry(const Dict* dict, Kob_Obj* key) { return FindEntry(dict, Probe(BriefText(key), key)); }

Kob_Obj* ValueOf(const ChainEntry* entry) { return entry ? entry->value() : nullptr; }

// The text of a key never changes while the dictionary holds it: others can only share it.
std::string_view KeyTextOf(const ChainEntry* entry) {
    if (entry->copiedLength == ChainEntry::kNotCopied) return Str(entry->key());
    return {entry->copiedText, entry->copiedLength};
}

// Does not look for the key, so the caller must know that it is absent. Takes a reference to both
// key and value, and puts the entry at the end of the chain, which gives the dictionary its
// insertion order.
ChainEntry* AddEntry(Dict* dict, Kob_Obj* key, std::string_view text, const KeyHashes& hashes, Kob_Obj* value) {
    auto* entry = static_cast<ChainEntry*>(Kob_Alloc(sizeof(ChainEntry)));
    IncrRef(key);
    IncrRef(value);
    entry->hashed.key.objPtr = key;
    entry->check = hashes.check;
    entry->copiedLength = ChainEntry::kNotCopied;
    // A short key is copied into the entry, so that comparing it need not touch the key object.
    // For a longer one `copiedLength` stays at kNotCopied.
    if (text.size() <= sizeof entry->copiedText) {
        entry->copiedLength = static_cast<uint8_t>(text.copy(entry->copiedText, text.size()));
    }
    KobLinkHashEntry(&dict->table, &entry->hashed, hashes.hash);
    entry->hashed.clientData = value;
    entry->nextPtr = nullptr;
    // The old tail becomes the predecessor. It is null in an empty dictionary, and the entry then
    // becomes the head too.
    entry->prevPtr = std::exchange(dict->entryChainTail, entry);
    (entry->prevPtr ? entry->prevPtr->nextPtr : dict->entryChainHead) = entry;
    return entry;
}

void SetValue(ChainEntry* entry, Kob_Obj* value) {
    // The new value is referenced before the old one is released, in case they are the same
    // object.
    IncrRef(value);
    DecrRef(static_cast<Kob_Obj*>(std::exchange(entry->hashed.clientData, value)));
}

// Whether the key is new.
KOB_INLINE bool PutEntry(Dict* dict, const Probe& probe, Kob_Obj* value) {
    // A key that is present keeps its place in the order and its key object; only the value
    // changes. The key passed in is then not referenced, so a caller with a fresh key must hold
    // it.
    if (ChainEntry* entry = FindEntry(dict, probe)) {
        SetValue(entry, value);
        return false;
    }
    AddEntry(dict, probe.value ? probe.value : NewString(probe.text), probe.text, probe.hashes, value);
    return true;
}

bool PutEntry(Dict* dict, Kob_Obj* key, Kob_Obj* value) { return PutEntry(dict, Probe(BriefText(key), key), value); }

// Does not unlink the entry: DeleteChainEntry does that first, and ReleaseRecord discards the
// whole table.
void FreeEntry(ChainEntry* entry) {
    DecrRef(entry->key());
    DecrRef(entry->value());
    Kob_Free(entry);
}

void DeleteChainEntry(Dict* dict, ChainEntry* entry) {
    (entry->prevPtr ? entry->prevPtr->nextPtr : dict->entryChainHead) = entry->nextPtr;
    (entry->nextPtr ? entry->nextPtr->prevPtr : dict->entryChainTail) = entry->prevPtr;
    KobUnlinkHashEntry(&entry->hashed);
    FreeEntry(entry);
}

Dict* NewRecord() {
    auto* dict = static_cast<Dict*>(Kob_Alloc(sizeof(Dict)));
    Kob_InitCustomHashTable(&dict->table, KOB_CUSTOM_PTR_KEYS, &chainHashType);
    dict->entryChainHead = dict->entryChainTail = nullptr;
    // Epochs start at 1 because 0 in a search means that it has finished.
    dict->epoch = dict->refCount = 1;
    dict->viewCount = 0;
    dict->chain = nullptr;
    return dict;
}

// The chain visits the entries in the order in which they were allocated, which the buckets do not.
void ReleaseRecord(Dict* dict) {
    // Values that share the record, views and running searches hold a reference each.
    if (--dict->refCount > 0) return;
    // The exchange steps to the next entry before the current one is freed.
    for (ChainEntry* entry = dict->entryChainHead; entry;) FreeEntry(std::exchange(entry, entry->nextPtr));
    // The first buckets lie inside the record itself; only an array that replaced them is a block
    // of its own.
    if (dict->table.buckets != dict->table.staticBuckets) Kob_Free(dict->table.buckets);
    Kob_Free(dict);
}

using RecordRef = Ref<Dict, ReleaseRecord>;

// Shares the keys and values, keeps their order and reuses the stored hashes. The copy starts with
// its own epoch and with no views, sharers or parent.
Dict* CopyRecord(const Dict* source) {
    Dict* copy = NewRecord();
    for (const ChainEntry* entry = source->entryChainHead; entry; entry = entry->nextPtr) {
        AddEntry(copy, entry->key(), KeyTextOf(entry), {entry->hashed.hash, entry->check}, entry->value());
    }
    return copy;
}

Kob_Obj* NextSharer(const Kob_Obj* value) { return SecondRep<Kob_Obj>(value); }

void FreeDictInternalRep(Kob_Obj* value) {
    // The ring is linked one way, so the predecessor is found by walking round it.
    if (Kob_Obj* next = NextSharer(value)) {
        Kob_Obj* previous = next;
        while (NextSharer(previous) != value) previous = NextSharer(previous);
        // In the ring A, B, C, freeing A makes C point to B. In the ring A, B, the predecessor and
        // the successor are both B, which is now alone and gets null.
        previous->internalRep.twoPtrValue.ptr2 = previous == next ? nullptr : next;
    }
    ReleaseRecord(Rep<Dict>(value));
}

// A duplicate gets a record of its own and joins no ring, so changes to one do not show in the
// other. KobNewDictObjRef is the way to share.
void DupDictInternalRep(Kob_Obj* source, Kob_Obj* copy) { SetRep(copy, kobDictType, CopyRecord(Rep<Dict>(source))); }

void UpdateStringOfDict(Kob_Obj* dict) {
    SmallVector<Kob_Obj*, 64> elements;
    for (auto [key, value] : DictView(Rep<Dict>(dict))) elements.append({{key, value}});
    WriteListText(dict, elements);
}

// A record that views are looking at stays as it is, and the value goes on with a copy.
Dict* EditableRecord(Kob_Interp* interp, Kob_Obj* value) {
    Dict* dict = GetDictFromObj(interp, value);
    // The test is on `viewCount`, not `refCount`: sharers are meant to see a change made in place,
    // and a running search has to notice it through the epoch.
    if (dict && dict->viewCount > 0) SetRep(value, kobDictType, dict = CopyRecord(dict));
    return dict;
}

void NextEpoch(Dict* dict) {
    // Zero is skipped when the counter wraps, since a search takes it to mean finished.
    if (++dict->epoch == 0) dict->epoch = 1;
}

// A sharer that is waiting to be freed has no text, and uses the pointer for something else.
void NoteChange(Kob_Obj* value) {
    NextEpoch(Rep<Dict>(value));
    DropStringRep(value);
    // The walk ends at null for a value without sharers, or on coming back to the value itself.
    for (Kob_Obj* other = NextSharer(value); other && other != value; other = NextSharer(other)) {
        if (!KobObjIsFreed(other)) DropStringRep(other);
    }
}

int FailOddCount(Kob_Interp* interp) {
    return Fail(interp, {"KOB", "VALUE", "DICTIONARY"}, "missing value to go with key");
}

Failure FailUnknownKey(Kob_Interp* interp, Kob_Obj* key) {
    // Without an interpreter there is nowhere to put a message, so none is built.
    if (!interp) return {};
    return Fail(interp, {"KOB", "LOOKUP", "DICT", key}, "key \"%s\" not known in dictionary", key);
}

// A repeated key keeps its first place and takes its last value: a 1 b 2 a 3 becomes a 3 b 2.
int FillFromList(Kob_Interp* interp, Dict* dict, Kob_Obj* list) {
    ObjSpan elements = ElementsOf(list);
    if (elements.size() % 2 != 0) return FailOddCount(interp);
    for (size_t i = 0; i < elements.size(); i += 2) {
        // Only the text can remember a pair whose key comes again.
        if (!PutEntry(dict, elements[i], elements[i + 1])) Str(list);
    }
    return KOB_OK;
}

int FillFromText(Kob_Interp* interp, Dict* dict, std::string_view text) {
    for (ListScanner scanner(interp, text, ListKind::Dict); !scanner.atEnd();) {
        auto key = scanner.next();
        if (!key) return KOB_ERROR;
        // The text ended after a key, so the number of elements is odd.
        if (scanner.atEnd()) return FailOddCount(interp);
        auto value = scanner.next();
        if (!value) return KOB_ERROR;
        // The key is held by an ObjRef because a repeated key is not stored, and the new object
        // would otherwise never be freed. The value is stored in either case.
        PutEntry(dict, ObjRef(NewElementObj(*key)), NewElementObj(*value));
    }
    return KOB_OK;
}

int Put(Kob_Interp* interp, Kob_Obj* dict, const Probe& probe, Kob_Obj* value) {
    RequireUnshared(dict, "Kob_DictObjPut");
    Dict* record = EditableRecord(interp, dict);
    if (!record) return KOB_ERROR;
    PutEntry(record, probe, value);
    // The change is noted last and even for a key that was present, since the text holds the
    // values as well.
    NoteChange(dict);
    return KOB_OK;
}

int Remove(Kob_Interp* interp, Kob_Obj* dict, const Probe& probe) {
    RequireUnshared(dict, "Kob_DictObjRemove");
    Dict* record = EditableRecord(interp, dict);
    if (!record) return KOB_ERROR;
    // A missing key is no error, and leaves the text and the epoch alone, so searches may go on.
    if (ChainEntry* entry = FindEntry(record, probe)) {
        DeleteChainEntry(record, entry);
        NoteChange(dict);
    }
    return KOB_OK;
}

KOB_INLINE int Get(Kob_Interp* interp, Kob_Obj* dict, const Probe& probe, Kob_Obj** value) {
    // Failure means that the value is no dictionary. A missing key gives KOB_OK and a null value,
    // so callers must check both.
    Dict* record = GetDictFromObj(interp, dict);
    *value = record ? ValueOf(FindEntry(record, probe)) : nullptr;
    return record ? KOB_OK : KOB_ERROR;
}

// The dictionary in an entry of `parent`, made ready to be changed.
Kob_Obj* EditableLevel(Kob_Obj* parent, ChainEntry* entry) {
    // Others hold this value too, so the entry gets a duplicate that can be changed. The parent's
    // epoch moves on because one of its values was replaced; its text is left for
    // InvalidateDictChain to drop.
    if (IsShared(entry->value())) {
        SetValue(entry, Kob_DuplicateObj(entry->value()));
        NextEpoch(Rep<Dict>(parent));
    }
    // Cannot fail here: KobTraceDictPath has already turned the value into a dictionary. The link
    // to the parent lets InvalidateDictChain find its way back up.
    EditableRecord(nullptr, entry->value())->chain = parent;
    return entry->value();
}

// The dictionary that holds the last of the keys.
Kob_Obj* InnermostToEdit(Kob_Interp* interp, Kob_Obj* dict, Kob_Size keyc, Kob_Obj* const keyv[], int flags,
                         const char* operation) {
    RequireUnshared(dict, operation);
    if (keyc < 1) Panic("%s called with empty key list", operation);
    // The last key is left to the caller: for the keys a b c this returns the dictionary at a b,
    // and for a single key `dict` itself.
    return KobTraceDictPath(interp, dict, keyc - 1, keyv, DICT_PATH_UPDATE | flags);
}

// Applies `change` to the value of a key, or to a copy if others hold it. A missing key gets what `start` makes.
template <class Start, class Change>
int UpdateEntry(Kob_Interp* interp, Kob_Obj* dict, Kob_Obj* key, Start start, Change change) {
    RequireUnshared(dict, "Kob_DictObjPut");
    Dict* record = EditableRecord(interp, dict);
    if (!record) return KOB_ERROR;

    BriefText text(key);
    Probe probe(text, key);
    ChainEntry* entry = FindEntry(record, probe);
    if (!entry) {
        Kob_Obj* initial = start();
        // `start` has left the message, and nothing has been added yet.
        if (!initial) return KOB_ERROR;
        AddEntry(record, key, probe.text, probe.hashes, initial);
    } else if (!IsShared(entry->value())) {
        // No one else holds the value, so it is changed in place without a copy.
        if (change(entry->value()) != KOB_OK) return KOB_ERROR;
    } else {
        // The copy enters the dictionary only after the change has succeeded, so a failure leaves
        // the old value where it was.
        ObjRef copy(Kob_DuplicateObj(entry->value()));
        if (change(copy) != KOB_OK) return KOB_ERROR;
        SetValue(entry, copy);
    }
    NoteChange(dict);
    return KOB_OK;
}

// The list of the pairs, worked out now if it was waiting.
Kob_Obj* PairsOf(Kob_Obj* value) {
    // The second word tells the two states apart: set, the pairs are still waiting; null, the
    // first word holds the list. `make` must return a list that is already referenced for this
    // value, since FreePairsRep releases it, and `drop` is not called after it.
    if (auto* pending = SecondRep<PendingPairs>(value))
        value->internalRep.twoPtrValue = {pending->make(pending), nullptr};
    return Rep<Kob_Obj>(value);
}

void FreePairsRep(Kob_Obj* value) {
    // Pairs that were never asked for are dropped without making the list.
    if (auto* pending = SecondRep<PendingPairs>(value)) return pending->drop(pending);
    DecrRef(Rep<Kob_Obj>(value));
}

// The list of pairs never changes, so copies share it.
void DupPairsRep(Kob_Obj* source, Kob_Obj* copy) {
    // The pending record serves one value only, so the list has to be made before a copy can share
    // it.
    Kob_Obj* pairs = PairsOf(source);
    IncrRef(pairs);
    SetRep(copy, kobPairsDictType, pairs);
}

void UpdateStringOfPairs(Kob_Obj* value) { WriteListText(value, ElementsOf(PairsOf(value))); }

// Asks the pending pairs first, which can avoid making the list. Otherwise it searches from the
// front and the first match wins, whereas FillFromList lets the last one win, so the keys should
// be distinct.
Kob_Obj* FindPair(Kob_Obj* value, Kob_Obj* key) {
    if (auto* pending = SecondRep<PendingPairs>(value)) {
        if (Kob_Obj* found = pending->find(pending, key)) return found;
    }
    ObjSpan elements = ElementsOf(PairsOf(value));
    std::string_view wanted = Str(key);
    for (size_t i = 0; i + 1 < elements.size(); i += 2) {
        if (elements[i] == key || Str(elements[i]) == wanted) return elements[i + 1];
    }
    return nullptr;
}

}  // namespace

// There is no setFromAnyProc: values are created or copied in this form, and leave it through
// SetDictFromAny.
const Kob_ObjType kobPairsDictType = {
    .name = "dictPairs",
    .freeIntRepProc = FreePairsRep,
    .dupIntRepProc = DupPairsRep,
    .updateStringProc = UpdateStringOfPairs,
};

Kob_Obj* NewPairsDict(ObjSpan pairs) {
    Kob_Obj* list = NewList(pairs);
    IncrRef(list);
    Kob_Obj* value = AllocObj(nullptr);
    SetRep(value, kobPairsDictType, list);
    return value;
}

// The value takes over `pending`, which ends in its `make` or its `drop`, whichever comes first.
Kob_Obj* NewPendingPairsDict(PendingPairs* pending) {
    Kob_Obj* value = AllocObj(&kobPairsDictType);
    value->internalRep.twoPtrValue = {nullptr, pending};
    return value;
}

// Makes the list if it was waiting. The elements belong to it, so the span is good only while the
// list lives.
ObjSpan PairsDictElements(Kob_Obj* value) { return ElementsOf(PairsOf(value)); }

const Kob_ObjType kobDictType = {
    .name = "dict",
    .freeIntRepProc = FreeDictInternalRep,
    .dupIntRepProc = DupDictInternalRep,
    .updateStringProc = UpdateStringOfDict,
    .setFromAnyProc = SetDictFromAny,
};

Kob_Obj* const DICT_PATH_NON_EXISTENT = &nonExistentPath;

int SetDictFromAny(Kob_Interp* interp, Kob_Obj* value) {
    if (IsDict(value)) return KOB_OK;
    // The record is filled apart from the value and installed only when complete. On an error the
    // value keeps its old form, and the reference frees what was built.
    auto dict = RecordRef::Adopt(NewRecord());
    // A list or a pairs dictionary hands over its element objects directly; anything else is
    // parsed from its text.
    int code = IsList(value)                      ? FillFromList(interp, dict, value)
               : HasType(value, kobPairsDictType) ? FillFromList(interp, dict, PairsOf(value))
                                                  : FillFromText(interp, dict, Str(value));
    if (code == KOB_OK) SetRep(value, kobDictType, dict.release());
    return code;
}

DictView::~DictView() {
    if (!dict_) return;
    // Must come before the release, which may free the record.
    dict_->viewCount--;
    ReleaseRecord(dict_);
}

Kob_Obj* DictView::find(Kob_Obj* key) const { return ValueOf(FindEntry(dict_, key)); }
Kob_Obj* DictView::find(std::string_view key) const { return ValueOf(FindEntry(dict_, Probe(key))); }

Kob_Obj* NewDict() {
    Kob_Obj* dict = AllocObj(nullptr);
    SetRep(dict, kobDictType, NewRecord());
    return dict;
}

Kob_Obj* Kob_NewDictObj() { return NewDict(); }

Kob_Obj* NewDict(std::initializer_list<DictField> fields) {
    Kob_Obj* dict = NewDict();
    for (const DictField& field : fields) DictPut(dict, field.key, field.value);
    return dict;
}

Kob_Obj* NewListOfPairs(Kob_Interp* interp, Kob_Obj* dict) {
    auto pairs = DictPairs(interp, dict);
    // The size is widened before it is doubled, so the product cannot overflow. The view keeps the
    // record as it is while the list is built.
    Kob_Obj* list = pairs ? NewListWithRoom(interp, 2 * Kob_WideInt{pairs->size()}) : nullptr;
    if (!list) return nullptr;
    for (auto [key, value] : *pairs) {
        ListAppend(list, key);
        ListAppend(list, value);
    }
    return list;
}

Kob_Obj* KobNewDictObjRef(Kob_Interp* interp, Kob_Obj* dict) {
    Dict* record = GetDictFromObj(interp, dict);
    if (!record) return nullptr;
    // One reference for the new sharer, which FreeDictInternalRep gives back.
    record->refCount++;
    Kob_Obj* sharer = AllocObj(nullptr);
    // The sharer goes in right after `dict`. For a dictionary that was alone, it points back to
    // `dict` and makes a ring of two; in the ring A, B, sharing A again gives A, S, B.
    SetRep(sharer, kobDictType, record, NextSharer(dict) ? NextSharer(dict) : dict);
    dict->internalRep.twoPtrValue.ptr2 = sharer;
    return sharer;
}

int Kob_DictObjSize(Kob_Interp* interp, Kob_Obj* dict, Kob_Size* size) {
    if (!GetDictFromObj(interp, dict)) return KOB_ERROR;
    *size = KobDictGetSize(dict);
    return KOB_OK;
}

// The value handed out is borrowed: no reference is added for the caller.
int Kob_DictObjGet(Kob_Interp* interp, Kob_Obj* dict, Kob_Obj* key, Kob_Obj** value) {
    return Get(interp, dict, Probe(BriefText(key), key), value);
}

int Kob_DictObjPut(Kob_Interp* interp, Kob_Obj* dict, Kob_Obj* key, Kob_Obj* value) {
    return Put(interp, dict, Probe(BriefText(key), key), value);
}

int Kob_DictObjRemove(Kob_Interp* interp, Kob_Obj* dict, Kob_Obj* key) {
    return Remove(interp, dict, Probe(BriefText(key), key));
}

int KobDictGetWithString(Kob_Interp* interp, Kob_Obj* dict, std::string_view key, Kob_Obj** value) {
    return Get(interp, dict, Probe(key), value);
}

int KobDictPutWithString(Kob_Interp* interp, Kob_Obj* dict, std::string_view key, Kob_Obj* value) {
    return Put(interp, dict, Probe(key), value);
}

int KobDictRemoveWithString(Kob_Interp* interp, Kob_Obj* dict, std::string_view key) {
    return Remove(interp, dict, Probe(key));
}

Kob_Obj* DictGet(Kob_Obj* dict, Kob_Obj* key) {
    // A hit leaves the value in its pairs form; a miss goes on to the ordinary lookup, which
    // converts it.
    if (HasType(dict, kobPairsDictType)) {
        if (Kob_Obj* value = FindPair(dict, key)) return value;
    }
    Kob_Obj* value;
    Kob_DictObjGet(nullptr, dict, key, &value);
    // Null both for a missing key and for a value that is no dictionary, as no error is reported.
    return value;
}

Kob_Obj* DictGet(Kob_Obj* dict, std::string_view key) {
    Kob_Obj* value;
    KobDictGetWithString(nullptr, dict, key, &value);
    return value;
}

// The ObjRef frees a fresh key when the dictionary already has an equal one and does not store it.
void DictPut(Kob_Obj* dict, Kob_Obj* key, Kob_Obj* value) { Kob_DictObjPut(nullptr, dict, ObjRef(key), value); }
void DictPut(Kob_Obj* dict, std::string_view key, Kob_Obj* value) { KobDictPutWithString(nullptr, dict, key, value); }
void DictPut(Kob_Obj* dict, std::string_view key, std::string_view value) { DictPut(dict, key, NewString(value)); }
void DictRemove(Kob_Obj* dict, Kob_Obj* key) { Kob_DictObjRemove(nullptr, dict, key); }
void DictRemove(Kob_Obj* dict, std::string_view key) { KobDictRemoveWithString(nullptr, dict, key); }

int Kob_DictObjFirst(Kob_Interp* interp, Kob_Obj* dict, Kob_DictSearch* search, Kob_Obj** key, Kob_Obj** value,
                     int* done) {
    Dict* record = GetDictFromObj(interp, dict);
    if (!record) return KOB_ERROR;
    // The search keeps the record alive even if the value is freed or converted meanwhile. A
    // caller that stops early must call Kob_DictObjDone to give this reference back.
    record->refCount++;
    *search = {.next = record->entryChainHead, .epoch = record->epoch, .dict = record};
    Kob_DictObjNext(search, key, value, done);
    return KOB_OK;
}

void Kob_DictObjNext(Kob_DictSearch* search, Kob_Obj** key, Kob_Obj** value, int* done) {
    // Any change since the search began moved the epoch on, and `next` may point to an entry that
    // has been freed. A finished search has epoch 0 and passes.
    if (search->epoch != 0 && search->epoch != search->dict->epoch) {
        Panic("concurrent dictionary modification and search");
    }
    const ChainEntry* entry = search->epoch != 0 ? search->next : nullptr;
    if (done) *done = !entry;
    // Running off the end finishes the search, and leaves `key` and `value` as they were.
    if (!entry) return Kob_DictObjDone(search);
    search->next = entry->nextPtr;
    if (key) *key = entry->key();
    if (value) *value = entry->value();
}

void Kob_DictObjDone(Kob_DictSearch* search) {
    // Clearing the epoch lets this be called again, or after the search has run to its end,
    // without a second release.
    if (std::exchange(search->epoch, 0) != 0) ReleaseRecord(search->dict);
}

Kob_Obj* KobTraceDictPath(Kob_Interp* interp, Kob_Obj* dict, Kob_Size keyc, Kob_Obj* const keyv[], int flags) {
    bool update = flags & DICT_PATH_UPDATE;
    if (!(update ? EditableRecord(interp, dict) : GetDictFromObj(interp, dict))) return nullptr;
    // The outermost dictionary has no parent; a link left from an earlier walk would send
    // InvalidateDictChain too far.
    if (update) Rep<Dict>(dict)->chain = nullptr;

    for (Kob_Obj* key : ObjSpan(keyv, keyc)) {
        Dict* record = Rep<Dict>(dict);
        ChainEntry* entry = FindEntry(record, key);
        if (!entry) {
            // Tested before the creation flag, so with both set a missing key is reported and not
            // created.
            if (flags & DICT_PATH_EXISTS) return DICT_PATH_NON_EXISTENT;
            if (!update || !(flags & DICT_PATH_CREATE)) return FailUnknownKey(interp, key);
            BriefText text(key);
            // The new level is empty, and the walk continues into it. The change to the parent is
            // noted only when the caller invalidates the chain.
            entry = AddEntry(record, key, text, HashKey(text), NewDict());
        }
        // Converts the value first, so that a wrong one is reported through the interpreter before
        // anything is duplicated.
        if (!GetDictFromObj(interp, entry->value())) return nullptr;
        dict = update ? EditableLevel(dict, entry) : entry->value();
    }
    return dict;
}

void InvalidateDictChain(Kob_Obj* innermost) {
    // The text of each outer dictionary contains that of the inner one, so all levels up to the
    // outermost are noted. The links are cleared on the way, which makes the chain good for one
    // use.
    for (Kob_Obj* level = innermost; level && IsDict(level); level = std::exchange(Rep<Dict>(level)->chain, nullptr)) {
        NoteChange(level);
    }
}

int Kob_DictObjPutKeyList(Kob_Interp* interp, Kob_Obj* dict, Kob_Size keyc, Kob_Obj* const keyv[], Kob_Obj* value) {
    Kob_Obj* innermost = InnermostToEdit(interp, dict, keyc, keyv, DICT_PATH_CREATE, "Kob_DictObjPutKeyList");
    if (!innermost) return KOB_ERROR;
    PutEntry(Rep<Dict>(innermost), keyv[keyc - 1], value);
    InvalidateDictChain(innermost);
    return KOB_OK;
}

int Kob_DictObjRemoveKeyList(Kob_Interp* interp, Kob_Obj* dict, Kob_Size keyc, Kob_Obj* const keyv[]) {
    // Without the creation flag, a missing key on the way is an error, while a missing last key is
    // simply ignored.
    Kob_Obj* innermost = InnermostToEdit(interp, dict, keyc, keyv, 0, "Kob_DictObjRemoveKeyList");
    if (!innermost) return KOB_ERROR;
    Dict* record = Rep<Dict>(innermost);
    if (ChainEntry* entry = FindEntry(record, keyv[keyc - 1])) DeleteChainEntry(record, entry);
    InvalidateDictChain(innermost);
    return KOB_OK;
}

Kob_Obj* DictGetPath(Kob_Interp* interp, Kob_Obj* dict, ObjSpan keys, Kob_Obj* fallback) {
    // A single key can be looked up in the pairs without converting them; longer paths use the
    // ordinary form.
    if (keys.size() == 1 && HasType(dict, kobPairsDictType)) {
        if (Kob_Obj* value = FindPair(dict, keys[0])) return value;
    }
    for (Kob_Obj* key : keys) {
        Dict* record = GetDictFromObj(interp, dict);
        if (!record) return nullptr;
        dict = ValueOf(FindEntry(record, key));
        // The fallback stands in for a missing key only. A level that is no dictionary still gives
        // null, and an empty path gives `dict` itself.
        if (!dict) return fallback ? fallback : FailUnknownKey(interp, key);
    }
    return dict;
}

bool DictPathExists(Kob_Obj* dict, ObjSpan keys) {
    Kob_Obj* value = DictGetPath(nullptr, dict, keys, DICT_PATH_NON_EXISTENT);
    // Null means that some level was no dictionary, which counts as not existing.
    return value && value != DICT_PATH_NON_EXISTENT;
}

int DictAppend(Kob_Interp* interp, Kob_Obj* dict, Kob_Obj* key, Kob_Obj* addition) {
    // A missing key gets `addition` itself, not a copy; if others still hold it at the next
    // append, UpdateEntry duplicates it then.
    return UpdateEntry(
        interp, dict, key, [&] { return addition; },
        [&](Kob_Obj* value) { return AppendChecked(interp, value, addition); });
}

int DictLappend(Kob_Interp* interp, Kob_Obj* dict, Kob_Obj* key, ObjSpan elements) {
    return UpdateEntry(
        interp, dict, key, [&] { return NewList(elements); },
        [&](Kob_Obj* value) -> int {
            if (elements.size() == 1) return ListAppend(interp, value, elements[0]);
            // With nothing to add, a value that is present is not even checked for being a list; a
            // missing key still gets an empty one.
            return elements.empty() ? KOB_OK : KobListObjAppendElements(interp, value, elements);
        });
}

int DictIncr(Kob_Interp* interp, Kob_Obj* dict, Kob_Obj* key, Kob_Obj* increment) {
    auto start = [&]() -> Kob_Obj* {
        // A missing key counts as zero, so the increment becomes the value, once it is known to be
        // an integer.
        if (IsInt(increment) || GetBigInt(interp, increment)) return increment;
        if (interp) AddErrorLine(interp, "(reading increment)");
        return nullptr;
    };
    return UpdateEntry(interp, dict, key, start, [&](Kob_Obj* value) { return KobIncrObj(interp, value, increment); });
}
