// Collects method names. The first definition of a name that is met decides whether it is visible.
#include "oo/kobOOMethodNames.h"

#include "base/kobUtf.h"
#include "oo/kobOOChain.h"
#include "oo/kobOOHierarchy.h"

namespace {

class NameCollector {
public:
    explicit NameCollector(int flags) : exportedOnly_(flags & CALL_PUBLIC) {}

    template <class Filter>
    void addOwn(const Declarations& declared, Filter wanted) {
        declared.methods.forEach([&](Kob_Obj* name, const Method* method) {
            if (method->isPrivate() || !wanted(method)) return;
            auto [status, isNew] = names_.insert(name);
            if (isNew) status.visible = !exportedOnly_ || method->isPublic();
            status.implemented |= method->methodType != nullptr;
        });
    }

    void addPrivate(const Declarations& declared) {
        declared.methods.forEach([&](Kob_Obj* name, const Method* method) {
            if (method->isPrivate()) names_[name] = {true, true};
        });
    }

    void addHierarchy(Class* start) {
        ancestors_.from(start, [&](Class* cls) { addOwn(cls->declared, [](const Method*) { return true; }); });
    }

    std::vector<ObjRef> sorted() const {
        std::vector<ObjRef> names;
        for (auto [name, status] : names_) {
            if (status.visible && status.implemented) names.emplace_back(name);
        }
        std::sort(names.begin(), names.end(), [](Kob_Obj* a, Kob_Obj* b) {
            int order = KobUtfCompareBytes(CStr(a), CStr(b), std::min(Str(a).size(), Str(b).size()));
            return order != 0 ? order < 0 : a->length < b->length;
        });
        return names;
    }

private:
    struct Status {
        bool visible;
        bool implemented;  // by something more than a placeholder
    };

    bool exportedOnly_;
    HashTable<Kob_Obj*, Status> names_;
    Ancestors ancestors_;
};

}  // namespace

std::vector<ObjRef> KobOOSortedObjectMethods(Object* object, std::optional<Declarer> caller, int flags) {
    NameCollector collector(flags);
    bool withUnexported = !(flags & CALL_LOCAL_SCOPE);
    collector.addOwn(object->declared, [&](const Method* method) { return withUnexported || method->flags != 0; });
    if (withUnexported && object->selfCls) {
        collector.addOwn(object->selfCls->declared, [](const Method* method) { return method->flags == 0; });
    }
    if (caller) collector.addPrivate(caller->declared());
    collector.addHierarchy(object->selfCls);
    for (Class* mixin : object->declared.mixins) collector.addHierarchy(mixin);
    return collector.sorted();
}

std::vector<ObjRef> KobOOSortedClassMethods(Class* cls, int flags) {
    NameCollector collector(flags);
    collector.addHierarchy(cls);
    return collector.sorted();
}
