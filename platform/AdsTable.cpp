/*
 * Adapts a dbf engine table to a Qt dataset model: TAdsTable owns the engine Table, a Sources
 * reader over it, an IndexSet and a Cursor, and tracks browse, edit and insert state, the current
 * record and the bof/eof flags. TField reads and writes one visible column through the table's
 * current record, and each change goes through notify to set the modified flag and emit Qt
 * signals. Grid calls (RowCount, RecordAtRow, CellText) read records into separate buffers, so
 * painting never moves the current record. Pack, zap and restructure close the engine, let it
 * rewrite the files, then reopen and rebuild the view without firing open or close events. Two
 * pieces of process-wide state are shared: a registry of live tables and a pointer to the current
 * settings object.
 */
#include "platform/AdsTable.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <optional>

#include "components/QStrings.h"
#include "engine/cursor.h"
#include "engine/expr.h"
#include "engine/fieldlist.h"
#include "engine/fileio.h"
#include "engine/index.h"
#include "engine/ops.h"
#include "engine/table.h"

using dbf::ByteString;
using dbf::ByteView;
using dbf::EngineError;

namespace {

// Registry of every constructed TAdsTable, filled by the constructor and emptied by the
// destructor. SetShowDeleted walks it to refresh tables that are browsing. It is a function-local
// static, so it exists before the first table registers.
std::vector<TAdsTable*>& liveTables() {
  static std::vector<TAdsTable*> tables;
  return tables;
}

// Points at the most recently constructed settings object. A destructor clears it only while it
// still points at that object, so destroying an older object leaves a newer one current.
TAdsSettings*& currentSettings() {
  static TAdsSettings* s = nullptr;
  return s;
}

// Marked noreturn, so callers such as FieldByName need no return statement after calling it.
[[noreturn]] void fail(int code, const QString& text) { throw EngineError(code, text.toStdString()); }

// ttAdsCDX and any value the switch does not list both fall through to CDX. For example, ttAdsVFP
// gives VFP and ttAdsCDX gives CDX.
dbf::TableKind kindOf(TAdsTableType t) {
  switch (t) {
    case ttAdsNTX: return dbf::TableKind::NTX;
    case ttAdsVFP: return dbf::TableKind::VFP;
    case ttAdsCDX: break;
  }
  return dbf::TableKind::CDX;
}


// Converts the path with Qt's file-name encoding, so the engine gets bytes the operating system
// accepts rather than UTF-16 text.
std::string toPath(const QString& s) { return QFile::encodeName(s).toStdString(); }

std::vector<std::string> toPaths(const std::vector<QString>& files) {
  std::vector<std::string> out;
  out.reserve(files.size());
  for (const QString& f : files) out.push_back(toPath(f));
  return out;
}

// How the engine opens a table it rewrites (pack, zap, restructure).
dbf::OpenOptions rewriteOptions(dbf::TableKind kind, dbf::CharType charType) {
  // Only kind, charType and exclusive are set; readOnly and the other options keep their
  // OpenOptions defaults, whereas openEngine also copies the table's readOnly_.
  dbf::OpenOptions opts;
  opts.kind = kind;
  opts.charType = charType;
  opts.exclusive = true;
  return opts;
}

}  // namespace

// ---------------------------------------------------------------------------
// Connection and settings

TAdsConnection::TAdsConnection(QObject* parent) : QObject(parent) {}

TAdsConnection::~TAdsConnection() {
  // Tables are only detached, not closed, so they no longer reach the connection being destroyed.
  for (TAdsTable* t : tables_) t->connection_ = nullptr;
}

void TAdsConnection::SetConnectPath(const QString& path) {
  // Setting the same path does nothing. A new path while connected first disconnects, which closes
  // every table of this connection, so none stays open on files in the old folder.
  if (path == connectPath_) return;
  if (connected_) SetIsConnected(false);
  connectPath_ = path;
}

void TAdsConnection::SetIsConnected(bool on) {
  if (!on) {
    // The loop runs over a copy, so changes to tables_ made during Close (for example by close
    // event handlers) cannot invalidate it.
    auto tables = tables_;
    for (TAdsTable* t : tables) t->Close();
  }
  // Connecting opens nothing; Open marks its connection connected by itself.
  connected_ = on;
}

// Each new settings object becomes the one Current() returns.
TAdsSettings::TAdsSettings(QObject* parent) : QObject(parent) { currentSettings() = this; }

TAdsSettings::~TAdsSettings() {
  if (currentSettings() == this) currentSettings() = nullptr;
}

TAdsSettings* TAdsSettings::Current() {
  if (TAdsSettings* s = currentSettings()) return s;
  // Defaults stand in while no settings object exists; they never take the
  // place of one created later. Kept for the whole run.
  static TAdsSettings* defaults = [] {
    auto* d = new TAdsSettings;
    // The defaults object registers itself through the normal constructor; resetting the pointer
    // here undoes that. Current() therefore keeps returning these defaults only until a real
    // TAdsSettings is constructed.
    currentSettings() = nullptr;
    return d;
  }();
  return defaults;
}

void TAdsSettings::SetShowDeleted(bool on) {
  if (on == showDeleted_) return;
  showDeleted_ = on;
  // Only the current settings object affects tables; changing another one just stores the flag and
  // emits. Tables that are closed or in edit or insert state are skipped and pick the value up on
  // their next Refresh or open.
  if (Current() == this) {
    for (TAdsTable* t : liveTables()) {
      if (t->Active() && t->State() == dsBrowse) t->Refresh();
    }
  }
  emit showDeletedChanged(on);
}

// ---------------------------------------------------------------------------
// The table seen by the cursor and by the indexes: records read into a
// buffer of their own, never the table's current record.

// Pack, zap and restructure replace the Table object: the sources follow
// the owner, so the index set built over them stays valid.
struct TAdsTable::Sources : dbf::CursorSource, dbf::RecordSet {
  // owner is a reference to the table's unique_ptr, and table() dereferences it on each call.
  explicit Sources(std::unique_ptr<dbf::Table>& t) : owner(t) {}
  dbf::Table& table() const { return *owner; }
  uint32_t recordCount() override { return table().recordCount(); }
  uint32_t recordCount() const override { return table().recordCount(); }
  const dbf::RecordSource& loadRecord(uint32_t recno) override { return load(recno); }
  const dbf::RecordSource& record(uint32_t recno) override { return load(recno); }
  const dbf::FieldList& fields() const override { return table().fields(); }
  dbf::CharType charType() const override { return table().charType(); }

  const dbf::RecordSource& load(uint32_t recno) {
    // reads counts every load made for the cursor and indexes; RecordsRead adds it to the grid's
    // own count.
    ++reads;
    // The buffer is resized when the record length differs, which happens after a restructure
    // changes the fields.
    if (buffer.size() != table().recordLength()) buffer.resize(table().recordLength());
    table().readRecord(recno, buffer.data());
    // The returned reference stays valid only until the next load, because each call reuses the
    // same buffer and replaces the same BufferRecord.
    current.emplace(table(), buffer.data(), recno);
    return *current;
  }

  std::unique_ptr<dbf::Table>& owner;
  std::vector<uint8_t> buffer;
  std::optional<dbf::BufferRecord> current;
  uint64_t reads = 0;
};

// ---------------------------------------------------------------------------
// Fields

TField::TField(TAdsTable* table, size_t engineIndex, int position, const QString& name)
    : table_(table), engineIndex_(engineIndex), position_(position), name_(name) {}

// Each accessor looks the definition up by engineIndex_ at call time through EngineFields, which
// throws while the table is closed.
char TField::TypeLetter() const { return table_->EngineFields()[engineIndex_].type; }
int TField::DataType() const { return dbf::fieldTypeCode(table_->EngineFields()[engineIndex_], table_->table_->kind()); }
int TField::Size() const { return static_cast<int>(table_->EngineFields()[engineIndex_].length); }
int TField::Precision() const { return table_->EngineFields()[engineIndex_].decimals; }
bool TField::IsBlob() const { return table_->EngineFields()[engineIndex_].isMemo(); }

// AsInteger, AsFloat and SetAsInteger use this set to call the engine's typed accessors instead of
// parsing the field's text.
bool TField::IsNumeric() const {
  const int code = DataType();
  return code == dbf::FtNumeric || code == dbf::FtInteger || code == dbf::FtDouble || code == dbf::FtCurrency;
}

void TField::SetVisible(bool on) {
  // Hiding a field only flips the flag and tells views the layout changed; the TField stays in
  // fields_ and keeps its position.
  if (visible_ == on) return;
  visible_ = on;
  table_->notify(&TAdsTable::layoutChanged);
}

ByteString TField::AsString() const {
  table_->checkActive();
  // Passing no buffer makes fieldAsString read the table's current record, so unposted edits are
  // included.
  return table_->fieldAsString(engineIndex_, nullptr);
}

void TField::SetAsString(ByteView value) {
  table_->checkEditing();
  dbf::Table& t = *table_->table_;
  const dbf::FieldDef& f = t.fields()[engineIndex_];
  int code = DataType();
  if (code == dbf::FtDate || code == dbf::FtDateTime) {
    QString text = QString::fromLatin1(value.data(), static_cast<qsizetype>(value.size())).trimmed();
    QString digits = text;
    // Separators are stripped only to test for an empty value. For example, "  .  .    " becomes
    // empty, so the field is blanked instead of failing to parse as a date.
    digits.remove(QLatin1Char('.')).remove(QLatin1Char('/')).remove(QLatin1Char('-')).remove(QLatin1Char(' '));
    if (digits.isEmpty()) {
      t.setBlank(engineIndex_);
    } else {
      QDate d = QDate::fromString(text, TAdsSettings::Current()->DateFormat());
      // The text is parsed with the settings' DateFormat first; if that fails, the engine's
      // display parser reads the raw bytes. A Julian day of 0 means neither parser understood the
      // text. DateTime fields are stored with a time of 0.
      int32_t jd = d.isValid() ? dbf::julianFromYmd(d.year(), d.month(), d.day()) : dbf::julianFromDisplay(value);
      if (jd == 0) throw EConvertError(QStringLiteral("'%1' - неверная дата").arg(text).toStdString());
      if (code == dbf::FtDate) t.setDate(engineIndex_, jd);
      else t.setDateTime(engineIndex_, jd, 0);
    }
  } else if (f.type == 'N' || f.type == 'F' || f.type == 'I' || f.type == 'Y' || (f.type == 'B' && !f.isMemo())) {
    // A decimal comma is what a Russian user types.
    ByteString v(value);
    // For example, "12,5" is stored as "12.5".
    std::replace(v.begin(), v.end(), ',', '.');
    t.setString(engineIndex_, v);
  } else {
    t.setString(engineIndex_, value);
  }
  // The state is edit or insert here (checkEditing passed), so notify sets modified_. That makes
  // Close and checkBrowseMode post the record instead of cancelling it.
  table_->notify(&TAdsTable::recordChanged);
}

// Text converts through the table's code page (Dos866 or Win1251, per AdsCharType); SetText
// encodes back through the same page.
QString TField::Text() const { return table_->decode(AsString()); }
void TField::SetText(const QString& value) { SetAsString(table_->encode(value)); }

int64_t TField::AsInteger() const {
  table_->checkActive();
  if (IsNumeric()) return table_->table_->getInt(engineIndex_);
  bool ok = false;
  // Non-numeric fields are parsed from their trimmed text. An empty value returns 0 without error,
  // while text such as "12a" throws EConvertError.
  qlonglong v = QString::fromLatin1(AsString()).trimmed().toLongLong(&ok);
  if (!ok && !AsString().empty()) throw EConvertError(QStringLiteral("'%1' - не целое число").arg(Text()).toStdString());
  return v;
}

void TField::SetAsInteger(int64_t value) {
  table_->checkEditing();
  if (IsNumeric()) {
    table_->table_->setInt(engineIndex_, value);
    table_->notify(&TAdsTable::recordChanged);
  } else {
    SetAsString(std::to_string(value));
  }
}

double TField::AsFloat() const {
  table_->checkActive();
  if (IsNumeric()) return table_->table_->getDouble(engineIndex_);
  // Commas become dots and an empty value gives 0. For example, " 3,5 " gives 3.5.
  QString s = QString::fromLatin1(AsString()).trimmed().replace(QLatin1Char(','), QLatin1Char('.'));
  if (s.isEmpty()) return 0;
  bool ok = false;
  double v = s.toDouble(&ok);
  if (!ok) throw EConvertError(QStringLiteral("'%1' - не число").arg(Text()).toStdString());
  return v;
}

void TField::SetAsFloat(double value) {
  // Unlike SetAsInteger, this does not branch on the field type; every field goes through
  // setDouble.
  table_->checkEditing();
  table_->table_->setDouble(engineIndex_, value);
  table_->notify(&TAdsTable::recordChanged);
}

QDateTime TField::AsDateTime() const {
  table_->checkActive();
  dbf::Table& t = *table_->table_;
  int32_t jd = t.getDate(engineIndex_);
  // A Julian day of 0 is a blank date and yields an invalid QDateTime.
  if (jd == 0) return QDateTime();
  int y, m, d;
  dbf::ymdFromJulian(jd, y, m, d);
  QDateTime dt(QDate(y, m, d), QTime(0, 0));
  // Only DateTime fields add their stored milliseconds to midnight; Date fields stay at 00:00.
  if (DataType() == dbf::FtDateTime) dt = dt.addMSecs(dbf::fieldTimeMs(t, engineIndex_));
  return dt;
}

void TField::SetAsDateTime(const QDateTime& value) {
  table_->checkEditing();
  dbf::Table& t = *table_->table_;
  // An invalid QDateTime blanks the field. A valid one keeps its time of day only for DateTime
  // fields; for Date fields the time is dropped.
  if (!value.isValid()) {
    t.setBlank(engineIndex_);
  } else {
    QDate d = value.date();
    int32_t jd = dbf::julianFromYmd(d.year(), d.month(), d.day());
    if (DataType() == dbf::FtDateTime) t.setDateTime(engineIndex_, jd, value.time().msecsSinceStartOfDay());
    else t.setDate(engineIndex_, jd);
  }
  table_->notify(&TAdsTable::recordChanged);
}

bool TField::AsBoolean() const {
  table_->checkActive();
  return table_->table_->getBool(engineIndex_);
}

void TField::SetAsBoolean(bool value) {
  table_->checkEditing();
  table_->table_->setBool(engineIndex_, value);
  table_->notify(&TAdsTable::recordChanged);
}

ByteString TField::AsBytes() const {
  table_->checkActive();
  // Memo fields return the memo contents; every other field returns its raw stored bytes,
  // unformatted.
  if (IsBlob()) return table_->table_->getMemo(engineIndex_);
  return ByteString(dbf::fieldBytes(*table_->table_, engineIndex_));
}

void TField::SetAsBytes(ByteView value) {
  table_->checkEditing();
  if (IsBlob()) table_->table_->setMemo(engineIndex_, value);
  else table_->table_->setString(engineIndex_, value);
  table_->notify(&TAdsTable::recordChanged);
}

bool TField::IsNull() const {
  table_->checkActive();
  return table_->table_->isBlank(engineIndex_);
}

void TField::Clear() {
  table_->checkEditing();
  table_->table_->setBlank(engineIndex_);
  table_->notify(&TAdsTable::recordChanged);
}

// ---------------------------------------------------------------------------
// Index files and definitions

int TIndexFiles::IndexOf(const QString& path) const {
  // Paths are compared exactly and case-sensitively as registered, so two spellings of the same
  // file count as two entries.
  for (size_t i = 0; i < paths_.size(); ++i) {
    if (paths_[i] == path) return static_cast<int>(i);
  }
  return -1;
}

void TIndexFiles::Add(const QString& path) {
  // While the table is open the file is opened before it is recorded, so a file that fails to open
  // is not added. While the table is closed the path is only recorded, and openEngine opens it
  // later.
  if (table_->Active()) table_->indexes_->open(toPath(path));
  paths_.push_back(path);
}

void TIndexFiles::Delete(int i) {
  // at() throws for an index out of range before anything changes.
  QString path = paths_.at(static_cast<size_t>(i));
  paths_.erase(paths_.begin() + i);
  if (table_->Active()) {
    dbf::IndexFile* f = table_->indexes_->findFile(toPath(path));
    // When the current order is a tag of the file being closed, the table first leaves that order
    // through SetIndexName, so the cursor does not keep a tag whose file is about to be closed.
    if (f && table_->indexes_->order()) {
      for (size_t k = 0; k < f->tagCount(); ++k) {
        if (&f->tag(k) == table_->indexes_->order()) table_->SetIndexName(QString());
      }
    }
    table_->indexes_->close(toPath(path));
  }
}

void TIndexFiles::Clear() {
  while (!paths_.empty()) Delete(Count() - 1);
}

int TIndexDefs::IndexOf(const QString& name) const {
  for (size_t i = 0; i < items_.size(); ++i) {
    // Tag names match case-insensitively, unlike index file paths.
    if (items_[i].Name.compare(name, Qt::CaseInsensitive) == 0) return static_cast<int>(i);
  }
  return -1;
}

void TIndexDefs::Update() {
  // The list is a snapshot rebuilt from the engine on each call, and it stays empty while the
  // table is closed. Options combine the unique and descending bits; for example, a unique
  // ascending tag gives ixUnique.
  items_.clear();
  if (!table_->Active()) return;
  for (const dbf::TagRef& ref : table_->indexes_->tags()) {
    const dbf::TagInfo& info = ref.tag->info();
    TIndexDef d;
    d.Name = QString::fromStdString(info.name);
    d.Expression = info.expression;
    d.Fields = info.expression;
    d.Condition = info.condition;
    d.Options = (info.unique ? ixUnique : 0) | (info.descending ? ixDescending : 0);
    d.FileName = QFile::decodeName(QByteArray::fromStdString(ref.file->path()));
    items_.push_back(std::move(d));
  }
}

// ---------------------------------------------------------------------------
// The table

TAdsTable::TAdsTable(QObject* parent) : QObject(parent) {
  // The index collections reach the engine through these back pointers, so they are set before the
  // table is used or registered.
  indexFiles_.table_ = this;
  indexDefs_.table_ = this;
  liveTables().push_back(this);
}

TAdsTable::~TAdsTable() {
  // The handlers belong to a window that may be half destroyed by now.
  BeforeOpen = AfterOpen = BeforeClose = AfterClose = AfterInsert = AfterPost = AfterDelete = AfterScroll = nullptr;
  // Blocking Qt signals keeps Close from emitting to receivers. Close errors are swallowed because
  // a destructor must not throw.
  blockSignals(true);
  try {
    Close();
  } catch (...) {
  }
  // The table then leaves its connection's list and the live registry, so neither keeps a pointer
  // to it.
  SetAdsConnection(nullptr);
  auto& all = liveTables();
  all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

void TAdsTable::SetAdsConnection(TAdsConnection* c) {
  // The table moves from the old connection's list to the new one, and nullptr only detaches it.
  // Assigning the same connection removes the entry and adds it again, leaving exactly one.
  if (connection_) {
    auto& v = connection_->tables_;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
  }
  connection_ = c;
  if (c) c->tables_.push_back(this);
}

QString TAdsTable::FullPath() const {
  // An absolute table name is used as is. Otherwise the folder is DatabaseName, then the
  // connection path, then none, in which case the bare name stays relative to the working
  // directory. For example, "data/" plus "t.dbf" gives "data/t.dbf", and "data" gives the same
  // path.
  if (QFileInfo(tableName_).isAbsolute()) return tableName_;
  QString folder = !databaseName_.isEmpty() ? databaseName_ : (connection_ ? connection_->ConnectPath() : QString());
  if (folder.isEmpty()) return tableName_;
  if (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\'))) return folder + tableName_;
  return folder + QLatin1Char('/') + tableName_;
}

void TAdsTable::SetExclusive(bool on) {
  // openEngine reads exclusive_ and readOnly_ only when it opens the table, so both can change
  // only while the table is closed.
  if (Active()) fail(dbf::ErrState, QStringLiteral("Режим монопольного доступа меняется только у закрытой таблицы"));
  exclusive_ = on;
}

void TAdsTable::SetReadOnly(bool on) {
  if (Active()) fail(dbf::ErrState, QStringLiteral("Режим только для чтения меняется только у закрытой таблицы"));
  readOnly_ = on;
}

// Being open is defined by the engine Table existing, not by state_.
bool TAdsTable::Active() const { return table_ != nullptr; }

void TAdsTable::SetActive(bool on) {
  if (on) Open();
  else Close();
}

dbf::CharType TAdsTable::engineCharType() const {
  // The same AdsCharType setting chooses both the engine's character type and, in decode and
  // encode, the Qt code page, so the two always agree.
  return AdsTableOptions.AdsCharType == OEM ? dbf::CharType::OEM : dbf::CharType::ANSI;
}

QString TAdsTable::decode(ByteView bytes) const {
  return QBytesToString(bytes, AdsTableOptions.AdsCharType == OEM ? QCodePage::Dos866 : QCodePage::Win1251);
}

ByteString TAdsTable::encode(const QString& text) const {
  return QStringToBytes(text, AdsTableOptions.AdsCharType == OEM ? QCodePage::Dos866 : QCodePage::Win1251);
}

void TAdsTable::fire(const Event& e) {
  // Event handlers are optional; an empty function is skipped.
  if (e) e(this);
}

void TAdsTable::notify(void (TAdsTable::*sig)()) {
  // modified_ is set even while controls are disabled; only the signal is suppressed.
  // EnableControls then sends a single dataSetChanged when the count returns to zero.
  if (sig == &TAdsTable::recordChanged && (state_ == dsEdit || state_ == dsInsert)) modified_ = true;
  if (disableCount_ == 0) emit(this->*sig)();
}

void TAdsTable::checkActive() const {
  if (!table_) fail(dbf::ErrState, QStringLiteral("Таблица не открыта"));
}

void TAdsTable::checkEditing() const {
  checkActive();
  if (state_ != dsEdit && state_ != dsInsert)
    fail(dbf::ErrState, QStringLiteral("Таблица не в режиме редактирования"));
}

// The steps run in order: Table, Sources over table_, IndexSet over the sources, the observer that
// keeps index keys following writes, the structural and registered index files, then the Cursor.
// In lenient mode the filter and order are skipped, and rewriteFiles applies them afterwards with
// its own fallbacks. Any failure tears down the partial state and rethrows the original exception.
void TAdsTable::openEngine(bool lenient) {
  const QString path = FullPath();
  dbf::OpenOptions opts;
  opts.kind = kindOf(tableType_);
  opts.charType = engineCharType();
  opts.exclusive = exclusive_;
  opts.readOnly = readOnly_;
  try {
    table_ = dbf::Table::open(toPath(path), opts);
    sources_ = std::make_unique<Sources>(table_);
    indexes_ = std::make_unique<dbf::IndexSet>(*sources_);
    indexes_->useTableMode(*table_);
    table_->addObserver(indexes_.get());
    indexWarning_.clear();
    if (table_->kind() != dbf::TableKind::NTX && (table_->header().flags & 0x01)) {
      std::string warning;
      // Only non-NTX tables whose header flag is set get a structural index. A problem opening it
      // comes back as warning text in indexWarning_, not as an exception.
      indexes_->openStructural(toPath(path), &warning);
      indexWarning_ = QString::fromStdString(warning);
    }
    for (const QString& f : indexFiles_.paths_) {
      // A registered file that is the structural one is open already.
      if (!indexes_->findFile(toPath(f))) indexes_->open(toPath(f));
    }
    cursor_ = std::make_unique<dbf::Cursor>(*sources_);
    cursor_->setShowDeleted(TAdsSettings::Current()->ShowDeleted());
    if (!lenient) {
      if (filtered_ && !filter_.empty()) cursor_->setFilter(filter_);
      if (!indexName_.isEmpty()) {
        // An order whose tag was in a structural index left closed falls
        // back to record order rather than keeping the table shut.
        if (!indexWarning_.isEmpty() && !indexes_->findTag(indexName_.toStdString())) indexName_.clear();
        else cursor_->setOrder(indexes_->setOrder(indexName_.toStdString()));
      }
    }
  } catch (...) {
    try {
      closeEngine();
    } catch (...) {
    }
    throw;
  }
}

void TAdsTable::closeEngine() {
  // Teardown runs in reverse order: the cursor goes first, and the observer is removed before the
  // IndexSet is destroyed, so the table holds no dangling observer. The sources go last, after the
  // table they read.
  cursor_.reset();
  if (table_ && indexes_) table_->removeObserver(indexes_.get());
  indexes_.reset();
  std::exception_ptr failure;
  if (table_) {
    try {
      table_->close();
    } catch (...) {
      // The file is released either way; the caller hears of the failure.
      failure = std::current_exception();
    }
  }
  table_.reset();
  sources_.reset();
  // A close failure is rethrown only after every member has been reset, so the table is always
  // left fully closed.
  if (failure) std::rethrow_exception(failure);
}

void TAdsTable::Open() {
  if (Active()) return;
  // If openEngine throws, the table stays inactive and AfterOpen is not fired, although BeforeOpen
  // already ran.
  fire(BeforeOpen);
  openEngine();
  if (connection_) connection_->connected_ = true;
  state_ = dsBrowse;
  rowBufRecno_ = 0;
  rebuildFields();
  // The table lands on the first record of the view with bof set; eof is set only when the view is
  // empty. AfterScroll fires only when there is a record.
  uint32_t r = cursor_->first();
  recno_ = r;
  bof_ = true;
  eof_ = r == 0;
  if (r) table_->goTo(r);
  notify(&TAdsTable::layoutChanged);
  notify(&TAdsTable::dataSetChanged);
  fire(AfterOpen);
  if (r) fire(AfterScroll);
}

void TAdsTable::Close() {
  if (!Active()) return;
  fire(BeforeClose);
  if (state_ == dsEdit || state_ == dsInsert) {
    // Closing keeps a changed record rather than dropping the user's typing.
    try {
      // A failed post falls back to cancel, and that error is swallowed, so closing always
      // proceeds.
      if (modified_) table_->post();
      else table_->cancel();
    } catch (...) {
      try {
        table_->cancel();
      } catch (...) {
      }
    }
  }
  std::exception_ptr failure;
  try {
    closeEngine();
  } catch (...) {
    failure = std::current_exception();
  }
  // Fields, state and flags are reset and AfterClose fires even when the engine close failed; that
  // failure is rethrown at the end.
  fields_.clear();
  fieldDefs_.clear();
  state_ = dsInactive;
  recno_ = 0;
  bof_ = eof_ = true;
  notify(&TAdsTable::layoutChanged);
  notify(&TAdsTable::dataSetChanged);
  fire(AfterClose);
  if (failure) std::rethrow_exception(failure);
}

void TAdsTable::rebuildFields() {
  fields_.clear();
  fieldDefs_.clear();
  int pos = 0;
  // Only the fields the engine reports as visible get a TField. pos counts visible fields, while
  // engineIndex keeps the engine's own index. For example, visible engine indexes {0,1,3} get
  // positions 0, 1 and 2.
  for (size_t idx : table_->visibleFields()) {
    const dbf::FieldDef& f = table_->fields()[idx];
    // Names are bytes in the table's code page, like its text.
    QString name = decode(ByteView(f.name.c_str()));
    fields_.push_back(std::unique_ptr<TField>(new TField(this, idx, pos++, name)));
    TFieldDef d;
    d.Name = name;
    d.Type = f.type;
    d.DataType = dbf::fieldTypeCode(f, table_->kind());
    d.Size = static_cast<int>(f.length);
    d.Precision = f.decimals;
    fieldDefs_.push_back(d);
  }
}

const dbf::FieldList& TAdsTable::EngineFields() const {
  checkActive();
  return table_->fields();
}

TField* TAdsTable::Fields(int i) const {
  // i is a zero-based position among visible fields; any other value throws ErrNoField.
  if (i < 0 || i >= FieldCount()) fail(dbf::ErrNoField, QStringLiteral("Нет поля с номером %1").arg(i));
  return fields_[static_cast<size_t>(i)].get();
}

TField* TAdsTable::FindField(const QString& name) const {
  // Returns null while closed. The encode/decode round trip rejects names the code page cannot
  // hold, and the search runs over fields_, so a field the engine hides is never returned.
  if (!table_ || fields_.empty()) return nullptr;
  // Matched as the engine matches names, on the table's bytes. A text with a
  // character the code page lacks names no field (it would come back as '?').
  const ByteString bytes = encode(name);
  if (decode(bytes) != name) return nullptr;
  const int idx = table_->fieldIndex(bytes);
  for (const auto& f : fields_)
    if (idx >= 0 && f->engineIndex_ == size_t(idx)) return f.get();
  return nullptr;
}

TField* TAdsTable::FieldByName(const QString& name) const {
  if (TField* f = FindField(name)) return f;
  fail(dbf::ErrNoField, QStringLiteral("Поле '%1' не найдено").arg(name));
}

// ---- Navigation -----------------------------------------------------------

void TAdsTable::checkBrowseMode() {
  // Every navigation and structural call starts here. Leaving edit or insert posts if something
  // changed (running the BeforePost handlers) and cancels otherwise.
  checkActive();
  if (state_ == dsEdit || state_ == dsInsert) {
    if (modified_) Post();
    else Cancel();
  }
}

void TAdsTable::setCurrent(uint32_t recno, bool fireScroll) {
  // Record number 0 means there is no record, and the table is not moved. scrolled is always
  // emitted, while AfterScroll fires only on request.
  recno_ = recno;
  if (recno) table_->goTo(recno);
  notify(&TAdsTable::scrolled);
  if (fireScroll) fire(AfterScroll);
}

void TAdsTable::First() {
  checkBrowseMode();
  // An empty view gives r == 0, which sets eof and leaves no current record.
  uint32_t r = cursor_->first();
  bof_ = true;
  eof_ = r == 0;
  setCurrent(r);
}

void TAdsTable::Last() {
  checkBrowseMode();
  // This mirrors First: eof is always set, and bof is set only when the view is empty.
  uint32_t r = cursor_->last();
  eof_ = true;
  bof_ = r == 0;
  setCurrent(r);
}

void TAdsTable::Next() { step(true); }

void TAdsTable::Prior() { step(false); }

// One record forward or back; at either end the flag of that end is set and
// the cursor stays on the current record.
void TAdsTable::step(bool forward) {
  checkBrowseMode();
  bool& atEnd = forward ? eof_ : bof_;
  // With no current record there is nowhere to step from, so only the flag of that end is set.
  if (recno_ == 0) {
    atEnd = true;
    return;
  }
  // The cursor may sit on a different record than recno_, so it is moved back before stepping and
  // each step is relative to the record shown.
  if (cursor_->recno() != recno_) cursor_->gotoRecord(recno_);
  uint32_t r = forward ? cursor_->next() : cursor_->prior();
  if (r == 0) {
    atEnd = true;
    // The cursor returns to recno_ because a failed next or prior may have left it elsewhere.
    cursor_->gotoRecord(recno_);
    return;
  }
  // Any successful step clears both end flags.
  bof_ = eof_ = false;
  setCurrent(r);
}

int TAdsTable::MoveBy(int distance) {
  int moved = 0;
  // Only steps that landed on a record are counted, and the loop stops once the end flag is set.
  // For example, asking for 3 from the second-to-last record moves once, sets eof on the next try
  // and returns 1. Negative distances give negative counts.
  while (distance > 0 && !eof_) {
    Next();
    if (!eof_) ++moved;
    --distance;
  }
  while (distance < 0 && !bof_) {
    Prior();
    if (!bof_) --moved;
    ++distance;
  }
  return moved;
}

bool TAdsTable::IsEmpty() {
  checkActive();
  // A table in insert state is never reported empty; otherwise the view is empty when its first
  // row has no record.
  return state_ != dsInsert && cursor_->recordAtRow(0) == 0;
}

int TAdsTable::RecNo() {
  checkActive();
  if (state_ == dsInsert) return 0;
  // With an index order the number is the 1-based row in the view; without one it is the physical
  // record number. For example, record 17 on the third row of the order gives 3.
  if (cursor_->order()) return recno_ ? static_cast<int>(currentRowOf(recno_) + 1) : 0;
  return static_cast<int>(recno_);
}

void TAdsTable::SetRecNo(int n) {
  checkBrowseMode();
  if (cursor_->order()) {
    // With an order, n is a 1-based row. Without one, n is a physical record number that must also
    // be in the view, because gotoRecord rejects records the filter or deleted setting hides.
    uint32_t r = n > 0 ? cursor_->recordAtRow(static_cast<uint64_t>(n - 1)) : 0;
    if (r == 0) fail(dbf::ErrRecord, QStringLiteral("Нет записи с номером %1").arg(n));
    cursor_->gotoRecord(r);
    bof_ = eof_ = false;
    setCurrent(r);
    return;
  }
  if (n < 1 || static_cast<uint32_t>(n) > table_->recordCount() || !cursor_->gotoRecord(static_cast<uint32_t>(n)))
    fail(dbf::ErrRecord, QStringLiteral("Нет записи с номером %1").arg(n));
  bof_ = eof_ = false;
  setCurrent(static_cast<uint32_t>(n));
}

int TAdsTable::RecordCount() {
  checkActive();
  // Whether the count respects the filter depends on AdsFilterOptions.
  bool respect = AdsTableOptions.AdsFilterOptions == RESPECT_WHEN_COUNTING;
  return static_cast<int>(cursor_->count(respect));
}

// ---- Editing --------------------------------------------------------------

void TAdsTable::Edit() {
  checkActive();
  if (state_ == dsEdit || state_ == dsInsert) return;
  // Editing with no current record, as in an empty view, starts an insert instead.
  if (recno_ == 0) {
    Insert();
    return;
  }
  if (readOnly_ || table_->isReadOnly()) fail(dbf::ErrAccess, QStringLiteral("Таблица открыта только для чтения"));
  // The record stays locked until it is posted or cancelled: another program
  // that edits it meanwhile is refused instead of having its change
  // overwritten (or overwriting ours) without a word. Refused here, nothing
  // has changed.
  table_->lockRecord(recno_);
  try {
    table_->goTo(recno_);
  } catch (...) {
    table_->unlockRecord();
    throw;
  }
  // The record as read under the lock is the one shown: the grid repaints on
  // the change of state (a data-aware editor that is being typed into is
  // not reloaded).
  rowBufRecno_ = 0;
  state_ = dsEdit;
  modified_ = false;
  // posted_ is reset here; Post sets it to the record it wrote.
  posted_ = 0;
  notify(&TAdsTable::stateChanged);
}

void TAdsTable::Insert() {
  checkBrowseMode();
  if (readOnly_ || table_->isReadOnly()) fail(dbf::ErrAccess, QStringLiteral("Таблица открыта только для чтения"));
  // insertReturn_ remembers where to go back to on cancel, or when the new record turns out to be
  // outside the view.
  insertReturn_ = recno_;
  table_->appendBlank();
  state_ = dsInsert;
  modified_ = false;
  posted_ = 0;
  // recno_ 0 stands for the new row, which CurrentRow places after the last row until it is
  // posted.
  recno_ = 0;
  bof_ = eof_ = false;
  notify(&TAdsTable::dataSetChanged);
  notify(&TAdsTable::stateChanged);
  fire(AfterInsert);
}

void TAdsTable::Append() { Insert(); }

void TAdsTable::Post() {
  checkActive();
  if (state_ == dsEdit || state_ == dsInsert) {
    // The handlers run only in edit or insert. A handler that throws aborts the post and leaves
    // the state unchanged.
    const auto handlers = beforePost_;  // a handler may remove itself
    for (const auto& h : handlers) h.second();
  }
  if (state_ == dsEdit) {
    // The record is written only if the engine reports a change, and the lock is released either
    // way.
    if (table_->isModified()) table_->post();
    table_->unlockRecord();
    state_ = dsBrowse;
    posted_ = recno_;
    rowBufRecno_ = 0;
    const int64_t row = cursor_->currentRow();
    std::string viewFailure;
    try {
      // Changed key or filter values can move the record or hide it. A hidden record is replaced
      // by the one now on the row it occupied.
      cursor_->refresh();
      if (!cursor_->gotoRecord(recno_)) repositionNear(row);
    } catch (const std::exception& e) {
      viewFailure = dropFailingFilter(e);
    }
    notify(&TAdsTable::dataSetChanged);
    notify(&TAdsTable::stateChanged);
    fire(AfterPost);
    // A filter failure is thrown only after the state and events are settled, so the caller sees a
    // consistent browsing table.
    if (!viewFailure.empty()) throw dbf::EngineError(dbf::ErrExprEval, viewFailure);
  } else if (state_ == dsInsert) {
    table_->post();
    uint32_t added = table_->recordNumber();
    // A record number of 0 after an append is taken to mean the new record is the last one.
    if (added == 0) added = table_->recordCount();
    state_ = dsBrowse;
    posted_ = added;
    rowBufRecno_ = 0;
    std::string viewFailure;
    try {
      cursor_->refresh();
      if (cursor_->gotoRecord(added)) {
        recno_ = added;
        table_->goTo(added);
      } else {
        // When the filter hides the new record, the table returns to the record current before
        // Insert, or failing that to the first row.
        recno_ = insertReturn_;
        if (!recno_ || !cursor_->gotoRecord(recno_)) repositionNear(0);
      }
    } catch (const std::exception& e) {
      recno_ = added;
      viewFailure = dropFailingFilter(e);
    }
    bof_ = eof_ = false;
    notify(&TAdsTable::dataSetChanged);
    notify(&TAdsTable::stateChanged);
    fire(AfterPost);
    if (!viewFailure.empty()) throw dbf::EngineError(dbf::ErrExprEval, viewFailure);
  }
}

std::string TAdsTable::dropFailingFilter(const std::exception& e) {
  // The record is written; only the view cannot say whether it still
  // belongs to it. A filter that cannot be evaluated on a record of the
  // table is no filter: the table is shown whole again rather than with
  // records silently missing, and the caller learns why.
  std::string why = e.what();
  // The engine's own text is preferred over what(). filtered_ is cleared but filter_ keeps its
  // text, so SetFiltered(true) applies it again. Errors while rebuilding the view are swallowed so
  // that the message still reaches the caller.
  if (const auto* ee = dynamic_cast<const dbf::EngineError*>(&e)) why = ee->text();
  filtered_ = false;
  try {
    cursor_->clearFilter();
    cursor_->refresh();
    if (!recno_ || !cursor_->gotoRecord(recno_)) repositionNear(0);
    else table_->goTo(recno_);
  } catch (...) {
  }
  return "Запись сохранена, но условие фильтра для нее не вычисляется (" + why + "). Фильтр снят.";
}

int TAdsTable::AddBeforePost(std::function<void()> handler) {
  // Ids start at 1 and only increase, so an id is never reused. Removing an unknown id does
  // nothing.
  beforePost_.emplace_back(++nextBeforePost_, std::move(handler));
  return nextBeforePost_;
}

void TAdsTable::RemoveBeforePost(int id) {
  std::erase_if(beforePost_, [id](const auto& h) { return h.first == id; });
}

void TAdsTable::Cancel() {
  checkActive();
  if (state_ != dsEdit && state_ != dsInsert) return;
  const bool inserting = state_ == dsInsert;
  // The lock is released before the engine discards the changes.
  table_->unlockRecord();
  table_->cancel();
  state_ = dsBrowse;
  posted_ = 0;
  if (inserting) {
    // A cancelled insert returns to the record it started from, or to the first row if that record
    // is gone from the view.
    recno_ = insertReturn_;
    if (recno_ && cursor_->gotoRecord(recno_)) table_->goTo(recno_);
    else repositionNear(0);
    eof_ = recno_ == 0;
    bof_ = recno_ == 0;
    notify(&TAdsTable::dataSetChanged);
  } else if (recno_) {
    // A cancelled edit reloads the stored record. The state is already browse, so this
    // recordChanged does not set modified_.
    table_->goTo(recno_);
    notify(&TAdsTable::recordChanged);
  }
  notify(&TAdsTable::stateChanged);
}

void TAdsTable::repositionNear(int64_t row) {
  if (row < 0) row = 0;
  // A negative row is clamped to 0, and a row past the end falls back to the last record; an empty
  // view leaves no record with both flags set. For example, after the last of 5 rows (row 4) is
  // deleted, row 4 is empty and last() picks the new row 3.
  uint32_t r = cursor_->recordAtRow(static_cast<uint64_t>(row));
  if (r == 0) r = cursor_->last();
  if (r) {
    cursor_->gotoRecord(r);
    table_->goTo(r);
  }
  recno_ = r;
  eof_ = r == 0;
  bof_ = r == 0;
}

void TAdsTable::Delete() {
  checkActive();
  // Deleting a record that is still being inserted just discards it. An edit is cancelled first,
  // so the stored record is the one deleted.
  if (state_ == dsInsert) {
    Cancel();
    return;
  }
  if (state_ == dsEdit) Cancel();
  if (recno_ == 0) fail(dbf::ErrRecord, QStringLiteral("Нет текущей записи для удаления"));
  if (readOnly_ || table_->isReadOnly()) fail(dbf::ErrAccess, QStringLiteral("Таблица открыта только для чтения"));
  // The row is captured before deleting so the view can stay at the same position.
  const int64_t row = cursor_->currentRow();
  table_->deleteCurrent();
  rowBufRecno_ = 0;
  cursor_->refresh();
  // A record the view now hides leaves the cursor on the one after it.
  if (!cursor_->gotoRecord(recno_)) repositionNear(row);
  notify(&TAdsTable::dataSetChanged);
  // Only AfterDelete fires; no event runs before the deletion.
  fire(AfterDelete);
}

void TAdsTable::Refresh() {
  checkBrowseMode();
  // The row is saved first, so if the record vanished after the reread, the one now on that row
  // takes its place.
  const int64_t row = recno_ ? cursor_->currentRow() : 0;
  table_->refresh();
  // The character type and show-deleted settings are applied again, so changes to AdsTableOptions
  // or the settings take effect here.
  table_->setCharType(engineCharType());
  cursor_->setShowDeleted(TAdsSettings::Current()->ShowDeleted());
  rowBufRecno_ = 0;
  cursor_->refresh();
  if (!recno_ || !cursor_->gotoRecord(recno_)) {
    repositionNear(row);
  } else {
    table_->goTo(recno_);
  }
  notify(&TAdsTable::dataSetChanged);
}

// ---- Bookmarks and controls ----------------------------------------------

TBookmark TAdsTable::GetBookmark() const { return state_ == dsInsert ? 0 : recno_; }

void TAdsTable::GotoBookmark(TBookmark b) {
  checkBrowseMode();
  // The record must exist in the file and also be in the current view.
  if (b == 0 || b > table_->recordCount() || !cursor_->gotoRecord(b))
    fail(dbf::ErrRecord, QStringLiteral("Закладка указывает на запись, которой нет"));
  bof_ = eof_ = false;
  setCurrent(b);
}

bool TAdsTable::BookmarkValid(TBookmark b) {
  // Unlike GotoBookmark, this never throws; a record outside the view is simply invalid.
  if (!Active() || b == 0 || b > table_->recordCount()) return false;
  return cursor_->rowOfRecord(b) >= 0;
}

// Calls nest, and each DisableControls needs a matching EnableControls.
void TAdsTable::DisableControls() { ++disableCount_; }

void TAdsTable::EnableControls() {
  if (disableCount_ > 0 && --disableCount_ == 0) emit dataSetChanged();
}

// ---- Filter and indexes ---------------------------------------------------

void TAdsTable::SetFilter(const ByteString& text) {
  // The text is stored even while the table is closed or unfiltered, and openEngine or SetFiltered
  // applies it later. If the new text fails to compile, filter_ gets the old text back and the
  // exception propagates.
  if (text == filter_) return;
  ByteString old = filter_;
  filter_ = text;
  if (Active() && filtered_) {
    checkBrowseMode();
    try {
      cursor_->setFilter(filter_);
    } catch (...) {
      filter_ = old;
      throw;
    }
    First();
    notify(&TAdsTable::dataSetChanged);
  }
}

void TAdsTable::SetFiltered(bool on) {
  if (on == filtered_) return;
  if (Active()) {
    checkBrowseMode();
    if (on) cursor_->setFilter(filter_);
    else cursor_->clearFilter();
    // filtered_ changes only after setFilter succeeds, so a filter that fails to compile leaves it
    // unchanged.
    filtered_ = on;
    First();
    notify(&TAdsTable::dataSetChanged);
  } else {
    filtered_ = on;
  }
}

void TAdsTable::SetIndexName(const QString& name) {
  if (!Active()) {
    // While closed, the name is only stored, and openEngine applies it.
    indexName_ = name;
    return;
  }
  checkBrowseMode();
  // An unknown name throws here, before indexName_ changes.
  dbf::IndexTag* tag = indexes_->setOrder(name.toStdString());
  indexName_ = name;
  cursor_->setOrder(tag);
  if (!recno_ || !cursor_->gotoRecord(recno_)) repositionNear(0);
  else table_->goTo(recno_);
  notify(&TAdsTable::dataSetChanged);
}

QString TAdsTable::resolveIndexPath(const QString& name, const char* ext) const {
  QString path = name;
  // A missing extension is added, and relative names resolve against the table's folder. For
  // example, "byname" with ".ntx" becomes "<table folder>/byname.ntx".
  if (QFileInfo(path).suffix().isEmpty()) path += QLatin1String(ext);
  if (QFileInfo(path).isAbsolute()) return path;
  return QFileInfo(FullPath()).absolutePath() + QLatin1Char('/') + path;
}

void TAdsTable::AddIndex(const QString& name, const ByteString& expression, int options, const QString& compoundFile) {
  checkBrowseMode();
  ByteString expr = expression;
  // Semicolons become plus signs, so "A;B" is indexed as "A+B". Every index is created without a
  // condition.
  std::replace(expr.begin(), expr.end(), ';', '+');
  const bool unique = options & ixUnique;
  const bool descending = options & ixDescending;
  const QString structural = QFileInfo(FullPath()).absolutePath() + QLatin1Char('/') +
                             QFileInfo(FullPath()).completeBaseName() + QStringLiteral(".cdx");
  QString file;
  // NTX tables get one file per index, named after the index. Other kinds get a tag in a compound
  // file, which defaults to the table's own "<folder>/<base>.cdx".
  if (table_->kind() == dbf::TableKind::NTX) {
    file = resolveIndexPath(name, ".ntx");
    indexes_->createNtx(toPath(file), expr, ByteString(), unique, descending);
  } else {
    file = compoundFile.isEmpty() ? structural : resolveIndexPath(compoundFile, ".cdx");
    indexes_->createCdxTag(toPath(file), name.toStdString(), expr, ByteString(), unique, descending);
  }
  // The table's own compound file opens with the table by its header flag;
  // any other file is one of the table's index files from now on.
  const QString stem = structural.chopped(4);
  const QString made = QFileInfo(file).absoluteFilePath();
  // Three spellings of the extension are recognized. For example, with the structural file
  // "d/t.cdx" the stem is "d/t", and "d/t.CDX" also counts as the table's own file.
  const bool own = made == stem + QStringLiteral(".cdx") || made == stem + QStringLiteral(".CDX") ||
                   made == stem + QStringLiteral(".Cdx");
  // The file is registered only once, however many tags are added to it.
  if (!own && indexFiles_.IndexOf(file) < 0) indexFiles_.paths_.push_back(file);
  if (cursor_->order()) cursor_->refresh();
}

void TAdsTable::Reindex() {
  checkBrowseMode();
  // Every open index is rebuilt, and then the view is repositioned on the same record if it is
  // still there.
  indexes_->reindex();
  cursor_->refresh();
  if (!recno_ || !cursor_->gotoRecord(recno_)) repositionNear(0);
  notify(&TAdsTable::dataSetChanged);
}

// ---- Direct engine operations ---------------------------------------------

bool TAdsTable::AdsIsRecordDeleted() {
  checkActive();
  // With no current record the answer is false rather than an error.
  if (recno_ == 0) return false;
  return table_->isDeletedRecord(recno_);
}

void TAdsTable::AdsRecallRecord() {
  checkActive();
  if (recno_ == 0) fail(dbf::ErrRecord, QStringLiteral("Нет текущей записи"));
  if (state_ == dsEdit) Cancel();
  table_->goTo(recno_);
  // The recall acts on the record at recno_. The grid cache is cleared so the row repaints without
  // its deletion mark.
  table_->recallCurrent();
  rowBufRecno_ = 0;
  notify(&TAdsTable::recordChanged);
}

QString TAdsTable::AdsGetFieldName(int fieldNumber) const {
  // The number is 1-based here, while Fields takes 0-based positions.
  return Fields(fieldNumber - 1)->FieldName();
}

int TAdsTable::AdsGetFieldType(const QString& name) const { return FieldByName(name)->DataType(); }

QString TAdsTable::AdsGetDate(const QString& name) const {
  TField* f = FieldByName(name);
  ByteView raw = dbf::fieldBytes(*table_, f->engineIndex_);
  if (raw.size() < 8) return QString();
  QString s = QString::fromLatin1(raw.data(), 8);
  if (s.trimmed().isEmpty()) return QString();
  // The first 8 stored bytes are reordered regardless of DateFormat. For example, "12345678"
  // becomes "78/56/1234". A short or blank field gives an empty string.
  return s.mid(6, 2) + QLatin1Char('/') + s.mid(4, 2) + QLatin1Char('/') + s.left(4);
}

ByteString TAdsTable::AdsGetIndexExpr(const QString& tagName) {
  checkActive();
  dbf::IndexTag* tag = indexes_->findTag(tagName.toStdString());
  // Only tags in files that are currently open can be found.
  if (!tag) fail(dbf::ErrIndexTag, QStringLiteral("Индекс '%1' не открыт").arg(tagName));
  return tag->keyExpression();
}

void TAdsTable::AdsCopyTable(const QString& path) {
  checkBrowseMode();
  // Flushing first makes the copied files include writes still held by the engine; checkBrowseMode
  // has already posted any edit.
  table_->flush();
  dbf::copyTable(table_->path(), toPath(path));
}

void TAdsTable::AdsCopyTableStructure(const QString& path) {
  checkActive();
  dbf::copyStructure(*table_, toPath(path));
}

void TAdsTable::AdsCopyTableContents(TAdsTable* target) {
  checkBrowseMode();
  if (!target || !target->Active()) fail(dbf::ErrState, QStringLiteral("Таблица, в которую копируются записи, не открыта"));
  target->checkBrowseMode();
  dbf::RecordFilter filter;
  std::shared_ptr<dbf::Expression> expr;
  // Records are filtered only under RESPECT_WHEN_COUNTING, and then only by the active filter and,
  // when ShowDeleted is off, by the deletion flag. With no filter the engine copies every record.
  if (AdsTableOptions.AdsFilterOptions == RESPECT_WHEN_COUNTING) {
    if (filtered_ && !filter_.empty())
      expr = std::make_shared<dbf::Expression>(dbf::Expression::compile(filter_, table_->fields(), table_->charType()));
    const bool showDeleted = TAdsSettings::Current()->ShowDeleted();
    if (expr || !showDeleted) {
      filter = [expr, showDeleted](const dbf::RecordSource& rec) {
        if (!showDeleted && rec.isDeleted()) return false;
        return !expr || expr->matches(rec);
      };
    }
  }
  dbf::copyContents(*table_, *target->table_, filter);
  // The target is refreshed so its view shows the new records.
  target->Refresh();
}

void TAdsTable::requireExclusive(const char* what) {
  checkBrowseMode();
  // Exclusive access comes only from SetExclusive before Open; this call cannot obtain it on an
  // open table.
  if (!table_->isExclusive())
    fail(dbf::ErrState, QStringLiteral("%1: таблица должна быть открыта в монопольном режиме").arg(QString::fromUtf8(what)));
}

void TAdsTable::afterRewrite() {
  // The fields and records changed under the view: rebuild it with the same
  // filter and order where they still compile.
  rowBufRecno_ = 0;
  cursor_ = std::make_unique<dbf::Cursor>(*sources_);
  cursor_->setShowDeleted(TAdsSettings::Current()->ShowDeleted());
  try {
    // A filter or order that no longer compiles after the rewrite is dropped (filtered_ false,
    // indexName_ cleared) instead of keeping the table shut.
    if (filtered_ && !filter_.empty()) cursor_->setFilter(filter_);
  } catch (const EngineError&) {
    filtered_ = false;
  }
  try {
    if (!indexName_.isEmpty()) cursor_->setOrder(indexes_->setOrder(indexName_.toStdString()));
  } catch (const EngineError&) {
    indexName_.clear();
  }
  rebuildFields();
  // The view lands on the first record like Open, but without firing any events.
  uint32_t r = cursor_->first();
  recno_ = r;
  bof_ = true;
  eof_ = r == 0;
  if (r) table_->goTo(r);
  notify(&TAdsTable::layoutChanged);
  notify(&TAdsTable::dataSetChanged);
}

void TAdsTable::rewriteFiles(const std::function<void(const std::string&, const dbf::OpenOptions&,
                                                    const std::vector<std::string>&)>& op) {
  // The engine rewrites a closed table and rebuilds its indexes; the table
  // is then opened again as it was, events not fired (it never looked closed).
  const std::string path = table_->path();
  const dbf::OpenOptions opts = rewriteOptions(table_->kind(), engineCharType());
  const std::vector<std::string> indexFiles = toPaths(indexFiles_.paths_);
  std::exception_ptr failure;
  try {
    closeEngine();
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    // If closing failed, the operation is skipped, but the table is still reopened.
    if (!failure) op(path, opts, indexFiles);
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    openEngine(true);
  } catch (...) {
    // If the reopen fails, the table is left inactive with no fields, and the earlier failure is
    // rethrown in preference to the reopen error.
    state_ = dsInactive;
    fields_.clear();
    fieldDefs_.clear();
    recno_ = 0;
    notify(&TAdsTable::layoutChanged);
    notify(&TAdsTable::dataSetChanged);
    if (failure) std::rethrow_exception(failure);
    throw;
  }
  // On success state_ stays browse, which requireExclusive ensured beforehand.
  afterRewrite();
  if (failure) std::rethrow_exception(failure);
}

void TAdsTable::AdsPackTable() {
  // Pack runs on the closed files with the registered index files, then the table reopens through
  // rewriteFiles.
  requireExclusive("Упаковка");
  rewriteFiles([](const std::string& path, const dbf::OpenOptions& o, const std::vector<std::string>& idx) {
    dbf::packTable(path, o, idx);
  });
}

void TAdsTable::AdsZapTable() {
  // Zap follows the same close, rewrite and reopen path as pack.
  requireExclusive("Очистка");
  rewriteFiles([](const std::string& path, const dbf::OpenOptions& o, const std::vector<std::string>& idx) {
    dbf::zapTable(path, o, idx);
  });
}

void TAdsTable::AdsRestructureTable(const ByteString& addList, const ByteString& deleteList, const ByteString& changeList) {
  // A closed table is restructured straight from FullPath and its registered index files, with no
  // reopen.
  if (!Active()) {
    dbf::restructureTable(toPath(FullPath()), addList, deleteList, changeList,
                          rewriteOptions(kindOf(tableType_), engineCharType()), toPaths(indexFiles_.paths_));
    return;
  }
  requireExclusive("Изменение структуры");
  rewriteFiles([&](const std::string& path, const dbf::OpenOptions& o, const std::vector<std::string>& idx) {
    dbf::restructureTable(path, addList, deleteList, changeList, o, idx);
  });
}

bool TAdsTable::MemoFileMissing() const {
  // True only when the table names a memo file that does not exist.
  return Active() && !table_->memoPath().empty() && !table_->hasMemoFile();
}

QString TAdsTable::MemoFilePath() const {
  return Active() ? QFile::decodeName(QByteArray::fromStdString(table_->memoPath())) : QString();
}

dbf::RestructureCheck TAdsTable::AdsCheckRestructure(const std::vector<dbf::FinalField>& fields) {
  // Works on the closed table's files with the same options and index files that
  // AdsRestructureFields uses.
  if (Active()) fail(dbf::ErrState, QStringLiteral("Изменение структуры: таблица должна быть закрыта"));
  return dbf::checkRestructure(toPath(FullPath()), fields, rewriteOptions(kindOf(tableType_), engineCharType()),
                               toPaths(indexFiles_.paths_));
}

void TAdsTable::AdsRestructureFields(const std::vector<dbf::FinalField>& fields, bool dropConflictingTags) {
  if (Active()) fail(dbf::ErrState, QStringLiteral("Изменение структуры: таблица должна быть закрыта"));
  const std::vector<std::string> kept =
      dbf::restructureTable(toPath(FullPath()), fields, rewriteOptions(kindOf(tableType_), engineCharType()),
                            toPaths(indexFiles_.paths_), dropConflictingTags);
  // Registered files that the engine does not report as kept are dropped, and the survivors keep
  // their order. Paths are compared in their encoded form.
  std::vector<QString> still;
  for (const QString& f : indexFiles_.paths_) {
    if (std::find(kept.begin(), kept.end(), toPath(f)) != kept.end()) still.push_back(f);
  }
  indexFiles_.paths_ = std::move(still);
}

void TAdsTable::AdsCreateTable(const QString& path, TAdsTableType type, const ByteString& fieldList, int memoBlockSize,
                               TAdsCharType charType) {
  // A negative memo block size is clamped to 0.
  dbf::createTableFromText(toPath(path), kindOf(type), fieldList, charType == OEM ? dbf::CharType::OEM : dbf::CharType::ANSI,
                           static_cast<uint32_t>(std::max(0, memoBlockSize)));
}

// ---- What the grid reads ----------------------------------------------------

uint64_t TAdsTable::RecordsRead() const { return gridReads_ + (sources_ ? sources_->reads : 0); }

uint64_t TAdsTable::RowCount() {
  if (!Active()) return 0;
  return cursor_->rowCount();
}

uint32_t TAdsTable::RecordAtRow(uint64_t row) { return Active() ? cursor_->recordAtRow(row) : 0; }

int64_t TAdsTable::RowOfRecord(uint32_t recno) { return Active() && recno ? cursor_->rowOfRecord(recno) : -1; }

int64_t TAdsTable::CurrentRow() {
  if (!Active()) return -1;
  // During insert the new row is placed after the last one, so with 10 rows it is row 10.
  if (state_ == dsInsert) return static_cast<int64_t>(cursor_->rowCount());
  return recno_ ? currentRowOf(recno_) : -1;
}

int64_t TAdsTable::currentRowOf(uint32_t recno) {
  // The cursor knows its own row when it got there by row; asking by record
  // would map a whole index order.
  if (cursor_->recno() == recno) return cursor_->currentRow();
  return cursor_->rowOfRecord(recno);
}

void TAdsTable::GotoRow(uint64_t row) {
  checkActive();
  // The record is looked up before checkBrowseMode posts any edit, so the click picks the record
  // that was on that row before the post.
  const uint32_t r = cursor_->recordAtRow(row);
  checkBrowseMode();
  // The posted record may have left the view; then the table stays on the
  // row the post left it on.
  if (r == 0 || !cursor_->gotoRecord(r)) return;
  bof_ = eof_ = false;
  setCurrent(r);
}

void TAdsTable::readRecord(uint32_t recno) {
  // This is a one-record cache keyed by record number and record length. Setting rowBufRecno_ to 0
  // anywhere forces a reread, and gridReads_ counts only actual reads.
  if (rowBufRecno_ == recno && rowBuf_.size() == table_->recordLength()) return;
  rowBuf_.resize(table_->recordLength());
  table_->readRecord(recno, rowBuf_.data());
  ++gridReads_;
  rowBufRecno_ = recno;
}

ByteString TAdsTable::fieldAsString(size_t engineIndex, const uint8_t* record) const {
  const dbf::RecordSource& current = *table_;
  std::optional<dbf::BufferRecord> other;
  // A given buffer is wrapped with record number 0; without one, the table's live record is read,
  // edits included.
  if (record) other.emplace(*table_, record, 0);
  const dbf::RecordSource& rec = record ? static_cast<const dbf::RecordSource&>(*other) : current;
  const dbf::FieldDef& f = table_->fields()[engineIndex];
  int code = dbf::fieldTypeCode(f, table_->kind());
  if (code == dbf::FtDate || code == dbf::FtDateTime) {
    ByteView raw = dbf::fieldBytes(rec, engineIndex);
    int32_t jd = dbf::fieldDate(rec, engineIndex);
    if (jd == 0) {
      // A blank date gives an empty string. A Date field with non-blank but unreadable bytes
      // throws, while a DateTime field in the same case gives an empty string.
      bool blank = std::all_of(raw.begin(), raw.end(), [](char c) { return c == ' ' || c == 0; });
      if (code == dbf::FtDate && !blank)
        throw EConvertError(
            QStringLiteral("'%1' - неверная дата").arg(QString::fromLatin1(raw.data(), static_cast<qsizetype>(raw.size()))).toStdString());
      return ByteString();
    }
    int y, m, d;
    dbf::ymdFromJulian(jd, y, m, d);
    // Dates use the settings' DateFormat, and DateTime fields append the time as hh:mm:ss. Other
    // types use the engine's text.
    QString text = QDate(y, m, d).toString(TAdsSettings::Current()->DateFormat());
    if (code == dbf::FtDateTime) {
      QTime t = QTime(0, 0).addMSecs(dbf::fieldTimeMs(rec, engineIndex));
      text += QLatin1Char(' ') + t.toString(QStringLiteral("hh:mm:ss"));
    }
    return text.toStdString();
  }
  return dbf::fieldText(rec, engineIndex);
}

QString TAdsTable::CellText(uint32_t recno, int pos) {
  if (!Active() || pos < 0 || pos >= FieldCount()) return QString();
  const size_t idx = fields_[static_cast<size_t>(pos)]->engineIndex_;
  const dbf::FieldDef& f = table_->fields()[idx];
  // The row being edited or inserted is read from the table's live record so typing shows at once;
  // any other row comes from rowBuf_.
  const bool editing = (state_ == dsEdit && recno == recno_) || (state_ == dsInsert && recno == 0);
  const uint8_t* buf = nullptr;
  if (!editing) {
    // Outside insert, record 0 has no cell text.
    if (recno == 0) return QString();
    readRecord(recno);
    buf = rowBuf_.data();
  }
  if (f.isMemo()) {
    // Painting never reads the memo file.
    bool blank = false;
    try {
      blank = buf ? dbf::fieldIsBlank(dbf::BufferRecord(*table_, buf, recno), idx) : table_->isBlank(idx);
    } catch (const std::exception&) {
      // A damaged memo reference paints as its stored bytes.
      ByteView raw = buf ? dbf::fieldBytes(dbf::BufferRecord(*table_, buf, recno), idx) : dbf::fieldBytes(*table_, idx);
      return decode(raw);
    }
    bool picture = f.type == 'P' || f.type == 'G' || f.type == 'W' || f.type == 'B';
    // A placeholder is shown instead of the contents, upper case when the field holds data. For
    // example, a filled 'M' field shows "(MEMO)".
    if (picture) return blank ? QStringLiteral("(image)") : QStringLiteral("(IMAGE)");
    return blank ? QStringLiteral("(memo)") : QStringLiteral("(MEMO)");
  }
  try {
    return decode(fieldAsString(idx, buf));
  } catch (const std::exception&) {
    // A value that cannot be formatted is painted as its stored bytes instead of breaking the
    // paint.
    ByteView raw = buf ? dbf::fieldBytes(dbf::BufferRecord(*table_, buf, recno), idx) : dbf::fieldBytes(*table_, idx);
    return decode(raw);
  }
}

bool TAdsTable::RecordDeleted(uint32_t recno) {
  if (!Active() || recno == 0) return false;
  // The current record while editing or inserting is asked of the engine's live record.
  if (recno == recno_ && state_ != dsBrowse) return table_->isDeleted();
  readRecord(recno);
  // Any other record is read through the grid cache, and its first byte, the dBASE deletion flag,
  // is '*' when the record is deleted.
  return rowBuf_[0] == '*';
}
