// dbftool info FILE: the header, the kind and the field list of a table.
#include <cstdio>

#include "engine/table.h"
#include "tools/dbftool/codepage.h"
#include "tools/dbftool/commands.h"

namespace {

// Any kind other than NTX or VFP is printed as CDX.
const char* kindText(dbf::TableKind k) {
  switch (k) {
    case dbf::TableKind::NTX: return "NTX";
    case dbf::TableKind::VFP: return "VFP";
    default: return "CDX";
  }
}

int runInfo(const dbftool::Args& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: dbftool info FILE\n");
    return 2;
  }
  auto t = dbftool::openForReading(args[0]);
  if (!t) return 1;
  const dbf::TableHeader& h = t->header();
  // This code page is used only to turn field names into UTF-8 below.
  int cp = t->charType() == dbf::CharType::ANSI ? 1251 : 866;
  std::printf("file: %s\n", args[0].c_str());
  std::printf("version: 0x%02X\n", h.version);
  std::printf("kind: %s (%d)\n", kindText(t->kind()), int(t->kind()));
  // Prints the full year from updateYear() and also the three raw header bytes it comes from.
  std::printf("last update: %04d-%02d-%02d (bytes %u,%u,%u)\n", h.updateYear(), h.updateMM, h.updateDD, h.updateYY,
              h.updateMM, h.updateDD);
  std::printf("records: %u\n", t->recordCount());
  // The same finding the editor says when it opens the table.
  if (!t->countCheck().settled()) std::printf("record count: %s\n", dbf::describeRecordCount(t->countCheck()).c_str());
  std::printf("header length: %u\n", h.headerLength);
  std::printf("record length: %u\n", h.recordLength);
  std::printf("flags: 0x%02X\n", h.flags);
  std::printf("code page mark: 0x%02X\n", h.codePageMark);
  std::printf("char type: %s\n", t->charType() == dbf::CharType::ANSI ? "ANSI" : "OEM");
  // There are three cases: the table names no memo, the memo file is present, or it is named but
  // missing.
  if (t->memoPath().empty())
    std::printf("memo: none\n");
  else if (t->hasMemoFile())
    std::printf("memo: %s (block %u)\n", t->memoPath().c_str(), t->memoBlockSize());
  else
    std::printf("memo: %s (missing)\n", t->memoPath().c_str());
  std::printf("fields: %zu\n", t->fields().size());
  const auto& fl = t->fields();
  for (size_t i = 0; i < fl.size(); ++i) {
    const dbf::FieldDef& f = fl[i];
    // Numbers fields from 1. A name that already reads as UTF-8 is printed as it is, and any other
    // name is converted from the table's code page.
    std::printf("%4zu %-10s %c %5u %2u offset %u", i + 1, (dbftool::looksUtf8(f.name) ? f.name : dbftool::toUtf8(f.name, cp)).c_str(), f.type, f.length,
                f.decimals, f.offset);
    if (f.flags) std::printf(" flags 0x%02X", f.flags);
    // The autoincrement counters are shown only when flag bit 0x08 is set.
    if (f.flags & 0x08) std::printf(" autoinc next %u step %u", f.autoIncNext, f.autoIncStep);
    // A negative bit number means the field has no such bit, so nothing is printed.
    if (f.nullBit >= 0) std::printf(" nullbit %d", f.nullBit);
    if (f.varLengthBit >= 0) std::printf(" lenbit %d", f.varLengthBit);
    std::printf("\n");
  }
  return 0;
}

}  // namespace

DBFTOOL_COMMAND("info", "info FILE", runInfo);
