#include "engine/recode.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "engine/dbf_io.h"
#include "engine/dbf_value.h"
#include "engine/error.h"
#include "engine/fileio.h"
#include "engine/index.h"
#include "engine/memo_file.h"
#include "engine/table_rewrite.h"

namespace dbf {

namespace {

bool binaryFlag(const FieldDef& f, TableKind kind) { return kind == TableKind::VFP && (f.flags & 0x04) != 0; }

// Which parts of a record image hold text to convert.
struct RecordPlan {
  std::vector<const FieldDef*> fixed;     // C fields: the whole slot
  std::vector<const FieldDef*> varText;   // V fields: up to the stored length
  std::vector<size_t> memoText;           // text memo fields (indexes)
  std::vector<size_t> memoOther;          // binary memo fields (indexes)
};

RecordPlan planOf(const FieldList& fields, TableKind kind) {
  RecordPlan plan;
  for (size_t i = 0; i < fields.size(); ++i) {
    const FieldDef& f = fields[i];
    if (f.isMemo()) {
      (isRecodedField(f, kind) ? plan.memoText : plan.memoOther).push_back(i);
    } else if (isRecodedField(f, kind)) {
      (f.type == 'V' ? plan.varText : plan.fixed).push_back(&f);
    }
  }
  return plan;
}

// The bytes of a V field that are text: a shorter value keeps its length in
// the slot's last byte, which is a number, not text.
size_t varTextLength(const FieldDef& f, const FieldList& fields, const uint8_t* rec) {
  if (f.varLengthBit >= 0 && detail::testBit(fields, rec, f.varLengthBit))
    return std::min<size_t>(rec[f.offset + f.length - 1], f.length - 1);
  return f.length;
}

void convertBytes(uint8_t* p, size_t n, const ByteMap& map) {
  for (size_t i = 0; i < n; ++i) p[i] = map[p[i]];
}

}  // namespace

bool isRecodedField(const FieldDef& f, TableKind kind) {
  if (f.isSystem() || binaryFlag(f, kind)) return false;
  if (f.type == 'C' || f.type == 'V') return true;
  return f.type == 'M';
}

RecodeCheck checkRecode(const std::string& path, const ByteMap& map, const ByteMap& back, CharType target,
                        const OpenOptions& options, const RecodeProgress& progress) {
  OpenOptions o = options;
  o.charType.reset();  // the program's own decision
  o.exclusive = false;
  o.readOnly = true;
  std::unique_ptr<Table> t = Table::open(path, o);
  RecodeCheck check;
  check.decided = t->charType();
  check.againstDecision = check.decided == target;

  bool lost[256];
  for (size_t b = 0; b < 256; ++b) lost[b] = back[map[b]] != b;
  auto count = [&](const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) check.replaced += lost[p[i]];
  };
  const FieldList& fl = t->fields();
  const RecordPlan plan = planOf(fl, t->kind());
  // A block two records share is converted once, and counted once.
  std::unordered_set<uint32_t> memoSeen;
  const bool memos = !plan.memoText.empty() && t->hasMemoFile();
  const uint32_t recLen = t->recordLength(), total = t->recordCount();
  const uint32_t perChunk = std::max<uint32_t>(1, (4u << 20) / std::max<uint32_t>(recLen, 1));
  std::vector<uint8_t> chunk(size_t(std::min(perChunk, std::max<uint32_t>(total, 1))) * recLen);
  for (uint32_t first = 1; first <= total; first += perChunk) {
    const uint32_t n = std::min(perChunk, total - first + 1);
    t->readRecords(first, n, chunk.data());
    for (uint32_t k = 0; k < n; ++k) {
      const uint8_t* rec = chunk.data() + size_t(k) * recLen;
      for (const FieldDef* f : plan.fixed) count(rec + f->offset, f->length);
      for (const FieldDef* f : plan.varText) count(rec + f->offset, varTextLength(*f, fl, rec));
      if (memos)
        for (size_t i : plan.memoText) {
          const uint32_t block = detail::memoBlock(fl[i], rec);
          if (block == 0 || !memoSeen.insert(block).second) continue;
          const ByteString value = t->readMemo(rec, i);
          count(reinterpret_cast<const uint8_t*>(value.data()), value.size());
        }
      if (progress && ((first + k) & 0x3FF) == 0) progress(first + k, total);
    }
  }
  if (progress) progress(total, total);
  return check;
}

uint8_t codePageMarkOf(CharType type) { return type == CharType::OEM ? 0x65 : 0xC9; }

uint32_t recodeTable(const std::string& path, const ByteMap& map, CharType target, const OpenOptions& options,
                     const std::vector<std::string>& indexFiles, const RecodeProgress& progress) {
  OpenOptions o = options;
  o.readOnly = false;
  // Read as the target: the bytes are taken raw, and the memo driver does
  // not care; only the reopened table below needs the right type.
  o.charType = target;
  std::unique_ptr<Table> t = openExclusive(path, o);
  requireSettledCount(*t, "Перекодировка");
  const TableKind kind = t->kind();
  const FieldList fields = t->fields();
  const TableHeader h = t->header();
  const uint32_t recLen = t->recordLength();
  const uint32_t count = t->recordCount();

  const RecordPlan plan = planOf(fields, kind);
  // The memo file is written anew only when it holds text to convert; binary
  // memo values then move to the new file byte for byte.
  const bool rewriteMemo = !plan.memoText.empty();
  if (rewriteMemo && !t->hasMemoFile()) {
    throw EngineError(ErrMemo, "Перекодировка невозможна: нет файла примечаний таблицы «" + path +
                                   "» или он повреждён; без него значения полей примечаний были бы потеряны.");
  }
  requireReplaceable(*t, rewriteMemo, indexFiles);

  std::string header = readHeaderBytes(*t);
  uint8_t today[3];
  io::todayBytes(today, kind == TableKind::VFP);
  std::memcpy(header.data() + 1, today, 3);
  if (kind != TableKind::NTX || h.codePageMark != 0) header[29] = char(codePageMarkOf(target));

  // The new table file (and memo file, when it changes) is built in a folder
  // beside the table; the indexes are rebuilt on it, and all of them go into
  // place in one group.
  uint32_t visited = 0;
  rewriteWithIndexes(t, indexFiles, "Таблица перекодирована", [&](const TempFolder& tmp) {
    std::vector<fileio::Replacement> built;
    const std::string dbfBuilt = tmp.file(fileio::baseOf(path));
    fileio::AtomicFile out(dbfBuilt);
    std::unique_ptr<MemoFile> memo;
    std::string memoBuilt;
    if (rewriteMemo) {
      memoBuilt = tmp.file(fileio::baseOf(t->memoPath()));
      fileio::checkpoint(fileio::IoOp::Open);
      const MemoKind mk = memoKindOf(*t);
      MemoFile::create(memoBuilt, mk, t->memoBlockSize());
      memo = std::make_unique<MemoFile>();
      memo->open(memoBuilt, mk, false);
    }
    out.write(header);
    const std::vector<FieldDef>& fl = fields;
    int fd = io::openFile(path, O_RDONLY | O_CLOEXEC);
    try {
      const uint32_t perChunk = std::max<uint32_t>(1, (4u << 20) / std::max<uint32_t>(recLen, 1));
      std::vector<uint8_t> chunk(size_t(perChunk) * recLen);
      std::unordered_map<uint64_t, uint32_t> moved;  // (field kind, old block) -> new block
      for (uint32_t first = 1; first <= count; first += perChunk) {
        const uint32_t n = std::min(perChunk, count - first + 1);
        const size_t bytes = size_t(n) * recLen;
        fileio::checkpoint(fileio::IoOp::Write);
        if (io::preadFull(fd, chunk.data(), bytes, h.headerLength + uint64_t(first - 1) * recLen) != bytes) {
          throw EngineError(ErrCorrupt, "Таблица «" + path + "» короче, чем сказано в её заголовке.");
        }
        for (uint32_t k = 0; k < n; ++k) {
          uint8_t* rec = chunk.data() + size_t(k) * recLen;
          for (const FieldDef* f : plan.fixed) convertBytes(rec + f->offset, f->length, map);
          for (const FieldDef* f : plan.varText) convertBytes(rec + f->offset, varTextLength(*f, fl, rec), map);
          if (rewriteMemo) {
            for (int pass = 0; pass < 2; ++pass) {
              const std::vector<size_t>& which = pass == 0 ? plan.memoText : plan.memoOther;
              for (size_t i : which) {
                const uint32_t block = detail::memoBlock(fl[i], rec);
                if (block == 0) continue;
                // A block two records share stays shared; text and binary
                // readings of one block are kept apart.
                const uint64_t key = (uint64_t(pass) << 32) | block;
                auto it = moved.find(key);
                uint32_t nb;
                if (it != moved.end()) {
                  nb = it->second;
                } else {
                  fileio::checkpoint(fileio::IoOp::Write);
                  ByteString value = t->readMemo(rec, i);
                  if (pass == 0) convertBytes(reinterpret_cast<uint8_t*>(value.data()), value.size(), map);
                  nb = memo->write(value, memoTypeOf(fl[i]));
                  moved.emplace(key, nb);
                }
                detail::putMemoBlock(fl[i], rec, nb);
              }
            }
          }
          if (progress && ((first + k) & 0x3FF) == 0) progress(first + k, count);
        }
        out.write(chunk.data(), bytes);
      }
    } catch (...) {
      ::close(fd);
      throw;
    }
    ::close(fd);
    const uint8_t eof = 0x1A;
    out.write(&eof, 1);
    if (progress) progress(count, count);
    out.commit();  // inside the temporary folder; the table is not touched yet
    built.push_back({dbfBuilt, path});
    if (memo) {
      memo->flush();
      memo->close();
      built.push_back({memoBuilt, t->memoPath()});
    }
    visited = count;
    return built;
  });
  t->close();
  return visited;
}

}  // namespace dbf
