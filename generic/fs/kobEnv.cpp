// The environment is the truth, and every interpreter's env array only a view of it, kept right by one trace.
#include "fs/kobEnv.h"

#include <algorithm>
#include <vector>

#include "base/kobAlloc.h"
#include "base/kobDString.h"
#include "base/kobHashTable.h"
#include "base/kobPlatform.h"
#include "encoding/kobEncoding.h"
#include "interp/kobArray.h"

uint32_t KobEnvEpoch;

namespace {

constexpr char kArrayName[] = "env";
constexpr int kTraceFlags = KOB_GLOBAL_ONLY | KOB_TRACE_READS | KOB_TRACE_WRITES | KOB_TRACE_UNSETS | KOB_TRACE_ARRAY;
constexpr int kLenient = KOB_ENCODING_PROFILE_KOB8;

// What we have put into the environment. The array that the process started with cannot grow, nor its strings be freed.
struct OwnEnvironment {
    std::vector<char*> array;
    std::vector<HeapBlock<char>> strings;
};
OwnEnvironment& own = *new OwnEnvironment;  // never destroyed: the runtime library reads the environment to the end

void AddEntry(char* entry, Kob_Size count) {
    char**& environment = KobpEnvironment();
    if (environment != own.array.data()) own.array = std::vector<char*>(environment, environment + count);
    own.array.resize(count);
    own.array.insert(own.array.end(), {entry, nullptr});
    environment = own.array.data();
}

bool IsOwnString(const char* entry) {
    return std::any_of(own.strings.begin(), own.strings.end(),
                       [&](const auto& string) { return string.get() == entry; });
}

void FreeIfOwn(const char* entry) {
    std::erase_if(own.strings, [&](const auto& string) { return string.get() == entry; });
}

struct Variable {
    std::string_view name, value;
};

std::optional<Variable> SplitEntry(std::string_view entry) {
    size_t equals = entry.find('=');
    if (equals == entry.npos) return std::nullopt;
    return Variable{entry.substr(0, equals), entry.substr(equals + 1)};
}

// A name that holds "=" or NUL is refused.
bool SetEnv(const char* name, std::string_view value) {
    if (strchr(name, '=') || strstr(name, "\xC0\x80")) return false;
    DString entry;
    ToSystem(nullptr, std::string(name).append("=").append(value), entry, kLenient);

    Kob_Size count;
    Kob_Size index = KobpFindVariable(name, &count);
    if (index >= 0 && KobpEnvironment()[index] == entry.view()) return true;
    char* string = own.strings.emplace_back(KobCopyText(entry)).get();
    if (index < 0) {
        AddEntry(string, count);
    } else {
        FreeIfOwn(std::exchange(KobpEnvironment()[index], string));
    }
    return true;
}

void UnsetEnv(const char* name) {
    Kob_Size length;
    Kob_Size index = KobpFindVariable(name, &length);
    if (index < 0) return;
    char** slot = KobpEnvironment() + index;
    for (FreeIfOwn(*slot); (slot[0] = slot[1]);) slot++;
}

const char* WriteElement(Kob_Interp* interp, const char* name) {
    ObjRef value(Kob_GetVarObj(interp, kArrayName, name, KOB_GLOBAL_ONLY));
    if (!value) return nullptr;
    if (!FitsSystemEncoding(nullptr, name) || !FitsSystemEncoding(nullptr, Str(value))) return "encoding error";
    if (!SetEnv(name, Str(value))) return "illegal environment variable name";
    KobEnvEpoch++;
    return nullptr;
}

const char* RefreshElement(Kob_Interp* interp, const char* name) {
    DString value;
    if (!KobGetEnv(name, value)) {
        Kob_UnsetVar(interp, kArrayName, name, KOB_GLOBAL_ONLY);
        return "no such variable";
    }
    Kob_SetVarObj(interp, kArrayName, name, value.toObj(), KOB_GLOBAL_ONLY);
    return nullptr;
}

char* EnvTraceProc(void*, Kob_Interp* interp, const char*, const char* name, int flags) {
    if (flags & KOB_TRACE_ARRAY) {
        KobSetupEnv(interp);
        KobEnvEpoch++;
    } else if (name && (flags & KOB_TRACE_UNSETS)) {
        UnsetEnv(name);
        KobEnvEpoch++;
    } else if (name) {
        return const_cast<char*>(flags & KOB_TRACE_WRITES ? WriteElement(interp, name) : RefreshElement(interp, name));
    }
    return nullptr;
}

// The entries as values. Setting elements runs the traces of scripts, which may change the environment.
std::vector<ObjRef> SnapshotEnvironment() {
    std::vector<ObjRef> entries;
    for (char** entry = KobpEnvironment(); entry && *entry; entry++) entries.emplace_back(NewFromSystem(*entry));
    return entries;
}

}  // namespace

const char* KobGetEnv(const char* name, Kob_DString* value) {
    Kob_Size length;
    Kob_Size index = KobpFindVariable(name, &length);
    auto variable = index < 0 ? std::nullopt : SplitEntry(KobpEnvironment()[index]);
    if (!variable) return nullptr;
    FromSystem(nullptr, variable->value, value, kLenient);
    return value->string;
}

int Kob_PutEnv(const char* assignment) {
    if (!assignment) return 0;
    ObjRef text(NewFromSystem(assignment));
    auto variable = SplitEntry(Str(text));
    if (variable && !variable->name.empty()) SetEnv(std::string(variable->name).c_str(), variable->value);
    KobEnvEpoch++;
    return 0;
}

void KobSetupEnv(Kob_Interp* interp) {
    Kob_UntraceVar(interp, kArrayName, nullptr, kTraceFlags, EnvTraceProc, nullptr);
    ObjRef arrayName(NewString(kArrayName));
    std::vector<ObjRef> oldNames;
    Var* array = KobLookupVarByObjs(interp, arrayName, nullptr, KOB_GLOBAL_ONLY, "read", VarCreate::None).var;
    if (array) oldNames = KobCollectArrayElementNames(array);

    HashTable<std::string_view, bool> present;
    for (const ObjRef& entry : SnapshotEnvironment()) {
        auto variable = SplitEntry(Str(entry));
        if (!variable) continue;
        present[variable->name] = true;
        Kob_SetVarByObjs(interp, arrayName, ObjRef(NewString(variable->name)), NewString(variable->value),
                         KOB_GLOBAL_ONLY);
    }
    for (const ObjRef& name : oldNames) {
        if (!present.contains(Str(name))) Kob_UnsetVar(interp, kArrayName, CStr(name), KOB_GLOBAL_ONLY);
    }
    Kob_TraceVar(interp, kArrayName, nullptr, kTraceFlags, EnvTraceProc, nullptr);
}

// What is left of the environment stays valid: the variables that we set are gone from it, and no more.
void KobFinalizeEnvironment() {
    char** kept = KobpEnvironment();
    for (char** entry = kept; entry && *entry; entry++) {
        if (!IsOwnString(*entry)) *kept++ = *entry;
    }
    if (kept) *kept = nullptr;
    own.strings.clear();
}
