// Making, running and deleting aliases.
#include "interp/kobAlias.h"

#include "base/kobPreserve.h"
#include "base/kobSmallVector.h"
#include "interp/kobChild.h"
#include "interp/kobEnsemble.h"
#include "interp/kobEval.h"
#include "interp/kobResult.h"

namespace {

// Starts the target command, whose usage messages are to show the alias's name.
int StartTarget(const Alias* alias, Kob_Size objc, Kob_Obj* const objv[]) {
    Interp* target = alias->targetInterp;
    KobNRRewriteWords(target, objv, 1, SizeOf(alias->prefix));
    return KobNREvalWords(target, Borrow(alias->prefix), ObjSpan(objv + 1, objc - 1), KOB_EVAL_INVOKE);
}

int AliasNRCmd(void* clientData, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    const auto* alias = static_cast<Alias*>(clientData);
    KobNRRewriteWords(interp, objv, 1, SizeOf(alias->prefix));
    KobSkipTailcall(interp);
    return KobNREvalWords(interp, Borrow(alias->prefix), ObjSpan(objv + 1, objc - 1), KOB_EVAL_INVOKE);
}

void AliasObjCmdDeleteProc(void* clientData) {
    std::unique_ptr<Alias> alias(static_cast<Alias*>(clientData));
    if (!alias->linkToThis) return;
    alias->childInterp->interpInfo->aliasTable.erase(Str(alias->token));
    *alias->linkToThis = alias->nextTarget;
    if (alias->nextTarget) alias->nextTarget->linkToThis = alias->linkToThis;
}

const Alias* AliasOf(const Command* command) {
    bool isAlias = command && (command->objProc == AliasObjCmd || command->objProc == AliasObjCmdSame);
    return isAlias ? static_cast<Alias*>(command->objClientData) : nullptr;
}

// A token is still taken when the alias that had the name has been renamed.
void Register(Alias* alias) {
    auto& aliases = alias->childInterp->interpInfo->aliasTable;
    while (aliases.contains(Str(alias->token))) alias->token = ObjFormat("::%s", alias->token);
    aliases[Str(alias->token)] = alias;

    alias->linkToThis = &alias->targetInterp->interpInfo->targetsPtr;
    alias->nextTarget = std::exchange(*alias->linkToThis, alias);
    if (alias->nextTarget) alias->nextTarget->linkToThis = &alias->nextTarget;
}

Failure FailDeleted(Interp* interp, Text name) {
    return Fail(interp, "cannot define or rename alias \"%s\": interpreter deleted", name);
}

}  // namespace

int AliasObjCmd(void* clientData, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    const auto* alias = static_cast<Alias*>(clientData);
    Preserved target(alias->targetInterp);
    int code = RunToCompletion(target, [&] { return StartTarget(alias, objc, objv); });
    Kob_TransferResult(target, code, interp);
    return code;
}

int AliasObjCmdSame(void* clientData, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    return RunToCompletion(interp, [&] { return StartTarget(static_cast<Alias*>(clientData), objc, objv); });
}

int AliasCreate(Interp* interp, Interp* child, Interp* target, Kob_Obj* name, ObjSpan prefix) {
    Preserved heldChild(child), heldTarget(target);
    auto* alias = new Alias{ObjRef(name), child, target, std::vector<ObjRef>(prefix.begin(), prefix.end())};
    bool local = child == target;
    alias->childCmd = Kob_NRCreateCommand(child, CStr(name), local ? AliasObjCmdSame : AliasObjCmd,
                                          local ? AliasNRCmd : nullptr, alias, AliasObjCmdDeleteProc);
    if (!alias->childCmd) {
        delete alias;
        return FailDeleted(interp, name);
    }
    if (KobPreventAliasLoop(interp, child, alias->childCmd) != KOB_OK) {
        Kob_DeleteCommandFromToken(child, alias->childCmd);
        return KOB_ERROR;
    }
    Register(alias);
    return Succeed(interp, alias->token);
}

Alias* KobFindAlias(Interp* interp, Interp* child, std::string_view token) {
    Alias* alias = child->interpInfo ? child->interpInfo->aliasTable.get(token) : nullptr;
    if (!alias) return Fail(interp, {"KOB", "LOOKUP", "ALIAS", token}, "alias \"%s\" not found", token);
    return alias;
}

// Exposing a command or changing a command path can close a loop unseen, so the chain may run into one of others.
int KobPreventAliasLoop(Interp* interp, Interp* commandInterp, Command* command) {
    const char* name = Kob_GetCommandName(commandInterp, command);
    HashTable<const Alias*, bool> visited;
    for (const Alias* alias = AliasOf(command); alias && visited.insert(alias).isNew;) {
        Interp* target = alias->targetInterp;
        if (Kob_InterpDeleted(target)) return FailDeleted(interp, name);
        Command* next = Kob_FindCommand(target, CStr(alias->prefix[0]), target->globalNsPtr, 0);
        if (next == command) {
            return Fail(interp, {"KOB", "OPERATION", "INTERP", "ALIASLOOP"},
                        "cannot define or rename alias \"%s\": would create a loop", name);
        }
        alias = AliasOf(next);
    }
    return KOB_OK;
}

int Kob_CreateAliasObj(Interp* interp, const char* name, Interp* target, const char* targetName, Kob_Size objc,
                       Kob_Obj* const objv[]) {
    ObjRef command(NewString(targetName));
    SmallVector<Kob_Obj*> prefix{command};
    prefix.append(ObjSpan(objv, objc));
    return AliasCreate(interp, interp, target, ObjRef(NewString(name)), prefix);
}

int Kob_CreateAlias(Interp* interp, const char* name, Interp* target, const char* targetName, Kob_Size argc,
                    const char* const argv[]) {
    SmallVector<ObjRef> arguments;
    for (const char* argument : std::span(argv, argc)) arguments.emplace_back(NewString(argument));
    return Kob_CreateAliasObj(interp, name, target, targetName, argc, Borrow(arguments).data());
}

int Kob_GetAlias(Interp* interp, const char* name, Interp** target, const char** targetName, Kob_Size* objc,
                 Kob_Obj*** objv) {
    const Alias* alias = KobFindAlias(interp, interp, name);
    if (!alias) return KOB_ERROR;
    ObjSpan arguments = Borrow(alias->prefix).subspan(1);
    if (target) *target = alias->targetInterp;
    if (targetName) *targetName = CStr(alias->prefix[0]);
    if (objc) *objc = SizeOf(arguments);
    if (objv) *objv = const_cast<Kob_Obj**>(arguments.data());
    return KOB_OK;
}
