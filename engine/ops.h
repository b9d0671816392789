#pragma once
// Whole-table operations: create from a field-list text, pack, zap,
// restructure, copy a table, copy its structure, copy its records (Save As).
//
// Every operation that replaces files writes the new ones beside the old,
// flushes them to the disk and only then renames them into place (a table
// together with its memo file as one group): a failure at any point leaves the
// old table, memo and index files readable and unchanged.
//
// Pack, zap and restructure need the table for exclusive use. The forms that
// take an open table close it, rewrite the files and open them again with the
// same kind, character type and access; the observers given are added to the
// reopened table and told tableRewritten() (indexes rebuild themselves). The
// forms that take a path open the table themselves and rebuild its
// structural index and the index files named in indexFiles on the new
// files before anything is in place: the table, its memo and its indexes are
// renamed into place as one group, so a failure (a full disk while an index
// is written) leaves all of them as they were. Observers that keep a
// reference to the Table object (an IndexSet built on it) cannot follow it
// to the reopened one: close them before and use the path forms.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/bytes.h"
#include "engine/fieldlist.h"
#include "engine/field.h"
#include "engine/record.h"
#include "engine/table.h"

namespace dbf {

// The new files are in place, but not all was done: an index file that
// could not even be opened (damaged, of another program) was not rebuilt and
// has left its name, or a stale index could not be moved off its name. The
// caller reports it as a warning, never as a failed operation whose old
// files would have to come back.
class AfterCommitError : public EngineError {
 public:
  using EngineError::EngineError;
};

// Decides which records a copy takes (a filter of the expression engine).
using RecordFilter = std::function<bool(const RecordSource&)>;

// Creates a table from a create text ("NAME,CHARACTER,20,0;..."), with the
// memo file it needs. memoBlockSize 0 = the default. Bad texts: ErrField.
void createTableFromText(const std::string& path, TableKind kind, ByteView text, CharType charType,
                         uint32_t memoBlockSize = 0);

// Removes the records marked deleted and writes the memo file anew with only
// the values still referenced. The header keeps every byte it had apart from
// the record count and the date of the last update.
void packTable(const std::string& path, const OpenOptions& options = {},
               const std::vector<std::string>& indexFiles = {});
void pack(std::unique_ptr<Table>& table, const std::vector<RecordObserver*>& observers = {});

// Removes every record; the memo file is emptied.
void zapTable(const std::string& path, const OpenOptions& options = {},
              const std::vector<std::string>& indexFiles = {});
void zap(std::unique_ptr<Table>& table, const std::vector<RecordObserver*>& observers = {});

// Changes the fields from the add, delete and change texts (see fieldlist.h).
// Every record (deleted ones with their mark) is carried over; a kept field
// keeps its value, converted when its type or width changed, or blank when
// it cannot be converted (a number too wide for the new width, a text that
// is no date). The old table file stays as restructureBackupPath(path), its
// memo file as restructureBackupPath(memo path).
void restructureTable(const std::string& path, ByteView addText, ByteView deleteText, ByteView changeText,
                      const OpenOptions& options = {}, const std::vector<std::string>& indexFiles = {});
void restructure(std::unique_ptr<Table>& table, ByteView addText, ByteView deleteText, ByteView changeText,
                 const std::vector<RecordObserver*>& observers = {});
// The table path followed by ".bak".
std::string restructureBackupPath(const std::string& path);
// The name an index file dropped by a restructure is kept under: its path
// followed by ".bak".
std::string droppedIndexPath(const std::string& indexPath);

// What a restructure would lose: values cut short (texts and memos longer
// than their new width) and values left blank (they do not fit or convert).
struct RestructureLosses {
  uint64_t cut = 0;
  uint64_t blanked = 0;
};
// A tag that cannot be rebuilt on the new fields: its key or FOR expression
// no longer compiles, or its key changes type.
struct TagConflict {
  std::string file;        // the index file
  std::string tag;
  ByteString expression;   // key expression
  std::string reason;
  ByteString condition;    // the tag's FOR condition ("" when it has none)
  bool inCondition = false;  // the key is fine; the FOR condition breaks
  bool wholeFile = false;    // an NTX or IDX file: dropping the tag drops the file
  // The part of the tag that breaks, as a question names it: the key
  // expression, or "FOR " and the condition.
  ByteString brokenPart() const { return inCondition ? "FOR " + condition : expression; }
};
struct RestructureCheck {
  RestructurePlan plan;
  std::vector<TagConflict> conflicts;
  RestructureLosses losses;
};

// The same rewrite as restructure(), by a plan.
void restructure(std::unique_ptr<Table>& table, const RestructurePlan& plan,
                 const std::vector<RecordObserver*>& observers = {});
// Tags of the table's structural index and of indexFiles that the plan breaks.
std::vector<TagConflict> checkRestructureTags(Table& table, const RestructurePlan& plan,
                                              const std::vector<std::string>& indexFiles);
// Counts the losses by running the conversion into a folder that is thrown
// away (no pass at all when no kept field changes type or width).
RestructureLosses restructureLosses(Table& table, const RestructurePlan& plan);
// Everything a structure editor asks before applying a final field list
// (see planFinalFields); the table is opened read-only and nothing is written.
RestructureCheck checkRestructure(const std::string& path, const std::vector<FinalField>& fields,
                                  const OpenOptions& options = {}, const std::vector<std::string>& indexFiles = {});
// Restructures an exclusively open table by a plan after checking its tags
// before anything is written: a broken tag refuses the whole change
// (ErrIndex, naming the tags), or with dropConflictingTags is dropped first
// (a CDX tag leaves its file; an NTX or IDX file is no longer kept current
// and, once the new table is in place, is renamed to its name followed by
// ".bak", so no program opens its stale keys with the table).
// Then the remaining indexes are rebuilt. Returns the index files still kept.
std::vector<std::string> restructureChecked(std::unique_ptr<Table>& table, const RestructurePlan& plan,
                                            const std::vector<std::string>& indexFiles, bool dropConflictingTags);
// The final field list as one rewrite of the table at path: deleted, added,
// renamed, retyped and moved fields together, the backup ".bak" being the
// table as it was before. Returns the index files still kept.
std::vector<std::string> restructureTable(const std::string& path, const std::vector<FinalField>& fields,
                                          const OpenOptions& options, const std::vector<std::string>& indexFiles,
                                          bool dropConflictingTags);

// Copies the table file with its memo file and, with indexes, its
// structural index (files named like the table) to `to`. Refuses to copy a
// table onto itself.
void copyTable(const std::string& from, const std::string& to, bool withIndexes = true);

// Creates an empty table at `to` with the fields, kind, character type and
// memo block size of `source`.
void copyStructure(const Table& source, const std::string& to);

// Appends the records of source that filter lets through (all when empty)
// to target, fields matched by name and converted as restructure does;
// deleted records keep their mark. Returns the number of records copied.
uint32_t copyContents(const Table& source, Table& target, const RecordFilter& filter = {});

// Save As: a new table at `to` with the structure of source and the records
// filter lets through. The new files appear complete or not at all.
uint32_t saveAs(const Table& source, const std::string& to, const RecordFilter& filter = {});

// A value that could not be written while appending by position: which
// field of the source (fieldIndex counts every descriptor) into which field
// of the target.
class FieldWriteError : public EngineError {
 public:
  FieldWriteError(int code, const std::string& text, size_t sourceField, size_t targetField)
      : EngineError(code, text), sourceField_(sourceField), targetField_(targetField) {}
  size_t sourceField() const { return sourceField_; }
  size_t targetField() const { return targetField_; }

 private:
  size_t sourceField_, targetField_;
};

// Told the number of records appended so far; false stops the append (the
// records appended before stay).
using AppendProgress = std::function<bool(uint32_t done)>;

// Appends the records `recnos` of source, in that order, to target: the
// n-th visible field of target takes the n-th visible field of source,
// converted as restructure converts (memo, picture and binary values are
// copied byte for byte into target's memo file); target fields past the
// source's stay blank. Deleted records keep their mark. Returns the number
// appended. A value that cannot be read, or that the target field cannot
// take whole (a number too wide or with more decimals, a text too long, no
// value of the field's type), is never blanked or cut: FieldWriteError, that
// record is not appended, the records appended before it stay. A memo value
// that cannot be written is a FieldWriteError with the memo file's error.
// When the table cannot take the records (a full disk), those not yet in
// its file are dropped with their keys and the failure thrown; the records
// appended are then those the target's count has beyond its count before.
// What a record that is not appended wrote goes back: the space of its memo
// values (when nothing was written after them), and when no record of the
// run stays, the header's last-update date and next autoincrement values.
uint32_t appendByPosition(const Table& source, Table& target, const std::vector<uint32_t>& recnos,
                          const AppendProgress& progress = {});

}  // namespace dbf
