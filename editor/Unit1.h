#pragma once
// The main window: menus, tool bars, the grid of the open table, the small
// file browser beside it and the status bar; start-up, shut-down, opening and
// closing a table and the recent-file list.
#include <QAction>
#include <QFont>
#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>

#include "engine/bytes.h"
#include "editor/RecentFiles.h"

class QDialog;
class QFileDialog;
class QFileSystemModel;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QSplitter;
class QToolBar;
class QToolButton;
class QTreeView;
class QWidget;
class TAdsConnection;
class TDBGridEh;
class TmxStatusBar;
class TAdsSettings;
class TAdsTable;
class TDataSource;
class TzAppVersInfo;
class TzWait;
namespace dbf {
class Table;
}
class TzProgress;
class TzHint;
class TField;
class TFormStorage;
class TIndexDefs;
class TForm1;
namespace orv {
class RunFolder;
}

// ---- Values shared by the main window and the dialogs ----------------------
extern TForm1* Form1;
extern QString ExeDir;             // folder of the program, no trailing separator
extern bool StartupDone;           // start-up has reached its last step
extern QString CurrentFileName;    // file being opened; empty between opens
extern QString CurrentTableName;   // last file put into or opened from the recent list
extern bool OpenCancelled;         // the header reader stopped the open
extern bool OpenFailed;            // the last open gave no open table
extern std::array<uint8_t, 32> HeaderBuffer;  // first 32 bytes of the open file
extern QString HeaderSizeText;
extern QString HeaderYearText, HeaderMonthText, HeaderDayText;
extern uint8_t TableTypeCode;      // 0 FoxPro/dBase (CDX), 1 Clipper (NTX), 4 Visual FoxPro
extern bool ReadOnlyFile;          // this user cannot write the open file
// The open table's record count does not agree with its file and was not
// mended: the table is open read-only (ReadOnlyFile) until it is, and the
// header editor may still mend the count.
extern bool CountUnsettled;
extern uint16_t RecentMax;         // most recent-file entries kept
extern uint16_t RecentInsertIndex; // File-menu position of the newest recent entry
extern QString SortExpression;
extern bool SortDescending;
extern QString ChosenIndexName;
extern QStringList OpenedIndexFiles;
extern TIndexDefs* SavedIndexDefs;  // index definitions kept by the index dialog
extern QString CellClipboard;       // the one-value clipboard: text, not table bytes
extern QString ConditionFilterText;

// A recent-file entry of the File menu; its text is the full path of a table.
class TFileOld : public QAction {
  Q_OBJECT
 public:
  TFileOld(const QString& path, TForm1* form);
  const QString& path() const { return path_; }
  void Click();

 private:
  QString path_;
  TForm1* form_;
};

class TForm1 : public QMainWindow {
  Q_OBJECT
 public:
  // args: the command-line arguments after the program name.
  explicit TForm1(const QStringList& args = {}, QWidget* parent = nullptr);
  ~TForm1() override;

  // ---- Enabled-state groups ----
  void FormInit();
  void ReadWrite();
  void InitReadOnly();

  // ---- Opening and closing ----
  void readstructure(bool& cancel);
  // oem: the table's text is in 866 (else 1251).
  void Detectcode(bool& oem);
  void OpenDBF();
  void OpenFileExecute();
  void CloseAllExecute();
  void ExitProgExecute();
  void Sp2DblClick();
  void filetomenu(const QString& name);
  void openRecent(const QString& path);
  void moveBrowserTo(const QString& folder);
  QString browserFolder() const { return browserFolder_; }
  void N9Click();  // the recent-count dialog

  // ---- What every command uses (Commands.cpp) ----
  // Connects an action (by name) or a menu entry of its own to a handler that
  // runs inside the command boundary of orv::RunCommand.
  void bindCommand(const QString& actionName, std::function<void()> handler);
  void bindEntry(const QString& entryName, std::function<void()> handler);
  // Whether a command may write the open table: open, and neither the file
  // nor the table component read-only. Every writing command asks this
  // itself: shortcuts reach commands whose buttons are disabled.
  bool mayWrite() const;
  // The field under the grid cursor (through the grid's column-to-field map,
  // so hidden or moved columns never name the wrong field); null when none.
  TField* currentField() const;
  int currentFieldNumber() const;  // its 1-based engine number, 0 when none
  // Reopens T1 for exclusive use; false (and T1 open shared again) when the
  // file is in use elsewhere. The read-only flag is kept.
  bool ExclusiveReopen();
  // Closes T1 and opens it shared again; false when the open failed.
  bool SharedReopen();

  // ---- Grid editing, settings and the header editor (Unit1Edit.cpp, Unit1Settings.cpp) ----
  void bindEditCommands();
  // Grid editing (Unit1Edit.cpp).
  void GridKeyDown(int key, Qt::KeyboardModifiers shift);  // runs on key release
  void GridKeyPress(QChar key);
  void GridColExit();
  void aCopyExecute();
  void aCutExecute();
  void aPasteExecute();
  void GridClearCell();
  void N84Click();
  void actSelectAllExecute();
  void MyRefreshExecute();
  // Errors no command handled: a conversion error on a zero date blanks it;
  // any other is shown in a message box over the window.
  void ApplicationEvents1Exception(const std::exception& e);
  // Posts the record being edited; a post the table refuses cancels the
  // edit and shows the engine's message. False when refused.
  bool postOrCancel();
  bool editCell(TField* f, const QString& text);
  // Settings menu, row colours, print preview, header editor (Unit1Settings.cpp).
  void bindSettingsCommands();
  void N5Click();
  void N78Click();
  void bak1Click();
  void EnterTab1Click();
  void Escape1Click();
  void RaskrasExecute();
  void aPrintExecute();
  void actHeadExecute();
  bool sp2EnterDown_ = false;  // Enter was pressed in the file list (it opens on release)
  void fitFirstSize();         // the window's size at first start

  // ---- Whole-table operations, sum, keying, code pages (Unit1Table.cpp) ----
  void bindTableCommands();

  // ---- Structure and index dialogs (Unit1Struct.cpp) ----
  void bindStructCommands();
  void NewFileExecute();
  void aStruktExecute();
  void aIndexExecute();

  // ---- Filters, sorting, search, replace, constant, numbering (Unit1Filter.cpp) ----
  void bindFilterCommands();
  // Filter switches and the filter panel follow a filter the table dropped by itself.
  void syncFilterControls();
  // Switches the sort off when it is on: its caption, the order, the
  // temporary index and its file. Run before the table is let go, since an
  // order kept by the table component would go with the next table opened.
  void switchSortOff();
  // Takes the record total of what the view now holds and shows the
  // position (after a filter or a sort changed the view).
  // The total of the view taken afresh; `known` is a count just made of it.
  void retakeRecordCount(int64_t known = -1);
  // After a replace, constant or numbering run: panels 1 and 2 as the view now is.
  void showViewAfterRun();

  // ---- Viewers, visible columns, about box (Unit1View.cpp) ----
  void bindViewCommands();
  void aStolbExecute();   // the visible-columns dialog
  void N37Click();        // the about box
  void GridDblClick();    // the memo or picture viewer of the current field
  TzHint* zHint1 = nullptr;  // the hint window's settings

  // ---- Export (Unit1Export.cpp) ----
  void bindExportCommands();
  void aExportExecute();
  // The export dialog component, bound to T1 (the dialog itself is platform/ExportDialog).
  class TQExport4Dialog* QExport = nullptr;

  // ---- Import and the calculator (Unit1Exchange.cpp) ----
  void bindExchangeCommands();
  class TQImport2Wizard* QImport = nullptr;     // the import wizard over T1
  class TRxCalculator* RxCalculator1 = nullptr;  // the calculator

  // ---- Window events ----
  void FormKeyDown(int key);

  // ---- Lookup for the other modules and tests ----
  // The command of the given action name ("OpenFile", "aIndex"...).
  QAction* action(const QString& name) const;
  // A menu entry ("N39") or a tool button ("btnOpen") by name.
  QAction* menuEntry(const QString& name) const;
  QToolButton* toolButton(const QString& name) const;
  // Whether the menu entry or tool button of that name is enabled.
  bool controlEnabled(const QString& name) const;

  QString panelText(int panel) const;
  // The longest text a status panel shows; its width is made for it.
  QString panelLongestText(int panel) const;
  QFont panelFont(int panel) const;  // the font a panel's text is drawn with
  void setPanelText(int panel, const QString& text);

  orv::RecentFiles& recent() { return recent_; }
  // Folder for temporary indexes of this run (removed at shut-down).
  QString tempDir() const;
  // Whether Grid is shown (a table is on screen).
  bool gridVisible() const;
  // Whether the tool button is on its bar (the keying button may be left off).
  bool toolButtonShown(const QString& name) const;

  QMenu* N10 = nullptr;  // "Файл"
  QMenu* JvPopupMenu1 = nullptr;
  QToolBar* JvToolBar1 = nullptr;
  QToolBar* JvToolBar2 = nullptr;
  TDBGridEh* Grid = nullptr;
  TmxStatusBar* Stat = nullptr;
  QTreeView* Sp1 = nullptr;
  QListWidget* Sp2 = nullptr;
  QFileDialog* Open = nullptr;
  TFormStorage* PropStorage = nullptr;
  TAdsTable* T1 = nullptr;           // the open table
  TAdsConnection* Conn = nullptr;    // its folder
  TAdsSettings* AdsSet = nullptr;
  TDataSource* DataSource1 = nullptr;
  TzWait* zWait1 = nullptr;
  TzProgress* zProgress1 = nullptr;
  TzAppVersInfo* ElVersionInfo1 = nullptr;
  bool gridReadOnly() const;
  static QString tableKindText(uint8_t code);
  bool ledBusy() const;
  int Color1 = -16777211;  // background of odd record numbers
  int Color2 = 15793151;   // background of even record numbers
  QString RecordCountText;
  QString TempIndexName;

  // "Орвента - " and the open table's path once a table has opened.
  QString applicationTitle() const { return appTitle_; }

 signals:
  void tableOpened();   // the grid takes its columns
  void tableClosed();   // the grid drops its columns

 protected:
  void closeEvent(QCloseEvent* e) override;
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildActions();
  void bindAllCommands();
  void buildMenus();
  void buildToolBars();
  void buildCentral();
  void buildStatusBar();
  void FormCreate(const QStringList& args);
  void FormShow();
  void FormCloseQuery();
  void FormDestroy();
  void rebuildRecentMenu();
  void saveRecent();
  void setControl(const QString& name, bool on);
  void showGrid(bool on);
  // Shows the grid with the keyboard on it: the end of every open.
  void showGridWithKeyboard();
  void Sp1Changed();
  // Brings the tree's current folder into view with its name whole.
  void showBrowserFolder();
  void setGridReadOnly(bool on);
  void applyCharType(bool oem);
  bool tableActive() const;
  bool tableBrowsing() const;
  void closeTable(const QString& caption);
  // The engine's part of an open; false with the engine's text on failure.
  bool openInEngine(QString* error, bool* passOn);
  // Before the engine opens the table for the window: a record count that
  // does not agree with the file (a write stopped half-way) is said, and
  // mended when the user agrees, the index checked after it; else the
  // table opens read-only.
  void settleRecordCountOnOpen();
  // Removes what commands killed on the table left beside it; says what
  // could not be removed.
  void removeLeftoversOnOpen();
  // After the header editor wrote the header: the table opens read-only
  // while its count and its file disagree (said when it starts to), and
  // writable again once they agree.
  void applyRecordCountState();
  void markCountUnsettled();
  void checkIndexAfterSettle(dbf::Table& table);
  void afterOpen();
  void buildTable();
  void showRecordPosition();
  // A failed open: the window as with no table (commands, panels, caption).
  void showNoTable();
  void showModifiedToday();
  void setLed(bool busy);
  void closeTableKeepTitle();
  // Lets go of the sort, the index files and the order of the closed table.
  void releaseTableOrder();
  bool goFirst();
  void makeBackup();

  std::map<QString, QAction*> actions_;
  std::map<QString, QAction*> entries_;
  std::map<QString, QToolButton*> buttons_;
  std::map<QString, QAction*> buttonHolders_;
  QString browserFolder_;
  QString lastDialogFolder_;
  QString appTitle_ = QStringLiteral("Орвента");
  QAction* N24_ = nullptr;
  std::vector<TFileOld*> recentEntries_;
  orv::RecentFiles recent_;
  QFileSystemModel* dirModel_ = nullptr;
  std::unique_ptr<orv::RunFolder> temp_;
  bool closed_ = false;
  bool shown_ = false;
  // The menu bar's entry without a menu, reached from a menu with the
  // arrows, takes the keys that follow (Enter runs it).
  bool barEntryKey(QObject* watched, class QKeyEvent* ke);
  bool barKeys_ = false;
  // The filtered view changed since its count was taken.
  void countViewIfDue();
  bool viewCountDue_ = false;
  class QTimer* viewCountTimer_ = nullptr;
};
