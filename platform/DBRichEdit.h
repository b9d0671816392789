#pragma once
// A data-aware rich-text memo: shows one memo field of the current record
// as plain text (decoded through the table's code page) or as RTF, reloads
// it when another record becomes current, and writes it back into the field
// when the record is posted, only when the user changed it. An RTF memo
// that was not edited is never rewritten, since the RTF subset shown here
// cannot hold everything another program may have put in it.
#include <QPointer>
#include <QString>
#include <QTextEdit>

#include "engine/bytes.h"
#include "platform/FieldDataLink.h"

class QPrinter;
class TAdsTable;
class TDataSource;
class TField;

namespace orv::rtf {
struct TDocument;
}

class TDBRichEdit : public QTextEdit {
  Q_OBJECT
 public:
  explicit TDBRichEdit(QWidget* parent = nullptr);
  ~TDBRichEdit() override;

  TDataSource* DataSource() const { return link_.DataSource(); }
  void SetDataSource(TDataSource* source);
  QString DataField() const { return fieldName_; }
  void SetDataField(const QString& name);
  // The linked field; null when the table is closed or has no such field.
  TField* Field() const;

  // Plain-text mode (the default) or RTF. Pending edits go into the field
  // first, then the field is shown again in the new mode.
  bool PlainText() const { return plainText_; }
  void SetPlainText(bool on);

  // The user changed the text since it was read from the field.
  bool Modified() const { return modified_; }

  // The memo accepts no edits (a read-only table is never made editable here).
  void SetMemoReadOnly(bool on);

  // Replaces the text by a file's content as the user edit it is: a text file
  // as UTF-8 when it is valid UTF-8, else as code page 1251; in RTF mode an
  // RTF file is shown formatted. Puts the table in edit mode first. Throws
  // dbf::EngineError, naming the file and the reason, when the file cannot
  // be read.
  void LoadFromFile(const QString& path);
  // Writes the text in the current mode: plain text as UTF-8; RTF as the
  // field's own bytes when it was not edited, else as newly written RTF.
  // The file is written beside and renamed into place; false on failure.
  bool SaveToFile(const QString& path) const;
  // Empties the memo as a user edit.
  void ClearMemo();
  void Print(QPrinter* printer) const;

  // Reads the field again, dropping pending edits.
  void LoadFromField();
  // Writes pending edits into the field (the table must be editing). Runs
  // when the table starts a post. May throw the engine's error.
  void UpdateRecord();

  // Conversions between the editor's document and the RTF model.
  static void ToDocument(const orv::rtf::TDocument& rtf, QTextDocument* doc);
  static orv::rtf::TDocument FromDocument(const QTextDocument* doc);

 private:
  void userChanged();
  bool ensureEditing();
  dbf::ByteString contentBytes() const;

  QString fieldName_;
  bool plainText_ = true;
  bool modified_ = false;
  bool loading_ = false;
  bool writing_ = false;
  bool memoReadOnly_ = false;
  // Last: it goes first, so no post reaches this control half destroyed.
  TFieldDataLink link_{[this] {
                         if (!writing_) LoadFromField();
                       },
                       [this] { UpdateRecord(); }};
};
