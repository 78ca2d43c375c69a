// The adapters between the kinds of command procedure, Kob_CmdInfo, and the registry of command types.
#include "interp/kobCommandInfo.h"

namespace {

// The delete data of a command of the second interface.
struct SecondInterface {
    Kob_ObjCmdProc2* proc2;
    void* clientData2;
    Kob_CmdDeleteProc* deleteProc;
    void* deleteData;
    // Stays null in an adapter that Kob_SetCommandInfoFromToken makes.
    Kob_ObjCmdProc2* nreProc2 = nullptr;
};

// The client data is the command record itself, which holds the string procedure and its own data.
// The array of strings is a temporary that lasts until the call returns.
int InvokeStringCommand(void* clientData, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    auto* command = static_cast<Command*>(clientData);
    return command->proc(command->clientData, interp, objc, KobWordStrings(ObjSpan(objv, objc)).data());
}

// Stands in as the second-interface procedure of a command that has none. It takes the record as
// its data and reads the procedures at each call, so it follows later changes to them.
int InvokeObjProcAsProc2(void* clientData, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    auto* command = static_cast<Command*>(clientData);
    if (command->objProc) return command->objProc(command->objClientData, interp, objc, objv);
    return Kob_NRCallObjProc(interp, command->nreProc, command->objClientData, objc, objv);
}

// The member is a template argument, so each slot gets a function of its own. Their addresses tell
// which kind of procedure a command has.
template <Kob_ObjCmdProc2* SecondInterface::*proc>
int InvokeSecondInterface(void* clientData, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    auto* adapter = static_cast<SecondInterface*>(clientData);
    // Any count below -1 is passed on as -1: -5 becomes -1, while 3 stays 3.
    return (adapter->*proc)(adapter->clientData2, interp, std::max(objc, -1), objv);
}

constexpr Kob_ObjCmdProc* kInvokeProc2 = InvokeSecondInterface<&SecondInterface::proc2>;
constexpr Kob_ObjCmdProc* kInvokeNreProc2 = InvokeSecondInterface<&SecondInterface::nreProc2>;

// Owns the adapter from here on, and frees it once the user's delete procedure has returned. Its
// address is also the mark by which AdapterOf knows that deleteData is an adapter.
void DeleteSecondInterface(void* clientData) {
    std::unique_ptr<SecondInterface> adapter(static_cast<SecondInterface*>(clientData));
    if (adapter->deleteProc) adapter->deleteProc(adapter->deleteData);
}

SecondInterface* AdapterOf(const Command* command) {
    return command->deleteProc == DeleteSecondInterface ? static_cast<SecondInterface*>(command->deleteData) : nullptr;
}

// A non-recursive procedure is kept only while proc2 stays the same. Dispatch prefers nreProc, so
// an old one would run in place of the new procedure. The command's own slot is cleared only if it
// leads to this adapter.
void SetAdapterInfo(Command* command, SecondInterface* adapter, const Kob_CmdInfo* info) {
    if (!info->objProc2 || info->objProc2 != adapter->proc2) {
        adapter->nreProc2 = nullptr;
        if (command->nreProc == kInvokeNreProc2) command->nreProc = nullptr;
    }
    adapter->proc2 = info->objProc2 ? info->objProc2 : InvokeObjProcAsProc2;
    adapter->clientData2 = info->objProc2 ? info->objClientData2 : command;
    adapter->deleteProc = info->deleteProc;
    adapter->deleteData = info->deleteData;
}

// Null until the first type is registered. The names are kept as pointers, so their text has to
// outlive the table.
HashTable<const void*, const char*>* commandTypes = nullptr;

const void* TypeKey(Kob_ObjCmdProc* proc) { return reinterpret_cast<const void*>(proc); }

}  // namespace

// The pointers lead into the values of the words, so they are good only while those values live
// unchanged.
SmallVector<const char*> KobWordStrings(ObjSpan words) {
    SmallVector<const char*> strings;
    for (Kob_Obj* word : words) strings.push_back(CStr(word));
    strings.push_back(nullptr);
    return strings;
}

Command* Kob_CreateCommand(Interp* interp, const char* name, Kob_CmdProc* proc, void* clientData,
                           Kob_CmdDeleteProc* deleteProc) {
    Command* command = Kob_CreateObjCommand(interp, name, InvokeStringCommand, clientData, deleteProc);
    if (!command) return nullptr;
    // The command was created with the caller's data in this slot, but InvokeStringCommand needs
    // the record here. The delete data remains the caller's.
    command->objClientData = command;
    command->proc = proc;
    command->clientData = clientData;
    return command;
}

Command* Kob_NRCreateCommand2(Interp* interp, const char* name, Kob_ObjCmdProc2* proc, Kob_ObjCmdProc2* nreProc,
                              void* clientData, Kob_CmdDeleteProc* deleteProc) {
    auto* adapter = new SecondInterface{proc, clientData, deleteProc, clientData, nreProc};
    // A missing procedure stays null instead of getting an adapter function, because dispatch
    // chooses between the two by testing nreProc for null.
    Command* command = Kob_NRCreateCommand(interp, name, proc ? kInvokeProc2 : nullptr,
                                           nreProc ? kInvokeNreProc2 : nullptr, adapter, DeleteSecondInterface);
    // No command took the adapter, so DeleteSecondInterface will never run for it. The caller's
    // delete procedure is not called.
    if (!command) delete adapter;
    return command;
}

Command* Kob_CreateObjCommand2(Interp* interp, const char* name, Kob_ObjCmdProc2* proc, void* clientData,
                               Kob_CmdDeleteProc* deleteProc) {
    return Kob_NRCreateCommand2(interp, name, proc, nullptr, clientData, deleteProc);
}

// Looks through an adapter, so the caller sees the delete procedure and data that were given, not
// the wrapper's. The kind is 0 for a command from Kob_CreateCommand, 1 from Kob_CreateObjCommand
// and 2 from Kob_CreateObjCommand2.
int Kob_GetCommandInfoFromToken(Command* command, Kob_CmdInfo* info) {
    if (!command) return 0;
    const SecondInterface* adapter = AdapterOf(command);
    *info = {
        .isNativeObjectProc = adapter && command->objProc == kInvokeProc2 ? 2 : command->objProc != InvokeStringCommand,
        .objProc = command->objProc,
        .objClientData = command->objClientData,
        .proc = command->proc,
        .clientData = command->clientData,
        .deleteProc = adapter ? adapter->deleteProc : command->deleteProc,
        .deleteData = adapter ? adapter->deleteData : command->deleteData,
        .namespacePtr = command->nsPtr,
        .objProc2 = adapter ? adapter->proc2 : InvokeObjProcAsProc2,
        .objClientData2 = adapter ? adapter->clientData2 : command,
    };
    return 1;
}

int Kob_SetCommandInfoFromToken(Command* command, const Kob_CmdInfo* info) {
    if (!command) return 0;
    command->proc = info->proc;
    command->clientData = info->clientData;
    // Dispatch would prefer an old nreProc to the new objProc, so it survives only if objProc is
    // given and unchanged.
    if (!info->objProc || info->objProc != command->objProc) command->nreProc = nullptr;
    command->objProc = info->objProc ? info->objProc : InvokeStringCommand;
    command->objClientData = info->objProc ? info->objClientData : command;

    // An existing adapter is changed in place. The command's deleteProc has to remain
    // DeleteSecondInterface, or the adapter would not be freed.
    if (SecondInterface* adapter = AdapterOf(command)) {
        SetAdapterInfo(command, adapter, info);
    } else if (!info->objProc2 || info->objProc2 == InvokeObjProcAsProc2) {
        // InvokeObjProcAsProc2 is what reading the info reports for a command without an adapter,
        // so writing the same info back makes none.
        command->deleteProc = info->deleteProc;
        command->deleteData = info->deleteData;
    } else {
        command->deleteProc = DeleteSecondInterface;
        command->deleteData =
            new SecondInterface{info->objProc2, info->objClientData2, info->deleteProc, info->deleteData};
    }
    return 1;
}

// A name that is not found passes a null command on, which gives 0.
int Kob_GetCommandInfo(Interp* interp, const char* name, Kob_CmdInfo* info) {
    return Kob_GetCommandInfoFromToken(Kob_FindCommand(interp, name, nullptr, 0), info);
}

int Kob_SetCommandInfo(Interp* interp, const char* name, const Kob_CmdInfo* info) {
    return Kob_SetCommandInfoFromToken(Kob_FindCommand(interp, name, nullptr, 0), info);
}

void KobRegisterCommandType(Kob_ObjCmdProc* proc, const char* name) {
    if (!commandTypes) commandTypes = new HashTable<const void*, const char*>;
    if (name) {
        (*commandTypes)[TypeKey(proc)] = name;
    } else {
        commandTypes->erase(TypeKey(proc));
    }
}

// Asks by objProc, and by nreProc only if there is no objProc. A procedure without an entry counts
// as "native".
const char* KobGetCommandTypeName(Command* command) {
    Kob_ObjCmdProc* proc = command->objProc ? command->objProc : command->nreProc;
    const char* name = commandTypes ? commandTypes->get(TypeKey(proc)) : nullptr;
    return name ? name : "native";
}

// Leaves null behind, so later queries answer "native" and a later registration starts a new
// table.
void KobFinalizeCommandTypes() { delete std::exchange(commandTypes, nullptr); }
