#pragma once
// The program's file dialogs and its folder tree, in Russian and safe on
// every folder of the system.
//
// Qt's own icon provider asks the MIME database for each file it shows, and
// the database reads a file's first bytes when its name says nothing: in
// /proc (as root, /proc/kmsg) such a read never returns and the program
// hangs for good. TPlainIconProvider decides icons and type texts from the
// name and the directory entry alone and never opens a file.
#include <QAbstractFileIconProvider>
#include <QFileDialog>
#include <QString>

class QFileSystemModel;

class TPlainIconProvider : public QAbstractFileIconProvider {
 public:
  TPlainIconProvider();
  QIcon icon(IconType type) const override;
  QIcon icon(const QFileInfo& info) const override;
  // "Диск", "Папка", "Файл" or "Файл DBF" (the extension in capitals).
  QString type(const QFileInfo& info) const override;
};

namespace orv {

// A file size as a Russian user reads it: "850 байт", "2,9 КБ", "14 МБ"
// (units of 1024).
QString RussianDataSize(qint64 bytes);

// One provider for the whole run (a model keeps a pointer to it).
TPlainIconProvider* PlainIconProvider();

// Makes a file dialog one of the program's own: the widget dialog (never the
// platform's), the plain icon provider, Russian column titles, sizes and
// dates, and a size at which the size and date columns are seen whole.
void PrepareFileDialog(QFileDialog* dialog);

// Stand-ins for QFileDialog's static functions with the dialog prepared as
// above; an empty string when cancelled.
QString GetOpenFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                        QString* selectedFilter = nullptr, QFileDialog::Options options = {});
QString GetSaveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                        QString* selectedFilter = nullptr, QFileDialog::Options options = {});

}  // namespace orv
