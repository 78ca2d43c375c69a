// The namespace command family, apart from its ensemble subcommand.
#include "commands/kobNamespaceCmd.h"

#include "base/kobGlob.h"
#include "base/kobSmallVector.h"
#include "compile/commands/kobCompileCommands.h"
#include "interp/kobCallFrame.h"
#include "interp/kobEnsemble.h"
#include "interp/kobEval.h"
#include "interp/kobImport.h"
#include "values/kobChoice.h"
#include "values/kobListObj.h"

namespace {

constexpr size_t kLongestQuotedNamespace = 200;

Namespace* Current(Interp* interp) { return interp->varFramePtr->nsPtr; }

// The namespace that a word names; the current one for no word.
Namespace* NamespaceArgument(Interp* interp, Kob_Obj* name) {
    Namespace* ns = Current(interp);
    return !name || KobGetNamespaceFromObj(interp, name, &ns) == KOB_OK ? ns : nullptr;
}

int NamespaceChildrenCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc > 3) return Usage(interp, 1, objv, "?name? ?pattern?");
    Namespace* ns = NamespaceArgument(interp, objc > 1 ? objv[1] : nullptr);
    if (!ns) return KOB_ERROR;

    std::string pattern = objc < 3 ? "*" : IsAbsolute(Str(objv[2])) ? CStr(objv[2]) : ns->qualify(Str(objv[2]));
    Kob_Obj* result = NewList();
    if (IsLiteralPattern(pattern)) {
        std::string prefix = ns->qualify("");
        Namespace* child = pattern.starts_with(prefix) ? ns->childTable.get(pattern.substr(prefix.size())) : nullptr;
        if (child) ListAppend(result, KobNewNamespaceObj(child));
    } else {
        for (auto [name, child] : ns->childTable) {
            if (GlobMatch(child->fullName, pattern)) ListAppend(result, KobNewNamespaceObj(child));
        }
    }
    return Succeed(interp, result);
}

int NamespaceCodeCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    constexpr std::string_view wrapped = "::namespace inscope ";
    if (objc != 2) return Usage(interp, 1, objv, "arg");
    if (Str(objv[1]).starts_with(wrapped) && Str(objv[1]) != wrapped) return Succeed(interp, objv[1]);
    return Succeed(interp, NewList({NewString("::namespace"), NewString("inscope"), KobNewNamespaceObj(Current(interp)),
                                    objv[1]}));
}

int NamespaceCurrentCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 1) return Usage(interp, 1, objv);
    return Succeed(interp, KobNewNamespaceObj(Current(interp)));
}

int NamespaceDeleteCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    ObjSpan names(objv + 1, objv + objc);
    for (Kob_Obj* name : names) {
        Namespace* ns = Kob_FindNamespace(interp, CStr(name), nullptr, 0);
        if (!ns || (ns->flags & NS_TEARING_DOWN)) {
            return Fail(interp, {"KOB", "LOOKUP", "NAMESPACE", name},
                        "unknown namespace \"%s\" in namespace delete command", name);
        }
    }
    for (Kob_Obj* name : names) {
        if (Namespace* ns = Kob_FindNamespace(interp, CStr(name), nullptr, 0)) Kob_DeleteNamespace(ns);
    }
    return KOB_OK;
}

// Pushes a frame in the namespace, which lasts until the evaluation that is started next has completed.
void EnterNamespace(Interp* interp, Namespace* ns, ObjSpan typedWords, const char* subcommand) {
    CallFrame* frame;
    KobPushStackFrame(interp, &frame, ns, 0);
    frame->objc = SizeOf(typedWords);
    frame->objv = typedWords.data();
    Then(interp, [ns, subcommand](Interp* interp, int code) {
        if (code == KOB_ERROR) {
            AddErrorLine(interp, "(in namespace %s \"%s\" script line %d)", subcommand,
                         Elide(ns->fullName, kLongestQuotedNamespace), interp->errorLine);
        }
        KobPopStackFrame(interp);
        return code;
    });
}

int NamespaceEvalNRCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc < 3) return Usage(interp, 1, objv, "name arg ?arg...?");
    Namespace* ns = GetNamespaceFromObj(interp, objv[1]);
    if (!ns && !(ns = Kob_CreateNamespace(interp, CStr(objv[1]), nullptr, nullptr))) return KOB_ERROR;

    ObjSpan typed = KobGetEnsembleRewriteSource(interp, objc, objv);
    EnterNamespace(interp, ns, typed, "eval");
    return KobNREvalJoined(interp, {objv + 2, objv + objc}, {interp->cmdFramePtr, SizeOf(typed) - 1});
}

int NamespaceInscopeNRCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc < 3) return Usage(interp, 1, objv, "name arg ?arg...?");
    Namespace* ns = NamespaceArgument(interp, objv[1]);
    if (!ns) return KOB_ERROR;

    ObjRef script(objv[2]);
    if (objc > 3) {
        ObjRef pieces[] = {script, ObjRef(NewList(ObjSpan(objv + 3, objv + objc)))};
        script = Kob_ConcatObj(SizeOf(pieces), Borrow(pieces).data());
    }
    EnterNamespace(interp, ns, KobGetEnsembleRewriteSource(interp, objc, objv), "inscope");
    return KobNREvalObjEx(interp, script, 0, nullptr, 0);
}

int NamespaceExistsCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 2) return Usage(interp, 1, objv, "name");
    return Succeed(interp, GetNamespaceFromObj(interp, objv[1]) != nullptr);
}

int NamespaceExportCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc == 1) {
        ObjRef patterns(NewList());
        Kob_AppendExportList(interp, nullptr, patterns);
        return Succeed(interp, patterns);
    }
    bool clear = Str(objv[1]) == "-clear";
    if (clear) KobClearExports(Current(interp));
    for (Kob_Size i = clear ? 2 : 1; i < objc; i++) {
        if (Kob_Export(interp, nullptr, CStr(objv[i]), false) != KOB_OK) return KOB_ERROR;
    }
    return KOB_OK;
}

int NamespaceForgetCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    for (Kob_Size i = 1; i < objc; i++) {
        if (Kob_ForgetImport(interp, nullptr, CStr(objv[i])) != KOB_OK) return KOB_ERROR;
    }
    return KOB_OK;
}

int NamespaceImportCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc == 1) {
        Kob_Obj* names = NewList();
        for (auto [name, command] : Current(interp)->cmdTable) {
            if (KobImportSource(command)) ListAppend(names, name);
        }
        return Succeed(interp, names);
    }
    bool force = Str(objv[1]) == "-force";
    for (Kob_Size i = force ? 2 : 1; i < objc; i++) {
        if (Kob_Import(interp, nullptr, CStr(objv[i]), force) != KOB_OK) return KOB_ERROR;
    }
    return KOB_OK;
}

int NamespaceOriginCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 2) return Usage(interp, 1, objv, "name");
    return SucceedUnlessNull(interp, KobNewOriginNameObj(interp, objv[1]));
}

int NamespaceParentCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc > 2) return Usage(interp, 1, objv, "?name?");
    Namespace* ns = NamespaceArgument(interp, objc > 1 ? objv[1] : nullptr);
    if (!ns) return KOB_ERROR;
    return ns->parent ? Succeed(interp, KobNewNamespaceObj(ns->parent)) : KOB_OK;
}

int SetPath(Interp* interp, Kob_Obj* list) {
    auto names = ListElements(interp, list);
    if (!names) return KOB_ERROR;
    SmallVector<Namespace*> path;
    for (Kob_Obj* name : *names) {
        path.push_back(NamespaceArgument(interp, name));
        if (!path.back()) return KOB_ERROR;
    }
    KobSetNamespacePath(Current(interp), path.size(), path.data());
    return KOB_OK;
}

int NamespacePathCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc > 2) return Usage(interp, 1, objv, "?pathList?");
    if (objc == 2) return SetPath(interp, objv[1]);

    Kob_Obj* result = NewList();
    for (const PathEntry& entry : Current(interp)->commandPath) {
        if (entry.target) ListAppend(result, KobNewNamespaceObj(entry.target));
    }
    return Succeed(interp, result);
}

template <std::string_view Part(std::string_view)>
int NamePartCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 2) return Usage(interp, 1, objv, "string");
    return Succeed(interp, Part(Str(objv[1])));
}

int NamespaceUnknownCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc > 2) return Usage(interp, 1, objv, "?script?");
    if (objc == 2 && Kob_SetNamespaceUnknownHandler(interp, nullptr, objv[1]) != KOB_OK) return KOB_ERROR;
    Kob_Obj* handler = objc == 2 ? objv[1] : Kob_GetNamespaceUnknownHandler(interp, nullptr);
    return handler ? Succeed(interp, handler) : KOB_OK;
}

int NamespaceUpvarCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc % 2 != 0) return Usage(interp, 1, objv, "ns ?otherVar myVar ...?");
    Namespace* ns = NamespaceArgument(interp, objv[1]);
    if (!ns) return KOB_ERROR;
    for (Kob_Size i = 2; i < objc; i += 2) {
        if (KobLinkByName(interp, KobLookupVarInNamespace(interp, ns, objv[i]), objv[i + 1]) != KOB_OK)
            return KOB_ERROR;
    }
    return KOB_OK;
}

int NamespaceWhichCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    enum class Kind { Command, Variable };
    static constexpr auto kKinds = Choices<Kind>({{"-command", Kind::Command}, {"-variable", Kind::Variable}});

    auto kind = objc == 3 ? Choose(nullptr, objv[1], kKinds, "option") : Kind::Command;
    if (objc < 2 || objc > 3 || !kind) return Usage(interp, 1, objv, "?-command? ?-variable? name");

    Kob_Obj* name = objv[objc - 1];
    Kob_Obj* fullName = NewObj();
    if (kind == Kind::Command) {
        Kob_GetCommandFullName(interp, Kob_GetCommandFromObj(interp, name), fullName);
    } else {
        KobGetVariableFullName(interp, KobFindNamespaceVar(interp, CStr(name), nullptr, 0), fullName);
    }
    return Succeed(interp, fullName);
}

constexpr EnsembleImplMap kNamespaceMap[] = {
    {"children", NamespaceChildrenCmd, KobCompileBasic0To2ArgCmd},
    {"code", NamespaceCodeCmd, KobCompileNamespaceCodeCmd},
    {"current", NamespaceCurrentCmd, KobCompileNamespaceCurrentCmd},
    {"delete", NamespaceDeleteCmd, KobCompileBasicMin0ArgCmd},
    {"ensemble", NamespaceEnsembleCmd},
    {"eval", PlainForm<NamespaceEvalNRCmd>, nullptr, NamespaceEvalNRCmd},
    {"exists", NamespaceExistsCmd, KobCompileBasic1ArgCmd},
    {"export", NamespaceExportCmd, KobCompileBasicMin0ArgCmd},
    {"forget", NamespaceForgetCmd, KobCompileBasicMin0ArgCmd},
    {"import", NamespaceImportCmd, KobCompileBasicMin0ArgCmd},
    {"inscope", PlainForm<NamespaceInscopeNRCmd>, nullptr, NamespaceInscopeNRCmd},
    {"origin", NamespaceOriginCmd, KobCompileNamespaceOriginCmd},
    {"parent", NamespaceParentCmd, KobCompileBasic0Or1ArgCmd},
    {"path", NamespacePathCmd, KobCompileBasic0Or1ArgCmd},
    {"qualifiers", NamePartCmd<NameQualifiers>, KobCompileNamespaceQualifiersCmd},
    {"tail", NamePartCmd<NameTail>, KobCompileNamespaceTailCmd},
    {"unknown", NamespaceUnknownCmd, KobCompileBasic0Or1ArgCmd},
    {"upvar", NamespaceUpvarCmd, KobCompileNamespaceUpvarCmd},
    {"which", NamespaceWhichCmd, KobCompileNamespaceWhichCmd},
};

}  // namespace

void KobInitNamespaceCmd(Interp* interp) { KobMakeEnsemble(interp, "namespace", kNamespaceMap); }
