// Sets the object system up in an interpreter: its namespaces, commands and root classes, then the rest in Kob.
#include "oo/kobOO.h"

#include "compile/commands/kobCompileCommands.h"
#include "oo/kobOOCall.h"
#include "oo/kobOOCore.h"
#include "oo/kobOODefine.h"
#include "oo/kobOOInfo.h"
#include "oo/kobOOLife.h"
#include "oo/kobOOProperties.h"

namespace {

constexpr const char* kPackage = "KobOO";
constexpr const char* kPatchLevel = "1.3.0";

constexpr std::string_view kInitScript =
#include "ooInit.kob.inc"
    ;

// Runs as the deletion callback of the interpreter's associated data, which owns the foundation
// from KobOOInit on.
void FreeFoundation(void* foundation, Interp*) { delete static_cast<Foundation*>(foundation); }

Namespace* CreateDefinitionNamespace(Foundation* foundation, const char* name) {
    Namespace* ns = Kob_CreateNamespace(foundation->interp, name, foundation, nullptr);
    // The handler is given by name, so it can be set here although CreateNamespaces makes the
    // command itself only after both definition namespaces.
    Kob_SetNamespaceUnknownHandler(foundation->interp, ns, NewString("::oo::UnknownDefinition"));
    return ns;
}

void CreateNamespaces(Foundation* foundation) {
    Interp* interp = foundation->interp;
    foundation->ooNs = NamespaceRef(Kob_CreateNamespace(interp, "::oo", foundation, nullptr));
    // The pattern exports names that begin with a small letter, so UnknownDefinition stays out of
    // an import of the namespace.
    Kob_Export(interp, foundation->ooNs, "[a-z]*", true);
    Namespace* defineNs = CreateDefinitionNamespace(foundation, "::oo::define");
    Namespace* objdefineNs = CreateDefinitionNamespace(foundation, "::oo::objdefine");
    foundation->helpersNs = NamespaceRef(Kob_CreateNamespace(interp, "::oo::Helpers", foundation, nullptr));
    Kob_CreateNamespace(interp, "::oo::configuresupport", nullptr, nullptr);

    KobCreateObjCommandInNs(interp, "UnknownDefinition", foundation->ooNs, UnknownDefinition, nullptr, nullptr);
    CreateDefinitionCommands(interp, defineNs, objdefineNs);
}

void CreateCommands(Foundation* foundation) {
    // A null `proc` leaves only the non-recursive procedure, as for next and nextto. The new
    // command is returned so that a compile procedure can be attached to it.
    auto create = [&](Namespace* ns, const char* name, Kob_ObjCmdProc* proc, Kob_ObjCmdProc* nreProc = nullptr) {
        return KobNRCreateCommandInNs(foundation->interp, name, ns, proc, nreProc, nullptr, nullptr);
    };
    create(foundation->helpersNs, "next", nullptr, KobNRNextObjCmd)->compileProc = KobCompileNextCmd;
    create(foundation->helpersNs, "nextto", nullptr, KobNRNextToObjCmd)->compileProc = KobCompileNextToCmd;
    create(foundation->helpersNs, "self", KobSelfObjCmd)->compileProc = KobCompileSelfCmd;
    create(foundation->ooNs, "define", KobOODefineObjCmd);
    create(foundation->ooNs, "objdefine", KobOOObjDefineObjCmd);
    create(foundation->ooNs, "copy", CopyObjectCommand);

    // The types are registered under the plain procedures, not under the non-recursive ones that
    // do the work, so commands of these kinds have to carry the plain ones too.
    KobRegisterCommandType(ObjectCmdProc, "object");
    KobRegisterCommandType(MyCmdProc, "privateObject");
    KobRegisterCommandType(MyClassCmdProc, "privateClass");
}

}  // namespace

int KobOOInit(Interp* interp, const void* interfaceTable) {
    auto* foundation = new Foundation{.interp = interp};
    // The foundation is handed over before any step that can fail, so the error return below has
    // nothing to free.
    Kob_SetAssocData(interp, kPackage, FreeFoundation, foundation);

    CreateNamespaces(foundation);
    MakeRootObjectAndClass(foundation);
    InstallCoreMethods(foundation);
    CreateCommands(foundation);
    KobOOInitInfo(interp);
    // The order counts: the script needs the namespaces, root classes and commands made above, and
    // the package is announced only once all of that works. The first failure ends the chain and
    // leaves its error in the interpreter.
    if (CreateSlots(foundation) != KOB_OK || CreateConfigureSupport(foundation) != KOB_OK ||
        Kob_EvalScript(interp, kInitScript.data(), SizeOf(kInitScript), 0) != KOB_OK ||
        Kob_PkgProvideEx(interp, kPackage, kPatchLevel, interfaceTable) != KOB_OK) {
        return KOB_ERROR;
    }
    return Kob_PkgProvideEx(interp, "kob::oo", kPatchLevel, interfaceTable);
}
