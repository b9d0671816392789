#pragma once
// Reading the start of a DBF file before the engine sees it: the 32-byte
// header, the field names from the descriptors, the table kind from the
// version byte and a small spread-out sample of the data area for the
// code-page guess. Plain code, no dialogs: the main window shows the messages.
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
  std::array<uint8_t, 32> header{};
  int headerSize = 0;
  int fieldLimit = 0;
  QString headerSizeText, yearText, monthText, dayText;
  std::vector<dbf::ByteString> names;
};

// Reads the header and the field names of the file at path.
DbfHeaderInfo ReadDbfHeader(const QString& path);

// Names that occur again later in the list (exact comparison); a name present
// three times is listed twice.
std::vector<dbf::ByteString> FindDuplicateNames(const std::vector<dbf::ByteString>& names);

// Field names are plain ASCII in nearly every file; a name in Cyrillic is
// almost always 866 (DOS tools wrote them).
QString FieldNameText(const dbf::ByteString& name);

// The text of the duplicate-name refusal.
QString DuplicateNamesMessage(const std::vector<dbf::ByteString>& duplicates);

// Every 31st byte of the data area from its first byte, at most 133 of them,
// cut at the first zero byte and trimmed of bytes <= 32. Empty optional when
// there is nothing to sample; cannotOpen tells the caller to say so.
std::optional<dbf::ByteString> SampleDataArea(const QString& path, int headerSize,
                                              bool* cannotOpen = nullptr);

// Whether a sample can tell 866 from 1251 at all: only bytes of 0x80 and
// above differ between the two (a sample of Latin letters and digits reads
// the same in both, and the detector then answers "WIN-01251" by default).
bool SampleTellsCodePage(const std::optional<dbf::ByteString>& sample);

// The code page the header's mark (byte 29) names, when it is one of the two
// Cyrillic ones: 866 for 0x65 (FoxPro) and 0x26 (dBase), 1251 for 0xC9.
// Any other mark names none: nullopt.
std::optional<bool> MarkNamesDos(uint8_t mark);

// The code page a table opens with: the detector's answer when the sample
// could tell, else the header's mark when it names 866 or 1251, else 1251.
bool OpensAsDos(const QString& detected, bool sampleTold, uint8_t mark);

}  // namespace orv
