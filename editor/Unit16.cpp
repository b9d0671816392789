/*
 * Colour-choice dialog for the main window's two "colouring" colours. TColorEdit is a combo box
 * holding an entry for its default colour, a fixed palette and a last "Еще цветов ..." entry that
 * opens the standard colour dialog. A colour not in the list gets a single custom entry, inserted
 * just before the last one. Item data holds each entry's colour under kColorRole and marks the
 * last entry under kMoreRole. TForm16 puts Color1 and Color2 into two such boxes. Ok stores them
 * back, writes them to the ini file's OPTION section and repaints the grid; Cancel and Esc change
 * nothing.
 */
#include "editor/Unit16.h"

#include <QColorDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "editor/AppFiles.h"
#include "editor/Modal.h"
#include "editor/Unit1.h"
#include "platform/DBGridEh.h"
#include "platform/IniFile.h"

namespace {

constexpr TColor clCream = 0xF0FBFF;
constexpr TColor clMoneyGreen = 0xC0DCC0;
constexpr TColor clSkyBlue = 0xF0CAA6;

struct NamedColor {
  TColor color;
  const char* name;
};

// This is the combo's order, following the default entry at index 0.
const NamedColor kColors[] = {
    {clWindow, "Окно"},          {clBtnFace, "Кнопка"},        {clInfoBk, "Подсказка"},
    {clHighlight, "Выделение"},  {clCream, "Кремовый"},        {clMoneyGreen, "Светло-зеленый"},
    {clSkyBlue, "Небесный"},     {orv::clWhite, "Белый"},      {orv::clSilver, "Серебристый"},
    {orv::clGray, "Серый"},      {orv::clYellow, "Желтый"},    {orv::clLime, "Салатовый"},
    {orv::clAqua, "Бирюзовый"},  {orv::clFuchsia, "Розовый"},  {orv::clRed, "Красный"},
    {orv::clBlue, "Синий"},      {orv::clGreen, "Зеленый"},    {orv::clBlack, "Черный"},
};

// Custom roles, kept apart from the text and icon roles the combo uses itself.
constexpr int kColorRole = Qt::UserRole + 1;
constexpr int kMoreRole = Qt::UserRole + 2;

}  // namespace

TColorEdit::TColorEdit(TColor defaultColor, QWidget* parent)
    : QComboBox(parent), default_(defaultColor), color_(defaultColor) {
  addItem(QStringLiteral("По умолчанию"));
  setSwatch(0, defaultColor);
  for (const NamedColor& c : kColors) {
    addItem(QString::fromUtf8(c.name));
    setSwatch(count() - 1, c.color);
  }
  addItem(QStringLiteral("Еще цветов ..."));
  setItemData(count() - 1, true, kMoreRole);
  // activated fires only on a user's choice, never on setCurrentIndex, so SetSelectedColor does
  // not re-enter activatedAt.
  connect(this, qOverload<int>(&QComboBox::activated), this, &TColorEdit::activatedAt);
}

void TColorEdit::setSwatch(int index, TColor c) {
  QPixmap px(16, 16);
  px.fill(ColorToQColor(c));
  QPainter p(&px);
  p.setPen(Qt::black);
  // A one-pixel black frame keeps light swatches visible in the list.
  p.drawRect(0, 0, 15, 15);
  setItemIcon(index, QIcon(px));
  setItemData(index, QVariant::fromValue<quint32>(c), kColorRole);
}

int TColorEdit::indexOfColor(TColor c) const {
  // The default colour maps to entry 0 even when the palette also holds it. For B1, clWindow
  // selects "По умолчанию", not "Окно".
  if (c == default_) return 0;
  for (int i = 1; i < count(); ++i)
    if (!itemData(i, kMoreRole).toBool() && itemData(i, kColorRole).value<quint32>() == c) return i;
  return -1;
}

void TColorEdit::SetSelectedColor(TColor c) {
  color_ = c;
  int i = indexOfColor(c);
  if (i < 0) {
    // The custom entry is inserted once and reused for every later unlisted colour. With 20 items,
    // insertItem(19) makes 21 items and customIndex_ becomes 19.
    if (customIndex_ < 0) {
      insertItem(count() - 1, QString());
      customIndex_ = count() - 2;
    }
    // The entry's caption is the colour's hex name in upper case, such as "#A0B0C0".
    setItemText(customIndex_, QColor(ColorToQColor(c)).name().toUpper());
    setSwatch(customIndex_, c);
    i = customIndex_;
  }
  setCurrentIndex(i);
  // Remembered so that a cancelled colour dialog puts the selection back here.
  lastIndex_ = i;
}

void TColorEdit::activatedAt(int index) {
  if (itemData(index, kMoreRole).toBool()) {
    // The colour dialog opens at the colour currently chosen.
    QColorDialog dlg(ColorToQColor(color_), this);
    dlg.setWindowTitle(QStringLiteral("Цвет"));
    if (orv::ExecModal(dlg) == QDialog::Accepted && dlg.selectedColor().isValid()) {
      SetSelectedColor(QColorToColor(dlg.selectedColor()));
    } else {
      setCurrentIndex(lastIndex_);
    }
    return;
  }
  // A palette or custom entry takes the colour stored in its item data.
  color_ = itemData(index, kColorRole).value<quint32>();
  lastIndex_ = index;
}

// ---------------------------------------------------------------------------

TForm16::TForm16(TForm1* main, QWidget* parent) : QDialog(parent ? parent : main), main_(main) {
  setObjectName(QStringLiteral("Form16"));
  setWindowTitle(QStringLiteral(" Выбор цветов \"раскраски\""));
  setMinimumWidth(320);
  QFont f(QStringLiteral("MS Sans Serif"));
  f.setPixelSize(11);
  setFont(f);
  auto* lay = new QVBoxLayout(this);
  auto* g2 = new QGroupBox(QStringLiteral(" Основной цвет: "), this);
  g2->setObjectName(QStringLiteral("RzGroupBox2"));
  auto* l2 = new QVBoxLayout(g2);
  // The two boxes differ only in their default: clWindow here, clCream for b2.
  B1 = new TColorEdit(clWindow, g2);
  B1->setObjectName(QStringLiteral("B1"));
  l2->addWidget(B1);
  lay->addWidget(g2);
  auto* g1 = new QGroupBox(QStringLiteral(" Дополнительный цвет: "), this);
  g1->setObjectName(QStringLiteral("RzGroupBox1"));
  auto* l1 = new QVBoxLayout(g1);
  b2 = new TColorEdit(clCream, g1);
  b2->setObjectName(QStringLiteral("b2"));
  l1->addWidget(b2);
  lay->addWidget(g1);
  auto* buttons = new QHBoxLayout;
  RbButton5 = new QPushButton(QStringLiteral("Ok"), this);
  RbButton5->setObjectName(QStringLiteral("RbButton5"));
  RbButton5->setToolTip(QStringLiteral("Применить изменения"));
  RbButton1 = new QPushButton(QStringLiteral("Отмена"), this);
  RbButton1->setObjectName(QStringLiteral("RbButton1"));
  RbButton1->setToolTip(QStringLiteral("Закрыть окно"));
  buttons->addStretch();
  buttons->addWidget(RbButton5);
  buttons->addWidget(RbButton1);
  lay->addLayout(buttons);
  // Writing the colours to the ini file can fail: no error may reach Qt.
  connect(RbButton5, &QPushButton::clicked, this, [this] { orv::RunDialogHandler(this, [this] { RbButton5Click(); }); });
  connect(RbButton1, &QPushButton::clicked, this, [this] { orv::RunDialogHandler(this, [this] { RbButton1Click(); }); });
  FormCreate();
}

void TForm16::FormCreate() {
  if (!main_) return;
  // The stored integers are cast back to colours, so signed system-colour values keep their
  // meaning.
  B1->SetSelectedColor(static_cast<TColor>(main_->Color1));
  b2->SetSelectedColor(static_cast<TColor>(main_->Color2));
}

void TForm16::RbButton5Click() {
  if (main_) {
    // The main window's colours change before the ini file is written, so they hold even when the
    // write fails.
    main_->Color1 = static_cast<int>(B1->SelectedColor());
    main_->Color2 = static_cast<int>(b2->SelectedColor());
    try {
      TIniFile ini(orv::IniFilePath());
      // Signed, as the colour constants are stored: clWindow is -16777211.
      ini.WriteInteger(QStringLiteral("OPTION"), QStringLiteral("Color1"), main_->Color1);
      ini.WriteInteger(QStringLiteral("OPTION"), QStringLiteral("Color2"), main_->Color2);
    } catch (const std::exception&) {
      // The colours still apply for this run.
    }
    // Repaints the grid so the new colours show at once.
    if (main_->Grid) main_->Grid->viewport()->update();
  }
  accept();
}

void TForm16::RbButton1Click() { reject(); }

void TForm16::keyPressEvent(QKeyEvent* e) {
  // Esc goes through reject, the same as the cancel button.
  if (e->key() == Qt::Key_Escape) {
    reject();
    return;
  }
  QDialog::keyPressEvent(e);
}
