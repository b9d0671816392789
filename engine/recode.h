#pragma once
// Whole-table conversion of stored text between the two Cyrillic code pages
// (866 and 1251).
//
// Every record is visited once in physical order, deleted ones included, so
// no filter or index order of a caller can limit or reorder the work. Text is
// converted byte by byte through the map the caller gives (the program's own
// page tables): character fields (C, and V up to its stored length) and text
// memo values. Binary data never changes: picture, general and blob memos,
// varbinary fields, and Visual FoxPro character and memo fields flagged
// binary. Numbers, dates, logicals and deleted marks are copied as they are.
//
// The new table file (and memo file, when text memos were converted) is
// written beside the old one and the indexes are rebuilt on it (their keys
// changed); then all of them are flushed and renamed into place as one
// group: a failure at any point, or a progress callback that throws, leaves
// every old file as it was. An index file that does not even open is not
// rebuilt: it leaves its name with the old table, an AfterCommitError.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/field.h"
#include "engine/ops.h"
#include "engine/table.h"

namespace dbf {

// out = map[in] for every byte of converted text.
using ByteMap = std::array<unsigned char, 256>;

// Told how many records are done out of total, every few hundred records
// and once at the end. It may throw to stop the conversion (nothing is
// changed then).
using RecodeProgress = std::function<void(uint32_t done, uint32_t total)>;

// Whether a field's stored bytes are text that a conversion changes.
bool isRecodedField(const FieldDef& field, TableKind kind);

// Converts the closed table at path. target is the character type the text
// has afterwards: the code page mark of the header says so where the kind
// keeps one (FoxPro/dBase and Visual FoxPro tables always; Clipper tables
// only when they already carry a mark), and the indexes are rebuilt with it.
// options gives the kind to open the file as (the charType in it is ignored);
// indexFiles are index files to rebuild besides the structural one.
// Returns the number of records visited.
uint32_t recodeTable(const std::string& path, const ByteMap& map, CharType target, const OpenOptions& options = {},
                     const std::vector<std::string>& indexFiles = {}, const RecodeProgress& progress = {});

// What a conversion would do, found before anything is written.
struct RecodeCheck {
  // The page the program reads the table's text in (its one decision).
  CharType decided = CharType::ANSI;
  // The text is said to be in the other page than the program takes it
  // for: converting it turns readable text into another text.
  bool againstDecision = false;
  // Characters of the text that the conversion replaces by others which
  // the way back (through back) does not turn into them again.
  uint64_t replaced = 0;
};

// Reads the table at path (shared, read-only) as recodeTable would convert
// it to target through map, and compares with the way back. options gives
// the kind to open the file as (its charType is ignored). progress may throw
// to stop the reading.
RecodeCheck checkRecode(const std::string& path, const ByteMap& map, const ByteMap& back, CharType target,
                        const OpenOptions& options = {}, const RecodeProgress& progress = {});

// The header's code page mark for a character type (0x65 for 866, 0xC9 for 1251).
uint8_t codePageMarkOf(CharType type);

}  // namespace dbf
