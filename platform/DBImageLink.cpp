#include "platform/DBImageLink.h"

#include "platform/AdsTable.h"

TDBImageLink::TDBImageLink(QObject* parent) : QObject(parent) {}

TDBImageLink::~TDBImageLink() = default;

void TDBImageLink::SetDataSource(TDataSource* source) { link_.SetDataSource(source); }

void TDBImageLink::SetFieldName(const QString& name) {
  if (name == fieldName_) return;
  fieldName_ = name;
  recordChanged();
}

void TDBImageLink::recordChanged() {
  if (writing_) return;
  if (DataChanged) DataChanged();
  // The reading of the new record is no change of the user's.
  modified_ = false;
}

TField* TDBImageLink::Field() const { return link_.Field(fieldName_); }

bool TDBImageLink::HasField() const { return Field() != nullptr; }

bool TDBImageLink::IsBlob() const {
  TField* f = Field();
  return f && f->IsBlob();
}

bool TDBImageLink::IsNull() const {
  TField* f = Field();
  if (!f) return true;
  try {
    // The reference alone: reading the picture here would read it twice,
    // once more when it is loaded. Readers treat an empty Read() as none.
    return f->IsNull();
  } catch (...) {
    return true;  // no current record
  }
}

QByteArray TDBImageLink::Read() const {
  TField* f = Field();
  if (!f) return {};
  const dbf::ByteString b = f->AsBytes();
  return QByteArray(b.data(), qsizetype(b.size()));
}

void TDBImageLink::Write(const QByteArray& bytes) {
  TField* f = Field();
  if (!f) return;
  writing_ = true;
  try {
    f->SetAsBytes(dbf::ByteView(bytes.constData(), size_t(bytes.size())));
  } catch (...) {
    writing_ = false;
    throw;
  }
  writing_ = false;
}

void TDBImageLink::Clear() {
  TField* f = Field();
  if (!f) return;
  writing_ = true;
  try {
    f->Clear();
  } catch (...) {
    writing_ = false;
    throw;
  }
  writing_ = false;
}

bool TDBImageLink::ReadOnly() const { return readOnly_ || (link_.Table() && link_.Table()->ReadOnly()); }

bool TDBImageLink::Edit() {
  if (!Field() || ReadOnly()) return false;
  if (Editing()) return true;
  link_.Table()->Edit();  // the engine's refusal reaches the control, which takes it as a no
  return true;
}

bool TDBImageLink::Editing() const {
  return link_.Table() && link_.Table()->Active() && (link_.Table()->State() == dsEdit || link_.Table()->State() == dsInsert);
}

void TDBImageLink::Reset() { recordChanged(); }

void TDBImageLink::UpdateRecord() {
  if (!Editing() || !modified_) return;
  if (UpdateData) UpdateData();
  modified_ = false;
}

QString TDBImageLink::DisplayLabel() const {
  TField* f = Field();
  return f ? f->DisplayName() : fieldName_;
}
