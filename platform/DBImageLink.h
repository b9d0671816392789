#pragma once
// The picture control's field link over the data-set layer: one BLOB field
// of a data source's table, by name. It tells the control when another
// record becomes current and stores the control's picture when the table
// starts a post and the picture was changed.
#include <QObject>
#include <QPointer>
#include <QString>

#include "components/EDBImage.h"
#include "platform/FieldDataLink.h"

class TAdsTable;
class TDataSource;
class TField;

class TDBImageLink : public QObject, public TBlobFieldLink {
  Q_OBJECT
 public:
  explicit TDBImageLink(QObject* parent = nullptr);
  ~TDBImageLink() override;

  void SetDataSource(TDataSource* source);
  QString FieldName() const { return fieldName_; }
  void SetFieldName(const QString& name);
  // Refuses edits whatever the table allows (a table the user may not write).
  void SetReadOnly(bool on) { readOnly_ = on; }
  TField* Field() const;
  bool FieldModified() const { return modified_; }

  bool HasField() const override;
  bool IsBlob() const override;
  bool IsNull() const override;
  QByteArray Read() const override;
  void Write(const QByteArray& bytes) override;
  void Clear() override;
  bool ReadOnly() const override;
  bool Edit() override;
  bool Editing() const override;
  void Modified() override { modified_ = true; }
  void Reset() override;
  void UpdateRecord() override;
  QString DisplayLabel() const override;

 private:
  void recordChanged();

  QString fieldName_;
  bool readOnly_ = false;
  bool modified_ = false;
  bool writing_ = false;
  // Last: it goes first, so no post reaches this link half destroyed.
  TFieldDataLink link_{[this] { recordChanged(); }, [this] {
                         // A failure to store the picture clears the field inside the control;
                         // a failure of the post itself reaches the one who posted.
                         if (modified_ && UpdateData) UpdateData();
                         modified_ = false;
                       }};
};
