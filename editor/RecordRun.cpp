/*
 * Connects the editor's dialogs to an open table: typed text is converted to its code page or
 * refused, combo boxes get field names and histories, and RunRecords drives the engine table
 * record by record under one bulk lock with the grid's controls off. FillField adds the progress
 * bar, the error message and the return to the starting record.
 */
#include "editor/RecordRun.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>

#include <exception>

#include "components/ProgressCyl.h"
#include "editor/HistoryList.h"
#include "engine/error.h"
#include "engine/table.h"
#include "platform/AdsTable.h"
#include "platform/Dialogs.h"

namespace orv {

QCodePage TablePage(TAdsTable* t) {
  // An OEM table is read as DOS 866; any other character type as Windows 1251.
  return t->AdsTableOptions.AdsCharType == OEM ? QCodePage::Dos866 : QCodePage::Win1251;
}

bool TextToTable(TAdsTable* t, const QString& text, dbf::ByteString& out, QWidget* parent) {
  const QCodePage page = TablePage(t);
  if (!QStringFitsCodePage(text, page)) {
    QString missing;
    for (QChar c : text)
      if (!QStringFitsCodePage(QString(c), page) && !missing.contains(c)) missing += c;
    ShowErrorMessage(QStringLiteral("В тексте есть символы, которых нет в кодировке таблицы (%1): %2")
                         .arg(page == QCodePage::Dos866 ? QStringLiteral("DOS") : QStringLiteral("WIN"), missing),
                     parent);
    return false;
  }
  out = QStringToBytes(text, page);
  return true;
}

void AddComboHistory(QComboBox* box, const QString& text, std::size_t limit) {
  std::vector<std::string> items;
  for (int i = 0; i < box->count(); ++i) items.push_back(box->itemText(i).toStdString());
  if (!AddToHistory(items, text.toStdString(), limit)) return;
  // clear() also empties the edit text, so the typed text is saved and put back; blocked signals
  // keep the rebuild from firing change slots.
  const QString current = box->currentText();
  box->blockSignals(true);
  box->clear();
  for (const auto& s : items) box->addItem(QString::fromStdString(s));
  box->setEditText(current);
  box->blockSignals(false);
}

void FillFieldNames(QComboBox* box, TAdsTable* t, TField* current) {
  box->clear();
  for (int i = 0; i < t->FieldCount(); ++i) box->addItem(t->Fields(i)->FieldName());
  // Without current the first field is selected, or none (-1) when the table has no fields.
  box->setCurrentIndex(current ? current->Index() : (box->count() ? 0 : -1));
}

FieldRef FindTableField(TAdsTable* t, const QString& name) {
  FieldRef r;
  dbf::Table* table = t->engineTable();
  if (!table || name.isEmpty()) return r;
  TField* f = t->FindField(name);
  if (!f) return r;
  // The index is found by the name FindField returned, in the table's bytes, rather than by the
  // typed text.
  const int idx = table->fieldIndex(QStringToBytes(f->FieldName(), TablePage(t)));
  if (idx < 0) return r;
  r.index = size_t(idx);
  r.def = &table->fields()[r.index];
  r.typeCode = table->fieldType(r.index);
  return r;
}

FieldRef FieldToWrite(TAdsTable* t, bool mayWrite, const QString& name, QWidget* parent) {
  if (!mayWrite) {
    ShowErrorMessage(QStringLiteral("Таблица открыта только для чтения"), parent);
    return {};
  }
  FieldRef f = FindTableField(t, name);
  if (!f) ShowErrorMessage(QStringLiteral("В таблице нет поля \"%1\"").arg(name), parent);
  return f;
}

std::vector<uint32_t> ViewRecords(TAdsTable* t) {
  std::vector<uint32_t> out;
  const uint64_t n = t->RowCount();
  out.reserve(size_t(n));
  for (uint64_t row = 0; row < n; ++row) {
    const uint32_t r = t->RecordAtRow(row);
    // Record number 0 is taken as the end of the view, so the list may be shorter than RowCount.
    if (r == 0) break;
    out.push_back(r);
  }
  return out;
}

BulkLock::BulkLock(dbf::Table& table) : t_(table) {
  // A failed lock is swallowed so the run still goes on; the destructor swallows errors likewise.
  try {
    t_.beginBulkWrite();
  } catch (...) {
  }
}

BulkLock::~BulkLock() {
  try {
    t_.endBulkWrite();
  } catch (...) {
  }
}

RunOutcome RunRecords(TAdsTable* t, const std::vector<uint32_t>& records, TProgressCyl* bar, const bool* stop,
                      const std::function<bool(dbf::Table&, uint32_t)>& body,
                      const std::function<void(uint32_t, const QString&)>& onFailure,
                      const std::function<void(uint64_t)>& onChanged) {
  RunOutcome out;
  dbf::Table& table = *t->engineTable();
  BulkLock bulkLock(table);
  t->DisableControls();
  QElapsedTimer tick;
  tick.start();
  uint32_t& failedAt = out.failedAt;
  QString& reason = out.reason;
  try {
    for (uint32_t recno : records) {
      if (stop && *stop) {
        out.interrupted = true;
        break;
      }
      try {
        table.goTo(recno);
        if (body(table, recno)) {
          table.post();
          ++out.changed;
          if (onChanged) onChanged(out.changed);
        }
      } catch (const dbf::EngineError& e) {
        failedAt = recno;
        reason = QString::fromStdString(e.text());
        // Only an engine error other than ErrFieldValue marks a write failure; a refused value or
        // any other exception leaves writeFailed false.
        out.writeFailed = e.code() != dbf::ErrFieldValue;
      } catch (const std::exception& e) {
        failedAt = recno;
        reason = QString::fromUtf8(e.what());
      } catch (...) {
        failedAt = recno;
        reason = QStringLiteral("неизвестная ошибка");
      }
      // A nonzero failedAt marks the failure; ViewRecords never yields record 0.
      if (failedAt) {
        // Nothing of the refused value stays in the record.
        try {
          // Cancelling drops the failing record's edit buffer; an error from it is ignored since
          // the run ends anyway.
          table.cancel();
        } catch (...) {
        }
        out.failed = true;
        break;
      }
      ++out.visited;
      // The bar and the event loop are served at most every 30 ms, so a stop flag set from the
      // window is seen before a later record.
      if (tick.elapsed() >= 30) {
        tick.restart();
        if (bar) bar->setPosition(int(out.visited));
        QApplication::processEvents();
      }
    }
  } catch (...) {
    // Catches what escapes outside the per-record handlers, such as from the event loop, so the
    // controls still come back on.
    out.failed = true;
  }
  if (bar) bar->setPosition(int(out.visited));
  try {
    t->EnableControls();
    t->Refresh();
  } catch (...) {
  }
  if (failedAt && onFailure) onFailure(failedAt, reason);
  return out;
}

RunOutcome FillField(TAdsTable* t, const FieldRef& f, const std::vector<uint32_t>& records, TProgressCyl* bar,
                     const std::function<void(dbf::Table&)>& put, QWidget* parent) {
  const TBookmark mark = t->GetBookmark();
  bar->setPosition(0);
  // At least 1, so an empty record list still gives a usable bar range.
  bar->setMax(std::max<int>(1, int(records.size())));
  bar->setVisible(true);
  const QString fieldName = QBytesToString(f.def->name, TablePage(t));
  // Every record counts as changed, so each one is posted.
  const RunOutcome out = RunRecords(t, records, bar, nullptr, [&](dbf::Table& table, uint32_t) {
    put(table);
    return true;
  });
  if (out.failedAt) {
    // The records before the failing one keep their new values: the message
    // says how many, and blames the value only when the field refused it.
    const QString changed = QStringLiteral("\nИзменено записей до ошибки: %1.").arg(out.changed);
    const QString text = out.writeFailed ? QStringLiteral("Ошибка записи значения поля %1: запись %2 не изменена.\n%3%4 "
                                                          "Остальные записи остались прежними.")
                                         : QStringLiteral("Ошибка записи значения поля %1! Возможно, несоответствие "
                                                          "типов.\nЗапись %2: %3%4");
    ShowErrorMessage(text.arg(fieldName).arg(out.failedAt).arg(out.reason, changed), parent);
  }
  if (mark && t->BookmarkValid(mark)) t->GotoBookmark(mark);
  if (out.failed) bar->setVisible(false);
  return out;
}

}  // namespace orv
