// The table of big-integer functions, and the package that carries it.

#include "setup/kobTommath.h"

#include <tommath.h>

#include "setup/kobInterfaceTable.h"

namespace {

mp_err RaiseToInt(const mp_int* base, int exponent, mp_int* power) {
    // The slot takes a signed exponent, while mp_expt_u32 takes an unsigned one. Without the
    // check, -1 would turn into 4294967295 and ask for an enormous power.
    return exponent < 0 ? MP_VAL : mp_expt_u32(base, static_cast<uint32_t>(exponent), power);
}

// The size is the highest slot, 80, plus one. Callers find a function by its number, so entries
// may be added but not renumbered, and gaps such as 17 hold null. Each function is cast to a
// common type, so the compiler will not notice when a signature no longer fits what callers
// expect.
const InterfaceTable<81> kTommathTable({
    {0, KobTommathReservedSlot},
    {1, KobTommathReservedSlot2},
    {2, mp_add},
    {3, mp_add_d},
    {4, mp_and},
    {5, mp_clamp},
    {6, mp_clear},
    {7, mp_clear_multi},
    {8, mp_cmp},
    {9, mp_cmp_d},
    {10, mp_cmp_mag},
    {11, mp_copy},
    {12, mp_count_bits},
    {13, mp_div},
    {14, mp_div_d},
    {15, mp_div_2},
    {16, mp_div_2d},
    {18, mp_exch},
    {19, RaiseToInt},
    {20, mp_grow},
    {21, mp_init},
    {22, mp_init_copy},
    {23, mp_init_multi},
    {24, mp_init_i32},
    {25, mp_init_size},
    {26, mp_lshd},
    {27, mp_mod},
    {28, mp_mod_2d},
    {29, mp_mul},
    {30, mp_mul_d},
    {31, mp_mul_2},
    {32, mp_mul_2d},
    {33, mp_neg},
    {34, mp_or},
    {35, mp_radix_size},
    {36, mp_read_radix},
    {37, mp_rshd},
    {38, mp_shrink},
    {41, mp_sqrt},
    {42, mp_sub},
    {43, mp_sub_d},
    {47, mp_ubin_size},
    {48, mp_xor},
    {49, mp_zero},
    {63, mp_cnt_lsb},
    {65, mp_init_i64},
    {66, mp_init_u64},
    {68, mp_set_u64},
    {69, mp_get_mag_u64},
    {70, mp_set_i64},
    {71, mp_unpack},
    {72, mp_pack},
    {76, mp_signed_rsh},
    {77, mp_pack_count},
    {78, mp_to_ubin},
    {80, mp_to_radix},
});

}  // namespace

// Keeps slot 0 filled with something callable.
int KobTommathReservedSlot() { return 0; }
int KobTommathReservedSlot2() { return 0; }

int KobTommathInit(Kob_Interp* interp) {
    // Passes the address of the table, which has static storage and so outlives every interpreter.
    return Kob_PkgProvideEx(interp, "kob::tommath", KOB_PATCH_LEVEL, &kTommathTable);
}
