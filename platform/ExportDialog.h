#pragma once
// Export dialog: writes the open table's view (every row or the selected
// ones) to another format, with the choice of fields, their order and
// captions, the header row, date and number formats, the encoding, and
// option files "*.cfg". A progress bar with cancel runs while it writes.
//
// TQExport4Dialog is the component the main window keeps (bound to its
// table, with the defaults it sets); Execute shows the modal form over it.
#include <QDialog>
#include <QObject>
#include <functional>
#include <vector>

#include "platform/AdsTable.h"
#include "platform/Export.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTableWidget;

class TQExportForm;

class TQExport4Dialog : public QObject {
  Q_OBJECT
 public:
  explicit TQExport4Dialog(QObject* parent = nullptr);

  TAdsTable* DataSet = nullptr;
  bool SaveLoadButtons = true;
  char CsvSeparator = ';';
  QString XlsPageFooter = QStringLiteral("Page &P of &N");
  QString XlsSheetTitle = QStringLiteral("Sheet 1");
  // Rows the user selected in the grid (record numbers); empty = none.
  std::vector<uint32_t> SelectedRecords;

  // Shows the modal form and returns when it closes; true when something was
  // exported. `run` runs the form modally (tests answer it without a screen);
  // by default the form's own exec.
  bool Execute(QWidget* parent = nullptr, const std::function<int(QDialog&)>& run = {});

 private:
  // What the last run chose, offered again next time (same table only).
  orv::exp::Options last_;
  QString lastTable_;
};

class TQExportForm : public QDialog {
  Q_OBJECT
 public:
  TQExportForm(TQExport4Dialog* owner, QWidget* parent = nullptr);

  QComboBox* Format;
  QLineEdit* FileName;
  QPushButton* Browse;
  QTableWidget* Fields;       // column 0: field (checkable), column 1: caption
  QPushButton* Up;
  QPushButton* Down;
  QPushButton* CheckAll;
  QPushButton* CheckNone;
  QRadioButton* AllRecords;
  QRadioButton* SelectedRows;
  QCheckBox* HeaderRow;
  QLineEdit* DateFormat;
  QComboBox* DecimalSeparator;
  QComboBox* Encoding;
  QLineEdit* Separator;
  QComboBox* DbfKind;
  QProgressBar* Progress;
  QPushButton* SaveOptions;
  QPushButton* LoadOptions;
  QPushButton* ExportButton;
  QPushButton* CancelButton;

  // The options the controls show (file name, fields, formats...).
  orv::exp::Options options() const;
  void setOptions(const orv::exp::Options& o);

  // The handlers of the buttons, callable from tests.
  void ExportClick();
  void CancelClick();
  void BrowseClick();
  void SaveOptionsClick();
  void LoadOptionsClick();
  void MoveField(int delta);
  bool running() const { return running_; }
  // Records written by the last successful export.
  uint64_t written() const { return written_; }
  // What the last export had to change in the values.
  const orv::exp::Changes& changes() const { return changes_; }
  // Save and load take their file through these when set (tests).
  std::function<QString(bool save)> AskOptionFile;

 protected:
  void reject() override;
  void closeEvent(QCloseEvent* e) override;

 private:
  void formatChanged();
  void exportNow();
  void fillFields(const std::vector<orv::exp::Column>& columns);
  void setRunning(bool on);
  TQExport4Dialog* owner_;
  bool running_ = false;
  bool cancel_ = false;
  uint64_t written_ = 0;
  orv::exp::Changes changes_;
};
