#pragma once
// Reading the start of a DBF file before the engine sees it: the 32-byte
// header, the field names from the descriptors and the table kind from the
// version byte (the code page is the engine's decision, engine/codepage.h).
// Plain code, no dialogs: the main window shows the messages.
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/bytes.h"

namespace orv {

// Table-kind codes: 0 FoxPro/dBase (CDX), 1 Clipper (NTX), 4 Visual FoxPro.
constexpr uint8_t kKindCdx = 0;
constexpr uint8_t kKindNtx = 1;
constexpr uint8_t kKindVfp = 4;

// Sets code to 4 first, then to the kind of a known version byte; returns
// whether the byte was known.
bool DbfVersionToTableType(uint8_t version, uint8_t& code);

// How many descriptors the header can hold: trunc(headerSize / 32) - 1.
int FieldLimit(int headerSize);

// Four-digit year of the last-update byte. dBase and Clipper count years
// from 1900 (110 is 2010); FoxPro writers keep only the last two digits (26 is
// 2026). A byte below 80 can only be the latter, since no table was written
// before 1980: 5 is 2005, 99 is 1999.
QString YearText(uint8_t yearByte);
// Two-digit month or day text ("03").
QString TwoDigitText(uint8_t value);

struct DbfHeaderInfo {
  enum class Status {
    Ok,              // header and descriptors read
    CannotOpen,      // the file could not be opened for reading
    TooShort,        // fewer than 32 bytes: no header at all
    DescriptorsCut,  // the file ended inside the descriptors; names partial
  };
  Status status = Status::CannotOpen;
  int error = 0;  // CannotOpen: why, as the system said it (errno)
  std::array<uint8_t, 32> header{};
  int headerSize = 0;
  int fieldLimit = 0;
  QString headerSizeText, yearText, monthText, dayText;
  std::vector<dbf::ByteString> names;
};

// Reads the header and the field names of the file at path.
DbfHeaderInfo ReadDbfHeader(const QString& path);

// "Не могу открыть файл " + path, with the reason in the user's words
// (no such file, a folder, no permission to read it) for an errno.
QString CannotOpenText(const QString& path, int error);

// Names that occur again later in the list (exact comparison); a name present
// three times is listed twice.
std::vector<dbf::ByteString> FindDuplicateNames(const std::vector<dbf::ByteString>& names);

// Field names are plain ASCII in nearly every file; a name in Cyrillic is
// almost always 866 (DOS tools wrote them).
QString FieldNameText(const dbf::ByteString& name);

// The text of the duplicate-name refusal.
QString DuplicateNamesMessage(const std::vector<dbf::ByteString>& duplicates);

}  // namespace orv
