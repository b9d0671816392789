#pragma once
// The data-set layer over the engine: a connection (the folder of the open
// table), the engine settings, and the table component the editor works
// through. Shaped after the calls the editor makes: open/close, navigation
// with Bof/Eof, edit/insert/append/post/cancel/delete, bookmarks, fields by
// position and by name, filter with its counting option, index files, tags
// and index definitions, and the direct engine operations (deleted flag,
// recall, pack, zap, copy, restructure, a tag's key expression).
//
// Properties are methods: `T1->TableName()` reads, `T1->SetTableName(x)`
// writes. Table text is bytes in the table's code page (dbf::ByteString);
// Text()/SetText() of a field convert through the code page that
// AdsTableOptions.AdsCharType names (OEM = 866, ANSI = 1251).
//
// Every engine failure reaches the caller as dbf::EngineError (code and
// Russian text); EADSDatabaseError is the same class.
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/bytes.h"
#include "engine/error.h"
#include "engine/field.h"
#include "engine/ops.h"

namespace dbf {
struct OpenOptions;
class Table;
class Cursor;
class IndexSet;
}  // namespace dbf

using EADSDatabaseError = dbf::EngineError;

class TAdsTable;
class TAdsSettings;

enum TAdsTableType { ttAdsCDX, ttAdsNTX, ttAdsVFP };
enum TAdsCharType { ANSI, OEM };
enum TAdsFilterOption { IGNORE_WHEN_COUNTING, RESPECT_WHEN_COUNTING };
enum TAdsScopeOption { IGNORE_SCOPES_WHEN_COUNTING, RESPECT_SCOPES_WHEN_COUNTING };
enum TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

// Index options of AddIndex (an or-combination).
enum TIndexOption : int { ixNone = 0, ixUnique = 1, ixDescending = 2 };

// A bookmark is the record number; 0 is no bookmark.
using TBookmark = uint32_t;

// One local connection: the folder tables are opened from.
class TAdsConnection : public QObject {
  Q_OBJECT
 public:
  explicit TAdsConnection(QObject* parent = nullptr);
  ~TAdsConnection() override;

  QString ConnectPath() const { return connectPath_; }
  // Changing the path of a connected connection disconnects it first.
  void SetConnectPath(const QString& path);
  bool IsConnected() const { return connected_; }
  // Disconnecting closes every table opened through the connection.
  void SetIsConnected(bool on);
  void Connect() { SetIsConnected(true); }
  void Disconnect() { SetIsConnected(false); }

 private:
  friend class TAdsTable;
  QString connectPath_;
  bool connected_ = false;
  std::vector<TAdsTable*> tables_;
};

// Engine-wide settings. The one created last is the one tables follow (the
// engine's settings are global); without any, defaults apply.
class TAdsSettings : public QObject {
  Q_OBJECT
 public:
  explicit TAdsSettings(QObject* parent = nullptr);
  ~TAdsSettings() override;
  static TAdsSettings* Current();  // never null

  QString DateFormat() const { return dateFormat_; }
  void SetDateFormat(const QString& f) { dateFormat_ = f; }
  int NumDecimals() const { return numDecimals_; }
  void SetNumDecimals(int n) { numDecimals_ = n; }
  bool ShowDeleted() const { return showDeleted_; }
  // Open tables follow at once (their views are rebuilt).
  void SetShowDeleted(bool on);
  bool SetDelphiDate = true;
  int NumCachedTables = 0;
  int NumCachedCursors = 25;

 signals:
  void showDeletedChanged(bool on);

 private:
  QString dateFormat_ = QStringLiteral("dd.MM.yyyy");
  int numDecimals_ = 2;
  bool showDeleted_ = true;
};

struct TAdsTableOptions {
  TAdsCharType AdsCharType = ANSI;
  TAdsFilterOption AdsFilterOptions = IGNORE_WHEN_COUNTING;
  TAdsScopeOption AdsScopeOptions = IGNORE_SCOPES_WHEN_COUNTING;
  bool AdsFreshRecordCount = false;
};

struct TFieldDef {
  QString Name;
  char Type = 'C';        // type letter as stored
  int DataType = 0;       // engine type code (dbf::FieldTypeCode)
  int Size = 0;
  int Precision = 0;      // decimals
};

// A field of the open table, reading and writing the current record.
class TField {
 public:
  QString FieldName() const { return name_; }
  QString DisplayName() const { return name_; }
  int Index() const { return position_; }   // 0-based position among the fields
  char TypeLetter() const;
  int DataType() const;                      // dbf::FieldTypeCode
  int Size() const;
  int Precision() const;
  bool IsBlob() const;
  // Numbers of any kind (numeric, integer, double, currency): shown right
  // aligned, summed, read and written as numbers.
  bool IsNumeric() const;
  bool Visible() const { return visible_; }
  void SetVisible(bool on);

  // Text in the table's bytes. Dates as the settings' DateFormat ("" when
  // empty), numbers as stored without padding, logicals "T"/"F"/"", memos
  // their contents.
  dbf::ByteString AsString() const;
  void SetAsString(dbf::ByteView value);
  // The same text decoded / encoded through the table's code page.
  QString Text() const;
  void SetText(const QString& value);
  int64_t AsInteger() const;
  void SetAsInteger(int64_t value);
  double AsFloat() const;
  void SetAsFloat(double value);
  QDateTime AsDateTime() const;   // invalid when empty
  void SetAsDateTime(const QDateTime& value);
  bool AsBoolean() const;
  void SetAsBoolean(bool value);
  // Memo / picture contents.
  dbf::ByteString AsBytes() const;
  void SetAsBytes(dbf::ByteView value);
  bool IsNull() const;
  void Clear();

 private:
  friend class TAdsTable;
  TField(TAdsTable* table, size_t engineIndex, int position, const QString& name);
  TAdsTable* table_;
  size_t engineIndex_;
  int position_;
  QString name_;
  bool visible_ = true;
};

// Files opened as indexes of the table (NTX, IDX; a CDX is opened too).
class TIndexFiles {
 public:
  int Count() const { return static_cast<int>(paths_.size()); }
  QString operator[](int i) const { return paths_.at(static_cast<size_t>(i)); }
  int IndexOf(const QString& path) const;
  // Opens the file for the table; throws when the engine refuses it. While
  // the table is closed the name is kept and opened with the table.
  void Add(const QString& path);
  void Delete(int i);
  void Clear();

 private:
  friend class TAdsTable;
  TAdsTable* table_ = nullptr;
  std::vector<QString> paths_;
};

struct TIndexDef {
  QString Name;
  dbf::ByteString Expression;
  dbf::ByteString Fields;     // the key expression too (what a tag has as "fields")
  dbf::ByteString Condition;
  int Options = ixNone;
  QString FileName;
};

class TIndexDefs {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  const TIndexDef& operator[](int i) const { return items_.at(static_cast<size_t>(i)); }
  const TIndexDef& Items(int i) const { return items_.at(static_cast<size_t>(i)); }
  int IndexOf(const QString& name) const;
  // Fills the list from the table's open indexes.
  void Update();
  void Clear() { items_.clear(); }
  void Assign(const TIndexDefs& other) { if (&other != this) items_ = other.items_; }

 private:
  friend class TAdsTable;
  TAdsTable* table_ = nullptr;
  std::vector<TIndexDef> items_;
};

class TAdsTable : public QObject {
  Q_OBJECT
 public:
  explicit TAdsTable(QObject* parent = nullptr);
  ~TAdsTable() override;

  using Event = std::function<void(TAdsTable*)>;
  Event BeforeOpen, AfterOpen, BeforeClose, AfterClose, AfterInsert, AfterPost, AfterDelete, AfterScroll;

  TAdsTableOptions AdsTableOptions;

  // ---- Where and what ----
  TAdsConnection* AdsConnection() const { return connection_; }
  void SetAdsConnection(TAdsConnection* c);
  // A folder used instead of the connection's path when not empty.
  QString DatabaseName() const { return databaseName_; }
  void SetDatabaseName(const QString& folder) { databaseName_ = folder; }
  QString TableName() const { return tableName_; }
  void SetTableName(const QString& name) { tableName_ = name; }
  // The full path the table opens from (folder + table name).
  QString FullPath() const;
  TAdsTableType TableType() const { return tableType_; }
  void SetTableType(TAdsTableType t) { tableType_ = t; }
  bool Exclusive() const { return exclusive_; }
  // Only while the table is closed (ErrState otherwise).
  void SetExclusive(bool on);
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool on);

  // ---- Open and close ----
  bool Active() const;
  void SetActive(bool on);
  void Open();
  void Close();
  TDataSetState State() const { return state_; }

  // ---- Navigation ----
  void First();
  void Last();
  void Next();
  void Prior();
  int MoveBy(int distance);  // returns the rows actually moved
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }
  bool IsEmpty();
  // Physical record number without an index; with one, the position in
  // index order (1-based). 0 when there is no current record.
  int RecNo();
  void SetRecNo(int n);
  // Respects the filter and hidden deleted records with RESPECT_WHEN_COUNTING,
  // else every record of the table.
  int RecordCount();

  // ---- Editing ----
  void Edit();
  void Insert();
  void Append();
  void Post();
  void Cancel();
  void Delete();
  // Re-reads the record count and the view; keeps the current record.
  void Refresh();
  // Run at the start of every post, in the order added: attached controls
  // put their pending edits into fields here. One that throws stops the
  // post, which throws it on (the record stays in edit mode). Called
  // directly, never through a signal, so the exception reaches the poster.
  int AddBeforePost(std::function<void()> handler);
  void RemoveBeforePost(int id);

  // ---- Bookmarks ----
  TBookmark GetBookmark() const;
  void GotoBookmark(TBookmark b);
  bool BookmarkValid(TBookmark b);
  void FreeBookmark(TBookmark) {}

  // ---- Grid redraw ----
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return disableCount_ > 0; }
  // A field was set since Edit, Insert or Append.
  bool Modified() const { return modified_; }
  // The record the last post wrote (a new record's number once added); 0
  // from Edit, Insert or Cancel until the next post. Whether the table is
  // on it afterwards tells whether the view still shows it.
  TBookmark PostedRecord() const { return posted_; }

  // ---- Fields ----
  int FieldCount() const { return static_cast<int>(fields_.size()); }
  TField* Fields(int i) const;   // 0-based; throws ErrNoField out of range
  TField* FieldByName(const QString& name) const;  // throws ErrNoField
  TField* FindField(const QString& name) const;    // null when absent
  const std::vector<TFieldDef>& FieldDefs() const { return fieldDefs_; }
  // Field list of the open table as the engine keeps it (hidden fields included).
  const dbf::FieldList& EngineFields() const;

  // ---- Filter ----
  const dbf::ByteString& Filter() const { return filter_; }
  void SetFilter(const dbf::ByteString& text);
  bool Filtered() const { return filtered_; }
  // Switching on compiles the filter: a bad one throws and stays off.
  void SetFiltered(bool on);

  // ---- Indexes ----
  QString IndexName() const { return indexName_; }
  // "" = natural order. Throws ErrIndexTag when no open index has the tag.
  void SetIndexName(const QString& name);
  TIndexFiles& IndexFiles() { return indexFiles_; }
  TIndexDefs& IndexDefs() { return indexDefs_; }
  // NTX table: `name` is the index file to create (relative names go beside
  // the table; ".ntx" added when there is no extension) and it is opened.
  // Other kinds: a tag `name` in `compoundFile`, by default the table's own
  // structural CDX. Every ";" of the expression becomes "+".
  // The file created (NTX, or a compound file other than the table's own
  // structural one) is registered in IndexFiles at once, so it opens again
  // with the table.
  void AddIndex(const QString& name, const dbf::ByteString& expression, int options = ixNone,
                const QString& compoundFile = QString());
  // Why the table's structural index was left closed at the last open
  // (damaged, or keys that do not compile against the fields); empty when
  // it opened or there is none. The table is open and usable without it.
  QString IndexWarning() const { return indexWarning_; }
  // The table has memo fields but its memo file could not be opened (it is
  // missing, or unreadable): their contents cannot be shown or changed.
  bool MemoFileMissing() const;
  // The memo file the table looks for (empty when it needs none).
  QString MemoFilePath() const;
  void Reindex();

  // ---- Direct engine operations ----
  bool AdsIsRecordDeleted();
  void AdsRecallRecord();
  uint32_t AdsGetRecordNum() const { return recno_; }
  QString AdsGetFieldName(int fieldNumber) const;  // 1-based
  int AdsGetFieldType(const QString& name) const;   // dbf::FieldTypeCode
  // The stored date as "dd/mm/yyyy" from its bytes ("00/00/0000" for zeros,
  // "" when blank), without checking that it is a real date.
  QString AdsGetDate(const QString& name) const;
  // Key expression of a tag of the open indexes.
  dbf::ByteString AdsGetIndexExpr(const QString& tagName);
  // Exclusive use required (ErrState otherwise).
  void AdsPackTable();
  void AdsZapTable();
  // Copies the table file (and its memo) to a new file.
  void AdsCopyTable(const QString& path);
  void AdsCopyTableStructure(const QString& path);
  // Appends the records of this table into the open `target`; with
  // RESPECT_WHEN_COUNTING only those the filter lets through.
  void AdsCopyTableContents(TAdsTable* target);
  // Restructure by field-list texts (add, delete, change); the table must be
  // closed or open exclusively; it is reopened as it was.
  void AdsRestructureTable(const dbf::ByteString& addList, const dbf::ByteString& deleteList,
                           const dbf::ByteString& changeList);
  // Restructure to a final field list (deleted, added, renamed, retyped and
  // moved fields in one rewrite), on the closed table: the check tells what
  // the change would lose and which tags it breaks, without writing; the
  // rewrite refuses broken tags unless told to drop them. Index files no
  // longer kept current leave IndexFiles.
  dbf::RestructureCheck AdsCheckRestructure(const std::vector<dbf::FinalField>& fields);
  void AdsRestructureFields(const std::vector<dbf::FinalField>& fields, bool dropConflictingTags);
  // Creates a table file from a create field-list text.
  static void AdsCreateTable(const QString& path, TAdsTableType type, const dbf::ByteString& fieldList,
                             int memoBlockSize, TAdsCharType charType);

  // ---- What the grid needs (no move of the current record) ----
  uint64_t RowCount();
  uint32_t RecordAtRow(uint64_t row);
  int64_t RowOfRecord(uint32_t recno);
  int64_t CurrentRow();
  // Goes to the record shown at `row` now, before a pending edit is posted:
  // the post may move rows (a sort, a filter), never the record aimed at.
  void GotoRow(uint64_t row);
  // Display text of field position `pos` of record `recno` (the edit buffer
  // for the current record while it is being edited).
  QString CellText(uint32_t recno, int pos);
  bool RecordDeleted(uint32_t recno);
  // The row being inserted is shown after the last row.
  bool Appending() const { return state_ == dsInsert; }

  // Records read so far for the grid and the view (not the current record's
  // own reads): shows that showing a table does not read it whole.
  uint64_t RecordsRead() const;

  // Engine objects, for tests and tools. Null while closed.
  dbf::Table* engineTable() const { return table_.get(); }
  dbf::Cursor* engineCursor() const { return cursor_.get(); }
  dbf::IndexSet* engineIndexes() const { return indexes_.get(); }

 signals:
  // For attached controls; not emitted between DisableControls and EnableControls.
  void dataSetChanged();   // anything may have changed: reread everything
  void recordChanged();    // the current record's values changed
  void scrolled();         // another record is current
  void stateChanged();
  void layoutChanged();    // fields opened/closed or a field's visibility changed

 private:
  friend class TField;
  friend class TAdsConnection;
  friend class TIndexFiles;
  friend class TIndexDefs;
  struct Sources;

  void checkActive() const;
  // After a write: the filter that failed on the written record is dropped;
  // returns the message for the caller.
  std::string dropFailingFilter(const std::exception& e);
  void checkEditing() const;
  void checkBrowseMode();
  void step(bool forward);
  void setCurrent(uint32_t recno, bool fireScroll = true);
  void afterMove(uint32_t recno);
  void rebuildFields();
  void openIndexes();
  void applyView();
  void notify(void (TAdsTable::*sig)());
  void fire(const Event& e);
  dbf::CharType engineCharType() const;
  QString decode(dbf::ByteView bytes) const;
  dbf::ByteString encode(const QString& text) const;
  QString resolveIndexPath(const QString& name, const char* ext) const;
  dbf::ByteString fieldAsString(size_t engineIndex, const uint8_t* record) const;
  void readRecord(uint32_t recno);
  void repositionNear(int64_t row);
  int64_t currentRowOf(uint32_t recno);
  void requireExclusive(const char* what);
  void afterRewrite();
  void openEngine(bool lenient = false);
  void closeEngine();
  void rewriteFiles(const std::function<void(const std::string&, const dbf::OpenOptions&, const std::vector<std::string>&)>& op);

  TAdsConnection* connection_ = nullptr;
  QString databaseName_;
  QString tableName_;
  TAdsTableType tableType_ = ttAdsCDX;
  bool exclusive_ = false;
  bool readOnly_ = false;

  std::unique_ptr<Sources> sources_;
  std::unique_ptr<dbf::Table> table_;
  std::unique_ptr<dbf::IndexSet> indexes_;
  std::unique_ptr<dbf::Cursor> cursor_;
  std::vector<std::unique_ptr<TField>> fields_;
  std::vector<TFieldDef> fieldDefs_;

  TDataSetState state_ = dsInactive;
  uint32_t recno_ = 0;
  uint32_t insertReturn_ = 0;
  bool modified_ = false;  // a field was set since Edit/Insert
  uint32_t posted_ = 0;    // the record the last post wrote
  bool bof_ = true;
  bool eof_ = true;
  int disableCount_ = 0;
  dbf::ByteString filter_;
  bool filtered_ = false;
  QString indexName_;
  QString indexWarning_;
  TIndexFiles indexFiles_;
  TIndexDefs indexDefs_;
  std::vector<uint8_t> rowBuf_;   // a record read for the grid
  uint32_t rowBufRecno_ = 0;
  uint64_t gridReads_ = 0;
  std::vector<std::pair<int, std::function<void()>>> beforePost_;
  int nextBeforePost_ = 0;
};

// Binds attached controls to a data set.
class TDataSource : public QObject {
  Q_OBJECT
 public:
  explicit TDataSource(QObject* parent = nullptr) : QObject(parent) {}
  TAdsTable* DataSet() const { return dataSet_; }
  void SetDataSet(TAdsTable* t) {
    if (t == dataSet_) return;
    dataSet_ = t;
    emit dataSetChanged(t);
  }
 signals:
  void dataSetChanged(TAdsTable* table);

 private:
  TAdsTable* dataSet_ = nullptr;
};
