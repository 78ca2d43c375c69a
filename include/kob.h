/*
 * The public interface of the Kob runtime, callable from C and C++.
 *
 * Unless a function says otherwise: one that returns int returns a completion code and, on KOB_ERROR, leaves a
 * message in its interpreter (when that is not NULL); a negative length stands for "up to the NUL"; a new value has a
 * reference count of 0; text is UTF-8 in which U+0000 is written as the bytes C0 80.
 */
#ifndef KOB_H
#define KOB_H

/* A C header: its typedefs, headers and (void) lists are the forms that C understands. */
/* NOLINTBEGIN(modernize-use-using, modernize-deprecated-headers, modernize-redundant-void-arg) */

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define KOB_NORETURN __attribute__((noreturn))
#else
#define KOB_NORETURN
#endif

/* Versions, sizes and handles */

#define KOB_MAJOR_VERSION 9
#define KOB_MINOR_VERSION 0
#define KOB_RELEASE_SERIAL 0
#define KOB_VERSION "9.0"
#define KOB_PATCH_LEVEL "9.0.0"

typedef int32_t Kob_Size;
typedef int64_t Kob_WideInt;
typedef uint64_t Kob_WideUInt;
typedef int32_t Kob_UniChar;

#define KOB_SIZE_MAX 0x7FFFFFFF

/* Completion codes. A script may use any other integer as well. */
enum { KOB_OK = 0, KOB_ERROR = 1, KOB_RETURN = 2, KOB_BREAK = 3, KOB_CONTINUE = 4 };

/* What a descriptor or a channel may be used for, or is ready for. */
enum { KOB_READABLE = 2, KOB_WRITABLE = 4, KOB_EXCEPTION = 8 };

typedef struct Kob_Obj Kob_Obj;
typedef struct Kob_DString Kob_DString;
typedef struct Kob_HashTable Kob_HashTable;
typedef struct Kob_Interp Kob_Interp;
typedef struct Kob_Namespace Kob_Namespace;
typedef struct Kob_CallFrame Kob_CallFrame;
typedef struct Kob_Parse Kob_Parse;
typedef struct Kob_Token Kob_Token;
typedef struct Command* Kob_Command;
typedef struct Channel* Kob_Channel;
typedef struct Encoding* Kob_Encoding;
typedef void* Kob_ThreadId;

typedef struct Kob_Time {
    int64_t sec;  /* since the epoch */
    int32_t usec; /* 0 to 999999 */
} Kob_Time;

/* A command's procedure: leaves its result in the interpreter and returns a completion code. */
typedef int Kob_ObjCmdProc(void* clientData, Kob_Interp* interp, Kob_Size objc, Kob_Obj* const objv[]);
typedef void Kob_CmdDeleteProc(void* clientData);
typedef void Kob_FreeProc(void* block);

/* Memory and panic */

/* Formats a message like printf, hands it to the panic hook or to standard error, and stops the program. */
KOB_NORETURN void Kob_Panic(const char* format, ...);

/* Installs the hook (or none), then does and returns what Kob_InitSubsystems does. */
typedef void Kob_PanicProc(const char* format, ...);
const char* Kob_SetPanicProc(Kob_PanicProc* hook);

/* These panic when memory runs out; the Attempt forms return NULL instead. */
void* Kob_Alloc(size_t size);
void* Kob_Realloc(void* block, size_t size);
void* Kob_AttemptAlloc(size_t size);
void* Kob_AttemptRealloc(void* block, size_t size);
void Kob_Free(void* block);

/* What packages that were built for memory debugging call. A panic names the place; nothing else differs. */
void* Kob_DebugAlloc(size_t size, const char* file, int line);
void* Kob_DebugRealloc(void* block, size_t size, const char* file, int line);
void* Kob_AttemptDebugAlloc(size_t size, const char* file, int line);
void* Kob_AttemptDebugRealloc(void* block, size_t size, const char* file, int line);
void Kob_DebugFree(void* block, const char* file, int line);
void Kob_MemDebugNoop1(void);
int Kob_MemDebugNoop2(void);
void Kob_MemDebugNoop3(void);

/* Hash tables, dynamic strings and preserved records */

/* Kinds of key. Any other number n means arrays of n pointer-sized words. */
enum { KOB_STRING_KEYS = 0, KOB_ONE_WORD_KEYS = 1, KOB_CUSTOM_PTR_KEYS = -1, KOB_CUSTOM_TYPE_KEYS = -2 };

enum {
    KOB_HASH_KEY_TYPE_VERSION = 1,
    KOB_HASH_KEY_RANDOMIZE = 1,     /* the low bits of the hashes alone spread badly */
    KOB_HASH_KEY_SYSTEM_ALLOC = 2,  /* buckets come from malloc */
    KOB_HASH_KEY_DIRECT_COMPARE = 4 /* a key equals the entry that holds the same word */
};

typedef struct Kob_HashEntry {
    struct Kob_HashEntry* nextPtr;
    Kob_HashTable* tablePtr;
    uint32_t hash;
    Kob_Size keyLength; /* of a string key */
    void* clientData;   /* the caller's value; NULL in a new entry */
    union {             /* strings and arrays run on past the end of the record */
        void* word;
        Kob_Obj* objPtr;
        uintptr_t words[1];
        char string[1];
    } key;
} Kob_HashEntry;

/* A custom kind of key. Without its procedures a key is one word, and its own hash. */
typedef struct Kob_HashKeyType {
    int version;
    int flags;
    uint32_t (*hashKeyProc)(Kob_HashTable* table, const void* key);
    int (*compareKeysProc)(const void* key, Kob_HashEntry* entry); /* non-zero when equal */
    Kob_HashEntry* (*allocEntryProc)(Kob_HashTable* table, const void* key);
    void (*freeEntryProc)(Kob_HashEntry* entry);
} Kob_HashKeyType;

enum { KOB_SMALL_HASH_TABLE = 4 };

/* It points into itself: never copy or move one. */
struct Kob_HashTable {
    Kob_HashEntry** buckets;
    Kob_HashEntry* staticBuckets[KOB_SMALL_HASH_TABLE];
    Kob_Size numBuckets;
    Kob_Size numEntries;
    Kob_Size rebuildSize;
    Kob_Size mask;
    int downShift;
    int keyType;
    Kob_HashEntry* (*findProc)(Kob_HashTable* table, const void* key);
    Kob_HashEntry* (*createProc)(Kob_HashTable* table, const void* key, int* isNew);
    const Kob_HashKeyType* typePtr;
};

typedef struct Kob_HashSearch {
    Kob_HashTable* tablePtr;
    Kob_Size nextIndex;
    Kob_HashEntry* nextEntryPtr;
} Kob_HashSearch;

/* The keys of an Obj table are values, compared by their text; it holds a reference on each. */
void Kob_InitHashTable(Kob_HashTable* table, int keyType);
void Kob_InitCustomHashTable(Kob_HashTable* table, int keyType, const Kob_HashKeyType* type);
void Kob_InitObjHashTable(Kob_HashTable* table);

/* Neither frees client data. Looking into a deleted table panics until it is initialised again. */
void Kob_DeleteHashTable(Kob_HashTable* table);
void Kob_DeleteHashEntry(Kob_HashEntry* entry);

Kob_HashEntry* Kob_FindHashEntry(Kob_HashTable* table, const void* key);
Kob_HashEntry* Kob_CreateHashEntry(Kob_HashTable* table, const void* key, int* isNew);
void* Kob_GetHashKey(const Kob_HashEntry* entry);

/* During a search the entry just returned may be deleted; no other, and none may be added. */
Kob_HashEntry* Kob_FirstHashEntry(Kob_HashTable* table, Kob_HashSearch* search);
Kob_HashEntry* Kob_NextHashEntry(Kob_HashSearch* search);

/* A report on the lengths of the chains, for the caller to Kob_Free. */
char* Kob_HashStats(Kob_HashTable* table);

enum { KOB_DSTRING_STATIC_SIZE = 200 };

/* A growing, NUL-terminated string. It points into itself: never copy or move one. */
struct Kob_DString {
    char* string;
    Kob_Size length;
    Kob_Size spaceAvl; /* the size of the buffer */
    char staticSpace[KOB_DSTRING_STATIC_SIZE];
};

/* Free leaves it empty and ready for use. Bytes that SetLength adds are for the caller to fill. */
void Kob_DStringInit(Kob_DString* ds);
void Kob_DStringFree(Kob_DString* ds);
void Kob_DStringSetLength(Kob_DString* ds, Kob_Size length);

/* What is appended may lie in the string itself. Both return the whole string. */
char* Kob_DStringAppend(Kob_DString* ds, const char* bytes, Kob_Size length);
char* Kob_DStringAppendElement(Kob_DString* ds, const char* element);
void Kob_DStringStartSublist(Kob_DString* ds);
void Kob_DStringEndSublist(Kob_DString* ds);

/* These move the text to a new value, to the result and from the result, leaving the source empty. */
Kob_Obj* Kob_DStringToObj(Kob_DString* ds);
void Kob_DStringResult(Kob_Interp* interp, Kob_DString* ds);
void Kob_DStringGetResult(Kob_Interp* interp, Kob_DString* ds);

/* In place of a Kob_FreeProc: the block goes to Kob_Free. */
#define KOB_DYNAMIC ((Kob_FreeProc*)3)

/* EventuallyFree frees a block as soon as every Preserve of it has been matched by a Release. */
void Kob_Preserve(void* block);
void Kob_Release(void* block);
void Kob_EventuallyFree(void* block, Kob_FreeProc* freeProc);

/* UTF-8, Unicode, list text and glob matching */

/* The most bytes of one character. Malformed bytes are never refused: each stands for a character of its own. */
enum { KOB_UTF_MAX = 4 };

/*
 * One character; each returns the bytes read or written. The UTF-16 form gives a pair in two calls, between which
 * `unit` must be left alone. What is no code point is written as U+FFFD.
 */
int Kob_UtfToUniChar(const char* text, Kob_UniChar* ch);
int Kob_UtfToChar16(const char* text, uint16_t* unit);
int Kob_UniCharToUtf(int codePoint, char* buffer);
int Kob_UtfCharComplete(const char* text, Kob_Size available);

/* Writes the character of a backslash sequence, returns its length, and stores the bytes read unless that is NULL. */
int Kob_UtfBackslash(const char* text, int* read, char* buffer);

/* These append to the dynamic string, with a terminator that its length leaves out, and return what they appended. */
Kob_UniChar* Kob_UtfToUniCharDString(const char* text, Kob_Size length, Kob_DString* ds);
uint16_t* Kob_UtfToChar16DString(const char* text, Kob_Size length, Kob_DString* ds);
char* Kob_UniCharToUtfDString(const Kob_UniChar* chars, Kob_Size count, Kob_DString* ds);
char* Kob_Char16ToUtfDString(const uint16_t* units, Kob_Size count, Kob_DString* ds);

/* Counting, indexing and stepping. The forms that end in 16 count UTF-16 units. An index must lie in the text. */
Kob_Size Kob_NumUtfChars(const char* text, Kob_Size length);
Kob_Size Kob_NumUtfChars16(const char* text, Kob_Size length);
Kob_Size Kob_UniCharLen(const Kob_UniChar* chars);
Kob_Size Kob_Char16Len(const uint16_t* units);
Kob_UniChar Kob_UniCharAtIndex(const char* text, Kob_Size index);
const char* Kob_UtfAtIndex(const char* text, Kob_Size index);
const char* Kob_UtfAtIndex16(const char* text, Kob_Size index);
const char* Kob_UtfNext(const char* text);
const char* Kob_UtfPrev(const char* position, const char* start);
const char* Kob_UtfFindFirst(const char* text, Kob_UniChar ch);
const char* Kob_UtfFindLast(const char* text, Kob_UniChar ch);

/* Compare `count` characters, which both texts must have, in code point order: negative, zero or positive. */
int Kob_UtfNcmp(const char* a, const char* b, size_t count);
int Kob_UtfNcasecmp(const char* a, const char* b, size_t count);
int Kob_UtfNcmp16(const char* a, const char* b, size_t count);
int Kob_UtfNcasecmp16(const char* a, const char* b, size_t count);

Kob_UniChar Kob_UniCharToUpper(Kob_UniChar ch);
Kob_UniChar Kob_UniCharToLower(Kob_UniChar ch);
Kob_UniChar Kob_UniCharToTitle(Kob_UniChar ch);

/* In place, returning the new length. A character whose other case needs more bytes stays as it is. */
Kob_Size Kob_UtfToUpper(char* text);
Kob_Size Kob_UtfToLower(char* text);
Kob_Size Kob_UtfToTitle(char* text);

/* Character classes: 1 or 0. */
int Kob_UniCharIsAlnum(Kob_UniChar ch);
int Kob_UniCharIsAlpha(Kob_UniChar ch);
int Kob_UniCharIsControl(Kob_UniChar ch);
int Kob_UniCharIsDigit(Kob_UniChar ch);
int Kob_UniCharIsGraph(Kob_UniChar ch);
int Kob_UniCharIsLower(Kob_UniChar ch);
int Kob_UniCharIsPrint(Kob_UniChar ch);
int Kob_UniCharIsPunct(Kob_UniChar ch);
int Kob_UniCharIsSpace(Kob_UniChar ch);
int Kob_UniCharIsUpper(Kob_UniChar ch);
int Kob_UniCharIsWordChar(Kob_UniChar ch);

/* For the Convert functions: quote with backslashes only; the element is not the first of its list. */
enum { KOB_DONT_USE_BRACES = 1, KOB_DONT_QUOTE_HASH = 8 };

/* Scan returns the most bytes that quoting a list element can take, and the flags for Convert, which adds a NUL. */
Kob_Size Kob_ScanElement(const char* text, int* flags);
Kob_Size Kob_ScanCountedElement(const char* text, Kob_Size length, int* flags);
Kob_Size Kob_ConvertElement(const char* text, char* buffer, int flags);
Kob_Size Kob_ConvertCountedElement(const char* text, Kob_Size length, char* buffer, int flags);

/* Between list text and arrays of strings. Each makes one block for the caller to Kob_Free. */
int Kob_SplitList(Kob_Interp* interp, const char* list, Kob_Size* argc, const char*** argv);
char* Kob_Merge(Kob_Size argc, const char* const argv[]);

/* Join the trimmed pieces with single spaces, into a block for the caller to Kob_Free or into a new value. */
char* Kob_Concat(Kob_Size argc, const char* const argv[]);
Kob_Obj* Kob_ConcatObj(Kob_Size objc, Kob_Obj* const objv[]);

/* 1 when the text matches the glob pattern, else 0. */
int Kob_StringCaseMatch(const char* text, const char* pattern, int nocase);

/* Values and their types */

typedef union Kob_ObjInternalRep {
    struct {
        void* ptr1;
        void* ptr2;
    } twoPtrValue;
    struct {
        void* ptr;
        uintptr_t value;
    } ptrAndWordValue;
    Kob_WideInt wideValue;
    double doubleValue;
} Kob_ObjInternalRep;

/* How much of a Kob_ObjType is filled in: the basic record, that and lengthProc, or all of it. */
enum { KOB_OBJTYPE_BASIC = 0, KOB_OBJTYPE_WITH_LENGTH = 28, KOB_OBJTYPE_LIST_LIKE = 56 };

/* The procedures of one kind of internal form. Any of them may be NULL. */
typedef struct Kob_ObjType {
    const char* name;
    void (*freeIntRepProc)(Kob_Obj* value);
    void (*dupIntRepProc)(Kob_Obj* source, Kob_Obj* copy); /* sets the copy's internal form and type */
    void (*updateStringProc)(Kob_Obj* value);
    int (*setFromAnyProc)(Kob_Interp* interp, Kob_Obj* value);
    int32_t version;

    /* A type with these acts as a list without being converted to one. */
    Kob_Size (*lengthProc)(Kob_Obj* list);
    int (*indexProc)(Kob_Interp* interp, Kob_Obj* list, Kob_Size index, Kob_Obj** element);
    int (*sliceProc)(Kob_Interp* interp, Kob_Obj* list, Kob_Size from, Kob_Size to, Kob_Obj** slice);
    int (*reverseProc)(Kob_Interp* interp, Kob_Obj* list, Kob_Obj** reversed);
    int (*getElementsProc)(Kob_Interp* interp, Kob_Obj* list, Kob_Size* objc, Kob_Obj*** objv);
    Kob_Obj* (*setElementProc)(Kob_Interp* interp, Kob_Obj* list, Kob_Size indexCount, Kob_Obj* const indices[],
                               Kob_Obj* element);
    int (*replaceProc)(Kob_Interp* interp, Kob_Obj* list, Kob_Size first, Kob_Size deleteCount, Kob_Size insertCount,
                       Kob_Obj* const insertions[]);
    int (*inOperProc)(Kob_Interp* interp, Kob_Obj* candidate, Kob_Obj* list, int* found);
} Kob_ObjType;

/* A value: a string form, an internal form, or both. Only an unshared value may be changed. */
struct Kob_Obj {
    Kob_Size refCount;
    Kob_Size length;            /* of the string form, without its NUL; -1 once the value is freed */
    char* bytes;                /* the string form, or NULL when only the internal form is valid */
    const Kob_ObjType* typePtr; /* the owner of the internal form, or NULL */
    Kob_ObjInternalRep internalRep;
};

Kob_Obj* Kob_NewObj(void);
Kob_Obj* Kob_DuplicateObj(Kob_Obj* value);

/* Whoever keeps a value holds a reference; dropping the last one (or one of a fresh value) frees it. */
void Kob_IncrRefCount(Kob_Obj* value);
void Kob_DecrRefCount(Kob_Obj* value);
int Kob_IsShared(Kob_Obj* value);
void KobFreeObj(Kob_Obj* value);

/* The string form, generated when it is missing. It belongs to the value. `length` may be NULL. */
char* Kob_GetString(Kob_Obj* value);
char* Kob_GetStringFromObj(Kob_Obj* value, Kob_Size* length);
int Kob_HasStringRep(Kob_Obj* value);
void Kob_InvalidateStringRep(Kob_Obj* value);

/*
 * Gives a value without a string form a copy of `bytes`; with NULL bytes, makes or resizes the string form for the
 * caller to fill. Returns the string form, or NULL when memory ran out.
 */
char* Kob_InitStringRep(Kob_Obj* value, const char* bytes, size_t length);

/* Store frees the present internal form first, and does no more when `rep` is NULL. Fetch is NULL for another type. */
void Kob_StoreInternalRep(Kob_Obj* value, const Kob_ObjType* type, const Kob_ObjInternalRep* rep);
Kob_ObjInternalRep* Kob_FetchInternalRep(Kob_Obj* value, const Kob_ObjType* type);
void Kob_FreeInternalRep(Kob_Obj* value);
int Kob_ConvertToType(Kob_Interp* interp, Kob_Obj* value, const Kob_ObjType* type);

/* The registry of types by name. */
void Kob_RegisterObjType(const Kob_ObjType* type);
const Kob_ObjType* Kob_GetObjType(const char* name);
int Kob_AppendAllObjTypes(Kob_Interp* interp, Kob_Obj* list);

/* Numbers and indices */

/* Room for the text of any integer of 64 bits and of any double, with its NUL. */
enum { KOB_INTEGER_SPACE = 24, KOB_DOUBLE_SPACE = 27 };

/* A `bignum` points at a libtommath mp_int. New and Set take its digits over; the getters initialise it. */
Kob_Obj* Kob_NewWideIntObj(Kob_WideInt number);
Kob_Obj* Kob_NewDoubleObj(double number);
Kob_Obj* Kob_NewBignumObj(void* bignum);
void Kob_SetWideIntObj(Kob_Obj* value, Kob_WideInt number);
void Kob_SetWideUIntObj(Kob_Obj* value, Kob_WideUInt number);
void Kob_SetDoubleObj(Kob_Obj* value, double number);
void Kob_SetBignumObj(Kob_Obj* value, void* bignum);

/* An int may be given as 2^31 to 2^32 - 1 too, and wraps. Take moves the digits out of an unshared value. */
int Kob_GetIntFromObj(Kob_Interp* interp, Kob_Obj* value, int* number);
int Kob_GetWideIntFromObj(Kob_Interp* interp, Kob_Obj* value, Kob_WideInt* number);
int Kob_GetWideUIntFromObj(Kob_Interp* interp, Kob_Obj* value, Kob_WideUInt* number);
int Kob_GetDoubleFromObj(Kob_Interp* interp, Kob_Obj* value, double* number);
int Kob_GetBignumFromObj(Kob_Interp* interp, Kob_Obj* value, void* bignum);
int Kob_TakeBignumFromObj(Kob_Interp* interp, Kob_Obj* value, void* bignum);
int Kob_GetInt(Kob_Interp* interp, const char* text, int* number);
int Kob_GetDouble(Kob_Interp* interp, const char* text, double* number);

/* The flags are the size of the result (0 for a char, 2 or 4), and KOB_NULL_OK to read NULL or no text as -1. */
enum { KOB_NULL_OK = 0x20 };
int Kob_GetBoolFromObj(Kob_Interp* interp, Kob_Obj* value, int flags, void* truth);
int Kob_GetBool(Kob_Interp* interp, const char* text, int flags, void* truth);
int Kob_GetBooleanFromObj(Kob_Interp* interp, Kob_Obj* value, int* truth);
int Kob_GetBoolean(Kob_Interp* interp, const char* text, int* truth);

/* A number as it is: its kind, and a pointer to a Kob_WideInt, an mp_int or a double that lasts until the next call. */
enum { KOB_NUMBER_INT = 2, KOB_NUMBER_BIG = 3, KOB_NUMBER_DOUBLE = 4, KOB_NUMBER_NAN = 5 };
int Kob_GetNumberFromObj(Kob_Interp* interp, Kob_Obj* value, void** number, int* kind);
int Kob_GetNumber(Kob_Interp* interp, const char* text, Kob_Size length, void** number, int* kind);

/* The integer part of a double. */
int Kob_DoubleToBignum(Kob_Interp* interp, double number, void* bignum);

/* The shortest text that reads back as the same double. The interpreter is not used. */
void Kob_PrintDouble(Kob_Interp* interp, double number, char* buffer);

/* Resolves an index such as 3, end-1 or 2+2, where `end` is that of the last element. */
enum { KOB_INDEX_NONE = -1 };
int Kob_GetIntForIndex(Kob_Interp* interp, Kob_Obj* value, Kob_Size end, Kob_Size* index);

/* Word lookup, usage messages and argument tables */

enum {
    KOB_INDEX_EXACT = 0x01,     /* no abbreviations */
    KOB_INDEX_SIZE_CHAR = 0x02, /* the size of the index, when it is not an int */
    KOB_INDEX_SIZE_SHORT = 0x04,
    KOB_INDEX_SIZE_WIDE = 0x10,
    KOB_INDEX_NULL_OK = 0x20, /* the empty string gives -1 */
    KOB_INDEX_NO_CACHE = 0x40 /* for a table that does not outlive the call */
};

/* Finds a word, or the one key that it abbreviates, in records of `stride` bytes that begin with a key. */
int Kob_LookupIndex(Kob_Interp* interp, Kob_Obj* word, const void* table, Kob_Size stride, const char* what, int flags,
                    void* index);

/* Leaves the "wrong # args" message: the first `count` words as they were typed, then `message` unless NULL. */
void Kob_WrongArgs(Kob_Interp* interp, Kob_Size count, Kob_Obj* const objv[], const char* message);

/* What an option of an argument table does. */
enum {
    KOB_ARGV_CONSTANT = 15, /* stores srcPtr as an int */
    KOB_ARGV_INT,           /* these two, and FLOAT, store the next word */
    KOB_ARGV_STRING,
    KOB_ARGV_REST, /* ends the options, and stores where the rest begins among the left-over words */
    KOB_ARGV_FLOAT,
    KOB_ARGV_FUNC,      /* srcPtr is a Kob_ArgvFuncProc */
    KOB_ARGV_OBJV_FUNC, /* srcPtr is a Kob_ArgvObjvFuncProc */
    KOB_ARGV_HELP,      /* fails with the help text; without a key, a heading in it */
    KOB_ARGV_END
};

/* The first says whether it used the word (NULL when there is none), the second how many it used, or -1. */
typedef int Kob_ArgvFuncProc(void* clientData, Kob_Obj* word, void* dstPtr);
typedef Kob_Size Kob_ArgvObjvFuncProc(void* clientData, Kob_Interp* interp, Kob_Size objc, Kob_Obj* const objv[],
                                      void* dstPtr);

typedef struct Kob_ArgvInfo {
    int type;
    const char* keyStr;
    void* srcPtr;
    void* dstPtr;
    const char* helpStr;
    void* clientData;
} Kob_ArgvInfo;

/*
 * Handles the options among the words. With `leftOver`, the first word and those that are no options go to an array
 * for the caller to Kob_Free, and `objc` becomes their number; without, such a word is an error.
 */
int Kob_ParseArgvTable(Kob_Interp* interp, const Kob_ArgvInfo* table, Kob_Size* objc, Kob_Obj* const objv[],
                       Kob_Obj*** leftOver);

/* Strings and byte arrays */

/* With NULL bytes and a positive length, the text is for the caller to fill. Code points end at a 0 when not counted.
 */
Kob_Obj* Kob_NewStringObj(const char* bytes, Kob_Size length);
Kob_Obj* Kob_NewUnicodeObj(const Kob_UniChar* chars, Kob_Size count);
void Kob_SetStringObj(Kob_Obj* value, const char* bytes, Kob_Size length);
void Kob_SetUnicodeObj(Kob_Obj* value, const Kob_UniChar* chars, Kob_Size count);

/* By characters. There is no character (-1) outside the text; a range is clamped, and a negative `last` is the end. */
Kob_Size Kob_GetCharLength(Kob_Obj* value);
Kob_UniChar Kob_GetUniChar(Kob_Obj* value, Kob_Size index);
Kob_Obj* Kob_GetRange(Kob_Obj* value, Kob_Size first, Kob_Size last);

/* The same by UTF-16 units. */
Kob_Size Kob_GetCharLengthCompat(Kob_Obj* value);
Kob_UniChar Kob_GetUniCharCompat(Kob_Obj* value, Kob_Size index);
Kob_Obj* Kob_GetRangeCompat(Kob_Obj* value, Kob_Size first, Kob_Size last);

/* The code points, ended by a 0. They last until the value changes or gets another type. `count` may be NULL. */
Kob_UniChar* Kob_GetUnicodeFromObj(Kob_Obj* value, Kob_Size* count);

/* The length in bytes, or in characters for a value that has only code points. The Attempt form returns 1 or 0. */
void Kob_SetObjLength(Kob_Obj* value, Kob_Size length);
int Kob_AttemptSetObjLength(Kob_Obj* value, Kob_Size length);

/* What is appended may be part of the value itself. The Strings form takes strings up to a null pointer. */
void Kob_AppendToObj(Kob_Obj* value, const char* bytes, Kob_Size length);
void Kob_AppendUnicodeToObj(Kob_Obj* value, const Kob_UniChar* chars, Kob_Size count);
void Kob_AppendObjToObj(Kob_Obj* value, Kob_Obj* addition);
void Kob_AppendStringsToObj(Kob_Obj* value, ...);

/* Appends at most `limit` bytes; a text that is cut ends with the ellipsis ("..." for NULL). */
void Kob_AppendLimitedToObj(Kob_Obj* value, const char* bytes, Kob_Size length, Kob_Size limit, const char* ellipsis);

/* Formatting as the format command does it. On failure the first returns NULL and the second appends nothing. */
Kob_Obj* Kob_Format(Kob_Interp* interp, const char* format, Kob_Size objc, Kob_Obj* const objv[]);
int Kob_AppendFormatToObj(Kob_Interp* interp, Kob_Obj* value, const char* format, Kob_Size objc, Kob_Obj* const objv[]);

/* The same with printf's arguments. Those of %td and %zu are a Kob_Size, that of %Ld points at an mp_int. */
Kob_Obj* Kob_ObjPrintf(const char* format, ...);
void Kob_AppendPrintfToObj(Kob_Obj* value, const char* format, ...);

/* With NULL bytes, and after growing, the contents are for the caller to fill. */
Kob_Obj* Kob_NewByteArrayObj(const unsigned char* bytes, Kob_Size length);
void Kob_SetByteArrayObj(Kob_Obj* value, const unsigned char* bytes, Kob_Size length);

/* These return the bytes, or NULL when the value has a character above U+00FF. `length` may be NULL. */
unsigned char* Kob_GetBytesFromObj(Kob_Interp* interp, Kob_Obj* value, Kob_Size* length);
unsigned char* Kob_SetByteArrayLength(Kob_Obj* value, Kob_Size length);

/* Lists and dictionaries */

/* A list holds a reference on each element. With NULL for `objv`, it is empty but has room for `objc` of them. */
Kob_Obj* Kob_NewListObj(Kob_Size objc, Kob_Obj* const objv[]);
void Kob_SetListObj(Kob_Obj* value, Kob_Size objc, Kob_Obj* const objv[]);

/* The elements last until the list changes or gets another type. One that is out of range is NULL. */
int Kob_ListObjLength(Kob_Interp* interp, Kob_Obj* list, Kob_Size* length);
int Kob_ListObjGetElements(Kob_Interp* interp, Kob_Obj* list, Kob_Size* objc, Kob_Obj*** objv);
int Kob_ListObjIndex(Kob_Interp* interp, Kob_Obj* list, Kob_Size index, Kob_Obj** element);

/* These change an unshared list. Replace clamps the range to the list. */
int Kob_ListObjAppendElement(Kob_Interp* interp, Kob_Obj* list, Kob_Obj* element);
int Kob_ListObjAppendList(Kob_Interp* interp, Kob_Obj* list, Kob_Obj* elements);
int Kob_ListObjReplace(Kob_Interp* interp, Kob_Obj* list, Kob_Size first, Kob_Size count, Kob_Size objc,
                       Kob_Obj* const objv[]);

/* A dictionary keeps its keys in the order of their arrival. The value of a key that is absent is NULL. */
Kob_Obj* Kob_NewDictObj(void);
int Kob_DictObjSize(Kob_Interp* interp, Kob_Obj* dict, Kob_Size* size);
int Kob_DictObjGet(Kob_Interp* interp, Kob_Obj* dict, Kob_Obj* key, Kob_Obj** value);

/* These change an unshared dictionary. The KeyList forms reach into nested ones, which Put creates as needed. */
int Kob_DictObjPut(Kob_Interp* interp, Kob_Obj* dict, Kob_Obj* key, Kob_Obj* value);
int Kob_DictObjRemove(Kob_Interp* interp, Kob_Obj* dict, Kob_Obj* key);
int Kob_DictObjPutKeyList(Kob_Interp* interp, Kob_Obj* dict, Kob_Size keyc, Kob_Obj* const keyv[], Kob_Obj* value);
int Kob_DictObjRemoveKeyList(Kob_Interp* interp, Kob_Obj* dict, Kob_Size keyc, Kob_Obj* const keyv[]);

typedef struct Kob_DictSearch {
    struct ChainEntry* next;
    uint32_t epoch; /* 0 once the search is finished */
    struct Dict* dict;
} Kob_DictSearch;

/* The dictionary must not change during a search; one given up early needs Done. `key` and `value` may be NULL. */
int Kob_DictObjFirst(Kob_Interp* interp, Kob_Obj* dict, Kob_DictSearch* search, Kob_Obj** key, Kob_Obj** value,
                     int* done);
void Kob_DictObjNext(Kob_DictSearch* search, Kob_Obj** key, Kob_Obj** value, int* done);
void Kob_DictObjDone(Kob_DictSearch* search);

/* Regular expressions */

typedef struct KobRegexp* Kob_RegExp;

/* How a pattern is read. */
enum {
    KOB_REG_BRE = 0,
    KOB_REG_EXTENDED = 0x1,
    KOB_REG_ARE_EXTRAS = 0x2,
    KOB_REG_ARE = 0x3,
    KOB_REG_LITERAL = 0x4,
    KOB_REG_ICASE = 0x8,
    KOB_REG_NOSUB = 0x10,        /* parentheses do not capture */
    KOB_REG_FREE_SPACING = 0x20, /* white space and comments are ignored */
    KOB_REG_LINE_STOP = 0x40,    /* "." and "[^" do not match a newline */
    KOB_REG_LINE_ANCHOR = 0x80,  /* "^" and "$" match at every line */
    KOB_REG_NEWLINE = 0xC0,
    KOB_REG_WANT_DETAILS = 0x200, /* matching reports extendStart */
    KOB_REG_START_ONLY = 0x400
};

/* The text does not start at the start of a line; does not end at the end of one. */
enum { KOB_REG_NOTBOL = 0x1, KOB_REG_NOTEOL = 0x2 };

/* Characters from `start` up to but not including `end`; both -1 for a group that took no part. */
typedef struct Kob_RegExpIndices {
    Kob_Size start;
    Kob_Size end;
} Kob_RegExpIndices;

typedef struct Kob_RegExpInfo {
    Kob_Size nsubs;
    Kob_RegExpIndices* matches; /* the whole match, then nsubs groups */
    Kob_Size extendStart;       /* where a longer text could still start a match */
} Kob_RegExpInfo;

/* NULL on error. The result is borrowed: from a small cache, and in the second form from the value as well. */
Kob_RegExp Kob_RegExpCompile(Kob_Interp* interp, const char* pattern);
Kob_RegExp Kob_GetRegExpFromObj(Kob_Interp* interp, Kob_Obj* pattern, int flags);

/*
 * These return 1 for a match, 0 for none and -1 on error. `start` is where the larger string begins that `text` lies
 * in. ExecObj records `nmatches` ranges (-1 for all), counted from the offset.
 */
int Kob_RegExpExec(Kob_Interp* interp, Kob_RegExp regexp, const char* text, const char* start);
int Kob_RegExpExecObj(Kob_Interp* interp, Kob_RegExp regexp, Kob_Obj* text, Kob_Size offset, Kob_Size nmatches,
                      int flags);
int Kob_RegExpMatch(Kob_Interp* interp, const char* text, const char* pattern);
int Kob_RegExpMatchObj(Kob_Interp* interp, Kob_Obj* text, Kob_Obj* pattern);

/* The last match of the pattern, by whomever. A range that does not exist is two NULLs. */
void Kob_RegExpRange(Kob_RegExp regexp, Kob_Size index, const char** start, const char** end);
void Kob_RegExpGetInfo(Kob_RegExp regexp, Kob_RegExpInfo* info);

/* Parsing */

enum {
    KOB_TOKEN_WORD = 1,         /* a word that needs substitution; its components are its pieces */
    KOB_TOKEN_SIMPLE_WORD = 2,  /* a word that is exactly one text token */
    KOB_TOKEN_TEXT = 4,         /* literal bytes */
    KOB_TOKEN_BS = 8,           /* one backslash sequence */
    KOB_TOKEN_COMMAND = 16,     /* a command substitution, with its brackets */
    KOB_TOKEN_VARIABLE = 32,    /* a variable reference; its components are the name, then any index */
    KOB_TOKEN_SUB_EXPR = 64,    /* an operand, or an operator token followed by its operands */
    KOB_TOKEN_OPERATOR = 128,   /* an operator, or the name of a function */
    KOB_TOKEN_EXPAND_WORD = 256 /* a word with the {*} prefix */
};

/* A stretch of the parsed text. The next `numComponents` tokens belong to it. */
struct Kob_Token {
    int type;
    const char* start;
    Kob_Size size;
    Kob_Size numComponents;
};

enum {
    KOB_PARSE_SUCCESS = 0,
    KOB_PARSE_QUOTE_EXTRA = 1,
    KOB_PARSE_BRACE_EXTRA = 2,
    KOB_PARSE_MISSING_BRACE = 3,
    KOB_PARSE_MISSING_BRACKET = 4,
    KOB_PARSE_MISSING_PAREN = 5,
    KOB_PARSE_MISSING_QUOTE = 6,
    KOB_PARSE_MISSING_VAR_BRACE = 7,
    KOB_PARSE_SYNTAX = 8,
    KOB_PARSE_BAD_NUMBER = 9
};

#define KOB_NUM_STATIC_TOKENS 20

/* The outcome of a parse. It points into itself, so it must not be copied. */
struct Kob_Parse {
    const char* commentStart; /* the comments before the command, or NULL */
    Kob_Size commentSize;
    const char* commandStart;
    Kob_Size commandSize; /* with the terminator */
    Kob_Size numWords;
    Kob_Token* tokenPtr;
    Kob_Size numTokens;
    Kob_Size tokensAvailable;
    int errorType;
    int incomplete; /* the text ended inside something that more text could close */
    const char* string;
    const char* end;
    Kob_Interp* interp;
    const char* term; /* where parsing stopped: the terminator, or the place of the error */
    Kob_Token staticTokens[KOB_NUM_STATIC_TOKENS];
};

/*
 * Parse the first command of a text (`nested`: a "]" ends it too), an expression, and the braced word, quoted word or
 * variable reference that the text begins with. With `append`, tokens are added to a record already in use. `term`,
 * unless NULL, gets the byte after the word. After success the record is freed with Kob_FreeParse.
 */
int Kob_ParseCommand(Kob_Interp* interp, const char* start, Kob_Size numBytes, int nested, Kob_Parse* parse);
int Kob_ParseExpr(Kob_Interp* interp, const char* start, Kob_Size numBytes, Kob_Parse* parse);
int Kob_ParseBraces(Kob_Interp* interp, const char* start, Kob_Size numBytes, Kob_Parse* parse, int append,
                    const char** term);
int Kob_ParseQuotedString(Kob_Interp* interp, const char* start, Kob_Size numBytes, Kob_Parse* parse, int append,
                          const char** term);
int Kob_ParseVarName(Kob_Interp* interp, const char* start, Kob_Size numBytes, Kob_Parse* parse, int append);
void Kob_FreeParse(Kob_Parse* parse);

/* False when the script ends inside an open brace, quote or bracket, or with a backslash-newline. */
int Kob_CommandComplete(const char* script);

enum { KOB_SUBST_COMMANDS = 1, KOB_SUBST_VARIABLES = 2, KOB_SUBST_BACKSLASHES = 4, KOB_SUBST_ALL = 7 };

/* Leaves the value of a word's component tokens in the interpreter result. */
int Kob_SubstTokens(Kob_Interp* interp, const Kob_Token* tokens, Kob_Size count);

/* Substitutes as the subst command does. The first returns the result, or NULL; the second only pushes callbacks. */
Kob_Obj* Kob_SubstObj(Kob_Interp* interp, Kob_Obj* text, int flags);
int KobNRSubstObj(Kob_Interp* interp, Kob_Obj* text, int flags);

/* The value of the variable that the text at `start` refers to, or NULL. `term` gets the end of the reference. */
const char* Kob_ParseVar(Kob_Interp* interp, const char* start, const char** term);

/* Interpreters */

Kob_Interp* Kob_CreateInterp(void);

/* Finds init.kob and evaluates it. */
int Kob_Init(Kob_Interp* interp);

/* Sets a script, not copied, that Kob_Init evaluates first; returns the previous one. */
const char* KobSetPreInitScript(const char* script);

/* A deleted interpreter refuses to evaluate; it is torn down as soon as nobody preserves it. */
void Kob_DeleteInterp(Kob_Interp* interp);
int Kob_InterpDeleted(Kob_Interp* interp);
int Kob_InterpActive(Kob_Interp* interp);

enum { KOB_ALPHA_RELEASE = 0, KOB_BETA_RELEASE = 1, KOB_FINAL_RELEASE = 2 };
void Kob_GetVersion(int* major, int* minor, int* patchLevel, int* type);

/* Data kept under a name until the interpreter goes. Setting a name again does not call the old delete procedure. */
typedef void Kob_InterpDeleteProc(void* clientData, Kob_Interp* interp);
void Kob_SetAssocData(Kob_Interp* interp, const char* name, Kob_InterpDeleteProc* deleteProc, void* clientData);
void* Kob_GetAssocData(Kob_Interp* interp, const char* name, Kob_InterpDeleteProc** deleteProc);
void Kob_DeleteAssocData(Kob_Interp* interp, const char* name);
void Kob_AddInterpDeleteCallback(Kob_Interp* interp, Kob_InterpDeleteProc* proc, void* clientData);
void Kob_RemoveInterpDeleteCallback(Kob_Interp* interp, Kob_InterpDeleteProc* proc, void* clientData);

/* Results and errors */

/* The interpreter holds the result; a caller that keeps it takes a reference. */
void Kob_SetObjResult(Kob_Interp* interp, Kob_Obj* result);
Kob_Obj* Kob_GetObjResult(Kob_Interp* interp);

/* Empties the result and forgets the error, which first goes to ::errorInfo and ::errorCode. */
void Kob_ResetResult(Kob_Interp* interp);

/* The variable arguments here are strings, ended by a null pointer. */
void Kob_AppendResult(Kob_Interp* interp, ...);
void Kob_AppendElement(Kob_Interp* interp, const char* element);
void Kob_SetErrorCode(Kob_Interp* interp, ...);
void Kob_SetObjErrorCode(Kob_Interp* interp, Kob_Obj* errorCode);

/* The error information starts as the result. `text` may be fresh. */
void Kob_AppendObjToErrorInfo(Kob_Interp* interp, Kob_Obj* text);
int Kob_GetErrorLine(Kob_Interp* interp);
void Kob_SetErrorLine(Kob_Interp* interp, int line);

/* The dictionary that `catch` gives and `return -options` takes. Set returns the code that it describes. */
Kob_Obj* Kob_GetReturnOptions(Kob_Interp* interp, int code);
int Kob_SetReturnOptions(Kob_Interp* interp, Kob_Obj* options);

/* A snapshot of the result and the error state, which is either restored (giving back the code) or discarded. */
typedef struct Kob_SavedState* Kob_InterpState;
Kob_InterpState Kob_SaveInterpState(Kob_Interp* interp, int code);
int Kob_RestoreInterpState(Kob_Interp* interp, Kob_InterpState state);
void Kob_DiscardInterpState(Kob_InterpState state);

/* Moves the result and the return options to another interpreter. */
void Kob_TransferResult(Kob_Interp* source, int code, Kob_Interp* target);

/* Commands and evaluation */

typedef int Kob_CmdProc(void* clientData, Kob_Interp* interp, int argc, const char* argv[]);
typedef Kob_ObjCmdProc Kob_ObjCmdProc2;

/*
 * Create or replace a command; NULL in a deleted interpreter. An unqualified name is global, and missing namespaces are
 * made. An NR procedure may return with evaluations started and callbacks pushed; the plain one beside it usually hands
 * it to Kob_NRCallObjProc.
 */
Kob_Command Kob_CreateObjCommand(Kob_Interp* interp, const char* name, Kob_ObjCmdProc* proc, void* clientData,
                                 Kob_CmdDeleteProc* deleteProc);
Kob_Command Kob_CreateObjCommand2(Kob_Interp* interp, const char* name, Kob_ObjCmdProc2* proc, void* clientData,
                                  Kob_CmdDeleteProc* deleteProc);
Kob_Command Kob_CreateCommand(Kob_Interp* interp, const char* name, Kob_CmdProc* proc, void* clientData,
                              Kob_CmdDeleteProc* deleteProc);
Kob_Command Kob_NRCreateCommand(Kob_Interp* interp, const char* name, Kob_ObjCmdProc* proc, Kob_ObjCmdProc* nreProc,
                                void* clientData, Kob_CmdDeleteProc* deleteProc);
Kob_Command Kob_NRCreateCommand2(Kob_Interp* interp, const char* name, Kob_ObjCmdProc2* proc, Kob_ObjCmdProc2* nreProc,
                                 void* clientData, Kob_CmdDeleteProc* deleteProc);

/* 0, or -1 when there is no command of the name. */
int Kob_DeleteCommand(Kob_Interp* interp, const char* name);
int Kob_DeleteCommandFromToken(Kob_Interp* interp, Kob_Command command);

typedef struct Kob_CmdInfo {
    int isNativeObjectProc; /* the command's own procedure is 0: proc, 1: objProc, 2: objProc2 */
    Kob_ObjCmdProc* objProc;
    void* objClientData;
    Kob_CmdProc* proc;
    void* clientData;
    Kob_CmdDeleteProc* deleteProc;
    void* deleteData;
    Kob_Namespace* namespacePtr; /* not changed by the Set functions */
    Kob_ObjCmdProc2* objProc2;
    void* objClientData2;
} Kob_CmdInfo;

/* 1, or 0 when there is no such command. */
int Kob_GetCommandInfo(Kob_Interp* interp, const char* name, Kob_CmdInfo* info);
int Kob_GetCommandInfoFromToken(Kob_Command command, Kob_CmdInfo* info);
int Kob_SetCommandInfo(Kob_Interp* interp, const char* name, const Kob_CmdInfo* info);
int Kob_SetCommandInfoFromToken(Kob_Command command, const Kob_CmdInfo* info);

/* The command that the value names, which it then remembers; NULL, without a message, when there is none. */
Kob_Command Kob_GetCommandFromObj(Kob_Interp* interp, Kob_Obj* name);

/* The simple name; and the qualified one, appended to an unshared value. Both are empty for a deleted command. */
const char* Kob_GetCommandName(Kob_Interp* interp, Kob_Command command);
void Kob_GetCommandFullName(Kob_Interp* interp, Kob_Command command, Kob_Obj* value);

/* Move a global command out of the reach of scripts, and back. */
int Kob_HideCommand(Kob_Interp* interp, const char* name, const char* hiddenName);
int Kob_ExposeCommand(Kob_Interp* interp, const char* hiddenName, const char* name);

enum {
    KOB_EVAL_GLOBAL = 0x20000, /* at the global level */
    KOB_EVAL_DIRECT = 0x40000, /* without compiling */
    KOB_EVAL_INVOKE = 0x80000, /* on behalf of another command: looked up globally, and left out of error information */
    KOB_EVAL_NOERR = 0x200000  /* the caller adds the error information and deals with unexpected codes */
};

/* Evaluate a value (which may be fresh), text, strings joined up to a null pointer, or the words of one command. */
int Kob_EvalObjEx(Kob_Interp* interp, Kob_Obj* script, int flags);
int Kob_EvalScript(Kob_Interp* interp, const char* script, Kob_Size numBytes, int flags);
int Kob_EvalStrings(Kob_Interp* interp, ...);
int Kob_EvalObjv(Kob_Interp* interp, Kob_Size objc, Kob_Obj* const objv[], int flags);

/* Lets the next outermost evaluation return break, continue and other codes instead of making errors of them. */
void Kob_AllowExceptions(Kob_Interp* interp);

/* Sets the nesting limit when `depth` is positive; returns the previous one. */
Kob_Size Kob_SetRecursionLimit(Kob_Interp* interp, Kob_Size depth);

/* For NR procedures: push a callback that receives the code of what is started next; start an evaluation. */
typedef int Kob_NRPostProc(void* data[], Kob_Interp* interp, int code);
void Kob_NRAddCallback(Kob_Interp* interp, Kob_NRPostProc* proc, void* data0, void* data1, void* data2, void* data3);
int Kob_NREvalObj(Kob_Interp* interp, Kob_Obj* script, int flags);
int Kob_NREvalObjv(Kob_Interp* interp, Kob_Size objc, Kob_Obj* const objv[], int flags);
int Kob_NREvalObjvWithCommand(Kob_Interp* interp, Kob_Command command, Kob_Size objc, Kob_Obj* const objv[], int flags);

/* Run an NR procedure to completion. */
int Kob_NRCallObjProc(Kob_Interp* interp, Kob_ObjCmdProc* proc, void* clientData, Kob_Size objc, Kob_Obj* const objv[]);
int Kob_NRCallObjProc2(Kob_Interp* interp, Kob_ObjCmdProc2* proc, void* clientData, Kob_Size objc,
                       Kob_Obj* const objv[]);

enum { KOB_CANCEL_UNWIND = 0x100000 /* no `catch` stops the cancellation */ };

/* Makes the evaluation fail at its next safe point. Drops one reference of `message`, which may be NULL or fresh. */
int Kob_CancelEval(Kob_Interp* interp, Kob_Obj* message, void* clientData, int flags);

/* KOB_ERROR when the evaluation is cancelled; the flags are KOB_LEAVE_ERR_MSG and KOB_CANCEL_UNWIND ("only then"). */
int Kob_Canceled(Kob_Interp* interp, int flags);

/* Expressions */

/* On success `*result` holds a reference for the caller, and the interpreter's result is what it was before. */
int Kob_ExprObj(Kob_Interp* interp, Kob_Obj* expression, Kob_Obj** result);

/* The same, converting the value. A double is truncated to make an int. An empty text counts as 0. */
int Kob_ExprIntObj(Kob_Interp* interp, Kob_Obj* expression, int* result);
int Kob_ExprDoubleObj(Kob_Interp* interp, Kob_Obj* expression, double* result);
int Kob_ExprBooleanObj(Kob_Interp* interp, Kob_Obj* expression, int* result);
int Kob_ExprInt(Kob_Interp* interp, const char* expression, int* result);
int Kob_ExprDouble(Kob_Interp* interp, const char* expression, double* result);
int Kob_ExprBoolean(Kob_Interp* interp, const char* expression, int* result);

/* Makes the value the interpreter's result. */
int Kob_ExprString(Kob_Interp* interp, const char* expression);

/* Namespaces and ensembles */

/* How a namespace, command or variable name is looked up. */
#define KOB_GLOBAL_ONLY 0x1            /* from the global namespace, whatever the context */
#define KOB_NAMESPACE_ONLY 0x2         /* from the context alone: not globally as well, and never as a local */
#define KOB_LEAVE_ERR_MSG 0x200        /* a failure leaves a message; without it, none does */
#define KOB_CREATE_NS_IF_MISSING 0x800 /* qualifiers create their namespaces */
#define KOB_FIND_ONLY_NS 0x1000        /* the whole name is a namespace's */
#define KOB_FIND_IF_NOT_SIMPLE 0x2000  /* a failure reports how far the name led */
#define KOB_AVOID_RESOLVERS 0x40000

typedef void Kob_NamespaceDeleteProc(void* clientData);

/* Creates the missing ancestors too. NULL on failure. */
Kob_Namespace* Kob_CreateNamespace(Kob_Interp* interp, const char* name, void* clientData,
                                   Kob_NamespaceDeleteProc* deleteProc);

/* The name goes at once, the contents when no frame runs in it any more. The global namespace is only emptied. */
void Kob_DeleteNamespace(Kob_Namespace* ns);

Kob_Namespace* Kob_GetCurrentNamespace(Kob_Interp* interp);
Kob_Namespace* Kob_GetGlobalNamespace(Kob_Interp* interp);

/* From here to the ensembles, a NULL namespace means the current one. A failed search gives NULL. */
Kob_Namespace* Kob_FindNamespace(Kob_Interp* interp, const char* name, Kob_Namespace* context, int flags);
Kob_Command Kob_FindCommand(Kob_Interp* interp, const char* name, Kob_Namespace* context, int flags);

/* A namespace exports the commands that match its glob patterns; others import them by qualified patterns. */
int Kob_Export(Kob_Interp* interp, Kob_Namespace* ns, const char* pattern, int resetListFirst);
int Kob_AppendExportList(Kob_Interp* interp, Kob_Namespace* ns, Kob_Obj* list);
int Kob_Import(Kob_Interp* interp, Kob_Namespace* ns, const char* pattern, int allowOverwrite);
int Kob_ForgetImport(Kob_Interp* interp, Kob_Namespace* ns, const char* pattern);

/* The command prefix that gets the words of a command which is not found. NULL or an empty list is none. */
Kob_Obj* Kob_GetNamespaceUnknownHandler(Kob_Interp* interp, Kob_Namespace* ns);
int Kob_SetNamespaceUnknownHandler(Kob_Interp* interp, Kob_Namespace* ns, Kob_Obj* handler);

/* Whether an ensemble accepts abbreviated subcommands, and whether calls of it are resolved while compiling. */
enum { KOB_ENSEMBLE_PREFIX = 0x2, KOB_ENSEMBLE_COMPILE = 0x4 };

/* Until it is configured, an ensemble's subcommands are the commands that its namespace exports. */
Kob_Command Kob_CreateEnsemble(Kob_Interp* interp, const char* name, Kob_Namespace* ns, int flags);

/* These two see through imports. */
Kob_Command Kob_FindEnsemble(Kob_Interp* interp, Kob_Obj* name, int flags);
int Kob_IsEnsemble(Kob_Command command);

/* The options of an ensemble. An unset one is NULL; the targets in a map must be fully qualified. */
int Kob_SetEnsembleSubcommandList(Kob_Interp* interp, Kob_Command ensemble, Kob_Obj* subcommands);
int Kob_SetEnsembleParameterList(Kob_Interp* interp, Kob_Command ensemble, Kob_Obj* parameters);
int Kob_SetEnsembleMappingDict(Kob_Interp* interp, Kob_Command ensemble, Kob_Obj* map);
int Kob_SetEnsembleUnknownHandler(Kob_Interp* interp, Kob_Command ensemble, Kob_Obj* handler);
int Kob_SetEnsembleFlags(Kob_Interp* interp, Kob_Command ensemble, int flags);
int Kob_GetEnsembleSubcommandList(Kob_Interp* interp, Kob_Command ensemble, Kob_Obj** subcommands);
int Kob_GetEnsembleParameterList(Kob_Interp* interp, Kob_Command ensemble, Kob_Obj** parameters);
int Kob_GetEnsembleMappingDict(Kob_Interp* interp, Kob_Command ensemble, Kob_Obj** map);
int Kob_GetEnsembleUnknownHandler(Kob_Interp* interp, Kob_Command ensemble, Kob_Obj** handler);
int Kob_GetEnsembleFlags(Kob_Interp* interp, Kob_Command ensemble, int* flags);
int Kob_GetEnsembleNamespace(Kob_Interp* interp, Kob_Command ensemble, Kob_Namespace** ns);

/* The procedure of the proc command. */
int Kob_ProcObjCmd(void* clientData, Kob_Interp* interp, Kob_Size objc, Kob_Obj* const objv[]);

/* Variables and their traces */

/*
 * A variable is named by name1 and, for an array element, name2; or by name1 alone, as "array(element)". The flags are
 * KOB_GLOBAL_ONLY, KOB_NAMESPACE_ONLY and KOB_LEAVE_ERR_MSG, and for writing these two.
 */
#define KOB_APPEND_VALUE 0x4
#define KOB_LIST_ELEMENT 0x8

/* Each returns the variable's value, which is borrowed, or NULL. A fresh value is freed unless it is stored. */
Kob_Obj* Kob_GetVarByObjs(Kob_Interp* interp, Kob_Obj* name1, Kob_Obj* name2, int flags);
Kob_Obj* Kob_GetVarObj(Kob_Interp* interp, const char* name1, const char* name2, int flags);
const char* Kob_GetVar(Kob_Interp* interp, const char* name1, const char* name2, int flags);
Kob_Obj* Kob_SetVarByObjs(Kob_Interp* interp, Kob_Obj* name1, Kob_Obj* name2, Kob_Obj* value, int flags);
Kob_Obj* Kob_SetVarObj(Kob_Interp* interp, const char* name1, const char* name2, Kob_Obj* value, int flags);
const char* Kob_SetVar(Kob_Interp* interp, const char* name1, const char* name2, const char* value, int flags);
int Kob_UnsetVar(Kob_Interp* interp, const char* name1, const char* name2, int flags);

/* Makes localName, looked up as the flags say, stand for a variable of the frame at a level such as "1" or "#0". */
int Kob_UpVar(Kob_Interp* interp, const char* level, const char* name1, const char* name2, const char* localName,
              int flags);

#define KOB_TRACE_READS 0x10
#define KOB_TRACE_WRITES 0x20
#define KOB_TRACE_UNSETS 0x40
#define KOB_TRACE_REMOVED 0x80 /* passed to a trace that goes away after this call */
#define KOB_TRACE_ARRAY 0x800
#define KOB_TRACE_RESULT_DYNAMIC 0x8000 /* the procedure's message comes from Kob_Alloc */
#define KOB_TRACE_RESULT_OBJECT 0x10000 /* it is a value, with a reference */

/* Returns NULL, or a message that makes the access fail. An unset cannot fail, and has happened by then. */
typedef char* Kob_VarTraceProc(void* clientData, Kob_Interp* interp, const char* name1, const char* name2, int flags);

/* The flags give the scope, the operations and the kind of result; removing a trace takes the same ones. */
int Kob_TraceVar(Kob_Interp* interp, const char* name1, const char* name2, int flags, Kob_VarTraceProc* proc,
                 void* clientData);
void Kob_UntraceVar(Kob_Interp* interp, const char* name1, const char* name2, int flags, Kob_VarTraceProc* proc,
                    void* clientData);

/* The client data of the newest trace with that procedure, or of the one after `previous`; NULL at the end. */
void* Kob_VarTraceInfo(Kob_Interp* interp, const char* name1, const char* name2, int flags, Kob_VarTraceProc* proc,
                       void* previous);

/* Adds a failed command, which lies within the script, to the error information. */
void Kob_LogCommandInfo(Kob_Interp* interp, const char* script, const char* command, Kob_Size length);

/* Child interpreters, limits, command traces and linked variables */

/* A path is a list of names, each of a child of the one before. NULL, with a message, on failure. */
Kob_Interp* Kob_CreateChildInterp(Kob_Interp* interp, const char* path, int isSafe);
Kob_Interp* Kob_GetChildInterp(Kob_Interp* interp, const char* path);
Kob_Interp* Kob_GetParentInterp(Kob_Interp* interp);
int Kob_IsSafe(Kob_Interp* interp);

/* Leaves the path of `target` as the result; fails, without a message, unless that is `interp` or descends from it. */
int Kob_GetInterpPath(Kob_Interp* interp, Kob_Interp* target);

/* An alias is a command of `interp` that runs a command of `target` with some leading arguments. */
int Kob_CreateAlias(Kob_Interp* interp, const char* name, Kob_Interp* target, const char* targetName, Kob_Size argc,
                    const char* const argv[]);
int Kob_CreateAliasObj(Kob_Interp* interp, const char* name, Kob_Interp* target, const char* targetName, Kob_Size objc,
                       Kob_Obj* const objv[]);
int Kob_GetAlias(Kob_Interp* interp, const char* name, Kob_Interp** target, const char** targetName, Kob_Size* objc,
                 Kob_Obj*** objv);

enum { KOB_LIMIT_COMMANDS = 1, KOB_LIMIT_TIME = 2 };

/* Ready is the cheap test of whether Check is due. Check fails when a limit is passed and no handler raises it. */
int Kob_LimitReady(Kob_Interp* interp);
int Kob_LimitCheck(Kob_Interp* interp);
int Kob_LimitExceeded(Kob_Interp* interp);

/* A limit has no effect until its type is set. */
void Kob_LimitTypeSet(Kob_Interp* interp, int type);
void Kob_LimitTypeReset(Kob_Interp* interp, int type);
int Kob_LimitTypeEnabled(Kob_Interp* interp, int type);
int Kob_LimitTypeExceeded(Kob_Interp* interp, int type);
void Kob_LimitSetCommands(Kob_Interp* interp, Kob_Size count);
Kob_Size Kob_LimitGetCommands(Kob_Interp* interp);
void Kob_LimitSetTime(Kob_Interp* interp, const Kob_Time* time);
void Kob_LimitGetTime(Kob_Interp* interp, Kob_Time* time);

/* The limit is checked at every so many tests. */
void Kob_LimitSetGranularity(Kob_Interp* interp, int type, int granularity);
int Kob_LimitGetGranularity(Kob_Interp* interp, int type);

/* Handlers run when a limit is reached. `deleteProc` may be NULL, or KOB_DYNAMIC to free the client data. */
typedef void Kob_LimitHandlerProc(void* clientData, Kob_Interp* interp);
void Kob_LimitAddHandler(Kob_Interp* interp, int type, Kob_LimitHandlerProc* proc, void* clientData,
                         Kob_FreeProc* deleteProc);
void Kob_LimitRemoveHandler(Kob_Interp* interp, int type, Kob_LimitHandlerProc* proc, void* clientData);

enum {
    KOB_TRACE_ENTER_EXEC = 0x1,
    KOB_TRACE_LEAVE_EXEC = 0x2,
    KOB_TRACE_RENAME = 0x2000,
    KOB_TRACE_DESTROYED = 0x4000,          /* the command is deleted */
    KOB_ALLOW_INLINE_COMPILATION = 0x20000 /* an interpreter trace need not see the commands that are compiled inline */
};

/* Traces on the renaming and the deletion of one command. Info walks the client data of those that have `proc`. */
typedef void Kob_CommandTraceProc(void* clientData, Kob_Interp* interp, const char* oldName, const char* newName,
                                  int flags);
int Kob_TraceCommand(Kob_Interp* interp, const char* name, int flags, Kob_CommandTraceProc* proc, void* clientData);
void Kob_UntraceCommand(Kob_Interp* interp, const char* name, int flags, Kob_CommandTraceProc* proc, void* clientData);
void* Kob_CommandTraceInfo(Kob_Interp* interp, const char* name, int flags, Kob_CommandTraceProc* proc,
                           void* previousClientData);

/* Traces on every command that runs at nesting level `level` or less (0: at any level). */
typedef struct InterpTrace* Kob_Trace;
typedef int Kob_CmdObjTraceProc(void* clientData, Kob_Interp* interp, Kob_Size level, const char* text,
                                Kob_Command command, Kob_Size objc, Kob_Obj* const objv[]);
typedef void Kob_CmdTraceProc(void* clientData, Kob_Interp* interp, int level, const char* text, Kob_CmdProc* proc,
                              void* commandClientData, int argc, const char* argv[]);
Kob_Trace Kob_CreateObjTrace(Kob_Interp* interp, Kob_Size level, int flags, Kob_CmdObjTraceProc* proc, void* clientData,
                             Kob_FreeProc* deleteProc);
Kob_Trace Kob_CreateObjTrace2(Kob_Interp* interp, Kob_Size level, int flags, Kob_CmdObjTraceProc* proc,
                              void* clientData, Kob_FreeProc* deleteProc);
Kob_Trace Kob_CreateTrace(Kob_Interp* interp, Kob_Size level, Kob_CmdTraceProc* proc, void* clientData);
void Kob_DeleteTrace(Kob_Interp* interp, Kob_Trace trace);

/* What linked memory holds. */
enum {
    KOB_LINK_INT = 1,
    KOB_LINK_DOUBLE = 2,
    KOB_LINK_BOOLEAN = 3, /* an int */
    KOB_LINK_STRING = 4,  /* a char*, NULL or from Kob_Alloc */
    KOB_LINK_WIDE_INT = 5,
    KOB_LINK_CHAR = 6,
    KOB_LINK_UCHAR = 7,
    KOB_LINK_SHORT = 8,
    KOB_LINK_USHORT = 9,
    KOB_LINK_UINT = 10,
    KOB_LINK_FLOAT = 13,
    KOB_LINK_WIDE_UINT = 14,
    KOB_LINK_CHARS = 15,  /* arrays only: text with its NUL */
    KOB_LINK_BINARY = 16, /* arrays only */
    KOB_LINK_READ_ONLY = 0x80
};

/*
 * Tie a global variable to memory. An array reads as a list; with a NULL address the link allocates it. Update makes
 * the variable's write traces see a change that the program has made.
 */
int Kob_LinkVar(Kob_Interp* interp, const char* name, void* address, int type);
int Kob_LinkArray(Kob_Interp* interp, const char* name, void* address, int type, Kob_Size size);
void Kob_UnlinkVar(Kob_Interp* interp, const char* name);
void Kob_UpdateLinkedVar(Kob_Interp* interp, const char* name);

/* Packages, configuration and history */

/* Records that a package is present. Providing another version of it is an error. */
int Kob_PkgProvideEx(Kob_Interp* interp, const char* name, const char* version, const void* clientData);

/*
 * Make a package present, or (Present) only check that it is. The version, which may be NULL, is a minimum within the
 * same major version unless it is exact. They return the version provided, or NULL. `clientDataPtr`, unless NULL, is
 * the address of a pointer that receives the provider's client data.
 */
const char* Kob_PkgRequireEx(Kob_Interp* interp, const char* name, const char* version, int exact, void* clientDataPtr);
const char* Kob_PkgPresentEx(Kob_Interp* interp, const char* name, const char* version, int exact, void* clientDataPtr);

/* The same with requirements as `package require` takes them; the version is the result. */
int Kob_PkgRequireProc(Kob_Interp* interp, const char* name, Kob_Size count, Kob_Obj* const requirements[],
                       void* clientDataPtr);

/* Makes a library that is linked into the program known to `load`, as already attached to `interp` unless NULL. */
typedef int Kob_LibraryInitProc(Kob_Interp* interp);
void Kob_RegisterStaticLibrary(Kob_Interp* interp, const char* prefix, Kob_LibraryInitProc* initProc,
                               Kob_LibraryInitProc* safeInitProc);

/* Creates ::PACKAGE::pkgconfig for a table that ends with a NULL or empty key. The values are in that encoding. */
typedef struct Kob_Config {
    const char* key;
    const char* value;
} Kob_Config;
void Kob_RegisterConfig(Kob_Interp* interp, const char* package, const Kob_Config* table, const char* encoding);

/* Hands a command to `::history add`, then evaluates it. The flags are KOB_EVAL_GLOBAL, or KOB_NO_EVAL. */
#define KOB_NO_EVAL 0x10000
int Kob_RecordAndEvalObj(Kob_Interp* interp, Kob_Obj* command, int flags);
int Kob_RecordAndEval(Kob_Interp* interp, const char* command, int flags);

/* Encodings */

/* Flags of a conversion, to be combined with one profile. */
enum {
    KOB_ENCODING_START = 0x1, /* the first call: the state is reset */
    KOB_ENCODING_END = 0x2,   /* the last call: a character that is cut short is an error, not a reason to wait */
    KOB_ENCODING_NO_TERMINATE = 0x8, /* Kob_ExternalToUtf writes no NUL */
    KOB_ENCODING_CHAR_LIMIT = 0x10   /* on entry, *dstChars is the most characters to produce */
};

/* What becomes of a bad character: it stops the conversion, is taken as well as can be, or is replaced. */
enum {
    KOB_ENCODING_PROFILE_STRICT = 0,
    KOB_ENCODING_PROFILE_KOB8 = 0x1000000,
    KOB_ENCODING_PROFILE_REPLACE = 0x2000000
};
#define KOB_ENCODING_PROFILE_MASK (~0xFFFFFF)

/* Why a conversion stopped early. Its counters then stand in front of the character concerned. */
enum {
    KOB_CONVERT_MULTIBYTE = -1, /* the source ends inside a character */
    KOB_CONVERT_SYNTAX = -2,    /* the source is malformed */
    KOB_CONVERT_UNKNOWN = -3,   /* the target has no such character */
    KOB_CONVERT_NOSPACE = -4    /* the destination is full */
};

typedef int Kob_EncodingState;
typedef int Kob_EncodingConvertProc(void* clientData, const char* src, int srcLen, int flags, Kob_EncodingState* state,
                                    char* dst, int dstLen, int* srcRead, int* dstWrote, int* dstChars);

typedef struct Kob_EncodingType {
    const char* encodingName; /* NULL for an encoding that is not to be registered */
    Kob_EncodingConvertProc* toUtfProc;
    Kob_EncodingConvertProc* fromUtfProc;
    Kob_FreeProc* freeProc;
    void* clientData;
    Kob_Size nullSize; /* the width of the zero that ends external text: 1, 2 or 4 */
} Kob_EncodingType;

/* Each of the first three gives a reference to drop with Kob_FreeEncoding. NULL stands for the system encoding. */
Kob_Encoding Kob_CreateEncoding(const Kob_EncodingType* type);
Kob_Encoding Kob_GetEncoding(Kob_Interp* interp, const char* name);
int Kob_GetEncodingFromObj(Kob_Interp* interp, Kob_Obj* name, Kob_Encoding* encoding);
void Kob_FreeEncoding(Kob_Encoding encoding);
const char* Kob_GetEncodingName(Kob_Encoding encoding);
Kob_Size Kob_GetEncodingNulLength(Kob_Encoding encoding);

/* Leaves the list of all encodings, loaded or not, as the result. */
void Kob_GetEncodingNames(Kob_Interp* interp);

/* The list of directories that hold encoding files. */
Kob_Obj* Kob_GetEncodingSearchPath(void);
int Kob_SetEncodingSearchPath(Kob_Obj* directories);

/* An empty or NULL name selects iso8859-1. The second function initialises `name` with what the user would want. */
int Kob_SetSystemEncoding(Kob_Interp* interp, const char* name);
const char* Kob_GetEncodingNameFromEnvironment(Kob_DString* name);

/*
 * Convert as much as fits, and return KOB_OK or a KOB_CONVERT code. Without a state, the source is the whole text.
 * The counters may be NULL. A character of UTF-8 is only begun while four bytes of room are left.
 */
int Kob_ExternalToUtf(Kob_Interp* interp, Kob_Encoding encoding, const char* src, Kob_Size srcLen, int flags,
                      Kob_EncodingState* state, char* dst, Kob_Size dstLen, int* srcRead, int* dstWrote, int* dstChars);
int Kob_UtfToExternal(Kob_Interp* interp, Kob_Encoding encoding, const char* src, Kob_Size srcLen, int flags,
                      Kob_EncodingState* state, char* dst, Kob_Size dstLen, int* srcRead, int* dstWrote, int* dstChars);

/*
 * Convert a whole text into `ds`, which they initialise. A failure is a KOB_CONVERT code with errno EILSEQ, and either
 * its byte offset in `errorLoc` (-1 after success) or, when that is NULL, a message. The short forms use the profile
 * kob8 and return the text.
 */
int Kob_ExternalToUtfDStringEx(Kob_Interp* interp, Kob_Encoding encoding, const char* src, Kob_Size srcLen, int flags,
                               Kob_DString* ds, Kob_Size* errorLoc);
int Kob_UtfToExternalDStringEx(Kob_Interp* interp, Kob_Encoding encoding, const char* src, Kob_Size srcLen, int flags,
                               Kob_DString* ds, Kob_Size* errorLoc);
char* Kob_ExternalToUtfDString(Kob_Encoding encoding, const char* src, Kob_Size srcLen, Kob_DString* ds);
char* Kob_UtfToExternalDString(Kob_Encoding encoding, const char* src, Kob_Size srcLen, Kob_DString* ds);

/* Initialises the process, chooses the system encoding and works out the program's name. Returns the build string. */
const char* Kob_FindExecutable(const char* argv0);

/* Time, events and the life of the process */

/* Every reading of the time goes through the first hook, and the length of every wait through the second. */
typedef void Kob_GetTimeProc(Kob_Time* time, void* clientData);
typedef void Kob_ScaleTimeProc(Kob_Time* interval, void* clientData);
void Kob_SetTimeProc(Kob_GetTimeProc* getProc, Kob_ScaleTimeProc* scaleProc, void* clientData);
void Kob_QueryTimeProc(Kob_GetTimeProc** getProc, Kob_ScaleTimeProc** scaleProc, void** clientData);
void Kob_GetTime(Kob_Time* time);
void Kob_Sleep(int milliseconds);

/* Which events to serve; none named means all. */
enum {
    KOB_DONT_WAIT = 2,
    KOB_WINDOW_EVENTS = 4,
    KOB_FILE_EVENTS = 8,
    KOB_TIMER_EVENTS = 16,
    KOB_IDLE_EVENTS = 32,
    KOB_ALL_EVENTS = ~KOB_DONT_WAIT
};

/* One step of the event loop, and one queued event: 1 when something was done. */
int Kob_DoOneEvent(int flags);
int Kob_ServiceEvent(int flags);

/* For an event loop that is not ours: Kob_ServiceAll serves all that is ready, unless the mode is NONE. */
enum { KOB_SERVICE_NONE = 0, KOB_SERVICE_ALL = 1 };
int Kob_ServiceAll(void);
int Kob_GetServiceMode(void);
int Kob_SetServiceMode(int mode); /* returns the previous one */

/* The head of a block from Kob_Alloc, which the queue frees once `proc` has returned 1. */
typedef struct Kob_Event Kob_Event;
typedef int Kob_EventProc(Kob_Event* event, int flags);
struct Kob_Event {
    Kob_EventProc* proc;
    Kob_Event* next;
};

/* FRONT is ahead of all but the earlier events that were queued that way. */
enum { KOB_QUEUE_TAIL = 0, KOB_QUEUE_HEAD = 1, KOB_QUEUE_FRONT = 2, KOB_QUEUE_ALERT_IF_EMPTY = 4 };
void Kob_QueueEvent(Kob_Event* event, int position);
void Kob_ThreadQueueEvent(Kob_ThreadId thread, Kob_Event* event, int position);
void Kob_ThreadAlert(Kob_ThreadId thread);

/* Drops every queued event for which the predicate returns 1. */
typedef int Kob_EventDeleteProc(Kob_Event* event, void* clientData);
void Kob_DeleteEvents(Kob_EventDeleteProc* predicate, void* clientData);

/* A source's `setup` runs before each wait, and may shorten it; its `check` runs afterwards, to queue events. */
typedef void Kob_EventSourceProc(void* clientData, int flags);
void Kob_CreateEventSource(Kob_EventSourceProc* setup, Kob_EventSourceProc* check, void* clientData);
void Kob_DeleteEventSource(Kob_EventSourceProc* setup, Kob_EventSourceProc* check, void* clientData);
void Kob_SetMaxBlockTime(const Kob_Time* interval);

/* A descriptor has one handler at most. */
typedef void Kob_FileProc(void* clientData, int mask);
void Kob_CreateFileHandler(int descriptor, int mask, Kob_FileProc* proc, void* clientData);
void Kob_DeleteFileHandler(int descriptor);

/* The notifier, which does the waiting. Each function below calls its hook, or the platform when that is NULL. */
typedef struct Kob_NotifierProcs {
    void (*setTimerProc)(const Kob_Time* interval);
    int (*waitForEventProc)(const Kob_Time* interval);
    void (*createFileHandlerProc)(int descriptor, int mask, Kob_FileProc* proc, void* clientData);
    void (*deleteFileHandlerProc)(int descriptor);
    void* (*initNotifierProc)(void);
    void (*finalizeNotifierProc)(void* clientData);
    void (*alertNotifierProc)(void* clientData);
    void (*serviceModeHookProc)(int mode);
} Kob_NotifierProcs;

void Kob_SetNotifier(const Kob_NotifierProcs* hooks);
void Kob_SetTimer(const Kob_Time* interval);
int Kob_WaitForEvent(const Kob_Time* interval); /* NULL is no limit; -1 when nothing could end the wait */
void* Kob_InitNotifier(void);
void Kob_FinalizeNotifier(void* clientData);
void Kob_AlertNotifier(void* clientData);
void Kob_ServiceModeHook(int mode);

/* Timers and idle callbacks run once. Deleting a timer that has fired, or the token 0, does nothing. */
typedef uint32_t Kob_TimerToken;
typedef void Kob_TimerProc(void* clientData);
typedef void Kob_IdleProc(void* clientData);
Kob_TimerToken Kob_CreateTimerHandler(int milliseconds, Kob_TimerProc* proc, void* clientData);
void Kob_DeleteTimerHandler(Kob_TimerToken token);
void Kob_DoWhenIdle(Kob_IdleProc* proc, void* clientData);
void Kob_CancelIdleCall(Kob_IdleProc* proc, void* clientData);

/* A handler that may be marked at any moment, and then runs at the next safe one. It may change the code. */
typedef struct AsyncHandler* Kob_AsyncHandler;
typedef int Kob_AsyncProc(void* clientData, Kob_Interp* interp, int code);
Kob_AsyncHandler Kob_AsyncCreate(Kob_AsyncProc* proc, void* clientData);
void Kob_AsyncDelete(Kob_AsyncHandler handler);
void Kob_AsyncMark(Kob_AsyncHandler handler);
int Kob_AsyncMarkFromSignal(Kob_AsyncHandler handler); /* returns 1 */
int Kob_AsyncReady(void);
int Kob_AsyncInvoke(Kob_Interp* interp, int code);

/* Queues the result and options of a code other than KOB_OK for the background-error handler, and resets the result. */
void Kob_BackgroundException(Kob_Interp* interp, int code);

/* Brings the process up, the first time, and returns the build string. */
const char* Kob_InitSubsystems(void);
const char* Kob_GetNameOfExecutable(void); /* NULL when it is not known */

/* Exit handlers run newest first: those of the process, then those of the thread. */
typedef void Kob_ExitProc(void* clientData);
void Kob_CreateExitHandler(Kob_ExitProc* proc, void* clientData);
void Kob_DeleteExitHandler(Kob_ExitProc* proc, void* clientData);
void Kob_CreateThreadExitHandler(Kob_ExitProc* proc, void* clientData);
void Kob_DeleteThreadExitHandler(Kob_ExitProc* proc, void* clientData);

/* Kob_Exit runs the handlers and closes the channels, or calls the hook instead. Setting one returns the previous. */
typedef void Kob_ExitHookProc(int status);
Kob_ExitHookProc* Kob_SetExitProc(Kob_ExitHookProc* hook);
KOB_NORETURN void Kob_Exit(int status);

/* Takes everything down and frees it, without ending the process. The runtime cannot be used afterwards. */
void Kob_Finalize(void);
void Kob_FinalizeThread(void);

/* There is one thread, and its identifier is NULL. The rest is here so that code written for threads runs. */
typedef void* Kob_ThreadDataKey;
typedef void* Kob_Mutex;
typedef void* Kob_Condition;
typedef void Kob_ThreadCreateProc(void* clientData);
Kob_ThreadId Kob_GetCurrentThread(void);
void* Kob_GetThreadData(Kob_ThreadDataKey* key, Kob_Size size); /* a block that is zeroed on first use */
int Kob_CreateThread(Kob_ThreadId* id, Kob_ThreadCreateProc* proc, void* clientData, size_t stackSize, int flags);
KOB_NORETURN void Kob_ExitThread(int status);
void Kob_MutexFinalize(Kob_Mutex* mutex);
void Kob_ConditionFinalize(Kob_Condition* condition);
void Kob_SyncNoop1(void);
void Kob_SyncNoop2(void);
void Kob_SyncNoop3(void);
void Kob_SyncNoop4(void);

/* Channels */

enum { KOB_STDIN = 2, KOB_STDOUT = 4, KOB_STDERR = 8 };
enum { KOB_SEEK_START = 0, KOB_SEEK_CURRENT = 1, KOB_SEEK_END = 2 };
enum { KOB_MODE_BLOCKING = 0, KOB_MODE_NONBLOCKING = 1 };
enum { KOB_CHANNEL_THREAD_INSERT = 0, KOB_CHANNEL_THREAD_REMOVE = 1 };
enum { KOB_CHANNEL_VERSION_5 = 5 };

/* These return a count (0 at the end of the input) or a position; or -1, and store an error number. */
typedef int Kob_DriverInputProc(void* instanceData, char* buffer, int count, int* error);
typedef int Kob_DriverOutputProc(void* instanceData, const char* bytes, int count, int* error);
typedef Kob_WideInt Kob_DriverWideSeekProc(void* instanceData, Kob_WideInt offset, int origin, int* error);

/* These return 0 or an error number. Close gets one direction to close, or 0 for the whole device. */
typedef int Kob_DriverClose2Proc(void* instanceData, Kob_Interp* interp, int direction);
typedef int Kob_DriverBlockModeProc(void* instanceData, int mode);
typedef int Kob_DriverTruncateProc(void* instanceData, Kob_WideInt length);
typedef int Kob_DriverFlushProc(void* instanceData);

/* These return a completion code. Without an option name, Get appends all names and values as list elements. */
typedef int Kob_DriverSetOptionProc(void* instanceData, Kob_Interp* interp, const char* option, const char* value);
typedef int Kob_DriverGetOptionProc(void* instanceData, Kob_Interp* interp, const char* option, Kob_DString* ds);
typedef int Kob_DriverGetHandleProc(void* instanceData, int direction, void** handle);

/* Watch names the events to report with Kob_NotifyChannel. A transformation's Handler returns those to pass up. */
typedef void Kob_DriverWatchProc(void* instanceData, int mask);
typedef int Kob_DriverHandlerProc(void* instanceData, int mask);
typedef void Kob_DriverThreadActionProc(void* instanceData, int action);

/* A kind of channel. It needs a name, the version, watchProc, close2Proc, and a procedure for each direction. */
typedef struct Kob_ChannelType {
    const char* typeName;
    int version;
    void* closeProc; /* not used */
    Kob_DriverInputProc* inputProc;
    Kob_DriverOutputProc* outputProc;
    void* seekProc; /* not used */
    Kob_DriverSetOptionProc* setOptionProc;
    Kob_DriverGetOptionProc* getOptionProc;
    Kob_DriverWatchProc* watchProc;
    Kob_DriverGetHandleProc* getHandleProc;
    Kob_DriverClose2Proc* close2Proc;
    Kob_DriverBlockModeProc* blockModeProc;
    Kob_DriverFlushProc* flushProc; /* never called */
    Kob_DriverHandlerProc* handlerProc;
    Kob_DriverWideSeekProc* wideSeekProc;
    Kob_DriverThreadActionProc* threadActionProc;
    Kob_DriverTruncateProc* truncateProc;
} Kob_ChannelType;

const char* Kob_ChannelName(const Kob_ChannelType* type);
int Kob_ChannelVersion(const Kob_ChannelType* type);
Kob_DriverInputProc* Kob_ChannelInputProc(const Kob_ChannelType* type);
Kob_DriverOutputProc* Kob_ChannelOutputProc(const Kob_ChannelType* type);
Kob_DriverSetOptionProc* Kob_ChannelSetOptionProc(const Kob_ChannelType* type);
Kob_DriverGetOptionProc* Kob_ChannelGetOptionProc(const Kob_ChannelType* type);
Kob_DriverWatchProc* Kob_ChannelWatchProc(const Kob_ChannelType* type);
Kob_DriverGetHandleProc* Kob_ChannelGetHandleProc(const Kob_ChannelType* type);
Kob_DriverClose2Proc* Kob_ChannelClose2Proc(const Kob_ChannelType* type);
Kob_DriverBlockModeProc* Kob_ChannelBlockModeProc(const Kob_ChannelType* type);
Kob_DriverFlushProc* Kob_ChannelFlushProc(const Kob_ChannelType* type);
Kob_DriverHandlerProc* Kob_ChannelHandlerProc(const Kob_ChannelType* type);
Kob_DriverWideSeekProc* Kob_ChannelWideSeekProc(const Kob_ChannelType* type);
Kob_DriverThreadActionProc* Kob_ChannelThreadActionProc(const Kob_ChannelType* type);
Kob_DriverTruncateProc* Kob_ChannelTruncateProc(const Kob_ChannelType* type);

/* The mode is KOB_READABLE, KOB_WRITABLE or both. The new channel takes the place of a closed standard channel. */
Kob_Channel Kob_CreateChannel(const Kob_ChannelType* type, const char* name, void* instanceData, int mode);

/* A channel on an open descriptor, which is cast to a pointer here and wherever a handle is meant. */
Kob_Channel Kob_MakeFileChannel(void* descriptor, int mode);

const char* Kob_GetChannelName(Kob_Channel channel);
const Kob_ChannelType* Kob_GetChannelType(Kob_Channel channel);
void* Kob_GetChannelInstanceData(Kob_Channel channel);
int Kob_GetChannelMode(Kob_Channel channel);
Kob_ThreadId Kob_GetChannelThread(Kob_Channel channel);
int Kob_GetChannelHandle(Kob_Channel channel, int direction, void** handle);

/* Stores a new FILE* on the descriptor of the channel with that name. */
int Kob_GetOpenFile(Kob_Interp* interp, const char* name, int forWriting, int checkUsage, void** stream);

/*
 * A channel counts the interpreters that know it by name; a NULL interpreter only counts. Unregister closes it when
 * the count reaches 0; Detach never does, and refuses a standard channel.
 */
void Kob_RegisterChannel(Kob_Interp* interp, Kob_Channel channel);
int Kob_UnregisterChannel(Kob_Interp* interp, Kob_Channel channel);
int Kob_DetachChannel(Kob_Interp* interp, Kob_Channel channel);
int Kob_IsChannelRegistered(Kob_Interp* interp, Kob_Channel channel);
int Kob_IsChannelShared(Kob_Channel channel);
int Kob_IsChannelExisting(const char* name);

/* NULL, with a message, when the interpreter has no such channel. `mode` may be NULL. */
Kob_Channel Kob_GetChannel(Kob_Interp* interp, const char* name, int* mode);

/* Leave the list of the interpreter's channels, or of those that match a glob pattern, as the result. */
int Kob_GetChannelNames(Kob_Interp* interp);
int Kob_GetChannelNamesEx(Kob_Interp* interp, const char* pattern);

/* The kind is KOB_STDIN, KOB_STDOUT or KOB_STDERR. The channel is NULL when there is none. */
Kob_Channel Kob_GetStdChannel(int kind);
void Kob_SetStdChannel(Kob_Channel channel, int kind);
int Kob_IsStandardChannel(Kob_Channel channel);

/*
 * Reading and writing return a count, or -1 and set errno. Text goes through the encoding and bytes do not; line ends
 * are translated in both. The Raw forms are for a transformation to reach the layer below it, and bypass everything.
 */
Kob_Size Kob_WriteChars(Kob_Channel channel, const char* text, Kob_Size length);
Kob_Size Kob_WriteObj(Kob_Channel channel, Kob_Obj* text);
Kob_Size Kob_Write(Kob_Channel channel, const char* bytes, Kob_Size length);
Kob_Size Kob_WriteRaw(Kob_Channel channel, const char* bytes, Kob_Size length);
Kob_Size Kob_ReadChars(Kob_Channel channel, Kob_Obj* text, Kob_Size count, int append); /* -1: all there is */
Kob_Size Kob_Read(Kob_Channel channel, char* buffer, Kob_Size count);
Kob_Size Kob_ReadRaw(Kob_Channel channel, char* buffer, Kob_Size count);
Kob_Size Kob_Ungets(Kob_Channel channel, const char* bytes, Kob_Size length, int atEnd);
int Kob_Flush(Kob_Channel channel);

/* Append one line without its end. After -1, Kob_Eof and Kob_InputBlocked tell whether it was an error. */
Kob_Size Kob_GetsObj(Kob_Channel channel, Kob_Obj* line);
Kob_Size Kob_Gets(Kob_Channel channel, Kob_DString* line);
int Kob_Eof(Kob_Channel channel);
int Kob_InputBlocked(Kob_Channel channel);

/* Bytes that wait in the buffers; for ChannelBuffered, those read ahead before a layer was stacked on this one. */
int Kob_InputBuffered(Kob_Channel channel);
int Kob_OutputBuffered(Kob_Channel channel);
int Kob_ChannelBuffered(Kob_Channel channel);

/* The position in bytes, or -1; and a completion code. Failures set errno. */
Kob_WideInt Kob_Seek(Kob_Channel channel, Kob_WideInt offset, int origin);
Kob_WideInt Kob_Tell(Kob_Channel channel);
int Kob_TruncateChannel(Kob_Channel channel, Kob_WideInt length);

/* The options of fconfigure. Get appends one value, or for a NULL name all names and values. */
int Kob_SetChannelOption(Kob_Interp* interp, Kob_Channel channel, const char* option, const char* value);
int Kob_GetChannelOption(Kob_Interp* interp, Kob_Channel channel, const char* option, Kob_DString* ds);
void Kob_SetChannelBufferSize(Kob_Channel channel, Kob_Size size);
Kob_Size Kob_GetChannelBufferSize(Kob_Channel channel);
int Kob_RemoveChannelMode(Kob_Interp* interp, Kob_Channel channel, int direction);

/* A driver's answer to an option that it does not know. Its own, if any, are listed without their dashes. */
int Kob_BadChannelOption(Kob_Interp* interp, const char* option, const char* driverOptions);

/* Close a channel that no interpreter holds; CloseEx with a direction closes only that side, of any channel. */
int Kob_Close(Kob_Interp* interp, Kob_Channel channel);
int Kob_CloseEx(Kob_Interp* interp, Kob_Channel channel, int direction);

/* Close handlers run newest first, before the device is closed. */
typedef void Kob_CloseProc(void* clientData);
void Kob_CreateCloseHandler(Kob_Channel channel, Kob_CloseProc* proc, void* clientData);
void Kob_DeleteCloseHandler(Kob_Channel channel, Kob_CloseProc* proc, void* clientData);

/* Creating a handler again replaces its mask. Clear also ends the channel's event scripts and copies. */
typedef void Kob_ChannelProc(void* clientData, int mask);
void Kob_CreateChannelHandler(Kob_Channel channel, int mask, Kob_ChannelProc* proc, void* clientData);
void Kob_DeleteChannelHandler(Kob_Channel channel, Kob_ChannelProc* proc, void* clientData);
void Kob_ClearChannelHandlers(Kob_Channel channel);
void Kob_NotifyChannel(Kob_Channel channel, int mask);

/* A transformation is a layer on top of a channel. Stack returns the new layer, or NULL; Unstack closes the top one. */
Kob_Channel Kob_StackChannel(Kob_Interp* interp, const Kob_ChannelType* type, void* instanceData, int mode,
                             Kob_Channel channel);
int Kob_UnstackChannel(Kob_Interp* interp, Kob_Channel channel);
Kob_Channel Kob_GetStackedChannel(Kob_Channel layer); /* the one below, or NULL */
Kob_Channel Kob_GetTopChannel(Kob_Channel channel);

/*
 * A failing driver may leave a message for the script to see in place of the error number: a list of return options
 * and then the text. NULL clears it. Get takes it away, and gives the caller its reference.
 */
void Kob_SetChannelError(Kob_Channel channel, Kob_Obj* message);
void Kob_GetChannelError(Kob_Channel channel, Kob_Obj** message);
void Kob_SetChannelErrorInterp(Kob_Interp* interp, Kob_Obj* message);
void Kob_GetChannelErrorInterp(Kob_Interp* interp, Kob_Obj** message);

/* Sockets and child programs */

/* Each of these returns a channel that is not registered yet, or NULL. A NULL local address is any. */
Kob_Channel Kob_OpenTcpClient(Kob_Interp* interp, int port, const char* host, const char* localAddress, int localPort,
                              int async);
Kob_Channel Kob_MakeTcpClientChannel(void* descriptor);

/* The port is a number or the name of a service; a negative backlog is the default one. */
enum { KOB_TCPSERVER_REUSEADDR = 1, KOB_TCPSERVER_REUSEPORT = 2 };
typedef void Kob_TcpAcceptProc(void* clientData, Kob_Channel channel, const char* address, int port);
Kob_Channel Kob_OpenTcpServer(Kob_Interp* interp, const char* port, const char* localAddress, int flags, int backlog,
                              Kob_TcpAcceptProc* acceptProc, void* clientData);
Kob_Channel Kob_OpenTcpServerByPort(Kob_Interp* interp, int port, const char* localAddress,
                                    Kob_TcpAcceptProc* acceptProc, void* clientData);

/* Empty when the machine has no name. */
const char* Kob_GetHostName(void);

/* Makes and registers the two ends of a pipe. The flags are not used. */
int Kob_CreatePipe(Kob_Interp* interp, Kob_Channel* readEnd, Kob_Channel* writeEnd, int flags);

/*
 * Starts a pipeline. The flags name the standard streams that belong to the channel; with KOB_ENFORCE_MODE the words
 * may not redirect its input or output. On DOS no process can be started, so this ends in an error.
 */
enum { KOB_ENFORCE_MODE = 16 };
Kob_Channel Kob_OpenCommandChannel(Kob_Interp* interp, Kob_Size argc, const char* const argv[], int flags);

/* Nobody waits for a detached child; Reap collects those that have ended. */
typedef int32_t Kob_Pid;
void Kob_DetachPids(Kob_Size count, const Kob_Pid pids[]);
void Kob_ReapDetachedProcs(void);

/* Error numbers and the environment */

/* Error and signal numbers are those of DOS on every host. Drivers and filesystems report these, never <errno.h>'s. */
/* clang-format off */
enum {
    KOB_EDOM = 1, KOB_ERANGE = 2, KOB_E2BIG = 3, KOB_EACCES = 4, KOB_EAGAIN = 5, KOB_EBADF = 6, KOB_EBUSY = 7,
    KOB_ECHILD = 8, KOB_EDEADLK = 9, KOB_EEXIST = 10, KOB_EFAULT = 11, KOB_EFBIG = 12, KOB_EINTR = 13, KOB_EINVAL = 14,
    KOB_EIO = 15, KOB_EISDIR = 16, KOB_EMFILE = 17, KOB_EMLINK = 18, KOB_ENAMETOOLONG = 19, KOB_ENFILE = 20,
    KOB_ENODEV = 21, KOB_ENOENT = 22, KOB_ENOEXEC = 23, KOB_ENOLCK = 24, KOB_ENOMEM = 25, KOB_ENOSPC = 26,
    KOB_ENOSYS = 27, KOB_ENOTDIR = 28, KOB_ENOTEMPTY = 29, KOB_ENOTTY = 30, KOB_ENXIO = 31, KOB_EPERM = 32,
    KOB_EPIPE = 33, KOB_EROFS = 34, KOB_ESPIPE = 35, KOB_ESRCH = 36, KOB_EXDEV = 37, KOB_ENMFILE = 38, KOB_ELOOP = 39,
    KOB_EOVERFLOW = 40, KOB_EILSEQ = 41, KOB_EWOULDBLOCK = 42, KOB_EINPROGRESS = 43, KOB_EALREADY = 44,
    KOB_ENOTSOCK = 45, KOB_EDESTADDRREQ = 46, KOB_EMSGSIZE = 47, KOB_EPROTOTYPE = 48, KOB_ENOPROTOOPT = 49,
    KOB_EPROTONOSUPPORT = 50, KOB_ESOCKTNOSUPPORT = 51, KOB_EOPNOTSUPP = 52, KOB_EPFNOSUPPORT = 53,
    KOB_EAFNOSUPPORT = 54, KOB_EADDRINUSE = 55, KOB_EADDRNOTAVAIL = 56, KOB_ENETDOWN = 57, KOB_ENETUNREACH = 58,
    KOB_ENETRESET = 59, KOB_ECONNABORTED = 60, KOB_ECONNRESET = 61, KOB_ENOBUFS = 62, KOB_EISCONN = 63,
    KOB_ENOTCONN = 64, KOB_ESHUTDOWN = 65, KOB_ETIMEDOUT = 66, KOB_ECONNREFUSED = 67, KOB_EHOSTDOWN = 68,
    KOB_EHOSTUNREACH = 69, KOB_ESTALE = 70, KOB_EREMOTE = 71, KOB_EBADRPC = 72, KOB_ERPCMISMATCH = 73,
    KOB_EPROGUNAVAIL = 74, KOB_EPROGMISMATCH = 75, KOB_EPROCUNAVAIL = 76, KOB_EDEADLOCK = 85, KOB_ETXTBSY = 88,
    KOB_ENOTBLK = 89, KOB_EUCLEAN = 90, KOB_ETOOMANYREFS = 91, KOB_EPROCLIM = 92, KOB_EUSERS = 93, KOB_EDQUOT = 94,
    KOB_ENOTSUP = 524
};
enum {
    KOB_SIGABRT = 288, KOB_SIGFPE, KOB_SIGILL, KOB_SIGSEGV, KOB_SIGTERM, KOB_SIGALRM, KOB_SIGHUP, KOB_SIGINT,
    KOB_SIGKILL, KOB_SIGPIPE, KOB_SIGQUIT, KOB_SIGUSR1, KOB_SIGUSR2, KOB_SIGTRAP = 302, KOB_SIGPROF = 304
};
/* clang-format on */

/* The number of the last failure: what "errno" means in this interface. */
int Kob_GetErrno(void);
void Kob_SetErrno(int error);

/* Names and descriptions. Kob_PosixError describes errno and sets the error code {POSIX name description}. */
const char* Kob_ErrnoId(void);
const char* Kob_ErrnoMsg(int error);
const char* Kob_SignalId(int signal);
const char* Kob_SignalMsg(int signal);
const char* Kob_PosixError(Kob_Interp* interp);

/* Sets a variable of the environment from "name=value" in the system encoding. Returns 0. */
int Kob_PutEnv(const char* assignment);

/* Paths and filesystems */

typedef enum Kob_PathType { KOB_PATH_ABSOLUTE, KOB_PATH_RELATIVE, KOB_PATH_VOLUME_RELATIVE } Kob_PathType;

enum {
    KOB_O_RDONLY = 0,
    KOB_O_WRONLY = 1,
    KOB_O_RDWR = 2,
    KOB_O_ACCMODE = 3,
    KOB_O_CREAT = 0x100,
    KOB_O_EXCL = 0x200,
    KOB_O_NOCTTY = 0x400,
    KOB_O_TRUNC = 0x800,
    KOB_O_APPEND = 0x1000,
    KOB_O_NONBLOCK = 0x2000
};
enum { KOB_F_OK = 1, KOB_R_OK = 2, KOB_W_OK = 4, KOB_X_OK = 8 };
enum { KOB_CREATE_SYMBOLIC_LINK = 1, KOB_CREATE_HARD_LINK = 2 };

/* The type bits of a file's mode. */
enum {
    KOB_S_IFMT = 0xF000,
    KOB_S_IFREG = 0,
    KOB_S_IFBLK = 0x1000,
    KOB_S_IFCHR = 0x2000,
    KOB_S_IFDIR = 0x3000,
    KOB_S_IFIFO = 0x4000,
    KOB_S_IFLNK = 0x8000
};

typedef struct Kob_StatBuf {
    Kob_WideInt device, inode, deviceType;
    uint32_t mode, linkCount, userId, groupId;
    Kob_WideInt size, accessTime, modificationTime, changeTime;
} Kob_StatBuf;

typedef struct Kob_FileTimes {
    Kob_WideInt accessTime, modificationTime;
} Kob_FileTimes;

/* The buffer is freed with Kob_Free. */
Kob_StatBuf* Kob_AllocStatBuf(void);
Kob_WideInt Kob_GetFSDeviceFromStat(const Kob_StatBuf* status);
Kob_WideInt Kob_GetFSInodeFromStat(const Kob_StatBuf* status);
Kob_WideInt Kob_GetDeviceTypeFromStat(const Kob_StatBuf* status);
uint32_t Kob_GetModeFromStat(const Kob_StatBuf* status);
uint32_t Kob_GetLinkCountFromStat(const Kob_StatBuf* status);
uint32_t Kob_GetUserIdFromStat(const Kob_StatBuf* status);
uint32_t Kob_GetGroupIdFromStat(const Kob_StatBuf* status);
Kob_WideInt Kob_GetAccessTimeFromStat(const Kob_StatBuf* status);
Kob_WideInt Kob_GetModificationTimeFromStat(const Kob_StatBuf* status);
Kob_WideInt Kob_GetChangeTimeFromStat(const Kob_StatBuf* status);
Kob_WideInt Kob_GetSizeFromStat(const Kob_StatBuf* status);
Kob_WideUInt Kob_GetBlocksFromStat(const Kob_StatBuf* status);
uint32_t Kob_GetBlockSizeFromStat(const Kob_StatBuf* status);

enum {
    KOB_GLOB_TYPE_BLOCK = 0x1,
    KOB_GLOB_TYPE_CHAR = 0x2,
    KOB_GLOB_TYPE_DIR = 0x4,
    KOB_GLOB_TYPE_PIPE = 0x8,
    KOB_GLOB_TYPE_FILE = 0x10,
    KOB_GLOB_TYPE_LINK = 0x20,
    KOB_GLOB_TYPE_SOCK = 0x40,
    KOB_GLOB_TYPE_MOUNT = 0x80
};
enum {
    KOB_GLOB_PERM_RONLY = 0x1,
    KOB_GLOB_PERM_HIDDEN = 0x2,
    KOB_GLOB_PERM_R = 0x4,
    KOB_GLOB_PERM_W = 0x8,
    KOB_GLOB_PERM_X = 0x10
};

/* A match must have one of the types (when any is given) and all of the permissions. */
typedef struct Kob_GlobTypeData {
    int type;
    int perm;
    Kob_Obj* macType;
    Kob_Obj* macCreator;
} Kob_GlobTypeData;

/* A loaded library. Its unloadFile procedure frees the handle too. */
typedef struct Kob_LoadedLibrary* Kob_LoadHandle;
typedef void Kob_FSUnloadFileProc(Kob_LoadHandle handle);
struct Kob_LoadedLibrary {
    void* clientData;
    void* (*findSymbol)(Kob_Interp* interp, Kob_LoadHandle handle, const char* name);
    Kob_FSUnloadFileProc* unloadFile;
};

enum { KOB_FILESYSTEM_VERSION_1 = 1, KOB_FILESYSTEM_VERSION_2 = 2 };

/*
 * A filesystem. Any procedure may be NULL; each has the contract of the Kob_FS function that calls it. A "rep" is
 * whatever the filesystem wants a path value to remember.
 */
typedef struct Kob_Filesystem {
    const char* typeName;
    Kob_Size structureLength;
    int version;
    int (*pathInFilesystemProc)(Kob_Obj* path, void** rep); /* -1 disowns the path */
    void* (*dupInternalRepProc)(void* rep);
    void (*freeInternalRepProc)(void* rep);
    Kob_Obj* (*internalToNormalizedProc)(void* rep);
    void* (*createInternalRepProc)(Kob_Obj* path);
    /* May rewrite the unshared path from the checkpoint on. Returns how many bytes are now in their unique form. */
    int (*normalizePathProc)(Kob_Interp* interp, Kob_Obj* path, int checkpoint);
    Kob_Obj* (*filesystemPathTypeProc)(Kob_Obj* path);
    Kob_Obj* (*filesystemSeparatorProc)(Kob_Obj* path);
    int (*statProc)(Kob_Obj* path, Kob_StatBuf* status);
    int (*accessProc)(Kob_Obj* path, int mode);
    Kob_Channel (*openFileChannelProc)(Kob_Interp* interp, Kob_Obj* path, int openFlags, int permissions);
    int (*matchInDirectoryProc)(Kob_Interp* interp, Kob_Obj* matches, Kob_Obj* directory, const char* pattern,
                                const Kob_GlobTypeData* types);
    int (*utimeProc)(Kob_Obj* path, const Kob_FileTimes* times);
    Kob_Obj* (*linkProc)(Kob_Obj* path, Kob_Obj* target, int action);
    Kob_Obj* (*listVolumesProc)(void); /* with a reference for the caller */
    const char* const* (*fileAttrStringsProc)(Kob_Obj* path, Kob_Obj** list);
    int (*fileAttrsGetProc)(Kob_Interp* interp, int index, Kob_Obj* path, Kob_Obj** value);
    int (*fileAttrsSetProc)(Kob_Interp* interp, int index, Kob_Obj* path, Kob_Obj* value);
    int (*createDirectoryProc)(Kob_Obj* path);
    int (*removeDirectoryProc)(Kob_Obj* path, int recursive, Kob_Obj** errorPath);
    int (*deleteFileProc)(Kob_Obj* path);
    int (*copyFileProc)(Kob_Obj* source, Kob_Obj* target); /* -1 from these three: "not something I can do" */
    int (*renameFileProc)(Kob_Obj* source, Kob_Obj* target);
    int (*copyDirectoryProc)(Kob_Obj* source, Kob_Obj* target, Kob_Obj** errorPath);
    int (*lstatProc)(Kob_Obj* path, Kob_StatBuf* status);
    int (*loadFileProc)(Kob_Interp* interp, Kob_Obj* path, Kob_LoadHandle* handle, Kob_FSUnloadFileProc** unloadProc,
                        int flags);
    /*
     * Version 1 gets the interpreter and returns a path value. Version 2 gets the rep of the last known directory, or
     * NULL, and returns that same rep when it is still right, else a new one.
     */
    void* (*getCwdProc)(void* argument);
    int (*chdirProc)(Kob_Obj* path);
} Kob_Filesystem;

/* The newest filesystem is asked first. After Kob_FSMountsChanged every path value looks for its owner again. */
int Kob_FSRegister(void* clientData, const Kob_Filesystem* filesystem);
int Kob_FSUnregister(const Kob_Filesystem* filesystem);
void* Kob_FSData(const Kob_Filesystem* filesystem);
void Kob_FSMountsChanged(const Kob_Filesystem* filesystem);

/* The caller of any function that takes a path holds a reference to it. The empty path has no owner. */
const Kob_Filesystem* Kob_FSGetFileSystemForPath(Kob_Obj* path);
Kob_Obj* Kob_FSFileSystemInfo(Kob_Obj* path);
Kob_Obj* Kob_FSPathSeparator(Kob_Obj* path);
Kob_Obj* Kob_FSListVolumes(void);

/* The forms of a path, or NULL. They belong to the path value, but for the translated ones, which are the caller's. */
int Kob_FSConvertToPathType(Kob_Interp* interp, Kob_Obj* path);
Kob_Obj* Kob_FSGetTranslatedPath(Kob_Interp* interp, Kob_Obj* path);
char* Kob_FSGetTranslatedStringPath(Kob_Interp* interp, Kob_Obj* path);
Kob_Obj* Kob_FSGetNormalizedPath(Kob_Interp* interp, Kob_Obj* path);
void* Kob_FSGetInternalRep(Kob_Obj* path, const Kob_Filesystem* filesystem);
const char* Kob_FSGetNativePath(Kob_Obj* path);
Kob_Obj* Kob_FSNewNativePath(const Kob_Filesystem* filesystem, void* rep);
int Kob_FSEqualPaths(Kob_Obj* first, Kob_Obj* second);

/* A join returns a new value or one of those joined. Kob_FSJoinPath takes the whole list when `count` is negative. */
Kob_PathType Kob_FSGetPathType(Kob_Obj* path);
Kob_Obj* Kob_FSSplitPath(Kob_Obj* path, Kob_Size* count);
Kob_Obj* Kob_FSJoinPath(Kob_Obj* list, Kob_Size count);
Kob_Obj* Kob_FSJoinToPath(Kob_Obj* base, Kob_Size objc, Kob_Obj* const objv[]);

/* These return 0, or else set errno (EXDEV: not within one filesystem). An `errorPath` comes with a reference. */
int Kob_FSStat(Kob_Obj* path, Kob_StatBuf* status);
int Kob_FSLstat(Kob_Obj* path, Kob_StatBuf* status);
int Kob_FSAccess(Kob_Obj* path, int mode);
int Kob_FSUtime(Kob_Obj* path, const Kob_FileTimes* times);
int Kob_FSChdir(Kob_Obj* path);
int Kob_FSCreateDirectory(Kob_Obj* path);
int Kob_FSDeleteFile(Kob_Obj* path);
int Kob_FSRemoveDirectory(Kob_Obj* path, int recursive, Kob_Obj** errorPath);
int Kob_FSRenameFile(Kob_Obj* source, Kob_Obj* target);
int Kob_FSCopyFile(Kob_Obj* source, Kob_Obj* target);
int Kob_FSCopyDirectory(Kob_Obj* source, Kob_Obj* target, Kob_Obj** errorPath);

/* Without a target, reads the link and returns a reference; with one, makes the link and returns the target. */
Kob_Obj* Kob_FSLink(Kob_Obj* path, Kob_Obj* target, int action);

/* The current directory, with a reference for the caller, or NULL. */
Kob_Obj* Kob_FSGetCwd(Kob_Interp* interp);

/* The names of a file's attributes come as a table or, when that is NULL, in `list`. */
const char* const* Kob_FSFileAttrStrings(Kob_Obj* path, Kob_Obj** list);
int Kob_FSFileAttrsGet(Kob_Interp* interp, int index, Kob_Obj* path, Kob_Obj** value);
int Kob_FSFileAttrsSet(Kob_Interp* interp, int index, Kob_Obj* path, Kob_Obj* value);

/* Appends to `matches` the entries of a directory (NULL: the current one); without a pattern, the path if it passes. */
int Kob_FSMatchInDirectory(Kob_Interp* interp, Kob_Obj* matches, Kob_Obj* directory, const char* pattern,
                           const Kob_GlobTypeData* types);

/* The mode is written as for the open command. A script file is UTF-8 unless an encoding is named. */
Kob_Channel Kob_FSOpenFileChannel(Kob_Interp* interp, Kob_Obj* path, const char* mode, int permissions);
int Kob_FSEvalFile(Kob_Interp* interp, Kob_Obj* path);
int Kob_FSEvalFileEx(Kob_Interp* interp, Kob_Obj* path, const char* encodingName);

/* Loads a library and finds each of the NULL-terminated `symbols`, which may be NULL. The native filesystem cannot. */
int Kob_FSLoadFile(Kob_Interp* interp, Kob_Obj* path, const char* const symbols[], int flags, void* addresses[],
                   Kob_LoadHandle* handle);
int Kob_FSLoadFileTwoSymbols(Kob_Interp* interp, Kob_Obj* path, const char* firstName, const char* secondName,
                             void** first, void** second, Kob_LoadHandle* handle);
void* Kob_FindSymbol(Kob_Interp* interp, Kob_LoadHandle handle, const char* name);
int Kob_FSUnloadFile(Kob_Interp* interp, Kob_LoadHandle handle);

/* The same on plain strings. Kob_JoinPath appends to `ds`, the others initialise it; `argv` is one block to free. */
Kob_PathType Kob_GetPathType(const char* path);
void Kob_SplitPath(const char* path, Kob_Size* argc, const char*** argv);
char* Kob_JoinPath(Kob_Size argc, const char* const* argv, Kob_DString* ds);
char* Kob_TranslateFileName(Kob_Interp* interp, const char* path, Kob_DString* ds); /* with backslashes */
char* Kob_GetCwd(Kob_Interp* interp, Kob_DString* ds);
int Kob_Chdir(const char* path);
int Kob_Access(const char* path, int mode);
int Kob_Stat(const char* path, Kob_StatBuf* status);
Kob_Channel Kob_OpenFileChannel(Kob_Interp* interp, const char* path, const char* mode, int permissions);
int Kob_EvalFile(Kob_Interp* interp, const char* path);

/* Archives and compression are not built in: these fail, or do nothing. */
typedef struct Kob_ZlibStreamRecord* Kob_ZlibStream;
const char* Kob_ZipfsAppHook(int* argc, char*** argv);
int Kob_ZipfsMount(Kob_Interp* interp, const char* archive, const char* mountPoint, const char* password);
int Kob_ZipfsMountBuffer(Kob_Interp* interp, const void* data, size_t size, const char* mountPoint, int copy);
int Kob_ZipfsUnmount(Kob_Interp* interp, const char* mountPoint);
Kob_Obj* Kob_ZipfsLibraryPath(void);
int Kob_ZlibDeflate(Kob_Interp* interp, int format, Kob_Obj* data, int level, Kob_Obj* header);
int Kob_ZlibInflate(Kob_Interp* interp, int format, Kob_Obj* data, Kob_Size bufferSize, Kob_Obj* header);
uint32_t Kob_ZlibCRC32(uint32_t checksum, const unsigned char* bytes, Kob_Size length);
uint32_t Kob_ZlibAdler32(uint32_t checksum, const unsigned char* bytes, Kob_Size length);
int Kob_ZlibStreamInit(Kob_Interp* interp, int mode, int format, int level, Kob_Obj* options, Kob_ZlibStream* stream);
Kob_Obj* Kob_ZlibStreamGetCommandName(Kob_ZlibStream stream);
int Kob_ZlibStreamEof(Kob_ZlibStream stream);
int Kob_ZlibStreamChecksum(Kob_ZlibStream stream);
int Kob_ZlibStreamPut(Kob_ZlibStream stream, Kob_Obj* data, int flush);
int Kob_ZlibStreamGet(Kob_ZlibStream stream, Kob_Obj* data, Kob_Size count);
int Kob_ZlibStreamClose(Kob_ZlibStream stream);
int Kob_ZlibStreamReset(Kob_ZlibStream stream);
void Kob_ZlibStreamSetCompressionDictionary(Kob_ZlibStream stream, Kob_Obj* dictionary);

/* Objects and classes */

typedef struct Object* Kob_Object;
typedef struct Class* Kob_Class;
typedef struct Method* Kob_Method;
typedef struct CallContext* Kob_ObjectContext;

enum { KOB_OO_METHOD_VERSION_1 = 1, KOB_OO_METHOD_VERSION_2 = 2, KOB_OO_METADATA_VERSION_1 = 1 };

/* Who may call a method: anyone; only `my`; the object and its own class; only the methods of its declarer. */
enum {
    KOB_OO_METHOD_PUBLIC = 0x1,
    KOB_OO_METHOD_UNEXPORTED = 0,
    KOB_OO_METHOD_LOCAL = 0x2,
    KOB_OO_METHOD_PRIVATE = 0x20
};

typedef int Kob_MethodCallProc(void* clientData, Kob_Interp* interp, Kob_ObjectContext context, Kob_Size objc,
                               Kob_Obj* const objv[]);
typedef int Kob_CloneProc(Kob_Interp* interp, void* original, void** copy);

/* A kind of method. Without a cloneProc, the methods of a copied object share their client data. */
typedef struct Kob_MethodType {
    int version;
    const char* name;
    Kob_MethodCallProc* callProc;
    Kob_FreeProc* deleteProc;
    Kob_CloneProc* cloneProc;
} Kob_MethodType;

/* A kind of data that an extension attaches to objects or classes; the record's address is the key. */
typedef struct Kob_MetadataType {
    int version;
    const char* name;
    Kob_FreeProc* deleteProc;
    Kob_CloneProc* cloneProc;
} Kob_MetadataType;

/* May change the (unshared) method name of a call and the class to start from; KOB_BREAK leaves the name as it is. */
typedef int Kob_MethodNameMapper(Kob_Interp* interp, Kob_Object object, Kob_Class* startClass, Kob_Obj* methodName);

/*
 * Makes an object, or returns NULL with an error. NULL names are chosen automatically. The constructor gets the words
 * after the first `skip`, and is not run when objc is -1.
 */
Kob_Object Kob_NewObjectInstance(Kob_Interp* interp, Kob_Class cls, const char* name, const char* namespaceName,
                                 Kob_Size objc, Kob_Obj* const objv[], Kob_Size skip);
Kob_Object Kob_CopyObjectInstance(Kob_Interp* interp, Kob_Object source, const char* name, const char* namespaceName);
Kob_Object Kob_GetObjectFromObj(Kob_Interp* interp, Kob_Obj* name);
int Kob_ObjectDeleted(Kob_Object object);

/* Names are fully qualified and belong to the object. Kob_GetObjectAsClass is NULL for a plain object. */
Kob_Obj* Kob_GetObjectName(Kob_Interp* interp, Kob_Object object);
Kob_Obj* Kob_ClassNameOfObject(Kob_Interp* interp, Kob_Object object);
Kob_Namespace* Kob_GetObjectNamespace(Kob_Object object);
Kob_Command Kob_GetObjectCommand(Kob_Object object);
Kob_Class Kob_GetObjectAsClass(Kob_Object object);
Kob_Class Kob_ClassOfObject(Kob_Object object);
Kob_Object Kob_ObjectOfClass(Kob_Class cls);
Kob_MethodNameMapper* Kob_ObjectGetMethodNameMapper(Kob_Object object);
void Kob_ObjectSetMethodNameMapper(Kob_Object object, Kob_MethodNameMapper* mapper);

/* Setting deletes the value that was there; NULL only does that. */
void* Kob_ObjectGetMetadata(Kob_Object object, const Kob_MetadataType* type);
void Kob_ObjectSetMetadata(Kob_Object object, const Kob_MetadataType* type, void* value);
void* Kob_ClassGetMetadata(Kob_Class cls, const Kob_MetadataType* type);
void Kob_ClassSetMetadata(Kob_Class cls, const Kob_MetadataType* type, void* value);

/*
 * Defines or replaces a method. One without a name is for Kob_ClassSetConstructor or Kob_ClassSetDestructor, which
 * take it over. The forms that end in 2 are for types of KOB_OO_METHOD_VERSION_2, the others for version 1.
 */
Kob_Method Kob_NewMethod(Kob_Interp* interp, Kob_Class cls, Kob_Obj* name, int flags, const Kob_MethodType* type,
                         void* clientData);
Kob_Method Kob_NewMethod2(Kob_Interp* interp, Kob_Class cls, Kob_Obj* name, int flags, const Kob_MethodType* type,
                          void* clientData);
Kob_Method Kob_NewInstanceMethod(Kob_Interp* interp, Kob_Object object, Kob_Obj* name, int flags,
                                 const Kob_MethodType* type, void* clientData);
Kob_Method Kob_NewInstanceMethod2(Kob_Interp* interp, Kob_Object object, Kob_Obj* name, int flags,
                                  const Kob_MethodType* type, void* clientData);
void Kob_ClassSetConstructor(Kob_Interp* interp, Kob_Class cls, Kob_Method method);
void Kob_ClassSetDestructor(Kob_Interp* interp, Kob_Class cls, Kob_Method method);

Kob_Obj* Kob_MethodName(Kob_Method method);
Kob_Object Kob_MethodDeclarerObject(Kob_Method method);
Kob_Class Kob_MethodDeclarerClass(Kob_Method method);
int Kob_MethodIsPublic(Kob_Method method);
int Kob_MethodIsPrivate(Kob_Method method);
int Kob_MethodIsType(Kob_Method method, const Kob_MethodType* type, void** clientData);
int Kob_MethodIsType2(Kob_Method method, const Kob_MethodType* type, void** clientData);

/* What a running method can learn of its call, and how it passes the call on to the next implementation. */
Kob_Object Kob_ObjectContextObject(Kob_ObjectContext context);
Kob_Method Kob_ObjectContextMethod(Kob_ObjectContext context);
int Kob_ObjectContextIsFiltering(Kob_ObjectContext context);
Kob_Size Kob_ObjectContextSkippedArgs(Kob_ObjectContext context);
int Kob_ObjectContextInvokeNext(Kob_Interp* interp, Kob_ObjectContext context, Kob_Size objc, Kob_Obj* const objv[],
                                Kob_Size skip);

/* The shell */

typedef int Kob_AppInitProc(Kob_Interp* interp);
typedef void Kob_MainLoopProc(void);

/* Initialises the application, runs the script that the arguments name or else the interactive loop, and exits. */
KOB_NORETURN void Kob_Main(Kob_Size argc, char** argv, Kob_AppInitProc* appInit, Kob_Interp* interp);

/* The script that Kob_Main runs, and its encoding; either may be NULL. */
void Kob_SetStartupScript(Kob_Obj* path, const char* encodingName);
Kob_Obj* Kob_GetStartupScript(const char** encodingName);

/* An event loop for Kob_Main to run after the script, or while it reads commands. */
void Kob_SetMainLoop(Kob_MainLoopProc* mainLoop);

/* Evaluates the file named by the variable kob_rcFileName, if it can be opened. */
void Kob_SourceRCFile(Kob_Interp* interp);

/* Interface tables */

/*
 * The packages "Kob" and "kob" give the public table as their client data, "kob::tommath" the big-integer table, and
 * "KobOO" and "kob::oo" the object system's. A slot number is fixed for ever; an empty slot holds NULL. The hooks of
 * the public table point at three more tables, in the order platform, internal, internal-platform; those of the
 * object system's at its internal table.
 */
#define KOB_INTERFACE_MAGIC 0xFCA3BACFu
typedef void Kob_AnyProc(void);
typedef struct Kob_InterfaceTable {
    uint32_t magic;
    const void* hooks;
    Kob_AnyProc* slots[];
} Kob_InterfaceTable;

/* Second entries of some functions, kept for the slots that older packages call. */
void Kob_IncrRefCountAlias(Kob_Obj* value);
void Kob_DecrRefCountAlias(Kob_Obj* value);
int Kob_IsSharedAlias(Kob_Obj* value);
Kob_Obj* Kob_NewObjAlias(void);
Kob_Obj* Kob_NewStringObjAlias(const char* bytes, Kob_Size length);
Kob_Obj* Kob_NewByteArrayObjAlias(const unsigned char* bytes, Kob_Size length);
Kob_Obj* Kob_NewDoubleObjAlias(double number);
Kob_Obj* Kob_NewListObjAlias(Kob_Size objc, Kob_Obj* const objv[]);
Kob_Obj* Kob_NewWideIntObjAlias(Kob_WideInt number);
Kob_Obj* Kob_NewDictObjAlias(void);
Kob_Obj* Kob_NewBignumObjAlias(void* bignum);
char* Kob_GetStringFromObjAlias(Kob_Obj* value, Kob_Size* length);
Kob_UniChar* Kob_GetUnicodeFromObjAlias(Kob_Obj* value, Kob_Size* count);
int Kob_GetIntFromObjAlias(Kob_Interp* interp, Kob_Obj* value, int* number);

/*
 * Older forms that hand a count out through an int. The count is -1 unless the call succeeds, and the out pointer may
 * be NULL. Kob_ParseArgsObjvCompat reads the count as well: a negative one stands for -1.
 */
int Kob_ListObjGetElementsCompat(Kob_Interp* interp, Kob_Obj* list, int* objc, Kob_Obj*** objv);
int Kob_ListObjLengthCompat(Kob_Interp* interp, Kob_Obj* list, int* length);
int Kob_DictObjSizeCompat(Kob_Interp* interp, Kob_Obj* dict, int* size);
int Kob_GetAliasCompat(Kob_Interp* interp, const char* name, Kob_Interp** target, const char** targetName, int* objc,
                       Kob_Obj*** objv);
int Kob_SplitListCompat(Kob_Interp* interp, const char* list, int* argc, const char*** argv);
void Kob_SplitPathCompat(const char* path, int* argc, const char*** argv);
Kob_Obj* Kob_FSSplitPathCompat(Kob_Obj* path, int* count);
int Kob_ParseArgsObjvCompat(Kob_Interp* interp, const Kob_ArgvInfo* table, int* objc, Kob_Obj* const objv[],
                            Kob_Obj*** leftOver);
unsigned char* Kob_GetBytesFromObjCompat(Kob_Interp* interp, Kob_Obj* value, int* length);

#ifdef __cplusplus
}
#endif

/* NOLINTEND(modernize-use-using, modernize-deprecated-headers, modernize-redundant-void-arg) */

#endif
