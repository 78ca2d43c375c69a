// The types of auxiliary data: how their records are copied, freed and shown by the disassembler.
#include "compile/kobAuxData.h"

#include <string>

#include "values/kobDictObj.h"
#include "values/kobListObj.h"

namespace {

// The record's own copy constructor does the work. The pointer must be to exactly this Record, so
// the functions listed for one AuxDataType all have to name the same one.
template <class Record>
void* Copy(void* record) {
    return new Record(*static_cast<Record*>(record));
}

template <class Record>
void Free(void* record) {
    delete static_cast<Record*>(record);
}

// The describing function is a template argument, so that each instance is a plain function whose
// address an AuxDataType can hold.
template <class Record, std::string (*describe)(const Record&, Kob_Size pcOffset)>
void Print(void* record, Kob_Obj* text, ByteCode*, Kob_Size pcOffset) {
    std::string description = describe(*static_cast<Record*>(record), pcOffset);
    Kob_AppendToObj(text, description.data(), SizeOf(description));
}

template <class Record, void (*fill)(const Record&, Kob_Obj* dict)>
void Disassemble(void* record, Kob_Obj* dict, ByteCode*, Kob_Size) {
    // The position of the instruction is not passed on, so offsets enter the dictionary as they
    // are stored, relative to it.
    fill(*static_cast<Record*>(record), dict);
}

std::string LocalsText(std::span<const int32_t> locals, const char* separator) {
    std::string text;
    // Locals 3 and 4 with the separator ", " give "%v3, %v4"; no locals give an empty text.
    for (int32_t local : locals) text += StrFormat("%s%%v%zu", text.empty() ? "" : separator, local);
    return text;
}

Kob_Obj* NewLocalsList(std::span<const int32_t> locals) {
    Kob_Obj* list = NewList();
    for (int32_t local : locals) ListAppend(list, NewInt(local));
    return list;
}

Kob_Obj* NewAssignmentsList(const ForeachInfo& info) {
    Kob_Obj* list = NewList();
    for (const ForeachVarList& locals : info.varLists) ListAppend(list, NewLocalsList(locals));
    return list;
}

std::vector<int32_t> ValueTemporaries(const ForeachInfo& info) {
    std::vector<int32_t> temporaries;
    temporaries.reserve(info.varLists.size());
    // The lists have one temporary each, in consecutive slots: with firstValueTemp 5 and three
    // lists these are 5, 6 and 7.
    for (int i = 0; i < SizeOf(info.varLists); i++) temporaries.push_back(info.firstValueTemp + i);
    return temporaries;
}

std::string ForeachText(const ForeachInfo& info, Kob_Size) {
    std::string text = StrFormat("data=[%s], loop=%%v%zu", LocalsText(ValueTemporaries(info), ", "), info.loopCtTemp);
    for (int i = 0; i < SizeOf(info.varLists); i++) {
        // With firstValueTemp 2, the first list and its variables 0 and 1 read "it%v2", a tab and
        // "[%v0, %v1]".
        text += StrFormat("%s\n\t\t it%%v%zu\t[%s]", i ? "," : "", info.firstValueTemp + i,
                          LocalsText(info.varLists[i], ", "));
    }
    return text;
}

void ForeachKeys(const ForeachInfo& info, Kob_Obj* dict) {
    DictPut(dict, "data", NewLocalsList(ValueTemporaries(info)));
    DictPut(dict, "loop", NewInt(info.loopCtTemp));
    DictPut(dict, "assign", NewAssignmentsList(info));
}

std::string NewForeachText(const ForeachInfo& info, Kob_Size) {
    // Here loopCtTemp holds a jump offset, where ForeachText takes the same field for the index of
    // a local. The sign is always printed, so 12 reads "+12".
    std::string text = StrFormat("jumpOffset=%+zd, vars=", info.loopCtTemp);
    for (int i = 0; i < SizeOf(info.varLists); i++) {
        text += StrFormat("%s[%s]", i ? "," : "", LocalsText(info.varLists[i], ","));
    }
    return text;
}

void NewForeachKeys(const ForeachInfo& info, Kob_Obj* dict) {
    DictPut(dict, "jumpOffset", NewInt(info.loopCtTemp));
    DictPut(dict, "assign", NewAssignmentsList(info));
}

std::string DictUpdateText(const DictUpdateInfo& info, Kob_Size) { return LocalsText(info.varIndices, ", "); }

void DictUpdateKeys(const DictUpdateInfo& info, Kob_Obj* dict) {
    DictPut(dict, "variables", NewLocalsList(info.varIndices));
}

// Fills a new table entry by entry, so that changing a distance in the copy leaves the first
// record as it was.
void* DupJumptableInfo(void* record) {
    auto* copy = new JumptableInfo;
    for (auto [key, distance] : static_cast<JumptableInfo*>(record)->distances) copy->distances[key] = distance;
    return copy;
}

std::string JumptableText(const JumptableInfo& info, Kob_Size pcOffset) {
    constexpr int kEntriesPerLine = 4;
    std::string text;
    int count = 0;
    for (auto [key, distance] : info.distances) {
        if (count++ > 0) text += count % kEntriesPerLine ? ", " : ", \n\t\t";
        // Distances count from the instruction: at pc 10 a distance of 25 is shown as pc 35, while
        // JumptableKeys gives the plain 25.
        text += StrFormat("\"%s\"->pc %zu", key, pcOffset + distance);
    }
    return text;
}

void JumptableKeys(const JumptableInfo& info, Kob_Obj* dict) {
    Kob_Obj* mapping = NewDict();
    for (auto [key, distance] : info.distances) DictPut(mapping, key, NewInt(distance));
    DictPut(dict, "mapping", mapping);
}

// Has the same record as ForeachInfo::type, but with loopCtTemp as a local. Only the name and the
// two display functions differ, so a record attached under the wrong type would still be copied
// and freed properly but shown with the wrong meaning.
const AuxDataType kForeachInTemporariesType = {"ForeachInfo", Copy<ForeachInfo>, Free<ForeachInfo>,
                                               Print<ForeachInfo, ForeachText>, Disassemble<ForeachInfo, ForeachKeys>};

}  // namespace

const AuxDataType ForeachInfo::type = {"NewForeachInfo", Copy<ForeachInfo>, Free<ForeachInfo>,
                                       Print<ForeachInfo, NewForeachText>, Disassemble<ForeachInfo, NewForeachKeys>};

const AuxDataType DictUpdateInfo::type = {"DictUpdateInfo", Copy<DictUpdateInfo>, Free<DictUpdateInfo>,
                                          Print<DictUpdateInfo, DictUpdateText>,
                                          Disassemble<DictUpdateInfo, DictUpdateKeys>};

const AuxDataType JumptableInfo::type = {"JumptableInfo", DupJumptableInfo, Free<JumptableInfo>,
                                         Print<JumptableInfo, JumptableText>,
                                         Disassemble<JumptableInfo, JumptableKeys>};

const AuxDataType* KobGetAuxDataType(const char* name) {
    // The two types for ForeachInfo records are told apart by name alone, so the names have to
    // stay distinct. The name asked for must not be null, as it is compared as a string; one that
    // matches none gives a null answer.
    for (auto* type : {&kForeachInTemporariesType, &ForeachInfo::type, &DictUpdateInfo::type, &JumptableInfo::type}) {
        if (std::string_view(type->name) == name) return type;
    }
    return nullptr;
}
