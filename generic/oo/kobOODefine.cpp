// Running definitions: choosing their namespace, their frame, and how a definition command is found.
#include "oo/kobOODefine.h"

#include "interp/kobEnsemble.h"
#include "interp/kobEval.h"
#include "oo/kobOOHierarchy.h"
#include "values/kobListObj.h"

namespace {

// How much of an object's name the error trace shows before Elide shortens it.
constexpr size_t kNameShown = 30;

// What a definition frame's client data points to. The namespace whose commands the definition's words name is kept
// apart from the frame's own, which the road to an unknown handler lends to the namespace of the failed lookup.
struct Definition {
    // A bare pointer: DefineInNewFrame holds a reference to the object for as long as the frame
    // that leads here exists.
    Object* object;
    Namespace* ns;
};

// A private definition sets its own flag beside this one, so its frame passes the test as well.
bool IsDefinitionFrame(const CallFrame* frame) { return frame->isProcCallFrame & FRAME_IS_OO_DEFINE; }

// Valid only for a frame that passes IsDefinitionFrame, since client data has other meanings
// elsewhere.
const Definition& DefinitionOf(const CallFrame* frame) { return *static_cast<const Definition*>(frame->clientData); }

// The most specific one that exists, in the order that a method's implementations would have.
Namespace* FindDefinitionNamespace(Interp* interp, const Object* object, Level level) {
    auto setting = level == Level::Class ? &Class::classDefinitionNs : &Class::instanceDefinitionNs;
    std::vector<Class*> candidates;
    // The first pass takes the classes reached through a mixin, whether of the object or of a
    // class, and the second takes the rest. The setting of a mixin thus outranks that of the class
    // it is mixed into.
    for (bool mixinPass : {true, false}) {
        auto collect = [&](Class* cls, Route route) {
            if (route.throughMixin == mixinPass && cls->*setting) {
                // A class met again moves to the end, so a shared ancestor comes after the classes
                // that inherit from it. If D has superclasses B and C, both below A, the visits D
                // B A C A leave D B C A.
                std::erase(candidates, cls);
                candidates.push_back(cls);
            }
            return Walk::On;
        };
        for (Class* mixin : object->declared.mixins) WalkHierarchy(mixin, {.throughMixin = true}, collect);
        WalkHierarchy(object->selfCls, {}, collect);
    }
    for (Class* cls : candidates) {
        // The setting is a name, and its namespace may be gone by now. The next candidate then
        // gets its turn.
        if (Namespace* ns = GetNamespaceFromObj(interp, cls->*setting)) return ns;
    }
    return nullptr;
}

Command* FindByUniquePrefix(const Namespace* ns, std::string_view prefix) {
    if (prefix.empty()) return nullptr;
    Command* found = nullptr;
    for (auto [name, command] : ns->cmdTable) {
        // The exchange stores this match and yields the one before, so a second match ends the
        // search as ambiguous. Among the built-in class definitions `del` finds deletemethod,
        // while `de` also fits destructor and finds nothing. An exact name has no precedence here,
        // so FindDefinitionCommand tries that first.
        if (name.starts_with(prefix) && std::exchange(found, command)) return nullptr;
    }
    return found;
}

// Tries the exact word in the namespace, then along its path, and last as an abbreviation, for
// which the path is not searched. Null leaves the word to ordinary command lookup.
Command* FindDefinitionCommand(const Namespace* ns, std::string_view word) {
    if (word.empty() || IsQualified(word)) return nullptr;
    if (Command* command = ns->cmdTable.get(word)) return command;
    for (const PathEntry& entry : ns->commandPath) {
        if (Command* command = entry.target ? entry.target->cmdTable.get(word) : nullptr) return command;
    }
    return FindByUniquePrefix(ns, word);
}

int EvalWithCommandWord(Interp* interp, Kob_Obj* commandWord, ObjSpan arguments, int flags) {
    // The list holds the command word and the arguments until the evaluation ends, even if the
    // command drops the caller's copies. A command word made just for this call goes away with it.
    ObjRef list(KobNewListObj2({&commandWord, 1}, arguments));
    ListView words(list);
    return Kob_EvalObjv(interp, words.size(), words.data(), flags);
}

int EvalDefinitionCommand(Interp* interp, ObjSpan words, Kob_Size first) {
    Command* command = FindDefinitionCommand(DefinitionOf(interp->varFramePtr).ns, Str(words[first]));
    // Lets usage messages show what the caller wrote. In `oo::define Foo method x`, `first` is 2,
    // so the three leading words are recorded as replaced by one.
    int isRoot = KobRecordEnsembleRewrite(interp, words.data(), first + 1, 1);
    int code = EvalWithCommandWord(interp, command ? KobNewCommandNameObj(command) : words[first],
                                   words.subspan(first + 1), KOB_EVAL_INVOKE);
    if (isRoot) KobResetEnsembleRewrite(interp, isRoot);
    return code;
}

// The words from `first` on are a script when there is one of them, else a single definition command.
int EvalDefinitions(Interp* interp, Object* object, const char* subject, ObjSpan words, Kob_Size first) {
    // The definitions may destroy the object, which is still needed for the error line below.
    ObjectRef held(object);
    // `oo::define Foo {...}` has three words with `first` at 2, so it is a script. One more word
    // makes it a single command.
    if (SizeOf(words) > first + 1) return EvalDefinitionCommand(interp, words, first);

    // Taken beforehand because the script can delete the object's command, and with it the current
    // name. If the command survives, the error line prefers the name it has by then, which may be
    // new.
    ObjRef nameAtStart(KobOOObjectName(object));
    int code = KobEvalObjEx(interp, words[first], 0, interp->cmdFramePtr, first);
    if (code == KOB_ERROR) {
        Kob_Obj* name = object->command ? KobOOObjectName(object) : nameAtStart.get();
        AddErrorLine(interp, "(in definition script for %s \"%s\" line %d)", subject, Elide(name, kNameShown),
                     interp->errorLine);
    }
    return code;
}

int DefineInNewFrame(Interp* interp, Object* object, Level level, uint32_t kind, const char* subject, ObjSpan words,
                     Kob_Size first) {
    Namespace* ns = FindDefinitionNamespace(interp, object, level);
    if (!ns) return FailMonkeyBusiness(interp, "no definition namespace available");

    ObjectRef held(object);
    // Lives on the stack and is declared before the scope, so the frame that points to it is gone
    // before it is.
    Definition definition{object, ns};
    NamespaceScope scope(interp, ns);
    CallFrame* frame = interp->framePtr;
    frame->isProcCallFrame = kind;
    frame->clientData = &definition;
    frame->objc = SizeOf(words);
    frame->objv = words.data();
    return EvalDefinitions(interp, object, subject, words, first);
}

// Opens no frame of its own: it marks the current one as private while the words are evaluated.
// With no further words it reports whether that mark is set.
int DefinePrivately(Interp* interp, const char* subject, ObjSpan words) {
    Object* object = KobOOGetDefineCmdContext(interp);
    if (!object) return KOB_ERROR;
    if (words.size() == 1) return Succeed(interp, DefiningPrivately(interp));

    // The old kind comes back on leaving, so definitions after `private` get their usual
    // visibility again, and nested uses of `private` unwind correctly.
    ScopedValue kind(interp->varFramePtr->isProcCallFrame, FRAME_IS_OO_DEFINE | FRAME_IS_PRIVATE_DEFINE);
    return EvalDefinitions(interp, object, subject, words, 1);
}

}  // namespace

Failure FailMonkeyBusiness(Interp* interp, const char* message) {
    return Fail(interp, {"KOB", "OO", "MONKEY_BUSINESS"}, "%s", message);
}

Object* KobOOGetDefineCmdContext(Interp* interp) {
    if (!IsDefinitionFrame(interp->varFramePtr)) {
        return FailMonkeyBusiness(
            interp,
            "this command may only be called from within the context of an ::oo::define or ::oo::objdefine command");
    }
    Object* object = DefinitionOf(interp->varFramePtr).object;
    // An earlier command of the same definition script may have deleted the object. The held
    // reference keeps the record, but there is nothing left to define.
    if (!object->command || !object->nsPtr) return FailObjectDeleted(interp);
    return object;
}

std::optional<Declarer> BeingDefined(Interp* interp, Level level) {
    Object* object = KobOOGetDefineCmdContext(interp);
    if (!object) return std::nullopt;
    if (level == Level::Object) return object;
    // The frame may belong to oo::objdefine, whose object need not be a class.
    if (!object->classPtr) return FailMonkeyBusiness(interp, "attempt to misuse API");
    return object->classPtr.get();
}

CallFrame* FrameOutsideDefinitions(Interp* interp) {
    CallFrame* frame = interp->varFramePtr;
    // Definitions nest, as with `self` inside oo::define, so there can be several frames to leave.
    for (; IsDefinitionFrame(frame); frame = frame->callerVarPtr) {
        if (!frame->callerVarPtr) Kob_Panic("getting outer context when already in global context");
    }
    return frame;
}

Class* FindClassOutsideDefinition(Interp* interp, Kob_Obj* name, const char* complaint) {
    // Makes a relative class name resolve where the definition was written and not in the
    // definition namespace. The frame is restored on each way out.
    ScopedValue outside(interp->varFramePtr, FrameOutsideDefinitions(interp));
    Object* object = Kob_GetObjectFromObj(interp, name);
    if (!object) return nullptr;
    if (!object->classPtr) return Fail(interp, {"KOB", "LOOKUP", "CLASS", name}, "%s", complaint);
    return object->classPtr;
}

int KobOODefineObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc < 3) return Usage(interp, 1, objv, "className arg ?arg ...?");
    Class* cls = GetClassFromObj(interp, objv[1], "%s does not refer to a class");
    if (!cls) return KOB_ERROR;
    return DefineInNewFrame(interp, cls->thisPtr, Level::Class, FRAME_IS_OO_DEFINE, "class", ObjSpan(objv, objc), 2);
}

int KobOOObjDefineObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc < 3) return Usage(interp, 1, objv, "objectName arg ?arg ...?");
    Object* object = Kob_GetObjectFromObj(interp, objv[1]);
    if (!object) return KOB_ERROR;
    return DefineInNewFrame(interp, object, Level::Object, FRAME_IS_OO_DEFINE, "object", ObjSpan(objv, objc), 2);
}

int DefineSelfObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    Object* object = KobOOGetDefineCmdContext(interp);
    if (!object) return KOB_ERROR;
    if (objc == 1) return Succeed(interp, KobOOObjectName(object));
    // Passing on the current kind keeps `self` inside `private` private. The level changes,
    // though: what follows defines the class as an object, not its instances.
    uint32_t kind = interp->varFramePtr->isProcCallFrame;
    return DefineInNewFrame(interp, object, Level::Object, kind, "class object", ObjSpan(objv, objc), 1);
}

int DefinePrivateObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    return DefinePrivately(interp, "class", ObjSpan(objv, objc));
}

int ObjDefinePrivateObjCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    return DefinePrivately(interp, "object", ObjSpan(objv, objc));
}

int UnknownDefinition(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc < 2) return Fail(interp, {"KOB", "OO", "BAD_UNKNOWN"}, "bad call of unknown handler");
    if (!KobOOGetDefineCmdContext(interp)) return KOB_ERROR;
    Namespace* ns = DefinitionOf(interp->varFramePtr).ns;
    // For `deletem foo`, objv[1] is `deletem`. The command found replaces it, and `foo` is passed
    // on from objv[2].
    Command* command = FindByUniquePrefix(ns, Str(objv[1]));
    if (!command) return Fail(interp, {"KOB", "LOOKUP", "COMMAND", objv[1]}, "invalid command name \"%s\"", objv[1]);
    // The command is called by its name alone, which has to be looked up in the definition's
    // namespace and not in the one that the frame was lent.
    ScopedValue inDefinition(interp->varFramePtr->nsPtr, ns);
    return EvalWithCommandWord(interp, NewString(Kob_GetCommandName(interp, command)), {objv + 2, objv + objc}, 0);
}
