#include "engine/table_rewrite.h"

#include <fcntl.h>
#include <unistd.h>

#include "engine/dbf_io.h"
#include "engine/error.h"

namespace dbf {

namespace {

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

MemoKind memoKindOf(const Table& t) {
  if (hasFptExtension(t.memoPath())) return MemoKind::Fpt;
  const uint8_t v = t.header().version;
  if (v == 0x8B || v == 0xCB || v == 0x8C || v == 0x8E || (v & 0x08)) return MemoKind::DbtIV;
  return MemoKind::DbtIII;
}

uint32_t memoTypeOf(const FieldDef& f) {
  if (f.type == 'M') return MemoText;
  if (f.type == 'G') return MemoObject;
  return MemoPicture;
}

std::string readHeaderBytes(const Table& t) {
  int fd = io::openFile(t.path(), O_RDONLY | O_CLOEXEC);
  std::string h(t.header().headerLength, '\0');
  size_t got = io::preadFull(fd, h.data(), h.size(), 0);
  ::close(fd);
  if (got != h.size()) throw EngineError(ErrCorrupt, "Заголовок таблицы «" + t.path() + "» прочитан не полностью.");
  return h;
}

}  // namespace dbf
