// Main window: Viewers and small dialogs: memo and picture viewers, visible columns, about box.
#include "editor/Unit1.h"

#include <QFont>

#include "components/EDBImage.h"
#include "components/zHint.h"
#include "editor/Commands.h"
#include "editor/FieldKeyword.h"
#include "editor/Modal.h"
#include "editor/Unit14.h"
#include "editor/Unit15.h"
#include "editor/Unit4.h"
#include "editor/Unit9.h"
#include "editor/ViewerPost.h"
#include "platform/AdsTable.h"
#include "platform/DBGridEh.h"

void TForm1::bindViewCommands() {
  bindCommand(QStringLiteral("aStolb"), [this] { aStolbExecute(); });
  bindEntry(QStringLiteral("N37"), [this] { N37Click(); });
  Grid->OnDblClick = [this](TDBGridEh*) { orv::RunCommand(this, [this] { GridDblClick(); }); };

  // The window's hint settings: every tooltip of the program is drawn by the
  // hint window after them.
  zHint1 = new TzHint(this);
  zHint1->setObjectName(QStringLiteral("zHint1"));
  zHint1->setColorBackground(16776176);  // $FFFBF0
  zHint1->MaxHintWidth = 400;
  QFont f(QStringLiteral("MS Sans Serif"));
  f.setPixelSize(11);
  zHint1->Font = f;
}

void TForm1::aStolbExecute() {
  if (!gridVisible()) return;
  TForm4 dialog(this);
  dialog.Fill();
  orv::ExecModal(dialog);
}

void TForm1::N37Click() {
  TForm9 dialog(this);
  orv::ExecModal(dialog);
}

void TForm1::GridDblClick() {
  if (!T1 || !T1->Active()) return;
  TField* field = currentField();
  // A field with no keyword opens nothing: never the viewer of another type.
  const std::string keyword = field ? orv::FieldTypeKeyword(field->DataType()) : std::string();
  if (keyword == "MEMO") {
    TForm14 dialog(this);
    dialog.SetField(field->FieldName());
    orv::ExecModal(dialog);
    T1->Refresh();
  } else if (keyword == "IMAGE") {
    TForm15 dialog(this);
    dialog.EDBImage1->setVisible(true);
    dialog.SetDataField(field->FieldName());
    orv::ExecModal(dialog);
  }
  orv::PostOrCancel(T1, this);
}
