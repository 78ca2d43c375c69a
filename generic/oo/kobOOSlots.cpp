// Slots: the definition commands that hold a list. Each is an object with the methods Get and Set, and for a list of
// classes Resolve; the operations that scripts use (-append, -set and so on) are built on those, in ooInit.kob.
#include "oo/kobOOCall.h"
#include "oo/kobOODefine.h"
#include "oo/kobOOHierarchy.h"
#include "oo/kobOOLife.h"
#include "oo/kobOOProperties.h"
#include "values/kobListObj.h"

namespace {

// One kind of list, at either level.
struct Relation {
    // Names the one argument of Set in its usage message.
    const char* argumentName;
    // Both functions get a declarer that BeingDefined has already found for the slot's level. A
    // relation listed only at class level may therefore use declarer.cls without a test.
    Kob_Obj* (*get)(Interp* interp, Declarer declarer);
    int (*set)(Interp* interp, Declarer declarer, ObjSpan items);
    // Decides whether CreateSlots also gives the slot a Resolve method.
    bool holdsClasses = false;
};

// How a list of classes is refused.
struct ClassListRules {
    const char* notAClass;
    const char* role;
    const char* circular;
    const char* circularCode;
};

constexpr ClassListRules kMixinRules = {"may only mix in classes", "mixin", "may not mix a class into itself",
                                        "SELF_MIXIN"};
constexpr ClassListRules kSuperclassRules = {"only a class can be a superclass", "superclass",
                                             "attempt to form circular dependency graph", "CIRCULARITY"};

// Reads and checks the whole list before the caller stores any of it, so one bad name leaves the
// old list in force. An empty list succeeds with an empty vector; nullopt is kept for failure.
std::optional<std::vector<ClassRef>> ReadClasses(Interp* interp, Declarer declarer, ObjSpan names,
                                                 const ClassListRules& rules) {
    std::vector<ClassRef> classes;
    for (Kob_Obj* name : names) {
        Class* cls = FindClassOutsideDefinition(interp, name, rules.notAClass);
        if (!cls) return std::nullopt;
        // Compares the classes found and not their names, so two spellings of one class count as a
        // repeat.
        if (std::find(classes.begin(), classes.end(), cls) != classes.end()) {
            return Fail(interp, {"KOB", "OO", "REPETITIOUS"}, "class should only be a direct %s once", rules.role);
        }
        // Refuses a link that would close a loop: if B already inherits from A, then B cannot
        // become a superclass of A. A declarer that is a plain object has no cls and cannot take
        // part in such a loop.
        if (declarer.cls && KobOOIsReachable(declarer.cls, cls)) {
            return Fail(interp, {"KOB", "OO", rules.circularCode}, "%s", rules.circular);
        }
        classes.emplace_back(cls);
    }
    return classes;
}

// Keeps the first occurrence of each name and the order of the list: "a b a" becomes "a b".
std::vector<ObjRef> WithoutRepeats(ObjSpan names) {
    HashTable<Kob_Obj*, bool> seen;
    std::vector<ObjRef> unique;
    for (Kob_Obj* name : names) {
        if (seen.insert(name).isNew) unique.emplace_back(name);
    }
    return unique;
}

int SetFilterSlot(Interp*, Declarer declarer, ObjSpan names) {
    SetFilters(declarer, names);
    return KOB_OK;
}

int SetMixinSlot(Interp* interp, Declarer declarer, ObjSpan names) {
    auto mixins = ReadClasses(interp, declarer, names, kMixinRules);
    if (!mixins) return KOB_ERROR;
    SetMixins(declarer, std::move(*mixins));
    return KOB_OK;
}

int SetSuperclassSlot(Interp* interp, Declarer declarer, ObjSpan names) {
    const Foundation* foundation = declarer.object->foundation;
    // Tested before the names are read, so even an empty list is refused for the root.
    if (declarer.cls == foundation->objectClass) {
        return FailMonkeyBusiness(interp, "may not modify the superclass of the root object");
    }
    auto superclasses = ReadClasses(interp, declarer, names, kSuperclassRules);
    if (!superclasses) return KOB_ERROR;
    // An empty list asks for the default superclass, not for none. A metaclass goes back under
    // classClass, and other classes go under objectClass. classClass itself is sent to
    // objectClass, since it cannot be its own superclass. IsMetaclass has to be asked here, while
    // the old superclasses are still in place.
    if (superclasses->empty()) {
        bool staysMetaclass = declarer.cls != foundation->classClass && IsMetaclass(declarer.cls);
        superclasses->push_back(staysMetaclass ? foundation->classClass : foundation->objectClass);
    }
    SetSuperclasses(declarer.cls, std::move(*superclasses));
    return KOB_OK;
}

int SetVariableSlot(Interp* interp, Declarer declarer, ObjSpan names) {
    // The whole list is checked before anything is stored. "a::b" is refused for its separators,
    // and "a(1)" because it names an element.
    for (Kob_Obj* name : names) {
        if (!IsQualified(Str(name)) && !IsElementName(Str(name))) continue;
        return Fail(interp, {"KOB", "OO", "BAD_DECLVAR"}, "invalid declared variable name \"%s\": must not %s", name,
                    IsQualified(Str(name)) ? "contain namespace separators" : "refer to an array element");
    }
    if (DefiningPrivately(interp)) {
        std::vector<PrivateVariable> variables;
        for (const ObjRef& name : WithoutRepeats(names)) {
            // A private variable keeps its short name for scripts but is stored under one that
            // carries the declarer's creation number: x declared by object 12 becomes "12 : x".
            // Private variables of the same name from different declarers thus stay apart in one
            // instance.
            variables.push_back({name, ObjRef(ObjFormat("%d : %s", declarer.object->creationNumber, name))});
        }
        declarer.declared().privateVariables = std::move(variables);
    } else {
        // Each branch replaces its own list and leaves the other as it was.
        declarer.declared().variables = WithoutRepeats(names);
    }
    // Compiled locals compare this stamp with the one they remember. Without a new stamp after
    // either list changes, they would go on using the old names.
    StampVariables(declarer);
    return KOB_OK;
}

// The template argument picks the member list, so this one definition serves readable and writable
// properties, each at both levels.
template <PropertyKind kind>
constexpr Relation kProperties = {
    "propertyList", [](Interp*, Declarer declarer) { return NewList(Borrow((declarer.declared().*kind).names)); },
    [](Interp*, Declarer declarer, ObjSpan names) -> int {
        (declarer.declared().*kind).names = WithoutRepeats(names);
        BumpEpoch(declarer);
        return KOB_OK;
    }};

constexpr Relation kFilters = {"filterList",
                               [](Interp*, Declarer declarer) { return NewList(Borrow(declarer.declared().filters)); },
                               SetFilterSlot};
constexpr Relation kMixins = {
    "mixinList", [](Interp*, Declarer declarer) { return ClassNames(declarer.declared().mixins); }, SetMixinSlot, true};
// Reads declarer.cls directly, which holds because this relation is used only by a slot of
// Level::Class.
constexpr Relation kSuperclasses = {"superclassList",
                                    [](Interp*, Declarer declarer) { return ClassNames(declarer.cls->superclasses); },
                                    SetSuperclassSlot, true};
// Get and Set both ask DefiningPrivately, so a script that reads the list and writes it back
// within one definition works on the same list twice.
constexpr Relation kVariables = {
    "variableList",
    [](Interp* interp, Declarer declarer) { return VariableNames(declarer, DefiningPrivately(interp)); },
    SetVariableSlot};

// Entries are handed to the methods as client data, so they must stay at a fixed address for as
// long as a slot object exists.
struct Slot {
    // "define::filter" makes the object ::oo::define::filter.
    const char* name;  // below ::oo
    Level level;
    const Relation& relation;
};

// An entry's index also selects its element of slotTypes.
constexpr Slot kSlots[] = {
    {"define::filter", Level::Class, kFilters},
    {"define::mixin", Level::Class, kMixins},
    {"define::superclass", Level::Class, kSuperclasses},
    {"define::variable", Level::Class, kVariables},
    {"objdefine::filter", Level::Object, kFilters},
    {"objdefine::mixin", Level::Object, kMixins},
    {"objdefine::variable", Level::Object, kVariables},
    {"configuresupport::readableproperties", Level::Class, kProperties<kReadable>},
    {"configuresupport::writableproperties", Level::Class, kProperties<kWritable>},
    {"configuresupport::objreadableproperties", Level::Object, kProperties<kReadable>},
    {"configuresupport::objwritableproperties", Level::Object, kProperties<kWritable>},
};

int GetMethod(void* clientData, Interp* interp, CallContext* context, Kob_Size objc, Kob_Obj* const objv[]) {
    const auto* slot = static_cast<const Slot*>(clientData);
    auto declarer = BeingDefined(interp, slot->level);
    if (!declarer) return KOB_ERROR;
    // skip counts the words that come before the method's own arguments, so equality means that
    // none were given.
    if (objc != context->skip) return Usage(interp, context->skip, objv);
    return Succeed(interp, slot->relation.get(interp, *declarer));
}

int SetMethod(void* clientData, Interp* interp, CallContext* context, Kob_Size objc, Kob_Obj* const objv[]) {
    const auto* slot = static_cast<const Slot*>(clientData);
    auto declarer = BeingDefined(interp, slot->level);
    if (!declarer) return KOB_ERROR;
    // Exactly one argument, the list. With a skip of 2, objc must be 3 and the list is objv[2].
    if (objc != context->skip + 1) return Usage(interp, context->skip, objv, slot->relation.argumentName);
    auto items = ListElements(interp, objv[context->skip]);
    return items ? slot->relation.set(interp, *declarer, *items) : KOB_ERROR;
}

int ResolveMethod(void*, Interp* interp, CallContext* context, Kob_Size objc, Kob_Obj* const objv[]) {
    // Asked only to make sure that a definition is under way, as the next steps look for the frame
    // outside it.
    if (!KobOOGetDefineCmdContext(interp)) return KOB_ERROR;
    if (objc != context->skip + 1) return Usage(interp, context->skip, objv, "slotElement");
    // The name is looked up as the code around the definition would see it. The former frame comes
    // back when the method returns.
    ScopedValue outside(interp->varFramePtr, FrameOutsideDefinitions(interp));
    Object* object = FindObject(interp, objv[context->skip]);
    // A name that is no class is handed back unchanged and without error. Refusing it is left to
    // Set, where ReadClasses has the message that fits the slot.
    return Succeed(interp, object && object->classPtr ? KobOOObjectName(object) : objv[context->skip]);
}

// Each method of each slot has a type of its own, for the sake of its name. Types last as long as the process.
class SlotMethodType {
public:
    void install(Object* object, const Slot& slot, const char* method, const char* role, Kob_MethodCallProc* call) {
        // The type is filled in once and then shared by later foundations, while NewMethod below
        // runs for each of them.
        if (!type_.name) {
            // Gives, for instance, "core method: define::filter Getter". The longest of these
            // texts has 59 characters, so it fits, and the last byte of the zeroed buffer remains
            // as terminator. type_ points into name_, so neither may move.
            StrFormat("core method: %s %s", slot.name, role).copy(name_, sizeof name_ - 1);
            type_ = CoreMethodType(name_, call);
        }
        // The slot travels as client data, which is not const. GetMethod and SetMethod cast it
        // back to const and only read it.
        NewMethod(object, ObjRef(NewString(method)), KOB_OO_METHOD_UNEXPORTED, &type_, const_cast<Slot*>(&slot));
    }

private:
    char name_[64] = {};
    Kob_MethodType type_ = {};
};

struct {
    SlotMethodType getter, setter, resolver;
} slotTypes[std::size(kSlots)];

}  // namespace

int CreateSlots(Foundation* foundation) {
    Interp* interp = foundation->interp;
    // Has to come first, because the slot objects below are created as instances of this class.
    ObjectRef slotClass = CreateObjectCommon(interp, foundation->classClass, "::oo::Slot", nullptr);
    if (!slotClass) return KOB_ERROR;

    for (const Slot& slot : kSlots) {
        ObjectRef object =
            CreateObjectCommon(interp, slotClass->classPtr, StrFormat("::oo::%s", slot.name).c_str(), nullptr);
        if (!object) return KOB_ERROR;
        // The subtraction gives the index only because slot is a reference into kSlots; a copy
        // would break it.
        auto& types = slotTypes[&slot - kSlots];
        types.getter.install(object.get(), slot, "Get", "Getter", GetMethod);
        types.setter.install(object.get(), slot, "Set", "Setter", SetMethod);
        if (slot.relation.holdsClasses)
            types.resolver.install(object.get(), slot, "Resolve", "Resolver", ResolveMethod);
    }
    return KOB_OK;
}
