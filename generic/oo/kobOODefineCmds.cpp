// The definition commands that are not slots. Most exist at both levels, as one template.
#include "oo/kobOODefine.h"
#include "oo/kobOOHierarchy.h"
#include "oo/kobOOLife.h"
#include "oo/kobOOMethod.h"
#include "values/kobChoice.h"
#include "values/kobListObj.h"

namespace {

constexpr auto kExportFlags = Choices<int>({
    {"-export", KOB_OO_METHOD_PUBLIC},
    {"-private", KOB_OO_METHOD_PRIVATE},
    {"-unexport", KOB_OO_METHOD_UNEXPORTED},
});

// The visibility when no option gives one. `getName` is public, while `GetName`, `_get` and an
// empty name are unexported, because only the ASCII letters a to z count. Inside `private` the
// name does not matter.
int DefaultVisibility(Interp* interp, Kob_Obj* name) {
    if (DefiningPrivately(interp)) return KOB_OO_METHOD_PRIVATE;
    char first = *CStr(name);
    return first >= 'a' && first <= 'z' ? KOB_OO_METHOD_PUBLIC : KOB_OO_METHOD_UNEXPORTED;
}

template <Level level>
int MethodCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 4 && objc != 5) return Usage(interp, 1, objv, "name ?option? args body");
    auto declarer = BeingDefined(interp, level);
    if (!declarer) return KOB_ERROR;
    // An explicit option wins over both the spelling of the name and an enclosing `private`.
    auto flags = objc == 5 ? Choose(interp, objv[2], kExportFlags, "export flag") : DefaultVisibility(interp, objv[1]);
    if (!flags) return KOB_ERROR;
    // Counting from the end finds the arguments and the body in both forms: words 2 and 3 without
    // an option, 3 and 4 with one.
    return NewProcMethod(interp, *declarer, *flags, objv[1], objv[objc - 2], objv[objc - 1]) ? KOB_OK : KOB_ERROR;
}

template <Level level>
int ForwardCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc < 3) return Usage(interp, 1, objv, "name cmdName ?arg ...?");
    auto declarer = BeingDefined(interp, level);
    if (!declarer) return KOB_ERROR;
    // Everything after the method's name belongs to the prefix: `forward log puts stderr` stores
    // the list `puts stderr`.
    Kob_Obj* prefix = NewList(ObjSpan(objv + 2, objv + objc));
    return NewForwardMethod(interp, *declarer, DefaultVisibility(interp, objv[1]), objv[1], prefix) ? KOB_OK
                                                                                                    : KOB_ERROR;
}

// An empty body removes the constructor or destructor.
int DefineSpecialMethod(Interp* interp, Kob_Obj* arguments, Kob_Obj* body, void (*install)(Interp*, Class*, Method*)) {
    auto declarer = BeingDefined(interp, Level::Class);
    if (!declarer) return KOB_ERROR;
    // Stays null for an empty body, and installing null is what removes the present one.
    Method* method = nullptr;
    if (!Str(body).empty()) {
        // The method has no name, since `install` gives it its place in the class. If it cannot be
        // made, the function returns before installing, and the earlier constructor or destructor
        // stays.
        method = NewProcMethod(interp, *declarer, KOB_OO_METHOD_PUBLIC, nullptr, arguments, body);
        if (!method) return KOB_ERROR;
    }
    install(interp, declarer->cls, method);
    return KOB_OK;
}

int ConstructorCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 3) return Usage(interp, 1, objv, "arguments body");
    return DefineSpecialMethod(interp, objv[1], objv[2], Kob_ClassSetConstructor);
}

int DestructorCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 2) return Usage(interp, 1, objv, "body");
    // A destructor takes no arguments, so null is passed in place of an argument list.
    return DefineSpecialMethod(interp, nullptr, objv[1], Kob_ClassSetDestructor);
}

// Without a new name the method is deleted.
int RenameOrDeleteMethod(Interp* interp, Declarer declarer, Kob_Obj* name, Kob_Obj* newName) {
    // Holds the method through the change of the table, where erasing the entry could otherwise
    // release it.
    MethodRef method(declarer.declared().findMethod(name));
    if (!method) return Fail(interp, {"KOB", "LOOKUP", "METHOD", name}, "method %s does not exist", name);
    if (newName) {
        Method* other = declarer.declared().findMethod(newName);
        // Both this test and the next come before any change, so a refused rename leaves the table
        // as it was. Renaming to itself needs its own test, because adding and then erasing the
        // same key would delete the method.
        if (other == method) return Fail(interp, {"KOB", "OO", "RENAME_TO_SELF"}, "cannot rename method to itself");
        if (other) return Fail(interp, {"KOB", "OO", "RENAME_OVER"}, "method called %s already exists", newName);
        declarer.declared().methods.edit()[newName] = method;
        // The method carries its name as well as being keyed by it, and the two have to agree.
        method->name = newName;
    }
    // Both forms end here. A rename has already added the method under its new name, so just the
    // old entry goes; a deletion removes the sole one.
    declarer.declared().methods.edit().erase(name);
    BumpEpoch(declarer);
    return KOB_OK;
}

template <Level level>
int DeleteMethodCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc < 2) return Usage(interp, 1, objv, "name ?name ...?");
    auto declarer = BeingDefined(interp, level);
    if (!declarer) return KOB_ERROR;
    for (Kob_Obj* name : ObjSpan(objv + 1, objv + objc)) {
        // Names are handled one by one, and an error does not undo the earlier ones: `deletemethod
        // a nosuch b` deletes `a`, fails on `nosuch` and leaves `b`.
        if (RenameOrDeleteMethod(interp, *declarer, name, nullptr) != KOB_OK) return KOB_ERROR;
    }
    return KOB_OK;
}

template <Level level>
int RenameMethodCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 3) return Usage(interp, 1, objv, "oldName newName");
    auto declarer = BeingDefined(interp, level);
    return declarer ? RenameOrDeleteMethod(interp, *declarer, objv[1], objv[2]) : KOB_ERROR;
}

// A method with the LOCAL flag keeps its flags as they are, so `export` does not make it public.
// For others the result is PUBLIC alone, whatever was set before.
int Exported(int flags) { return flags & KOB_OO_METHOD_LOCAL ? flags : KOB_OO_METHOD_PUBLIC; }
// Keeps the LOCAL flag and clears the rest, so a local method stays local and any other is left
// with no flags.
int Unexported(int flags) { return flags & KOB_OO_METHOD_LOCAL; }

// A name that is only inherited gets a placeholder, to carry the visibility.
template <Level level, int (*Change)(int flags)>
int VisibilityCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc < 2) return Usage(interp, 1, objv, "name ?name ...?");
    auto declarer = BeingDefined(interp, level);
    if (!declarer) return KOB_ERROR;
    for (Kob_Obj* name : ObjSpan(objv + 1, objv + objc)) {
        Method* method = FindOrAddMethod(*declarer, name);
        method->flags = Change(method->flags);
    }
    // One bump after the loop covers all the names.
    BumpEpoch(*declarer);
    return KOB_OK;
}

int DefinitionNamespaceCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    auto declarer = BeingDefined(interp, Level::Class);
    if (!declarer) return KOB_ERROR;
    // FindDefinitionNamespace falls back on the settings of the root classes when nothing more
    // specific has one, so a change here would reach definitions of unrelated classes and objects.
    if (declarer->object->foundation->isRoot(declarer->object)) {
        return FailMonkeyBusiness(interp, "may not modify the definition namespace of the root classes");
    }
    if (objc != 2 && objc != 3) return Usage(interp, 1, objv, "?kind? namespace");
    // Points into the class record, so the assignment below changes the class itself.
    ObjRef* setting = DefinitionNamespaceSetting(interp, declarer->cls, objc == 3 ? objv[1] : nullptr);
    if (!setting) return KOB_ERROR;

    Namespace* ns = nullptr;
    // A relative namespace name has to mean what it means around the definition. In the
    // definition's own frame it would be looked up from the definition namespace.
    ScopedValue outside(interp->varFramePtr, FrameOutsideDefinitions(interp));
    // An empty name skips the lookup and leaves `ns` null, which clears the setting. Otherwise the
    // full name is stored, since later lookups may start from any namespace.
    if (!Str(objv[objc - 1]).empty() && KobGetNamespaceFromObj(interp, objv[objc - 1], &ns) != KOB_OK) return KOB_ERROR;
    *setting = ns ? NewString(ns->fullName) : nullptr;
    return KOB_OK;
}

int ClassCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    Object* object = KobOOGetDefineCmdContext(interp);
    if (!object) return KOB_ERROR;
    // A plain object has a null classPtr and so passes this test, the next one and the one against
    // being its own instance.
    if (object->classPtr == object->foundation->objectClass) {
        return FailMonkeyBusiness(interp, "may not modify the class of the root object class");
    }
    if (object->classPtr == object->foundation->classClass) {
        return FailMonkeyBusiness(interp, "may not modify the class of the class of classes");
    }
    if (objc != 2) return Usage(interp, 1, objv, "className");
    Class* cls = FindClassOutsideDefinition(interp, objv[1], "the class of an object must be a class");
    if (!cls) return KOB_ERROR;
    if (cls == object->classPtr)
        return FailMonkeyBusiness(interp, "may not change classes into an instance of themselves");
    // Nothing would change, so the class link and the class record are left alone.
    if (cls == object->selfCls) return KOB_OK;

    SetClassOf(object, cls);
    bool willBeClass = IsMetaclass(cls);
    // The record changes only when the object crosses the line between plain object and class. A
    // class that moves from one metaclass to another keeps its record, and with it the methods
    // declared there.
    if (willBeClass && !object->classPtr) CreateClassRecord(object);
    if (!willBeClass && object->classPtr) RemoveClassRecord(object);
    return KOB_OK;
}

// Takes no definition words, unlike its namesake for classes: here the object itself is already
// what is being defined, so all that is left is to give its name.
int ObjDefineSelfCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 1) return Usage(interp, 1, objv);
    Object* object = KobOOGetDefineCmdContext(interp);
    return object ? Succeed(interp, KobOOObjectName(object)) : KOB_ERROR;
}

struct DefinitionCommand {
    const char* name;
    Kob_ObjCmdProc* forClasses;  // either is null where there is no such command
    Kob_ObjCmdProc* forObjects;
};

// A row fills one namespace or both. Definition words may be shortened to a unique prefix, so a
// new row can make an abbreviation ambiguous that worked before.
constexpr DefinitionCommand kDefinitionCommands[] = {
    {"class", nullptr, ClassCmd},
    {"constructor", ConstructorCmd, nullptr},
    {"definitionnamespace", DefinitionNamespaceCmd, nullptr},
    {"deletemethod", DeleteMethodCmd<Level::Class>, DeleteMethodCmd<Level::Object>},
    {"destructor", DestructorCmd, nullptr},
    {"export", VisibilityCmd<Level::Class, Exported>, VisibilityCmd<Level::Object, Exported>},
    {"forward", ForwardCmd<Level::Class>, ForwardCmd<Level::Object>},
    {"method", MethodCmd<Level::Class>, MethodCmd<Level::Object>},
    {"private", DefinePrivateObjCmd, ObjDefinePrivateObjCmd},
    {"renamemethod", RenameMethodCmd<Level::Class>, RenameMethodCmd<Level::Object>},
    {"self", DefineSelfObjCmd, ObjDefineSelfCmd},
    {"unexport", VisibilityCmd<Level::Class, Unexported>, VisibilityCmd<Level::Object, Unexported>},
};

}  // namespace

// Without a kind the setting is that for classes. The result points into `cls` and is good only
// while that record lives. The `definitionnamespace` definition writes through it, and the `info
// class` query of the same name reads it.
ObjRef* DefinitionNamespaceSetting(Interp* interp, Class* cls, Kob_Obj* kind) {
    static constexpr auto kKinds = Choices<Level>({{"-class", Level::Class}, {"-instance", Level::Object}});
    auto level = kind ? Choose(interp, kind, kKinds, "kind") : Level::Class;
    if (!level) return nullptr;
    return level == Level::Class ? &cls->classDefinitionNs : &cls->instanceDefinitionNs;
}

void CreateDefinitionCommands(Interp* interp, Namespace* defineNs, Namespace* objdefineNs) {
    for (auto [name, forClasses, forObjects] : kDefinitionCommands) {
        // The commands get no client data, because they find the object being defined through the
        // current frame.
        if (forClasses) KobCreateObjCommandInNs(interp, name, defineNs, forClasses, nullptr, nullptr);
        if (forObjects) KobCreateObjCommandInNs(interp, name, objdefineNs, forObjects, nullptr, nullptr);
    }
}
