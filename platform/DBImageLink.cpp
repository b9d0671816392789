#include "platform/DBImageLink.h"

#include "platform/AdsTable.h"

TDBImageLink::TDBImageLink(QObject* parent) : QObject(parent) {}

TDBImageLink::~TDBImageLink() {
  if (table_) table_->RemoveBeforePost(beforePostId_);
}

void TDBImageLink::SetDataSource(TDataSource* source) {
  if (source_ == source) return;
  if (source_) disconnect(source_, nullptr, this, nullptr);
  source_ = source;
  if (source_) connect(source_, &TDataSource::dataSetChanged, this, [this](TAdsTable* t) { bindTable(t); });
  bindTable(source_ ? source_->DataSet() : nullptr);
}

void TDBImageLink::bindTable(TAdsTable* table) {
  if (table_) {
    disconnect(table_, nullptr, this, nullptr);
    table_->RemoveBeforePost(beforePostId_);
  }
  beforePostId_ = 0;
  table_ = table;
  if (table_) {
    connect(table_, &TAdsTable::scrolled, this, [this] { recordChanged(); });
    connect(table_, &TAdsTable::dataSetChanged, this, [this] { recordChanged(); });
    connect(table_, &TAdsTable::recordChanged, this, [this] { recordChanged(); });
    connect(table_, &TAdsTable::layoutChanged, this, [this] { recordChanged(); });
    beforePostId_ = table_->AddBeforePost([this] {
      // A failure to store the picture clears the field inside the control;
      // a failure of the post itself reaches the one who posted.
      if (modified_ && UpdateData) UpdateData();
      modified_ = false;
    });
  }
  recordChanged();
}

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

TField* TDBImageLink::Field() const {
  if (!table_ || !table_->Active() || fieldName_.isEmpty()) return nullptr;
  return table_->FindField(fieldName_);
}

bool TDBImageLink::HasField() const { return Field() != nullptr; }

bool TDBImageLink::IsBlob() const {
  TField* f = Field();
  return f && f->IsBlob();
}

bool TDBImageLink::IsNull() const {
  TField* f = Field();
  if (!f) return true;
  try {
    return f->IsNull() || f->AsBytes().empty();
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

bool TDBImageLink::ReadOnly() const { return readOnly_ || (table_ && table_->ReadOnly()); }

bool TDBImageLink::Edit() {
  if (!Field() || ReadOnly()) return false;
  if (Editing()) return true;
  table_->Edit();  // the engine's refusal reaches the control, which takes it as a no
  return true;
}

bool TDBImageLink::Editing() const {
  return table_ && table_->Active() && (table_->State() == dsEdit || table_->State() == dsInsert);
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
