#pragma once
// Byte-string routines over table text in the Cyrillic code pages 866 and
// 1251: conversion between the two pages, search and replace with and
// without letter case, hexadecimal checks, and the mapping of table bytes to
// screen text. Positions are 1-based, as the dialogs count them.
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

#include <QString>

#include "engine/bytes.h"

// 866 byte -> 1251 byte; characters 1251 lacks become a fixed look-alike.
extern const std::array<unsigned char, 256> QTable866To1251;
// 1251 byte -> 866 byte; characters 866 lacks become a fixed look-alike.
extern const std::array<unsigned char, 256> QTable1251To866;
// Upper-case form of every 1251 byte (identity for all but the 73 lower-case letters).
extern const std::array<unsigned char, 256> QUpperTable1251;

// The hexadecimal conversion message; %s receives the offending text.
extern const char* const QHexErrorMessage;

// A text that should have been a number was not one. what() is the Russian
// message in UTF-8.
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// In place; the string keeps its length.
void QRecode866To1251(dbf::ByteString& s);
void QRecode1251To866(dbf::ByteString& s);

// 1-based position of the first occurrence of pattern in text that begins at
// start or later, 0 when there is none or either is empty. A start below 1
// searches from the beginning.
int QFindSubstr(dbf::ByteView pattern, dbf::ByteView text, int start = 1);
// The same, letters of code page 1251 matching their other case.
int QFindSubstrNoCase(dbf::ByteView pattern, dbf::ByteView text, int start = 1);

// Every non-overlapping occurrence of find, left to right, replaced by replace
// (inserted as given, never searched again).
dbf::ByteString QReplaceAll(dbf::ByteView text, dbf::ByteView find, dbf::ByteView replace);
dbf::ByteString QReplaceAllNoCase(dbf::ByteView text, dbf::ByteView find, dbf::ByteView replace);

// Without letter case, folding through the table's own code page: on a
// DOS-page table the 1251 table would fold the wrong bytes.
enum class QCodePage;
int QFindSubstrNoCase(dbf::ByteView pattern, dbf::ByteView text, int start, QCodePage page);
dbf::ByteString QReplaceAllNoCase(dbf::ByteView text, dbf::ByteView find, dbf::ByteView replace, QCodePage page);

// True when s is not empty and holds only 0-9, A-F, a-f.
bool QIsHexDigits(dbf::ByteView s);
// s read as a hexadecimal number; digits beyond the eighth push the first
// ones out. Throws EConvertError for an empty text or any other byte.
std::uint32_t QParseHex(dbf::ByteView s);
// Throws EConvertError with msg, its %s replaced by s.
[[noreturn]] void QRaiseHexError(const std::string& msg, dbf::ByteView s);

// Screen text of table bytes and back. Each page maps through its own
// standard character set (866 box drawing stays box drawing on screen);
// never through the system locale.
enum class QCodePage { Dos866, Win1251 };

QString QBytesToString(dbf::ByteView bytes, QCodePage page);
// Characters the page cannot hold become the substitute byte.
dbf::ByteString QStringToBytes(const QString& text, QCodePage page, char substitute = '?');
// True when every character of text has a byte in the page.
bool QStringFitsCodePage(const QString& text, QCodePage page);
