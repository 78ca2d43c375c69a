// The older public entries: second names of some functions, and forms that hand a count out through an int.
#include "kob.h"

namespace {

// Calls `call` with a count of its own, then copies the count out; the count is -1 unless the call set it.
template <class Call>
auto WithIntCount(int* out, Call call) {
    Kob_Size count = -1;
    auto outcome = call(&count);
    // A caller may pass null for a count it does not need, because `call` still receives the
    // address of the local one. When `call` fails without setting a count, the caller's int is
    // overwritten with -1 rather than keeping its old value.
    if (out) *out = count;
    return outcome;
}

}  // namespace

// Each alias forwards its arguments and result untouched, so reference counts, null handling and
// errors are those of the function it names. A change of behaviour belongs there, not here.
void Kob_IncrRefCountAlias(Kob_Obj* value) { Kob_IncrRefCount(value); }
void Kob_DecrRefCountAlias(Kob_Obj* value) { Kob_DecrRefCount(value); }
int Kob_IsSharedAlias(Kob_Obj* value) { return Kob_IsShared(value); }
Kob_Obj* Kob_NewObjAlias() { return Kob_NewObj(); }
Kob_Obj* Kob_NewStringObjAlias(const char* bytes, Kob_Size length) { return Kob_NewStringObj(bytes, length); }
Kob_Obj* Kob_NewByteArrayObjAlias(const unsigned char* bytes, Kob_Size length) {
    return Kob_NewByteArrayObj(bytes, length);
}
Kob_Obj* Kob_NewDoubleObjAlias(double number) { return Kob_NewDoubleObj(number); }
Kob_Obj* Kob_NewListObjAlias(Kob_Size objc, Kob_Obj* const objv[]) { return Kob_NewListObj(objc, objv); }
Kob_Obj* Kob_NewWideIntObjAlias(Kob_WideInt number) { return Kob_NewWideIntObj(number); }
Kob_Obj* Kob_NewDictObjAlias() { return Kob_NewDictObj(); }
Kob_Obj* Kob_NewBignumObjAlias(void* bignum) { return Kob_NewBignumObj(bignum); }
char* Kob_GetStringFromObjAlias(Kob_Obj* value, Kob_Size* length) { return Kob_GetStringFromObj(value, length); }
Kob_UniChar* Kob_GetUnicodeFromObjAlias(Kob_Obj* value, Kob_Size* count) { return Kob_GetUnicodeFromObj(value, count); }
int Kob_GetIntFromObjAlias(Kob_Interp* interp, Kob_Obj* value, int* number) {
    return Kob_GetIntFromObj(interp, value, number);
}

// The element array goes straight through `objv`; the count alone takes the detour through a
// Kob_Size.
int Kob_ListObjGetElementsCompat(Kob_Interp* interp, Kob_Obj* list, int* objc, Kob_Obj*** objv) {
    return WithIntCount(objc, [&](Kob_Size* count) { return Kob_ListObjGetElements(interp, list, count, objv); });
}

int Kob_ListObjLengthCompat(Kob_Interp* interp, Kob_Obj* list, int* length) {
    return WithIntCount(length, [&](Kob_Size* count) { return Kob_ListObjLength(interp, list, count); });
}

int Kob_DictObjSizeCompat(Kob_Interp* interp, Kob_Obj* dict, int* size) {
    return WithIntCount(size, [&](Kob_Size* count) { return Kob_DictObjSize(interp, dict, count); });
}

int Kob_GetAliasCompat(Kob_Interp* interp, const char* name, Kob_Interp** target, const char** targetName, int* objc,
                       Kob_Obj*** objv) {
    return WithIntCount(objc,
                        [&](Kob_Size* count) { return Kob_GetAlias(interp, name, target, targetName, count, objv); });
}

int Kob_SplitListCompat(Kob_Interp* interp, const char* list, int* argc, const char*** argv) {
    return WithIntCount(argc, [&](Kob_Size* count) { return Kob_SplitList(interp, list, count, argv); });
}

void Kob_SplitPathCompat(const char* path, int* argc, const char*** argv) {
    WithIntCount(argc, [&](Kob_Size* count) {
        Kob_SplitPath(path, count, argv);
        // WithIntCount stores and returns what the lambda yields, and a void result cannot be
        // stored, so this dummy value stands in for it. Nobody reads it.
        return 0;
    });
}

// The outcome here is the list object itself and not a result code; WithIntCount deduces its
// return type, so the pointer passes through unchanged.
Kob_Obj* Kob_FSSplitPathCompat(Kob_Obj* path, int* count) {
    return WithIntCount(count, [&](Kob_Size* length) { return Kob_FSSplitPath(path, length); });
}

// Unlike the other count forms, this one reads `*objc` as well as writing it, so `objc` must not
// be null and must hold the number of words on entry.
int Kob_ParseArgsObjvCompat(Kob_Interp* interp, const Kob_ArgvInfo* table, int* objc, Kob_Obj* const objv[],
                            Kob_Obj*** leftOver) {
    // Any negative count becomes -1, which Kob_ParseArgvTable then treats as no words.
    Kob_Size count = *objc < 0 ? -1 : *objc;
    // The count changes only when parsing succeeds and `leftOver` is given; otherwise the caller
    // gets back the number it passed, with negatives turned into -1.
    int code = Kob_ParseArgvTable(interp, table, &count, objv, leftOver);
    *objc = count;
    return code;
}

// WithIntCount is not used because a failure must leave `*length` alone instead of setting it to
// -1.
unsigned char* Kob_GetBytesFromObjCompat(Kob_Interp* interp, Kob_Obj* value, int* length) {
    Kob_Size count;
    unsigned char* bytes = Kob_GetBytesFromObj(interp, value, &count);
    // Null bytes mean failure, and then `count` may never have been written, so it must not be
    // read.
    if (bytes && length) *length = count;
    return bytes;
}
