// Integers of any size: an owner for libtommath's mp_int, and the conversions to and from machine numbers.
#pragma once

#include <tommath.h>

#include <optional>
#include <utility>

#include "kob.h"

// For calls that fail only when memory runs out.
inline void CheckMp(mp_err status) {
    if (status != MP_OKAY) [[unlikely]]
        Kob_Panic("out of memory");
}

// Owns an mp_int, and passes for a pointer to it: CheckMp(mp_add(a, b, sum)).
class BigInt {
public:
    BigInt() { CheckMp(mp_init(&value_)); }
    explicit BigInt(Kob_WideInt value) { CheckMp(mp_init_i64(&value_, value)); }
    BigInt(BigInt&& other) noexcept : value_(other.release()) {}
    BigInt& operator=(BigInt&& other) noexcept {
        std::swap(value_, other.value_);
        return *this;
    }
    ~BigInt() { mp_clear(&value_); }

    static BigInt FromUnsigned(Kob_WideUInt value) {
        mp_int digits;
        CheckMp(mp_init_u64(&digits, value));
        return Adopt(digits);
    }
    static BigInt CopyOf(const mp_int* value) {
        mp_int digits;
        CheckMp(mp_init_copy(&digits, value));
        return Adopt(digits);
    }
    static BigInt Adopt(const mp_int& digits) { return BigInt(digits); }

    mp_int* get() { return &value_; }
    const mp_int* get() const { return &value_; }
    operator mp_int*() { return &value_; }
    operator const mp_int*() const { return &value_; }
    mp_int* operator->() { return &value_; }
    const mp_int* operator->() const { return &value_; }

    bool isZero() const { return value_.used == 0; }
    bool isNegative() const { return value_.sign == MP_NEG; }

    // Gives the digits away. Only destruction and assignment are allowed afterwards.
    mp_int release() { return std::exchange(value_, mp_int{}); }

private:
    explicit BigInt(const mp_int& digits) : value_(digits) {}

    mp_int value_;
};

// The number, when it fits.
std::optional<Kob_WideInt> BignumToWide(const mp_int* big);
// The low 64 bits of the two's complement form.
Kob_WideInt BignumLowBits(const mp_int* big);

// The nearest double (ties to even; infinite, with errno ERANGE, beyond the range), the largest one not above the
// number, and the smallest one not below it.
double KobBignumToDouble(const mp_int* big);
double KobBignumToDoubleFloor(const mp_int* big);
double KobBignumToDoubleCeil(const mp_int* big);

// The integer part of a finite double.
BigInt TruncateToBigInt(double value);
