// namespace ensemble: create, configure and exists. Options are all checked before any of them takes effect.
#include "commands/kobNamespaceCmd.h"
#include "interp/kobEnsemble.h"
#include "values/kobChoice.h"
#include "values/kobDictObj.h"
#include "values/kobListObj.h"
#include "values/kobNumberObj.h"

namespace {

enum class Option { Command, Map, Namespace, Parameters, Prefixes, Subcommands, Unknown };

constexpr auto kCreateOptions = Choices<Option>({
    {"-command", Option::Command},
    {"-map", Option::Map},
    {"-parameters", Option::Parameters},
    {"-prefixes", Option::Prefixes},
    {"-subcommands", Option::Subcommands},
    {"-unknown", Option::Unknown},
});

constexpr auto kConfigureOptions = Choices<Option>({
    {"-map", Option::Map},
    {"-namespace", Option::Namespace},
    {"-parameters", Option::Parameters},
    {"-prefixes", Option::Prefixes},
    {"-subcommands", Option::Subcommands},
    {"-unknown", Option::Unknown},
});

struct Settings {
    ObjRef map, parameters, subcommands, unknown;
    int flags = KOB_ENSEMBLE_PREFIX;
    Kob_Obj* command = nullptr;
};

Kob_Obj* NewQualifiedTarget(Interp* interp, const ListView& words) {
    Kob_Obj* command = NewString(Kob_GetCurrentNamespace(interp)->qualify(Str(words.front())));
    return KobNewListObj2({&command, 1}, words.span().subspan(1));
}

// The map, or a copy of it in which every target is fully qualified; null after an error.
ObjRef QualifyMap(Interp* interp, Kob_Obj* map) {
    auto pairs = DictPairs(interp, map);
    if (!pairs) return nullptr;

    ObjRef qualified(map);
    for (auto [name, target] : *pairs) {
        auto words = ListElements(interp, target);
        if (!words) return nullptr;
        if (words->empty()) {
            return Fail(interp, {"KOB", "ENSEMBLE", "EMPTY_TARGET"},
                        "ensemble subcommand implementations must be non-empty lists");
        }
        if (IsAbsolute(Str(words->front()))) continue;
        if (qualified == map) qualified = Kob_DuplicateObj(map);
        DictPut(qualified, name, NewQualifiedTarget(interp, *words));
    }
    return qualified;
}

int TakeList(Interp* interp, ObjRef& setting, Kob_Obj* value) {
    setting = value;
    return ListLength(interp, value) ? KOB_OK : KOB_ERROR;
}

int TakeOption(Interp* interp, Settings& settings, Option option, Kob_Obj* value) {
    switch (option) {
        case Option::Command: settings.command = value; return KOB_OK;
        case Option::Map: return (settings.map = QualifyMap(interp, value)) ? KOB_OK : KOB_ERROR;
        case Option::Parameters: return TakeList(interp, settings.parameters, value);
        case Option::Subcommands: return TakeList(interp, settings.subcommands, value);
        case Option::Unknown: return TakeList(interp, settings.unknown, value);
        case Option::Namespace: return Fail(interp, {"KOB", "ENSEMBLE", "READ_ONLY"}, "option -namespace is read-only");
        case Option::Prefixes: break;
    }
    auto allowed = GetBool(interp, value);
    if (!allowed) return KOB_ERROR;
    settings.flags = (settings.flags & ~KOB_ENSEMBLE_PREFIX) | (*allowed ? KOB_ENSEMBLE_PREFIX : 0);
    return KOB_OK;
}

int TakeOptions(Interp* interp, Settings& settings, const decltype(kCreateOptions)& table, ObjSpan words) {
    for (size_t i = 0; i < words.size(); i += 2) {
        auto option = Choose(interp, words[i], table, "option");
        if (!option || TakeOption(interp, settings, *option, words[i + 1]) != KOB_OK) return KOB_ERROR;
    }
    return KOB_OK;
}

void Apply(Interp* interp, Command* ensemble, const Settings& settings) {
    Kob_SetEnsembleSubcommandList(interp, ensemble, settings.subcommands);
    Kob_SetEnsembleMappingDict(interp, ensemble, settings.map);
    Kob_SetEnsembleParameterList(interp, ensemble, settings.parameters);
    Kob_SetEnsembleUnknownHandler(interp, ensemble, settings.unknown);
    Kob_SetEnsembleFlags(interp, ensemble, settings.flags);
}

Kob_Obj* OptionValue(const EnsembleConfig* ensemble, Option option) {
    auto orEmpty = [](Kob_Obj* value) { return value ? value : NewObj(); };
    switch (option) {
        case Option::Map: return orEmpty(ensemble->subcommandDict);
        case Option::Parameters: return orEmpty(ensemble->parameterList);
        case Option::Subcommands: return orEmpty(ensemble->subcmdList);
        case Option::Unknown: return orEmpty(ensemble->unknownHandler);
        case Option::Prefixes: return NewBool(ensemble->flags & KOB_ENSEMBLE_PREFIX);
        default: return KobNewNamespaceObj(ensemble->nsPtr);
    }
}

int DescribeEnsemble(Interp* interp, const EnsembleConfig* ensemble) {
    Kob_Obj* result = NewList();
    for (auto [name, option] : kConfigureOptions) {
        ListAppend(result, name);
        ListAppend(result, OptionValue(ensemble, option));
    }
    return Succeed(interp, result);
}

int EnsembleCreate(Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc % 2 != 0) return Usage(interp, 2, objv, "?option value ...?");
    Settings settings;
    if (TakeOptions(interp, settings, kCreateOptions, {objv + 2, objv + objc}) != KOB_OK) return KOB_ERROR;

    Namespace* ns = Kob_GetCurrentNamespace(interp);
    Command* ensemble =
        settings.command || !ns->parent
            ? Kob_CreateEnsemble(interp, settings.command ? CStr(settings.command) : ns->name.c_str(), ns, 0)
            : KobCreateEnsembleInNs(interp, ns->name.c_str(), ns->parent, ns, 0);
    if (!ensemble) return KOB_ERROR;
    Apply(interp, ensemble, settings);
    return Succeed(interp, KobNewCommandNameObj(ensemble));
}

int EnsembleConfigure(Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc < 3 || (objc != 4 && objc % 2 == 0))
        return Usage(interp, 2, objv, "cmdname ?-option value ...? ?arg ...?");
    Command* command = Kob_FindEnsemble(interp, objv[2], KOB_LEAVE_ERR_MSG);
    if (!command) return KOB_ERROR;

    const EnsembleConfig* ensemble = KobGetEnsembleConfig(command);
    if (objc == 3) return DescribeEnsemble(interp, ensemble);
    if (objc == 4) {
        auto option = Choose(interp, objv[3], kConfigureOptions, "option");
        return option ? Succeed(interp, OptionValue(ensemble, *option)) : KOB_ERROR;
    }

    Settings settings{ensemble->subcommandDict, ensemble->parameterList, ensemble->subcmdList, ensemble->unknownHandler,
                      ensemble->flags};
    if (TakeOptions(interp, settings, kConfigureOptions, {objv + 3, objv + objc}) != KOB_OK) return KOB_ERROR;
    Apply(interp, command, settings);
    return KOB_OK;
}

int EnsembleExists(Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (objc != 3) return Usage(interp, 2, objv, "cmdname");
    return Succeed(interp, Kob_FindEnsemble(interp, objv[2], 0) != nullptr);
}

constexpr auto kSubcommands = Choices<decltype(&EnsembleCreate)>(
    {{"configure", EnsembleConfigure}, {"create", EnsembleCreate}, {"exists", EnsembleExists}});

}  // namespace

int NamespaceEnsembleCmd(void*, Interp* interp, Kob_Size objc, Kob_Obj* const objv[]) {
    if (Kob_GetCurrentNamespace(interp)->flags & NS_DEAD) {
        return Fail(Kob_InterpDeleted(interp) ? nullptr : interp, {"KOB", "ENSEMBLE", "DEAD"},
                    "tried to manipulate ensemble of deleted namespace");
    }
    if (objc < 2) return Usage(interp, 1, objv, "subcommand ?arg ...?");
    auto subcommand = Choose(interp, objv[1], kSubcommands, "subcommand");
    return subcommand ? (*subcommand)(interp, objc, objv) : KOB_ERROR;
}
