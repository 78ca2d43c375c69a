// The layout of the tables through which static packages call the runtime: their slot numbers are the interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "kob.h"

// A function and the number of its slot.
struct InterfaceSlot {
    template <class Proc>
    InterfaceSlot(size_t number, Proc* proc) : number(number), proc(reinterpret_cast<Kob_AnyProc*>(proc)) {}

    size_t number;
    Kob_AnyProc* proc;
};

// The slots that are not named stay empty. The layout is that of Kob_InterfaceTable, with the count of slots fixed.
template <size_t SlotCount>
struct InterfaceTable {
    InterfaceTable(std::initializer_list<InterfaceSlot> filled, const void* hooks = nullptr) : hooks(hooks) {
        for (const InterfaceSlot& slot : filled) slots[slot.number] = slot.proc;
    }

    const Kob_InterfaceTable* head() const { return reinterpret_cast<const Kob_InterfaceTable*>(this); }

    uint32_t magic = KOB_INTERFACE_MAGIC;
    const void* hooks;
    Kob_AnyProc* slots[SlotCount] = {};
};

static_assert(offsetof(InterfaceTable<1>, hooks) == offsetof(Kob_InterfaceTable, hooks));
static_assert(offsetof(InterfaceTable<1>, slots) == offsetof(Kob_InterfaceTable, slots));
