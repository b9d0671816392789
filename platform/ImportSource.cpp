#include "platform/ImportSource.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QXmlStreamReader>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "components/QStrings.h"
#include "engine/codepage.h"
#include "engine/error.h"
#include "engine/fileio.h"
#include "engine/table.h"
#include "platform/Xls.h"

namespace orv::imp {

QString fileFailure(const QFileDevice& f) {
  // Qt's own text is the system's in English: the number behind it is said
  // in the user's words, when that number is what Qt reported. A folder
  // opens and fails afterwards, with errno left from another call.
  const int e = errno;
  if (QFileInfo(f.fileName()).isDir()) return QString::fromStdString(dbf::fileio::systemText(EISDIR));
  return e != 0 && f.errorString() == qt_error_string(e) ? QString::fromStdString(dbf::fileio::systemText(e))
                                                        : f.errorString();
}


QString formatName(SourceFormat f) {
  switch (f) {
    case SourceFormat::XLS: return QStringLiteral("xls");
    case SourceFormat::DBF: return QStringLiteral("dbf");
    case SourceFormat::XML: return QStringLiteral("xml");
    case SourceFormat::TXT: return QStringLiteral("txt");
    case SourceFormat::CSV: return QStringLiteral("csv");
  }
  return {};
}

bool formatFromName(const QString& name, SourceFormat& out) {
  for (SourceFormat f : {SourceFormat::XLS, SourceFormat::DBF, SourceFormat::XML, SourceFormat::TXT, SourceFormat::CSV})
    if (name.compare(formatName(f), Qt::CaseInsensitive) == 0) {
      out = f;
      return true;
    }
  return false;
}

QString encodingName(TextEncoding e) {
  switch (e) {
    case TextEncoding::Utf8: return QStringLiteral("UTF-8");
    case TextEncoding::Cp1251: return QStringLiteral("1251");
    case TextEncoding::Cp866: return QStringLiteral("866");
    case TextEncoding::Utf16LE: return QStringLiteral("UTF-16LE");
    case TextEncoding::Utf16BE: return QStringLiteral("UTF-16BE");
  }
  return {};
}

bool encodingFromName(const QString& name, TextEncoding& out) {
  const QString n = name.trimmed().toUpper();
  if (n == "UTF-8" || n == "UTF8") out = TextEncoding::Utf8;
  else if (n == "1251" || n == "CP1251" || n == "WINDOWS-1251") out = TextEncoding::Cp1251;
  else if (n == "866" || n == "CP866" || n == "IBM866") out = TextEncoding::Cp866;
  else if (n == "UTF-16LE" || n == "UTF16LE") out = TextEncoding::Utf16LE;
  else if (n == "UTF-16BE" || n == "UTF16BE") out = TextEncoding::Utf16BE;
  else return false;
  return true;
}

namespace {

QString openFailure(const QString& path, const QString& why) {
  return QStringLiteral("Не могу открыть файл «%1»: %2").arg(path, why);
}

// The encoding a byte-order mark at the start of a text names, and the
// mark's length; false when the text starts with none. A mark is the
// writer's own word, so it decides over any encoding chosen: UTF-16 read as
// a single-byte page would fill every cell with junk. UTF-32 is refused.
bool encodingOfMark(const QByteArray& head, const QString& path, TextEncoding& enc, int& length) {
  auto starts = [&](const char* bytes, int n) { return head.size() >= n && std::memcmp(head.constData(), bytes, size_t(n)) == 0; };
  if (starts("\xFF\xFE\x00\x00", 4) || starts("\x00\x00\xFE\xFF", 4))
    throw ImportError(QStringLiteral("Файл «%1» в кодировке UTF-32: сохраните его в UTF-8 или UTF-16 и повторите импорт")
                          .arg(path));
  if (starts("\xEF\xBB\xBF", 3)) enc = TextEncoding::Utf8, length = 3;
  else if (starts("\xFF\xFE", 2)) enc = TextEncoding::Utf16LE, length = 2;
  else if (starts("\xFE\xFF", 2)) enc = TextEncoding::Utf16BE, length = 2;
  else return false;
  return true;
}

// Decoded characters of a text file, read a piece at a time.
class CharStream {
 public:
  CharStream(const QString& path, TextEncoding enc) : file_(path), enc_(enc) {
    if (!file_.open(QIODevice::ReadOnly)) throw ImportError(openFailure(path, fileFailure(file_)));
    size_ = std::max<qint64>(1, file_.size());
    int mark = 0;
    if (encodingOfMark(file_.peek(4), path, enc_, mark)) file_.skip(mark);
    // Stateful: a letter split between two pieces of the file comes out whole.
    switch (enc_) {
      case TextEncoding::Utf8: decoder_ = QStringDecoder(QStringDecoder::Utf8); break;
      case TextEncoding::Utf16LE: decoder_ = QStringDecoder(QStringDecoder::Utf16LE); break;
      case TextEncoding::Utf16BE: decoder_ = QStringDecoder(QStringDecoder::Utf16BE); break;
      default: break;
    }
    fill();
  }
  bool atEnd() {
    if (pos_ < buf_.size()) return false;
    return !fill();
  }
  // Call only when !atEnd().
  QChar peek() const { return buf_[pos_]; }
  QChar get() { return buf_[pos_++]; }
  // The characters decoded and not taken yet, for readers that take a run
  // of them at once (at least one when !atEnd()).
  const QChar* data() const { return buf_.constData() + pos_; }
  qsizetype available() const { return buf_.size() - pos_; }
  void skip(qsizetype n) { pos_ += n; }
  int progress() const { return int(std::min<qint64>(1000, file_.pos() * 1000 / size_)); }

 private:
  bool fill() {
    if (file_.atEnd()) return false;
    QByteArray chunk = file_.read(1 << 20);
    if (chunk.isEmpty()) {
      if (file_.error() != QFileDevice::NoError)
        throw ImportError(QStringLiteral("Ошибка чтения файла «%1»: %2").arg(file_.fileName(), fileFailure(file_)));
      return false;
    }
    switch (enc_) {
      case TextEncoding::Utf8: case TextEncoding::Utf16LE: case TextEncoding::Utf16BE:
        buf_ = decoder_.decode(chunk);
        break;
      case TextEncoding::Cp1251:
        buf_ = QBytesToString(dbf::ByteView(chunk.constData(), size_t(chunk.size())), QCodePage::Win1251);
        break;
      case TextEncoding::Cp866:
        buf_ = QBytesToString(dbf::ByteView(chunk.constData(), size_t(chunk.size())), QCodePage::Dos866);
        break;
    }
    pos_ = 0;
    return !buf_.isEmpty() || fill();
  }

  QFile file_;
  TextEncoding enc_;
  QStringDecoder decoder_;
  QString buf_;
  qsizetype pos_ = 0;
  qint64 size_ = 1;
};

QStringList numberedColumns(qsizetype n) {
  QStringList out;
  for (qsizetype i = 1; i <= n; ++i) out << QString::number(i);
  return out;
}

// Rows of a text source, skipping and naming as the options say.
class TextReaderBase : public SourceReader {
 protected:
  void start(const SourceOptions& o) {
    QStringList row;
    for (int i = 0; i < o.skipRows; ++i)
      if (!readRow(row)) break;
    if (o.headerRow) {
      if (readRow(row)) {
        for (QString& c : row) c = c.trimmed();
        columns_ = row;
      }
    } else if (readRow(row)) {
      // Without names, the first row only tells how many columns there are.
      columns_ = numberedColumns(row.size());
      pending_ = row;
      pendingRaw_ = raw_;
      hasPending_ = true;
    }
  }
  bool next(QStringList& row) override {
    if (hasPending_) {
      row = pending_;
      given_ = pendingRaw_;
      hasPending_ = false;
      return true;
    }
    if (!readRow(row)) return false;
    given_.swap(raw_);
    return true;
  }
  bool sourceText(QString& out) const override {
    out = given_;
    return true;
  }
  // Reads the next row into row and its text as it stood into raw_.
  virtual bool readRow(QStringList& row) = 0;

  QString raw_;

 private:
  QStringList pending_;
  QString pendingRaw_, given_;
  bool hasPending_ = false;
};

class CsvReader : public TextReaderBase {
 public:
  explicit CsvReader(const SourceOptions& o) : in_(o.path, o.encoding), sep_(o.separator), quote_(o.quote) {
    if (sep_.isNull()) throw ImportError(QStringLiteral("Не задан разделитель полей"));
    start(o);
  }
  QString position() const override { return QStringLiteral("строка %1").arg(rowLine_); }
  int progress() const override { return in_.progress(); }

 protected:
  // One record in the RFC 4180 sense: quoted cells may hold the separator,
  // doubled quotes and line breaks. Empty lines are no records.
  //
  // The characters between two that matter (separator, quote, line end) are
  // taken as one run, and the strings of the row before are refilled: a
  // million rows cost no allocation per cell or per character.
  bool readRow(QStringList& row) override {
    raw_.resize(0);
    while (!in_.atEnd() && (in_.peek() == '\n' || in_.peek() == '\r')) lineBreak();
    if (in_.atEnd()) {
      row.clear();
      return false;
    }
    rowLine_ = line_;
    qsizetype cells = 0;
    QString* cell = &cellAt(row, cells++);
    bool quotedCell = false;
    for (;;) {
      if (in_.atEnd()) break;
      const qsizetype run = plainRun();
      if (run > 0) {
        cell->append(in_.data(), run);
        raw_.append(in_.data(), run);
        in_.skip(run);
        continue;
      }
      QChar c = in_.get();
      if (!quote_.isNull() && c == quote_ && cell->isEmpty() && !quotedCell) {
        raw_ += c;
        quotedCell = true;
        readQuoted(*cell);
        continue;
      }
      if (c == sep_) {
        raw_ += c;
        cell = &cellAt(row, cells++);
        quotedCell = false;
        continue;
      }
      if (c == '\r' || c == '\n') {
        if (c == '\r' && !in_.atEnd() && in_.peek() == '\n') in_.get();
        ++line_;
        break;
      }
      raw_ += c;
      *cell += c;
    }
    row.resize(cells);
    return true;
  }

 private:
  // Cell n of the row being read, emptied; the string it held in the row
  // before keeps its room (unless another holder shares it).
  static QString& cellAt(QStringList& row, qsizetype n) {
    if (n < row.size()) {
      QString& s = row[n];
      s.resize(0);
      return s;
    }
    return row.emplace_back();
  }
  // How many characters from here need no look: up to the next separator,
  // quote or line end, within what is decoded.
  qsizetype plainRun() const {
    const QChar* p = in_.data();
    const qsizetype n = in_.available();
    const char16_t sep = sep_.unicode(), quote = quote_.unicode();
    qsizetype k = 0;
    while (k < n) {
      const char16_t u = p[k].unicode();
      if (u == sep || u == u'\n' || u == u'\r' || u == quote) break;
      ++k;
    }
    return k;
  }
  void lineBreak() {
    QChar c = in_.get();
    if (c == '\r' && !in_.atEnd() && in_.peek() == '\n') in_.get();
    ++line_;
  }
  void readQuoted(QString& cell) {
    while (!in_.atEnd()) {
      // Up to the next quote or line break at once.
      const QChar* p = in_.data();
      const qsizetype n = in_.available();
      qsizetype k = 0;
      while (k < n && p[k] != quote_ && p[k] != QLatin1Char('\n')) ++k;
      if (k > 0) {
        cell.append(p, k);
        raw_.append(p, k);
        in_.skip(k);
        continue;
      }
      QChar c = in_.get();
      raw_ += c;
      if (c == quote_) {
        if (!in_.atEnd() && in_.peek() == quote_) {
          raw_ += in_.peek();
          cell += in_.get();
          continue;
        }
        return;
      }
      if (c == '\n') ++line_;
      cell += c;
    }
  }

  CharStream in_;
  QChar sep_, quote_;
  int64_t line_ = 1, rowLine_ = 1;
};

QStringList splitFixedImpl(const QString& line, const std::vector<int>& starts) {
  std::vector<int> s;
  s.push_back(0);
  for (int p : starts)
    if (p > 0) s.push_back(p);
  std::sort(s.begin(), s.end());
  s.erase(std::unique(s.begin(), s.end()), s.end());
  QStringList out;
  for (size_t i = 0; i < s.size(); ++i) {
    const qsizetype from = s[i];
    const qsizetype to = i + 1 < s.size() ? s[i + 1] : line.size();
    qsizetype end = std::min(to, line.size());
    while (end > from && line[end - 1].isSpace()) --end;
    out << (from < end ? line.mid(from, end - from) : QString());
  }
  return out;
}

class FixedReader : public TextReaderBase {
 public:
  explicit FixedReader(const SourceOptions& o) : in_(o.path, o.encoding), starts_(o.columnStarts) { start(o); }
  QString position() const override { return QStringLiteral("строка %1").arg(line_); }
  int progress() const override { return in_.progress(); }

 protected:
  // A record with every value empty is a line of blanks in fixed columns:
  // it is kept. An empty line is one too, unless only empty lines follow
  // it (the end of the file).
  bool readRow(QStringList& row) override {
    raw_.clear();
    if (blankLines_ > 0 && hasHeld_) {
      --blankLines_;
      row = splitFixedImpl(QString(), starts_);
      return true;
    }
    if (hasHeld_) {
      hasHeld_ = false;
      raw_ = held_;
      row = splitFixedImpl(held_, starts_);
      return true;
    }
    for (;;) {
      if (in_.atEnd()) return false;
      QString text;
      while (!in_.atEnd()) {
        QChar c = in_.get();
        if (c == '\n') break;
        if (c == '\r') {
          if (!in_.atEnd() && in_.peek() == '\n') in_.get();
          break;
        }
        text += c;
      }
      ++line_;
      if (text.isEmpty()) {
        ++blankLines_;
        continue;
      }
      if (blankLines_ > 0) {
        --blankLines_;
        held_ = text;
        hasHeld_ = true;
        row = splitFixedImpl(QString(), starts_);
        return true;
      }
      row = splitFixedImpl(text, starts_);
      raw_ = text;
      return true;
    }
  }

 private:
  CharStream in_;
  std::vector<int> starts_;
  int64_t line_ = 0;
  int64_t blankLines_ = 0;  // blank lines read and not yet given out
  QString held_;            // the line after them, given out next
  bool hasHeld_ = false;
};

// The shape the export writes: <table><fields><field name=.../>...</fields>
// <records><record><NAME>value</NAME>...</record>...</records></table>.
// A field whose name XML cannot hold as an element name says which element
// holds it (<field name="A:B" element="A_B"/>). Cells are given in the order
// of the <fields> list, whatever order the elements of a record come in.
class XmlReader : public SourceReader {
 public:
  explicit XmlReader(const SourceOptions& o) : file_(o.path) {
    if (!file_.open(QIODevice::ReadOnly)) throw ImportError(openFailure(o.path, fileFailure(file_)));
    size_ = std::max<qint64>(1, file_.size());
    xml_.setDevice(&file_);
    // Up to the first record: the field list.
    while (!xml_.atEnd()) {
      xml_.readNext();
      if (!xml_.isStartElement()) continue;
      if (xml_.name() == QLatin1String("field")) {
        const QXmlStreamAttributes a = xml_.attributes();
        columns_ << a.value(QLatin1String("name")).toString();
        // A name XML cannot hold as an element is written under another one.
        elements_ << (a.hasAttribute(QLatin1String("element")) ? a.value(QLatin1String("element")).toString()
                                                                : columns_.back());
      } else if (xml_.name() == QLatin1String("records")) {
        break;
      }
    }
    checkError();
    // Without a field list the first record names the columns.
    if (columns_.isEmpty()) hasHeld_ = next(held_);
    if (columns_.isEmpty())
      throw ImportError(QStringLiteral("В файле «%1» нет ни списка полей, ни записей").arg(o.path));
  }
  bool next(QStringList& row) override {
    if (hasHeld_) {
      hasHeld_ = false;
      row = held_;
      return true;
    }
    while (!xml_.atEnd()) {
      xml_.readNext();
      if (xml_.isStartElement() && xml_.name() == QLatin1String("record")) {
        ++record_;
        readRecord(row);
        return true;
      }
    }
    checkError();
    return false;
  }
  QString position() const override { return QStringLiteral("запись %1").arg(record_); }
  int progress() const override { return int(std::min<qint64>(1000, file_.pos() * 1000 / size_)); }

 private:
  void readRecord(QStringList& row) {
    row = QStringList();
    for (qsizetype i = 0; i < columns_.size(); ++i) row << QString();
    while (!xml_.atEnd()) {
      xml_.readNext();
      if (xml_.isEndElement() && xml_.name() == QLatin1String("record")) return;
      if (xml_.isStartElement()) {
        const QString name = xml_.name().toString();
        const QString value = xml_.readElementText(QXmlStreamReader::IncludeChildElements);
        qsizetype at = elements_.indexOf(name);
        if (at < 0) {
          // A record element the field list did not name becomes a column of its own.
          columns_ << name;
          elements_ << name;
          row << QString();
          at = columns_.size() - 1;
        }
        row[at] = value;
      }
    }
    checkError();
  }
  void checkError() {
    if (xml_.hasError())
      throw ImportError(QStringLiteral("Файл «%1» не читается как XML (строка %2): %3")
                            .arg(file_.fileName())
                            .arg(xml_.lineNumber())
                            .arg(xml_.errorString()));
  }

  QFile file_;
  QXmlStreamReader xml_;
  QStringList elements_;  // the record element of each column
  qint64 size_ = 1;
  int64_t record_ = 0;
  QStringList held_;
  bool hasHeld_ = false;
};

class DbfReader : public SourceReader {
 public:
  explicit DbfReader(const SourceOptions& o) {
    dbf::OpenOptions oo;
    oo.readOnly = true;
    try {
      table_ = dbf::Table::open(o.path.toStdString(), oo);
    } catch (const dbf::EngineError& e) {
      throw ImportError(QString::fromStdString(e.text()));
    }
    page_ = table_->charType() == dbf::CharType::OEM ? QCodePage::Dos866 : QCodePage::Win1251;
    for (size_t i : table_->visibleFields()) {
      const dbf::FieldDef& f = table_->fields()[i];
      fields_.push_back(i);
      columns_ << QBytesToString(f.name, page_);
    }
    count_ = table_->recordCount();
  }
  bool next(QStringList& row) override {
    try {
      // Records marked deleted are not data any more: they stay behind.
      do {
        if (recno_ >= count_) return false;
        table_->goTo(++recno_);
      } while (table_->isDeleted());
      row.clear();
      nulls_.assign(fields_.size(), false);
      for (size_t k = 0; k < fields_.size(); ++k) {
        nulls_[k] = table_->isNull(fields_[k]);
        row << cell(fields_[k]);
      }
      return true;
    } catch (const dbf::EngineError& e) {
      throw ImportError(QString::fromStdString(e.text()));
    }
  }
  QString position() const override { return QStringLiteral("запись %1").arg(recno_); }
  int progress() const override { return count_ ? int(uint64_t(recno_) * 1000 / count_) : 1000; }
  bool isNullCell(int column) const override { return column >= 0 && size_t(column) < nulls_.size() && nulls_[size_t(column)]; }

 private:
  QString cell(size_t i) const {
    const dbf::FieldDef& f = table_->fields()[i];
    if (table_->isNull(i)) return QString();
    switch (f.type) {
      case 'C': case 'V': case 'M': {
        dbf::ByteString b = f.type == 'M' ? table_->getMemo(i) : table_->getString(i);
        return QBytesToString(b, page_);
      }
      case 'G': case 'P': case 'W': case 'Q': case 'B':
        if (f.isMemo() || f.type == 'Q') return QString();  // pictures and binary data are not text
        [[fallthrough]];
      default: {
        dbf::ByteString b = table_->getString(i);
        return QString::fromLatin1(b.data(), qsizetype(b.size()));
      }
    }
  }

  std::unique_ptr<dbf::Table> table_;
  std::vector<size_t> fields_;
  std::vector<bool> nulls_;  // of the last row
  QCodePage page_ = QCodePage::Win1251;
  uint32_t recno_ = 0, count_ = 0;
};

// An XLS workbook, read whole through the program's own reader: a damaged
// one is refused before any row is given. Rows without a value are passed
// over, as empty lines of a CSV file are; the rows to skip are counted in
// the sheet's own numbering.
class XlsReader : public SourceReader {
 public:
  explicit XlsReader(const SourceOptions& o) {
    if (!QFileInfo::exists(o.path)) throw ImportError(openFailure(o.path, QStringLiteral("файл не найден")));
    QFile file(o.path);
    if (!file.open(QIODevice::ReadOnly)) throw ImportError(openFailure(o.path, fileFailure(file)));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
      throw ImportError(QStringLiteral("Ошибка чтения файла «%1»: %2").arg(o.path, fileFailure(file)));
    try {
      const xls::Workbook book(std::string_view(bytes.constData(), size_t(bytes.size())));
      if (o.sheet < 0 || size_t(o.sheet) >= book.sheetNames().size())
        throw ImportError(QStringLiteral("В книге «%1» нет листа %2").arg(o.path).arg(o.sheet + 1));
      sheet_ = book.sheet(size_t(o.sheet));
    } catch (const xls::XlsError& e) {
      throw ImportError(QStringLiteral("Не могу прочитать книгу «%1»: %2").arg(o.path, QString::fromUtf8(e.what())));
    }
    const uint32_t skip = uint32_t(std::max(0, o.skipRows));
    while (pending_ = readRow(), pending_ && row_ < skip) {
    }
    if (o.headerRow) {
      if (pending_) {
        for (const std::string& c : cells_) columns_ << QString::fromUtf8(c).trimmed();
        pending_ = readRow();
      }
    } else {
      columns_ = numberedColumns(qsizetype(sheet_->width()));
    }
  }
  bool next(QStringList& row) override {
    if (!pending_) return false;
    row.clear();
    for (const std::string& c : cells_) row << QString::fromUtf8(c.data(), qsizetype(c.size()));
    given_ = row_;
    pending_ = readRow();
    return true;
  }
  QString position() const override { return QStringLiteral("строка %1").arg(given_ + 1); }
  int progress() const override {
    return sheet_->cellCount() ? int(uint64_t(cursor_) * 1000 / sheet_->cellCount()) : 1000;
  }

 private:
  bool readRow() { return sheet_->nextRow(cursor_, row_, cells_); }

  std::optional<xls::Sheet> sheet_;
  size_t cursor_ = 0;
  uint32_t row_ = 0, given_ = 0;
  std::vector<std::string> cells_;  // the row read ahead
  bool pending_ = false;
};

}  // namespace

QStringList splitFixed(const QString& line, const std::vector<int>& starts) { return splitFixedImpl(line, starts); }

QStringList workbookSheets(const QString& path) {
  QStringList out;
  QFile file(path);
  if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) return out;
  const QByteArray bytes = file.readAll();
  try {
    for (const std::string& name : xls::Workbook(std::string_view(bytes.constData(), size_t(bytes.size()))).sheetNames())
      out << QString::fromUtf8(name);
  } catch (const xls::XlsError&) {
    out.clear();
  }
  return out;
}

std::unique_ptr<SourceReader> openSource(const SourceOptions& o) {
  if (o.path.isEmpty()) throw ImportError(QStringLiteral("Не выбран файл, из которого импортировать"));
  switch (o.format) {
    case SourceFormat::CSV: return std::make_unique<CsvReader>(o);
    case SourceFormat::TXT: return std::make_unique<FixedReader>(o);
    case SourceFormat::XML: return std::make_unique<XmlReader>(o);
    case SourceFormat::DBF: return std::make_unique<DbfReader>(o);
    case SourceFormat::XLS: return std::make_unique<XlsReader>(o);
  }
  throw ImportError(QStringLiteral("Неизвестный формат источника"));
}

TextEncoding detectTextEncoding(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) throw ImportError(openFailure(path, fileFailure(f)));
  const QByteArray head = f.read(64 * 1024);
  if (f.error() != QFileDevice::NoError)
    throw ImportError(QStringLiteral("Ошибка чтения файла «%1»: %2").arg(path, fileFailure(f)));
  TextEncoding enc = TextEncoding::Utf8;
  int mark = 0;
  if (encodingOfMark(head, path, enc, mark)) return enc;
  // UTF-16 without a mark: every Latin letter, digit, blank and line break
  // has a zero byte beside it, on the same side of each pair.
  qsizetype zeros[2] = {0, 0};
  for (qsizetype i = 0; i < head.size(); ++i)
    if (head[i] == '\0') ++zeros[i & 1];
  const qsizetype all = zeros[0] + zeros[1];
  if (all >= 2 && zeros[1] * 10 >= all * 9) return TextEncoding::Utf16LE;
  if (all >= 2 && zeros[0] * 10 >= all * 9) return TextEncoding::Utf16BE;
  // Stateful: a letter cut at the end of the piece read is no error.
  QStringDecoder utf8(QStringDecoder::Utf8);
  const QString decoded = utf8(head);  // the decoding runs here
  if (!utf8.hasError()) return TextEncoding::Utf8;
  return dbf::detectCyrillicPage(dbf::ByteView(head.constData(), size_t(head.size())), size_t(head.size())) ==
                 dbf::CyrillicPage::Dos866
             ? TextEncoding::Cp866
             : TextEncoding::Cp1251;
}

QStringList previewLines(const QString& path, TextEncoding encoding, int maxLines) {
  QStringList out;
  CharStream in(path, encoding);
  QString line;
  while (out.size() < maxLines && !in.atEnd()) {
    QChar c = in.get();
    if (c == '\r') {
      if (!in.atEnd() && in.peek() == '\n') in.get();
      out << line;
      line.clear();
    } else if (c == '\n') {
      out << line;
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.isEmpty() && out.size() < maxLines) out << line;
  return out;
}

}  // namespace orv::imp
