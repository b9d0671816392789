// Main window: Structure and index commands: new table, structure view and change, indexes.
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

#include <sys/stat.h>

#include <vector>

#include "editor/Commands.h"
#include "editor/DbfHeader.h"
#include "editor/Modal.h"
#include "editor/Unit1.h"
#include "editor/Unit2.h"
#include "editor/Unit5.h"
#include "editor/Unit7.h"
#include "platform/AdsTable.h"
#include "platform/DBGridEh.h"
#include "platform/Dialogs.h"

namespace {

// Which file a name stands for and when it last changed: a file written
// over, or replaced by another under its name, shows another stamp.
struct FileStamp {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  timespec changed{};
  bool operator==(const FileStamp& o) const {
    return exists == o.exists && dev == o.dev && ino == o.ino && changed.tv_sec == o.changed.tv_sec &&
           changed.tv_nsec == o.changed.tv_nsec;
  }
};

FileStamp stampOf(const QString& path) {
  FileStamp s;
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return s;
  s.exists = true;
  s.dev = st.st_dev;
  s.ino = st.st_ino;
  s.changed = st.st_ctim;
  return s;
}

}  // namespace

void TForm1::bindStructCommands() {
  bindCommand(QStringLiteral("NewFile"), [this] { NewFileExecute(); });
  bindCommand(QStringLiteral("aStrukt"), [this] { aStruktExecute(); });
  bindCommand(QStringLiteral("aIndex"), [this] { aIndexExecute(); });
}

void TForm1::NewFileExecute() {
  // The filter, the sort and the chosen indexes belong to the table shown
  // until now: the new table would be opened with them.
  const bool shown = gridVisible();
  if (shown || !T1->Active()) {
    closeTableKeepTitle();
    syncFilterControls();
  }
  if (shown) Grid->setVisible(false);
  bool created = false;
  {
    TForm2 dlg(this);
    created = orv::ExecModal(dlg) == QDialog::Accepted;
  }
  if (T1->TableName().isEmpty()) {
    // "Выход": no table, and nothing of the one closed above stays on show
    // (caption, panels) or enabled.
    showNoTable();
    return;
  }
  showGridWithKeyboard();
  if (!T1->Active()) T1->Open();
  ReadWrite();
  if (ReadOnlyFile) InitReadOnly();
  if (created) {
    // The new table is the open one: the caption names it, the file dialogs
    // start in its folder and it heads the recent list, as after an open.
    const QString full = QFileInfo(T1->FullPath()).absoluteFilePath();
    appTitle_ = QStringLiteral("Орвента - ") + full;
    setWindowTitle(appTitle_);
    Open->setDirectory(QFileInfo(full).absolutePath());
    filetomenu(full);
  }
}

void TForm1::aStruktExecute() {
  if (!T1->Active()) return;
  if (!ExclusiveReopen()) {
    ShowErrorMessage(
        QStringLiteral("Не могу получить монопольный доступ к БД. Возможно, файл занят другим приложением!!!"), this);
    return;
  }
  // However the dialog ends, the table comes back for shared use, and the
  // header the main window keeps (the header editor writes it back; the
  // status bar shows its date) is the one of the file as it now is.
  // The restructure keeps the old memo file as a ".bak" beside it; what is
  // there under such a name before the dialog is told apart from what the
  // dialog makes.
  const QString table = QFileInfo(T1->FullPath()).absoluteFilePath();
  const QString base = QFileInfo(table).absolutePath() + QLatin1Char('/') + QFileInfo(table).completeBaseName();
  QStringList memoBackups;
  std::vector<FileStamp> stampsBefore;
  for (const char* ext : {".dbt", ".fpt", ".DBT", ".FPT"}) {
    memoBackups << base + QLatin1String(ext) + QStringLiteral(".bak");
    stampsBefore.push_back(stampOf(memoBackups.back()));
  }
  struct Reopen {
    TForm1* f;
    ~Reopen() {
      const orv::DbfHeaderInfo info = orv::ReadDbfHeader(f->T1->FullPath());
      if (info.status == orv::DbfHeaderInfo::Status::Ok) {
        HeaderBuffer = info.header;
        HeaderSizeText = info.headerSizeText;
        HeaderYearText = info.yearText;
        HeaderMonthText = info.monthText;
        HeaderDayText = info.dayText;
      }
      f->SharedReopen();
    }
  };
  {
    Reopen reopen{this};
    TForm7 dlg(this);
    dlg.SaveAs->setNameFilters({QStringLiteral("HTML (*.html)"), QStringLiteral("Принтер (*)")});
    orv::ExecModal(dlg);
  }
  // An index file the change dropped has left its name.
  OpenedIndexFiles.removeIf([](const QString& f) { return !QFileInfo::exists(f); });
  if (!menuEntry(QStringLiteral("bak1"))->isChecked()) {
    // Without the backup option the table's ".bak" goes, and of the memo
    // backups only those this dialog made: a file of that name the dialog
    // did not touch is someone else's.
    QFile::remove(table + QStringLiteral(".bak"));
    for (int i = 0; i < memoBackups.size(); ++i) {
      const FileStamp now = stampOf(memoBackups[i]);
      if (now.exists && !(now == stampsBefore[size_t(i)])) QFile::remove(memoBackups[i]);
    }
  }
  Grid->setVisible(true);
  if (Grid->isVisible() && Grid->isEnabled()) Grid->setFocus();
}

void TForm1::aIndexExecute() {
  if (!T1->Active()) return;
  // What "Отмена" goes back to: the order and the files it came from.
  const QString previousName = T1->IndexName();
  QStringList previousFiles;
  for (int i = 0; i < T1->IndexFiles().Count(); ++i) previousFiles << T1->IndexFiles()[i];

  T1->Close();
  T1->IndexDefs().Clear();
  T1->SetExclusive(true);
  T1->SetReadOnly(ReadOnlyFile);
  bool exclusive = true;
  try {
    T1->Open();
  } catch (...) {
    exclusive = false;
  }
  if (!exclusive) {
    ShowErrorMessage(
        QStringLiteral("Не могу получить эксклюзивный доступ к БД. Возможно, файл занят другим приложением!!!"), this);
    SharedReopen();
    try {
      T1->SetIndexName(previousName);
    } catch (...) {
    }
    return;
  }
  OpenedIndexFiles.clear();
  int result = QDialog::Rejected;
  {
    TForm5 dlg(this);
    T1->IndexDefs().Update();
    dlg.setFolder(Conn->ConnectPath());
    result = orv::ExecModal(dlg);
  }
  const QStringList files = result == QDialog::Accepted ? OpenedIndexFiles : previousFiles;
  const QString name = result == QDialog::Accepted ? ChosenIndexName : previousName;
  if (result != QDialog::Accepted) OpenedIndexFiles = previousFiles;
  SharedReopen();
  // Every table kind gets its files back and the chosen order.
  T1->IndexFiles().Clear();
  for (const QString& f : files) {
    try {
      T1->IndexFiles().Add(f);
    } catch (...) {
    }
  }
  T1->IndexDefs().Update();
  if (!name.isEmpty()) {
    try {
      T1->SetIndexName(name);
    } catch (...) {
    }
  }
  T1->First();
}
