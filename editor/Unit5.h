#pragma once
// Index dialog: the index files of the table's folder, the indexes opened
// from them with their key expressions, the order of the main table while
// the dialog is open, reindexing, and the index handed to the main window.
#include <QDialog>
#include <QString>
#include <QStringList>

#include <vector>

#include "components/QStrings.h"

class QListWidget;
class QPushButton;
class TAdvColumnGrid;
class TForm1;

// Index files this dialog added to the main table (one more per file opened).
extern int AddedIndexFileCount;

class TForm5 : public QDialog {
  Q_OBJECT
 public:
  explicit TForm5(TForm1* main, QWidget* parent = nullptr);

  QListWidget* Ind;       // the index files of the folder
  TAdvColumnGrid* Grid;   // "Имя файла", "Имя индекса", "Индексное выражение"
  QPushButton* bExit;     // "Отмена"
  QPushButton* bIndex;    // "Переиндексировать"
  QPushButton* bNew;      // "Новый"
  QPushButton* RbButton1; // "Установить"

  // Lists the folder's index files by the table kind's mask.
  void setFolder(const QString& folder);
  QString folder() const { return folder_; }

  void IndDblClick();                       // the selected file
  void openIndexFile(const QString& name);  // a file of the folder by name
  void GridClickCell(int row);
  void BI_GradientButton3Click();  // reindex
  void BI_GradientButton1Click();  // new index
  void RbButton1Click();           // choose

  // A row for one index: its file (full path; empty for none), tag, expression.
  void addIndexRow(const QString& filePath, const QString& tag, const QString& expression);
  QString rowFile(int row) const;
  // Whether the tag name (Latin letters in any case) is listed already.
  bool tagListed(const QString& tag) const;
  // Whether a path is the table's own compound index.
  bool isStructural(const QString& path) const;
  QCodePage codePage() const { return page_; }
  TForm1* mainForm() const { return main_; }

 protected:
  void done(int r) override;

 private:
  void guarded(void (TForm5::*handler)());
  TForm1* main_;
  QString folder_;
  QStringList rowFiles_;  // by the grid rows' data
  QCodePage page_ = QCodePage::Win1251;
  int clickRow_ = 0;
};
