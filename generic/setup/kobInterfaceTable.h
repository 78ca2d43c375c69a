// The layout of the tables through which static packages call the runtime: their slot numbers are the interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

using AnyProc = void();

// A function and the number of its slot.
struct InterfaceSlot {
    template <class Proc>
    InterfaceSlot(size_t number, Proc* proc) : number(number), proc(reinterpret_cast<AnyProc*>(proc)) {}

    size_t number;
    AnyProc* proc;
};

// The slots that are not named stay empty.
template <size_t SlotCount>
struct InterfaceTable {
    InterfaceTable(std::initializer_list<InterfaceSlot> filled, const void* hooks = nullptr) : hooks(hooks) {
        for (const InterfaceSlot& slot : filled) slots[slot.number] = slot.proc;
    }

    uint32_t magic = 0xFCA3BACF;
    const void* hooks;
    AnyProc* slots[SlotCount] = {};
};
