#pragma once
// What the operations that write a table's files anew (pack, restructure,
// recode...) share: the memo file kind and block type of the table they
// copy from, its header as stored, the folder the new files are built in,
// and the index files rebuilt on the new files before anything is in place,
// so that the table, its memo and its indexes go into place as one group.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/fileio.h"
#include "engine/index.h"
#include "engine/memo_file.h"
#include "engine/table.h"

namespace dbf {

// The kind of the table's memo file: by its name (".fpt") or else by the
// version byte (dBase IV and later mark their memo blocks).
MemoKind memoKindOf(const Table& t);

// The block type a memo value of field f is written with.
uint32_t memoTypeOf(const FieldDef& f);

// The header bytes of the table file as they are on disk.
std::string readHeaderBytes(const Table& t);

// A private folder beside a table for the files being built; whatever is
// left in it is removed with it. It is held in use while it lives
// (engine/leftovers.h), and first the stale temporaries killed commands
// left beside the table go.
class TempFolder {
 public:
  explicit TempFolder(const std::string& besidePath);
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // A text (an error) with the files of this folder named as the files
  // beside it they are built to replace.
  std::string shown(std::string text) const;

 private:
  std::string path_;
  std::string beside_;
  int heldFd_ = -1;
};

// Moves files built in a temporary folder into place as one group (each is
// first renamed to a name beside its target, so the temporary folder only
// has to be on the same disk as the table).
void commitFromTemp(const std::vector<fileio::Replacement>& files);

// How a table is opened again after it was written anew: its kind and
// character type, exclusive and writable.
OpenOptions reopenOptions(const Table& t);

// Opens the table at path for a command that writes its files anew or builds
// an index from its records: exclusively, so no other program changes the
// records meanwhile. While another program has the table open the command
// is refused with ErrLocked, naming the table.
std::unique_ptr<Table> openExclusive(const std::string& path, OpenOptions options);

// Refuses, before anything is written, a rewrite of files this user may not
// write (see fileio::requireWritable): the table, its memo file when
// withMemo, its structural index when the header says it has one, and
// indexFiles.
void requireReplaceable(const Table& t, bool withMemo, const std::vector<std::string>& indexFiles);

// Closes the table, runs commit (which renames the new files into place) and
// opens the table again, with the observers, whatever commit did: a failed
// commit leaves the old files, and the table is opened on them.
void closeCommitReopen(std::unique_ptr<Table>& table, const std::vector<RecordObserver*>& observers,
                       const std::function<void()>& commit);

// The index files of a table being written anew. Each is copied to a stage
// beside it, rebuilt there on the new records and renamed into place in the
// same group as the table and its memo, so an index is never behind the
// table under its own name: when anything fails before the group is in
// place, every old file stays as it was.
class IndexStage {
 public:
  IndexStage() = default;
  // Removes the staged copies still there (after a commit none is).
  ~IndexStage();
  IndexStage(const IndexStage&) = delete;
  IndexStage& operator=(const IndexStage&) = delete;

  // Stages the table's structural index (when its header says it has one)
  // and indexFiles. Each must open on the table as it is now; one that does
  // not (missing, damaged, of another table) cannot be rebuilt: it is left
  // out, and setAsideUnopened() moves it off its name once the new table is
  // in place.
  void stage(Table& table, const std::vector<std::string>& indexFiles);

  // The staged copy of an index file ("" when it is not staged).
  std::string stageOf(const std::string& path) const;
  // Leaves a file out of the group: it is not replaced.
  void drop(const std::string& path);
  // The staged copies opened on table (the old one or the one built), but
  // the files named in except (by their own paths or their stages').
  std::unique_ptr<IndexSet> open(Table& table, const std::vector<std::string>& except = {}) const;
  // Rebuilds every staged copy on the new table file built at builtPath.
  void rebuild(const std::string& builtPath, const OpenOptions& options) const;
  // Whether the structural index could not be staged: the new table must
  // not say it has one (see clearStructuralFlag).
  bool structuralLost() const;
  // What the group commit renames into place.
  std::vector<fileio::Replacement> replacements() const;
  // A text (an error) with the staged copies named as the files they stand for.
  std::string shown(std::string text) const;
  // Once the new table is in place: each file that could not be rebuilt
  // leaves its name (renamed to droppedIndexPath, else removed) so no
  // program opens its stale keys with the table. Returns the warning that
  // says so, beginning with `done`; "" when every index was rebuilt.
  std::string setAsideUnopened(const std::string& done);

 private:
  struct File {
    std::string path;
    std::string stage;
    bool structural = false;
    bool dropped = false;
  };
  struct Unopened {
    std::string path;
    std::string reason;
  };
  const File* find(const std::string& path) const;
  std::vector<File> files_;
  std::vector<Unopened> unopened_;
  bool structuralLost_ = false;
};

// Clears the structural-index flag of a table file just built.
void clearStructuralFlag(const std::string& builtPath);

// Writes an exclusively open table anew: build() writes the new table file
// (first in its result) and memo file into the folder; the table's indexes
// are rebuilt on them; then all of them go into place as one group and the
// table is opened again on them. A failure before that leaves every file as
// it was: an EngineError that names the file (as the user knows it) and
// says that nothing changed. An index that could not even be opened is
// moved off its name afterwards: an AfterCommitError beginning with `done`.
void rewriteWithIndexes(std::unique_ptr<Table>& table, const std::vector<std::string>& indexFiles, const char* done,
                        const std::function<std::vector<fileio::Replacement>(const TempFolder&)>& build);

// An error text of a rewrite that left every file as it was, saying so.
std::string unchangedText(const std::string& text);

}  // namespace dbf
