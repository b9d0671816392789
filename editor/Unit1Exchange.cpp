// Main window: Data exchange: import and the calculator.
#include "editor/Unit1.h"

#include "editor/Commands.h"
#include "editor/Modal.h"
#include "platform/AdsTable.h"
#include "platform/Calculator.h"
#include "platform/ImportWizard.h"

void TForm1::bindExchangeCommands() {
  // The wizard imports into T1 and adds each imported row as an inserted record.
  QImport = new TQImport2Wizard(this);
  QImport->DataSet = T1;
  QImport->DateFormat = QStringLiteral("MM/dd/yyyy");
  QImport->TrueText = QStringLiteral("True");
  QImport->FalseText = QStringLiteral("False");
  QImport->NullText = QStringLiteral("Null");
  QImport->ErrorLogFileName = QStringLiteral("error.log");
  QImport->CloseAfterImport = true;
  QImport->ShowSaveLoadButtons = true;
  QImport->AddType = TQImport2Wizard::qatInsert;
  // Both the wizard and the calculator open their dialogs through ExecModal.
  QImport->ExecDialog = [](QDialog& d) { return orv::ExecModal(d); };

  RxCalculator1 = new TRxCalculator(this);
  // The fourth letter is a Latin "c", as the title has always been written.
  RxCalculator1->Title = QStringLiteral("Проcтенький калькулятор");
  RxCalculator1->ExecDialog = [](QDialog& d) { return orv::ExecModal(d); };

  bindCommand(QStringLiteral("aImport"), [this] {
    if (!T1 || !T1->Active()) return;
    if (!mayWrite()) return;
    // The wizard is pointed at T1 again before each run, so it uses whatever table T1 points to at
    // that moment.
    QImport->DataSet = T1;
    if (QImport->Execute(this)) {
      // Only a completed import updates the record count, the position and the modified mark; a
      // cancelled one changes none of them.
      RecordCountText = QString::number(T1->RecordCount());
      showRecordPosition();
      showModifiedToday();
    }
  });
  bindCommand(QStringLiteral("eCalc"), [this] { RxCalculator1->Execute(this); });
}
