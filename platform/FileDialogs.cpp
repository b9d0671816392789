/*
 * Supplies file dialogs that choose icons and type texts from the path and directory entry alone,
 * and whose list shows Russian column titles, sizes and dates. PrepareFileDialog forces the widget
 * dialog, installs the one shared icon provider and wraps the dialog's model in
 * TRussianFileColumns. runDialog builds a dialog, prepares it and returns the first selected path
 * for both the open and save entry points.
 */
#include "platform/FileDialogs.h"

#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QStyle>
#include <QTreeView>


// Asks the base provider not to use per-folder custom icons, so only the overrides below decide.
TPlainIconProvider::TPlainIconProvider() { setOptions(DontUseCustomDirectoryIcons); }

QIcon TPlainIconProvider::icon(IconType type) const {
  QStyle* style = QApplication::style();
  switch (type) {
    case Computer: return style->standardIcon(QStyle::SP_ComputerIcon);
    case Drive: return style->standardIcon(QStyle::SP_DriveHDIcon);
    case Folder: return style->standardIcon(QStyle::SP_DirIcon);
    case Trashcan: return style->standardIcon(QStyle::SP_TrashIcon);
    case Desktop: return style->standardIcon(QStyle::SP_DesktopIcon);
    case Network: return style->standardIcon(QStyle::SP_DriveNetIcon);
    // File, and any value the switch does not name, gets the generic file icon below.
    case File: break;
  }
  return style->standardIcon(QStyle::SP_FileIcon);
}

QIcon TPlainIconProvider::icon(const QFileInfo& info) const {
  // Only what the directory entry says; the file itself is never opened.
  if (info.isRoot()) return icon(Drive);
  if (info.isDir()) return icon(Folder);
  return icon(File);
}

QString TPlainIconProvider::type(const QFileInfo& info) const {
  if (info.isRoot()) return QStringLiteral("Диск");
  if (info.isDir()) return QStringLiteral("Папка");
  // Example: "base.dbf" gives "Файл DBF"; a name without a suffix gives plain "Файл".
  const QString suffix = info.suffix();
  return suffix.isEmpty() ? QStringLiteral("Файл") : QStringLiteral("Файл ") + suffix.toUpper();
}

namespace {

// Sizes, dates and column titles of the dialog's list in Russian, whatever
// the locale the program was started with.
class TRussianFileColumns : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;

  QVariant data(const QModelIndex& index, int role) const override {
    // Only size (1) and date (3) are rewritten; the name and type columns pass through unchanged.
    if (role == Qt::DisplayRole && index.isValid() && (index.column() == 1 || index.column() == 3)) {
      // A source that is not a QFileSystemModel falls through to the base data.
      if (auto* fs = qobject_cast<QFileSystemModel*>(sourceModel())) {
        const QModelIndex src = mapToSource(index);
        // Folders show an empty size cell rather than a byte count.
        if (index.column() == 1) return fs->isDir(src) ? QString() : orv::RussianDataSize(fs->size(src));
        const QDateTime when = fs->lastModified(src);
        return when.isValid() ? when.toString(QStringLiteral("dd.MM.yyyy HH:mm")) : QString();
      }
    }
    return QIdentityProxyModel::data(index, role);
  }

  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
      switch (section) {
        case 0: return QStringLiteral("Имя");
        case 1: return QStringLiteral("Размер");
        case 2: return QStringLiteral("Тип");
        case 3: return QStringLiteral("Изменен");
        default: break;
      }
    }
    return QIdentityProxyModel::headerData(section, orientation, role);
  }
};

}  // namespace

namespace orv {

QString RussianDataSize(qint64 bytes) {
  // Example: 850 gives "850 байт"; 3000 gives 2.93 in unit КБ, shown as "2,9 КБ" with one decimal
  // because it is below 10; 15 000 000 gives 14.3 МБ, shown as "14 МБ".
  if (bytes < 1024) return QString::number(bytes) + QStringLiteral(" байт");
  static const char* const units[] = {"КБ", "МБ", "ГБ", "ТБ"};
  double value = double(bytes) / 1024;
  int unit = 0;
  // unit stops at 3, so sizes beyond that stay in ТБ with a larger number.
  while (value >= 1024 && unit < 3) {
    value /= 1024;
    ++unit;
  }
  static const QLocale ru(QLocale::Russian, QLocale::Russia);  // asked for every size cell a paint shows
  // The Russian locale writes the decimal comma.
  return ru.toString(value, 'f', value < 10 ? 1 : 0) + QLatin1Char(' ') + QString::fromUtf8(units[unit]);
}

TPlainIconProvider* PlainIconProvider() {
  // Never deleted, so the pointer a model keeps stays valid for the whole run.
  static TPlainIconProvider* provider = new TPlainIconProvider;
  return provider;
}

void PrepareFileDialog(QFileDialog* dialog) {
  if (!dialog) return;
  // The proxy model and the tree view used below belong to the widget dialog, so the native one is
  // switched off first.
  dialog->setOption(QFileDialog::DontUseNativeDialog, true);
  dialog->setIconProvider(PlainIconProvider());
  // The type check keeps a second call from stacking another proxy; the proxy is parented to the
  // dialog and goes with it.
  if (!dynamic_cast<TRussianFileColumns*>(dialog->proxyModel())) dialog->setProxyModel(new TRussianFileColumns(dialog));
  // Only grows the dialog to at least 860x500; a larger size is kept.
  dialog->resize(dialog->size().expandedTo(QSize(860, 500)));
  // If the list is not found by that object name, the columns keep their default sizing.
  if (auto* list = dialog->findChild<QTreeView*>(QStringLiteral("treeView"))) {
    QHeaderView* h = list->header();
    h->setStretchLastSection(false);
    // The name column takes the spare width while size, type and date fit their contents.
    h->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int c = 1; c < 4; ++c) h->setSectionResizeMode(c, QHeaderView::ResizeToContents);
  }
}

namespace {

QString runDialog(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                  QString* selectedFilter, QFileDialog::Options options, bool save) {
  QFileDialog dialog(parent, caption, dir, filter);
  // setOptions replaces every option, so PrepareFileDialog must run after it or the widget-dialog
  // option would be lost.
  dialog.setOptions(options);
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // Open accepts only an existing file; save may name a new one.
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  PrepareFileDialog(&dialog);
  // A null or empty selectedFilter leaves the dialog's first filter selected.
  if (selectedFilter && !selectedFilter->isEmpty()) dialog.selectNameFilter(*selectedFilter);
  // Cancelling, or accepting with no file, returns an empty string and leaves selectedFilter as it
  // was.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
  if (selectedFilter) *selectedFilter = dialog.selectedNameFilter();
  return dialog.selectedFiles().first();
}

}  // namespace

QString GetOpenFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                        QString* selectedFilter, QFileDialog::Options options) {
  return runDialog(parent, caption, dir, filter, selectedFilter, options, false);
}

QString GetSaveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                        QString* selectedFilter, QFileDialog::Options options) {
  return runDialog(parent, caption, dir, filter, selectedFilter, options, true);
}

}  // namespace orv
