#include "platform/Import.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QRegularExpression>
#include <QTime>
#include <algorithm>
#include <memory>

#include "components/QStrings.h"
#include "engine/error.h"
#include "engine/table.h"
#include "platform/IniFile.h"

namespace orv::imp {

namespace {

// Where the time of a date-and-time text begins; compiled once, used per cell.
const QRegularExpression& dateTimeCut() {
  static const QRegularExpression re(QStringLiteral("[ T]"));
  return re;
}

bool binaryField(const dbf::FieldDef& f) {
  return f.type == 'G' || f.type == 'P' || f.type == 'W' || f.type == 'Q' || (f.type == 'B' && f.isMemo());
}

// A refusal worded here (in UTF-8); the engine's own refusals quote the
// value in the table's code page and are reworded before they reach the log.
// putCell puts the field's name in front, as the grid shows it.
struct Refusal : dbf::EngineError {
  using dbf::EngineError::EngineError;
};

[[noreturn]] void refuse(const QString& why) {
  throw Refusal(dbf::ErrFieldValue, why.toStdString());
}

void putCellImpl(dbf::Table& table, uint8_t* rec, size_t i, const QString& cell, const ImportOptions& o, bool isNull);

QCodePage pageOf(const dbf::Table& t) {
  return t.charType() == dbf::CharType::OEM ? QCodePage::Dos866 : QCodePage::Win1251;
}

// A number as the engine reads it: blanks and group spaces out, a decimal
// comma becomes a point when there is no point. Made straight into bytes
// (what is not Latin-1 becomes "?", which no number holds): a short number
// takes no allocation.
dbf::ByteString numberText(const QString& cell) {
  dbf::ByteString s;
  bool point = false, comma = false;
  for (QChar c : cell) {
    if (c.isSpace()) continue;
    const char16_t u = c.unicode();
    s += u < 0x100 ? char(u) : '?';
    point = point || u == u'.';
    comma = comma || u == u',';
  }
  if (comma && !point) std::replace(s.begin(), s.end(), ',', '.');
  return s;
}

bool parseBool(const QString& cell, const ImportOptions& o, bool& out) {
  const QString s = cell.trimmed();
  static const QStringList yes = {"t", "true", "y", "yes", "1", "да", "д", ".t."};
  static const QStringList no = {"f", "false", "n", "no", "0", "нет", "н", ".f."};
  if ((!o.trueText.isEmpty() && s.compare(o.trueText, Qt::CaseInsensitive) == 0) ||
      yes.contains(s, Qt::CaseInsensitive)) {
    out = true;
    return true;
  }
  if ((!o.falseText.isEmpty() && s.compare(o.falseText, Qt::CaseInsensitive) == 0) ||
      no.contains(s, Qt::CaseInsensitive)) {
    out = false;
    return true;
  }
  return false;
}

int32_t julianOf(const QDate& d) {
  return d.isValid() ? dbf::julianDay(d.year(), d.month(), d.day()) : 0;
}

// Reads a date by a format of d/dd, M/MM and yyyy with separators between
// them, without Qt's general parser (many times faster on big imports).
// Returns false when the format has anything else, so the caller falls back.
bool quickDate(const QString& s, const QString& format, int32_t& out) {
  out = 0;
  int y = -1, m = -1, d = -1;
  qsizetype i = 0, f = 0;
  auto digits = [&](int minN, int maxN, int& v) {
    int n = 0;
    v = 0;
    while (n < maxN && i < s.size() && s[i] >= QLatin1Char('0') && s[i] <= QLatin1Char('9')) {
      v = v * 10 + (s[i].unicode() - '0');
      ++i;
      ++n;
    }
    return n >= minN;
  };
  while (f < format.size()) {
    const QChar c = format[f];
    qsizetype run = 1;
    while (f + run < format.size() && format[f + run] == c) ++run;
    if (c == QLatin1Char('d') || c == QLatin1Char('M')) {
      if (run > 2) return false;
      if (!digits(run == 2 ? 2 : 1, 2, c == QLatin1Char('d') ? d : m)) return true;
    } else if (c == QLatin1Char('y')) {
      if (run != 4) return false;
      if (!digits(4, 4, y)) return true;
    } else if (c.isLetter() || c == QLatin1Char('\'')) {
      return false;
    } else {
      for (qsizetype k = 0; k < run; ++k, ++i)
        if (i >= s.size() || s[i] != c) return true;
    }
    f += run;
  }
  if (i != s.size() || y < 0 || m < 0 || d < 0) return true;
  if (QDate(y, m, d).isValid()) out = dbf::julianDay(y, m, d);
  return true;
}

// The forms a date is read in, in order, for the user's format: made once
// for a run of cells, not for each of them.
const QStringList& dateForms(const QString& dateFormat) {
  static thread_local QString madeFor;
  static thread_local QStringList forms;
  if (!forms.isEmpty() && madeFor == dateFormat) return forms;
  forms.clear();
  if (!dateFormat.isEmpty()) {
    forms << dateFormat;
    // The same order of parts with single-digit days and months.
    QString relaxed = dateFormat;
    relaxed.replace(QLatin1String("dd"), QLatin1String("d")).replace(QLatin1String("MM"), QLatin1String("M"));
    forms << relaxed;
  }
  // Forms whose separators cannot be confused with the user's own.
  forms << QStringLiteral("yyyy-MM-dd") << QStringLiteral("dd.MM.yyyy") << QStringLiteral("d.M.yyyy")
        << QStringLiteral("yyyyMMdd");
  madeFor = dateFormat;
  return forms;
}

}  // namespace

int32_t parseDate(const QString& cell, const QString& dateFormat) {
  const QString s = cell.trimmed();
  if (s.isEmpty()) return 0;
  for (const QString& f : dateForms(dateFormat)) {
    int32_t jd = 0;
    if (quickDate(s, f, jd)) {
      if (jd) return jd;
      continue;
    }
    QDate d = QDate::fromString(s, f);
    if (d.isValid()) return julianOf(d);
  }
  // A date with a time after it (spreadsheets, ISO timestamps).
  const qsizetype cut = s.indexOf(dateTimeCut());
  if (cut > 0) return parseDate(s.left(cut), dateFormat);
  return 0;
}

QString fieldNameText(const dbf::Table& table, size_t field) {
  return QBytesToString(table.fields().at(field).name, pageOf(table));
}

int findField(const dbf::Table& table, const QString& name) {
  const QString n = name.trimmed();
  for (size_t i = 0; i < table.fields().size(); ++i)
    if (fieldNameText(table, i).trimmed().compare(n, Qt::CaseInsensitive) == 0) return int(i);
  return -1;
}

std::vector<size_t> importableFields(const dbf::Table& table) {
  std::vector<size_t> out;
  for (size_t i : table.visibleFields()) {
    const dbf::FieldDef& f = table.fields()[i];
    // An autoincrement field takes its next value from the table, whatever is put in it.
    const bool autoInc = (f.flags & 0x0C) == 0x0C;
    if (!binaryField(f) && !autoInc) out.push_back(i);
  }
  return out;
}

std::vector<FieldMapping> defaultMapping(const dbf::Table& table, const QStringList& columns) {
  std::vector<FieldMapping> byName, byPosition;
  const std::vector<size_t> fields = importableFields(table);
  for (size_t i : fields) {
    // Trimmed as the header cells are: a name may end in a byte that reads as a blank.
    const QString name = fieldNameText(table, i).trimmed();
    for (qsizetype c = 0; c < columns.size(); ++c)
      if (columns[c].trimmed().compare(name, Qt::CaseInsensitive) == 0) {
        byName.push_back({i, int(c)});
        break;
      }
  }
  if (!byName.empty()) return byName;
  // No column is named after a field: a source without names, taken in order.
  for (size_t k = 0; k < fields.size() && qsizetype(k) < columns.size(); ++k) byPosition.push_back({fields[k], int(k)});
  return byPosition;
}

std::vector<FieldMapping> resolveMapping(const dbf::Table& table, const QStringList& columns,
                                         const ImportOptions& o) {
  if (o.map.empty()) return defaultMapping(table, columns);
  std::vector<FieldMapping> out;
  for (const auto& [fieldName, column] : o.map) {
    const int fi = findField(table, fieldName);
    if (fi < 0 || table.fields()[size_t(fi)].isSystem())
      throw ImportError(QStringLiteral("В таблице нет поля «%1»").arg(fieldName));
    if (binaryField(table.fields()[size_t(fi)]))
      throw ImportError(QStringLiteral("Поле «%1» хранит двоичные данные: в него не импортируют").arg(fieldName));
    if ((table.fields()[size_t(fi)].flags & 0x0C) == 0x0C)
      throw ImportError(QStringLiteral("Поле «%1» заполняется таблицей само (автоприращение)").arg(fieldName));
    int col = -1;
    const QString c = column.trimmed();
    if (c.startsWith(QLatin1Char('#'))) {
      bool ok = false;
      const int n = c.mid(1).toInt(&ok);
      if (ok && n >= 1 && n <= columns.size()) col = n - 1;
    } else {
      for (qsizetype k = 0; k < columns.size(); ++k)
        if (columns[k].trimmed().compare(c, Qt::CaseInsensitive) == 0) {
          col = int(k);
          break;
        }
    }
    if (col < 0) throw ImportError(QStringLiteral("В источнике нет столбца «%1»").arg(column));
    out.push_back({size_t(fi), col});
  }
  return out;
}

void putCell(dbf::Table& table, uint8_t* rec, size_t i, const QString& cell, const ImportOptions& o, bool isNull) {
  QString why;
  try {
    putCellImpl(table, rec, i, cell, o, isNull);
    return;
  } catch (const Refusal& e) {
    why = QString::fromStdString(e.text());
  } catch (const dbf::EngineError& e) {
    if (e.code() != dbf::ErrFieldValue) throw;
    const dbf::FieldDef& f = table.fields().at(i);
    const bool text = f.type == 'C' || f.type == 'V';
    why = text ? QStringLiteral("«%1» длиннее поля (%2 знаков)").arg(cell).arg(f.length)
               : QStringLiteral("«%1» не подходит полю").arg(cell);
  }
  throw Refusal(dbf::ErrFieldValue, QStringLiteral("поле %1: %2").arg(fieldNameText(table, i), why).toStdString());
}

namespace {

void putCellImpl(dbf::Table& table, uint8_t* rec, size_t i, const QString& cell, const ImportOptions& o, bool isNull) {
  const dbf::FieldDef& f = table.fields().at(i);
  // The null text stands for a NULL. A text field that cannot hold one takes
  // the word as the value it is ("Null" is a surname and a code too).
  const bool textField = f.type == 'C' || f.type == 'V' || f.type == 'M';
  const bool nullText = !o.nullText.isEmpty() && cell == o.nullText && (f.nullBit >= 0 || !textField);
  if (isNull || cell.isEmpty() || nullText) {
    if (f.nullBit >= 0 && (isNull || nullText)) table.putNull(rec, i);
    else table.putBlank(rec, i);
    return;
  }
  const QCodePage page = pageOf(table);
  switch (f.type) {
    case 'C': case 'V': case 'M': {
      // Text that the table's code page cannot hold would come back as
      // question marks: such a row is refused, not changed.
      if (!QStringFitsCodePage(cell, page))
        refuse(QStringLiteral("в тексте есть знаки, которых нет в кодовой странице таблицы"));
      dbf::ByteString b = QStringToBytes(cell, page);
      if (f.type == 'M') table.putMemo(rec, i, b);
      else table.putString(rec, i, b);
      return;
    }
    case 'D': {
      const int32_t jd = parseDate(cell, o.dateFormat);
      if (!jd) refuse(QStringLiteral("«%1» не дата").arg(cell));
      table.putDate(rec, i, jd);
      return;
    }
    case 'T': {
      const QString s = cell.trimmed();
      static const QRegularExpression stamp(QStringLiteral("^\\d{14}$"));
      if (stamp.match(s).hasMatch()) {
        // "YYYYMMDDhhmmss", as another table gives a date-time.
        const int32_t jd = parseDate(s.left(8), QString());
        const QTime t = QTime::fromString(s.mid(8), QStringLiteral("HHmmss"));
        if (!jd || !t.isValid()) refuse(QStringLiteral("«%1» не дата и время").arg(cell));
        table.putDateTime(rec, i, jd, t.msecsSinceStartOfDay());
        return;
      }
      const int32_t jd = parseDate(s, o.dateFormat);
      if (!jd) refuse(QStringLiteral("«%1» не дата и время").arg(cell));
      int32_t ms = 0;
      const qsizetype cut = s.indexOf(dateTimeCut());
      if (cut > 0) {
        QTime t = QTime::fromString(s.mid(cut + 1).trimmed(), QStringLiteral("H:mm:ss"));
        if (!t.isValid()) t = QTime::fromString(s.mid(cut + 1).trimmed(), QStringLiteral("H:mm"));
        if (!t.isValid()) refuse(QStringLiteral("«%1» не дата и время").arg(cell));
        ms = t.msecsSinceStartOfDay();
      }
      table.putDateTime(rec, i, jd, ms);
      return;
    }
    case 'L': {
      bool v = false;
      if (!parseBool(cell, o, v)) refuse(QStringLiteral("«%1» не логическое значение").arg(cell));
      table.putBool(rec, i, v);
      return;
    }
    case 'N': case 'F': case 'I': case 'Y': case 'B': case '+': {
      const dbf::ByteString n = numberText(cell);
      if (n.empty()) {
        table.putBlank(rec, i);
        return;
      }
      // A cell with letters in it is named as the source has it, not as the
      // bytes the number's text was made into.
      if (n.find_first_not_of("0123456789+-.eE") != dbf::ByteString::npos)
        refuse(QStringLiteral("«%1» не число").arg(cell));
      try {
        table.putString(rec, i, n);
      } catch (const dbf::EngineError& e) {
        if (e.code() != dbf::ErrFieldValue) throw;
        // The engine's own reason: too wide, more decimals than the field
        // keeps (never rounded), or no number at all.
        refuse(QString::fromStdString(e.text()));
      }
      return;
    }
    default:
      table.putString(rec, i, QStringToBytes(cell, page));
  }
}

QString resolveLogPath(const dbf::Table& table, const QString& wanted) {
  QString p = wanted.isEmpty() ? QStringLiteral("error.log") : wanted;
  if (QFileInfo(p).isAbsolute()) return p;
  // Beside the table when that folder is writable, else in the home folder.
  const QString tableDir = QFileInfo(QString::fromStdString(table.path())).absolutePath();
  if (QFileInfo(tableDir).isWritable()) return QDir(tableDir).filePath(p);
  return QDir(QDir::homePath()).filePath(p);
}

QString csvLine(const QStringList& row) {
  QStringList out;
  for (QString c : row) {
    if (c.contains(QLatin1Char(';')) || c.contains(QLatin1Char('"')) || c.contains(QLatin1Char('\n')) ||
        c.contains(QLatin1Char('\r')))
      c = QLatin1Char('"') + c.replace(QLatin1String("\""), QLatin1String("\"\"")) + QLatin1Char('"');
    out << c;
  }
  return out.join(QLatin1Char(';'));
}

}  // namespace

ImportResult runImport(dbf::Table& table, const ImportOptions& o, const ProgressFn& progress) {
  ImportResult r;
  std::unique_ptr<SourceReader> src;
  std::vector<FieldMapping> mapping;
  try {
    if (table.isReadOnly()) throw ImportError(QStringLiteral("Таблица открыта только для чтения"));
    if (o.source.format == SourceFormat::DBF &&
        QFileInfo(o.source.path).canonicalFilePath() ==
            QFileInfo(QString::fromStdString(table.path())).canonicalFilePath())
      throw ImportError(QStringLiteral("Нельзя импортировать таблицу в саму себя"));
    src = openSource(o.source);
    mapping = resolveMapping(table, src->columns(), o);
    if (mapping.empty()) throw ImportError(QStringLiteral("Ни один столбец источника не связан с полем таблицы"));
  } catch (const ImportError& e) {
    r.failed = true;
    r.message = e.text();
    return r;
  }
  // Memo values go last: a row refused by another field then leaves no
  // block behind in the memo file.
  std::stable_partition(mapping.begin(), mapping.end(),
                        [&](const FieldMapping& m) { return !table.fields()[m.field].isMemo(); });

  // Shared use: the lock that guards appends is taken once for the run, so
  // records are written in batches and the count once (a cancelled or
  // failed run is still taken back whole, below).
  bool run = false;
  uint32_t start = table.recordCount();
  QStringList log;
  const dbf::ByteString blank = table.blankRecord();
  dbf::ByteString rec;
  QStringList row;
  try {
    // (In exclusive use too: a run taken back gives back its memo values' space.)
    run = table.beginAppendRun();
    start = table.recordCount();  // the run may have seen other programs' appends
    while (src->next(row)) {
      ++r.rowsRead;
      rec = blank;
      auto* p = reinterpret_cast<uint8_t*>(rec.data());
      bool ok = true;
      for (const FieldMapping& m : mapping) {
        const QString cell = m.column < row.size() ? row[m.column] : QString();
        try {
          putCell(table, p, m.field, cell, o, src->isNullCell(m.column));
        } catch (const dbf::EngineError& e) {
          if (e.code() != dbf::ErrFieldValue) throw;
          ok = false;
          ++r.refused;
          if (o.writeErrorLog) {
            // The row as it stood in a text source; the cells, ";"-separated, from the others.
            QString text;
            if (!src->sourceText(text)) text = csvLine(row);
            log << QStringLiteral("%1: %2\n  %3").arg(src->position(), QString::fromStdString(e.text()), text);
          }
          break;
        }
      }
      if (ok) {
        table.appendRecord(p);
        ++r.added;
      }
      if (progress && (r.rowsRead & 255) == 0 && !progress(r.rowsRead, src->progress())) {
        r.cancelled = true;
        break;
      }
    }
    if (!r.cancelled && progress && !progress(r.rowsRead, 1000)) r.cancelled = true;
    if (!r.cancelled) {
      table.flush();
      // What the run holds and the count are written here: a failure is
      // taken back below with the rest.
      if (run) table.endAppendRun();
    }
  } catch (const ImportError& e) {
    r.failed = true;
    r.message = e.text();
  } catch (const dbf::EngineError& e) {
    r.failed = true;
    r.message = QString::fromStdString(e.text());
  } catch (const std::exception& e) {
    r.failed = true;
    r.message = QString::fromUtf8(e.what());
  }
  if (r.cancelled || r.failed) {
    try {
      table.cutBack(start);
      r.added = 0;
    } catch (const dbf::EngineError& e) {
      // What stays is said as it is: the records the table kept, each with
      // its keys (a failed take-back changes nothing).
      r.failed = true;
      r.added = table.recordCount() > start ? int64_t(table.recordCount() - start) : 0;
      r.takeBackError = QString::fromStdString(e.text());
    }
  }
  if (run) {
    // A cancelled or failed run, already taken back: the lock is let go
    // (a run that ended already is not ended twice).
    try {
      table.endAppendRun();
    } catch (const dbf::EngineError& e) {
      if (!r.failed) r.message = QString::fromStdString(e.text());
      r.failed = true;
    }
  }
  // The log tells of this import, written once its rows are in the table:
  // a log that cannot be written is said, and the rows stay. One left by an
  // earlier import goes when this one refused nothing.
  if (!r.cancelled && !r.failed && o.writeErrorLog) {
    const QString path = resolveLogPath(table, o.errorLogPath);
    if (!log.isEmpty()) {
      QSaveFile f(path);
      const QByteArray text = log.join(QLatin1Char('\n')).toUtf8() + '\n';
      if (f.open(QIODevice::WriteOnly) && f.write(text) == text.size() && f.commit()) r.errorLog = path;
      else r.logError = QStringLiteral("Не могу записать журнал ошибок «%1»: %2").arg(path, fileFailure(f));
    } else if (QFileInfo(path).isFile()) {
      QFile old(path);
      if (!old.remove())
        r.logError = QStringLiteral("Не могу удалить журнал ошибок прежнего импорта «%1»: %2").arg(path, fileFailure(old));
    }
  }
  return r;
}

QString failureText(const ImportResult& r) {
  if (r.added == 0) return QStringLiteral("Импорт не выполнен, таблица не изменена.\n%1").arg(r.message);
  return QStringLiteral("Импорт не выполнен: %1\nДобавленные записи удалить не удалось: %2\n"
                        "В таблице остались добавленные записи: %3.")
      .arg(r.message, r.takeBackError)
      .arg(r.added);
}

// ---- Templates -----------------------------------------------------------------

void saveTemplate(const QString& path, const ImportOptions& o) {
  const QString sec = QStringLiteral("IMPORT");
  try {
    // A template is written whole: what an older one held is not kept. It is
    // replaced only once the new one is written (the ini file writes beside
    // and renames), so a failed save leaves the old template.
    TIniFile ini(path);
    ini.beginUpdate();
    for (const QString& old : ini.ReadSections()) ini.EraseSection(old);
    ini.WriteString(sec, "Format", formatName(o.source.format));
    ini.WriteString(sec, "Source", o.source.path);
    ini.WriteString(sec, "Encoding", encodingName(o.source.encoding));
    ini.WriteString(sec, "Separator", o.source.separator == QLatin1Char('\t') ? QStringLiteral("TAB") : QString(o.source.separator));
    ini.WriteString(sec, "Quote", o.source.quote.isNull() ? QString() : QString(o.source.quote));
    ini.WriteInteger(sec, "SkipRows", o.source.skipRows);
    ini.WriteBool(sec, "HeaderRow", o.source.headerRow);
    QStringList starts;
    for (int s : o.source.columnStarts) starts << QString::number(s);
    ini.WriteString(sec, "ColumnStarts", starts.join(QLatin1Char(',')));
    ini.WriteInteger(sec, "Sheet", o.source.sheet);
    ini.WriteString(sec, "DateFormat", o.dateFormat);
    ini.WriteString(sec, "TrueText", o.trueText);
    ini.WriteString(sec, "FalseText", o.falseText);
    ini.WriteString(sec, "NullText", o.nullText);
    ini.WriteBool(sec, "ErrorLog", o.writeErrorLog);
    ini.WriteString(sec, "ErrorLogFile", o.errorLogPath);
    for (const auto& [field, column] : o.map) ini.WriteString(QStringLiteral("MAP"), field, column);
    ini.endUpdate();
  } catch (const ImportError&) {
    throw;
  } catch (const std::exception& e) {
    throw ImportError(QString::fromUtf8(e.what()));
  }
}

ImportOptions loadTemplate(const QString& path) {
  if (!QFileInfo::exists(path)) throw ImportError(QStringLiteral("Нет файла шаблона «%1»").arg(path));
  const QString sec = QStringLiteral("IMPORT");
  TIniFile ini(path);
  if (!ini.SectionExists(sec)) throw ImportError(QStringLiteral("Файл «%1» не шаблон импорта").arg(path));
  ImportOptions o;
  if (!formatFromName(ini.ReadString(sec, "Format", "csv"), o.source.format))
    throw ImportError(QStringLiteral("В шаблоне «%1» неизвестный формат").arg(path));
  o.source.path = ini.ReadString(sec, "Source", QString());
  encodingFromName(ini.ReadString(sec, "Encoding", "UTF-8"), o.source.encoding);
  const QString sep = ini.ReadString(sec, "Separator", ";");
  o.source.separator = sep.compare("TAB", Qt::CaseInsensitive) == 0 ? QLatin1Char('\t') : sep.isEmpty() ? QLatin1Char(';') : sep[0];
  const QString q = ini.ReadString(sec, "Quote", "\"");
  o.source.quote = q.isEmpty() ? QChar() : q[0];
  o.source.skipRows = std::max(0, ini.ReadInteger(sec, "SkipRows", 0));
  o.source.headerRow = ini.ReadBool(sec, "HeaderRow", true);
  for (const QString& s : ini.ReadString(sec, "ColumnStarts", QString()).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    bool ok = false;
    const int v = s.trimmed().toInt(&ok);
    if (ok && v >= 0) o.source.columnStarts.push_back(v);
  }
  o.source.sheet = std::max(0, ini.ReadInteger(sec, "Sheet", 0));
  o.dateFormat = ini.ReadString(sec, "DateFormat", o.dateFormat);
  o.trueText = ini.ReadString(sec, "TrueText", o.trueText);
  o.falseText = ini.ReadString(sec, "FalseText", o.falseText);
  o.nullText = ini.ReadString(sec, "NullText", o.nullText);
  o.writeErrorLog = ini.ReadBool(sec, "ErrorLog", false);
  o.errorLogPath = ini.ReadString(sec, "ErrorLogFile", o.errorLogPath);
  for (const QString& field : ini.ReadSection(QStringLiteral("MAP")))
    o.map.emplace_back(field, ini.ReadString(QStringLiteral("MAP"), field, QString()));
  return o;
}

}  // namespace orv::imp
