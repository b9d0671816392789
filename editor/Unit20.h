#pragma once
// Header viewer and editor: the 32-byte header of the open table as fourteen rows, written back in edit mode.
#include <QString>

#include "editor/HeaderRows.h"
#include "editor/Modal.h"

class QCheckBox;
class QPushButton;
class QTableWidget;
class TForm1;

class TForm20 : public orv::NoEscDialog {
  Q_OBJECT
 public:
  // path: the table file the header is written to.
  TForm20(TForm1* main, const QString& path, QWidget* parent = nullptr);

  QTableWidget* Grid;
  QCheckBox* cEdit;          // "режим редактирования"
  QPushButton* RbButton1;    // "Отмена"
  QPushButton* RbButton2;    // "Помощь"
  QPushButton* btnOk;        // "Ok"

  bool HeaderEditMode = false;
  bool HeaderHexError = false;

  // Cell texts by row (1..14).
  QString hexText(int row) const;
  QString decText(int row) const;
  QString descriptionText(int row) const;
  // Types a HEX cell as the user would and finishes the edit.
  void setHexText(int row, const QString& text);

  void GridEditingDone();
  void cEditClick();
  void btnOkClick();
  void RbButton1Click();
  void RbButton2Click();

  // Writes the 32 bytes at the start of the file without truncating it and
  // flushes them to disk. False with a reason when it could not.
  static bool WriteHeader(const QString& path, const orv::HeaderBytes& bytes, bool* opened);
  // The first 32 bytes of the file; nothing when it is shorter or unreadable.
  static bool ReadHeader(const QString& path, orv::HeaderBytes* bytes);

 private:
  void FormCreate();
  void setCell(int row, int col, const QString& text);
  void updateOk();
  TForm1* main_;
  QString path_;
  orv::HeaderBytes shown_{};  // the header the rows were filled from
  bool filling_ = false;
};
