// The XLS reader over arbitrary bytes: must not crash, hang or read out of
// bounds; refusing a workbook with its own error is fine. What it gives must
// hold together: rows in order, each as wide as the sheet, none empty, and
// each within the rows the sheet's own index gives, where it has one (a
// sheet read out of step would give rows from bytes that are not cells).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Xls.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  try {
    // Input that begins with "BIFF" is a workbook stream without its
    // compound document, so the record reader is reached directly.
    const orv::xls::Workbook book = in.substr(0, 4) == "BIFF" ? orv::xls::Workbook::fromStream(std::string(in.substr(4)))
                                                               : orv::xls::Workbook(in);
    const size_t sheets = book.sheetNames().size();
    for (size_t i = 0; i < sheets; ++i) {
      try {
        const orv::xls::Sheet sheet = book.sheet(i);
        const auto index = sheet.indexRows();
        size_t cursor = 0;
        uint32_t row = 0;
        int64_t last = -1;
        std::vector<std::string> cells;
        while (sheet.nextRow(cursor, row, cells)) {
          if (cells.size() != sheet.width() || int64_t(row) <= last) std::abort();
          if (index && (row < index->first || row >= index->second)) std::abort();
          bool any = false;
          for (const std::string& c : cells) any = any || !c.empty();
          if (!any) std::abort();
          last = row;
        }
      } catch (const orv::xls::XlsError&) {
      }
    }
  } catch (const orv::xls::XlsError&) {
  }
  return 0;
}
