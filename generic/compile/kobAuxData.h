// Auxiliary data: the records that belong to single instructions, and that live as long as the code does.
#pragma once

#include <cstdint>
#include <vector>

#include "base/kobHashTable.h"
#include "kob.h"

struct ByteCode;

struct AuxDataType {
    const char* name;
    void* (*dupProc)(void* clientData);
    void (*freeProc)(void* clientData);  // may be null

    // For the disassembler: append the text form to `text`, and put the keys of the dictionary form into `dict`.
    void (*printProc)(void* clientData, Kob_Obj* text, ByteCode* code, Kob_Size pcOffset);
    void (*disassembleProc)(void* clientData, Kob_Obj* dict, ByteCode* code, Kob_Size pcOffset);
};

// A record that an instruction names by its index.
struct AuxData {
    const AuxDataType* type;
    void* clientData;
};

inline void FreeAuxData(const AuxData& item) {
    if (item.type->freeProc) item.type->freeProc(item.clientData);
}

// The compiled locals that take their values from one list of a loop.
using ForeachVarList = std::vector<int32_t>;

// For foreach_start. Its type is "NewForeachInfo"; "ForeachInfo" is the same record for loops that keep their lists
// and their counter in temporaries.
struct ForeachInfo {
    static const AuxDataType type;

    int32_t firstValueTemp = 0;
    int32_t loopCtTemp = 0;  // the distance from foreach_step back to the body
    std::vector<ForeachVarList> varLists;
};

// For dictUpdateStart and dictUpdateEnd: the compiled local of each key.
struct DictUpdateInfo {
    static const AuxDataType type;

    std::vector<int32_t> varIndices;
};

// For jumpTable: the distance from the instruction to the code for each string.
struct JumptableInfo {
    static const AuxDataType type;

    HashTable<std::string_view, int32_t> distances;
};

// The type with this name, or null.
const AuxDataType* KobGetAuxDataType(const char* name);
