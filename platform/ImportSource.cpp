#include "platform/ImportSource.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QXmlStreamReader>
#include <algorithm>
#include <cstring>
#include <freexl.h>

#include "components/QStrings.h"
#include "engine/codepage.h"
#include "engine/error.h"
#include "engine/table.h"

namespace orv::imp {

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
    if (!file_.open(QIODevice::ReadOnly)) throw ImportError(openFailure(path, file_.errorString()));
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
  int progress() const { return int(std::min<qint64>(1000, file_.pos() * 1000 / size_)); }

 private:
  bool fill() {
    if (file_.atEnd()) return false;
    QByteArray chunk = file_.read(1 << 20);
    if (chunk.isEmpty()) {
      if (file_.error() != QFileDevice::NoError)
        throw ImportError(QStringLiteral("Ошибка чтения файла «%1»: %2").arg(file_.fileName(), file_.errorString()));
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
  bool readRow(QStringList& row) override {
    row.clear();
    raw_.clear();
    while (!in_.atEnd() && (in_.peek() == '\n' || in_.peek() == '\r')) lineBreak();
    if (in_.atEnd()) return false;
    rowLine_ = line_;
    QString cell;
    bool quotedCell = false;
    for (;;) {
      if (in_.atEnd()) {
        row << cell;
        return true;
      }
      QChar c = in_.get();
      if (!quote_.isNull() && c == quote_ && cell.isEmpty() && !quotedCell) {
        raw_ += c;
        quotedCell = true;
        readQuoted(cell);
        continue;
      }
      if (c == sep_) {
        raw_ += c;
        row << cell;
        cell.clear();
        quotedCell = false;
        continue;
      }
      if (c == '\r' || c == '\n') {
        if (c == '\r' && !in_.atEnd() && in_.peek() == '\n') in_.get();
        ++line_;
        row << cell;
        return true;
      }
      raw_ += c;
      cell += c;
    }
  }

 private:
  void lineBreak() {
    QChar c = in_.get();
    if (c == '\r' && !in_.atEnd() && in_.peek() == '\n') in_.get();
    ++line_;
  }
  void readQuoted(QString& cell) {
    while (!in_.atEnd()) {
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
    if (!file_.open(QIODevice::ReadOnly)) throw ImportError(openFailure(o.path, file_.errorString()));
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

class XlsReader : public SourceReader {
 public:
  explicit XlsReader(const SourceOptions& o) {
    const QByteArray path = QFile::encodeName(o.path);
    if (!QFileInfo::exists(o.path)) throw ImportError(openFailure(o.path, QStringLiteral("файл не найден")));
    if (freexl_open(path.constData(), &h_) != FREEXL_OK || !h_)
      throw ImportError(openFailure(o.path, QStringLiteral("это не книга XLS или она повреждена")));
    unsigned int sheets = 0;
    if (freexl_get_info(h_, FREEXL_BIFF_SHEET_COUNT, &sheets) != FREEXL_OK || o.sheet < 0 ||
        unsigned(o.sheet) >= sheets || freexl_select_active_worksheet(h_, unsigned(o.sheet)) != FREEXL_OK ||
        freexl_worksheet_dimensions(h_, &rows_, &cols_) != FREEXL_OK) {
      freexl_close(h_);
      h_ = nullptr;
      throw ImportError(QStringLiteral("В книге «%1» нет листа %2").arg(o.path).arg(o.sheet + 1));
    }
    row_ = unsigned(std::max(0, o.skipRows));
    if (o.headerRow) {
      QStringList names;
      if (readRow(names)) {
        for (QString& c : names) c = c.trimmed();
        columns_ = names;
      }
    } else {
      columns_ = numberedColumns(cols_);
    }
  }
  ~XlsReader() override {
    if (h_) freexl_close(h_);
  }
  bool next(QStringList& row) override { return readRow(row); }
  QString position() const override { return QStringLiteral("строка %1").arg(row_); }
  int progress() const override { return rows_ ? int(uint64_t(row_) * 1000 / rows_) : 1000; }

 private:
  bool readRow(QStringList& row) {
    if (row_ >= rows_) return false;
    row.clear();
    for (unsigned short c = 0; c < cols_; ++c) {
      FreeXL_CellValue v;
      if (freexl_get_cell_value(h_, row_, c, &v) != FREEXL_OK)
        throw ImportError(QStringLiteral("Не могу прочитать ячейку %1:%2 книги").arg(row_ + 1).arg(c + 1));
      row << cellText(v);
    }
    ++row_;
    return true;
  }
  static QString cellText(const FreeXL_CellValue& v) {
    switch (v.type) {
      case FREEXL_CELL_INT: return QString::number(v.value.int_value);
      case FREEXL_CELL_DOUBLE: return QString::number(v.value.double_value, 'g', 15);
      case FREEXL_CELL_TEXT: case FREEXL_CELL_SST_TEXT: case FREEXL_CELL_DATE: case FREEXL_CELL_DATETIME:
      case FREEXL_CELL_TIME:
        return v.value.text_value ? QString::fromUtf8(v.value.text_value) : QString();
      default: return QString();
    }
  }

  const void* h_ = nullptr;
  unsigned int rows_ = 0;
  unsigned short cols_ = 0;
  unsigned int row_ = 0;
};

}  // namespace

QStringList splitFixed(const QString& line, const std::vector<int>& starts) { return splitFixedImpl(line, starts); }

QStringList workbookSheets(const QString& path) {
  QStringList out;
  const void* h = nullptr;
  if (!QFileInfo(path).isFile() || freexl_open(QFile::encodeName(path).constData(), &h) != FREEXL_OK || !h) {
    if (h) freexl_close(h);
    return out;
  }
  unsigned int n = 0;
  if (freexl_get_info(h, FREEXL_BIFF_SHEET_COUNT, &n) == FREEXL_OK)
    for (unsigned int i = 0; i < n; ++i) {
      const char* name = nullptr;
      if (freexl_get_worksheet_name(h, static_cast<unsigned short>(i), &name) == FREEXL_OK && name)
        out << QString::fromUtf8(name);
      else
        out << QStringLiteral("Лист %1").arg(i + 1);
    }
  freexl_close(h);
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
  if (!f.open(QIODevice::ReadOnly)) throw ImportError(openFailure(path, f.errorString()));
  const QByteArray head = f.read(64 * 1024);
  if (f.error() != QFileDevice::NoError)
    throw ImportError(QStringLiteral("Ошибка чтения файла «%1»: %2").arg(path, f.errorString()));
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
