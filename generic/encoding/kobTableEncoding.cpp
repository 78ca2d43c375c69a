// Table encodings: converting with them, and reading them from their files.
//
// A file has a line "FALLBACK SYMBOL PAGES", then that many pages (a line with the page's number and 16 lines of 16
// code points, all in hexadecimal), then optionally a line "R" and lines "CODE CHAR CHAR ..." of one-way mappings.
#include "encoding/kobTableEncoding.h"

#include <cstdlib>

#include "encoding/kobEncoding.h"

// Builds encodings out of lookup tables and converts text with them. Loading fills toUnicode from
// the pages, inverts it into fromUnicode, and then lets symbol bytes and the reverse section
// overwrite entries, so the order of these steps decides which code a character gets.
// CreateTableEncoding has to come last, because it works out keepsAscii from the finished maps and
// hands the table over to the encoding. From then on the two converters only read the table.
CodeMap::Page CodeMap::emptyPage;

// The first write to a page swaps the shared empty page for an owned, zero-filled one; without
// that the value would appear in every map. Writing 0 creates the page too, so hasPage tells that
// a page was listed, not that it maps anything.
void CodeMap::set(int key, int value) {
    if (!hasPage(key >> 8)) pages_[key >> 8] = ownPages_.emplace_back(std::make_unique<Page>()).get();
    (*pages_[key >> 8])[key & 0xFF] = static_cast<uint16_t>(value);
}

namespace {

constexpr int kPageSize = 256;
constexpr int kUnitsPerLine = 16;
constexpr size_t kUnitDigits = 4;
constexpr size_t kPageNumberDigits = 2;
constexpr size_t kLineLength = kUnitsPerLine * kUnitDigits + 1;
// The number's line takes 3 characters and each of the 16 rows 65, which makes 3 + 16 * 65 = 1043.
// ReadPage relies on these fixed offsets, so each line must end in exactly one character.
constexpr size_t kPageLength = kPageNumberDigits + 1 + kPageSize / kUnitsPerLine * kLineLength;

int TableToUtf(Conversion& c) {
    const auto& table = *static_cast<const TableEncodingData*>(c.clientData);
    while (c.wantsMore()) {
        if (table.keepsAscii && c.copyAsciiToUtf()) continue;
        if (!c.hasRoomForChar()) return KOB_CONVERT_NOSPACE;
        if (int result = ReadTableCode(c, table)) return result;
    }
    return KOB_OK;
}

int TableFromUtf(Conversion& c) {
    const auto& table = *static_cast<const TableEncodingData*>(c.clientData);
    while (c.hasSource()) {
        if (table.keepsAscii && c.copyAscii(1, c.left())) continue;
        if (c.mustWait()) return KOB_CONVERT_MULTIBYTE;

        auto [ch, length] = c.peek();
        auto found = table.codeOf(ch);
        // Nothing has been consumed yet, so the source still points at the character that has no
        // code.
        if (!found && c.isStrict()) return KOB_CONVERT_UNKNOWN;
        uint16_t code = found.value_or(table.fallback);
        if (c.room() < table.lengthOf(code)) return KOB_CONVERT_NOSPACE;
        table.write(c, code);
        c.consumed(length);
    }
    return KOB_OK;
}

// A double-byte table fails at the first character, since all its bytes are lead bytes.
bool KeepsAscii(const TableEncodingData& table) {
    for (int ch = 0; ch < 0x80; ch++) {
        if (table.prefixBytes[ch] || table.toUnicode[ch] != ch || table.fromUnicode[ch] != ch) return false;
    }
    return true;
}

Kob_Encoding CreateTableEncoding(const char* name, std::unique_ptr<TableEncodingData> table, Kob_Size nullSize) {
    bool keepsAscii = table->keepsAscii = KeepsAscii(*table);
    auto freeTable = [](void* data) { delete static_cast<TableEncodingData*>(data); };
    Kob_EncodingType type = {name,      ConvertProc<TableToUtf>, ConvertProc<TableFromUtf>,
                             freeTable, table.release(),         nullSize};
    Kob_Encoding encoding = Kob_CreateEncoding(&type);
    encoding->keepsAscii = keepsAscii;
    return encoding;
}

// "1F" gives 1 * 16 + 15 = 31, and no digits at all give 0. Overflow is not checked: callers pass
// at most four digits.
std::optional<int> ParseHex(std::string_view digits) {
    int value = 0;
    for (char digit : digits) {
        if (DigitValue(digit) >= 16) return std::nullopt;
        value = value * 16 + DigitValue(digit);
    }
    return value;
}

bool ReadPage(std::string_view& text, CodeMap& toUnicode) {
    if (text.size() < kPageLength) return false;
    auto number = ParseHex(text.substr(0, kPageNumberDigits));
    if (!number) return false;
    for (int i = 0; i < kPageSize; i++) {
        // For i = 17, the second unit of the second row, this is 3 + 65 + 4 = 72.
        size_t offset = kPageNumberDigits + 1 + i / kUnitsPerLine * kLineLength + i % kUnitsPerLine * kUnitDigits;
        auto ch = ParseHex(text.substr(offset, kUnitDigits));
        if (!ch) return false;
        toUnicode.set(*number * kPageSize + i, *ch);
    }
    text.remove_prefix(kPageLength);
    return true;
}

// Where several codes give one character, the highest is the one that it converts back to.
void Invert(TableEncodingData& table) {
    for (int page = 0; page < kPageSize; page++) {
        if (!table.toUnicode.hasPage(page)) continue;
        for (int code = page * kPageSize; code < (page + 1) * kPageSize; code++) {
            // Character 0 marks an unmapped code, so it gets no reverse entry.
            if (uint16_t ch = table.toUnicode[code]) table.fromUnicode.set(ch, code);
        }
    }
}

// A symbol font is also addressed by its bytes, taken as characters.
void MapBytesToThemselves(TableEncodingData& table) {
    // Runs after Invert, so that a byte's own number wins over a code that Invert chose for the
    // same character.
    for (int byte = 0; byte < kPageSize; byte++) {
        if (table.toUnicode[byte] != 0) table.fromUnicode.set(byte, byte);
    }
}

void ReadReverseSection(std::string_view text, CodeMap& fromUnicode) {
    std::string_view line;
    while (line.empty() && !text.empty()) line = TakeLine(text);
    if (!line.starts_with('R')) return;

    while (!text.empty()) {
        line = TakeLine(text);
        int code = ParseHex(line.substr(0, kUnitDigits)).value_or(0);
        // In "005C 00A5 FF3C" the characters start at 5 and 10, and both then convert to 5C.
        // Unreadable or zero fields are skipped, and toUnicode stays as it is.
        for (size_t at = kUnitDigits + 1; code != 0 && at + kUnitDigits <= line.size(); at += kUnitDigits + 1) {
            if (int ch = ParseHex(line.substr(at, kUnitDigits)).value_or(0)) fromUnicode.set(ch, code);
        }
    }
}

}  // namespace

int ReadTableCode(Conversion& c, const TableEncodingData& table) {
    int lead = c.byteAt(0);
    int length = table.prefixBytes[lead] ? 2 : 1;
    bool isCutShort = length > c.left();
    if (isCutShort && !c.isLast()) return KOB_CONVERT_MULTIBYTE;

    // Lead 81 followed by 41 gives code 8141. A lead byte that ends the last piece of source
    // stands for itself here and is treated as malformed below.
    int code = length == 2 && !isCutShort ? lead << 8 | c.byteAt(1) : lead;
    Kob_UniChar ch = table.toUnicode[code];
    if (isCutShort || (ch == 0 && code != 0)) {
        if (c.isStrict()) return KOB_CONVERT_SYNTAX;
        ch = c.keptOrReplaced(isCutShort ? lead : CharOfLoneByte(*c.src));
        length = 1;  // the second byte of an unmapped pair is read again on its own
    }
    c.writeChar(ch);
    c.consumed(length);
    return KOB_OK;
}

std::string_view TakeLine(std::string_view& text) {
    std::string_view line = text.substr(0, text.find('\n'));
    // The last line may lack its line break, so the removal is capped at what is left.
    text.remove_prefix(std::min(line.size() + 1, text.size()));
    return line;
}

Kob_Encoding LoadTableEncoding(const char* name, TableKind kind, std::string_view text) {
    if (text.empty()) return nullptr;
    auto table = std::make_unique<TableEncodingData>();
    std::string header(TakeLine(text));
    char* field = header.data();
    table->fallback = static_cast<uint16_t>(std::strtol(field, &field, 16));
    bool isSymbol = std::strtol(field, &field, 10) != 0;
    // Each strtol moves field on to the next number of the header. A count of zero or less reads
    // no pages.
    for (auto pages = std::min<int64_t>(std::strtol(field, &field, 10), kPageSize); pages > 0; pages--) {
        if (!ReadPage(text, table->toUnicode)) return nullptr;
    }

    for (int byte = 0; byte < kPageSize; byte++) {
        // A listed page makes its number a lead byte. Page 0 is the exception, as it holds the
        // one-byte codes.
        table->prefixBytes[byte] = kind == TableKind::DoubleByte || (byte != 0 && table->toUnicode.hasPage(byte));
    }
    Invert(*table);
    // Some multi-byte sets have a currency sign there, but file names still need their separator.
    if (kind == TableKind::MultiByte && table->fromUnicode.hasPage(0) && table->fromUnicode['\\'] == 0) {
        // Only writing changes: the byte 5C still reads as the character its page gives, which
        // also keeps keepsAscii false.
        table->fromUnicode.set('\\', '\\');
    }
    if (isSymbol) MapBytesToThemselves(*table);
    ReadReverseSection(text, table->fromUnicode);
    return CreateTableEncoding(name, std::move(table), kind == TableKind::DoubleByte ? 2 : 1);
}

Kob_Encoding KobCreateIso88591Encoding() {
    auto table = std::make_unique<TableEncodingData>();
    for (int byte = 0; byte < kPageSize; byte++) table->toUnicode.set(byte, byte);
    Invert(*table);
    return CreateTableEncoding("iso8859-1", std::move(table), 1);
}

const TableEncodingData* TableOf(Kob_Encoding encoding) {
    // The converter's address identifies the sort of encoding. CreateTableEncoding always pairs it
    // with a TableEncodingData, which makes the cast below valid.
    if (!encoding || encoding->type.toUtfProc != ConvertProc<TableToUtf>) return nullptr;
    return static_cast<const TableEncodingData*>(encoding->type.clientData);
}
