// Defining properties, their standard accessors, and the configure method.
#include "oo/kobOOProperties.h"

#include "base/kobListText.h"
#include "base/kobMachineStack.h"
#include "interp/kobResult.h"
#include "oo/kobOOCall.h"
#include "oo/kobOODefine.h"
#include "oo/kobOOHierarchy.h"
#include "oo/kobOOLife.h"
#include "oo/kobOOVariables.h"
#include "values/kobChoice.h"
#include "values/kobDictObj.h"
#include "values/kobListObj.h"
#include "values/kobStringOps.h"

namespace {

// Lets scripts declare properties on objects and classes, and reads and writes them through
// `configure`. PropertyCmd parses each definition, records the option in the declarer's readable
// and writable lists and creates an accessor method for each side that needs one. `configure`
// matches a word against the merged list of own and inherited options, then calls the accessor by
// its name through the object's `my`, so a method of that name found on the object decides what
// happens. The constants kRead and kWrite carry all that differs between the two directions.
constexpr int kAccessFlags = KOB_NAMESPACE_ONLY | KOB_LEAVE_ERR_MSG;

// Sorting has to come first, because std::unique drops only equal neighbours: -b, -a, -b becomes
// -a, -b. The vector is a copy, so the caller's list keeps its order.
Kob_Obj* NewSortedSet(std::vector<ObjRef> names) {
    std::sort(names.begin(), names.end(), [](Kob_Obj* a, Kob_Obj* b) { return KobStringCmp(a, b, false) < 0; });
    auto end = std::unique(names.begin(), names.end(), [](Kob_Obj* a, Kob_Obj* b) { return Str(a) == Str(b); });
    return NewList(Borrow({names.begin(), end}));
}

// The result may hold the same name several times and is in no useful order; GetAllProperties
// passes it through NewSortedSet.
std::vector<ObjRef> CollectProperties(Declarer declarer, PropertyKind kind) {
    std::vector<ObjRef> names = (declarer.declared().*kind).names;
    Ancestors ancestors;
    auto collect = [&](Class* cls) {
        const auto& own = (cls->declared.*kind).names;
        names.insert(names.end(), own.begin(), own.end());
    };
    for (Class* mixin : declarer.declared().mixins) ancestors.from(mixin, collect);
    // A class starts the walk from itself, an object from the class it belongs to.
    ancestors.from(declarer.cls ? declarer.cls : declarer.object->selfCls.get(), collect);
    return names;
}

int GetterMethod(void* name, Interp* interp, CallContext* context, Kob_Size objc, Kob_Obj* const objv[]) {
    // `skip` counts the words before the arguments, so equality means that there are none.
    if (objc != context->skip) return Usage(interp, context->skip, objv);
    // The name is the method's client data; this reference keeps it for the whole call, whatever
    // becomes of the method.
    ObjRef held(static_cast<Kob_Obj*>(name));
    VarRef variable = ResolveObjectVariable(interp, context->oPtr, held);
    return variable ? SucceedUnlessNull(interp, KobReadVar(interp, variable, kAccessFlags)) : KOB_ERROR;
}

int SetterMethod(void* name, Interp* interp, CallContext* context, Kob_Size objc, Kob_Obj* const objv[]) {
    // Exactly one argument is wanted, and it stands at objv[skip].
    if (objc != context->skip + 1) return Usage(interp, context->skip, objv, "value");
    ObjRef held(static_cast<Kob_Obj*>(name));
    VarRef variable = ResolveObjectVariable(interp, context->oPtr, held);
    return variable && KobWriteVar(interp, variable, objv[context->skip], kAccessFlags) ? KOB_OK : KOB_ERROR;
}

// Reading or writing.
struct Access {
    // A pointer to a member of Declarations, which picks the readable or the writable list.
    PropertyKind kind;
    const char* methodPrefix;
    // The parameter list for an accessor whose body a script supplies: a getter takes nothing, a
    // setter takes `value`.
    const char* arguments;
    const char* role;
    const char* verb;
    // Used when no body is given; its client data is the property's name without the dash.
    Kob_MethodType standardMethod;

    // The option brings its dash along, so -colour gives <ReadProp-colour> and <WriteProp-colour>.
    ObjRef methodName(Kob_Obj* option) const { return ObjRef(ObjFormat("<%s%s>", methodPrefix, option)); }
};

// FindProperty tells the two directions apart by address, so these must be passed by reference and
// never copied.
constexpr Access kRead = {
    kReadable, "ReadProp", "",
    "getter",  "read",     {KOB_OO_METHOD_VERSION_1, "PropertyGetter", GetterMethod, ReleaseValueData, ShareValueData}};
constexpr Access kWrite = {
    kWritable, "WriteProp",
    "value",   "setter",
    "write",   {KOB_OO_METHOD_VERSION_1, "PropertySetter", SetterMethod, ReleaseValueData, ShareValueData}};

// What one side of a property is to be.
struct Accessor {
    const Access& access;
    bool allowed = true;
    // Null means the standard accessor, if this side is allowed.
    Kob_Obj* body = nullptr;
};

struct PropertyDefinition {
    Kob_Obj* name;
    Accessor getter{kRead}, setter{kWrite};
};

enum class Option { Get, Kind, Set };
enum class Kind { Readable, ReadWrite, Writable };
constexpr auto kOptions = Choices<Option>({{"-get", Option::Get}, {"-kind", Option::Kind}, {"-set", Option::Set}});
constexpr auto kKinds =
    Choices<Kind>({{"readable", Kind::Readable}, {"readwrite", Kind::ReadWrite}, {"writable", Kind::Writable}});

// Takes a name and its options off the front of the words.
std::optional<PropertyDefinition> ReadDefinition(Interp* interp, ObjSpan& words) {
    PropertyDefinition property{words[0]};
    // A word without a dash ends the options and starts the next property: "x -kind readable y"
    // takes three words and leaves "y". The step of two is valid because the body has returned if
    // no value follows the option.
    for (words = words.subspan(1); !words.empty() && Str(words[0]).starts_with('-'); words = words.subspan(2)) {
        auto option = Choose(interp, words[0], kOptions, "option");
        if (!option) return std::nullopt;
        if (words.size() < 2) {
            return Fail(interp, {"KOB", "WRONGARGS"}, "missing %s to go with %s option",
                        option == Option::Kind ? "kind value" : "body", kOptions.nameOf(*option));
        }
        if (option != Option::Kind) {
            (option == Option::Get ? property.getter : property.setter).body = words[1];
            continue;
        }
        auto kind = Choose(interp, words[1], kKinds, "kind");
        if (!kind) return std::nullopt;
        // "readable" shuts off the setter and "writable" the getter; "readwrite" allows both, as
        // does leaving -kind out.
        property.getter.allowed = kind != Kind::Writable;
        property.setter.allowed = kind != Kind::Readable;
    }
    return property;
}

const char* ObjectionToName(std::string_view name) {
    char flags = 0;
    if (name.starts_with('-')) return "must not begin with -";
    // The scan gives the length of the name as a list element. Any quoting makes that longer, so
    // "a b" is refused, since it would need braces.
    if (KobScanElement(name, &flags) != SizeOf(name)) return "must be a simple word";
    if (IsQualified(name)) return "must not contain namespace separators";
    if (name.find_first_of("()") != name.npos) return "must not contain parentheses";
    return nullptr;
}

void DeclareAccessor(Declarer declarer, const Accessor& accessor, Kob_Obj* name, Kob_Obj* option) {
    const Access& access = accessor.access;
    if (accessor.allowed && !accessor.body) {
        // The extra reference to the name becomes the method's client data, and the type's
        // ReleaseValueData is there to give it back.
        NewMethod(declarer, access.methodName(option), KOB_OO_METHOD_UNEXPORTED, &access.standardMethod,
                  ObjRef(name).release());
    }
    auto& names = (declarer.declared().*access.kind).names;
    // Redefining a property with a narrower kind takes it off the list it no longer belongs to.
    // Names are compared by text, since the option is a new value each time.
    if (!accessor.allowed) std::erase_if(names, [&](Kob_Obj* each) { return Str(each) == Str(option); });
    // Defining the same property again must not list it twice.
    if (accessor.allowed && !MatchesAny(names, Str(option))) names.emplace_back(option);
    BumpEpoch(declarer);
}

bool DefineAccessorBody(Interp* interp, Declarer declarer, const Accessor& accessor, Kob_Obj* option) {
    // Having no body to define counts as success.
    return !accessor.body ||
           NewProcMethod(interp, declarer, KOB_OO_METHOD_UNEXPORTED, accessor.access.methodName(option),
                         ObjRef(NewString(accessor.access.arguments)), accessor.body);
}

int DefineProperty(Interp* interp, Declarer declarer, const PropertyDefinition& property) {
    if (const char* objection = ObjectionToName(Str(property.name))) {
        return Fail(interp, {"KOB", "OO", "PROPERTY_FORMAT"}, "bad property name \"%s\": %s", property.name, objection);
    }
    ObjRef option(ObjFormat("-%s", property.name));
    // Both sides are declared before either body is compiled, so an error in a body comes after
    // the lists have changed.
    DeclareAccessor(declarer, property.getter, property.name, option);
    DeclareAccessor(declarer, property.setter, property.name, option);
    bool defined = DefineAccessorBody(interp, declarer, property.getter, option) &&
                   DefineAccessorBody(interp, declarer, property.setter, option);
    return defined ? KOB_OK : KOB_ERROR;
}

template <Level level>
int PropertyCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    auto declarer = BeingDefined(interp, level);
    if (!declarer) return KOB_ERROR;
    // Each property is defined as soon as it is read, so those ahead of a faulty one stay defined.
    for (ObjSpan words(objv + 1, objv + objc); !words.empty();) {
        auto property = ReadDefinition(interp, words);
        if (!property || DefineProperty(interp, *declarer, *property) != KOB_OK) return KOB_ERROR;
    }
    return KOB_OK;
}

ListView PinAllProperties(Object* object, const Access& access) {
    // The value was built as a list, so the conversion cannot fail and needs no interpreter for a
    // message. The view is what callers go through, since the cached list itself may be replaced
    // while accessors run.
    return *ListElements(nullptr, GetAllProperties(object, access.kind));
}

// The full name that a word stands for. The interpreter, for the message, may be null.
ObjRef LookUpProperty(Interp* interp, Object* object, const Access& access, Kob_Obj* word) {
    ListView names = PinAllProperties(object, access);
    SmallVector<const char*, 16> table;
    // The table points into the names' own strings and keeps their order, so `names` must outlive
    // it and an index found in the table serves for both.
    for (Kob_Obj* name : names) table.push_back(CStr(name));
    table.push_back(nullptr);

    int index;
    // The table is a local array, so an index remembered in the word would refer to a table that
    // is gone by the next lookup.
    int code = Kob_LookupIndex(interp, word, table.data(), sizeof table[0], "property", KOB_INDEX_NO_CACHE, &index);
    return ObjRef(code == KOB_OK ? names[index] : nullptr);
}

ObjRef FindProperty(Interp* interp, Object* object, const Access& access, Kob_Obj* word) {
    if (!object->nsPtr) return FailObjectDeleted(interp);
    if (ObjRef option = LookUpProperty(interp, object, access, word)) return option;
    const Access& other = &access == &kRead ? kWrite : kRead;
    // This second search only serves a better message: writing a property found just among the
    // readable ones says that it is read only. It passes no interpreter, so if it fails too, the
    // error of the first search stands.
    if (ObjRef option = LookUpProperty(nullptr, object, other, word)) {
        return Fail(interp, "property \"%s\" is %s only", option, other.verb);
    }
    return nullptr;
}

int CallAccessor(Interp* interp, Object* object, const Access& access, Kob_Obj* option, Kob_Obj* value = nullptr) {
    // Tested for each call, because an earlier accessor in the same `configure` may have destroyed
    // the object.
    if (!object->nsPtr) return FailObjectDeleted(interp);
    // An accessor may be a forward to `configure` itself.
    if (KobMachineStackIsLow()) return FailTooDeep(interp);

    ObjRef method = access.methodName(option);
    Kob_Obj* words[] = {object->foundation->myName, method, value};
    // The accessor runs in a nested run on the machine stack, which is why its depth is checked
    // above. Without a value only two of the three words are passed.
    int code = RunToCompletion(interp, [&] {
        KobPushTailcallPoint(interp);
        return MyNRCmdProc(object, interp, value ? 3 : 2, words);
    });
    // There is no loop here for a break or continue to act on, so both become errors. Any other
    // code goes back unchanged.
    if (code != KOB_BREAK && code != KOB_CONTINUE) return code;
    return Fail(interp, "property %s for %s did a %s", access.role, option, code == KOB_BREAK ? "break" : "continue");
}

int ReadAllProperties(Interp* interp, Object* object) {
    ObjRef values(NewDict());
    for (Kob_Obj* option : PinAllProperties(object, kRead)) {
        // The first failing getter ends the reading, and the values gathered so far are dropped
        // with the dictionary.
        if (int code = CallAccessor(interp, object, kRead, option); code != KOB_OK) return code;
        DictPut(values, option, TakeResult(interp));
    }
    return Succeed(interp, values);
}

int AccessProperty(Interp* interp, Object* object, const Access& access, Kob_Obj* word, Kob_Obj* value = nullptr) {
    ObjRef option = FindProperty(interp, object, access, word);
    return option ? CallAccessor(interp, object, access, option, value) : KOB_ERROR;
}

int ConfigureMethod(void*, Interp* interp, CallContext* context, Kob_Size objc, Kob_Obj* const objv[]) {
    ObjSpan words = context->arguments(objc, objv);
    if (words.empty()) return ReadAllProperties(interp, context->oPtr);
    if (words.size() == 1) return AccessProperty(interp, context->oPtr, kRead, words[0]);
    // An odd count from three up is refused before anything is written.
    if (words.size() % 2 != 0) return Usage(interp, context->skip, objv, "?-option value ...?");

    // Pairs are written from left to right. A failure stops there, and the writes before it stay.
    for (; !words.empty(); words = words.subspan(2)) {
        if (int code = AccessProperty(interp, context->oPtr, kWrite, words[0], words[1]); code != KOB_OK) return code;
    }
    // Clears whatever the last setter left as its result.
    Kob_ResetResult(interp);
    return KOB_OK;
}

constexpr CoreMethod kConfigure = {"configure", KOB_OO_METHOD_PUBLIC,
                                   CoreMethodType("core method: \"configure\"", ConfigureMethod)};

}  // namespace

Kob_Obj* OwnProperties(Declarer declarer, PropertyKind kind) { return NewSortedSet((declarer.declared().*kind).names); }

// The list returned is the cached one and belongs to the declarer, so a caller that runs scripts
// while using it must hold it, as PinAllProperties does.
Kob_Obj* GetAllProperties(Declarer declarer, PropertyKind kind) {
    PropertyList& list = declarer.declared().*kind;
    uint64_t epoch = declarer.object->foundation->epoch;
    // Inherited names can change without this declarer being touched, so the cached list serves
    // only while the foundation's epoch is the one it was filled in.
    if (!list.all || list.allEpoch != epoch) {
        list.all = NewSortedSet(CollectProperties(declarer, kind));
        list.allEpoch = epoch;
    }
    return list.all;
}

int CreateConfigureSupport(Foundation* foundation) {
    Interp* interp = foundation->interp;
    ObjectRef support =
        CreateObjectCommon(interp, foundation->classClass, "::oo::configuresupport::configurable", nullptr);
    if (!support) return KOB_ERROR;
    // The new object is an instance of the class of classes, so it has a class record to put
    // `configure` in.
    InstallCoreMethod(support->classPtr.get(), kConfigure);
    // The two commands share one implementation, and the level decides whether the object or the
    // class being defined gets the property.
    Kob_CreateObjCommand(interp, "::oo::configuresupport::configurableobject::property", PropertyCmd<Level::Object>,
                         nullptr, nullptr);
    Kob_CreateObjCommand(interp, "::oo::configuresupport::configurableclass::property", PropertyCmd<Level::Class>,
                         nullptr, nullptr);
    return KOB_OK;
}
