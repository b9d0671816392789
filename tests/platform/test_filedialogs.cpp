// The program's file dialogs and folder tree: no file is opened to decide
// its icon or type (a kernel file such as /proc/kmsg never answers a read),
// and the dialog speaks Russian with its columns in view.
#include <gtest/gtest.h>

#include <QAbstractProxyModel>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QMimeDatabase>
#include <QSignalSpy>
#include <QTreeView>

#include <sys/inotify.h>
#include <unistd.h>

#include <set>
#include <string>

#include "platform/FileDialogs.h"
#include "qt_app.h"

namespace {

// Names of the files of one folder that were opened while it watched.
class OpenWatch {
 public:
  // Opens a nonblocking inotify instance that reports only IN_OPEN events for entries of the
  // folder. If inotify_init1 fails, fd_ stays negative and ok() returns false, so tests assert
  // ok() before trusting an empty result from opened().
  explicit OpenWatch(const QString& folder) {
    fd_ = ::inotify_init1(IN_NONBLOCK);
    if (fd_ >= 0) ::inotify_add_watch(fd_, QFile::encodeName(folder).constData(), IN_OPEN);
  }
  ~OpenWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  // Drains the event queue until read returns 0 or -1; with IN_NONBLOCK an empty queue ends the
  // loop at once instead of blocking. Each record is a fixed header followed by e->len bytes of
  // name, so the cursor advances by both. Events with no name (the folder itself) and directory
  // opens are skipped, and the set folds repeated opens of one file into one entry. Reading
  // consumes the events, so each call reports only opens since the previous call.
  std::set<std::string> opened() {
    std::set<std::string> names;
    // The buffer is aligned for inotify_event so the reinterpret_cast below reads each header at a
    // valid alignment.
    alignas(inotify_event) char buf[8192];
    for (;;) {
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) break;
      for (ssize_t i = 0; i < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buf + i);
        if (e->len && !(e->mask & IN_ISDIR)) names.insert(e->name);
        i += ssize_t(sizeof(inotify_event) + e->len);
      }
    }
    return names;
  }

 private:
  int fd_ = -1;
};

// A folder like /proc: files whose names say nothing of their contents.
struct Folder {
  QTemporaryDir dir;
  // Three files of 3000 identical bytes plus the folder "sub" give four entries, the count
  // waitLoaded waits for. At 3000 bytes the expected size text is "2,9 КБ" (3000 / 1024 ≈ 2.93).
  Folder() {
    for (const char* name : {"kmsg", "notes", "table.dbf"}) {
      QFile f(dir.filePath(QString::fromLatin1(name)));
      f.open(QIODevice::WriteOnly);
      f.write(QByteArray(3000, '\x03'));
    }
    QDir(dir.path()).mkdir(QStringLiteral("sub"));
  }
};

// The spy is created before setRootPath so a directoryLoaded emitted right away is not missed.
// Loading is asynchronous, so this polls up to 50 times with 100 ms waits (about 5 s) and returns
// false if the four entries never appear.
bool waitLoaded(QFileSystemModel* model, const QString& folder) {
  QSignalSpy loaded(model, &QFileSystemModel::directoryLoaded);
  model->setRootPath(folder);
  for (int i = 0; i < 50 && model->rowCount(model->index(folder)) < 4; ++i) loaded.wait(100);
  return model->rowCount(model->index(folder)) == 4;
}

TEST(FileDialogs, IconsAndTypesComeFromTheDirectoryEntryAlone) {
  ensureApp();
  Folder folder;
  OpenWatch watch(folder.dir.path());
  ASSERT_TRUE(watch.ok());
  // The watch sees what the MIME lookup of Qt's own provider does.
  QMimeDatabase().mimeTypeForFile(QFileInfo(folder.dir.filePath("kmsg")));
  ASSERT_EQ(watch.opened().count("kmsg"), 1u);

  // The cases cover a name with no extension, a known extension, a folder and the filesystem root.
  // Each is expected to get a type text and a non-null icon.
  TPlainIconProvider* provider = orv::PlainIconProvider();
  const struct {
    QString path;
    const char* type;
  } cases[] = {
      {folder.dir.filePath("kmsg"), "Файл"},
      {folder.dir.filePath("table.dbf"), "Файл DBF"},
      {folder.dir.filePath("sub"), "Папка"},
      {QStringLiteral("/"), "Диск"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    const QFileInfo info(c.path);
    EXPECT_EQ(provider->type(info), QString::fromUtf8(c.type));
    EXPECT_FALSE(provider->icon(info).isNull());
  }
  EXPECT_TRUE(watch.opened().empty());

  // The whole model, as the mini-explorer and the dialogs use it.
  QFileSystemModel model;
  // With the provider installed, the model's icons and type column come from it rather than from
  // Qt's default provider.
  model.setIconProvider(provider);
  ASSERT_TRUE(waitLoaded(&model, folder.dir.path()));
  for (int r = 0; r < 4; ++r) {
    const QModelIndex i = model.index(r, 0, model.index(folder.dir.path()));
    // Column 0's decoration is the icon and column 2 is the type text. The values are discarded;
    // only whether producing them opened a file matters.
    model.data(i, Qt::DecorationRole);
    model.data(i.siblingAtColumn(2), Qt::DisplayRole);
  }
  // Lets any work the model deferred to the event loop run before the final check for opens.
  QApplication::processEvents();
  EXPECT_TRUE(watch.opened().empty());
}

TEST(FileDialogs, SizesReadInRussianUnits) {
  const struct {
    qint64 bytes;
    const char* text;
  } cases[] = {
      {0, "0 байт"},          {1023, "1023 байт"},           {1024, "1,0 КБ"},
      {3000, "2,9 КБ"},       {15 * 1024 * 1024, "15 МБ"},   {qint64(5) << 40, "5,0 ТБ"},
  };
  // 1023 is the largest value still shown in bytes and 1024 the first shown in КБ. The decimal
  // separator is a comma.
  for (const auto& c : cases) EXPECT_EQ(orv::RussianDataSize(c.bytes), QString::fromUtf8(c.text)) << c.bytes;
}

TEST(FileDialogs, ThePreparedDialogSpeaksRussianAndShowsItsColumns) {
  ensureApp();
  Folder folder;
  QFileDialog dialog(nullptr, QStringLiteral("Открыть"), folder.dir.path());
  orv::PrepareFileDialog(&dialog);
  // Only the widget-based dialog has the child QFileSystemModel and "treeView" found further down.
  EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
  EXPECT_EQ(dialog.iconProvider(), orv::PlainIconProvider());
  EXPECT_GE(dialog.width(), 860);

  // QFileDialog::proxyModel is null unless a proxy was set, so a non-null result shows
  // PrepareFileDialog installed one. The column titles are read through it.
  QAbstractItemModel* shown = dialog.proxyModel();
  ASSERT_NE(shown, nullptr);
  const QStringList titles = {"Имя", "Размер", "Тип", "Изменен"};
  for (int c = 0; c < 4; ++c) EXPECT_EQ(shown->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(), titles[c]);

  auto* source = dialog.findChild<QFileSystemModel*>();
  ASSERT_NE(source, nullptr);
  ASSERT_TRUE(waitLoaded(source, folder.dir.path()));
  // Indexes are looked up in the source model and mapped through the proxy, because the texts
  // checked below are read from the proxy.
  const QModelIndex file = dialog.proxyModel()->mapFromSource(source->index(folder.dir.filePath("kmsg")));
  const QModelIndex sub = dialog.proxyModel()->mapFromSource(source->index(folder.dir.filePath("sub")));
  const QString size = shown->data(file.siblingAtColumn(1), Qt::DisplayRole).toString();
  EXPECT_EQ(size, "2,9 КБ");
  EXPECT_EQ(shown->data(file.siblingAtColumn(2), Qt::DisplayRole).toString(), "Файл");
  EXPECT_EQ(shown->data(sub.siblingAtColumn(2), Qt::DisplayRole).toString(), "Папка");
  // A folder row has an empty size cell, while its type cell reads "Папка".
  EXPECT_TRUE(shown->data(sub.siblingAtColumn(1), Qt::DisplayRole).toString().isEmpty());
  const QString when = shown->data(file.siblingAtColumn(3), Qt::DisplayRole).toString();
  // The modified column uses day.month.year with 24-hour time and no seconds.
  EXPECT_EQ(when, QFileInfo(folder.dir.filePath("kmsg")).lastModified().toString("dd.MM.yyyy HH:mm"));

  // The detail view gives the size and date columns the room they need.
  auto* list = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
  ASSERT_NE(list, nullptr);
  // Columns 1 and 3 are size and modified; resizing them to their contents keeps values like "2,9
  // КБ" and the full date from being cut off.
  EXPECT_EQ(list->header()->sectionResizeMode(1), QHeaderView::ResizeToContents);
  EXPECT_EQ(list->header()->sectionResizeMode(3), QHeaderView::ResizeToContents);
}

}  // namespace
