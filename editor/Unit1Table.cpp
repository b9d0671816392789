// Main window: Whole-table operations: pack, empty, append, row copy and paste, save as, DOS<>WIN, sum, keying, code-page conversion.

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QRadioButton>

#include <algorithm>
#include <memory>
#include <vector>

#include "components/QStrings.h"
#include "components/mxStatusBar.h"
#include "components/zProgress.h"
#include "components/zWait.h"
#include "editor/AccountKey.h"
#include "editor/Commands.h"
#include "editor/DecimalSum.h"
#include "editor/FieldKeyword.h"
#include "editor/Modal.h"
#include "editor/Unit1.h"
#include "editor/RecordRun.h"
#include "editor/Unit12.h"
#include "editor/ViewerPost.h"
#include "engine/cursor.h"
#include "engine/expr.h"
#include "engine/fileio.h"
#include "engine/ops.h"
#include "engine/table.h"
#include "platform/AdsTable.h"
#include "platform/DBGridEh.h"
#include "platform/Dialogs.h"
#include "platform/Registry.h"
#include "platform/FileDialogs.h"

namespace {

std::string toPath(const QString& s) { return QFile::encodeName(s).toStdString(); }
QString fromEngine(const std::string& text) { return QString::fromStdString(text); }

// Lets the event loop run during a long loop, but not for every record: a
// million rounds of the event loop would cost more than the work.

// Appends the records of source to into by field position (see
// dbf::appendByPosition), the bar following and the window repainting; a
// `cancelable` run stops when the bar's cancel is pressed. Returns the
// message to show when a value is refused or a write fails, "" when the run
// went through; `appended` holds the count appended either way: the records
// the table has now beyond those it had, whatever the run had handed over
// (records not yet in the file when the disk failed are not in the table).
QString appendRecords(const dbf::Table& source, dbf::Table& into, const std::vector<uint32_t>& recnos, QCodePage page,
                      TzProgress* bar, bool cancelable, uint32_t& appended) {
  orv::Breather breathe;
  const uint32_t before = into.recordCount();
  auto added = [&] { return into.recordCount() > before ? into.recordCount() - before : 0; };
  auto count = [&] { return QStringLiteral("\nДобавлено записей - %1").arg(appended); };
  try {
    appended = dbf::appendByPosition(source, into, recnos, [&](uint32_t done) {
      appended = done;
      bar->setPosition(int(done));
      breathe();
      return !cancelable || !bar->Canceled();
    });
  } catch (const dbf::FieldWriteError& e) {
    appended = added();
    const QString from = QBytesToString(source.fields()[e.sourceField()].name, page);
    const QString to = QBytesToString(into.fields()[e.targetField()].name, page);
    if (e.code() == dbf::ErrFieldValue) return QStringLiteral("Ошибка записи значения поля %1 в поле %2.").arg(from, to);
    // Not the value: its memo file could not take it (a full disk).
    return QStringLiteral("Не удалось записать значение поля %1 в поле %2: %3.").arg(from, to, fromEngine(e.text())) +
           count();
  } catch (const dbf::EngineError& e) {
    // The records could not be written (a full disk, an index that refused
    // them): what failed, and what stayed in the table.
    appended = added();
    return QStringLiteral("Добавление записей прервано: %1.").arg(fromEngine(e.text())) + count();
  }
  return {};
}

void setupProgress(TzProgress* p, int max, const QString& title) {
  p->setPosition(0);
  p->setMax(max);
  p->setTitle(title);
  p->setPrompt(QStringLiteral("Процесс идет ..."));
  p->Color = clBtnFace;
}

// Appends source's records to the open table under the record-loop guard and
// the progress window. The table is taken for exclusive use while it runs
// when no other program has it open (appending under the shared locks costs
// several system calls a record) and comes back shared however the run ends.
// `whole`: appending a whole table (from its end, the grid hidden, the LED
// busy, cancelable) rather than pasting rows. `ran` is false when the table
// could not be reopened. Returns the message to show, "" on success.
QString appendUnderGuard(TForm1* f, std::unique_ptr<dbf::Table>& source, const std::vector<uint32_t>& recnos,
                         QCodePage page, bool whole, uint32_t& appended, bool& ran) {
  // Back to shared use however the run ends. A close that fails still lets
  // the file go: the table is opened again all the same, so the window
  // keeps it, and the failure is said with the rest.
  struct SharedAgain {
    TForm1* f;
    bool alone;
    QString closeFailure;
    void now() {
      if (!alone) return;
      alone = false;
      try {
        if (f->T1->Active()) f->T1->Close();
      } catch (const dbf::EngineError& e) {
        closeFailure = fromEngine(e.text());
      } catch (...) {
      }
      f->SharedReopen();
    }
    ~SharedAgain() { now(); }
  } shared{f, f->ExclusiveReopen(), {}};
  ran = f->T1->Active();
  if (!ran) return {};
  QString failure;
  {
    if (whole) f->T1->Last();
    orv::TRecordLoopGuard guard(f);
    guard.disableControls();
    if (whole) {
      guard.hideGrid();
      guard.setLedBusy();
    }
    setupProgress(f->zProgress1, int(recnos.size()), QStringLiteral("Ждем-с"));
    guard.runProgress(f->zProgress1);
    failure = appendRecords(*source, *f->T1->engineTable(), recnos, page, f->zProgress1, whole, appended);
    source.reset();
    f->T1->Refresh();
  }
  shared.now();
  if (!shared.closeFailure.isEmpty())
    failure += (failure.isEmpty() ? QString() : QStringLiteral("\n")) + shared.closeFailure;
  return failure;
}

// The sDecimal value of the user's regional settings is "." while a sum is
// computed and gets its "," back afterwards, however the sum ends.
class DecimalSwitch {
 public:
  DecimalSwitch() {
    try {
      TRegistry reg;
      reg.RootKey = HKEY_CURRENT_USER;
      if (reg.OpenKey(QStringLiteral("\\Control Panel\\International"), true)) {
        if (reg.ReadString(QStringLiteral("sDecimal")) == QLatin1String(",")) {
          reg.WriteString(QStringLiteral("sDecimal"), QStringLiteral("."));
          switched_ = true;
        }
        reg.CloseKey();
      }
    } catch (...) {
    }
  }
  ~DecimalSwitch() {
    if (!switched_) return;
    try {
      TRegistry reg;
      reg.RootKey = HKEY_CURRENT_USER;
      if (reg.OpenKey(QStringLiteral("\\Control Panel\\International"), true)) {
        reg.ReadString(QStringLiteral("sDecimal"));
        reg.WriteString(QStringLiteral("sDecimal"), QStringLiteral(","));
        reg.CloseKey();
      }
    } catch (...) {
    }
  }

 private:
  bool switched_ = false;
};

bool sumField(TAdsTable* t, const QString& fieldName, orv::DecimalSum& sum) {
  dbf::Table* table = t->engineTable();
  dbf::Cursor* view = t->engineCursor();
  if (!table || !view) return false;
  // Names are bytes of the table's code page: found the way every command finds them.
  const orv::FieldRef f = orv::FindTableField(t, fieldName);
  return f && orv::SumColumn(*table, *view, f.index, sum);
}

}  // namespace

void TForm1::bindTableCommands() {
  // ---- Pack --------------------------------------------------------------
  bindCommand(QStringLiteral("ePackTable"), [this] {
    if (!gridVisible() || !mayWrite()) return;
    if (MessageDlg(QStringLiteral("Вы действительно хотите упаковать таблицу?"), TMsgDlgType::mtConfirmation, mbYesNo,
                   this) != mrYes)
      return;
    const TBookmark mark = T1->GetBookmark();
    // The engine packs the table and its memo file beside the old ones and
    // renames them into place together, so no safety copy of the table file
    // alone is made or ever put back (that would pair an old table with an
    // already compacted memo).
    if (!ExclusiveReopen()) {
      ShowErrorMessage(
          QStringLiteral("Не могу получить монопольный доступ к БД. Возможно, файл занят другим приложением!!!"), this);
      return;
    }
    try {
      T1->AdsPackTable();
    } catch (const dbf::AfterCommitError& e) {
      MessageDlg(fromEngine(e.text()), TMsgDlgType::mtWarning, mbOK, this);
    } catch (const dbf::EngineError& e) {
      ShowErrorMessage(QStringLiteral("Ошибка упаковки БД!!! ") + fromEngine(e.text()), this);
    }
    SharedReopen();
    if (!T1->Active()) return;
    if (T1->BookmarkValid(mark)) T1->GotoBookmark(mark);
    else T1->First();
  });

  // ---- Empty -------------------------------------------------------------
  bindCommand(QStringLiteral("actEmpty"), [this] {
    if (!gridVisible() || !mayWrite()) return;
    if (MessageDlg(QStringLiteral("Вы уверены, что хотите удалить все записи?"), TMsgDlgType::mtConfirmation, mbYesNo,
                   this) != mrYes)
      return;
    if (!ExclusiveReopen()) {
      ShowErrorMessage(
          QStringLiteral("Не могу получить эксклюзивный доступ к БД. Возможно, файл занят другим приложением!!!"),
          this);
      return;
    }
    try {
      T1->AdsZapTable();
    } catch (const dbf::AfterCommitError& e) {
      MessageDlg(fromEngine(e.text()), TMsgDlgType::mtWarning, mbOK, this);
    } catch (const dbf::EngineError& e) {
      ShowErrorMessage(QStringLiteral("Записи не удалены! ") + fromEngine(e.text()), this);
    }
    SharedReopen();
  });

  // ---- Append another table ----------------------------------------------
  bindCommand(QStringLiteral("AppendToBase"), [this] {
    if (!T1->Active() || !mayWrite()) return;
    Open->setDirectory(Conn->ConnectPath());
    if (MessageDlg(QStringLiteral("Копируемый файл должен иметь точно такую же структуру, как и файл, в который вы "
                                  "вставляете данные. В этой версии не добавляются MEMO и BLOB-поля! Вы уверены в "
                                  "этом?"),
                   TMsgDlgType::mtInformation, mbYesNo, this) != mrYes)
      return;
    Open->setNameFilter(QStringLiteral("Файлы баз данных dbf (*.dbf)"));
    Open->setFileMode(QFileDialog::ExistingFile);
    Open->selectFile(QString());
    if (orv::ExecModal(*Open) != QDialog::Accepted || Open->selectedFiles().isEmpty()) return;
    const QString chosen = Open->selectedFiles().first();
    if (dbf::fileio::sameFile(toPath(chosen), toPath(T1->FullPath()))) {
      ShowErrorMessage(QStringLiteral("Нельзя добавлять записи в себя же!!!"), this);
      return;
    }
    if (!postOrCancel()) return;  // a refused edit is reported and the command stops
    const dbf::Table* target = T1->engineTable();
    std::unique_ptr<dbf::Table> source;
    try {
      dbf::OpenOptions o;
      o.kind = target->kind();
      o.charType = target->charType();
      o.readOnly = true;
      source = dbf::Table::open(toPath(chosen), o);
    } catch (const dbf::EngineError& e) {
      ShowErrorMessage(fromEngine(e.text()), this);
      return;
    }
    const QCodePage page = orv::TablePage(T1);
    const std::vector<size_t> sv = source->visibleFields(), tv = target->visibleFields();
    for (size_t k = 0; k < sv.size(); ++k) {
      const QString mine = QBytesToString(source->fields()[sv[k]].name, page);
      const QString theirs = k < tv.size() ? QBytesToString(target->fields()[tv[k]].name, page) : QString();
      if (k >= tv.size() || source->fields()[sv[k]].name != target->fields()[tv[k]].name) {
        ShowErrorMessage(QStringLiteral(" Не совпадают поля №%1. В одной базе это %2, а в другой - %3!")
                             .arg(k + 1)
                             .arg(mine, k < tv.size() ? theirs : QStringLiteral("(такого поля нет)")),
                         this);
        return;
      }
    }
    for (size_t k = 0; k < sv.size(); ++k) {
      const int a = dbf::fieldTypeCode(source->fields()[sv[k]], source->kind());
      const int b = dbf::fieldTypeCode(target->fields()[tv[k]], target->kind());
      if (a != b) {
        ShowErrorMessage(QStringLiteral(" Не совпадают типы полей №%1. В одной базе это %2, а в другой - %3!")
                             .arg(k + 1)
                             .arg(QString::fromStdString(orv::FieldTypeKeyword(a)),
                                  QString::fromStdString(orv::FieldTypeKeyword(b))),
                         this);
        return;
      }
    }
    // The records the source shows: deleted ones only when deleted records are shown.
    std::vector<uint32_t> recnos;
    const uint32_t count = source->recordCount();
    const bool showDeleted = AdsSet->ShowDeleted();
    recnos.reserve(count);
    for (uint32_t r = 1; r <= count; ++r)
      if (showDeleted || !source->isDeletedRecord(r)) recnos.push_back(r);
    // Taken for exclusive use while it runs when no other program has it
    // open: appending under the shared locks costs several system calls a
    // record. Shared otherwise.
    uint32_t appended = 0;
    bool ran = false;
    const QString failure = appendUnderGuard(this, source, recnos, page, true, appended, ran);
    if (!ran) return;
    if (!T1->Active()) {
      // The table could not be opened again: what the run did is said all the same.
      if (!failure.isEmpty()) ShowErrorMessage(failure, this);
      return;
    }
    RecordCountText = QString::number(T1->RecordCount());
    if (!failure.isEmpty()) {
      ShowErrorMessage(failure, this);
    } else {
      ShowMessage(QStringLiteral(" Добавление записей завершено!!! Добавлено записей - %1").arg(appended), this);
    }
    if (Grid->isVisible()) Grid->setFocus();
    T1->First();
  });

  // ---- Row copy and paste through the scratch table --------------------------
  // The scratch table lives in this run's private folder, never beside the
  // user's tables: a "copyall.dbf" of the user's own is never touched.
  auto scratchPath = [this]() -> QString {
    const QString dir = tempDir();
    return dir.isEmpty() ? QString() : QDir(dir).filePath(QStringLiteral("copyall.dbf"));
  };
  auto removeScratch = [](const QString& path) {
    const QString stem = path.left(path.size() - 4);
    for (const char* ext : {".dbf", ".fpt", ".dbt", ".cdx"}) QFile::remove(stem + QLatin1String(ext));
  };

  bindCommand(QStringLiteral("copyAll"), [this, scratchPath, removeScratch] {
    if (!T1->Active()) return;
    const QString scratch = scratchPath();
    if (scratch.isEmpty()) return;
    if (!postOrCancel()) return;  // a refused edit is reported and the command stops
    // Nothing selected copies nothing and keeps the last copy for pasting.
    TBookmarkListEh& sel = Grid->SelectedRows();
    if (sel.Count() == 0) return;
    // A copy never pasted is replaced whole: a paste inserts the latest rows only.
    removeScratch(scratch);
    T1->AdsCopyTableStructure(scratch);
    dbf::Table& source = *T1->engineTable();
    dbf::OpenOptions o;
    o.kind = source.kind();
    o.charType = source.charType();
    o.exclusive = true;
    std::unique_ptr<dbf::Table> copy = dbf::Table::open(toPath(scratch), o);
    std::vector<uint32_t> recnos;
    for (int i = 0; i < sel.Count(); ++i) recnos.push_back(sel[i]);
    {
      orv::TRecordLoopGuard guard(this);
      setupProgress(zProgress1, int(recnos.size()), QStringLiteral("Ждем-с"));
      guard.runProgress(zProgress1);
      guard.disableControls();
      // Fields are copied as stored bytes: pictures and binary values too.
      dbf::appendByPosition(source, *copy, recnos, [&](uint32_t done) {
        zProgress1->setPosition(int(done));
        return true;
      });
      copy->close();
      sel.Clear();
    }
    if (T1->BookmarkValid(recnos.back())) T1->GotoBookmark(recnos.back());
    if (QAction* n4 = menuEntry(QStringLiteral("N4"))) n4->setEnabled(true);
  });

  bindCommand(QStringLiteral("pasteAll"), [this, scratchPath, removeScratch] {
    if (!T1->Active() || !mayWrite()) return;
    const QString scratch = scratchPath();
    if (scratch.isEmpty() || !QFileInfo::exists(scratch)) return;
    std::unique_ptr<dbf::Table> copy;
    try {
      dbf::OpenOptions o;
      o.charType = T1->engineTable()->charType();
      o.readOnly = true;
      copy = dbf::Table::open(toPath(scratch), o);
    } catch (const dbf::EngineError&) {
      return;  // nothing was copied
    }
    if (!postOrCancel()) return;  // a refused edit is reported and the command stops
    std::vector<uint32_t> recnos(copy->recordCount());
    for (uint32_t r = 0; r < recnos.size(); ++r) recnos[r] = r + 1;
    uint32_t pasted = 0;
    bool ran = false;
    const QString failure = appendUnderGuard(this, copy, recnos, orv::TablePage(T1), false, pasted, ran);
    if (!ran) return;
    if (!T1->Active()) {
      if (!failure.isEmpty()) ShowErrorMessage(failure, this);
      return;
    }
    RecordCountText = QString::number(T1->RecordCount());
    if (!failure.isEmpty()) {
      // The scratch table stays: its rows can be pasted where they fit.
      ShowErrorMessage(failure, this);
      return;
    }
    removeScratch(scratch);
  });

  // ---- Save As -------------------------------------------------------------
  bindCommand(QStringLiteral("actSaveAs"), [this] {
    if (!T1->Active()) return;
    QFileDialog dlg(this, QStringLiteral("Имя файла для сохранения"));
    dlg.setObjectName(QStringLiteral("SaveDialog2"));
    orv::PrepareFileDialog(&dlg);
    dlg.setOption(QFileDialog::DontUseNativeDialog, true);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setNameFilter(QStringLiteral("Файл в формате dbf (*.dbf)"));
    dlg.setDefaultSuffix(QStringLiteral("dbf"));
    dlg.setDirectory(Conn->ConnectPath());
    if (orv::ExecModal(dlg) != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return;
    const QString target = dlg.selectedFiles().first();
    T1->AdsTableOptions.AdsFilterOptions = RESPECT_WHEN_COUNTING;
    if (!postOrCancel()) return;  // a refused edit is reported and the command stops
    const dbf::Table& source = *T1->engineTable();
    dbf::RecordFilter filter;
    QString failure;
    try {
      std::shared_ptr<dbf::Expression> expr;
      if (T1->Filtered() && !T1->Filter().empty())
        expr = std::make_shared<dbf::Expression>(dbf::Expression::compile(T1->Filter(), source.fields(), source.charType()));
      const bool showDeleted = AdsSet->ShowDeleted();
      if (expr || !showDeleted) {
        filter = [expr, showDeleted](const dbf::RecordSource& rec) {
          if (!showDeleted && rec.isDeleted()) return false;
          return !expr || expr->matches(rec);
        };
      }
      orv::TRecordLoopGuard guard(this);
      guard.showWait(QStringLiteral("Копирование"), QStringLiteral("Дождитесь окончания процедуры..."));
      // Written beside its final name and renamed into place: a failure
      // leaves no partial file behind.
      dbf::saveAs(source, toPath(target), filter);
    } catch (const dbf::EngineError& e) {
      // A file that could not be written (a full disk, no rights) is said
      // as it is, not guessed at as a name already taken.
      failure = dbf::isFileFailure(e.code())
                    ? fromEngine(e.text())
                    : QStringLiteral("Возможно, файл с таким именем уже существует. ") + fromEngine(e.text());
    }
    if (!failure.isEmpty()) {
      MessageBox(QStringLiteral("Извините. Не могу создать dbf-файл. ") + failure, QStringLiteral("Ошибка"), MB_ICONERROR,
                 this);
      return;
    }
    RecordCountText = QString::number(T1->RecordCount());
  });

  // ---- DOS<>WIN: only how the text is shown -----------------------------------
  bindCommand(QStringLiteral("Trans"), [this] {
    if (!T1->Active()) return;
    const TAdsCharType was = T1->AdsTableOptions.AdsCharType;
    T1->Close();
    T1->AdsTableOptions.AdsCharType = was == OEM ? ANSI : OEM;
    try {
      T1->Open();
    } catch (const dbf::EngineError& e) {
      T1->AdsTableOptions.AdsCharType = was;
      try {
        T1->Open();
      } catch (...) {
      }
      ShowErrorMessage(fromEngine(e.text()), this);
    }
    if (Grid->isVisible() && Grid->isEnabled()) Grid->setFocus();
  });

  // ---- Column sum -------------------------------------------------------------
  bindCommand(QStringLiteral("aSum"), [this] {
    if (!T1->Active()) return;
    TField* field = currentField();
    if (!field) return;
    const QString name = field->FieldName();
    if (!postOrCancel()) return;  // a refused edit is reported and the command stops
    zWait1->Show(QApplication::activeWindow() ? QApplication::activeWindow() : this);
    setLed(true);
    orv::DecimalSum sum;
    bool ok = false;
    {
      DecimalSwitch decimal;
      try {
        ok = sumField(T1, name, sum);
      } catch (const std::exception&) {
        ok = false;
      }
    }
    zWait1->Hide();
    if (!ok) {
      ShowMessage(QStringLiteral("Ой-ой-ой! \r\nВозможно вы пытаетесь найти сумму в поле, в котором есть нечисловые "
                                 "значения, либо в данном поле находятся ну очень большие числа, либо автор программы "
                                 "чего-то не учел."),
                  this);
      T1->Refresh();
      T1->First();
      setLed(false);
      return;
    }
    const QString separator = QLocale().decimalPoint();
    ShowMessage(QStringLiteral("Сумма по полю ") + name + QStringLiteral(" = ") +
                    QString::fromStdString(sum.format(separator.toStdString())),
                this);
    setLed(false);
  });

  // ---- Account keying ---------------------------------------------------------
  bindCommand(QStringLiteral("aKey"), [this] {
    if (!gridVisible() || !mayWrite()) return;
    TField* field = currentField();
    if (!field) return;
    QString bic = QStringLiteral("049805609");
    if (!InputQuery(QStringLiteral("БИК банка"), QStringLiteral("Введите БИК банка:"), bic, this)) {
      Grid->setVisible(true);
      if (Grid->isEnabled()) Grid->setFocus();
      setLed(false);
      return;
    }
    const std::string bicText = bic.toStdString();
    switch (orv::CheckBic(bicText)) {
      case orv::BicCheck::TooShort:
        ShowErrorMessage(QStringLiteral("БИК должен быть не меньше 9-ти знаков!!!"), this);
        return;
      case orv::BicCheck::NotDigits:
        ShowErrorMessage(QStringLiteral("В БИКе могут быть только цифры!!!"), this);
        return;
      case orv::BicCheck::Ok: break;
    }
    const int bicPart = orv::BicPartialSum(bicText);
    if (!postOrCancel()) return;  // a refused edit is reported and the command stops
    const TBookmark mark = T1->GetBookmark();
    // The records are taken before the first one changes: a sort or filter on
    // the keyed column would otherwise move records under the loop and key
    // some twice and others never.
    const std::vector<uint32_t> recnos = orv::ViewRecords(T1);
    bool refused = false;
    QString failure;
    {
      orv::TRecordLoopGuard guard(this);
      guard.setLedBusy();
      guard.hideGrid();
      guard.disableControls();
      T1->First();
      setupProgress(zProgress1, int(recnos.size()), QStringLiteral("Ждем-c"));
      guard.runProgress(zProgress1);
      int done = 0;
      orv::Breather breathe;
      uint32_t at = 0;
      try {
        for (uint32_t recno : recnos) {
          if (zProgress1->Canceled() || !zProgress1->IsShowing()) break;
          if (!T1->BookmarkValid(recno)) continue;
          at = recno;
          T1->GotoBookmark(recno);
          const std::string value = field->AsString();
          const std::optional<std::string> keyed = orv::KeyAccount(value, bicPart);
          if (!keyed) {
            refused = true;
            break;
          }
          if (*keyed != value) {
            T1->Edit();
            field->SetAsString(*keyed);
            T1->Post();
          }
          zProgress1->setPosition(++done);
          breathe();
        }
      } catch (const std::exception& e) {
        // A record the table refuses stops the run; it is named, never half-written.
        orv::CancelQuietly(T1);
        failure = QStringLiteral("Запись %1 не изменена: %2").arg(at).arg(QString::fromUtf8(e.what()));
      }
    }
    if (refused) ShowErrorMessage(QStringLiteral("Нельзя ключевать не счета!"), this);
    if (!failure.isEmpty()) ShowErrorMessage(failure, this);
    if (T1->BookmarkValid(mark)) T1->GotoBookmark(mark);
    else T1->First();
    Grid->setVisible(true);
    if (Grid->isEnabled()) Grid->setFocus();
  });

  // ---- Code-page conversion -----------------------------------------------------
  bindCommand(QStringLiteral("aPerecod"), [this] {
    if (!T1->Active() || !mayWrite()) return;
    const TBookmark mark = T1->GetBookmark();
    {
      TForm12 dlg(this);
      if (T1->AdsTableOptions.AdsCharType == OEM) dlg.Dwin->setChecked(true);
      else dlg.WDos->setChecked(true);
      orv::ExecModal(dlg);
    }
    if (!T1->Active()) return;
    if (T1->BookmarkValid(mark)) T1->GotoBookmark(mark);
    else T1->First();
  });
}
