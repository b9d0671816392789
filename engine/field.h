#pragma once
// Field descriptors as the engine exposes them to every layer above it.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/bytes.h"

namespace dbf {

// The three table kinds of the editor, with the codes the editor stores.
enum class TableKind : int { CDX = 0, NTX = 1, VFP = 4 };

// Character type of a table's text: OEM = code page 866, ANSI = 1251.
enum class CharType : int { ANSI = 0, OEM = 1 };

// Field type codes used by the layers above (the editor maps them to the
// keywords "LOGICAL", "NUMERIC", "DATE", "CHARACTER", "MEMO", "IMAGE").
enum FieldTypeCode : int {
  FtLogical = 0,
  FtNumeric = 1,   // N, F
  FtDate = 2,
  FtCharacter = 3, // C, V (text)
  FtMemo = 4,      // M
  FtBinary = 5,    // G, W and other binary memos
  FtImage = 6,     // P (picture), B as dBase binary memo
  FtInteger = 7,   // I
  FtDouble = 8,    // B in VFP tables
  FtCurrency = 9,  // Y
  FtDateTime = 10, // T
  FtVarBinary = 11,// Q
  FtNullFlags = 12,// _NullFlags
  FtUnknown = 99,
};

struct FieldDef {
  std::string name;      // as stored, upper case ASCII for names the engine creates
  char type = 'C';       // type letter as stored in the descriptor
  uint32_t offset = 0;   // offset inside the record buffer (byte 0 is the deleted flag)
  uint32_t length = 0;   // bytes in the record
  uint8_t decimals = 0;
  uint8_t flags = 0;     // VFP field flags (0x01 system, 0x02 nullable, 0x04 binary, 0x0C autoinc)
  int nullBit = -1;      // bit in _NullFlags for a nullable field, else -1
  int varLengthBit = -1; // bit in _NullFlags for V/Q length, else -1
  uint32_t autoIncNext = 0;
  uint8_t autoIncStep = 0;

  bool isMemo() const { return type == 'M' || type == 'G' || type == 'P' || type == 'W' || (type == 'B' && length == 10); }
  bool isSystem() const { return (flags & 0x01) != 0; }
};

using FieldList = std::vector<FieldDef>;

}  // namespace dbf
