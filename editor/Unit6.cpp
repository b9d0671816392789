/*
 * Creates a new index for the main table and adds it to the TForm5 list that owns the dialog. The
 * constructor fixes the index kind from the table type and leaves the kind box disabled. For CDX
 * tables it proposes the table's own compound file. mxFlatutton2Click checks the file name, kind
 * and tag, rejects a tag already listed, encodes the expression in the list's code page and calls
 * AddIndex. Engine errors are reported by class. On success it records the file, reads back the
 * stored expression and appends a row to the list; an NTX index also becomes the table's order.
 */
#include "editor/Unit6.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "editor/Modal.h"
#include "editor/Unit1.h"
#include "editor/Unit5.h"
#include "engine/error.h"
#include "platform/AdsTable.h"
#include "platform/ColumnGrid.h"
#include "platform/Dialogs.h"
#include "platform/FileDialogs.h"

namespace {

// The group box takes over the layout and its widgets.
QGroupBox* group(const QString& caption, QLayout* inner, QWidget* parent) {
  auto* g = new QGroupBox(caption, parent);
  g->setLayout(inner);
  return g;
}

// Raises ASCII a–z only, as in the index list: "cust_б" becomes "CUST_б".
QString upperLatin(QString s) {
  for (QChar& c : s)
    if (c >= QLatin1Char('a') && c <= QLatin1Char('z')) c = QChar(c.unicode() - 32);
  return s;
}

}  // namespace

TForm6::TForm6(TForm5* list) : QDialog(list), list_(list) {
  setObjectName(QStringLiteral("Form6"));
  setWindowTitle(QStringLiteral(" Создание индекса"));
  TAdsTable* t = list_->mainForm()->T1;

  tInd = new QComboBox(this);
  tInd->setObjectName(QStringLiteral("tInd"));
  tInd->addItems({"NTX", "CDX"});
  IndNam = new QLineEdit(this);
  IndNam->setObjectName(QStringLiteral("IndNam"));
  bFile = new QToolButton(this);
  bFile->setText(QStringLiteral("..."));
  eTag = new QLineEdit(this);
  eTag->setObjectName(QStringLiteral("eTag"));
  // Tags are limited to 10 characters, and longer text set later is cut to that length.
  eTag->setMaxLength(10);
  cUnic = new QCheckBox(QStringLiteral("уникальный"), this);
  cSort = new QCheckBox(QStringLiteral("убывающий"), this);
  Exp = new QLineEdit(this);
  Exp->setObjectName(QStringLiteral("Exp"));
  RbButton5 = new QPushButton(QStringLiteral("Создать"), this);
  RbButton5->setToolTip(QStringLiteral("Создать новый индексный файл"));
  RbButton1 = new QPushButton(QStringLiteral("Отмена"), this);
  RbButton1->setToolTip(QStringLiteral("выйти и не создавать новый индекс"));
  RbButton5->setAutoDefault(false);
  RbButton1->setAutoDefault(false);

  auto* typeLay = new QVBoxLayout;
  typeLay->addWidget(tInd);
  auto* fileLay = new QHBoxLayout;
  fileLay->addWidget(IndNam, 1);
  fileLay->addWidget(bFile);
  auto* tagLay = new QVBoxLayout;
  tagLay->addWidget(eTag);
  auto* expLay = new QVBoxLayout;
  expLay->addWidget(Exp);
  auto* row1 = new QHBoxLayout;
  row1->addWidget(group(QStringLiteral(" Тип индекса: "), typeLay, this));
  row1->addWidget(group(QStringLiteral("Заголовок:"), tagLay, this));
  auto* checks = new QVBoxLayout;
  checks->addWidget(cUnic);
  checks->addWidget(cSort);
  row1->addLayout(checks);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(RbButton1);
  buttons->addStretch();
  buttons->addWidget(RbButton5);
  auto* lay = new QVBoxLayout(this);
  lay->addLayout(row1);
  lay->addWidget(group(QStringLiteral(" Имя индексного файла: "), fileLay, this));
  lay->addWidget(group(QStringLiteral(" Индексное выражение: "), expLay, this));
  lay->addLayout(buttons);
  resize(460, sizeHint().height());

  Open = new QFileDialog(this);
  Open->setObjectName(QStringLiteral("Open"));
  orv::PrepareFileDialog(Open);
  // Save mode lets a file that does not exist yet be named, and no overwrite question is asked for
  // an existing one.
  Open->setAcceptMode(QFileDialog::AcceptSave);
  Open->setOption(QFileDialog::DontUseNativeDialog);
  Open->setOption(QFileDialog::DontConfirmOverwrite);
  Open->setDirectory(list_->mainForm()->Conn->ConnectPath());

  // The kind of index follows the table: NTX files for Clipper tables,
  // CDX tags for the others.
  const bool ntx = t->TableType() == ttAdsNTX;
  tInd->setCurrentIndex(ntx ? 0 : 1);
  // The kind cannot be changed by hand. tIndChange is called directly because setCurrentIndex ran
  // before the signal was connected.
  tInd->setEnabled(false);
  tIndChange();
  if (!ntx) {
    const QFileInfo table(t->FullPath());
    // For example, /d/sales.dbf gives /d/sales.cdx, which isStructural treats as the table's own
    // file.
    IndNam->setText(table.absolutePath() + QLatin1Char('/') + table.completeBaseName() + QStringLiteral(".cdx"));
  }

  connect(tInd, &QComboBox::currentIndexChanged, this, [this] { tIndChange(); });
  connect(bFile, &QToolButton::clicked, this, [this] { PDJButton1Click(); });
  connect(Exp, &QLineEdit::returnPressed, this, [this] { RbButton5->setFocus(); });
  connect(RbButton5, &QPushButton::clicked, this, [this] { orv::RunDialogHandler(this, [this] { mxFlatutton2Click(); }); });
  connect(RbButton1, &QPushButton::clicked, this, &QDialog::reject);
}

void TForm6::tIndChange() {
  // The filter and the default suffix ("ntx" or "cdx") follow the kind; a tag can be typed only
  // for CDX.
  const bool ntx = tInd->currentText() == QLatin1String("NTX");
  Open->setNameFilter(ntx ? QStringLiteral("Индекс NTX (*.ntx)") : QStringLiteral("Индекс CDX (*.cdx)"));
  Open->setDefaultSuffix(tInd->currentText().toLower());
  eTag->setEnabled(!ntx);
}

void TForm6::PDJButton1Click() {
  // A cancelled dialog, or one with no file selected, leaves the fields as they were.
  if (orv::ExecModal(*Open) != QDialog::Accepted || Open->selectedFiles().isEmpty()) return;
  const QString full = Open->selectedFiles().first();
  IndNam->setEnabled(true);
  IndNam->setText(full);
  // The tag defaults to the chosen file's base name, cut to 10 characters by the field's limit.
  eTag->setText(QFileInfo(full).completeBaseName());
}

void TForm6::mxFlatutton2Click() {
  TForm1* main = list_->mainForm();
  TAdsTable* t = main->T1;
  if (IndNam->text().trimmed().isEmpty()) {
    ShowErrorMessage(QStringLiteral("Вы не указали имя индексного файла!"), this);
    return;
  }
  if (tInd->currentText().isEmpty()) {
    ShowErrorMessage(QStringLiteral("Вы не выбрали тип индекса!"), this);
    return;
  }
  // Any kind text other than "CDX" is handled as NTX.
  const bool ntx = tInd->currentText() != QLatin1String("CDX");
  QString path = IndNam->text().trimmed();
  // A relative name is resolved against the list's folder, and a suffix is added only when none
  // was given: "cust" for CDX in /d becomes /d/cust.cdx, while "cust.idx" keeps its suffix.
  if (QFileInfo(path).isRelative()) path = list_->folder() + QLatin1Char('/') + path;
  if (QFileInfo(path).suffix().isEmpty()) path += ntx ? QStringLiteral(".ntx") : QStringLiteral(".cdx");
  // An NTX file holds one index named after the file.
  const QString tag = ntx ? upperLatin(QFileInfo(path).completeBaseName()) : eTag->text().trimmed();
  if (tag.isEmpty()) {
    ShowErrorMessage(QStringLiteral("Вы не указали заголовок индекса!"), this);
    return;
  }
  // Duplicates are checked against the rows the list shows, with ASCII letters compared regardless
  // of case.
  if (list_->tagListed(tag)) {
    MessageBox(QStringLiteral("Не может быть двух индексов с одинаковыми заголовками ") + upperLatin(tag) +
                   QStringLiteral("!!!"),
               QStringLiteral("Ошибка в заголовке"), MB_OK | MB_ICONERROR, this);
    return;
  }
  int options = ixNone;
  if (cUnic->isChecked()) options |= ixUnique;
  if (cSort->isChecked()) options |= ixDescending;
  const dbf::ByteString expr = QStringToBytes(Exp->text(), list_->codePage());
  // A CDX tag for the table's own file is added with an empty file name; any other CDX file is
  // passed by path.
  const bool structural = !ntx && list_->isStructural(path);
  try {
    if (ntx) {
      t->AddIndex(path, expr, options);
    } else {
      t->AddIndex(tag, expr, options, structural ? QString() : path);
    }
  } catch (const dbf::EngineError& e) {
    // A file that could not be written (a full disk, no rights, a lock) is
    // no fault of the parameters: the message says what failed. Otherwise
    // the engine's reason follows, and a faulty expression is named, so the
    // user sees which parameter to mend.
    const QString reason = QString::fromStdString(e.text());
    if (dbf::isFileFailure(e.code())) {
      ShowErrorMessage(QStringLiteral("Индекс не создан! ") + reason, this);
    } else if (e.code() >= dbf::ErrExpr && e.code() <= dbf::ErrExprEval) {
      ShowErrorMessage(QStringLiteral("Индекс не создан! Возможно, вы неверно указали один из параметров.\n"
                                      "Индексное выражение «%1»: %2")
                           .arg(Exp->text(), reason),
                       this);
    } else {
      ShowErrorMessage(QStringLiteral("Индекс не создан! Возможно, вы неверно указали один из параметров.\n") + reason,
                       this);
    }
    return;
  } catch (const std::exception& e) {
    ShowErrorMessage(QStringLiteral("Индекс не создан! Возможно, вы неверно указали один из параметров.\n") +
                         QString::fromUtf8(e.what()),
                     this);
    return;
  } catch (...) {
    ShowErrorMessage(QStringLiteral("Индекс не создан! Возможно, вы неверно указали один из параметров."), this);
    return;
  }
  // The new file belongs to the table from now on (AddIndex registered it):
  // it is reopened with the table when it is chosen.
  if (!structural) {
    if (!OpenedIndexFiles.contains(path)) OpenedIndexFiles << path;
  }
  t->IndexDefs().Update();
  QString shownExpr = Exp->text();
  // When several definitions match, the last one wins. When none matches, the typed expression is
  // shown.
  for (int i = 0; i < t->IndexDefs().Count(); ++i) {
    const TIndexDef& d = t->IndexDefs()[i];
    if (d.Name.compare(tag, Qt::CaseInsensitive) == 0) {
      shownExpr = QBytesToString(d.Expression.empty() ? d.Fields : d.Expression, list_->codePage());
    }
  }
  // A CDX row shows the name as IndexDefs spells it when found there; an NTX row shows the
  // upper-cased tag.
  list_->addIndexRow(path, ntx ? tag : t->IndexDefs().IndexOf(tag) >= 0 ? t->IndexDefs()[t->IndexDefs().IndexOf(tag)].Name : tag,
                     shownExpr);
  if (ntx) {
    TAdvColumnGrid* g = list_->Grid;
    // The NTX file name is shown in ASCII upper case: cust.ntx becomes CUST.NTX.
    g->SetCells(1, g->RowCount() - 1, upperLatin(QFileInfo(path).fileName()));
    try {
      // The index already exists, so a failure to set it as the order is dropped and the dialog
      // still closes.
      t->SetIndexName(tag);
    } catch (...) {
    }
  }
  accept();
}
