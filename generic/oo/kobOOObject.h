// The records of the object system. An object is a record, a namespace for its variables and a command; a class is
// an object with a second record beside the first.
//
// References point up: an object holds its class and mixins, a class its superclasses, a method its declarer. The
// rosters that point down hold nothing, and a member leaves them when it is torn down. Teardown empties a record, so
// whoever still holds one finds an object without a class, or a class without methods or superclasses.
#pragma once

#include <algorithm>
#include <list>
#include <memory>
#include <vector>

#include "base/kobRef.h"
#include "interp/kobCallFrame.h"
#include "interp/kobCommand.h"
#include "values/kobOutcome.h"

struct CallChain;
struct Foundation;

// An epoch that no object has had before.
uint64_t KobOONewEpoch();

void ReleaseObjectRef(Object* object);
void ReleaseClassRef(Class* cls);
void ReleaseMethodRef(Method* method);
void ReleaseCallChain(CallChain* chain);

using ObjectRef = Ref<Object, ReleaseObjectRef>;
using ClassRef = Ref<Class, ReleaseClassRef>;
using MethodRef = Ref<Method, ReleaseMethodRef>;
using ChainRef = Ref<CallChain, ReleaseCallChain>;

// A set in order of arrival, which anybody can leave in constant time.
template <class T>
class Roster {
public:
    void add(T* member) {
        auto [place, isNew] = places_.insert(member);
        if (isNew) place = order_.insert(order_.end(), member);
    }
    void remove(T* member) {
        auto* place = places_.find(member);
        if (!place) return;
        order_.erase(*place);
        places_.erase(member);
    }

    bool empty() const { return order_.empty(); }
    T* last() const { return order_.back(); }
    auto begin() const { return order_.begin(); }
    auto end() const { return order_.end(); }

private:
    std::list<T*> order_;
    HashTable<T*, typename std::list<T*>::iterator> places_;
};

// A table that costs one word until something is put in it.
template <class Key, class Value>
class LazyTable {
public:
    using Table = HashTable<Key, Value>;

    bool empty() const { return !table_ || table_->empty(); }
    Value* find(Key key) const { return table_ ? table_->find(key) : nullptr; }
    void clear() { table_.reset(); }

    Table& edit() {
        if (!table_) table_ = std::make_unique<Table>();
        return *table_;
    }

    template <class Visit>
    void forEach(Visit visit) const {
        if (!table_) return;
        for (auto [key, value] : *table_) visit(key, value);
    }

private:
    std::unique_ptr<Table> table_;
};

struct PrivateVariable {
    ObjRef name;
    ObjRef fullName;  // what the variable is called in an object's namespace
};

struct PropertyList {
    std::vector<ObjRef> names;  // each with its dash
    ObjRef all;                 // a cache: these and the inherited ones, as a sorted list
    uint64_t allEpoch = 0;      // the foundation's epoch when it was filled
};

// What an object declares for itself, or a class for its instances.
struct Declarations {
    LazyTable<Kob_Obj*, MethodRef> methods;
    std::vector<ClassRef> mixins;
    std::vector<ObjRef> filters;
    std::vector<ObjRef> variables;
    std::vector<PrivateVariable> privateVariables;
    uint64_t variablesStamp = 0;  // the same only for the same two lists
    PropertyList readable, writable;
    LazyTable<const Kob_MetadataType*, void*> metadata;
    LazyTable<Kob_Obj*, ChainRef> chainCache;
    bool hasPrivateMethod = false;

    Method* findMethod(Kob_Obj* name) const {
        MethodRef* method = methods.find(name);
        return method ? method->get() : nullptr;
    }
};

// The variables that the declared locals of methods were last linked to in one object, by slot. They serve again while
// nothing has left the object's table of variables and no declarer's list of variables has changed.
struct VarLinkCache {
    static constexpr Kob_Size kSlots = 8;
    struct Slot {
        Kob_Obj* storedName = nullptr;  // the key; only compared
        Var* var = nullptr;
    };

    uint64_t variablesStamp = 0;
    uint64_t removals = 0;
    Slot slots[kSlots];

    // What the locals of a few bodies were linked to, so that a call of the same body links them again without a look
    // at each. A body is known by its procedure, which is one method's, so its declarer's, and by the serial of its
    // locals' names: that is all that the links depend on besides this object's table and the declarations. A body
    // whose locals another resolver links, or that links more than kSlots, has none.
    static constexpr Kob_Size kBodies = 4;
    struct BodyLinks {
        uint64_t serial = 0;  // none has 0
        const Proc* proc = nullptr;
        Kob_Size count = 0;
        struct {
            Kob_Size index;
            Var* var;
        } links[kSlots];
    };
    BodyLinks bodies[kBodies];
};

struct Object {
    int32_t refCount = 0;
    uint32_t creationNumber = 0;       // unique in the process
    uint64_t epoch = KobOONewEpoch();  // renewed whenever its call chains may change; no two objects share one
    bool usesClassCache = true;        // it has no methods, mixins or filters of its own
    bool filtering = false;            // a filter is running on it, so no others apply
    bool destroying = false;
    bool destructorCalled = false;
    bool spared = false;  // the deletion of classes that it depends on passes it by

    Foundation* foundation = nullptr;
    ClassRef selfCls;   // its class; null once it is torn down, as is the namespace
    ClassRef classPtr;  // its own class record, if it is a class
    NamespaceRef nsPtr;
    Command* command = nullptr;  // each is null once it is deleted
    Command* myCommand = nullptr;
    Command* myclassCommand = nullptr;
    ObjRef cachedName;
    Kob_MethodNameMapper* nameMapper = nullptr;
    Declarations declared;
    std::unique_ptr<VarLinkCache> varLinks;  // made by the first call that links one
};

struct Class {
    int32_t refCount = 0;
    bool closed = false;  // it is about to be emptied, and takes no more instances
    ObjectRef thisPtr;
    std::vector<ClassRef> superclasses;
    Roster<Class> subclasses;
    Roster<Class> mixinSubclasses;  // the classes that mix it in
    Roster<Object> instances;       // the objects that have it as their class or as a mixin
    MethodRef constructor, destructor;
    ChainRef constructorChain, destructorChain;
    ObjRef classDefinitionNs;     // where oo::define runs for its instances, when they are classes
    ObjRef instanceDefinitionNs;  // where oo::objdefine runs for them
    Declarations declared;
};

// Whether a definition is about one object, or about the instances of a class.
enum class Level { Object, Class };

// An object or a class, for the many operations that treat the two alike.
struct Declarer {
    Declarer(Object* object) : object(object) {}
    Declarer(Class* cls) : object(cls->thisPtr), cls(cls) {}

    // NOLINTNEXTLINE(clang-analyzer-core.uninitialized.UndefReturn): there is always an object
    Declarations& declared() const { return cls ? cls->declared : object->declared; }
    const char* kind() const { return cls ? "class" : "object"; }

    Object* object;
    Class* cls = nullptr;
};

// The object system's state in one interpreter.
struct Foundation {
    Interp* interp = nullptr;
    ClassRef objectClass, classClass;
    NamespaceRef ooNs, helpersNs;
    uint64_t epoch = 1;  // moves whenever the call chains of many objects may change

    ObjRef unknownName{NewString("unknown")};
    ObjRef constructorName{NewString("<constructor>")};
    ObjRef destructorName{NewString("<destructor>")};
    ObjRef clonedName{NewString("<cloned>")};
    ObjRef defineName{NewString("::oo::define")};
    ObjRef myName{NewString("my")};

    int teardownDepth = 0;             // objects being deleted one for the sake of the other, with no script between
    std::vector<ObjectRef> postponed;  // those that lay too deep, for the outermost deletion to finish

    bool isRoot(const Object* object) const { return object == objectClass->thisPtr || object == classClass->thisPtr; }
};

// The fully qualified name, which belongs to the object; once the object is gone, the name that it had last.
Kob_Obj* KobOOObjectName(Object* object);
inline Kob_Obj* KobOOClassName(Class* cls) { return KobOOObjectName(cls->thisPtr); }

// A new value that names the namespace; null, with an error, once the object is gone.
Kob_Obj* NewObjectNamespaceObj(Interp* interp, Object* object);

// New lists of names.
Kob_Obj* ClassNames(std::span<const ClassRef> classes);
Kob_Obj* VariableNames(Declarer declarer, bool privateOnes);

// The class that a value names. `complaint` is the error for an object that is no class: a format for the name.
Class* GetClassFromObj(Interp* interp, Kob_Obj* name, Format<Kob_Obj*> complaint = "\"%s\" is not a class");

// The object that a value names, or null; no message either way.
Object* FindObject(Interp* interp, Kob_Obj* name);

// Deletes the object's command, if it still has one, and so the object.
void DeleteObject(Object* object);

void BumpObjectEpoch(Object* object);
void BumpClassEpoch(Class* cls);
void BumpEpoch(Declarer declarer);

// Gives the declarer's variable lists a new stamp, the latest of all.
void StampVariables(Declarer declarer);
extern uint64_t kobLatestVariablesStamp;

// These keep the rosters in step, and move the epochs.
void SetClassOf(Object* object, Class* cls);
void SetSuperclasses(Class* cls, std::vector<ClassRef> superclasses);
void SetMixins(Declarer declarer, std::vector<ClassRef> mixins);
void SetFilters(Declarer declarer, ObjSpan filters);

void KobOOObjectSetMixins(Object* object, Kob_Size count, Class* const mixins[]);
void KobOOClassSetMixins(Interp* interp, Class* cls, Kob_Size count, Class* const mixins[]);
void KobOOObjectSetFilters(Object* object, Kob_Size count, Kob_Obj* const filters[]);
void KobOOClassSetFilters(Interp* interp, Class* cls, Kob_Size count, Kob_Obj* const filters[]);

// Stores a value of metadata (null: none), and deletes the one that was there.
void SetMetadata(Declarer declarer, const Kob_MetadataType* type, void* value);

// The error for asking something of an object that a script has destroyed meanwhile.
Failure FailObjectDeleted(Interp* interp);

inline bool MatchesAny(std::span<const ObjRef> names, std::string_view name) {
    return std::any_of(names.begin(), names.end(), [&](Kob_Obj* each) { return Str(each) == name; });
}
