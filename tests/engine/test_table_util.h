#pragma once
// Helpers shared by the table driver tests: a scratch folder, fixture copies,
// whole-file reads.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/table.h"

namespace tabletest {

namespace fs = std::filesystem;

inline std::string fixture(const std::string& rel) { return std::string(ORV_FIXTURES_DIR) + "/" + rel; }

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "orv-table-XXXXXX").string();
    char* p = ::mkdtemp(tmpl.data());
    if (!p) std::abort();
    path_ = p;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // Copies a fixture (and nothing else) into the folder; returns the copy,
  // which the test may write even where the fixtures are kept read-only.
  std::string copy(const std::string& rel, const std::string& as = "") const {
    fs::path src = fixture(rel);
    std::string dst = file(as.empty() ? src.filename().string() : as);
    fs::copy_file(src, dst, fs::copy_options::overwrite_existing);
    fs::permissions(dst, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
    return dst;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void writeAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

inline dbf::FieldDef field(const std::string& name, char type, uint32_t len = 0, uint8_t dec = 0, uint8_t flags = 0) {
  dbf::FieldDef f;
  f.name = name;
  f.type = type;
  f.length = len;
  f.decimals = dec;
  f.flags = flags;
  return f;
}

// Bytes a file takes on the disk beyond its length rounded up to whole
// blocks: space set aside past its end and never given back.
inline long long heldPastEnd(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  const long long blocks = (st.st_size + 4095) / 4096 * 4096;
  return static_cast<long long>(st.st_blocks) * 512 - blocks;
}

inline dbf::OpenOptions exclusive() {
  dbf::OpenOptions o;
  o.exclusive = true;
  return o;
}

}  // namespace tabletest
