/*
 * Decides how opening a table should handle a header record count that disagrees with the file,
 * and builds the Russian text of each question and notice. DecideCountRepair turns the engine's
 * RecordCountCheck into one step. The caller then shows the matching text, asking
 * CutRecordsQuestion only after KeepRecordsQuestion is refused.
 */
#include "editor/TableRepair.h"

namespace orv {

namespace {

QString finding(const dbf::RecordCountCheck& c) { return QString::fromStdString(dbf::describeRecordCount(c)); }

QString number(uint64_t n) { return QString::number(qulonglong(n)); }

}  // namespace

CountRepair DecideCountRepair(const dbf::RecordCountCheck& check, bool inUseElsewhere, bool writable) {
  // The order matters. A count running past the file is always reported, even when another program
  // has the table open. Records past the count are left alone then.
  if (check.settled()) return CountRepair::None;
  if (check.countPastFile())
    return inUseElsewhere || !writable ? CountRepair::NoticeReadOnly : CountRepair::AskSetCount;
  if (inUseElsewhere) return CountRepair::None;
  return writable ? CountRepair::AskKeepRecords : CountRepair::NoticeReadOnly;
}

QString SetCountQuestion(const QString& file, const dbf::RecordCountCheck& c) {
  QString text = QStringLiteral("Таблица %1 повреждена: %2. Так бывает, когда запись в таблицу прервалась.\n\n"
                                "Записать в заголовок количество целых записей (%3)")
                     .arg(file, finding(c), number(c.wholeRecords));
  // The clause about cutting off a partial record is added only when partial bytes exist.
  if (c.partialBytes > 0) text += QStringLiteral(" и отрезать неполную запись");
  return text + QStringLiteral("? Если нет, таблица откроется только для чтения.");
}

QString KeepRecordsQuestion(const QString& file, const dbf::RecordCountCheck& c) {
  return QStringLiteral("В таблице %1 %2: похоже, добавление записей прервалось, и заголовок их не учитывает.\n\n"
                        "Оставить эти записи в таблице (в заголовок будет записано %3)?")
      .arg(file, finding(c), number(c.wholeRecords));
}

QString CutRecordsQuestion(const dbf::RecordCountCheck& c) {
  // %1 is the whole records past the header count; %2 is the header count, which is what remains
  // after the cut.
  return QStringLiteral("Отрезать эти записи (%1)? Они будут удалены из файла, в таблице останется записей: %2. "
                        "Если нет, таблица откроется только для чтения.")
      .arg(number(c.recordsPastCount()), number(c.headerCount));
}

QString CountReadOnlyNotice(const QString& file, const dbf::RecordCountCheck& c, const QString& why) {
  return QStringLiteral("Таблица %1 повреждена: %2. %3 Таблица откроется только для чтения.")
      .arg(file, finding(c), why);
}

QString IndexFaultQuestion(const QString& index, const QString& fault) {
  // For example, index "a.cdx" with fault "a.cdx key missing.." becomes "key missing". The
  // template then adds its own final period.
  QString reason = fault;
  // The index's own fault text begins with its path, named already.
  if (reason.startsWith(index + QLatin1Char(' '))) reason.remove(0, index.size() + 1);
  while (reason.endsWith(QLatin1Char('.'))) reason.chop(1);
  return QStringLiteral("Индекс %1 не соответствует записям таблицы: %2.\n\nПерестроить его?").arg(index, reason);
}

}  // namespace orv
