// Text assembled piece by piece, on the stack until it outgrows 200 bytes.
#pragma once

#include <cstring>
#include <string_view>

#include "kob.h"

// Appends that may take their bytes from the dynamic string itself.
void KobDStringAppendView(Kob_DString* ds, std::string_view text);
void KobDStringAppendElementView(Kob_DString* ds, std::string_view element);
char* KobDStringAppendObj(Kob_DString* ds, Kob_Obj* obj);

// Makes room for `extra` more bytes and the NUL, and answers the end of the text. The length is unchanged.
char* KobDStringReserve(Kob_DString* ds, size_t extra);

inline std::string_view View(const Kob_DString* ds) { return {ds->string, static_cast<size_t>(ds->length)}; }

// Owns a Kob_DString, and passes for a pointer to it. A function that initialises the dynamic string it is given must
// get an empty one.
class DString {
public:
    DString() { Init(); }
    explicit DString(std::string_view text) : DString() { append(text); }
    DString(const DString&) = delete;
    DString& operator=(const DString&) = delete;
    ~DString() {
        if (ds_.string != ds_.staticSpace) Kob_Free(ds_.string);
    }

    Kob_DString* get() { return &ds_; }
    operator Kob_DString*() { return &ds_; }
    operator std::string_view() const { return view(); }

    std::string_view view() const { return View(&ds_); }
    const char* c_str() const { return ds_.string; }
    char* data() { return ds_.string; }
    Kob_Size size() const { return ds_.length; }
    bool empty() const { return ds_.length == 0; }
    char back() const { return ds_.string[ds_.length - 1]; }

    DString& append(std::string_view text) {
        if (!HasRoom(text.size())) [[unlikely]] {
            KobDStringAppendView(&ds_, text);
        } else if (!text.empty()) {
            memmove(ds_.string + ds_.length, text.data(), text.size());
            Advance(static_cast<Kob_Size>(text.size()));
        }
        return *this;
    }
    DString& append(char byte) {
        *extend(1) = byte;
        return *this;
    }
    DString& operator+=(std::string_view text) { return append(text); }
    DString& operator+=(char byte) { return append(byte); }
    DString& appendRepeated(char byte, size_t count) {
        memset(extend(count), byte, count);
        return *this;
    }
    DString& appendUniChar(Kob_UniChar ch) {
        char bytes[KOB_UTF_MAX];
        return append({bytes, static_cast<size_t>(Kob_UniCharToUtf(ch, bytes))});
    }
    // Appends the text as one more element of a list.
    DString& appendElement(std::string_view element) {
        KobDStringAppendElementView(&ds_, element);
        return *this;
    }

    // Lengthens the text by `count` bytes, for the caller to fill, and answers where they start.
    char* extend(size_t count) {
        char* start = HasRoom(count) ? ds_.string + ds_.length : KobDStringReserve(&ds_, count);
        Advance(static_cast<Kob_Size>(count));
        return start;
    }
    void resize(Kob_Size length) { Kob_DStringSetLength(&ds_, length); }
    // Keeps the buffer.
    void clear() { Advance(-ds_.length); }

    // Hands the text over to a new value, and is empty again.
    Kob_Obj* toObj() { return Kob_DStringToObj(&ds_); }

private:
    void Init() {
        ds_.string = ds_.staticSpace;
        ds_.length = 0;
        ds_.spaceAvl = KOB_DSTRING_STATIC_SIZE;
        ds_.staticSpace[0] = '\0';
    }
    bool HasRoom(size_t count) const { return count < static_cast<size_t>(ds_.spaceAvl - ds_.length); }
    void Advance(Kob_Size count) {
        ds_.length += count;
        ds_.string[ds_.length] = '\0';
    }

    Kob_DString ds_;
};
