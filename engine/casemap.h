#pragma once
// Letter case and Unicode for the two code pages of table text (866, 1251).
// The engine's own small tables: UPPER/LOWER of the expression language,
// field-name matching, and turning table bytes into UTF-8 for messages.
// Only Latin a-z and the Cyrillic letters change case; every other byte stays.
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/bytes.h"
#include "engine/field.h"

namespace dbf::casemap {

// 256-entry tables: table[b] is the byte in the other case.
const uint8_t* upperTable(CharType ct);
const uint8_t* lowerTable(CharType ct);

inline uint8_t upper(uint8_t b, CharType ct) { return upperTable(ct)[b]; }
inline uint8_t lower(uint8_t b, CharType ct) { return lowerTable(ct)[b]; }
void toUpper(ByteString& s, CharType ct);
void toLower(ByteString& s, CharType ct);
// Equal when compared without letter case.
bool equalNoCase(ByteView a, ByteView b, CharType ct);

// Unicode code point of a byte of the code page.
char32_t toUnicode(uint8_t b, CharType ct);
// Table bytes to UTF-8.
std::string toUtf8(ByteView bytes, CharType ct);
// UTF-8 to table bytes; a character the code page lacks becomes '?'.
ByteString fromUtf8(std::string_view utf8, CharType ct);

}  // namespace dbf::casemap
