/*
 * Edits the limit on how many recent files the File menu keeps. The limit is stored as
 * LastOpenFile in the ini file's OPTIONS section. On Ok the value is saved, copied into RecentMax
 * and the main window's recent list, and the menu config file is then cut down to that many lines.
 */
#include "editor/Unit18.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "editor/AppFiles.h"
#include "editor/RecentFiles.h"
#include "editor/Unit1.h"
#include "platform/IniFile.h"

TForm18::TForm18(TForm1* main, QWidget* parent) : NoEscDialog(parent ? parent : main), main_(main) {
  setObjectName(QStringLiteral("Form18"));
  setWindowTitle(QStringLiteral("Кол-во последних файлов"));
  setFixedSize(284, 106);
  QFont f(QStringLiteral("MS Sans Serif"));
  f.setPixelSize(11);
  setFont(f);

  auto* lay = new QVBoxLayout(this);
  eColfile = new QSpinBox(this);
  eColfile->setObjectName(QStringLiteral("eColfile"));
  // The spin box caps the stored limit at 0 to 15, whatever the ini file holds.
  eColfile->setRange(0, 15);
  lay->addWidget(eColfile);
  auto* buttons = new QHBoxLayout;
  bClose = new QPushButton(QStringLiteral("Отмена"), this);
  bClose->setObjectName(QStringLiteral("bClose"));
  bOk = new QPushButton(QStringLiteral("Ок"), this);
  bOk->setObjectName(QStringLiteral("bOk"));
  buttons->addWidget(bClose);
  buttons->addStretch();
  buttons->addWidget(bOk);
  lay->addLayout(buttons);
  connect(bClose, &QPushButton::clicked, this, &TForm18::bCloseClick);
  connect(bOk, &QPushButton::clicked, this, &TForm18::bOkClick);
  FormCreate();
}

void TForm18::FormCreate() {
  TIniFile ini(orv::IniFilePath());
  // A missing key gives the default of 10.
  eColfile->setValue(ini.ReadInteger(QStringLiteral("OPTIONS"), QStringLiteral("LastOpenFile"), 10));
}

void TForm18::bCloseClick() { reject(); }

void TForm18::bOkClick() {
  const int value = eColfile->value();
  try {
    TIniFile ini(orv::IniFilePath());
    ini.WriteInteger(QStringLiteral("OPTIONS"), QStringLiteral("LastOpenFile"), value);
  } catch (const std::exception&) {
    // The limit still applies for this run.
  }
  // The value fits in 16 bits because the spin box keeps it at 15 or below.
  RecentMax = static_cast<uint16_t>(value);
  if (main_) main_->recent().setMax(RecentMax);

  const QString cfg = orv::MenuCfgPath();
  QStringList lines;
  if (QFileInfo::exists(cfg) && orv::ReadTextLines(cfg, &lines)) {
    QStringList kept;
    // When TrimmedLines reports false, the menu and the config file are left as they were.
    if (orv::TrimmedLines(lines, RecentMax, &kept)) {
      if (main_)
        for (const QString& name : kept) main_->filetomenu(name);
      orv::WriteTextLines(cfg, kept);
    }
  }
  accept();
}
