// Introspection. Every subcommand but `isa` names its subject first, so each is a query: a usage line, and a function
// from the subject and the remaining words to the answer (null after an error). Most serve objects and classes alike.
#include "oo/kobOOInfo.h"

#include "base/kobGlob.h"
#include "compile/commands/kobCompileCommands.h"
#include "interp/kobEnsemble.h"
#include "oo/kobOOChain.h"
#include "oo/kobOODefine.h"
#include "oo/kobOOHierarchy.h"
#include "oo/kobOOMethodNames.h"
#include "oo/kobOOProperties.h"
#include "values/kobChoice.h"
#include "values/kobDictObj.h"
#include "values/kobListObj.h"

namespace {

using Answer = Kob_Obj*(Interp* interp, Declarer subject, ObjSpan words);

// The words that follow the subject.
struct Syntax {
    // Follows `className` or `objName` directly in the usage line, so it starts with a space
    // unless it is empty.
    const char* text;
    // Both limits are inclusive and leave out the subject: 1 and 1 stand for exactly one word
    // after it.
    Kob_Size least, most;
};

// The query templates take these by reference as template arguments, so they have to be objects
// with static storage and not temporaries.
constexpr Syntax kNothing{"", 0, 0};
constexpr Syntax kMethodName{" methodName", 1, 1};
constexpr Syntax kClassName{" ?className?", 0, 1};
constexpr Syntax kPattern{" ?pattern?", 0, 1};
constexpr Syntax kKind{" ?kind?", 0, 1};
// Only the number of words is checked through this; Variables checks that the word really is
// `-private`.
constexpr Syntax kPrivateFlag{" ?-private?", 0, 1};
constexpr Syntax kOptionValues{" ?-option value ...?", 0, KOB_SIZE_MAX};
constexpr Syntax kOptions{" ?options...?", 0, KOB_SIZE_MAX};

// Answers that serve both levels test `cls` to tell them apart. A class asked about through `info
// object` therefore comes back as its object and not as its class record.
std::optional<Declarer> FindSubject(Interp* interp, Level level, Kob_Obj* name) {
    if (level == Level::Class) {
        if (Class* cls = GetClassFromObj(interp, name)) return cls;
    } else if (Object* object = Kob_GetObjectFromObj(interp, name)) {
        return object;
    }
    return std::nullopt;
}

int RunQuery(Interp* interp, Level level, const Syntax& syntax, Answer* answer, Kob_Size objc, Kob_Obj* const objv[]) {
    // The subcommand and the subject are not counted. With no subject the difference is -1, which
    // is below the least of any syntax, so past this test objv[1] exists.
    if (objc - 2 < syntax.least || objc - 2 > syntax.most) {
        return Usage(interp, 1, objv,
                     StrFormat("%s%s", level == Level::Class ? "className" : "objName", syntax.text).c_str());
    }
    auto subject = FindSubject(interp, level, objv[1]);
    // A null answer means that the query has already left its error in the interpreter.
    return subject ? SucceedUnlessNull(interp, answer(interp, *subject, {objv + 2, objv + objc})) : KOB_ERROR;
}

// Binds the answer and its syntax at compile time, which makes each query a plain command
// procedure that the tables below can hold without client data.
template <Answer* answer, const Syntax& syntax = kNothing>
int ObjectQuery(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    return RunQuery(interp, Level::Object, syntax, answer, objc, objv);
}

template <Answer* answer, const Syntax& syntax = kNothing>
int ClassQuery(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    return RunQuery(interp, Level::Class, syntax, answer, objc, objv);
}

// `pattern` is the query's remaining words, none or one. Without a pattern each name is taken.
void AppendIfMatching(Kob_Obj* list, Kob_Obj* name, ObjSpan pattern) {
    if (pattern.empty() || GlobMatch(Str(name), Str(pattern[0]))) ListAppend(list, name);
}

Failure FailUnknownMethod(Interp* interp, Kob_Obj* name) {
    return Fail(interp, {"KOB", "LOOKUP", "METHOD", name}, "unknown method \"%s\"", name);
}

// The caller supplies the error code, since a constructor or destructor has no name to put into a
// lookup error.
Failure FailNoDefinition(Interp* interp, ErrorCode code) {
    return Fail(interp, code, "definition not available for this kind of method");
}

// Callers first make sure that the method has a procedure behind it, which a forwarded method does
// not.
Kob_Obj* ArgumentsAndBody(Method* method) {
    return NewList({KobOOGetMethodArguments(method), KobOOGetMethodBody(method)});
}

Kob_Obj* Call(Interp* interp, Declarer subject, ObjSpan words) {
    // For a class this is the chain that a call on an instance would get, and for an object its
    // own, with its mixins and methods. Only public calls are considered, so an unexported name is
    // not found as a method here.
    ChainRef chain = subject.cls ? KobOOClassCallChain(subject.cls, words[0], CALL_PUBLIC)
                                 : FindCallChain(subject.object, words[0], CALL_PUBLIC, nullptr);
    if (!chain) return Fail(interp, {"KOB", "OO", "BAD_CALL_CHAIN"}, "cannot construct any call chain");
    return KobOOChainAsList(chain);
}

Kob_Obj* ClassOf(Interp* interp, Declarer subject, ObjSpan words) {
    if (words.empty()) return Kob_ClassNameOfObject(interp, subject.object);
    Class* cls = GetClassFromObj(interp, words[0]);
    // Counts the mixins of the object itself too, whereas `isa typeof` starts from its class
    // alone.
    return cls ? NewBool(ClassOrMixinsReach(cls, subject.object)) : nullptr;
}

Kob_Obj* Constructor(Interp* interp, Declarer subject, ObjSpan) {
    Method* method = subject.cls->constructor;
    // No constructor gives an empty result, not an error. A constructor that is there but has no
    // procedure is an error.
    if (!method) return NewObj();
    if (!KobOOGetProcFromMethod(method)) return FailNoDefinition(interp, {"KOB", "OO", "METHOD_TYPE"});
    return ArgumentsAndBody(method);
}

Kob_Obj* CreationId(Interp*, Declarer subject, ObjSpan) { return NewInt(subject.object->creationNumber); }

Kob_Obj* Definition(Interp* interp, Declarer subject, ObjSpan words) {
    // Looks just at what the subject declares itself. An inherited method is reported as unknown.
    Method* method = subject.declared().findMethod(words[0]);
    if (!method) return FailUnknownMethod(interp, words[0]);
    if (!KobOOGetProcFromMethod(method)) return FailNoDefinition(interp, {"KOB", "LOOKUP", "METHOD", words[0]});
    return ArgumentsAndBody(method);
}

Kob_Obj* DefinitionNamespace(Interp* interp, Declarer subject, ObjSpan words) {
    ObjRef* setting = DefinitionNamespaceSetting(interp, subject.cls, words.empty() ? nullptr : words[0]);
    if (!setting) return nullptr;
    // Empty when this class has no setting of its own, even if definitions would find one in an
    // ancestor.
    return *setting ? setting->get() : NewObj();
}

Kob_Obj* Destructor(Interp* interp, Declarer subject, ObjSpan) {
    if (!subject.cls->destructor) return NewObj();
    // The body alone, without the argument list that a constructor's answer has, since a
    // destructor takes none.
    if (Kob_Obj* body = KobOOGetMethodBody(subject.cls->destructor)) return body;
    return FailNoDefinition(interp, {"KOB", "OO", "METHOD_TYPE"});
}

Kob_Obj* Filters(Interp*, Declarer subject, ObjSpan) { return NewList(Borrow(subject.declared().filters)); }

Kob_Obj* Forward(Interp* interp, Declarer subject, ObjSpan words) {
    Method* method = subject.declared().findMethod(words[0]);
    if (!method) return FailUnknownMethod(interp, words[0]);
    // Null for a method that is not a forward, which then gets the error below.
    if (Kob_Obj* prefix = KobOOGetFwdFromMethod(method)) return prefix;
    return Fail(interp, {"KOB", "LOOKUP", "METHOD", words[0]},
                "prefix argument list not available for this kind of method");
}

Kob_Obj* Instances(Interp*, Declarer subject, ObjSpan pattern) {
    Kob_Obj* names = NewList();
    for (Object* instance : subject.cls->instances) AppendIfMatching(names, KobOOObjectName(instance), pattern);
    return names;
}

// What the options of `methods` ask for. As it starts out, it lists the public methods that the
// subject declares itself.
struct MethodListing {
    bool inherited = false;
    int flags = CALL_PUBLIC;
    // When set, it replaces `flags` in the test and also overrides `inherited`.
    std::optional<int> scope;

    bool shows(const Method* method) const {
        // Skips entries without a type: they are placeholders that carry a visibility for an
        // inherited name. With a scope the flags must match it exactly. Otherwise the default
        // shows methods that are public and not private, while `-private` sets `flags` to 0, so
        // that the test excludes just the private ones.
        return method->methodType &&
               (scope ? method->flags == scope : (method->flags & (flags | KOB_OO_METHOD_PRIVATE)) == flags);
    }
};

std::optional<MethodListing> ReadMethodListing(Interp* interp, ObjSpan words) {
    enum class Option { All, LocalPrivate, Private, Scope };
    static constexpr auto kListingOptions = Choices<Option>({{"-all", Option::All},
                                                             {"-localprivate", Option::LocalPrivate},
                                                             {"-private", Option::Private},
                                                             {"-scope", Option::Scope}});
    static constexpr auto kScopes = Choices<int>({{"private", KOB_OO_METHOD_PRIVATE},
                                                  {"public", KOB_OO_METHOD_PUBLIC},
                                                  {"unexported", KOB_OO_METHOD_UNEXPORTED}});

    // The words are read from left to right, so the later of `-private` and `-localprivate` wins,
    // as does the last `-scope`.
    MethodListing listing;
    for (size_t i = 0; i < words.size(); i++) {
        auto option = Choose(interp, words[i], kListingOptions, "option");
        if (!option) return std::nullopt;
        switch (*option) {
            case Option::All: listing.inherited = true; break;
            case Option::LocalPrivate: listing.flags = CALL_LOCAL_SCOPE; break;
            // No flag is demanded any more, so unexported methods are listed beside the public
            // ones.
            case Option::Private: listing.flags = 0; break;
            case Option::Scope:
                // Steps on to the option's value, which the loop must not read as an option. When
                // `-scope` is the last word there is no value to step to.
                if (++i == words.size())
                    return Fail(interp, {"KOB", "ARGUMENT", "MISSING"}, "missing option for -scope");
                listing.scope = Choose(interp, words[i], kScopes, "scope");
                if (!listing.scope) return std::nullopt;
        }
    }
    return listing;
}

Kob_Obj* Methods(Interp* interp, Declarer subject, ObjSpan words) {
    auto listing = ReadMethodListing(interp, words);
    if (!listing) return nullptr;
    // A scope takes precedence over `-all`: `-all -scope private` lists only what the subject
    // declares itself.
    if (listing->inherited && !listing->scope) {
        return NewList(Borrow(subject.cls ? KobOOSortedClassMethods(subject.cls, listing->flags)
                                          : KobOOSortedObjectMethods(subject.object, std::nullopt, listing->flags)));
    }
    Kob_Obj* names = NewList();
    // The subject's own methods come in the order of its table, while the inherited listing above
    // is sorted.
    subject.declared().methods.forEach([&](Kob_Obj* name, const Method* method) {
        if (listing->shows(method)) ListAppend(names, name);
    });
    return names;
}

Kob_Obj* TypeOfMethod(Interp* interp, Declarer subject, ObjSpan words) {
    Method* method = subject.declared().findMethod(words[0]);
    // A placeholder made by `export` or `unexport` has no type, and counts as unknown.
    if (!method || !method->methodType) return FailUnknownMethod(interp, words[0]);
    return NewString(method->methodType->name);
}

Kob_Obj* Mixins(Interp*, Declarer subject, ObjSpan) { return ClassNames(subject.declared().mixins); }

Kob_Obj* NamespaceOf(Interp* interp, Declarer subject, ObjSpan) {
    return NewObjectNamespaceObj(interp, subject.object);
}

Kob_Obj* Properties(Interp* interp, Declarer subject, ObjSpan words) {
    static constexpr auto kPropertyOptions =
        Choices<PropertyKind>({{"-all", nullptr}, {"-readable", kReadable}, {"-writable", kWritable}});
    // `-all` is null in the option table, so it sets `inherited` and leaves the kind alone. `-all
    // -writable` gives all writable properties, inherited ones included. Of `-readable` and
    // `-writable` the last one wins, and readable is the default.
    bool inherited = false;
    PropertyKind kind = kReadable;
    for (Kob_Obj* word : words) {
        auto option = Choose(interp, word, kPropertyOptions, "option");
        if (!option) return nullptr;
        if (*option) kind = *option;
        inherited |= !*option;
    }
    return inherited ? GetAllProperties(subject, kind) : OwnProperties(subject, kind);
}

Kob_Obj* Subclasses(Interp*, Declarer subject, ObjSpan pattern) {
    Kob_Obj* names = NewList();
    // Classes that inherit from this one and classes that mix it in are kept apart, but both count
    // as subclasses here.
    for (const auto* roster : {&subject.cls->subclasses, &subject.cls->mixinSubclasses}) {
        for (Class* cls : *roster) AppendIfMatching(names, KobOOClassName(cls), pattern);
    }
    return names;
}

Kob_Obj* Superclasses(Interp*, Declarer subject, ObjSpan) { return ClassNames(subject.cls->superclasses); }

Kob_Obj* Variables(Interp* interp, Declarer subject, ObjSpan words) {
    // The option has to be written in full, unlike the options that go through Choose. The number
    // of words is already limited to one.
    if (!words.empty() && Str(words[0]) != "-private") {
        return Fail(interp, {"KOB", "OO", "BAD_ARG"}, "option \"%s\" is not exactly \"-private\"", words[0]);
    }
    return VariableNames(subject, !words.empty());
}

Kob_Obj* Vars(Interp* interp, Declarer subject, ObjSpan pattern) {
    // An object can still be found while it is being destroyed, when its namespace may be gone.
    if (!subject.object->nsPtr) return FailObjectDeleted(interp);
    Kob_Obj* names = NewList();
    for (Var* var : subject.object->nsPtr->varTable) {
        // The table can hold entries that are not defined, and such a name has no variable to
        // show.
        if (var->isDefined() && var->has(VAR_NAMESPACE_VAR)) AppendIfMatching(names, NameOf(var), pattern);
    }
    return names;
}

// A test for `isa`. `takesClass` says whether a class name follows the object's; without one,
// `holds` is given null and must not use it.
struct Category {
    bool takesClass;
    bool (*holds)(Object* object, Class* cls);
};

// `object` can hold for anything, because IsACmd calls it only once the object has been found.
constexpr auto kCategories = Choices<Category>({
    {"class", {false, [](Object* object, Class*) { return object->classPtr != nullptr; }}},
    {"metaclass", {false, [](Object* object, Class*) { return object->classPtr && IsMetaclass(object->classPtr); }}},
    {"mixin", {true, [](Object* object, Class* cls) { return MixinsReach(cls, object); }}},
    {"object", {false, [](Object*, Class*) { return true; }}},
    {"typeof", {true, [](Object* object, Class* cls) -> bool { return KobOOIsReachable(cls, object->selfCls); }}},
});

int IsACmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc < 3) return Usage(interp, 1, objv, "category objName ?arg ...?");
    auto category = Choose(interp, objv[1], kCategories, "category");
    if (!category) return KOB_ERROR;
    // The flag counts as 0 or 1 here: `isa object $o` makes three words, and `isa mixin $o $c`
    // four.
    if (objc != 3 + category->takesClass) {
        return Usage(interp, 2, objv, category->takesClass ? "objName className" : "objName");
    }

    // A name that belongs to no object is not an error: the answer is false. The same goes for a
    // second name that is no class.
    Object* object = FindObject(interp, objv[2]);
    if (!category->takesClass) return Succeed(interp, object && category->holds(object, nullptr));
    Object* other = FindObject(interp, objv[3]);
    return Succeed(interp, object && other && other->classPtr && category->holds(object, other->classPtr));
}

// The third column compiles the subcommand, and its word count has to fit the syntax beside it.
// kMethodName makes two words with the subject, hence Basic2Arg; an optional pattern makes
// Basic1Or2Arg, and open-ended options BasicMin1Arg.
constexpr EnsembleImplMap kInfoObject[] = {
    {"call", ObjectQuery<Call, kMethodName>, KobCompileBasic2ArgCmd},
    {"class", ObjectQuery<ClassOf, kClassName>, KobCompileInfoObjectClassCmd},
    {"creationid", ObjectQuery<CreationId>, KobCompileBasic1ArgCmd},
    {"definition", ObjectQuery<Definition, kMethodName>, KobCompileBasic2ArgCmd},
    {"filters", ObjectQuery<Filters>, KobCompileBasic1ArgCmd},
    {"forward", ObjectQuery<Forward, kMethodName>, KobCompileBasic2ArgCmd},
    {"isa", IsACmd, KobCompileInfoObjectIsACmd},
    {"methods", ObjectQuery<Methods, kOptionValues>, KobCompileBasicMin1ArgCmd},
    {"methodtype", ObjectQuery<TypeOfMethod, kMethodName>, KobCompileBasic2ArgCmd},
    {"mixins", ObjectQuery<Mixins>, KobCompileBasic1ArgCmd},
    {"namespace", ObjectQuery<NamespaceOf>, KobCompileInfoObjectNamespaceCmd},
    {"properties", ObjectQuery<Properties, kOptions>, KobCompileBasicMin1ArgCmd},
    {"variables", ObjectQuery<Variables, kPrivateFlag>, KobCompileBasic1Or2ArgCmd},
    {"vars", ObjectQuery<Vars, kPattern>, KobCompileBasic1Or2ArgCmd},
};

// Queries that read the class record without testing it first, such as Instances or Superclasses,
// appear in this table alone, where `cls` is sure to be set.
constexpr EnsembleImplMap kInfoClass[] = {
    {"call", ClassQuery<Call, kMethodName>, KobCompileBasic2ArgCmd},
    {"constructor", ClassQuery<Constructor>, KobCompileBasic1ArgCmd},
    {"definition", ClassQuery<Definition, kMethodName>, KobCompileBasic2ArgCmd},
    {"definitionnamespace", ClassQuery<DefinitionNamespace, kKind>, KobCompileBasic1Or2ArgCmd},
    {"destructor", ClassQuery<Destructor>, KobCompileBasic1ArgCmd},
    {"filters", ClassQuery<Filters>, KobCompileBasic1ArgCmd},
    {"forward", ClassQuery<Forward, kMethodName>, KobCompileBasic2ArgCmd},
    {"instances", ClassQuery<Instances, kPattern>, KobCompileBasic1Or2ArgCmd},
    {"methods", ClassQuery<Methods, kOptionValues>, KobCompileBasicMin1ArgCmd},
    {"methodtype", ClassQuery<TypeOfMethod, kMethodName>, KobCompileBasic2ArgCmd},
    {"mixins", ClassQuery<Mixins>, KobCompileBasic1ArgCmd},
    {"properties", ClassQuery<Properties, kOptions>, KobCompileBasicMin1ArgCmd},
    {"subclasses", ClassQuery<Subclasses, kPattern>, KobCompileBasic1Or2ArgCmd},
    {"superclasses", ClassQuery<Superclasses>, KobCompileBasic1ArgCmd},
    {"variables", ClassQuery<Variables, kPrivateFlag>, KobCompileBasic1Or2ArgCmd},
};

}  // namespace

// Builds the two ensembles, then adds them to the existing `info` command as its `object` and
// `class` subcommands. The ensembles come first, so that the new entries lead to commands that
// exist.
void KobOOInitInfo(Interp* interp) {
    KobMakeEnsemble(interp, "::oo::InfoObject", kInfoObject);
    KobMakeEnsemble(interp, "::oo::InfoClass", kInfoClass);

    Command* info = Kob_FindCommand(interp, "info", nullptr, KOB_GLOBAL_ONLY);
    Kob_Obj* map;
    // If `info` is missing, is no ensemble or has no map, it is left as it is and no error is
    // raised. The null interpreter keeps the failed query from leaving a message.
    if (!info || Kob_GetEnsembleMappingDict(nullptr, info, &map) != KOB_OK || !map) return;
    // The map belongs to the ensemble, so the entries go into a copy, which then replaces it as a
    // whole. The subcommands that were there are kept.
    ObjRef extended(Kob_DuplicateObj(map));
    DictPut(extended, "object", "::oo::InfoObject");
    DictPut(extended, "class", "::oo::InfoClass");
    Kob_SetEnsembleMappingDict(interp, info, extended);
}
