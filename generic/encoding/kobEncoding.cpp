// The registry of encodings, the system encoding, the "encoding" value type, and the names of the profiles.
//
// The registry holds no references: an encoding leaves it with its last holder, and is read from its file again when
// somebody next asks for it. The built-in ones are held from initialisation to finalisation.
#include "encoding/kobEncoding.h"

#include "base/kobHashTable.h"
#include "base/kobPlatform.h"
#include "encoding/kobEncodingFiles.h"
#include "encoding/kobTableEncoding.h"
#include "encoding/kobUnicodeEncodings.h"
#include "values/kobChoice.h"
#include "values/kobListObj.h"

namespace {

struct Registry {
    HashTable<std::string_view, Encoding*> byName;
    std::vector<EncodingRef> builtIn;
    EncodingRef identity, utf8, iso88591, system;
};
Registry* registry;  // null outside the life of the subsystem

constexpr auto kProfiles = Choices<int>({
    {"replace", KOB_ENCODING_PROFILE_REPLACE},
    {"strict", KOB_ENCODING_PROFILE_STRICT},
    {"kob8", KOB_ENCODING_PROFILE_KOB8},
});

void FreeEncodingInternalRep(Kob_Obj* value) { Kob_FreeEncoding(Rep<Encoding>(value)); }

void DupEncodingInternalRep(Kob_Obj* source, Kob_Obj* copy) {
    copy->internalRep.twoPtrValue = {EncodingRef(Rep<Encoding>(source)).release(), nullptr};
    copy->typePtr = source->typePtr;
}

// A value holds on to the encoding that it names, so that using it again does not read the file again.
const Kob_ObjType encodingType = {"encoding", FreeEncodingInternalRep, DupEncodingInternalRep};

}  // namespace

void KobInitEncodingSubsystem() {
    if (registry) return;
    registry = new Registry;
    registry->identity = EncodingRef::Adopt(Kob_CreateEncoding(&kobIdentityEncodingType));
    for (const Kob_EncodingType& type : KobUnicodeEncodingTypes()) {
        registry->builtIn.push_back(EncodingRef::Adopt(Kob_CreateEncoding(&type)));
    }
    registry->utf8 = registry->builtIn.front();
    registry->iso88591 = EncodingRef::Adopt(KobCreateIso88591Encoding());
    registry->utf8->keepsAscii = registry->iso88591->keepsAscii = true;
    registry->system = registry->iso88591;
}

// An encoding that somebody still holds outlives the registry, and is freed by its last holder.
void KobFinalizeEncodingSubsystem() {
    if (!registry) return;
    for (auto [name, encoding] : registry->byName) encoding->registered = false;
    delete std::exchange(registry, nullptr);
}

Kob_Encoding KobSystemEncoding() { return registry->system; }
Kob_Encoding KobIdentityEncoding() { return registry->identity; }
Kob_Encoding KobUtf8Encoding() { return registry->utf8; }
Kob_Encoding KobDefaultEncoding() { return registry->iso88591; }

Kob_Encoding Kob_CreateEncoding(const Kob_EncodingType* type) {
    auto* encoding = new Encoding{*type};
    if (!type->encodingName) return encoding;

    encoding->name = type->encodingName;
    encoding->type.encodingName = encoding->name.c_str();
    encoding->registered = true;
    if (Encoding* older = std::exchange(registry->byName[encoding->name], encoding)) older->registered = false;
    return encoding;
}

void Kob_FreeEncoding(Kob_Encoding encoding) {
    if (!encoding || --encoding->refCount > 0) return;
    if (encoding->registered) registry->byName.erase(encoding->name);
    if (encoding->type.freeProc) encoding->type.freeProc(encoding->type.clientData);
    delete encoding;
}

Kob_Encoding Kob_GetEncoding(Kob_Interp* interp, const char* name) {
    Encoding* encoding = name ? registry->byName.get(name) : KobSystemEncoding();
    return encoding ? EncodingRef(encoding).release() : LoadEncodingFile(interp, name);
}

int Kob_GetEncodingFromObj(Kob_Interp* interp, Kob_Obj* name, Kob_Encoding* encoding) {
    if (!HasType(name, encodingType) || !Rep<Encoding>(name)->registered) {
        Kob_Encoding found = Kob_GetEncoding(interp, CStr(name));
        if (!found) return KOB_ERROR;
        SetRep(name, encodingType, found);
    }
    *encoding = EncodingRef(Rep<Encoding>(name)).release();
    return KOB_OK;
}

const char* Kob_GetEncodingName(Kob_Encoding encoding) { return OrSystem(encoding).encodingName; }
Kob_Size Kob_GetEncodingNulLength(Kob_Encoding encoding) { return OrSystem(encoding).nullSize; }

void Kob_GetEncodingNames(Kob_Interp* interp) {
    std::vector<std::string> names = KobListEncodingFiles();
    for (auto [name, encoding] : registry->byName) names.emplace_back(name);
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());

    Kob_Obj* list = NewList();
    for (const std::string& name : names) ListAppend(list, name);
    Kob_SetObjResult(interp, list);
}

int Kob_SetSystemEncoding(Kob_Interp* interp, const char* name) {
    EncodingRef encoding = name && *name ? GetEncoding(interp, name) : registry->iso88591;
    if (!encoding) return KOB_ERROR;
    registry->system = std::move(encoding);
    Kob_FSMountsChanged(nullptr);  // the native names that path values remember are in the old encoding
    return KOB_OK;
}

const char* Kob_FindExecutable(const char* argv0) {
    const char* build = Kob_InitSubsystems();
    KobpSetInitialEncodings();
    KobpFindExecutable(argv0);
    return build;
}

int KobEncodingProfileNameToId(Kob_Interp* interp, const char* name, int* profile) {
    for (const Choice<int>& row : kProfiles) {
        if (strcmp(row.name, name) != 0) continue;
        *profile = row.value;
        return KOB_OK;
    }
    return Fail(interp, {"KOB", "ENCODING", "PROFILE", name}, "bad profile name \"%s\": must be %s, %s, or %s", name,
                kProfiles.rows[0].name, kProfiles.rows[1].name, kProfiles.rows[2].name);
}

const char* KobEncodingProfileIdToName(Kob_Interp* interp, int profile) {
    if (const char* name = kProfiles.nameOf(profile)) return name;
    return Fail(interp, {"KOB", "ENCODING", "PROFILEID"}, "Internal error. Bad profile id \"%d\".", profile);
}

void KobGetEncodingProfiles(Kob_Interp* interp) {
    Kob_Obj* list = NewList();
    for (const Choice<int>& row : kProfiles) ListAppend(list, row.name);
    Kob_SetObjResult(interp, list);
}
