// Call chains: every implementation that a call of one name on one object runs through, in order.
//
// A chain holds no references. It is good for as long as the epochs in its stamp stand, or a context holds its parts.
#pragma once

#include "base/kobSmallVector.h"
#include "oo/kobOOMethod.h"

// What is asked for, and what a chain was built for.
enum CallFlag : int {
    CALL_PUBLIC = 0x1,       // only exported methods
    CALL_LOCAL_SCOPE = 0x2,  // of the unexported ones, only those of the object and its own class
    CALL_UNKNOWN = 0x4,      // of a chain: it runs `unknown`, with the method name as the first argument
    CALL_CONSTRUCTOR = 0x8,
    CALL_DESTRUCTOR = 0x10,
    CALL_FILTERING = 0x2000,  // made from inside a filter, so no filters apply
    CALL_SHARED = 0x4000,     // of a chain: it serves every plain instance of a class
    CALL_NO_NAME = 0x10000,   // there is no method name, so it goes to `unknown`
};

struct CallEntry {
    Method* mPtr;
    Class* filterDeclarer;  // null unless it is a filter that a class has asked for
    bool isFilter;
};

// The state of affairs that a chain was built in. An object's epoch names the object as well as its state.
struct ChainStamp {
    uint64_t objectEpoch = 0;
    uint64_t foundationEpoch = 0;

    bool operator==(const ChainStamp&) const = default;
};

struct CallChain {
    int32_t refCount = 0;
    int flags = 0;
    ChainStamp stamp;
    bool entersBody = false;  // it begins with a method that has a body and no hooks, and runs no `unknown`
    SmallVector<CallEntry, 4> entries;

    // "constructor", "destructor" or "method".
    const char* kind() const;

    // The name of one of its methods; "<constructor>" or "<destructor>" for those that have none.
    Kob_Obj* nameOf(const Method* method) const;
};

// A method name that remembers the chain that it last led to.
extern const Kob_ObjType kobMethodNameType;

inline ChainStamp StampOf(const Object* object) { return {object->epoch, object->foundation->epoch}; }

inline bool SharesChains(const Object* object) { return object->usesClassCache && object->selfCls; }

// A chain of exported methods also serves a call that does not insist on them.
KOB_INLINE bool ChainServes(const CallChain* chain, const Object* object, int flags) {
    bool shared = SharesChains(object);
    int ignored = ~flags & CALL_PUBLIC;
    return chain->stamp == StampOf(shared ? object->selfCls->thisPtr.get() : object) &&
           (chain->flags & ~ignored) == (shared ? flags | CALL_SHARED : flags);
}

// The chain of a call, from a cache or newly built; null when nothing would run. `caller` is the method that makes the
// call, if any.
ChainRef FindCallChain(Object* object, Kob_Obj* name, int flags, const Method* caller);

// The chain that a plain instance of the class would have.
ChainRef KobOOClassCallChain(Class* cls, Kob_Obj* name, int flags);

// For each entry its kind, name, declarer and type.
Kob_Obj* KobOOChainAsList(const CallChain* chain);
