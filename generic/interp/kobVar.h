// Variables: the record, the tables that hold it, and finding, reading, writing, linking and unsetting one.
//
// Any operation that may run a trace can unset or free any variable; a VarPin keeps a record alive across one.
// A constant holds two references on its value (as an array does on its default), so that the value always counts as
// shared and nobody edits it in place.
#pragma once

#include "base/kobHashTable.h"
#include "values/kobOutcome.h"

struct ArrayTable;
using Interp = Kob_Interp;
using Namespace = Kob_Namespace;
using CallFrame = Kob_CallFrame;

// The flags of a variable, beside the KOB_TRACE_ bits that say which kinds of trace it has.
inline constexpr uint32_t VAR_ARRAY = 0x1;
inline constexpr uint32_t VAR_LINK = 0x2;
inline constexpr uint32_t VAR_IN_HASHTABLE = 0x4;    // the record is a VarInHash
inline constexpr uint32_t VAR_DEAD_HASH = 0x8;       // its namespace or array is gone, but something refers to it
inline constexpr uint32_t VAR_NAMESPACE_VAR = 0x80;  // declared by `variable`, which holds a reference
inline constexpr uint32_t VAR_ARRAY_ELEMENT = 0x1000;
inline constexpr uint32_t VAR_TRACE_ACTIVE = 0x2000;
inline constexpr uint32_t VAR_SEARCH_ACTIVE = 0x4000;
inline constexpr uint32_t VAR_CONSTANT = 0x10000;
inline constexpr uint32_t VAR_ALL_TRACES = KOB_TRACE_READS | KOB_TRACE_WRITES | KOB_TRACE_UNSETS | KOB_TRACE_ARRAY;

inline constexpr int kVarScopeFlags = KOB_GLOBAL_ONLY | KOB_NAMESPACE_ONLY;

// All zero is an undefined compiled local.
struct Var {
    uint32_t flags;
    int32_t refCount;  // links, pins, and 1 for the table that it sits in; it decides the life of a VarInHash only
    union {
        Kob_Obj* value;     // a scalar's, with one reference; null while the variable is undefined
        ArrayTable* table;  // with VAR_ARRAY
        Var* link;          // with VAR_LINK
    };

    KOB_INLINE bool has(uint32_t any) const { return flags & any; }
    KOB_INLINE bool isDefined() const { return value != nullptr; }
    KOB_INLINE bool isArray() const { return has(VAR_ARRAY); }
    KOB_INLINE bool isLink() const { return has(VAR_LINK); }
    KOB_INLINE bool isScalar() const { return !has(VAR_ARRAY | VAR_LINK); }

    // Whether `value` (which may be null) can be used without the operations below. For an element, ask the array too.
    KOB_INLINE bool isReadable() const { return !has(VAR_ARRAY | VAR_LINK | KOB_TRACE_READS); }
    KOB_INLINE bool isWritable() const {
        return !has(VAR_ARRAY | VAR_LINK | VAR_DEAD_HASH | KOB_TRACE_WRITES | VAR_CONSTANT);
    }
    KOB_INLINE bool isModifiable() const {
        return !has(VAR_ARRAY | VAR_LINK | VAR_DEAD_HASH | KOB_TRACE_READS | KOB_TRACE_WRITES | VAR_CONSTANT);
    }

    // Stores a value in a writable variable.
    KOB_INLINE void assign(Kob_Obj* newValue) {
        IncrRef(newValue);
        if (Kob_Obj* old = std::exchange(value, newValue)) DecrRef(old);
    }
};

KOB_INLINE Var* FollowLinks(Var* var) {
    while (var->isLink()) var = var->link;
    return var;
}

// Every variable but the compiled locals. The entry's key is the name.
struct VarInHash {
    Var var;
    Kob_HashEntry entry;
};

// The variables of a namespace, the elements of an array, or those locals of a frame that the compiler did not see.
// Whoever owns one unsets its variables before destroying it.
struct VarTable {
    Kob_HashTable entries;
    Namespace* nsPtr = nullptr;  // the namespace that the variables, or their array, belong to
    Var* arrayPtr = nullptr;     // the array, in a table of elements
    uint64_t removals = 0;       // how many have been taken out: a variable found earlier is still there if it stands

    explicit VarTable(Namespace* owner = nullptr, Var* array = nullptr);
    VarTable(const VarTable&) = delete;
    VarTable& operator=(const VarTable&) = delete;
    ~VarTable();

    Kob_Size size() const { return entries.numEntries; }
    Var* find(std::string_view name) const { return VarOfEntry(FindObjEntry(&entries, name, HashText(name))); }
    Var* find(Kob_Obj* name) const { return find(Str(name)); }
    Var* create(Kob_Obj* name, bool* isNew = nullptr);  // finds the variable, or adds it undefined

    // Takes out a variable that has no value and no traces. It lives on, dead, while something refers to it.
    void remove(Var* var);

    // Calls `removeOne(var)` until the table is empty. It may add and remove any other variables too.
    template <class RemoveOne>
    void drain(RemoveOne removeOne) {
        while (size() > 0) {
            for (Kob_Size i = 0; i < entries.numBuckets; i++) {
                while (entries.buckets[i]) removeOne(VarOfEntry(entries.buckets[i]));
            }
        }
    }

    // Walks the variables, defined or not. Only the one just visited may be removed meanwhile.
    struct Cursor {
        HashEntries entries;

        Var* operator*() const { return VarOfEntry(*entries); }
        void operator++() { ++entries; }
        bool operator!=(HashEntries::End end) const { return entries != end; }
    };
    Cursor begin() const { return {HashEntries(&entries)}; }
    HashEntries::End end() const { return {}; }

    static Var* VarOfEntry(Kob_HashEntry* entry) {
        return entry ? reinterpret_cast<Var*>(reinterpret_cast<char*>(entry) - offsetof(VarInHash, entry)) : nullptr;
    }
};

inline Kob_HashEntry* EntryOf(Var* hashed) { return &reinterpret_cast<VarInHash*>(hashed)->entry; }

// The table that a variable sits in; null for a compiled local or a dead variable.
inline VarTable* TableOf(Var* var) {
    if ((var->flags & (VAR_IN_HASHTABLE | VAR_DEAD_HASH)) != VAR_IN_HASHTABLE) return nullptr;
    return reinterpret_cast<VarTable*>(EntryOf(var)->tablePtr);
}

// The name of a variable that sits in a table.
inline Kob_Obj* NameOf(Var* hashed) { return EntryOf(hashed)->key.objPtr; }

// The array of an element, however the element was reached; else null.
inline Var* OwningArray(Var* var) {
    VarTable* table = var->has(VAR_ARRAY_ELEMENT) ? TableOf(var) : nullptr;
    return table ? table->arrayPtr : nullptr;
}

void KobInitVarHashTable(VarTable* uninitialised, Namespace* owner);
Var* KobVarHashCreateVarByText(VarTable* table, const char* name, int* isNew);

// Frees the variable, then the array (which may be null), if it has no value, no traces and nothing refers to it.
void KobCleanupVar(Var* var, Var* array);

// Keeps a variable's record (or none) alive for a scope, and cleans it up afterwards.
class [[nodiscard]] VarPin {
public:
    explicit VarPin(Var* var) : var_(var) {
        if (var_) var_->refCount++;
    }
    VarPin(VarPin&& other) noexcept : var_(std::exchange(other.var_, nullptr)) {}
    ~VarPin() {
        if (!var_) return;
        var_->refCount--;
        if (!var_->isDefined()) KobCleanupVar(var_, nullptr);
    }

    Var* get() const { return var_; }

private:
    Var* var_;
};

// A variable, after links, together with the way it was named: what traces and messages report.
struct VarRef {
    Var* var = nullptr;        // null when a lookup failed
    Var* array = nullptr;      // when it was named as an element
    Kob_Obj* part1 = nullptr;  // the name, perhaps with an element part; null for compiled local `index`
    Kob_Obj* part2 = nullptr;  // the element's name, when that was given apart
    Kob_Size index = -1;

    explicit operator bool() const { return var != nullptr; }
};

// What a lookup creates, undefined, when it is missing.
enum class VarCreate : uint8_t {
    None = 0,
    Variable = 1,
    Element = 2,
    Both = 3,
    TracedElement = 4,  // an element, but only for the array's read traces to fill
};

inline bool Creates(VarCreate create, VarCreate part) {
    return static_cast<uint8_t>(create) & static_cast<uint8_t>(part);
}

// Whether a name has the form array(element).
inline bool IsElementName(std::string_view name) { return name.ends_with(')') && name.find('(') != name.npos; }

// The two parts of such a name.
inline std::pair<std::string_view, std::string_view> SplitElementName(std::string_view name) {
    size_t open = name.find('(');
    return {name.substr(0, open), name.substr(open + 1, name.size() - open - 2)};
}

// An optional part of a name, for the operations that are given text.
inline ObjRef NewStringOrNull(const char* text) { return ObjRef(text ? NewString(text) : nullptr); }

// Finds what a name means in the current variable frame. The flags are the scope flags, KOB_AVOID_RESOLVERS and
// KOB_LEAVE_ERR_MSG, whose message names the operation.
VarRef KobLookupVarByObjs(Interp* interp, Kob_Obj* part1, Kob_Obj* part2, int flags, const char* operation,
                          VarCreate create);
// The value that storing under a name would replace, where nothing else could see the change: the name was last found
// to be a compiled local of the current frame, or in a procedure's frame to be none of them and then names a variable
// of that frame; the variable has no trace, and nobody else holds its value. The caller may then change the value in
// place instead of storing another, until anything runs that could reach the variable.
Kob_Obj* KobReplaceableLocalValue(Interp* interp, Kob_Obj* name);
Var* KobLookupVarByObjAndText(Interp* interp, Kob_Obj* part1, const char* part2, int flags, const char* operation,
                              int createPart1, int createPart2, Var** array);
Var* KobLookupVarByText(Interp* interp, const char* part1, const char* part2, int flags, const char* operation,
                        int createPart1, int createPart2, Var** array);

// The outcome of looking up a name without an element part. Links are not followed.
struct SimpleVar {
    Var* var = nullptr;
    const char* reason = nullptr;  // of a failure, when there is one to tell
    Kob_Size index = -1;           // of a compiled local
};
SimpleVar KobFindSimpleVar(Interp* interp, Kob_Obj* name, int flags, bool create);

// A namespace variable by its name relative to the context (null: the current namespace).
Var* KobFindNamespaceVar(Interp* interp, const char* name, Namespace* context, int flags);

// Appends the qualified name of a namespace variable, or the name of a compiled local; nothing for an element.
void KobGetVariableFullName(Interp* interp, Var* var, Kob_Obj* result);

// The name that a variable was found under: part1, or that of the compiled local.
Kob_Obj* KobVarRefName(Interp* interp, const VarRef& ref);

// Leaves "can't OPERATION "NAME": REASON" as the result.
KOB_COLD void KobVarErrorMessage(Interp* interp, const VarRef& ref, const char* operation, std::string_view reason);

// The same with an error code, but only under KOB_LEAVE_ERR_MSG.
KOB_COLD Failure FailVar(Interp* interp, const VarRef& ref, int flags, const char* operation, std::string_view reason,
                         ErrorCode code);
void KobVarErrorMessageText(Interp* interp, const char* part1, const char* part2, const char* operation,
                            const char* reason);

// These run traces, and return the variable's value (borrowed) or null on failure, with a message under
// KOB_LEAVE_ERR_MSG. A fresh value handed to a write is freed unless it is stored.
Kob_Obj* KobReadVar(Interp* interp, const VarRef& ref, int flags);

// A read to which a variable without a value is no failure: its value or the array's default once its read traces
// have run, borrowed, or null. Nothing is left in the interpreter, neither message nor error code.
Kob_Obj* KobReadVarQuietly(Interp* interp, const VarRef& ref);

// The same for a variable found by name as a read finds it; null too when there is none.
Kob_Obj* KobReadVarQuietlyByObjs(Interp* interp, Kob_Obj* part1, Kob_Obj* part2);
Kob_Obj* KobWriteVar(Interp* interp, const VarRef& ref, Kob_Obj* value, int flags);
Kob_Obj* KobIncrVar(Interp* interp, const VarRef& ref, Kob_Obj* increment, int flags);
Kob_Obj* KobIncrVarByObjs(Interp* interp, Kob_Obj* part1, Kob_Obj* part2, Kob_Obj* increment, int flags);
int KobUnsetVar(Interp* interp, const VarRef& ref, int flags);
int KobUnsetVarByObjs(Interp* interp, Kob_Obj* part1, Kob_Obj* part2, int flags);

// Reads the list in a variable, appends the elements and writes it back; always leaves a message. A variable without
// a value gets `whole` when that is given, which must be a list of the same elements.
Kob_Obj* KobLappendVar(Interp* interp, const VarRef& ref, ObjSpan elements, Kob_Obj* whole = nullptr);

// Whether the variable (which a lookup may have failed to find) has a value once its read traces have run.
bool KobVarExists(Interp* interp, const VarRef& ref);
Var* KobLookupVarForExists(Interp* interp, const char* name);

// What `const` does with a variable that has been looked up.
int KobMakeConstant(Interp* interp, const VarRef& ref, Kob_Obj* value);

Kob_Obj* KobReadVarStrict(Interp* interp, Var* var, Var* array, Kob_Obj* part1, Kob_Obj* part2, int flags);
Kob_Obj* KobWriteVarStrict(Interp* interp, Var* var, Var* array, Kob_Obj* part1, Kob_Obj* part2, Kob_Obj* value,
                           int flags);
Kob_Obj* KobIncrVarStrict(Interp* interp, Var* var, Var* array, Kob_Obj* part1, Kob_Obj* part2, Kob_Obj* increment,
                          int flags);
int KobUnsetVarStrict(Interp* interp, Var* var, Var* array, Kob_Obj* part1, Kob_Obj* part2, int flags);

// Unset every variable, running unset traces, and leave the table or the frame empty.
void KobDeleteVars(Interp* interp, VarTable* table);
void KobClearNamespaceVars(Namespace* ns);
void KobDeleteCompiledLocalVars(Interp* interp, CallFrame* frame);

// The same from the local at `first` on, when those before it have been released already.
void KobDeleteCompiledLocalVarsFrom(Interp* interp, CallFrame* frame, Kob_Size first);

// Marks a variable as declared, so that it stays in its table while it has no value.
inline void KobDeclareNamespaceVar(Var* var) {
    if (var->has(VAR_NAMESPACE_VAR)) return;
    var->flags |= VAR_NAMESPACE_VAR;
    var->refCount++;
}

// The target of a link, created when it is missing, as the name is seen from a frame or within a namespace.
VarRef KobLookupVarInFrame(Interp* interp, CallFrame* frame, Kob_Obj* name, int flags = 0);
VarRef KobLookupVarInNamespace(Interp* interp, Namespace* ns, Kob_Obj* name);
// The same within the current namespace, as `variable` declares it, where its resolvers may answer.
VarRef KobLookupDeclaredVar(Interp* interp, Kob_Obj* name);

// Makes an undefined variable without traces a link.
KOB_INLINE void SetLink(Var* local, Var* target) {
    local->flags |= VAR_LINK;
    local->link = target;
    target->refCount++;
}

// Gives up what a link held on its target.
void KobReleaseLinkTarget(Interp* interp, Var* target);

// Links a variable of the current frame to `target`: compiled local `index`, or with an index of -1 the one named.
int ObjMakeUpvar(Interp* interp, Var* target, Kob_Obj* localName, int localFlags, Kob_Size index);
int KobObjMakeUpvar(Interp* interp, Var* target, Kob_Obj* localName, int localFlags);
int KobMakeUpvar(Interp* interp, Var* target, const char* localName, int localFlags, Kob_Size index);

// The same for a target that was looked up (or not: then the lookup's error stands), refusing a link that would
// outlive it.
int KobLinkByName(Interp* interp, const VarRef& target, Kob_Obj* localName, int localFlags = 0);

// How a command changes a variable's value in place:
//
//     VarEdit edit(interp, objv[1]);
//     if (!edit || Change(interp, edit.value()) != KOB_OK) return KOB_ERROR;
//     return edit.commit();
//
// No script may run between the construction and the commit, and a change that fails must leave the value as it was.
class [[nodiscard]] VarEdit {
public:
    // Reads the variable; failing to is an error.
    VarEdit(Interp* interp, Kob_Obj* name) : VarEdit(interp, name, nullptr) {}

    // The same, but a variable that cannot be read starts from a new value.
    VarEdit(Interp* interp, Kob_Obj* name, Kob_Obj* (*makeInitial)());

    explicit operator bool() const { return value_ != nullptr; }

    // The value to look at, without copying it.
    Kob_Obj* current() const { return value_; }

    // The value to change: the variable's own when nobody else holds it, else a copy.
    Kob_Obj* value() {
        if (IsShared(value_)) replace(Kob_DuplicateObj(value_));
        return value_;
    }

    // Goes on with another value.
    void replace(Kob_Obj* value) {
        if (value != value_) owned_ = value_ = value;
    }

    // Writes the value back, and makes what the variable then holds the result.
    int commit();

private:
    Interp* interp_;
    Kob_Obj* name_;
    Kob_Obj* value_;
    ObjRef owned_;  // the value, unless it is the variable's
};
