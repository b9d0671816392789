// The zip-packaged document formats: ODS, ODT (OpenDocument) and DOCX.
// Each package is written through minizip into a file beside the target and
// renamed into place when complete.
#include <minizip/zip.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>

#include "engine/error.h"
#include "engine/fileio.h"
#include "platform/ExportDetail.h"

namespace orv::exp::detail {

namespace {

// minizip writes the package through these functions into an AtomicFile, so
// the writes meet a full disk as the engine's own do and a failure keeps the
// system's reason and the target's name, which minizip would reduce to an
// error code. minizip seeks back to patch the sizes into a member's header:
// those writes go over bytes already written. Nothing may be thrown through
// minizip's C code: the first failure is kept and thrown once minizip is out.
struct ZipSink {
  // The AtomicFile for the target is opened here, before minizip is; Package passes this object to
  // minizip as the stream that every callback below receives.
  explicit ZipSink(const std::string& target) : file(target) {}
  dbf::fileio::AtomicFile file;
  // The position minizip believes it is at. After a seek back to patch a header it lies below
  // file.size(); seek never lets it pass the end, and write relies on that.
  uint64_t pos = 0;
  // Holds only the first exception raised by the file. Once it is set, write refuses all further
  // data, so a later error cannot replace the first reason.
  std::exception_ptr failure;

  // The stream handle is the ZipSink itself, because open hands back the opaque pointer that
  // Package put into the function table.
  static ZipSink& of(voidpf stream) { return *static_cast<ZipSink*>(stream); }
  // The file name and mode minizip passes are ignored: the file is already open in the sink, so
  // the opaque pointer serves as the stream.
  static voidpf ZCALLBACK open(voidpf opaque, const void*, int) { return opaque; }
  // Reading is not supported: any read yields zero bytes.
  static uLong ZCALLBACK read(voidpf, voidpf, void*, uLong) { return 0; }
  // The block is split at the current end of the file. The part that falls over bytes already
  // written is written in place, and the rest goes to write. Example: size 100, pos 90, a block of
  // 30: over is 10, so bytes 90..99 are rewritten, 20 bytes follow them, and pos becomes 120.
  static uLong ZCALLBACK write(voidpf, voidpf stream, const void* buf, uLong size) {
    ZipSink& z = of(stream);
    // After a failure every write reports zero bytes, so minizip treats it as a short write and
    // stops.
    if (z.failure) return 0;
    try {
      const char* p = static_cast<const char*>(buf);
      const uint64_t end = z.file.size();
      const size_t over = size_t(std::min<uint64_t>(size, end > z.pos ? end - z.pos : 0));
      if (over) z.file.writeAt(z.pos, p, over);
      if (over < size) z.file.write(p + over, size - over);
    } catch (...) {
      // The exception cannot cross minizip's C frames. It is parked here and rethrown by
      // Package::check once control is back in C++.
      z.failure = std::current_exception();
      return 0;
    }
    // The position advances only after the whole block was taken.
    z.pos += size;
    return size;
  }
  // This is the logical position, not the file size, so minizip's offsets for headers match where
  // it last seeked or wrote.
  static ZPOS64_T ZCALLBACK tell(voidpf, voidpf stream) { return of(stream).pos; }
  // Origins other than current and end count from zero. A target past the end is refused with -1
  // rather than leaving a gap, which keeps pos at or below file.size(). For example, SEEK_END with
  // offset 0 on a 500-byte file puts pos at 500.
  static long ZCALLBACK seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    ZipSink& z = of(stream);
    const uint64_t base = origin == ZLIB_FILEFUNC_SEEK_CUR ? z.pos : origin == ZLIB_FILEFUNC_SEEK_END ? z.file.size() : 0;
    if (base + offset > z.file.size()) return -1;
    z.pos = base + offset;
    return 0;
  }
  // Nothing is released here: the file belongs to the sink and is only committed by
  // Package::commit.
  static int ZCALLBACK close(voidpf, voidpf) { return 0; }
  // minizip asks this after its writes. A kept failure reports an error even where minizip itself
  // saw none.
  static int ZCALLBACK error(voidpf, voidpf stream) { return of(stream).failure ? 1 : 0; }
};

// One package per object. Members are written with begin, any number of put, then end (or entry
// for all three at once), and commit must come last. Only one member can be open at a time.
class Package {
 public:
  // io carries &sink_ as opaque, so all callbacks reach this object's sink for as long as the
  // Package lives.
  explicit Package(const std::string& target) : target_(target), sink_(target) {
    zlib_filefunc64_def io{ZipSink::open, ZipSink::read,  ZipSink::write, ZipSink::tell,
                           ZipSink::seek, ZipSink::close, ZipSink::error, &sink_};
    // The path given here only reaches open, which ignores it. The data goes wherever the sink's
    // file writes.
    zip_ = zipOpen2_64(target.c_str(), APPEND_STATUS_CREATE, nullptr, &io);
    if (!zip_) fail("Не удалось создать файл «" + target + "»");
  }
  // The destructor still closes a package that was never committed, for example after an
  // exception. The body runs before sink_ is destroyed, so the closing writes still have a file.
  // commit sets zip_ to null so it is not closed twice.
  ~Package() {
    if (zip_) zipClose(zip_, nullptr);
  }

  // mimetype of an OpenDocument package must be stored uncompressed and first.
  void begin(const char* name, bool stored = false, bool large = false) {
    // Stamps the member with the current local time. tm_mon stays zero-based as struct tm has it,
    // and the year is stored in full, since struct tm counts it from 1900.
    zip_fileinfo info{};
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    info.tmz_date.tm_sec = uInt(t.tm_sec);
    info.tmz_date.tm_min = uInt(t.tm_min);
    info.tmz_date.tm_hour = uInt(t.tm_hour);
    info.tmz_date.tm_mday = uInt(t.tm_mday);
    info.tmz_date.tm_mon = uInt(t.tm_mon);
    info.tmz_date.tm_year = uInt(t.tm_year + 1900);
    // stored gives method 0 and level 0, which means no compression. large asks for zip64 records,
    // which the content members use because their size grows with the row count.
    check(zipOpenNewFileInZip64(zip_, name, &info, nullptr, 0, nullptr, 0, nullptr, stored ? 0 : Z_DEFLATED,
                                stored ? 0 : Z_DEFAULT_COMPRESSION, large ? 1 : 0));
  }
  // Text is gathered into blocks of 64 KiB or more before minizip sees it. A single put of 70000
  // bytes is flushed at once as one 70000-byte write.
  void put(std::string_view s) {
    buf_.append(s);
    if (buf_.size() >= (1u << 16)) flush();
  }
  // The buffer must be flushed before the member is closed, or its last bytes would be missing
  // from the member.
  void end() {
    flush();
    check(zipCloseFileInZip(zip_));
  }
  // A whole member in one call, always without zip64, which suits the small fixed parts.
  void entry(const char* name, std::string_view text, bool stored = false) {
    begin(name, stored);
    put(text);
    end();
  }
  void commit() {
    // zipClose writes the central directory through the sink. zip_ is cleared before check so the
    // destructor does not close it again if check throws. The file is committed only once both
    // succeeded.
    const int rc = zipClose(zip_, nullptr);
    zip_ = nullptr;
    check(rc);
    sink_.file.commit();
  }

 private:
  // A failed write says why; any other failure of minizip only that it failed.
  void check(int rc) {
    // The sink's failure is checked first: after a failed write, minizip's return code says only
    // that something failed, while the kept exception holds the system's reason and the file name.
    if (sink_.failure) std::rethrow_exception(sink_.failure);
    if (rc != ZIP_OK) fail("Не удалось записать файл «" + target_ + "»: ошибка упаковки (код " + std::to_string(rc) + ")");
  }
  void flush() {
    // An empty buffer is not handed to minizip at all, so end after a member with no text adds
    // nothing.
    if (buf_.empty()) return;
    check(zipWriteInFileInZip(zip_, buf_.data(), unsigned(buf_.size())));
    buf_.clear();
  }
  // sink_ is declared after target_ and zip_ after sink_, so the sink exists before the
  // constructor opens the zip on it.
  std::string target_, buf_;
  ZipSink sink_;
  zipFile zip_ = nullptr;
};

// Lines of a value; an OpenDocument paragraph or a Word run holds no line break.
std::vector<std::string> lines(const std::string& s) {
  // The list starts with one empty line, so an empty value gives one empty line. A CR LF pair
  // counts as a single break, and so does a lone CR or LF: "a\r\nb" gives "a" and "b", and "a\n"
  // gives "a" and "".
  std::vector<std::string> r(1);
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r' || s[i] == '\n') {
      if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
      r.emplace_back();
    } else {
      r.back() += s[i];
    }
  }
  return r;
}

// One escaped text:p per line. An empty value still yields one empty paragraph, so the cell keeps
// its paragraph.
std::string paragraphs(const std::string& s) {
  std::string r;
  for (const auto& l : lines(s)) r += "<text:p>" + xmlText(l) + "</text:p>";
  return r;
}

// The namespaces and version shared by the root elements of styles.xml and content.xml in both
// OpenDocument writers.
const char* kOdfNs =
    " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
    " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
    " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
    " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
    " xmlns:number=\"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0\""
    " xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\""
    " office:version=\"1.2\"";

// Writes the fixed members, mimetype first and stored, then the manifest and the default styles.
// It must run before content.xml is begun, since mimetype has to open the package. The manifest
// names content.xml, so each caller must write that member.
void odfFrame(Package& p, const char* mime) {
  p.entry("mimetype", mime, true);
  p.entry("META-INF/manifest.xml",
          std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
                      "manifest:version=\"1.2\">"
                      "<manifest:file-entry manifest:full-path=\"/\" manifest:version=\"1.2\" manifest:media-type=\"") +
              mime +
              "\"/>"
              "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>"
              "<manifest:file-entry manifest:full-path=\"styles.xml\" manifest:media-type=\"text/xml\"/>"
              "</manifest:manifest>\n");
  p.entry("styles.xml", std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-styles") + kOdfNs +
                            "><office:styles><style:default-style style:family=\"table-cell\">"
                            "<style:text-properties fo:font-family=\"Arial\" fo:font-size=\"10pt\"/></style:default-style>"
                            "<style:default-style style:family=\"paragraph\">"
                            "<style:text-properties fo:font-family=\"Arial\" fo:font-size=\"10pt\"/></style:default-style>"
                            "</office:styles></office:document-styles>\n");
}

// A single column element repeated n times stands for all columns, so its size does not grow with
// the column count.
std::string repeatedColumns(size_t n, const char* style = nullptr) {
  std::string s = "<table:table-column";
  if (style) s += std::string(" table:style-name=\"") + style + "\"";
  return s + " table:number-columns-repeated=\"" + std::to_string(n) + "\"/>";
}

}  // namespace

void writeOds(Reader& r) {
  const auto& cols = r.columns();
  Package p(r.options().fileName);
  odfFrame(p, "application/vnd.oasis.opendocument.spreadsheet");
  // content.xml is opened with zip64 because all rows stream into it.
  p.begin("content.xml", false, true);
  // N1 shows dates as day.month.year, and ce1 attaches it to date cells. The sheet title is
  // escaped because it comes from the options.
  p.put(std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content") + kOdfNs +
        "><office:automatic-styles>"
        "<number:date-style style:name=\"N1\"><number:day number:style=\"long\"/><number:text>.</number:text>"
        "<number:month number:style=\"long\"/><number:text>.</number:text><number:year number:style=\"long\"/>"
        "</number:date-style>"
        "<style:style style:name=\"ce1\" style:family=\"table-cell\" style:data-style-name=\"N1\"/>"
        "</office:automatic-styles><office:body><office:spreadsheet><table:table table:name=\"" +
        xmlText(r.options().sheetTitle) + "\">" + repeatedColumns(cols.size()));
  std::string s;
  if (r.options().headerRow) {
    s = "<table:table-row>";
    for (const auto& c : cols) s += "<table:table-cell office:value-type=\"string\">" + paragraphs(c.caption) + "</table:table-cell>";
    p.put(s + "</table:table-row>\n");
  }
  // Each row is built in s and put whole, so memory holds one row plus the buffer, whatever the
  // row count.
  while (r.next()) {
    s = "<table:table-row>";
    for (size_t k = 0; k < cols.size(); ++k) {
      const Cell& c = r.cell(k);
      switch (c.kind) {
        // An empty cell is still written, so the cells after it keep their columns.
        case Cell::Empty: s += "<table:table-cell/>"; break;
        // A number marked textOnly becomes a string cell. Any other number is a float with the
        // same text as both value and shown text.
        case Cell::Number:
          if (c.textOnly) s += "<table:table-cell office:value-type=\"string\"><text:p>" + c.text + "</text:p></table:table-cell>";
          else s += "<table:table-cell office:value-type=\"float\" office:value=\"" + c.text + "\"><text:p>" + c.text +
                    "</text:p></table:table-cell>";
          break;
        case Cell::Date: case Cell::DateTime: {
          // For a DateTime a time part such as "T09:05:03" is added to the ISO date. A plain Date
          // gets an empty string and carries only the date. The shown text comes from the reader's
          // display form.
          char t[32];
          std::snprintf(t, sizeof t, "T%02d:%02d:%02d", c.hour, c.minute, c.second);
          std::string v = isoDate(c) + (c.kind == Cell::DateTime ? t : "");
          s += "<table:table-cell table:style-name=\"ce1\" office:value-type=\"date\" office:date-value=\"" + v + "\">" +
               paragraphs(r.display(c)) + "</table:table-cell>";
          break;
        }
        case Cell::Logical:
          // The value attribute takes lowercase true/false, and the shown text is uppercase.
          s += std::string("<table:table-cell office:value-type=\"boolean\" office:boolean-value=\"") +
               (c.logical ? "true" : "false") + "\"><text:p>" + (c.logical ? "TRUE" : "FALSE") + "</text:p></table:table-cell>";
          break;
        default:
          // Every other kind is written as a string, split into paragraphs at its line breaks.
          s += "<table:table-cell office:value-type=\"string\">" + paragraphs(c.text) + "</table:table-cell>";
          break;
      }
    }
    p.put(s + "</table:table-row>\n");
  }
  p.put("</table:table></office:spreadsheet></office:body></office:document-content>\n");
  // The member must be ended before commit writes the central directory.
  p.end();
  p.commit();
}

// Unlike ODS, every cell here is a bordered string cell holding the reader's display text. Numbers
// are right-aligned by the pr paragraph style, and header captions are bold through pb inside
// table-header-rows.
void writeOdt(Reader& r) {
  const auto& cols = r.columns();
  Package p(r.options().fileName);
  odfFrame(p, "application/vnd.oasis.opendocument.text");
  p.begin("content.xml", false, true);
  p.put(std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content") + kOdfNs +
        "><office:automatic-styles>"
        "<style:style style:name=\"c1\" style:family=\"table-cell\"><style:table-cell-properties "
        "fo:border=\"0.5pt solid #000000\" fo:padding=\"0.05cm\"/></style:style>"
        "<style:style style:name=\"pr\" style:family=\"paragraph\"><style:paragraph-properties fo:text-align=\"end\"/>"
        "</style:style>"
        "<style:style style:name=\"pb\" style:family=\"paragraph\"><style:text-properties fo:font-weight=\"bold\"/>"
        "</style:style>"
        "</office:automatic-styles><office:body><office:text><table:table table:name=\"" +
        xmlText(r.options().sheetTitle) + "\">" + repeatedColumns(cols.size()));
  std::string s;
  if (r.options().headerRow) {
    s = "<table:table-header-rows><table:table-row>";
    for (const auto& c : cols) {
      s += "<table:table-cell table:style-name=\"c1\" office:value-type=\"string\">";
      for (const auto& l : lines(c.caption)) s += "<text:p text:style-name=\"pb\">" + xmlText(l) + "</text:p>";
      s += "</table:table-cell>";
    }
    p.put(s + "</table:table-row></table:table-header-rows>\n");
  }
  while (r.next()) {
    s = "<table:table-row>";
    for (size_t k = 0; k < cols.size(); ++k) {
      const Cell& c = r.cell(k);
      s += "<table:table-cell table:style-name=\"c1\" office:value-type=\"string\">";
      // Only numbers get the right-aligned paragraph style; all other kinds keep the default.
      const char* ps = c.kind == Cell::Number ? "<text:p text:style-name=\"pr\">" : "<text:p>";
      for (const auto& l : lines(r.display(c))) s += ps + xmlText(l) + "</text:p>";
      s += "</table:table-cell>";
    }
    p.put(s + "</table:table-row>\n");
  }
  p.put("</table:table></office:text></office:body></office:document-content>\n");
  p.end();
  p.commit();
}

// The fixed members come first: content types, the package relationship to word/document.xml, the
// document's relationship to styles.xml, and the styles. Then document.xml streams one bordered
// table, with a header row marked as a table header when headerRow is set.
void writeDocx(Reader& r) {
  const auto& cols = r.columns();
  Package p(r.options().fileName);
  p.entry("[Content_Types].xml",
          "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
          "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
          "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
          "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
          "<Override PartName=\"/word/document.xml\" "
          "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
          "<Override PartName=\"/word/styles.xml\" "
          "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
          "</Types>\n");
  p.entry("_rels/.rels",
          "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
          "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
          "<Relationship Id=\"rId1\" "
          "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
          "Target=\"word/document.xml\"/></Relationships>\n");
  p.entry("word/_rels/document.xml.rels",
          "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
          "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
          "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
          "Target=\"styles.xml\"/></Relationships>\n");
  p.entry("word/styles.xml",
          "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
          "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
          "<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"Calibri\" w:hAnsi=\"Calibri\" w:cs=\"Calibri\"/>"
          "<w:sz w:val=\"22\"/><w:lang w:val=\"ru-RU\"/></w:rPr></w:rPrDefault>"
          "<w:pPrDefault><w:pPr><w:spacing w:after=\"0\" w:line=\"240\" w:lineRule=\"auto\"/></w:pPr></w:pPrDefault>"
          "</w:docDefaults>"
          "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/></w:style>"
          "</w:styles>\n");
  p.begin("word/document.xml", false, true);
  std::string s =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>"
      "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/><w:tblBorders>";
  for (const char* side : {"top", "left", "bottom", "right", "insideH", "insideV"})
    s += std::string("<w:") + side + " w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"000000\"/>";
  s += "</w:tblBorders></w:tblPr><w:tblGrid>";
  // Column widths are scaled from the column's character width and kept between 600 and 6000. A
  // width of 10 gives 1400, a width of 2 gives 440, which is raised to 600, and a width of 60
  // gives 7400, which is cut to 6000.
  for (const auto& c : cols) s += "<w:gridCol w:w=\"" + std::to_string(std::clamp(c.width * 120 + 200, 600, 6000)) + "\"/>";
  s += "</w:tblGrid>";
  p.put(s);
  // Each cell holds one paragraph with one run. Lines of the text are joined by w:br inside that
  // run, and xml:space="preserve" keeps their leading and trailing spaces.
  auto cell = [](const std::string& text, bool bold, bool right) {
    std::string t = "<w:tc><w:p>";
    if (right) t += "<w:pPr><w:jc w:val=\"right\"/></w:pPr>";
    t += "<w:r>";
    if (bold) t += "<w:rPr><w:b/></w:rPr>";
    bool first = true;
    for (const auto& l : lines(text)) {
      if (!first) t += "<w:br/>";
      first = false;
      t += "<w:t xml:space=\"preserve\">" + xmlText(l) + "</w:t>";
    }
    return t + "</w:r></w:p></w:tc>";
  };
  if (r.options().headerRow) {
    s = "<w:tr><w:trPr><w:tblHeader/></w:trPr>";
    for (const auto& c : cols) s += cell(c.caption, true, false);
    p.put(s + "</w:tr>\n");
  }
  while (r.next()) {
    s = "<w:tr>";
    for (size_t k = 0; k < cols.size(); ++k) {
      const Cell& c = r.cell(k);
      // Every kind is shown through its display text. Only numbers are right-aligned.
      s += cell(r.display(c), false, c.kind == Cell::Number);
    }
    p.put(s + "</w:tr>\n");
  }
  // Closes the table and sets a landscape page, its width larger than its height, with fixed
  // margins.
  p.put("</w:tbl><w:p/><w:sectPr><w:pgSz w:w=\"16838\" w:h=\"11906\" w:orient=\"landscape\"/>"
        "<w:pgMar w:top=\"1134\" w:right=\"820\" w:bottom=\"1134\" w:left=\"1685\" w:header=\"567\" w:footer=\"567\" "
        "w:gutter=\"0\"/></w:sectPr></w:body></w:document>\n");
  p.end();
  p.commit();
}

}  // namespace orv::exp::detail
