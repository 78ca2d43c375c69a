// Builds and caches call chains.
//
// Filters come first. The implementations of a name are then gathered in two passes over the same hierarchy: the first
// takes those that are reached through a mixin, the second the others. One that is met again moves to the end, so a
// common ancestor comes after all its descendants.
#include "oo/kobOOChain.h"

#include "oo/kobOOHierarchy.h"
#include "values/kobListObj.h"

namespace {

// Turns an object and a method name into the ordered list of implementations that a call runs.
// FindCallChain tries the cache of the object, or of its class for plain instances, and otherwise
// drives a ChainBuilder: filters, a private method of the object, the name itself and, failing
// that, `unknown`. The builder's searches all end in Append, which alone decides whether and where
// an entry goes in. Filters must be added first, because filterCount_ then marks where the real
// implementations begin. A chain is cached only if it does not depend on who calls.
enum class Pass { Mixins, Others };
constexpr Pass kPasses[] = {Pass::Mixins, Pass::Others};

bool Takes(Pass pass, Route route) { return route.throughMixin == (pass == Pass::Mixins); }

// One pass in search of one name.
struct Search {
    Kob_Obj* name;
    bool exportedOnly = false;
    Class* callerClass = nullptr;  // its private methods take part
    bool isFilter = false;
    Class* filterDeclarer = nullptr;
    Pass pass = Pass::Others;
};

class ChainBuilder {
public:
    // `own` is what the object declares for itself, and `cls` its class.
    ChainBuilder(const Declarations& own, Class* cls, int flags)
        : own_(own), cls_(cls), chain_(new CallChain{.flags = flags}), callerMatters_(own.hasPrivateMethod) {}

    ChainRef chain() const { return chain_; }
    // Filters do not count: with two filters and no method, 2 > 2 is false, and the caller turns
    // to `unknown`.
    bool foundAny() const { return chain_->entries.size() > filterCount_; }

    // Whether the same call from another method might get another chain.
    bool callerMatters() const { return callerMatters_; }

    // filterCount_ is still 0 while this runs, so Append looks for duplicates among the filters
    // too. Once it is set, the filters stay where they are.
    void addFilters(Class* callerClass) {
        for (Class* mixin : own_.mixins) AddClassFilters(mixin, std::nullopt);
        for (Kob_Obj* name : own_.filters) addName({.name = name, .callerClass = callerClass, .isFilter = true});
        for (Pass pass : kPasses) AddClassFilters(cls_, pass);
        filterCount_ = chain_->entries.size();
    }

    // Must come before addName, so that the private method precedes the implementations that
    // others can see; AddNameToChain passes over it.
    void addOwnPrivate(Kob_Obj* name) {
        Method* method = own_.findMethod(name);
        if (method && method->isPrivate()) Append(method, {name}, {});
    }

    void addName(Search search) {
        for (Pass pass : kPasses) {
            search.pass = pass;
            AddNameToChain(search);
        }
    }

    // Whatever filters were added before stay in front of `unknown`.
    void addUnknown(const Foundation* foundation) {
        addName({foundation->unknownName});
        chain_->flags |= CALL_UNKNOWN;
    }

    // `which` selects the constructor or destructor slot. A class that has none leaves it null,
    // and Append drops it.
    void addSpecial(MethodRef Class::*which) {
        for (Pass pass : kPasses) {
            WalkHierarchy(cls_, {}, [&](Class* cls, Route route) {
                Append(cls->*which, {.name = nullptr, .pass = pass}, route);
                return Walk::On;
            });
        }
    }

private:
    // The most specific definition of a name, be it only a placeholder, decides whether the name is exported.
    void AddNameToChain(const Search& search) {
        Method* method = own_.findMethod(search.name);
        // A private method neither runs here nor hides anything: to this search it is as if the
        // object had not declared the name.
        if (method && method->isPrivate()) method = nullptr;
        // An unexported definition on the object shuts out both itself and those of its class in a
        // public call, but not those from the object's mixins.
        bool hidden = method && search.exportedOnly && !method->isPublic();
        Route route{.visibilitySettled = method && !hidden};
        callerMatters_ |= hidden;

        // Mixins are visited before the object's own method, yet their routes are taken in the
        // first pass alone.
        for (Class* mixin : own_.mixins) {
            Route mixinRoute{true, route.visibilitySettled};
            AddTrulyPrivateFromClass(mixin, search, mixinRoute);
            AddClassImplementations(mixin, search, mixinRoute);
        }
        if (!hidden) Append(method, search, route);
        AddTrulyPrivateFromClass(cls_, search, route);
        if (!hidden) AddClassImplementations(cls_, search, route);
    }

    void AddClassImplementations(Class* start, const Search& search, Route startRoute) {
        // The route is taken by reference, so that visibility settled in a class still holds for
        // the classes above it.
        WalkHierarchy(start, startRoute, [&](Class* cls, Route& route) {
            callerMatters_ |= cls->declared.hasPrivateMethod;
            Method* method = cls->declared.findMethod(search.name);
            if (!method || method->isPrivate()) return Walk::On;
            // With an unexported `foo` in a subclass and an exported one in its base, a public
            // call stops here and does not reach the base.
            if (!route.visibilitySettled && search.exportedOnly && !method->isPublic()) {
                callerMatters_ = true;
                return Walk::NotAbove;
            }
            // Set for a placeholder too: if a subclass merely exports `foo`, Append drops the
            // placeholder, but the base's unexported `foo` now joins the chain.
            route.visibilitySettled = true;
            Append(method, search, route);
            return Walk::On;
        });
    }

    // Adds the private method of the caller's class, provided that this class lies on the way up
    // from `start`. Private methods of other classes on the way are left out.
    void AddTrulyPrivateFromClass(Class* start, const Search& search, Route startRoute) {
        Method* method = search.callerClass ? search.callerClass->declared.findMethod(search.name) : nullptr;
        if (!method || !method->isPrivate()) return;
        callerMatters_ |= WalkHierarchy(start, startRoute, [&](Class* cls, Route route) {
            if (cls != search.callerClass) return Walk::On;
            Append(method, search, route);
            return Walk::Stop;
        });
    }

    // Without a pass, the filters of every class on the way count.
    void AddClassFilters(Class* start, std::optional<Pass> pass) {
        WalkHierarchy(start, {}, [&](Class* cls, Route route) {
            if (pass && !Takes(*pass, route)) return Walk::On;
            for (Kob_Obj* name : cls->declared.filters) {
                // The first class that asks for a filter becomes its declarer; the same name in a
                // later class adds nothing.
                if (MatchesAny(filtersDone_, Str(name))) continue;
                filtersDone_.emplace_back(name);
                addName({.name = name, .isFilter = true, .filterDeclarer = cls});
            }
            return Walk::On;
        });
    }

    // A method declared by the object itself has no declaring class, and so is in scope whatever
    // its visibility.
    bool IsOutOfScope(const Method* method) const {
        return (chain_->flags & CALL_LOCAL_SCOPE) && !(method->flags & kMethodVisibility) && method->declaringClass &&
               method->declaringClass != cls_;
    }

    void Append(Method* method, const Search& search, Route route) {
        // A method without a type is a placeholder: it has had its say on visibility, but there is
        // nothing to run.
        if (!method || !method->methodType || !Takes(search.pass, route) || IsOutOfScope(method)) return;

        auto& entries = chain_->entries;
        // The same method may stand in a chain both as a filter and as an implementation, hence
        // the comparison of isFilter.
        CallEntry* earlier = std::find_if(entries.begin() + filterCount_, entries.end(), [&](const CallEntry& entry) {
            return entry.mPtr == method && entry.isFilter == search.isFilter;
        });
        if (earlier == entries.end()) return entries.push_back({method, search.filterDeclarer, search.isFilter});
        // Moves the entry to the end and keeps the order of the rest: when A is met again, A B C
        // becomes B C A.
        std::rotate(earlier, earlier + 1, entries.end());
    }

    const Declarations& own_;
    Class* cls_;
    ChainRef chain_;
    // Starts as true if the object has private methods, since addOwnPrivate serves some callers
    // and not others.
    bool callerMatters_;
    Kob_Size filterCount_ = 0;
    std::vector<ObjRef> filtersDone_;
};

// Constructors and destructors depend on the class alone. That a class has none is worth remembering too.
ChainRef SpecialChain(Object* object, int flags) {
    Class* cls = object->selfCls;
    if (!cls) return nullptr;
    bool constructing = flags & CALL_CONSTRUCTOR;
    ChainRef& cached = constructing ? cls->constructorChain : cls->destructorChain;
    // A change in the class's epoch or the foundation's makes the stamps differ, and the chain is
    // built anew.
    if (!cached || cached->stamp != StampOf(cls->thisPtr)) {
        ChainBuilder builder(object->declared, cls, flags);
        builder.addSpecial(constructing ? &Class::constructor : &Class::destructor);
        cached = builder.chain();
        cached->stamp = StampOf(cls->thisPtr);
    }
    // An empty chain stays in the slot but is reported as null, so the next call needs no walk to
    // learn the same.
    return cached->entries.empty() ? nullptr : cached;
}

ChainRef UnknownChain(ChainBuilder& builder, const Foundation* foundation) {
    builder.addUnknown(foundation);
    return builder.foundAny() ? builder.chain() : nullptr;
}

void Remember(Kob_Obj* name, CallChain* chain) {
    // Generates the string first, for the new representation cannot rebuild it.
    Str(name);
    // The reference passes to the name, and freeIntRepProc gives it back.
    SetRep(name, kobMethodNameType, ChainRef(chain).release());
}

}  // namespace

const Kob_ObjType kobMethodNameType = {
    .name = "KobOO method name",
    .freeIntRepProc = [](Kob_Obj* name) { ReleaseCallChain(Rep<CallChain>(name)); },
    .dupIntRepProc = [](Kob_Obj* source, Kob_Obj* copy) { Remember(copy, Rep<CallChain>(source)); },
};

namespace {

// Apart, so that the release itself is small enough to be inlined at the end of every call.
KOB_NOINLINE void DeleteChain(CallChain* chain) { delete chain; }

}  // namespace

void ReleaseCallChain(CallChain* chain) {
    if (--chain->refCount == 0) [[unlikely]]
        DeleteChain(chain);
}

const char* CallChain::kind() const {
    return flags & CALL_CONSTRUCTOR ? "constructor" : flags & CALL_DESTRUCTOR ? "destructor" : "method";
}

Kob_Obj* CallChain::nameOf(const Method* method) const {
    // A method without a name is a constructor or a destructor, and only the chain's flags tell
    // which.
    if (method->name) return method->name;
    const Foundation* foundation = method->declarer().object->foundation;
    return flags & CALL_CONSTRUCTOR ? foundation->constructorName : foundation->destructorName;
}

ChainRef FindCallChain(Object* object, Kob_Obj* name, int flags, const Method* caller) {
    if (flags & (CALL_CONSTRUCTOR | CALL_DESTRUCTOR)) return SpecialChain(object, flags);

    // Other calls neither read nor fill the cache, and get no filters.
    bool ordinary = !(flags & (CALL_FILTERING | CALL_NO_NAME)) && !object->filtering;
    bool shared = SharesChains(object);
    auto& cache = shared ? object->selfCls->declared.chainCache : object->declared.chainCache;
    // A chain with flags 0x4001 (public, shared) serves a call with flags 0 on a plain instance,
    // as the public bit is ignored; one with 0x4000 does not serve a public call.
    if (ChainRef* cached = ordinary ? cache.find(name) : nullptr; cached && ChainServes(*cached, object, flags)) {
        Remember(name, *cached);
        return *cached;
    }

    ChainBuilder builder(object->declared, object->selfCls, shared ? flags | CALL_SHARED : flags);
    if (flags & CALL_NO_NAME) return UnknownChain(builder, object->foundation);

    Class* callerClass = caller ? caller->declaringClass.get() : nullptr;
    if (ordinary) builder.addFilters(callerClass);
    if (caller && caller->declaringObject == object) builder.addOwnPrivate(name);
    builder.addName({name, (flags & CALL_PUBLIC) != 0, callerClass});
    // Returns before the cache is filled, so a chain that runs `unknown` is built for each call.
    if (!builder.foundAny()) return UnknownChain(builder, object->foundation);

    ChainRef chain = builder.chain();
    const CallEntry& first = chain->entries[0];
    chain->entersBody = !first.isFilter && KobOOHasPlainBody(first.mPtr);
    // The cache is keyed by name alone; a chain that depends on the caller would be handed to the
    // wrong one.
    if (ordinary && !builder.callerMatters()) {
        chain->stamp = StampOf(shared ? object->selfCls->thisPtr.get() : object);
        // There is one slot for a name, so a chain built for other flags replaces the earlier one.
        cache.edit()[name] = chain;
        Remember(name, chain);
    }
    return chain;
}

ChainRef KobOOClassCallChain(Class* cls, Kob_Obj* name, int flags) {
    // Empty declarations stand in for those of a plain instance. The builder refers to them, so
    // they must outlive it.
    Declarations none;
    ChainBuilder builder(none, cls, flags);
    builder.addFilters(nullptr);
    builder.addName({name, (flags & CALL_PUBLIC) != 0});
    return builder.foundAny() ? builder.chain() : UnknownChain(builder, cls->thisPtr->foundation);
}

Kob_Obj* KobOOChainAsList(const CallChain* chain) {
    Kob_Obj* list = NewList();
    for (const CallEntry& entry : chain->entries) {
        const Method* method = entry.mPtr;
        // The filter test comes first, because a chain that runs `unknown` may have filters in
        // front, and these are listed as filters.
        const char* kind = entry.isFilter                ? "filter"
                           : chain->flags & CALL_UNKNOWN ? "unknown"
                           : method->isPrivate()         ? "private"
                                                         : "method";
        Kob_Obj* declarer = method->declaringClass ? KobOOClassName(method->declaringClass) : NewString("object");
        ListAppend(list,
                   NewList({NewString(kind), chain->nameOf(method), declarer, NewString(method->methodType->name)}));
    }
    return list;
}
