#pragma once
// The 32-byte table header as fourteen rows of hexadecimal text (most
// significant byte first, so numbers read naturally although the file keeps
// them little-endian), their decimal values and descriptions, and the way
// back from edited rows to the 32 bytes. Qt-free: texts are UTF-8.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace orv {

using HeaderBytes = std::array<uint8_t, 32>;
inline constexpr int kHeaderRows = 14;

// Hex digits row (1..14) takes: twice the number of bytes it shows.
int HeaderRowDigits(int row);
// The row's bytes as upper-case hex, most significant first.
std::string HeaderRowHex(const HeaderBytes& header, int row);
// The hex text read as a number, its last 32 bits as an unsigned decimal;
// "0" for a text that is not hexadecimal.
std::string HeaderHexToDec(const std::string& hex);
// The description of a row for its hex text (compared exactly as typed).
std::string HeaderRowDescription(int row, const std::string& hex);

enum class HeaderCellState { Ok, NotHex, TooWide };
// Whether the text fits its row: hex digits only, not empty, and no more
// significant digits than the row's bytes hold (extra leading zeros are fine).
HeaderCellState CheckHeaderCell(int row, const std::string& hex);
// The description shown for a cell that does not fit.
std::string HeaderCellError(int row, HeaderCellState state);

// The 32 bytes from the fourteen hex texts (index 0 = row 1); a short text is
// padded with leading zeros. Nothing when any text does not fit its row.
std::optional<HeaderBytes> AssembleHeader(const std::array<std::string, kHeaderRows>& hex);

// The whole records a file of fileSize bytes holds with the header and
// record sizes `header` gives; nothing when those sizes cannot be right
// (no record size, a header longer than the file).
std::optional<uint64_t> WholeRecordsFor(const HeaderBytes& header, uint64_t fileSize);
// The record count in `header`.
uint32_t HeaderRecordCount(const HeaderBytes& header);
// The warning before a header whose count the file cannot hold is written.
std::string CountBeyondFileWarning(uint64_t wholeRecords, uint32_t count);

// What OK writes when the file's header changed while the dialog was open
// (another user appended records): each row the user left as shown takes
// the file's current bytes, each row the user changed keeps the edit.
HeaderBytes MergeHeader(const HeaderBytes& shown, const HeaderBytes& edited, const HeaderBytes& current);

}  // namespace orv
