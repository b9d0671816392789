#pragma once
// Import wizard: adds the rows of an XLS, DBF, XML, fixed-column text or CSV
// file to the open table. Pages: the source file and its kind; how the file
// is read (separator, quote, encoding, rows to skip, column marks, sheet);
// which column fills which field; value texts, the error log and templates.
// TQImport2Wizard is the component the main window keeps; Execute shows the
// wizard over its data set and returns when it closes.
#include <QObject>
#include <QString>
#include <QWizard>
#include <functional>

#include "platform/Import.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;
class QTableWidget;
class QLabel;
class TAdsTable;

class TImportWizardForm : public QWizard {
  Q_OBJECT
 public:
  enum PageId { SourcePage, ReadPage, MapPage, OptionsPage };

  TImportWizardForm(TAdsTable* table, const orv::imp::ImportOptions& defaults, bool closeAfterImport,
                    bool saveLoadButtons, QWidget* parent = nullptr);

  // The options as the pages set them now.
  orv::imp::ImportOptions options() const;
  // Puts options on the pages (a template loaded).
  void setOptions(const orv::imp::ImportOptions& o);
  // What the last import did (nothing when none ran).
  const orv::imp::ImportResult& lastResult() const { return result_; }
  bool imported() const { return imported_; }

  // Template buttons, also for tests: false when the file was refused.
  bool loadTemplateFrom(const QString& path);
  bool saveTemplateTo(const QString& path);

  bool validateCurrentPage() override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  int nextId() const override;
  void accept() override;

 private:
  QWizardPage* makeSourcePage();
  QWizardPage* makeReadPage();
  QWizardPage* makeMapPage();
  QWizardPage* makeOptionsPage();
  void showReadOptions();
  void updatePreview();
  // The first rows of a CSV as the options read it now.
  void updateCsvPreview();
  // Sets the encoding from the start of a text file not met before.
  // Errors: ImportError.
  void detectEncoding();
  void markColumnAtCursor();
  // Opens the source as the pages say and fills the mapping table.
  bool loadColumns();
  void fillMapping(const std::vector<orv::imp::FieldMapping>& m);
  orv::imp::SourceFormat format() const;
  void runImport();
  bool validatePage(int id);

  TAdsTable* table_;
  bool closeAfterImport_;
  QStringList columns_;
  std::vector<std::pair<QString, QString>> pendingMap_;  // from a template, applied with the columns
  orv::imp::ImportResult result_;
  bool imported_ = false;

  QButtonGroup* formatGroup_ = nullptr;
  QLineEdit* fileName_ = nullptr;
  QComboBox* encoding_ = nullptr;
  QComboBox* separator_ = nullptr;
  QLineEdit* quote_ = nullptr;
  QSpinBox* skipRows_ = nullptr;
  QCheckBox* headerRow_ = nullptr;
  QComboBox* sheet_ = nullptr;
  int sheetWanted_ = 0;  // from a template, until the workbook's sheets are listed
  QLineEdit* columnStarts_ = nullptr;
  QPlainTextEdit* preview_ = nullptr;
  QTableWidget* csvPreview_ = nullptr;
  QString detectedFor_;  // the file whose encoding was last set from its start
  QLabel* readNote_ = nullptr;
  QWidget* textBox_ = nullptr;
  QWidget* csvBox_ = nullptr;
  QWidget* txtBox_ = nullptr;
  QWidget* xlsBox_ = nullptr;
  QTableWidget* mapping_ = nullptr;
  QLineEdit* dateFormat_ = nullptr;
  QLineEdit* trueText_ = nullptr;
  QLineEdit* falseText_ = nullptr;
  QLineEdit* nullText_ = nullptr;
  QCheckBox* errorLog_ = nullptr;
  QLineEdit* errorLogFile_ = nullptr;
  QWidget* errorLogBrowse_ = nullptr;
};

class TQImport2Wizard : public QObject {
  Q_OBJECT
 public:
  enum TQImportAddType { qatInsert };

  explicit TQImport2Wizard(QObject* parent = nullptr) : QObject(parent) {}

  TAdsTable* DataSet = nullptr;
  QString DateFormat = QStringLiteral("MM/dd/yyyy");
  QString TrueText = QStringLiteral("True");
  QString FalseText = QStringLiteral("False");
  QString NullText = QStringLiteral("Null");
  QString ErrorLogFileName = QStringLiteral("error.log");
  bool CloseAfterImport = true;
  bool ShowSaveLoadButtons = true;
  // Records are added to the table; there is no other way to import here.
  TQImportAddType AddType = qatInsert;

  // Runs the modal dialog (exec when empty): the editor passes its own
  // runner so its tests can answer the wizard.
  std::function<int(QDialog&)> ExecDialog;

  // Shows the modal wizard; true when records were added.
  bool Execute(QWidget* parent = nullptr);
};
