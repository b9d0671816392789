/*
 * Asks which table kind a file is when this cannot be detected automatically. The three radio
 * buttons share a button group with ids 0..2, and Clipper (index 1) is preselected. Every close
 * passes through done, which turns the selection into TableTypeCode: 0 and 1 map to themselves,
 * and Visual FoxPro or no selection maps to 4.
 */
#include "editor/Unit25.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "editor/Unit1.h"

TForm25::TForm25(QWidget* parent) : NoEscDialog(parent) {
  setObjectName(QStringLiteral("Form25"));
  setWindowTitle(QStringLiteral("Определите тип dbf-файла"));
  setFixedSize(292, 165);
  QFont f(QStringLiteral("Tahoma"));
  f.setPixelSize(11);
  setFont(f);

  auto* lay = new QVBoxLayout(this);
  Label1 = new QLabel(
      QStringLiteral("Автоматически определить тип dbf-файла не удалось. Выберите его из списка:"), this);
  Label1->setWordWrap(true);
  Label1->setAlignment(Qt::AlignCenter);
  lay->addWidget(Label1);

  vType = new QGroupBox(QStringLiteral(" Типы файлов: "), this);
  vType->setObjectName(QStringLiteral("vType"));
  auto* gl = new QVBoxLayout(vType);
  auto* group = new QButtonGroup(vType);
  const char* items[3] = {"FoxPro/dBase (DBF/CDX)", "Clipper (DBF/NTX/IDX)", "Visual FoxPro (DBF/CDX)"};
  for (int i = 0; i < 3; ++i) {
    vTypeItems[i] = new QRadioButton(QString::fromUtf8(items[i]), vType);
    group->addButton(vTypeItems[i], i);
    gl->addWidget(vTypeItems[i]);
  }
  lay->addWidget(vType);

  RbButton5 = new QPushButton(QStringLiteral("Ок"), this);
  RbButton5->setObjectName(QStringLiteral("RbButton5"));
  lay->addWidget(RbButton5, 0, Qt::AlignHCenter);
  connect(RbButton5, &QPushButton::clicked, this, &TForm25::RbButton5Click);
  FormCreate();
}

// Index 1 is the Clipper item.
void TForm25::FormCreate() { setItemIndex(1); }

int TForm25::itemIndex() const {
  for (int i = 0; i < 3; ++i)
    if (vTypeItems[i]->isChecked()) return i;
  return -1;
}

void TForm25::setItemIndex(int i) {
  // Out-of-range indexes are ignored and the current selection stays.
  if (i >= 0 && i < 3) vTypeItems[i]->setChecked(true);
}

void TForm25::RbButton5Click() { accept(); }

void TForm25::FormCloseQuery() {
  switch (itemIndex()) {
    case 0: TableTypeCode = 0; break;
    case 1: TableTypeCode = 1; break;
    // Covers both index 2 (Visual FoxPro) and -1 (nothing selected).
    default: TableTypeCode = 4; break;
  }
}

void TForm25::done(int r) {
  FormCloseQuery();
  NoEscDialog::done(r);
}

