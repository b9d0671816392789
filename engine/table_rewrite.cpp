/*
 * Builds a table's files anew beside the old ones and swaps them in as one group. A TempFolder
 * beside the table holds the new table and memo files, and IndexStage copies each index file to a
 * stage beside itself. rewriteWithIndexes runs the steps in order: stage the indexes, let build()
 * write the new files, clear the structural flag when that index could not be staged, rebuild the
 * staged indexes on the new table, then close, commit and reopen. Errors before the commit are
 * reworded so staged paths read as the user's files and say nothing changed. Indexes that would
 * not open are moved off their names only after the commit.
 */
#include "engine/table_rewrite.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>

#include "engine/dbf_io.h"
#include "engine/error.h"
#include "engine/leftovers.h"
#include "engine/ops.h"

namespace dbf {

using fileio::Replacement;

namespace {

// The search resumes after the inserted text, so a `to` that contains `from` is not replaced
// again. An empty `from` would match everywhere, so the text is returned as it is.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  if (from.empty()) return text;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The extension is compared case-insensitively, for ASCII letters only. A dot before the last
// slash belongs to a folder name, so "a.b/table" has no extension and gives false.
bool hasFptExtension(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  std::string e = path.substr(dot);
  for (char& c : e) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return e == ".fpt";
}

}  // namespace

// A ".fpt" memo file name decides first. Otherwise the listed version bytes, or any byte with bit
// 0x08 set, mean the dBase IV DBT layout. For example, 0x83 has bit 0x08 clear and is not listed,
// so it gives DbtIII.
MemoKind memoKindOf(const Table& t) {
  if (hasFptExtension(t.memoPath())) return MemoKind::Fpt;
  const uint8_t v = t.header().version;
  if (v == 0x8B || v == 0xCB || v == 0x8C || v == 0x8E || (v & 0x08)) return MemoKind::DbtIV;
  return MemoKind::DbtIII;
}

// Every type other than M and G is given MemoPicture.
uint32_t memoTypeOf(const FieldDef& f) {
  if (f.type == 'M') return MemoText;
  if (f.type == 'G') return MemoObject;
  return MemoPicture;
}

// Reads headerLength bytes from offset 0 through a separate descriptor. A file shorter than its
// header claims gives ErrCorrupt.
std::string readHeaderBytes(const Table& t) {
  int fd = io::openFile(t.path(), O_RDONLY | O_CLOEXEC);
  std::string h(t.header().headerLength, '\0');
  size_t got = io::preadFull(fd, h.data(), h.size(), 0);
  ::close(fd);
  if (got != h.size()) throw EngineError(ErrCorrupt, "Заголовок таблицы «" + t.path() + "» прочитан не полностью.");
  return h;
}

// ---- the folder the new files are built in ---------------------------------

TempFolder::TempFolder(const std::string& besidePath) : beside_(besidePath) {
  // Stale temporaries beside the table are removed before a new folder is added next to them.
  leftovers::removeStale(besidePath);
  fileio::checkpoint(fileio::IoOp::Open);
  std::string pattern = fileio::tempPattern(besidePath, ".new");
  // mkdtemp fills in the pattern in place, so path_ takes the folder's actual name.
  if (!::mkdtemp(pattern.data())) fileio::throwIo("Не удалось создать временную папку рядом с", besidePath, errno);
  path_ = std::move(pattern);
  // The open directory descriptor marks the folder as in use while this object lives. If this open
  // fails, the folder is simply not held.
  heldFd_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (heldFd_ >= 0) leftovers::holdInUse(heldFd_);
}

// Release closes the held descriptor only as the destructor ends, after the folder is emptied and
// removed. Only entries directly inside the folder are unlinked, and failures are ignored.
TempFolder::~TempFolder() {
  struct Release {
    int fd;
    ~Release() {
      if (fd >= 0) ::close(fd);
    }
  } release{heldFd_};
  if (DIR* dir = ::opendir(path_.c_str())) {
    while (dirent* e = ::readdir(dir)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") ::unlink((path_ + "/" + n).c_str());
    }
    ::closedir(dir);
  }
  ::rmdir(path_.c_str());
}

// The folder prefix is replaced by the table's own folder, so an error naming "<temp>/t.dbf" reads
// as "<table folder>/t.dbf".
std::string TempFolder::shown(std::string text) const {
  return replaceAll(std::move(text), path_ + "/", fileio::folderOf(beside_) + "/");
}

// Files are moved in two steps. Each built file is first renamed to a reserved name beside its
// target, and replaceFiles then swaps the whole group. If any move fails, the names already
// reserved or moved are unlinked and the error is rethrown, leaving every target untouched.
void commitFromTemp(const std::vector<Replacement>& files) {
  std::vector<Replacement> beside;
  try {
    for (const Replacement& r : files) {
      // The pair is recorded before the rename, so a failed rename still has its reserved name
      // removed in the catch.
      std::string near = fileio::reserveTempPath(r.finalPath);
      beside.push_back({near, r.finalPath});
      if (::rename(r.tempPath.c_str(), near.c_str()) != 0) {
        fileio::throwIo("Не удалось перенести новый файл", r.finalPath, errno);
      }
    }
  } catch (...) {
    for (const Replacement& r : beside) ::unlink(r.tempPath.c_str());
    throw;
  }
  fileio::replaceFiles(beside);
}

OpenOptions reopenOptions(const Table& t) {
  OpenOptions o;
  o.kind = t.kind();
  o.charType = t.charType();
  o.exclusive = true;
  o.readOnly = false;
  return o;
}

std::unique_ptr<Table> openExclusive(const std::string& path, OpenOptions options) {
  options.exclusive = true;
  // The refusal is built up front, so a lock refused at open and a file open elsewhere give the
  // same text. Other open errors pass through unchanged.
  const EngineError inUse(ErrLocked, "Не могу получить монопольный доступ к БД «" + path +
                                         "». Возможно, файл занят другим приложением.");
  std::unique_ptr<Table> t;
  try {
    t = Table::open(path, options);
  } catch (const EngineError& e) {
    if (e.code() != ErrLocked) throw;
    throw inUse;
  }
  // A program that does not take this engine's lock on the table is seen by
  // the file it has open.
  if (fileio::openElsewhere(path)) throw inUse;
  return t;
}

namespace {

// The structural index of a table whose header says it has one ("" when it
// has none or the file is missing).
std::string structuralIndexOf(const Table& table) {
  // NTX tables are never given a structural index. For other tables, bit 0x01 of the header flags
  // says one exists. Only the three listed spellings of the extension are tried.
  if (table.kind() == TableKind::NTX || !(table.header().flags & 0x01)) return {};
  const std::string stem = io::siblingPath(table.path(), "");
  for (const char* ext : {".cdx", ".CDX", ".Cdx"}) {
    if (fileio::fileExists(stem + ext)) return stem + ext;
  }
  return {};
}

}  // namespace

// Every file is checked before anything is written. The memo file is checked only when withMemo is
// set and the table has one.
void requireReplaceable(const Table& t, bool withMemo, const std::vector<std::string>& indexFiles) {
  fileio::requireWritable(t.path());
  if (withMemo && !t.memoPath().empty()) fileio::requireWritable(t.memoPath());
  const std::string structural = structuralIndexOf(t);
  if (!structural.empty()) fileio::requireWritable(structural);
  fileio::requireWritable(indexFiles);
}

void closeCommitReopen(std::unique_ptr<Table>& table, const std::vector<RecordObserver*>& observers,
                       const std::function<void()>& commit) {
  const std::string path = table->path();
  const OpenOptions options = reopenOptions(*table);
  table->close();
  // The commit's failure is kept so the table is reopened, with its observers, on whichever files
  // are now in place before the error goes on. notifyRewritten runs only after a successful
  // commit.
  std::exception_ptr failure;
  try {
    commit();
  } catch (...) {
    failure = std::current_exception();
  }
  table = Table::open(path, options);
  for (RecordObserver* o : observers) table->addObserver(o);
  if (failure) std::rethrow_exception(failure);
  table->notifyRewritten();
}

// ---- index files rebuilt beside themselves ---------------------------------

namespace {

// A new empty file beside path whose name keeps path's extension: index
// files are told apart by it.
std::string stageBeside(const std::string& path) {
  // mkostemps keeps the last ext.size() characters fixed, so the random part comes before the
  // extension and "x.cdx" stages as a name ending in ".cdx". A name whose only dot is its first
  // character counts as having no extension. The descriptor is closed at once: only the name is
  // used, and copyFile fills it.
  fileio::checkpoint(fileio::IoOp::Open);
  const std::string base = fileio::baseOf(path);
  const size_t dot = base.find_last_of('.');
  const std::string ext = dot == std::string::npos || dot == 0 ? std::string() : base.substr(dot);
  std::string pattern = fileio::tempPattern(path, ".new") + ext;
  const int fd = ::mkostemps(pattern.data(), int(ext.size()), O_CLOEXEC);
  if (fd < 0) fileio::throwIo("Не удалось создать временный файл рядом с", path, errno);
  ::close(fd);
  return pattern;
}

// Trailing dots and blanks are stripped so a sentence can be embedded mid-text, for example "Файл
// повреждён. " becomes "Файл повреждён".
std::string withoutFinalStop(std::string s) {
  while (!s.empty() && (s.back() == '.' || s.back() == ' ')) s.pop_back();
  return s;
}

}  // namespace

// Staged files already renamed into place are gone, so their unlink does nothing. Dropped stages
// are removed here.
IndexStage::~IndexStage() {
  for (const File& f : files_) ::unlink(f.stage.c_str());
}

void IndexStage::stage(Table& table, const std::vector<std::string>& indexFiles) {
  // The structural index is entered first, so a listed file that is the same file (by sameFile) is
  // not staged twice.
  std::vector<std::pair<std::string, bool>> wanted;  // path, structural
  const std::string structural = structuralIndexOf(table);
  if (!structural.empty()) wanted.emplace_back(structural, true);
  for (const std::string& f : indexFiles) {
    const bool known = std::any_of(wanted.begin(), wanted.end(), [&](const auto& w) { return fileio::sameFile(w.first, f); });
    if (!known) wanted.emplace_back(f, false);
  }
  for (const auto& [path, structural] : wanted) {
    // A file that does not open now cannot be rebuilt on the new records.
    try {
      // The probe is opened on the current table and then discarded. Its failure records the path
      // and reason, and it marks structuralLost_ when the file was the structural index.
      IndexSet probe(table);
      probe.open(path);
    } catch (const EngineError& e) {
      unopened_.push_back({path, e.text()});
      structuralLost_ = structuralLost_ || structural;
      continue;
    }
    files_.push_back({path, stageBeside(path), structural, false});
    fileio::copyFile(path, files_.back().stage);
  }
}

// An exact path match is preferred; otherwise the lookup falls back to sameFile for another
// spelling of the same file.
const IndexStage::File* IndexStage::find(const std::string& path) const {
  for (const File& f : files_)
    if (f.path == path) return &f;
  for (const File& f : files_)
    if (fileio::sameFile(f.path, path)) return &f;
  return nullptr;
}

std::string IndexStage::stageOf(const std::string& path) const {
  const File* f = find(path);
  return f && !f->dropped ? f->stage : std::string();
}

void IndexStage::drop(const std::string& path) {
  // The pointer comes from this object's own files_. A dropped file stays staged until the
  // destructor but is left out of open, rebuild and replacements.
  if (const File* f = find(path)) const_cast<File*>(f)->dropped = true;
}

std::unique_ptr<IndexSet> IndexStage::open(Table& table, const std::vector<std::string>& except) const {
  auto set = std::make_unique<IndexSet>(table);
  for (const File& f : files_) {
    const bool left = std::any_of(except.begin(), except.end(), [&](const std::string& e) { return e == f.path || e == f.stage; });
    if (f.dropped || left) continue;
    set->open(f.stage);
  }
  return set;
}

void IndexStage::rebuild(const std::string& builtPath, const OpenOptions& options) const {
  // Returns without opening the built table when every file is dropped. The set is reset before
  // close so the indexes let go before the table does.
  if (std::none_of(files_.begin(), files_.end(), [](const File& f) { return !f.dropped; })) return;
  std::unique_ptr<Table> built = Table::open(builtPath, options);
  std::unique_ptr<IndexSet> set = open(*built);
  set->reindex();
  set.reset();
  built->close();
}

bool IndexStage::structuralLost() const { return structuralLost_; }

std::vector<Replacement> IndexStage::replacements() const {
  std::vector<Replacement> out;
  for (const File& f : files_)
    if (!f.dropped) out.push_back({f.stage, f.path});
  return out;
}

std::string IndexStage::shown(std::string text) const {
  for (const File& f : files_) text = replaceAll(std::move(text), f.stage, f.path);
  return text;
}

std::string IndexStage::setAsideUnopened(const std::string& done) {
  std::string text;
  // Each unopened file is renamed, else removed, else the user is told to delete it. The first
  // entry is prefixed with `done` and ", но", later ones are joined by "; ", and one final "."
  // ends the text. The list is cleared, so a second call returns "".
  for (const Unopened& u : unopened_) {
    std::string what = "индекс «" + u.path + "» не перестроен (" + withoutFinalStop(u.reason) + ")";
    if (fileio::fileExists(u.path)) {
      const std::string aside = droppedIndexPath(u.path);
      if (::rename(u.path.c_str(), aside.c_str()) == 0) {
        what += ", файл переименован в «" + aside + "»";
      } else if (::unlink(u.path.c_str()) == 0) {
        what += ", файл удалён";
      } else {
        what += ", файл не удалось ни переименовать, ни удалить (" + fileio::systemText(errno) +
                "): удалите его, его ключи не соответствуют записям";
      }
    }
    text += (text.empty() ? done + ", но " : "; ") + what;
  }
  unopened_.clear();
  return text.empty() ? text : text + ".";
}

// Only bit 0x01 of the flags byte at offset 28 is cleared; the other flags are kept. The
// descriptor is closed on both paths.
void clearStructuralFlag(const std::string& builtPath) {
  const int fd = io::openFile(builtPath, O_RDWR | O_CLOEXEC);
  try {
    uint8_t flags = 0;
    if (io::preadFull(fd, &flags, 1, 28) != 1) {
      throw EngineError(ErrCorrupt, "Заголовок таблицы «" + builtPath + "» прочитан не полностью.");
    }
    flags = uint8_t(flags & ~0x01);
    io::pwriteFull(fd, &flags, 1, 28, builtPath);
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
}

// For example, "Нет места." becomes "Нет места. Файлы таблицы не изменены."
std::string unchangedText(const std::string& text) {
  return withoutFinalStop(text) + ". Файлы таблицы не изменены.";
}

void rewriteWithIndexes(std::unique_ptr<Table>& table, const std::vector<std::string>& indexFiles, const char* done,
                        const std::function<std::vector<Replacement>(const TempFolder&)>& build) {
  // The options are taken while the table is still open, since closeCommitReopen replaces it.
  const OpenOptions options = reopenOptions(*table);
  std::string warning;
  {
    TempFolder tmp(table->path());
    IndexStage stage;
    bool committing = false;
    try {
      stage.stage(*table, indexFiles);
      std::vector<Replacement> files = build(tmp);
      // build must list the new table file first; the index stages are appended after it.
      const std::string built = files.at(0).tempPath;
      if (stage.structuralLost()) clearStructuralFlag(built);
      stage.rebuild(built, options);
      for (const Replacement& r : stage.replacements()) files.push_back(r);
      // No observers are passed to the reopened table. committing turns true inside the commit, so
      // errors from the commit or the reopen are rethrown as they are, without the "nothing
      // changed" text.
      closeCommitReopen(table, {}, [&] {
        committing = true;
        commitFromTemp(files);
      });
    } catch (const EngineError& e) {
      if (committing) throw;
      throw EngineError(e.code(), unchangedText(stage.shown(tmp.shown(e.text()))));
    }
    // Unopened indexes are set aside only after a successful commit.
    warning = stage.setAsideUnopened(done);
  }
  if (!warning.empty()) throw AfterCommitError(ErrIndex, warning);
}

}  // namespace dbf
