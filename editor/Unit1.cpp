#include "editor/Unit1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <unistd.h>

#include "engine/codepage.h"
#include "engine/error.h"
#include "engine/index.h"
#include "engine/leftovers.h"
#include "engine/table.h"
#include "editor/AppFiles.h"
#include "editor/Commands.h"
#include "editor/DbfHeader.h"
#include "editor/Modal.h"
#include "editor/TableRepair.h"
#include "editor/Unit18.h"
#include "editor/Unit25.h"
#include "components/BackMode.h"
#include "components/mxStatusBar.h"
#include "components/zAppVersInfo.h"
#include "components/zWait.h"
#include "components/zProgress.h"
#include "platform/DBGridEh.h"
#include "platform/AdsTable.h"
#include "platform/Dialogs.h"
#include "platform/FormStorage.h"
#include "platform/IniFile.h"
#include "platform/Registry.h"
#include "platform/FileDialogs.h"

TForm1* Form1 = nullptr;
QString ExeDir;
bool StartupDone = false;
QString CurrentFileName;
QString CurrentTableName = QStringLiteral("Неизвестный");
bool OpenCancelled = false;
bool OpenFailed = false;
std::array<uint8_t, 32> HeaderBuffer{};
QString HeaderSizeText;
QString HeaderYearText, HeaderMonthText, HeaderDayText;
uint8_t TableTypeCode = 0;
bool ReadOnlyFile = false;
bool CountUnsettled = false;
uint16_t RecentMax = 10;
uint16_t RecentInsertIndex = 0;
QString SortExpression;
bool SortDescending = false;
QString ChosenIndexName;
QStringList OpenedIndexFiles;
TIndexDefs* SavedIndexDefs = nullptr;
QString CellClipboard;
QString ConditionFilterText;

namespace {

struct CommandRow {
  const char* name;
  const char* caption;
  const char* hint;
  const char* shortcut;
};

// Every command of the main window, in the order of the action list.
const CommandRow kCommands[] = {
    {"ExitProg", "Выход", "", ""},
    {"NewFile", "Новый", "Создать новый dbf-файл", "Ctrl+N"},
    {"OpenFile", "Открыть", "Открыть dbf-файл с диска", "Ctrl+O"},
    {"CloseAll", "Закрыть", "", ""},
    {"aPrint", "Печать", "Печать", "F9"},
    {"Trans", "DOS<>WIN", "Визуальная (не физичекая ) перекодировка", "Ctrl+A"},
    {"Search", "Поиск", "Поиск значения поля", "F4"},
    {"Replace", "Замена", "Замена значений поля", "F7"},
    {"aFiltr", "Фильтр по условию", "Фильтр по условию", "Shift+F7"},
    {"aIndex", "Индекс", "Создание, просмотр и изменение индексов", "F2"},
    {"aStrukt", "Структура", "Просмотр и изменение структуры", "F8"},
    {"aFiltr1", "Фильтр по значению", "Фильтр по текущему значению поля", "Ctrl+F7"},
    {"aStolb", "Столбцы", "Выбор отображаемых столбцов", "F3"},
    {"aExport", "Экспорт", "Экспорт из dbf-файла", "Ctrl+S"},
    {"eCalc", "Калькулятор", "Простенький калькулятор", ""},
    {"aSum", "Сумма", "Сумма по столбцу", ""},
    {"aKey", "Ключевание", "Ключевание 20-значных банковских счетов", ""},
    {"aCopy", "Копировать", "", ""},
    {"aCut", "Вырезать", "", ""},
    {"aPaste", "Вставить", "", ""},
    {"copyAll", "Копировать все поля выделенного фрагмента", "", "Ctrl+Alt+C"},
    {"pasteAll", "Вставить все поля выделенного фрагмента", "", "Ctrl+Alt+V"},
    {"sortAsc", "Сортировка по возрастанию", "Сортировка по одному или нескольким полям", ""},
    {"aImport", "Импорт", "Импорт в dbf-файл", "Ctrl+I"},
    {"AppendToBase", "Добавить в базу", "", "Ctrl+Alt+I"},
    {"MyRefresh", "Обновить", "", "Ctrl+F12"},
    {"Raskras", "Настройки \"раскраски\"", "", ""},
    {"actZam", "Заменить константой", "Заменить все значения по столбцу на другую величину", "Ctrl+Alt+Z"},
    {"actEmpty", "Очистить таблицу", "", "Ctrl+F8"},
    {"aPerecod", "Перекодировка", "", ""},
    {"ePackTable", "Упаковать таблицу", "", ""},
    {"actHead", "Заголовок DBF-файла", "Просмотр заголовка DBF-файла", ""},
    {"actSelectAll", "Выделить все", "Вделить все поля таблицы", "Ctrl+Alt+A"},
    {"actSaveAs", "Сохранить как ...", "Сохранить файл под другим именем", "Ctrl+F2"},
};

// A menu entry: its name, the action it carries (or none: an entry with a
// click handler of its own), and its caption when it has no action.
struct EntryRow {
  const char* name;
  const char* action;  // "" for an entry of its own, "-" for a separator
  const char* caption;
  bool checkable;
};

struct MenuDef {
  const char* name;
  const char* caption;
  std::vector<EntryRow> entries;
};

const std::vector<MenuDef>& menuDefs() {
  static const std::vector<MenuDef> defs = {
      {"N10", "&Файл",
       {{"N38", "NewFile", "", false}, {"N39", "OpenFile", "", false}, {"N41", "CloseAll", "", false},
        {"N19", "-", "", false}, {"N43", "aExport", "", false}, {"N44", "aImport", "", false},
        {"N28", "actSaveAs", "", false}, {"N22", "aPrint", "", false}, {"N23", "-", "", false},
        {"N24", "-", "", false}, {"N47", "ExitProg", "", false}}},
      {"N11", "&Правка",
       {{"N50", "Search", "", false}, {"N51", "Replace", "", false}, {"N29", "actSelectAll", "", false},
        {"N30", "-", "", false}, {"DOSWIN1", "Trans", "", false}, {"N3", "copyAll", "", false},
        {"N4", "pasteAll", "", false}}},
      {"N12", "&Действия",
       {{"N58", "actZam", "", false}, {"MenuInc", "", "Инкрементная замена", false},
        {"N59", "aPerecod", "", false}, {"N60", "-", "", false}, {"N61", "aFiltr", "", false},
        {"N62", "aFiltr1", "", false}, {"N63", "-", "", false}, {"N64", "AppendToBase", "", false}}},
      {"N13", "&Сервис",
       {{"N65", "aIndex", "", false}, {"N66", "aStrukt", "", false}, {"N67", "aStolb", "", false},
        {"N68", "-", "", false}, {"N71", "ePackTable", "", false}, {"N8", "actEmpty", "", false},
        {"DBF2", "actHead", "", false}}},
      {"N14", "&Настройки",
       {{"bak1", "", "Создавать *.bak копию", true}, {"N5", "-", "", false},
        {"EnterTab1", "", "Enter как Tab", true}, {"Escape1", "", "Выход по Escape", true},
        {"N6", "-", "", false}, {"N7", "Raskras", "", false}, {"N9", "", "\"Раскраска\" таблицы", true},
        {"N78", "", "Показывать удаленные записи", true}, {"N76", "-", "", false},
        {"N21", ">", "Стили меню", false}, {"N72", "", "Кол-во последних файлов", false}}},
  };
  return defs;
}

struct ButtonRow {
  const char* name;
  const char* action;   // "-" for a separator
  const char* caption;  // "" to show the action's caption
};

const ButtonRow kToolBar1[] = {
    {"btnNew", "NewFile", ""},      {"btnOpen", "OpenFile", ""},   {"", "-", ""},
    {"ToolButton4", "Trans", ""},   {"ToolButton5", "aPrint", ""}, {"", "-", ""},
    {"btnFind", "Search", ""},      {"btnReplace", "Replace", ""}, {"btnFiltr", "aFiltr", "Фильтр"},
    {"", "-", ""},                  {"btnIndex", "aIndex", ""},    {"btnStruct", "aStrukt", ""},
    {"btnHeader", "aStolb", ""},    {"ToolButton14", "actHead", "Заголовок"},
};

const ButtonRow kToolBar2[] = {
    {"btnFilZn", "aFiltr1", "Фильтр по знач."}, {"btnSort", "sortAsc", "Сортировка"}, {"", "-", ""},
    {"ToolButton18", "eCalc", ""},              {"btnSumma", "aSum", ""},             {"btnKey", "aKey", ""},
    {"btnExport", "aExport", ""},               {"btnImport", "aImport", ""},         {"", "-", ""},
    {"btnExit", "ExitProg", ""},
};

// What each enabled-state group sets: 1 on, 0 off, -1 left alone.
struct GroupRow {
  const char* name;
  int formInit, readWrite, readOnly;
};

const GroupRow kGroups[] = {
    {"N38", 1, -1, -1},          {"N39", 1, -1, -1},          {"N41", 0, 1, -1},
    {"N43", 0, 1, -1},           {"N44", 0, 1, 0},            {"N28", 0, 1, -1},
    {"N22", 0, 1, -1},           {"N50", 0, 1, -1},           {"N51", 0, 1, 0},
    {"N29", 0, -1, -1},          {"DOSWIN1", 0, 1, -1},       {"N3", 0, 1, 0},
    {"N4", 0, 1, 0},             {"N58", 0, 1, 0},            {"MenuInc", 0, 1, 0},
    {"N59", 0, 1, 0},            {"N61", 0, 1, -1},           {"N62", 0, 1, -1},
    {"N64", 0, 1, 0},            {"N65", 0, 1, -1},           {"N66", 0, 1, -1},
    {"N67", 0, 1, -1},           {"N71", 0, 1, 0},            {"N8", 0, 1, 0},
    {"DBF2", 0, 1, -1},          {"N78", 0, 1, -1},           {"N72", 1, 1, 0},
    {"N2", 0, -1, -1},           {"btnNew", 1, 1, -1},        {"btnOpen", 1, 1, -1},
    {"ToolButton4", 0, 1, -1},   {"ToolButton5", 0, 1, -1},   {"btnFind", 0, 1, -1},
    {"btnReplace", 0, 1, 0},     {"btnFiltr", 0, 1, -1},      {"btnIndex", 0, 1, -1},
    {"btnStruct", 0, 1, -1},     {"btnHeader", 0, 1, -1},     {"ToolButton14", 0, 1, -1},
    {"btnFilZn", 0, 1, -1},      {"btnSort", 0, 1, -1},       {"ToolButton18", 1, 1, -1},
    {"btnSumma", 0, 1, -1},      {"btnKey", 0, 1, -1},        {"btnExport", 0, 1, -1},
    {"btnImport", 0, 1, 0},      {"Sp1", -1, 1, -1},          {"Sp2", 1, 1, -1},
};

QString u(const char* s) { return QString::fromUtf8(s); }

}  // namespace

// ---------------------------------------------------------------------------

TFileOld::TFileOld(const QString& path, TForm1* form) : QAction(form), path_(path), form_(form) {
  QString shown = path;
  shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
  setText(shown);
  connect(this, &QAction::triggered, this, [this] { orv::RunCommand(form_, [this] { Click(); }); });
}

void TFileOld::Click() {
  if (form_) form_->openRecent(path_);
}

// ---------------------------------------------------------------------------

TForm1::TForm1(const QStringList& args, QWidget* parent) : QMainWindow(parent) {
  Form1 = this;
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral(" Орвента"));
  // Wider than the classic 956 pixels: the fonts here are wider and the
  // status panels must show their texts whole.
  resize(1120, 922);
  buildTable();
  buildActions();
  buildMenus();
  buildToolBars();
  buildCentral();
  buildStatusBar();
  fitFirstSize();
  bindAllCommands();
  {
    TzVersionData v;
    v.productName = QStringLiteral("Орвента");
    v.productVersion = QStringLiteral(ORV_VERSION);
    v.fileVersion = QStringLiteral(ORV_VERSION);
    v.fileDescription = QStringLiteral("Редактор DBF-таблиц");
    v.companyName = QStringLiteral("Korvinel");
    v.internalName = QStringLiteral("orventa");
    v.originalFilename = QStringLiteral("orventa");
    TzAppVersInfo::RegisterProgramInfo(v);
  }
  ElVersionInfo1 = new TzAppVersInfo(this);
  // One filter on the application sees the keys of every control of the
  // window (Esc before the controls, Enter in the file list); a second one on
  // a control would see its keys twice.
  qApp->installEventFilter(this);
  FormCreate(args);
}

TForm1::~TForm1() {
  qApp->removeEventFilter(this);
  FormDestroy();
  if (Form1 == this) Form1 = nullptr;
}

void TForm1::buildActions() {
  for (const auto& c : kCommands) {
    auto* a = new QAction(u(c.caption), this);
    a->setObjectName(u(c.name));
    a->setToolTip(*c.hint ? u(c.hint) : u(c.caption));
    a->setStatusTip(u(c.hint));
    if (*c.shortcut) {
      a->setShortcut(QKeySequence(u(c.shortcut)));
      a->setShortcutContext(Qt::WindowShortcut);
    }
    addAction(a);  // the shortcut works whatever state the menu entries are in
    actions_[u(c.name)] = a;
  }
  // Every command runs inside the one boundary: no exception leaves a slot.
  bindCommand(QStringLiteral("ExitProg"), [this] { ExitProgExecute(); });
  bindCommand(QStringLiteral("OpenFile"), [this] { OpenFileExecute(); });
  bindCommand(QStringLiteral("CloseAll"), [this] { CloseAllExecute(); });
}

void TForm1::bindAllCommands() {
  // Each subject binds its own commands, actions and menu entries alike.
  bindEditCommands();
  bindTableCommands();
  bindStructCommands();
  bindFilterCommands();
  bindViewCommands();
  bindExportCommands();
  bindExchangeCommands();
}

void TForm1::buildMenus() {
  for (const auto& m : menuDefs()) {
    QMenu* menu = menuBar()->addMenu(u(m.caption));
    menu->setObjectName(u(m.name));
    if (QString(m.name) == QLatin1String("N10")) N10 = menu;
    for (const auto& e : m.entries) {
      const QString name = u(e.name);
      const QString act = u(e.action);
      if (act == QLatin1String("-")) {
        QAction* sep = menu->addSeparator();
        sep->setObjectName(name);
        if (name == QLatin1String("N24")) N24_ = sep;
        continue;
      }
      if (act == QLatin1String(">")) {
        QMenu* sub = menu->addMenu(u(e.caption));
        sub->setObjectName(name);
        sub->menuAction()->setObjectName(name);
        entries_[name] = sub->menuAction();
        auto* std1 = sub->addAction(QStringLiteral("Стандартный стиль"));
        std1->setObjectName(QStringLiteral("StandartStyle"));
        std1->setCheckable(true);
        std1->setChecked(true);
        auto* xp = sub->addAction(QStringLiteral("Стиль Windows XP"));
        xp->setObjectName(QStringLiteral("WindowsXP1"));
        xp->setCheckable(true);
        entries_[QStringLiteral("StandartStyle")] = std1;
        entries_[QStringLiteral("WindowsXP1")] = xp;
        // Only one style is ticked at a time; both look the same here.
        connect(std1, &QAction::triggered, this, [std1, xp] { std1->setChecked(true); xp->setChecked(false); });
        connect(xp, &QAction::triggered, this, [std1, xp] { xp->setChecked(true); std1->setChecked(false); });
        continue;
      }
      QAction* entry = nullptr;
      if (act.isEmpty()) {
        entry = menu->addAction(u(e.caption));
        entry->setCheckable(e.checkable);
      } else {
        QAction* command = actions_.at(act);
        entry = menu->addAction(command->text());
        entry->setStatusTip(command->statusTip());
        if (!command->shortcut().isEmpty()) {
          // Only shown beside the entry: one shortcut per command, the
          // action's own, or Qt finds two and runs neither.
          entry->setText(command->text() + QLatin1Char('\t') + command->shortcut().toString(QKeySequence::NativeText));
        }
        connect(entry, &QAction::triggered, command, [command] { command->trigger(); });
      }
      entry->setObjectName(name);
      entries_[name] = entry;
    }
  }
  QAction* about = menuBar()->addAction(QStringLiteral("&О программе"));
  about->setObjectName(QStringLiteral("N37"));
  entries_[QStringLiteral("N37")] = about;

  // F10 opens the menu bar on its first menu, as on the desktop the program
  // comes from; Alt and the underlined letter open a menu directly. Neither
  // is a command's shortcut.
  auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), this);
  f10->setObjectName(QStringLiteral("MenuBarKey"));
  f10->setContext(Qt::WindowShortcut);
  connect(f10, &QShortcut::activated, this, [this] {
    if (QApplication::activePopupWidget() || !N10) return;
    menuBar()->setActiveAction(N10->menuAction());
  });

  QAction* n9 = entries_.at(QStringLiteral("N9"));
  n9->setChecked(true);
  bindEntry(QStringLiteral("N72"), [this] { N9Click(); });

  // The grid's pop-up menu.
  JvPopupMenu1 = new QMenu(this);
  JvPopupMenu1->setObjectName(QStringLiteral("JvPopupMenu1"));
  const EntryRow popup[] = {
      {"N15", "aCopy", "", false},  {"N16", "aCut", "", false},
      {"N25", "aPaste", "", false}, {"N2", "actSelectAll", "", false},
      {"N26", "-", "", false},      {"FilZn2", "aFiltr1", "", false},
      {"N84", "", "Перейти к записи №...", false}, {"N27", "-", "", false},
      {"N31", "aSum", "", false},
  };
  for (const auto& e : popup) {
    const QString act = u(e.action);
    if (act == QLatin1String("-")) {
      JvPopupMenu1->addSeparator();
      continue;
    }
    QAction* entry = nullptr;
    if (act.isEmpty()) {
      entry = JvPopupMenu1->addAction(u(e.caption));
    } else {
      QAction* command = actions_.at(act);
      entry = JvPopupMenu1->addAction(command->text());
      connect(entry, &QAction::triggered, command, [command] { command->trigger(); });
    }
    entry->setObjectName(u(e.name));
    entries_[u(e.name)] = entry;
  }
}

void TForm1::buildToolBars() {
  auto build = [this](QToolBar* bar, const ButtonRow* rows, size_t n, int width) {
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bar->setMovable(true);
    for (size_t i = 0; i < n; ++i) {
      const ButtonRow& r = rows[i];
      if (QString(r.action) == QLatin1String("-")) {
        bar->addSeparator();
        continue;
      }
      QAction* command = actions_.at(u(r.action));
      auto* b = new QToolButton(bar);
      b->setObjectName(u(r.name));
      b->setText(*r.caption ? u(r.caption) : command->text());
      b->setToolTip(command->statusTip().isEmpty() ? b->text() : command->statusTip());
      b->setMinimumWidth(width);
      b->setMinimumHeight(36);
      b->setCursor(Qt::PointingHandCursor);
      b->setAutoRaise(true);
      connect(b, &QToolButton::clicked, command, [command] { command->trigger(); });
      QAction* holder = bar->addWidget(b);
      holder->setObjectName(u(r.name) + QStringLiteral("_holder"));
      buttons_[u(r.name)] = b;
      buttonHolders_[u(r.name)] = holder;
    }
  };
  JvToolBar1 = addToolBar(QStringLiteral("JvToolBar1"));
  JvToolBar1->setObjectName(QStringLiteral("JvToolBar1"));
  build(JvToolBar1, kToolBar1, std::size(kToolBar1), 64);
  addToolBarBreak();
  JvToolBar2 = addToolBar(QStringLiteral("JvToolBar2"));
  JvToolBar2->setObjectName(QStringLiteral("JvToolBar2"));
  build(JvToolBar2, kToolBar2, std::size(kToolBar2), 91);
  buttons_.at(QStringLiteral("btnExit"))->setToolTip(QStringLiteral("Выход из программы"));
}

void TForm1::buildCentral() {
  auto* central = new QSplitter(Qt::Horizontal);
  central->setObjectName(QStringLiteral("MainSplitter"));
  auto* gridHost = new QWidget(central);
  gridHost->setObjectName(QStringLiteral("GridHost"));
  auto* gl = new QVBoxLayout(gridHost);
  gl->setContentsMargins(0, 0, 0, 0);
  Grid = new TDBGridEh(gridHost);
  Grid->setObjectName(QStringLiteral("Grid"));
  Grid->SetDataSource(DataSource1);
  Grid->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(Grid, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { JvPopupMenu1->exec(Grid->viewport()->mapToGlobal(pos)); });
  // Shift+F10 is the desktop's other key for a control's pop-up menu, beside
  // the Menu key: it opens the grid's at the current cell.
  auto* menuKey = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), Grid);
  menuKey->setObjectName(QStringLiteral("GridMenuKey"));
  menuKey->setContext(Qt::WidgetShortcut);
  connect(menuKey, &QShortcut::activated, this, [this] {
    const QRect cell = Grid->visualRect(Grid->currentIndex());
    const QPoint at = cell.isValid() ? cell.bottomLeft() : Grid->viewport()->rect().center();
    JvPopupMenu1->popup(Grid->viewport()->mapToGlobal(at));
  });
  gl->addWidget(Grid);
  Grid->setVisible(false);
  connect(this, &TForm1::tableOpened, this, [this] {
    Grid->Columns().Clear();
    const QFontMetrics fm(Grid->font());
    for (const TFieldDef& d : T1->FieldDefs()) {
      TColumnEh* c = Grid->Columns().Add();
      c->FieldName = d.Name;
      c->Checkboxes = false;
      const int chars = d.Type == 'D' ? 10 : (d.Type == 'M' || d.Type == 'G' || d.Type == 'P') ? 6 : std::min(d.Size, 40);
      c->Width = std::max(fm.horizontalAdvance(d.Name), fm.horizontalAdvance(QLatin1Char('0')) * chars) + 14;
      // A column is never narrower than its title needs.
      const int least = 11 * int(d.Name.size()) + 10;
      if (c->Width < least) c->Width = least;
    }
    Grid->Columns().Changed();
  });
  connect(this, &TForm1::tableClosed, this, [this] { Grid->Columns().Clear(); });
  // Runs for every cell painted: the colouring tick is looked up once here.
  QAction* colouring = entries_.at(QStringLiteral("N9"));
  Grid->OnGetCellParams = [this, colouring](TDBGridEh*, TColumnEh*, const TGridCellInfo& cell, QFont&,
                                            QColor& background, TGridDrawState) {
    if (!colouring->isChecked()) return;
    background = ColorToQColor(static_cast<TColor>(cell.RecNo % 2 == 1 ? Color1 : Color2));
  };
  Grid->OnDrawColumnCell = [this](TDBGridEh* g, QPainter* painter, const QRect& rect, int dataCol, TColumnEh*,
                                  const TGridCellInfo& cell, TGridDrawState state) {
    if (state.Selected || !T1->Active() || !cell.Deleted) return;
    const QBrush old = painter->brush();
    painter->setBrush(Qt::red);
    g->DefaultDrawColumnCell(painter, rect, cell, dataCol + 1, state);
    painter->setBrush(old);
  };

  auto* side = new QWidget(central);
  side->setObjectName(QStringLiteral("RzSizePanel1"));
  auto* sl = new QVBoxLayout(side);
  sl->setContentsMargins(2, 2, 2, 2);
  auto* label = new QLabel(QStringLiteral("Мини-проводник"), side);
  label->setObjectName(QStringLiteral("RzLabel1"));
  label->setStyleSheet(QStringLiteral("color: blue;"));
  sl->addWidget(label);
  auto* split = new QSplitter(Qt::Vertical, side);
  split->setObjectName(QStringLiteral("RzSplitter1"));
  dirModel_ = new QFileSystemModel(this);
  // Folders only, by their directory entries: no file of a folder the user
  // passes through is ever opened to pick its icon.
  dirModel_->setIconProvider(orv::PlainIconProvider());
  dirModel_->setOption(QFileSystemModel::DontUseCustomDirectoryIcons);
  dirModel_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
  dirModel_->setRootPath(QDir::rootPath());
  Sp1 = new QTreeView(split);
  Sp1->setObjectName(QStringLiteral("Sp1"));
  Sp1->setModel(dirModel_);
  for (int c = 1; c < dirModel_->columnCount(); ++c) Sp1->hideColumn(c);
  Sp1->header()->hide();
  // The panel is narrow and folders lie deep: a small indent, and a column
  // as wide as its names (never cut to "au…"), scrolled sideways to the
  // folder shown.
  Sp1->setIndentation(12);
  Sp1->header()->setStretchLastSection(false);
  Sp1->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  Sp2 = new QListWidget(split);
  Sp2->setObjectName(QStringLiteral("Sp2"));
  split->addWidget(Sp1);
  split->addWidget(Sp2);
  split->setSizes({180, 400});
  sl->addWidget(split);
  central->addWidget(gridHost);
  central->addWidget(side);
  central->setStretchFactor(0, 1);
  central->setSizes({781, 175});
  auto* host = new QWidget(this);
  auto* hl = new QVBoxLayout(host);
  hl->setContentsMargins(0, 0, 0, 0);
  hl->setSpacing(0);
  hl->addWidget(central, 1);
  auto* strip = new QWidget(host);  // an empty strip above the status panels
  strip->setObjectName(QStringLiteral("RzStatusBar1"));
  strip->setFixedHeight(4);
  hl->addWidget(strip);
  setCentralWidget(host);

  connect(Sp1->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { Sp1Changed(); });
  // The tree fills in as folders are read: the current folder's branch is
  // kept in view while it fills; a folder the user opens elsewhere leaves
  // the tree where the user put it.
  connect(dirModel_, &QFileSystemModel::directoryLoaded, this, [this](const QString& loaded) {
    const QString path = QDir::cleanPath(loaded);
    if (browserFolder_ == path || browserFolder_.startsWith(path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/')))
      showBrowserFolder();
  });
  connect(Sp2, &QListWidget::itemDoubleClicked, this, [this] { orv::RunCommand(this, [this] { Sp2DblClick(); }); });
  moveBrowserTo(QDir::currentPath());

  Open = new QFileDialog(this);
  Open->setObjectName(QStringLiteral("Open"));
  orv::PrepareFileDialog(Open);
  Open->setOption(QFileDialog::DontUseNativeDialog, true);
  Open->setFileMode(QFileDialog::ExistingFile);
  Open->setAcceptMode(QFileDialog::AcceptOpen);
}

void TForm1::buildStatusBar() {
  // The panels are the window's own status bar: a bar placed inside another
  // one with addWidget would be hidden whenever a menu entry shows its tip.
  Stat = new TmxStatusBar(this);
  Stat->setObjectName(QStringLiteral("Stat"));
  setStatusBar(Stat);
  const int widths[7] = {150, 150, 170, 100, 50, 250, 50};
  QFont sansSerif(QStringLiteral("MS Sans Serif"));
  sansSerif.setPixelSize(11);
  for (int i = 0; i < 7; ++i) {
    TmxStatusPanel* p = Stat->Panels()->Add();
    p->setWidth(widths[i]);
    p->setStyle(i == 0 ? psDateTime : i == 4 ? psLed : psText);
    p->setBevel(pbLowered);
    p->setColor(clBtnFace);
    if (i == 6) {
      QFont tahoma(QStringLiteral("Tahoma"));
      tahoma.setPixelSize(11);
      p->setFont(tahoma);
    } else {
      p->setFont(sansSerif);
    }
  }
  TmxStatusPanel* clock = Stat->Panels()->Items(0);
  clock->setAlignment(taCenter);
  clock->setDateFormat(QStringLiteral("dd.mm.yyyy \"г.\""));
  clock->setTimeFormat(QStringLiteral("hh:nn:ss"));
  // The fonts here are wider than the ones the widths were made for: each
  // panel is as wide as the longest text it shows (a record count has at
  // most ten digits), and no wider, so that all seven fit a 1366-pixel screen.
  for (int i = 0; i < 7; ++i) {
    const QString longest = panelLongestText(i);
    if (longest.isEmpty()) continue;
    Stat->Panels()->Items(i)->setWidth(QFontMetrics(panelFont(i)).horizontalAdvance(longest) + 10);
  }
}

QFont TForm1::panelFont(int panel) const {
  // The bar draws with its own font unless told to use the panels' fonts.
  return Stat->UseSystemFont() ? Stat->font() : Stat->Panels()->Items(panel)->Font();
}

QString TForm1::panelLongestText(int panel) const {
  switch (panel) {
    case 0: {
      const TmxStatusPanel* clock = Stat->Panels()->Items(0);
      return mxFormatDateTime(clock->DateFormat() + QLatin1Char(' ') + clock->TimeFormat(),
                              QDateTime(QDate(2028, 12, 28), QTime(23, 58, 58)));
    }
    case 1: return QStringLiteral(" Запись 4294967295 из 4294967295");
    case 2: return QStringLiteral(" Отфильтровано записей - 4294967295");
    case 3: return QStringLiteral(" DOS-кодировка");
    case 5: return QStringLiteral(" Дата последней модификации - 00.00.0000г.");
    case 6: return QStringLiteral("База Visual FoxPro (DBF/CDX)");
    default: return QString();
  }
}

void TForm1::fitFirstSize() {
  // Wide enough for every status panel whole, and on a small screen no
  // larger than its available area, so that the status bar stays in view.
  int panels = 0;
  for (int i = 0; i < Stat->Panels()->Count(); ++i) panels += Stat->Panels()->Items(i)->Width() + 4;
  int w = std::max(width(), panels + 24);
  int h = height();
  if (QScreen* sc = QGuiApplication::primaryScreen()) {
    const QRect avail = sc->availableGeometry();
    const int frame = 40;  // title bar and borders the window manager adds
    w = std::min(w, avail.width() - 16);
    h = std::min(h, avail.height() - frame);
  }
  resize(w, h);
}

QString TForm1::panelText(int panel) const {
  if (panel < 0 || panel >= Stat->Panels()->Count()) return {};
  return Stat->Panels()->Items(panel)->Text();
}

void TForm1::setPanelText(int panel, const QString& text) {
  if (panel >= 0 && panel < Stat->Panels()->Count()) Stat->Panels()->Items(panel)->setText(text);
}

QAction* TForm1::action(const QString& name) const {
  auto it = actions_.find(name);
  return it == actions_.end() ? nullptr : it->second;
}

QAction* TForm1::menuEntry(const QString& name) const {
  auto it = entries_.find(name);
  return it == entries_.end() ? nullptr : it->second;
}

QToolButton* TForm1::toolButton(const QString& name) const {
  auto it = buttons_.find(name);
  return it == buttons_.end() ? nullptr : it->second;
}

bool TForm1::controlEnabled(const QString& name) const {
  if (auto* e = menuEntry(name)) return e->isEnabled();
  if (auto* b = toolButton(name)) return b->isEnabled();
  if (name == QLatin1String("Sp1")) return Sp1->isEnabled();
  if (name == QLatin1String("Sp2")) return Sp2->isEnabled();
  return false;
}

void TForm1::setControl(const QString& name, bool on) {
  if (auto* e = menuEntry(name)) e->setEnabled(on);
  else if (auto* b = toolButton(name)) b->setEnabled(on);
  else if (name == QLatin1String("Sp1")) Sp1->setEnabled(on);
  else if (name == QLatin1String("Sp2")) Sp2->setEnabled(on);
}

void TForm1::FormInit() {
  for (const auto& g : kGroups)
    if (g.formInit >= 0) setControl(u(g.name), g.formInit == 1);
}

void TForm1::ReadWrite() {
  for (const auto& g : kGroups)
    if (g.readWrite >= 0) setControl(u(g.name), g.readWrite == 1);
  setGridReadOnly(false);
}

void TForm1::InitReadOnly() {
  for (const auto& g : kGroups)
    if (g.readOnly >= 0) setControl(u(g.name), g.readOnly == 1);
  setGridReadOnly(true);
}

QString TForm1::tempDir() const { return temp_ && temp_->isValid() ? temp_->path() : QString(); }

// ---- Browser ---------------------------------------------------------------

void TForm1::moveBrowserTo(const QString& folder) {
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) return;
  // Known before the tree moves, so that the tree's change of folder does not
  // list the same folder a second time.
  browserFolder_ = QFileInfo(folder).absoluteFilePath();
  const QModelIndex idx = dirModel_->index(browserFolder_);
  if (idx.isValid()) {
    Sp1->setCurrentIndex(idx);
    Sp1->expand(idx);
    showBrowserFolder();
  }
  Sp2->clear();
  // Name filters match without regard to letter case unless told otherwise,
  // and the folder may hold thousands of files: one filter for the whole list.
  Sp2->addItems(QDir(browserFolder_).entryList({QStringLiteral("*.dbf")}, QDir::Files | QDir::Hidden,
                                               QDir::Name | QDir::IgnoreCase));
}

void TForm1::showBrowserFolder() {
  const QModelIndex idx = Sp1->currentIndex();
  if (!idx.isValid()) return;
  Sp1->scrollTo(idx, QAbstractItemView::PositionAtCenter);
  Sp1->resizeColumnToContents(0);
  // Sideways, the folder's name is shown whole, and as much of the branch
  // before it as the panel leaves room for.
  QScrollBar* bar = Sp1->horizontalScrollBar();
  const int left = Sp1->visualRect(idx).left() + bar->value();
  const int right = left + Sp1->sizeHintForIndex(idx).width();
  const int wanted = std::max(0, right - Sp1->viewport()->width());
  bar->setValue(std::min(wanted, std::max(0, left - Sp1->indentation())));
}

void TForm1::Sp1Changed() {
  const QModelIndex idx = Sp1->currentIndex();
  if (!idx.isValid()) return;
  const QString path = dirModel_->filePath(idx);
  if (path != browserFolder_) moveBrowserTo(path);
}

// ---- Start-up and shut-down ------------------------------------------------

void TForm1::FormCreate(const QStringList& args) {
  ExeDir = orv::ExeDirPath();
  // Temporary sort indexes live in a folder of this run only, so that start-up
  // and shut-down never touch index files the user keeps beside the program.
  // The folders of runs that were killed before they could remove theirs go
  // first.
  orv::RemoveLeftoverRunFolders();
  temp_ = std::make_unique<orv::RunFolder>();

  int bank = 0;
  {
    TIniFile ini(orv::IniFilePath());
    bank = ini.ReadInteger(QStringLiteral("OPTION"), QStringLiteral("bank"), 0);
    RecentMax = static_cast<uint16_t>(ini.ReadInteger(QStringLiteral("OPTIONS"), QStringLiteral("LastOpenFile"), 10));
    Color1 = ini.ReadInteger(QStringLiteral("OPTION"), QStringLiteral("Color1"), -16777211);
    Color2 = ini.ReadInteger(QStringLiteral("OPTION"), QStringLiteral("Color2"), 15793151);
    entries_.at(QStringLiteral("N9"))->setChecked(
        ini.ReadBool(QStringLiteral("WINDOW"), QStringLiteral("Paint_Checked"), true));
  }
  recent_.setMax(RecentMax);
  buttonHolders_.at(QStringLiteral("btnKey"))->setVisible(bank != 0);

  RecentInsertIndex = static_cast<uint16_t>(N10->actions().size() - 2);
  QStringList lines;
  if (orv::ReadTextLines(orv::MenuCfgPath(), &lines)) recent_.loadLines(lines);
  rebuildRecentMenu();

  try {
    TRegistry reg;
    reg.RootKey = HKEY_LOCAL_MACHINE;
    if (reg.OpenKey(QStringLiteral("Software\\Korvinel\\Орвента"), true)) {
      if (reg.ReadString(QStringLiteral("Version")).isEmpty())
        reg.WriteString(QStringLiteral("Version"), ElVersionInfo1->ProductVersion());
      if (reg.ReadString(QStringLiteral("Directory")).isEmpty())
        reg.WriteString(QStringLiteral("Directory"), ExeDir);
      reg.CloseKey();
    }
  } catch (const std::exception&) {
    // Start-up ends here, as with any failure of its steps: the window still
    // shows, but no table is opened and the stored options stay untouched.
    return;
  }

  PropStorage = new TFormStorage(this);
  PropStorage->setObjectName(QStringLiteral("PropStorage"));
  PropStorage->IniSection = QStringLiteral("OPTION");
  PropStorage->StoredProps = {QStringLiteral("RzSplitter1.Position"),   QStringLiteral("StandartStyle.Checked"),
                              QStringLiteral("WindowsXP1.Checked"),     QStringLiteral("bak1.Checked"),
                              QStringLiteral("Escape1.Checked"),        QStringLiteral("EnterTab1.Checked")};
  if (auto* main = findChild<QSplitter*>(QStringLiteral("MainSplitter"))) {
    // The width of the file browser beside the grid.
    PropStorage->StoredProps << QStringLiteral("RzSizePanel1.Width");
    PropStorage->registerProp(
        QStringLiteral("RzSizePanel1.Width"), [main] { return QString::number(main->sizes().value(1)); },
        [main](const QString& v) {
          bool ok = false;
          const int w = v.toInt(&ok);
          if (!ok || w < 0) return;
          const int total = main->sizes().value(0) + main->sizes().value(1);
          main->setSizes({std::max(0, total - w), w});
        });
  }
  PropStorage->IniFileName = orv::IniFilePath();
  PropStorage->SetActive(true);

  setPanelText(1, QString());
  setPanelText(2, QString());
  StartupDone = true;

  if (args.isEmpty()) {
    CurrentFileName.clear();
    FormInit();
  } else {
    CurrentFileName = args.first();
    OpenFileExecute();
  }
}

void TForm1::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  if (!shown_) {
    shown_ = true;
    FormShow();
  }
}

void TForm1::FormShow() {
  const bool esc = entries_.at(QStringLiteral("Escape1"))->isChecked();
  buttons_.at(QStringLiteral("btnExit"))
      ->setToolTip(esc ? QStringLiteral("Выход из программы (Esc)") : QStringLiteral("Выход из программы"));
  entries_.at(QStringLiteral("N78"))->setChecked(AdsSet->ShowDeleted());
  if (!Grid->isHidden()) Grid->setFocus();
  // The tree moved to its folder before it had a size: shown at the top
  // ("/") it would disagree with the file list below it.
  QTimer::singleShot(0, this, [this] { showBrowserFolder(); });
}

void TForm1::FormKeyDown(int key) {
  if (key != Qt::Key_Escape) return;
  // A record loop lets the event loop run: its Esc must not close the table
  // the loop is writing. The progress window's own cancel stops the loop.
  if (orv::RecordLoopRunning()) return;
  // An open cell editor holds typing that has not reached the record yet: the
  // record is being edited even while the table still reads as browsing.
  QWidget* focus = QApplication::focusWidget();
  const bool cellEditing = focus && focus != Grid && Grid->isAncestorOf(focus);
  if (!tableActive() || (tableBrowsing() && !cellEditing && entries_.at(QStringLiteral("Escape1"))->isChecked()))
    close();
}

bool TForm1::barEntryKey(QObject* watched, QKeyEvent* ke) {
  if (auto* menu = qobject_cast<QMenu*>(watched)) {
    // Keys in a menu of the bar (or in one of its submenus): the arrows may
    // leave it for an entry of the bar that has no menu of its own.
    barKeys_ = false;
    for (QWidget* m = menu; m && !barKeys_; m = m->parentWidget())
      if (auto* q = qobject_cast<QMenu*>(m)) barKeys_ = menuBar()->actions().contains(q->menuAction());
    return false;
  }
  auto* w = qobject_cast<QWidget*>(watched);
  if (!barKeys_ || !w || w->window() != this || QApplication::activePopupWidget()) return false;
  QAction* entry = menuBar()->activeAction();
  if (!entry || entry->menu()) {
    barKeys_ = false;
    return false;
  }
  // Such an entry ("О программе") is highlighted while the keyboard stays
  // on the control below: its keys are the bar's, as in a menu.
  switch (ke->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      barKeys_ = false;
      menuBar()->setActiveAction(nullptr);
      if (entry->isEnabled()) entry->trigger();
      break;
    case Qt::Key_Escape:
      barKeys_ = false;
      menuBar()->setActiveAction(nullptr);
      break;
    case Qt::Key_Left:
    case Qt::Key_Right: {
      const QList<QAction*> all = menuBar()->actions();
      QList<QAction*> shown;
      for (QAction* a : all)
        if (a->isVisible() && !a->isSeparator()) shown << a;
      const int at = int(shown.indexOf(entry));
      const int n = int(shown.size());
      if (at >= 0 && n > 0) menuBar()->setActiveAction(shown[(at + (ke->key() == Qt::Key_Left ? n - 1 : 1)) % n]);
      break;
    }
    default: break;
  }
  return true;
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress) barKeys_ = false;
  if (event->type() == QEvent::KeyPress) {
    auto* w = qobject_cast<QWidget*>(watched);
    auto* ke = static_cast<QKeyEvent*>(event);
    if (barEntryKey(watched, ke)) return true;
    if (w && w->window() == this && ke->key() == Qt::Key_Escape && !ke->isAutoRepeat()) {
      // The window looks at Esc before its controls do; an Esc that leaves
      // the menu bar or a menu is the menu's own.
      const bool inMenu = qobject_cast<QMenuBar*>(w) || qobject_cast<QMenu*>(w) || menuBar()->hasFocus() ||
                          menuBar()->activeAction();
      if (!QApplication::activePopupWidget() && !inMenu) FormKeyDown(Qt::Key_Escape);
      return false;
    }
    if (watched == Sp2 && (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) && !ke->isAutoRepeat())
      sp2EnterDown_ = true;
  } else if (event->type() == QEvent::KeyRelease && watched == Sp2) {
    auto* ke = static_cast<QKeyEvent*>(event);
    // A release counts only after a press in the list: the release of the
    // Enter that closed a message box must not open the file again.
    if ((ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) && !ke->isAutoRepeat() && sp2EnterDown_) {
      sp2EnterDown_ = false;
      orv::RunCommand(this, [this] { Sp2DblClick(); });
    }
  } else if (event->type() == QEvent::FocusOut && watched == Sp2) {
    sp2EnterDown_ = false;
  }
  return QMainWindow::eventFilter(watched, event);
}

void TForm1::closeEvent(QCloseEvent* e) {
  if (orv::RecordLoopRunning()) {
    // Closing now would close the table under the running loop.
    e->ignore();
    return;
  }
  FormCloseQuery();
  e->accept();
  QMainWindow::closeEvent(e);
}

void TForm1::FormCloseQuery() {
  if (closed_) return;
  closed_ = true;
  closeTableKeepTitle();
  if (Conn->IsConnected()) Conn->SetIsConnected(false);
  if (temp_) temp_->remove();
}

void TForm1::FormDestroy() {
  OpenedIndexFiles.clear();
  saveRecent();
  if (!closed_) {
    closed_ = true;
    closeTableKeepTitle();
    if (temp_) temp_->remove();
  }
}

void TForm1::ExitProgExecute() { close(); }

// ---- Recent files ----------------------------------------------------------

void TForm1::rebuildRecentMenu() {
  for (TFileOld* e : recentEntries_) {
    N10->removeAction(e);
    delete e;
  }
  recentEntries_.clear();
  for (const QString& path : recent_.entries()) {
    auto* e = new TFileOld(path, this);
    N10->insertAction(N24_, e);
    recentEntries_.push_back(e);
  }
}

void TForm1::saveRecent() { orv::WriteTextLines(orv::MenuCfgPath(), recent_.fileLines()); }

void TForm1::filetomenu(const QString& name) {
  CurrentTableName = name;
  recent_.setMax(RecentMax);
  recent_.putOnTop(name);
  rebuildRecentMenu();
  saveRecent();
}

void TForm1::openRecent(const QString& path) {
  if (!Grid->isHidden()) showGrid(false);
  if (tableActive()) closeTableKeepTitle();
  CurrentFileName = path;
  OpenCancelled = false;
  OpenDBF();
  CurrentTableName = QFileInfo(path).fileName();
  CurrentFileName.clear();
  showGridWithKeyboard();
}

void TForm1::N9Click() {
  TForm18 dlg(this, this);
  orv::ExecModal(dlg);
}

// ---- Opening ---------------------------------------------------------------

namespace {
TAdsTableType tableTypeOf(uint8_t code) {
  switch (code) {
    case 0: return ttAdsCDX;
    case 1: return ttAdsNTX;
    default: return ttAdsVFP;
  }
}
}  // namespace

namespace {
// The engine's refusal of the file's kind (dBase II, dBase 7), or nothing
// when it reads the file or fails for another reason.
QString refusedKind(const QString& path) {
  try {
    dbf::OpenOptions o;
    o.readOnly = true;
    dbf::Table::open(QFile::encodeName(path).toStdString(), o);
  } catch (const dbf::EngineError& e) {
    if (e.code() == dbf::ErrBadVersion) return QString::fromStdString(e.text());
  } catch (const std::exception&) {
  }
  return {};
}
}  // namespace

void TForm1::readstructure(bool& cancel) {
  ReadOnlyFile = false;
  // A file that cannot be read at all is refused once, with the reason:
  // whether it could be written does not matter then.
  const orv::DbfHeaderInfo info = orv::ReadDbfHeader(CurrentFileName);
  using S = orv::DbfHeaderInfo::Status;
  if (info.status == S::CannotOpen) {
    ReadWrite();
    cancel = true;
    MessageBox(orv::CannotOpenText(CurrentFileName, info.error), QStringLiteral("Неизвестная ошибка"), MB_ICONERROR,
               this);
    return;
  }
  if (!orv::UserCanWrite(CurrentFileName)) {
    MessageBox(QStringLiteral("Этот файл имеет атрибут \"только для чтения\"! Операции редактирования будут недоступны!"),
               QStringLiteral("Файл только для чтения"), MB_ICONERROR, this);
    ReadWrite();
    InitReadOnly();
    ReadOnlyFile = true;
  } else {
    ReadWrite();
  }

  if (info.status == S::TooShort) {
    // Too short to hold a header: nothing the engine could open.
    cancel = true;
    MessageBox(QStringLiteral("Файл ") + CurrentFileName +
                   QStringLiteral(" слишком короткий: в нем нет заголовка dbf-файла."),
               QStringLiteral("Ошибка в заголовке"), MB_ICONERROR, this);
    return;
  }
  HeaderBuffer = info.header;
  HeaderSizeText = info.headerSizeText;
  HeaderYearText = info.yearText;
  HeaderMonthText = info.monthText;
  HeaderDayText = info.dayText;
  if (info.status == S::DescriptorsCut) return;  // the engine decides

  const auto dups = orv::FindDuplicateNames(info.names);
  if (!dups.empty()) {
    MessageBox(orv::DuplicateNamesMessage(dups), QStringLiteral("Ошибка структуры"), MB_ICONERROR, this);
    cancel = true;
  }

  const uint8_t version = info.header[0];
  if (orv::DbfVersionToTableType(version, TableTypeCode)) {
    T1->SetTableType(tableTypeOf(TableTypeCode));
  } else if (version == 0x8B) {
    const int r = MessageBox(
        QStringLiteral("Данный тип dbf-файлов с 99%-ной вероятностью не откроется в редакторе. Вы хотите "
                       "открыть файл несмотря ни ни что? "),
        QStringLiteral("Небольшая проблемка"), MB_YESNO | MB_ICONERROR | MB_TOPMOST, this);
    if (r != mrYes) cancel = true;
  } else {
    // dBase II shares its version byte with the FoxBASE tables the kind
    // question is for; a kind the engine refuses by name is said at once
    // rather than after asking which kind it is.
    const QString refused = refusedKind(CurrentFileName);
    if (!refused.isEmpty()) {
      cancel = true;
      MessageBox(QStringLiteral("Ошибка при открытии файла - ") + refused, QStringLiteral("Ошибка"),
                 MB_ICONERROR | MB_TOPMOST, this);
      return;
    }
    TForm25 dlg(this);
    orv::ExecModal(dlg);
    T1->SetTableType(tableTypeOf(TableTypeCode));
  }
}

void TForm1::Detectcode(bool& oem) {
  // The engine's decision (the sample of the data area, the header's mark,
  // the text of the fields), the one the import, the export and dbftool
  // make too: an open that names no code page makes it.
  oem = false;
  try {
    dbf::OpenOptions o;
    o.readOnly = true;
    oem = dbf::Table::open(QFile::encodeName(CurrentFileName).toStdString(), o)->charType() == dbf::CharType::OEM;
  } catch (const dbf::EngineError& e) {
    // A file the engine refuses is refused again, with its reason, when the
    // table is opened below; one that cannot be read at all is said here.
    if (e.code() == dbf::ErrNotFound || e.code() == dbf::ErrAccess)
      MessageBox(QStringLiteral("Не могу открыть файл ") + CurrentFileName, QStringLiteral("Неизвестная ошибка"),
                 MB_ICONERROR, this);
    oem = dbf::charTypeOfMark(HeaderBuffer[29]) == dbf::CharType::OEM;
  }
}

void TForm1::OpenDBF() {
  bool cancel = OpenCancelled;
  try {
    readstructure(cancel);
  } catch (...) {
    cancel = true;
  }
  OpenCancelled = cancel;
  if (OpenCancelled) {
    OpenFailed = true;
    showNoTable();
    return;
  }
  bool oem = false;
  Detectcode(oem);
  applyCharType(oem);

  // A doubled separator inside the path (not a leading network "//") is one.
  const int dbl = CurrentFileName.indexOf(QStringLiteral("//"));
  if (dbl >= 1) CurrentFileName.remove(dbl, 1);

  OpenFailed = false;
  // Every opener closes the shown table first; one still open here (its
  // grid hidden) is let go the same way, order and sort included.
  if (tableActive()) closeTableKeepTitle();
  else releaseTableOrder();
  removeLeftoversOnOpen();
  settleRecordCountOnOpen();
  QString error;
  bool passOn = false;
  if (!openInEngine(&error, &passOn)) {
    OpenFailed = true;
    if (passOn) {
      showNoTable();
      return;
    }
    QApplication::restoreOverrideCursor();
    MessageBox(QStringLiteral("Ошибка при открытии файла - ") + error, QStringLiteral("Ошибка"),
               MB_ICONERROR | MB_TOPMOST, this);
    showGrid(false);
    closeTable(QStringLiteral("Орвента "));
    showNoTable();
    CurrentFileName.clear();
    return;
  }
  if (entries_.at(QStringLiteral("bak1"))->isChecked()) makeBackup();
  T1->EnableControls();
  const QString full = QFileInfo(CurrentFileName).absoluteFilePath();
  appTitle_ = QStringLiteral("Орвента - ") + full;
  Open->setDirectory(QFileInfo(full).absolutePath());
  setWindowTitle(QStringLiteral("Орвента - ") + CurrentFileName);
  // A structural index the engine could not read is left closed: the table
  // is shown, and the user learns that its index needs rebuilding.
  if (!T1->IndexWarning().isEmpty()) MessageDlg(T1->IndexWarning(), TMsgDlgType::mtWarning, mbOK, this);
  // Said once, here; the memo viewers then show such memos as missing and
  // let no one type into an empty one that would hide what the file held.
  if (T1->MemoFileMissing()) {
    const QString memo = QFileInfo(T1->MemoFilePath()).fileName();
    MessageDlg(QFileInfo::exists(T1->MemoFilePath())
                   ? QStringLiteral("Файл примечаний %1 не удалось открыть. Содержимое полей MEMO недоступно, "
                                    "изменить их нельзя.").arg(memo)
                   : QStringLiteral("Файл примечаний %1 не найден. Содержимое полей MEMO недоступно, "
                                    "изменить их нельзя.").arg(memo),
               TMsgDlgType::mtWarning, mbOK, this);
  }
}

void TForm1::OpenFileExecute() {
  if (tableActive()) closeTable(QStringLiteral("Орвента"));
  if (StartupDone) {
    if (!CurrentFileName.isEmpty()) {
      if (CurrentFileName.startsWith(QLatin1Char('"'))) {
        CurrentFileName.remove(0, 1);
        CurrentFileName.chop(1);
      }
      // A name given relative to the current folder goes into the recent
      // list and the caption as a full path.
      if (QFileInfo(CurrentFileName).isRelative()) CurrentFileName = QFileInfo(CurrentFileName).absoluteFilePath();
    } else {
      showGrid(false);
      Open->setNameFilter(QStringLiteral("Файлы баз данных dbf (*.dbf)"));
      Open->setFilter(Open->filter() & ~QDir::CaseSensitive);  // CLIENTS.DBF is shown too
      Open->setDefaultSuffix(QStringLiteral("dbf"));
      Open->selectFile(QString());
      if (orv::ExecModal(*Open) != QDialog::Accepted || Open->selectedFiles().isEmpty()) {
        // The table was closed before the dialog: nothing of it may stay on
        // show (record position, code page, kind) or enabled.
        showNoTable();
        moveBrowserTo(lastDialogFolder_);
        return;
      }
      CurrentFileName = Open->selectedFiles().first();
      lastDialogFolder_ = QFileInfo(CurrentFileName).absolutePath();
    }
    OpenCancelled = false;
    OpenDBF();
    if (OpenFailed) {
      CurrentFileName.clear();
      return;
    }
    const QString path = CurrentFileName;
    CurrentFileName.clear();
    if (!goFirst()) {
      showGrid(false);
      return;
    }
    filetomenu(path);
    showGridWithKeyboard();
  }
  moveBrowserTo(lastDialogFolder_);
}

void TForm1::Sp2DblClick() {
  QListWidgetItem* item = Sp2->currentItem();
  if (!item) return;
  const QString path = QDir(browserFolder_).absoluteFilePath(item->text());
  if (!Grid->isHidden()) closeTable(QStringLiteral("Орвента "));
  CurrentFileName = path;
  showGrid(false);
  OpenCancelled = false;
  OpenDBF();
  if (OpenFailed) {
    CurrentFileName.clear();
    return;
  }
  filetomenu(path);
  CurrentFileName.clear();
  showGridWithKeyboard();
  goFirst();
}

void TForm1::CloseAllExecute() {
  if (tableActive()) closeTableKeepTitle();
  setControl(QStringLiteral("N4"), false);
  showGrid(false);
}

void TForm1::showGrid(bool on) { Grid->setVisible(on); }

void TForm1::showGridWithKeyboard() {
  // The grid was hidden while the table was chosen and opened, and the
  // keyboard went on to the next control (the folder tree, a tool button):
  // the keys meant for the new table would move or press that.
  showGrid(true);
  if (Grid->isEnabled()) Grid->setFocus();
}
bool TForm1::gridVisible() const { return !Grid->isHidden(); }
bool TForm1::toolButtonShown(const QString& name) const {
  auto it = buttonHolders_.find(name);
  return it != buttonHolders_.end() && it->second->isVisible();
}

// ---- The open table --------------------------------------------------------

void TForm1::buildTable() {
  Conn = new TAdsConnection(this);
  Conn->setObjectName(QStringLiteral("Conn"));
  AdsSet = new TAdsSettings(this);
  AdsSet->setObjectName(QStringLiteral("AdsSet"));
  AdsSet->SetDateFormat(QStringLiteral("dd.MM.yyyy"));
  AdsSet->SetNumDecimals(2);
  AdsSet->SetShowDeleted(true);
  T1 = new TAdsTable(this);
  T1->setObjectName(QStringLiteral("T1"));
  T1->SetAdsConnection(Conn);
  T1->AdsTableOptions.AdsCharType = OEM;
  T1->AdsTableOptions.AdsFilterOptions = RESPECT_WHEN_COUNTING;
  T1->AdsTableOptions.AdsScopeOptions = RESPECT_SCOPES_WHEN_COUNTING;
  T1->SetTableType(ttAdsNTX);
  T1->BeforeOpen = [this](TAdsTable*) { setLed(false); };
  T1->AfterOpen = [this](TAdsTable*) { afterOpen(); };
  T1->BeforeClose = [this](TAdsTable*) { setLed(true); };
  T1->AfterClose = [this](TAdsTable*) { emit tableClosed(); };
  T1->AfterScroll = [this](TAdsTable*) { showRecordPosition(); };
  T1->AfterPost = T1->AfterInsert = T1->AfterDelete = [this](TAdsTable*) {
    showModifiedToday();
    showRecordPosition();
  };
  // Under a filter whatever changes the records (a post, a delete, a
  // recall, a run over a selection, a refresh) may change how many the view
  // holds: the record and filter panels take the count again once the change
  // is over, so that they never go on showing the view as it was.
  viewCountTimer_ = new QTimer(this);
  viewCountTimer_->setSingleShot(true);
  viewCountTimer_->setInterval(0);
  connect(viewCountTimer_, &QTimer::timeout, this, [this] { countViewIfDue(); });
  connect(T1, &TAdsTable::dataSetChanged, this, [this] {
    if (!T1->Active() || !T1->Filtered()) return;
    viewCountDue_ = true;
    viewCountTimer_->start(0);
  });
  DataSource1 = new TDataSource(this);
  DataSource1->SetDataSet(T1);
  zProgress1 = new TzProgress(this);
  zWait1 = new TzWait(this);
  zWait1->setTitle(QStringLiteral("Придется немного подождать ..."));
}

bool TForm1::tableActive() const { return T1->Active(); }
bool TForm1::tableBrowsing() const { return T1->Active() && T1->State() == dsBrowse; }
void TForm1::setGridReadOnly(bool on) { Grid->SetReadOnly(on); }
bool TForm1::gridReadOnly() const { return Grid->ReadOnly(); }
void TForm1::applyCharType(bool oem) { T1->AdsTableOptions.AdsCharType = oem ? OEM : ANSI; }

void TForm1::closeTable(const QString& caption) {
  closeTableKeepTitle();
  setWindowTitle(caption);
}

void TForm1::closeTableKeepTitle() {
  CountUnsettled = false;
  try {
    T1->SetFilter(dbf::ByteString());
    T1->SetFiltered(false);
    T1->Close();
  } catch (const std::exception&) {
    // Closing never fails for the user: the table is let go either way.
  }
  releaseTableOrder();
}

void TForm1::releaseTableOrder() {
  // The table component keeps its order and index files across a close and
  // would open them with the next table: another table's key does not
  // compile there (or, with the same fields, orders it silently).
  switchSortOff();
  try {
    T1->IndexFiles().Clear();
    T1->SetIndexName(QString());
  } catch (const std::exception&) {
  }
  T1->IndexDefs().Clear();
}

bool TForm1::openInEngine(QString* error, bool* passOn) {
  *passOn = false;
  if (Conn->IsConnected()) Conn->SetIsConnected(false);
  const QFileInfo fi(CurrentFileName);
  Conn->SetConnectPath(fi.absolutePath());
  T1->SetTableName(fi.fileName());
  T1->SetReadOnly(ReadOnlyFile);
  T1->DisableControls();
  try {
    T1->SetActive(true);
    return true;
  } catch (const dbf::EngineError& e) {
    *error = QString::fromStdString(e.text());
    *passOn = e.code() == 5175;
  } catch (const std::exception& e) {
    *error = QString::fromUtf8(e.what());
  }
  // The grid must redraw again whatever became of the open.
  T1->EnableControls();
  if (!*passOn) {
    T1->SetTableName(QString());
    Conn->SetIsConnected(false);
    Conn->SetConnectPath(QString());
  }
  return false;
}

namespace {

dbf::TableKind engineKind(TAdsTableType t) {
  switch (t) {
    case ttAdsNTX: return dbf::TableKind::NTX;
    case ttAdsVFP: return dbf::TableKind::VFP;
    default: return dbf::TableKind::CDX;
  }
}

}  // namespace

void TForm1::markCountUnsettled() {
  CountUnsettled = true;
  if (ReadOnlyFile) return;
  ReadOnlyFile = true;
  InitReadOnly();
}

void TForm1::removeLeftoversOnOpen() {
  const dbf::leftovers::Sweep sweep = dbf::leftovers::removeStale(QFile::encodeName(CurrentFileName).toStdString());
  if (sweep.left.empty()) return;
  QStringList names;
  for (const std::string& n : sweep.left) names << QFile::decodeName(QByteArray::fromStdString(n));
  MessageDlg(QStringLiteral("Рядом с таблицей остались временные файлы прерванной операции, удалить их не удалось: ") +
                 names.join(QStringLiteral(", ")) + QLatin1Char('.'),
             TMsgDlgType::mtWarning, mbOK, this);
}

void TForm1::settleRecordCountOnOpen() {
  CountUnsettled = false;
  const std::string path = QFile::encodeName(CurrentFileName).toStdString();
  dbf::OpenOptions o;
  o.kind = engineKind(T1->TableType());
  o.charType = dbf::CharType::OEM;  // only the bytes are looked at
  o.readOnly = ReadOnlyFile;
  // The table to itself tells whether records past the count can be a
  // stopped writer's rather than another program's append on its way; kept
  // so while the user is asked, so that nothing changes meanwhile.
  o.exclusive = true;
  bool inUse = false;
  std::unique_ptr<dbf::Table> t;
  try {
    t = dbf::Table::open(path, o);
  } catch (const dbf::EngineError& e) {
    if (e.code() != dbf::ErrLocked) return;  // the open below says why
    inUse = true;
  } catch (const std::exception&) {
    return;
  }
  if (inUse) {
    o.exclusive = false;
    o.readOnly = true;
    try {
      t = dbf::Table::open(path, o);
    } catch (const std::exception&) {
      return;
    }
  }
  const dbf::RecordCountCheck check = t->countCheck();
  const orv::CountRepair step = orv::DecideCountRepair(check, inUse, !ReadOnlyFile);
  if (step == orv::CountRepair::None) return;
  if (step == orv::CountRepair::NoticeReadOnly) {
    t.reset();
    MessageDlg(orv::CountReadOnlyNotice(CurrentFileName, check,
                                        inUse ? QStringLiteral("Таблицу сейчас открыла другая программа, исправить "
                                                               "заголовок нельзя.")
                                              : QStringLiteral("Исправить заголовок нельзя: в файл нельзя писать.")),
               TMsgDlgType::mtWarning, mbOK, this);
    markCountUnsettled();
    return;
  }
  bool keep = true;
  if (step == orv::CountRepair::AskSetCount) {
    if (MessageDlg(orv::SetCountQuestion(CurrentFileName, check), TMsgDlgType::mtWarning, mbYesNo, this) != mrYes) {
      markCountUnsettled();
      return;
    }
  } else if (MessageDlg(orv::KeepRecordsQuestion(CurrentFileName, check), TMsgDlgType::mtConfirmation, mbYesNo,
                        this) != mrYes) {
    if (MessageDlg(orv::CutRecordsQuestion(check), TMsgDlgType::mtConfirmation, mbYesNo, this) != mrYes) {
      markCountUnsettled();
      return;
    }
    keep = false;
  }
  QString failure;
  try {
    t->settleRecordCount(keep);
  } catch (const dbf::EngineError& e) {
    failure = QString::fromStdString(e.text());
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  }
  if (!failure.isEmpty()) {
    t.reset();
    MessageDlg(
        orv::CountReadOnlyNotice(CurrentFileName, check, QStringLiteral("Исправить заголовок не удалось: ") + failure),
        TMsgDlgType::mtWarning, mbOK, this);
    markCountUnsettled();
    return;
  }
  checkIndexAfterSettle(*t);
}

void TForm1::checkIndexAfterSettle(dbf::Table& table) {
  // Records a stopped writer left (or those just cut off) may be missing
  // from its index, or have keys there that no record has any more.
  std::string unreadable;
  std::unique_ptr<dbf::IndexSet> set;
  QString fault;
  zWait1->setTitle(QStringLiteral("Придется немного подождать ..."));
  zWait1->setPrompt(QStringLiteral("Проверяется индекс"));
  zWait1->Show(this);
  try {
    set = dbf::openStructuralIndex(table, &unreadable);
    if (set) fault = QString::fromStdString(set->verify());
  } catch (const std::exception& e) {
    fault = QString::fromUtf8(e.what());
  }
  zWait1->Hide();
  // An index that does not open at all is said by the open itself.
  if (!set || fault.isEmpty()) return;
  const QString index = QString::fromStdString(set->file(0).path());
  if (MessageDlg(orv::IndexFaultQuestion(index, fault), TMsgDlgType::mtWarning, mbYesNo, this) != mrYes) return;
  zWait1->setPrompt(QStringLiteral("Перестраивается индекс"));
  zWait1->Show(this);
  QString failure;
  try {
    set->reindex();
  } catch (const dbf::EngineError& e) {
    failure = QString::fromStdString(e.text());
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  }
  zWait1->Hide();
  if (!failure.isEmpty())
    ShowErrorMessage(QStringLiteral("Не удалось перестроить индекс ") + index + QStringLiteral(" - ") + failure, this);
}

void TForm1::applyRecordCountState() {
  dbf::OpenOptions o;
  o.kind = engineKind(T1->TableType());
  o.charType = dbf::CharType::OEM;
  o.readOnly = true;
  const QString path = T1->FullPath();
  dbf::RecordCountCheck check;
  try {
    check = dbf::Table::open(QFile::encodeName(path).toStdString(), o)->countCheck();
  } catch (const std::exception&) {
    return;  // the open says why
  }
  if (check.settled()) {
    if (!CountUnsettled) return;
    CountUnsettled = false;
    ReadOnlyFile = !orv::UserCanWrite(path);
    if (!ReadOnlyFile) ReadWrite();
    return;
  }
  if (CountUnsettled) return;
  markCountUnsettled();
  MessageDlg(orv::CountReadOnlyNotice(path, check,
                                      QStringLiteral("Количество записей в заголовке можно исправить в окне заголовка "
                                                     "или при следующем открытии таблицы.")),
             TMsgDlgType::mtWarning, mbOK, this);
}

QString TForm1::tableKindText(uint8_t code) {
  switch (code) {
    case 1: return QStringLiteral("База Clipper (DBF/NTX/IDX)");
    case 0: return QStringLiteral("База FoxPro/dBase (DBF/CDX)");
    case 4: return QStringLiteral("База Visual FoxPro (DBF/CDX)");
    default: return QString();
  }
}

void TForm1::afterOpen() {
  emit tableOpened();
  RecordCountText = QString::number(T1->RecordCount());
  showRecordPosition();
  setPanelText(2, QString());
  setPanelText(3, T1->AdsTableOptions.AdsCharType == OEM ? QStringLiteral(" DOS-кодировка")
                                                         : QStringLiteral(" WIN-кодировка"));
  setPanelText(5, QStringLiteral(" Дата последней модификации - ") + HeaderDayText + QLatin1Char('.') +
                      HeaderMonthText + QLatin1Char('.') + HeaderYearText + QStringLiteral("г."));
  const QString kind = tableKindText(TableTypeCode);
  if (!kind.isEmpty()) setPanelText(6, kind);
  if (!Grid->isHidden()) Grid->setFocus();
  moveBrowserTo(Conn->ConnectPath());
  setControl(QStringLiteral("N29"), true);
  setControl(QStringLiteral("N2"), true);
}

void TForm1::showNoTable() {
  // The header reader switched the commands on before the open failed; the
  // previous table is closed already, so nothing of it may stay on show.
  if (tableActive()) return;
  FormInit();
  for (int panel : {1, 2, 3, 5, 6}) setPanelText(panel, QString());
  if (windowTitle().startsWith(QStringLiteral("Орвента - "))) setWindowTitle(QStringLiteral("Орвента "));
}

namespace {
// The table's record count as `how` counts it; -1 when it cannot be counted
// (a filter that fails on some record).
int64_t countRecords(TAdsTable* t, TAdsFilterOption how) {
  const TAdsFilterOption keep = t->AdsTableOptions.AdsFilterOptions;
  t->AdsTableOptions.AdsFilterOptions = how;
  int64_t n = -1;
  try {
    n = t->RecordCount();
  } catch (const std::exception&) {
  }
  t->AdsTableOptions.AdsFilterOptions = keep;
  return n;
}
}  // namespace

void TForm1::showRecordPosition() {
  int position = 0;
  if (T1->Active()) {
    if (T1->Filtered()) {
      // Under a filter the total is what the view holds (taken when the
      // filter came on), so the position is the row in the view: a record
      // number would read "1200 of 806".
      const int64_t row = T1->State() == dsInsert ? -1 : T1->CurrentRow();
      position = row < 0 ? 0 : int(row + 1);
    } else {
      position = T1->RecNo();
      // The total is the one taken at open. A record number beyond it (a
      // record added since, or one of those the open left out of the count
      // with deleted records hidden) must not read "Запись 1 из 0" or
      // "Запись 10000 из 9994": the total is then every record of the table.
      bool ok = false;
      const qint64 total = RecordCountText.trimmed().toLongLong(&ok);
      if (!ok || position > total) {
        const int64_t all = countRecords(T1, IGNORE_WHEN_COUNTING);
        if (all >= 0) RecordCountText = QString::number(all);
      }
    }
  }
  setPanelText(1, QStringLiteral(" Запись ") + QString::number(position) + QStringLiteral(" из ") + RecordCountText);
}

void TForm1::retakeRecordCount(int64_t known) {
  if (!T1->Active()) return;
  // A filtered count is a pass over the table: one made a moment ago serves.
  if (known < 0) known = countRecords(T1, T1->Filtered() ? RESPECT_WHEN_COUNTING : IGNORE_WHEN_COUNTING);
  if (known >= 0) RecordCountText = QString::number(known);
  if (T1->Filtered()) {
    // Under a filter the two panels show the one count of the view.
    viewCountDue_ = false;
    if (known >= 0) setPanelText(2, QStringLiteral(" Отфильтровано записей - ") + QString::number(known));
  }
  showRecordPosition();
}

void TForm1::countViewIfDue() {
  if (!viewCountDue_) return;
  if (!T1->Active() || !T1->Filtered()) {
    viewCountDue_ = false;
    return;
  }
  // A record loop counts once, when it has ended; a record being added or
  // edited is counted when it is posted or dropped, which changes the view
  // again.
  if (orv::RecordLoopRunning() || T1->ControlsDisabled()) {
    viewCountTimer_->start(100);
    return;
  }
  if (T1->State() != dsBrowse) return;
  try {
    retakeRecordCount();
  } catch (const std::exception&) {
    // A timer's slot: the view that cannot be counted is said by the
    // command that reads it next.
  }
}

void TForm1::showModifiedToday() {
  setPanelText(5, QStringLiteral(" Дата последней модификации - ") +
                      QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")) + QStringLiteral("г."));
}

bool TForm1::goFirst() {
  try {
    T1->First();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void TForm1::makeBackup() {
  zWait1->setTitle(QStringLiteral("Придется немного подождать. Создается резервная копия ..."));
  zWait1->setPrompt(QStringLiteral("Создается резервная копия"));
  zWait1->Show(this);
  zWait1->setPrompt(QString());
  const QString target = CurrentFileName + QStringLiteral(".bak");
  QString failure;
  try {
    // Every open makes the copy afresh; the engine replaces an older copy
    // only once the new one is complete.
    T1->AdsCopyTable(target);
  } catch (const dbf::EngineError& e) {
    failure = QString::fromStdString(e.text());
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  }
  zWait1->Hide();
  if (!failure.isEmpty())
    ShowErrorMessage(QStringLiteral("Не удалось создать резервную копию ") + target + QStringLiteral(" - ") + failure,
                     this);
}

bool TForm1::ledBusy() const { return Stat->Panels()->Items(4)->LedStatus() == lsBusy; }

void TForm1::setLed(bool busy) {
  Stat->Panels()->Items(4)->setLedStatus(busy ? lsBusy : lsFree);
}
