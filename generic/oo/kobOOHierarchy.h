// Walks up the graph of classes. Scripts choose its depth, so the way back is kept in a list, not on the stack.
#pragma once

#include "base/kobSmallVector.h"
#include "oo/kobOOObject.h"

enum class Walk { On, NotAbove, Stop };

// How a class was reached. What a visitor changes holds for the superclasses of the class that it is visiting.
struct Route {
    bool throughMixin = false;
    bool visibilitySettled = false;
};

// Calls `Walk visit(Class*, Route&)` for a class (or none) and its ancestors, once for each way to them: a class's
// mixins come before it, and its superclasses after it. Returns whether the visitor stopped the walk.
template <class Visit>
bool WalkHierarchy(Class* start, Route route, Visit visit) {
    struct Step {
        Class* cls;
        Route route;
        bool mixinsDone;
    };
    SmallVector<Step, 16> steps;
    auto schedule = [&](const std::vector<ClassRef>& classes, Route onward) {
        for (size_t i = classes.size(); i-- > 0;) steps.push_back({classes[i], onward, false});
    };

    if (start) steps.push_back({start, route, false});
    while (!steps.empty()) {
        Step step = steps.back();
        if (!step.mixinsDone && !step.cls->declared.mixins.empty()) {
            steps.back().mixinsDone = true;
            schedule(step.cls->declared.mixins, {true, step.route.visibilitySettled});
            continue;
        }
        steps.pop_back();
        Walk next = visit(step.cls, step.route);
        if (next == Walk::Stop) return true;
        if (next == Walk::On) schedule(step.cls->superclasses, step.route);
    }
    return false;
}

// Walks in the same order from any number of classes, but comes to each class only once.
class Ancestors {
public:
    template <class Visit>
    void from(Class* start, Visit visit) {
        WalkHierarchy(start, {}, [&](Class* cls, Route&) {
            if (!seen_.insert(cls).isNew) return Walk::NotAbove;
            visit(cls);
            return Walk::On;
        });
    }

private:
    HashTable<Class*, bool> seen_;
};

// Whether `target` is `start` (which may be null) or can be reached from it through superclasses and mixins.
inline int KobOOIsReachable(Class* target, Class* start) {
    while (start && start != target && start->superclasses.size() == 1 && start->declared.mixins.empty()) {
        start = start->superclasses[0];
    }
    if (start == target) return true;
    if (!start || (start->superclasses.empty() && start->declared.mixins.empty())) return false;

    bool found = false;
    Ancestors().from(start, [&](Class* cls) { found |= cls == target; });
    return found;
}

inline bool IsMetaclass(Class* cls) { return KobOOIsReachable(cls->thisPtr->foundation->classClass, cls); }

inline bool MixinsReach(Class* target, const Object* object) {
    const auto& mixins = object->declared.mixins;
    return std::any_of(mixins.begin(), mixins.end(), [&](Class* mixin) { return KobOOIsReachable(target, mixin); });
}

inline bool ClassOrMixinsReach(Class* target, const Object* object) {
    return KobOOIsReachable(target, object->selfCls) || MixinsReach(target, object);
}
