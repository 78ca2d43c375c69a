// The table of continuation-line records. Every string form that is freed asks whether it has one, so a count for
// each group of addresses answers "no" without a lookup (kobContLines.h).
#include "values/kobContLines.h"

#include <algorithm>

#include "base/kobHashTable.h"
#include "values/kobObj.h"

namespace {

// Keeps the continuation-line offsets of values in a hash table keyed by the value's address.
// Setting and forgetting a record change the table, the total and the count of the address group
// together, because a zero count ends a lookup early. The table is made on first use and deleted,
// with the counts cleared, by a thread exit handler.
struct ContLineTable {
    HashTable<const void*, ContLineLoc> records;

    uint32_t& groupOf(Kob_Obj* value) { return KobContLineGroupOf(value); }
};

ContLineTable* table = nullptr;

void CleanupContLineTable(void*) {
    delete std::exchange(table, nullptr);
    kobContLineRecords = 0;
    std::ranges::fill(kobContLineGroups, 0);
}

ContLineTable& GetContLineTable() {
    if (!table) {
        table = new ContLineTable;
        Kob_CreateThreadExitHandler(CleanupContLineTable, nullptr);
    }
    return *table;
}

bool MayHaveRecord(Kob_Obj* value) { return table && table->groupOf(value) > 0; }

}  // namespace

size_t kobContLineRecords = 0;
uint32_t kobContLineGroups[kContLineGroups] = {};

ContLineLoc* KobSetContLineInfo(Kob_Obj* value, std::span<const Kob_Size> offsets) {
    // Copied before the insertion, so the span may point into another record of this table, as it
    // does for KobCopyContLineInfo.
    std::vector<Kob_Size> terminated(offsets.begin(), offsets.end());
    terminated.push_back(-1);

    auto [record, isNew] = GetContLineTable().records.insert(value);
    if (isNew) {
        // Only a new record is counted; replacing one must leave the counts alone, or they would
        // never return to zero.
        table->groupOf(value)++;
        kobContLineRecords++;
    }
    if (record.offsets != terminated) record.offsets = std::move(terminated);
    return &record;
}

void KobSetDerivedContLineInfo(Kob_Obj* value, Kob_Size start, const Kob_Size* offsets) {
    if (!offsets || *offsets < 0) return;
    int64_t end = int64_t{start} + SizeOf(Str(value));
    std::vector<Kob_Size> inside;
    // With start 10 and a text of 20 bytes, offsets 12, 25, 40, -1 are recorded as 2 and 15.
    for (; *offsets >= 0 && *offsets < end; offsets++) {
        if (*offsets < start) Kob_Panic("Derived ICL data for object using offsets from before the script");
        inside.push_back(*offsets - start);
    }
    if (!inside.empty()) KobSetContLineInfo(value, inside);
}

void KobCopyContLineInfo(Kob_Obj* destination, Kob_Obj* source) {
    if (ContLineLoc* record = KobGetContLineInfo(source)) {
        KobSetContLineInfo(destination, std::span(record->offsets).first(record->count()));
    }
}

ContLineLoc* KobGetContLineInfo(Kob_Obj* value) { return MayHaveRecord(value) ? table->records.find(value) : nullptr; }

void KobForgetContLineRecord(Kob_Obj* value) {
    if (MayHaveRecord(value) && table->records.erase(value)) {
        table->groupOf(value)--;
        kobContLineRecords--;
    }
}
