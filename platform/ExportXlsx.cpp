// XLSX through libxlsxwriter in its constant-memory mode: each row goes to
// the sheet's file as soon as it is written, so memory stays flat however
// long the table is.
#include <minizip/unzip.h>
#include <xlsxwriter.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "engine/error.h"
#include "engine/fileio.h"
#include "platform/ExportDetail.h"

namespace orv::exp::detail {

namespace {

constexpr uint32_t kSheetRows = 1048576;      // rows a worksheet can hold
// Longest text a cell takes, in UTF-16 units as the format counts them (a
// letter beyond the basic plane takes two).
constexpr size_t kCellUnits = 32767;

// Excel's number-format letters for the date pattern (months are "mm").
std::string excelDateFormat(const std::string& pattern) {
  std::string r;
  for (char c : pattern) r += c == 'M' ? 'm' : c;
  return r;
}

// The text as a cell takes it: cut to the cell's limit, the cut counted.
std::string cellString(const std::string& s, Changes& changes) {
  const size_t n = utf16Fit(s, kCellUnits);
  if (n == s.size()) return s;
  ++changes.cutCells;
  return s.substr(0, n);
}

// libxlsxwriter tells what went wrong on stderr, in English, and passes on
// only an error code: while it works, stderr leads nowhere (glibc lets a
// program set it), and the user gets the reason in the export's message.
class QuietStderr {
 public:
  QuietStderr() : saved_(stderr), null_(std::fopen("/dev/null", "w")) {
    if (null_) stderr = null_;
  }
  ~QuietStderr() {
    stderr = saved_;
    if (null_) std::fclose(null_);
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  FILE* saved_;
  FILE* null_;
};

// Whether errno holds the failure of a write: the library does not check
// every write it makes and passes no system error on, so errno as its last
// failed write left it is the only word on why.
bool writeFailure(int err) { return err == ENOSPC || err == EDQUOT || err == EFBIG || err == EIO || err == EROFS; }

// Why the library failed: the system's reason for a failed write, else what
// its error code says.
std::string failureReason(lxw_error e, int err) {
  if (writeFailure(err)) return dbf::fileio::systemText(err);
  switch (e) {
    case LXW_ERROR_MEMORY_MALLOC_FAILED: return "не хватает памяти";
    case LXW_ERROR_CREATING_XLSX_FILE: return "не удалось создать файл";
    case LXW_ERROR_CREATING_TMPFILE: return "не удалось создать временный файл";
    case LXW_ERROR_READING_TMPFILE: return "не удалось прочитать временный файл";
    case LXW_ERROR_ZIP_FILE_OPERATION: case LXW_ERROR_ZIP_PARAMETER_ERROR: case LXW_ERROR_ZIP_BAD_ZIP_FILE:
    case LXW_ERROR_ZIP_INTERNAL_ERROR: case LXW_ERROR_ZIP_FILE_ADD: case LXW_ERROR_ZIP_CLOSE:
      return "ошибка упаковки";
    case LXW_NO_ERROR: return "не все строки попали в файл";
    default: return "ошибка библиотеки XLSX (код " + std::to_string(int(e)) + ")";
  }
}

struct Workbook {
  lxw_workbook* wb = nullptr;
  ~Workbook() {
    // workbook_close also frees; an export that failed still has to free it.
    if (wb) workbook_close(wb);
  }
};

// The rows each sheet of a written workbook holds. libxlsxwriter keeps the
// rows of a sheet in a temporary file until the workbook is closed and does
// not check its writes there: on a full disk the sheet comes out short and
// nothing says so. Counting the rows that reached the package is the only
// word on it. Empty when the package cannot be read.
std::vector<uint64_t> packagedRows(const std::string& path, size_t sheets) {
  std::vector<uint64_t> rows;
  unzFile z = unzOpen64(path.c_str());
  if (!z) return rows;
  std::vector<char> buf(1 << 16);
  const std::string tag = "<row ";
  for (size_t i = 1; i <= sheets; ++i) {
    const std::string name = "xl/worksheets/sheet" + std::to_string(i) + ".xml";
    if (unzLocateFile(z, name.c_str(), 1) != UNZ_OK || unzOpenCurrentFile(z) != UNZ_OK) break;
    uint64_t n = 0;
    std::string carry;  // the end of the last piece, for a tag split between two
    int got = 0;
    while ((got = unzReadCurrentFile(z, buf.data(), unsigned(buf.size()))) > 0) {
      std::string piece = carry;
      piece.append(buf.data(), size_t(got));
      for (size_t at = piece.find(tag); at != std::string::npos; at = piece.find(tag, at + 1)) ++n;
      carry = piece.substr(piece.size() - std::min(piece.size(), tag.size() - 1));
    }
    const bool whole = got == 0 && unzCloseCurrentFile(z) == UNZ_OK;
    if (!whole) break;
    rows.push_back(n);
  }
  unzClose(z);
  if (rows.size() != sheets) rows.clear();
  return rows;
}

}  // namespace

void writeXlsx(Reader& r) {
  const Options& o = r.options();
  const auto& cols = r.columns();
  const std::string tmp = dbf::fileio::reserveTempPath(o.fileName);
  usualMode(tmp);
  struct Remove {
    const std::string& path;
    bool keep = false;
    ~Remove() {
      if (!keep) ::unlink(path.c_str());
    }
  } remove{tmp};

  const QuietStderr quiet;
  // errno as the sheet's rows left it: the closing work may set it again
  // for reasons of its own.
  int rowsErrno = 0;
  auto failed = [&](lxw_error e) {
    const int err = writeFailure(errno) ? errno : rowsErrno;
    fail("Не удалось записать файл «" + o.fileName + "»: " + failureReason(e, err));
  };
  lxw_workbook_options wo{};
  wo.constant_memory = LXW_TRUE;
  // The rows wait in temporary files beside the target rather than in the
  // system's temporary folder: the disk that must hold the workbook holds them.
  std::string tmpdir = dbf::fileio::folderOf(o.fileName);
  wo.tmpdir = tmpdir.data();
  wo.use_zip64 = LXW_TRUE;
  Workbook book;
  // A write the library did not check leaves its errno: none is there yet.
  errno = 0;
  book.wb = workbook_new_opt(tmp.c_str(), &wo);
  if (!book.wb) failed(LXW_ERROR_MEMORY_MALLOC_FAILED);
  lxw_format* date = workbook_add_format(book.wb);
  format_set_num_format(date, excelDateFormat(o.dateFormat).c_str());
  lxw_format* dateTime = workbook_add_format(book.wb);
  format_set_num_format(dateTime, (excelDateFormat(o.dateFormat) + " hh:mm:ss").c_str());
  lxw_format* bold = workbook_add_format(book.wb);
  format_set_bold(bold);

  lxw_worksheet* ws = nullptr;
  uint32_t row = 0;
  int sheet = 0;
  // Rows with at least one cell, per sheet: the rows the package must hold.
  std::vector<uint64_t> filledRows;
  auto newSheet = [&] {
    ++sheet;
    filledRows.push_back(0);
    std::string title = o.sheetTitle.empty() ? "Sheet 1" : o.sheetTitle;
    if (sheet > 1) title = (title.size() > 25 ? title.substr(0, 25) : title) + " " + std::to_string(sheet);
    ws = workbook_add_worksheet(book.wb, title.c_str());
    if (!ws) ws = workbook_add_worksheet(book.wb, nullptr);
    if (!ws) failed(LXW_ERROR_CREATING_TMPFILE);
    worksheet_set_footer(ws, o.pageFooter.c_str());
    for (size_t k = 0; k < cols.size(); ++k)
      worksheet_set_column(ws, lxw_col_t(k), lxw_col_t(k), std::clamp(cols[k].width, 6, 60) + 2, nullptr);
    row = 0;
    if (o.headerRow) {
      for (size_t k = 0; k < cols.size(); ++k)
        worksheet_write_string(ws, row, lxw_col_t(k), cellString(cols[k].caption, r.changes()).c_str(), bold);
      if (!cols.empty()) ++filledRows.back();
      ++row;
    }
  };
  newSheet();
  while (r.next()) {
    if (row >= kSheetRows) newSheet();
    bool filled = false;
    for (size_t k = 0; k < cols.size(); ++k) {
      const Cell& c = r.cell(k);
      // libxlsxwriter leaves out an empty string without a format.
      filled = filled || (c.kind != Cell::Empty && !(c.kind == Cell::Text && c.text.empty()));
      const lxw_col_t col = lxw_col_t(k);
      lxw_error e = LXW_NO_ERROR;
      switch (c.kind) {
        case Cell::Empty: break;
        case Cell::Number:
          e = c.textOnly ? worksheet_write_string(ws, row, col, c.text.c_str(), nullptr)
                         : worksheet_write_number(ws, row, col, c.number, nullptr);
          break;
        case Cell::Logical: e = worksheet_write_boolean(ws, row, col, c.logical, nullptr); break;
        case Cell::Date: case Cell::DateTime: {
          if (!spreadsheetDate(c)) {
            e = worksheet_write_string(ws, row, col, r.display(c).c_str(), nullptr);
            break;
          }
          lxw_datetime dt{c.year, c.month, c.day, c.hour, c.minute, double(c.second)};
          e = worksheet_write_datetime(ws, row, col, &dt, c.kind == Cell::Date ? date : dateTime);
          break;
        }
        default:
          e = c.text.size() <= kCellUnits ? worksheet_write_string(ws, row, col, c.text.c_str(), nullptr)
                                          : worksheet_write_string(ws, row, col, cellString(c.text, r.changes()).c_str(), nullptr);
          break;
      }
      if (e != LXW_NO_ERROR) failed(e);
    }
    if (filled) ++filledRows.back();
    ++row;
  }
  rowsErrno = errno;
  lxw_error e = workbook_close(book.wb);
  book.wb = nullptr;
  if (e != LXW_NO_ERROR) failed(e);
  if (packagedRows(tmp, filledRows.size()) != filledRows) failed(LXW_NO_ERROR);
  dbf::fileio::replaceFiles({{tmp, o.fileName}});
  remove.keep = true;
}

}  // namespace orv::exp::detail
