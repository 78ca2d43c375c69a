// Encodings that look characters up: single-byte, double-byte, and multi-byte ones, which mix the two.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "encoding/kobConversion.h"

// A map from 16-bit numbers to 16-bit numbers, in pages of 256. Whatever has not been set is 0.
class CodeMap {
public:
    CodeMap() { pages_.fill(&emptyPage); }

    uint16_t operator[](int key) const { return (*pages_[key >> 8])[key & 0xFF]; }
    bool hasPage(int number) const { return pages_[number] != &emptyPage; }
    void set(int key, int value);

private:
    using Page = std::array<uint16_t, 256>;
    static Page emptyPage;  // shared by all maps, and never written

    std::array<Page*, 256> pages_;
    std::vector<std::unique_ptr<Page>> ownPages_;
};

// A code is one byte, or a lead byte in its high half and the following byte in its low half.
struct TableEncodingData {
    CodeMap toUnicode;
    CodeMap fromUnicode;
    std::array<bool, 256> prefixBytes{};  // the lead bytes
    uint16_t fallback = '?';              // the code written for a character that has none
    bool keepsAscii = false;              // in both directions, so that runs of it can be copied

    // The code that stands for a character; nothing when there is none.
    std::optional<uint16_t> codeOf(Kob_UniChar ch) const {
        uint16_t code = ch <= 0xFFFF ? fromUnicode[ch] : 0;
        return code != 0 || ch == 0 ? std::optional(code) : std::nullopt;
    }
    int lengthOf(uint16_t code) const { return prefixBytes[code >> 8] ? 2 : 1; }
    void write(Conversion& c, uint16_t code) const {
        if (lengthOf(code) == 2) c.writeByte(code >> 8);
        c.writeByte(code);
    }
};

// Converts the code at the start of the source, which has room for a character, under the conversion's profile. An
// unmapped code is malformed. KOB_OK when it has been consumed, else the result that ends the conversion.
int ReadTableCode(Conversion& c, const TableEncodingData& table);

// Takes the first line off the text of an encoding file.
std::string_view TakeLine(std::string_view& text);

enum class TableKind { SingleByte, DoubleByte, MultiByte };

// Makes an encoding of what follows the type letter's line in its file. Null when that is damaged.
Kob_Encoding LoadTableEncoding(const char* name, TableKind kind, std::string_view text);

Kob_Encoding KobCreateIso88591Encoding();

// Null for an encoding of another sort.
const TableEncodingData* TableOf(Kob_Encoding encoding);
