/*
 * Keeps a control bound to whichever table its data source offers at the moment. SetDataSource
 * follows the source's dataSetChanged signal into bindTable. bindTable drops the old table's
 * connections and before-post hook, routes the new table's scroll, data, record and layout signals
 * to the record callback, and registers the before-post callback.
 */
#include "platform/FieldDataLink.h"

#include "platform/AdsTable.h"

TFieldDataLink::TFieldDataLink(std::function<void()> recordChanged, std::function<void()> beforePost)
    : recordChanged_(std::move(recordChanged)), beforePost_(std::move(beforePost)) {}

TFieldDataLink::~TFieldDataLink() {
  // table_ is a QPointer, so a table that is already destroyed reads as null and is skipped here.
  if (table_) table_->RemoveBeforePost(beforePostId_);
}

void TFieldDataLink::SetDataSource(TDataSource* source) {
  if (source_ == source) return;
  // Only this link's connections to the old source are removed; other receivers keep theirs.
  if (source_) disconnect(source_, nullptr, this, nullptr);
  source_ = source;
  if (source_) connect(source_, &TDataSource::dataSetChanged, this, [this](TAdsTable* t) { bindTable(t); });
  bindTable(source_ ? source_->DataSet() : nullptr);
}

void TFieldDataLink::bindTable(TAdsTable* table) {
  if (table_) {
    disconnect(table_, nullptr, this, nullptr);
    table_->RemoveBeforePost(beforePostId_);
  }
  beforePostId_ = 0;
  table_ = table;
  if (table_) {
    auto changed = [this] { recordChanged_(); };
    connect(table_, &TAdsTable::scrolled, this, changed);
    connect(table_, &TAdsTable::dataSetChanged, this, changed);
    connect(table_, &TAdsTable::recordChanged, this, changed);
    connect(table_, &TAdsTable::layoutChanged, this, changed);
    beforePostId_ = table_->AddBeforePost([this] { beforePost_(); });
  }
  // Runs even when no table is bound, so the control can clear itself.
  recordChanged_();
}

TField* TFieldDataLink::Field(const QString& name) const {
  // A closed table yields nullptr before any field lookup is tried.
  if (!table_ || !table_->Active() || name.isEmpty()) return nullptr;
  return table_->FindField(name);
}
