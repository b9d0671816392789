/*
 * Shows the table file's 32-byte header as orv::kHeaderRows grid rows (number, HEX text, decimal
 * value, description), filled from HeaderBuffer when the dialog is built. Ticking edit mode makes
 * only the HEX column editable, and each change to a HEX cell is upper-cased and then re-checks
 * every row through GridEditingDone, which keeps OK disabled while any row is in error. OK
 * assembles the bytes, closes the main window's table, merges the edit with the header read afresh
 * from disk, asks about a record count the file cannot hold, writes the 32 bytes in place and
 * stores them in HeaderBuffer. The filling_ flag keeps the dialog's own cell writes from
 * re-entering validation.
 */
#include "editor/Unit20.h"

#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "editor/AppFiles.h"
#include "editor/Modal.h"
#include "editor/Unit1.h"
#include "platform/AdsTable.h"
#include "platform/Dialogs.h"

namespace {
// QString::fromStdString and toStdString treat the std::string as UTF-8 both ways.
QString u8(const std::string& s) { return QString::fromStdString(s); }
std::string std8(const QString& s) { return s.toStdString(); }
// Grid column indexes; column 0 holds the row number.
constexpr int kHex = 1, kDec = 2, kDesc = 3;
}  // namespace

TForm20::TForm20(TForm1* main, const QString& path, QWidget* parent)
    : NoEscDialog(parent ? parent : static_cast<QWidget*>(main)), main_(main), path_(path) {
  setObjectName(QStringLiteral("Form20"));
  setWindowTitle(QStringLiteral("Структура заголовка"));
  resize(634, 443);
  QFont f(QStringLiteral("MS Sans Serif"));
  f.setPixelSize(11);
  setFont(f);
  auto* lay = new QVBoxLayout(this);
  // The header helpers count rows from 1 and QTableWidget counts from 0, which is why every
  // accessor below uses row - 1.
  Grid = new QTableWidget(orv::kHeaderRows, 4, this);
  Grid->setObjectName(QStringLiteral("Grid"));
  QFont gf(QStringLiteral("Tahoma"));
  gf.setPixelSize(11);
  Grid->setFont(gf);
  Grid->setHorizontalHeaderLabels(
      {QStringLiteral("№ "), QStringLiteral("HEX"), QStringLiteral("DEC"), QStringLiteral("Описание")});
  Grid->verticalHeader()->hide();
  Grid->verticalHeader()->setDefaultSectionSize(21);
  const int widths[4] = {30, 192, 64, 311};
  for (int c = 0; c < 4; ++c) Grid->setColumnWidth(c, widths[c]);
  Grid->horizontalHeader()->setStretchLastSection(true);
  // These triggers only matter for items that carry ItemIsEditable, and setCell never gives them
  // that flag; cEditClick adds it to the HEX column alone.
  Grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                        QAbstractItemView::AnyKeyPressed);
  lay->addWidget(Grid, 1);
  cEdit = new QCheckBox(QStringLiteral("режим редактирования"), this);
  cEdit->setObjectName(QStringLiteral("cEdit"));
  lay->addWidget(cEdit);
  auto* buttons = new QHBoxLayout;
  RbButton1 = new QPushButton(QStringLiteral("Отмена"), this);
  RbButton1->setObjectName(QStringLiteral("RbButton1"));
  RbButton1->setToolTip(QStringLiteral("Закрыть окно"));
  RbButton2 = new QPushButton(QStringLiteral("Помощь"), this);
  RbButton2->setObjectName(QStringLiteral("RbButton2"));
  btnOk = new QPushButton(QStringLiteral("Ok"), this);
  btnOk->setObjectName(QStringLiteral("btnOk"));
  btnOk->setToolTip(QStringLiteral("Закрыть окно"));
  btnOk->setEnabled(false);
  buttons->addWidget(RbButton1);
  buttons->addStretch();
  buttons->addWidget(RbButton2);
  buttons->addStretch();
  buttons->addWidget(btnOk);
  lay->addLayout(buttons);
  // Buttons never take Enter as a default: Enter finishes a cell edit.
  for (QPushButton* b : {RbButton1, RbButton2, btnOk}) b->setAutoDefault(false);

  // OK closes and reopens the table: no error of that may reach Qt.
  connect(cEdit, &QCheckBox::clicked, this, [this] { orv::RunDialogHandler(this, [this] { cEditClick(); }); });
  connect(RbButton1, &QPushButton::clicked, this, [this] { orv::RunDialogHandler(this, [this] { RbButton1Click(); }); });
  connect(RbButton2, &QPushButton::clicked, this, [this] { orv::RunDialogHandler(this, [this] { RbButton2Click(); }); });
  connect(btnOk, &QPushButton::clicked, this, [this] { orv::RunDialogHandler(this, [this] { btnOkClick(); }); });
  connect(Grid, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    // setCell emits itemChanged too; during FormCreate that would run GridEditingDone while later
    // rows have no items yet for hexText to read.
    if (filling_ || item->column() != kHex) return;
    // The cell editor types upper case.
    const QString upper = item->text().toUpper();
    if (upper != item->text()) {
      filling_ = true;
      // setText emits itemChanged again; filling_ stops the handler from recursing into itself.
      item->setText(upper);
      filling_ = false;
    }
    GridEditingDone();
  });
  FormCreate();
}

// Creates the item on first use as selectable but not editable, so DEC and description cells can
// never be typed into.
void TForm20::setCell(int row, int col, const QString& text) {
  QTableWidgetItem* item = Grid->item(row - 1, col);
  if (!item) {
    item = new QTableWidgetItem;
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    Grid->setItem(row - 1, col, item);
  }
  item->setText(text);
}

// Precondition: row is 1..kHeaderRows and FormCreate has already created the item, because the
// pointer is dereferenced unchecked.
QString TForm20::hexText(int row) const { return Grid->item(row - 1, kHex)->text(); }
QString TForm20::decText(int row) const { return Grid->item(row - 1, kDec)->text(); }
QString TForm20::descriptionText(int row) const { return Grid->item(row - 1, kDesc)->text(); }

// Because filling_ is clear here, the itemChanged handler upper-cases the text and runs
// GridEditingDone exactly as a typed edit would.
void TForm20::setHexText(int row, const QString& text) { Grid->item(row - 1, kHex)->setText(text); }

void TForm20::FormCreate() {
  HeaderEditMode = false;
  // shown_ keeps the header as it was displayed, so btnOkClick can tell which rows the user
  // changed from those changed on disk since.
  shown_ = HeaderBuffer;
  filling_ = true;
  for (int row = 1; row <= orv::kHeaderRows; ++row) {
    const std::string hex = orv::HeaderRowHex(HeaderBuffer, row);
    setCell(row, 0, QString::number(row));
    setCell(row, kHex, u8(hex));
    setCell(row, kDec, u8(orv::HeaderHexToDec(hex)));
  }
  for (int row = 1; row <= orv::kHeaderRows; ++row)
    setCell(row, kDesc, u8(orv::HeaderRowDescription(row, orv::HeaderRowHex(HeaderBuffer, row))));
  filling_ = false;
}

// Re-checks every row rather than only the edited one, because CheckHeaderCell receives the row
// number and a row's verdict is taken per row.
void TForm20::GridEditingDone() {
  filling_ = true;
  HeaderHexError = false;
  for (int row = 1; row <= orv::kHeaderRows; ++row) {
    const std::string hex = std8(hexText(row));
    const orv::HeaderCellState state = orv::CheckHeaderCell(row, hex);
    if (state != orv::HeaderCellState::Ok) {
      // The typed text stays for the user to mend; OK stays off meanwhile.
      setCell(row, kDesc, u8(orv::HeaderCellError(row, state)));
      setCell(row, kDec, QStringLiteral("0"));
      HeaderHexError = true;
    } else {
      setCell(row, kDesc, u8(orv::HeaderRowDescription(row, hex)));
    }
  }
  // Decimals are recomputed only when every row is valid; otherwise the valid rows keep the
  // decimals they already showed.
  if (!HeaderHexError)
    for (int row = 1; row <= orv::kHeaderRows; ++row) setCell(row, kDec, u8(orv::HeaderHexToDec(std8(hexText(row)))));
  filling_ = false;
  updateOk();
}

// OK needs both edit mode and a clean grid, so any failing row or an unticked box disables it.
void TForm20::updateOk() { btnOk->setEnabled(HeaderEditMode && !HeaderHexError); }

void TForm20::cEditClick() {
  // A table open read-only only because its record count disagrees with
  // its file is mended here.
  if (ReadOnlyFile && !(CountUnsettled && orv::UserCanWrite(path_))) {
    MessageBox(QStringLiteral("Файл имеет атрибут \"только для чтения\". Изменение структуры невозможно. Если "
                              "все-таки хотите поменять структуру, закройте Орвента, измените атрибут и откройте "
                              "файл снова!!!"),
               QStringLiteral("Ошибка"), MB_ICONERROR, this);
    // Undoes the tick so the checkbox, the mode flag and the OK button all agree on "not editing".
    cEdit->setChecked(false);
    HeaderEditMode = false;
    btnOk->setEnabled(false);
    return;
  }
  const bool on = cEdit->isChecked();
  for (int row = 1; row <= orv::kHeaderRows; ++row) {
    QTableWidgetItem* item = Grid->item(row - 1, kHex);
    // Toggling the flag on the HEX items alone decides whether the user can type into them.
    item->setFlags(on ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable
                      : Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  }
  // GridEditingDone calls updateOk while HeaderEditMode still holds its old value, so the updateOk
  // below makes the final decision.
  if (on) GridEditingDone();
  HeaderEditMode = on;
  updateOk();
}

// Returns false on an open failure or a file shorter than 32 bytes; *bytes is written only after
// the size check, so it is left untouched on failure.
bool TForm20::ReadHeader(const QString& path, orv::HeaderBytes* bytes) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return false;
  const QByteArray b = f.read(32);
  if (b.size() != 32) return false;
  for (int i = 0; i < 32; ++i) (*bytes)[static_cast<size_t>(i)] = static_cast<uint8_t>(b[i]);
  return true;
}

// *opened tells the caller whether the open itself succeeded, so an open failure and a write
// failure get different messages.
bool TForm20::WriteHeader(const QString& path, const orv::HeaderBytes& bytes, bool* opened) {
  *opened = false;
  const QByteArray native = QFile::encodeName(path);
  // Read-write and never truncated: only the first 32 bytes change.
  const int fd = ::open(native.constData(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  *opened = true;
  size_t done = 0;
  while (done < bytes.size()) {
    // pwrite may write fewer bytes than asked; the loop resumes at the offset reached, and a zero
    // or negative result ends it, leaving done short.
    const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // fsync runs only when every byte went out; a failed close also makes the whole write fail.
  const bool ok = done == bytes.size() && ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  return ok && closed;
}

void TForm20::btnOkClick() {
  // Repeats the rule updateOk applies, so a click cannot write while editing is off or a row is
  // bad.
  if (!HeaderEditMode || HeaderHexError) return;
  std::array<std::string, orv::kHeaderRows> cells;
  for (int row = 1; row <= orv::kHeaderRows; ++row) cells[static_cast<size_t>(row - 1)] = std8(hexText(row));
  const std::optional<orv::HeaderBytes> bytes = orv::AssembleHeader(cells);
  // An empty result from AssembleHeader ends the click without a message or any change to the
  // file.
  if (!bytes) return;
  // The engine must have let go of the file.
  if (main_ && main_->T1 && main_->T1->Active()) main_->T1->Close();
  // Read afresh once the table is closed: what changed in the file since
  // the rows were filled (records another user appended) is kept unless
  // the user changed that very row.
  orv::HeaderBytes toWrite = *bytes;
  orv::HeaderBytes current{};
  // When the fresh read fails, the assembled bytes are written as they stand, with no merge.
  if (ReadHeader(path_, &current)) toWrite = orv::MergeHeader(shown_, *bytes, current);
  // A count the file cannot hold is written only when the user means it:
  // the table then opens read-only until the count is mended.
  struct stat st {};
  // When stat fails, the record-count check is skipped and the header is written regardless.
  if (::stat(QFile::encodeName(path_).constData(), &st) == 0) {
    const std::optional<uint64_t> whole = orv::WholeRecordsFor(toWrite, uint64_t(st.st_size));
    const uint32_t count = orv::HeaderRecordCount(toWrite);
    // Answering anything but Yes leaves the file unchanged.
    if (whole && count > *whole &&
        MessageDlg(u8(orv::CountBeyondFileWarning(*whole, count)), TMsgDlgType::mtWarning, mbYesNo, this) != mrYes)
      return;
  }
  bool opened = false;
  if (!WriteHeader(path_, toWrite, &opened)) {
    MessageBox(opened ? QStringLiteral("Не могу записать измененную структуру в файл!!!")
                      : QStringLiteral("Не могу изменить структуру!!!"),
               QStringLiteral("Ошибка"), MB_ICONERROR, this);
    return;
  }
  // HeaderBuffer changes only after a successful write, so it always holds bytes that reached the
  // file.
  HeaderBuffer = toWrite;
  accept();
}

// Cancel writes nothing and leaves HeaderBuffer as it was.
void TForm20::RbButton1Click() { reject(); }

void TForm20::RbButton2Click() {
  // Registers the compiled-in "help" resource so the qrc:/help URL below can be resolved.
  Q_INIT_RESOURCE(help);
  // The help dialog lives on the stack and is destroyed when ExecModal returns.
  QDialog help(this);
  help.setObjectName(QStringLiteral("HeaderHelp"));
  help.setWindowTitle(QStringLiteral("Структура заголовка - помощь"));
  help.resize(640, 520);
  auto* lay = new QVBoxLayout(&help);
  auto* browser = new QTextBrowser(&help);
  browser->setObjectName(QStringLiteral("HelpText"));
  browser->setSource(QUrl(QStringLiteral("qrc:/help/dbfheader.html")));
  lay->addWidget(browser);
  auto* close = new QPushButton(QStringLiteral("Закрыть"), &help);
  QObject::connect(close, &QPushButton::clicked, &help, &QDialog::accept);
  lay->addWidget(close, 0, Qt::AlignRight);
  orv::ExecModal(help);
}
