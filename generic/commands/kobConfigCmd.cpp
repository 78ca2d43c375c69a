// pkgconfig commands. Each owns its package's table, whose values stay bytes until one is asked for.
#include "commands/kobConfigCmd.h"

#include "base/kobDString.h"
#include "encoding/kobEncoding.h"
#include "values/kobChoice.h"
#include "values/kobDictObj.h"
#include "values/kobListObj.h"

namespace {

// The null key in the last row ends the walk in Kob_RegisterConfig, which is given no row count,
// so new rows go above it.
constexpr Kob_Config kCoreConfig[] = {
    {"debug", "1"},
    {"threaded", "0"},
    {"profiled", "0"},
    {"64bit", "0"},
    {"optimized", "0"},
    {"mem_debug", "0"},
    {"compile_debug", "0"},
    {"compile_stats", "0"},
    {"libdir,runtime", ""},
    {"bindir,runtime", ""},
    {"scriptdir,runtime", ""},
    {"includedir,runtime", ""},
    {"docdir,runtime", ""},
    {"libdir,install", ""},
    {"bindir,install", ""},
    {"scriptdir,install", ""},
    {"includedir,install", ""},
    {"docdir,install", ""},
    {nullptr, nullptr},
};

// The client data of one pkgconfig command. Each registration allocates its own, and the command's
// delete procedure frees it.
struct ConfigQuery {
    ObjRef table;
    ObjRef encoding;  // null for the system's
};

// The key is looked up before the encoding, so an unknown key is reported as such even when the
// encoding could not be had either.
int GetSetting(Kob_Interp* interp, const ConfigQuery& query, Kob_Obj* key) {
    Kob_Obj* value = DictGet(query.table, key);
    if (!value) return Fail(interp, {"KOB", "LOOKUP", "CONFIG", key}, "key not known");

    EncodingRef encoding;
    // Only a named encoding can fail here. Without a name `encoding` stays null and goes to the
    // conversion like that.
    if (query.encoding && !(encoding = GetEncoding(interp, CStr(query.encoding)))) return KOB_ERROR;
    Kob_Size length;
    const unsigned char* bytes = Kob_GetBytesFromObj(interp, value, &length);
    DString text;
    Kob_ExternalToUtfDString(encoding, reinterpret_cast<const char*>(bytes), length, text);
    return Succeed(interp, text.toObj());
}

int ListSettings(Kob_Interp* interp, const ConfigQuery& query) {
    Kob_Obj* keys = NewList();
    // The table comes from NewTableFor, which makes a dictionary or copies one, so the pairs are
    // used without a test for failure.
    auto pairs = DictPairs(interp, query.table);
    for (auto [key, value] : *pairs) ListAppend(keys, key);
    return Succeed(interp, keys);
}

int QueryConfigObjCmd(void* clientData, Kob_Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    enum class Subcommand { Get, List };
    static constexpr auto kSubcommands = Choices<Subcommand>({{"get", Subcommand::Get}, {"list", Subcommand::List}});

    if (objc < 2 || objc > 3) return Usage(interp, 1, objv, "subcommand ?arg?");
    auto subcommand = Choose(interp, objv[1], kSubcommands, "subcommand");
    if (!subcommand) return KOB_ERROR;

    const auto& query = *static_cast<ConfigQuery*>(clientData);
    // The count allowed depends on the subcommand: `list` takes no further word and `get` exactly
    // one, which the shared check above cannot tell apart.
    if (subcommand == Subcommand::List) return objc == 2 ? ListSettings(interp, query) : Usage(interp, 2, objv);
    return objc == 3 ? GetSetting(interp, query, objv[2]) : Usage(interp, 2, objv, "key");
}

// A copy of what the command of that name has been given so far, so that registering again adds to it.
Kob_Obj* NewTableFor(Kob_Interp* interp, const char* commandName) {
    Kob_CmdInfo info;
    // Comparing the procedure proves that the client data is a ConfigQuery. A command of the same
    // name made by someone else would have client data of another type, and the cast below would
    // be wrong.
    if (!Kob_GetCommandInfo(interp, commandName, &info) || info.objProc != QueryConfigObjCmd) return NewDict();
    return Kob_DuplicateObj(static_cast<ConfigQuery*>(info.objClientData)->table);
}

}  // namespace

void Kob_RegisterConfig(Kob_Interp* interp, const char* package, const Kob_Config* table, const char* encoding) {
    // The package "kob" gives "::kob::pkgconfig".
    std::string name = StrFormat("::%s::pkgconfig", package);
    auto* query =
        new ConfigQuery{ObjRef(NewTableFor(interp, name.c_str())), ObjRef(encoding ? NewString(encoding) : nullptr)};
    // An empty key ends the table just as a null one does. A value must not be null, since its
    // length is measured up to its terminating zero.
    for (const Kob_Config* row = table; row->key && *row->key; row++) {
        auto* bytes = reinterpret_cast<const unsigned char*>(row->value);
        DictPut(query->table, row->key, Kob_NewByteArrayObj(bytes, SizeOf(std::string_view(row->value))));
    }

    // Has no captures, so it converts to the plain function pointer that the command keeps.
    Kob_CmdDeleteProc* deleteQuery = [](void* record) { delete static_cast<ConfigQuery*>(record); };
    if (!Kob_CreateObjCommand(interp, name.c_str(), QueryConfigObjCmd, query, deleteQuery)) {
        Panic("%s: %s", "Kob_RegisterConfig", "Unable to create query command for package configuration");
    }
}

void KobRegisterCoreConfig(Kob_Interp* interp) { Kob_RegisterConfig(interp, "kob", kCoreConfig, "cp437"); }
