/*
 * Reads named streams out of a compound document held in memory, the container of XLS workbooks.
 * The constructor validates the header, gathers the sector allocation table through the header's
 * 109 slots and any continuation sectors, and loads every directory entry. rootStream then
 * searches the root storage's children by name. It reads a stream either as a chain of whole
 * sectors or, when the stream is below the size cutoff, out of the mini stream. The mini table is
 * loaded once, on the first small stream requested. Every bad offset, size or link throws CfbError
 * instead of reading past the bytes present.
 */
#include "platform/Cfb.h"

#include <algorithm>
#include <cstring>

namespace orv::cfb {

namespace {

constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kNoEntry = 0xFFFFFFFF;
constexpr uint32_t kMiniSectorSize = 64;
constexpr size_t kEntrySize = 128;
constexpr char kSignature[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";


[[noreturn]] void damaged(const std::string& why) { throw CfbError("книга повреждена: " + why); }

std::string num(uint64_t v) { return std::to_string(v); }



}  // namespace

bool isCompoundFile(std::string_view file) { return file.size() >= 8 && std::memcmp(file.data(), kSignature, 8) == 0; }

CompoundFile::CompoundFile(std::string_view file) : file_(file) {
  if (!isCompoundFile(file)) throw CfbError("это не книга XLS (Excel 97–2003)");
  if (file.size() < 512) damaged("файл короче своего заголовка");
  if (le16(file, 28) != 0xFFFE) damaged("неверный порядок байтов в заголовке");
  const uint32_t shift = le16(file, 30);
  if (shift != 9 && shift != 12) damaged("неверный размер сектора (2^" + num(shift) + ")");
  if (le16(file, 32) != 6) damaged("неверный размер малого сектора");
  sectorSize_ = 1u << shift;
  // Counts the sectors after the header-sized first slot, clamped so that no sector number reaches
  // the end-of-chain marker. For example, a 1536-byte file with 512-byte sectors gives (1536 - 512
  // + 511) / 512 = 2. A file no longer than one sector gives 0.
  sectorCount_ = file.size() > sectorSize_ ? uint32_t(std::min<uint64_t>(
                                                 (file.size() - sectorSize_ + sectorSize_ - 1) / sectorSize_, kEndOfChain))
                                           : 0;
  const uint32_t fatSectors = le32(file, 44);
  const uint32_t dirStart = le32(file, 48);
  miniCutoff_ = le32(file, 56);
  miniFatStart_ = le32(file, 60);
  uint32_t difat = le32(file, 68);
  const uint32_t difatSectors = le32(file, 72);
  if (fatSectors == 0 || fatSectors > sectorCount_)
    damaged("неверное число секторов таблицы размещения (" + num(fatSectors) + ")");

  // Where the allocation table lies: 109 places in the header, the rest in
  // a chain of continuation sectors.
  std::vector<uint32_t> fatAt;
  fatAt.reserve(fatSectors);
  // Once the 109 header slots are exhausted, the rest of the list comes from continuation sectors.
  for (uint32_t k = 0; k < 109 && fatAt.size() < fatSectors; ++k) fatAt.push_back(le32(file, 76 + 4 * k));
  // Marks continuation sectors already visited, so that a list pointing back into itself is
  // reported instead of looping.
  std::vector<bool> seen(sectorCount_, false);
  // Each continuation sector holds sectorSize / 4 - 1 sector numbers, and its last four bytes link
  // to the next one. With 512-byte sectors that is 127 numbers.
  const uint32_t perDifat = sectorSize_ / 4 - 1;
  for (uint32_t d = 0; fatAt.size() < fatSectors; ++d) {
    if (d >= difatSectors || difat >= sectorCount_)
      damaged("список секторов таблицы размещения обрывается (сектор " + num(difat) + ")");
    if (seen[difat]) damaged("список секторов таблицы размещения замкнут в кольцо");
    seen[difat] = true;
    const std::string_view s = sector(difat);
    if (s.size() < sectorSize_) damaged("сектор " + num(difat) + " за концом файла");
    for (uint32_t k = 0; k < perDifat && fatAt.size() < fatSectors; ++k) fatAt.push_back(le32(s, 4 * k));
    difat = le32(s, 4 * perDifat);
  }
  fat_.reserve(size_t(fatSectors) * (sectorSize_ / 4));
  for (uint32_t n : fatAt) {
    // A listed table sector beyond the counted sectors is treated as an empty view, so it fails
    // the size check below.
    const std::string_view s = n < sectorCount_ ? sector(n) : std::string_view();
    if (s.size() < sectorSize_) damaged("сектор таблицы размещения " + num(n) + " за концом файла");
    for (uint32_t k = 0; k < sectorSize_ / 4; ++k) fat_.push_back(le32(s, 4 * k));
  }

  // The directory: 128-byte entries in a chain of whole sectors.
  for (uint32_t n : chainOf(fat_, dirStart, 0, "каталога")) {
    const std::string_view s = sector(n);
    if (s.size() < sectorSize_) damaged("сектор каталога " + num(n) + " за концом файла");
    for (size_t at = 0; at + kEntrySize <= s.size(); at += kEntrySize) {
      const std::string_view e = s.substr(at, kEntrySize);
      Entry d;
      // The stored name length counts bytes, including a two-byte terminator. The loop stops
      // before that terminator, so an 18-byte length yields 8 characters. A length that is odd,
      // zero or over 64 leaves the name empty.
      const uint32_t nameBytes = le16(e, 64);
      if (nameBytes >= 2 && nameBytes <= 64 && nameBytes % 2 == 0)
        for (uint32_t k = 0; k + 2 < nameBytes; k += 2) d.name += char16_t(le16(e, k));
      d.type = uint8_t(e[66]);
      d.left = le32(e, 68);
      d.right = le32(e, 72);
      d.child = le32(e, 76);
      d.start = le32(e, 116);
      d.size = uint64_t(le32(e, 120)) | (uint64_t(le32(e, 124)) << 32);
      // Files with 512-byte sectors keep only 32 bits of a size; some
      // writers leave garbage in the rest.
      if (sectorSize_ == 512) d.size &= 0xFFFFFFFFu;
      dir_.push_back(std::move(d));
    }
  }
  // Entry 0 must be the root (type 5), because rootStream starts from its child and readMini reads
  // its stream.
  if (dir_.empty() || dir_[0].type != 5) damaged("нет корневой записи каталога");
}

std::string_view CompoundFile::sector(uint32_t n) const {
  // Sector n starts one sector size in, because the header takes the first slot. With 4096-byte
  // sectors, sector 0 is at 4096. A sector cut short by the end of the file comes back shorter,
  // and one at or beyond the end comes back empty. Callers compare the length.
  const uint64_t at = (uint64_t(n) + 1) * sectorSize_;
  if (at >= file_.size()) return {};
  return file_.substr(size_t(at), std::min<uint64_t>(sectorSize_, file_.size() - at));
}

std::vector<uint32_t> CompoundFile::chainOf(const std::vector<uint32_t>& fat, uint32_t start, uint64_t wanted,
                                            const std::string& what) const {
  std::vector<uint32_t> out;
  std::vector<bool> seen(fat.size(), false);
  // Follows the links until the end-of-chain marker. When wanted is nonzero, it stops once that
  // many sectors are collected, whatever the chain holds after them. A wanted of 0 takes the whole
  // chain.
  for (uint32_t cur = start; cur != kEndOfChain; cur = fat[cur]) {
    if (wanted && out.size() == wanted) break;
    if (cur >= fat.size())
      damaged("цепочка секторов " + what + " ведёт в сектор " + num(cur) + " за пределами таблицы размещения");
    if (seen[cur]) damaged("цепочка секторов " + what + " замкнута в кольцо");
    seen[cur] = true;
    out.push_back(cur);
  }
  if (out.size() < wanted) damaged("цепочка секторов " + what + " короче заявленного размера");
  return out;
}

std::string CompoundFile::readChain(uint32_t start, uint64_t size, const std::string& what) const {
  std::string out;
  if (size == 0) return out;
  if (size > file_.size()) damaged("размер " + what + " больше самого файла");
  // Asks for exactly the number of sectors the size needs. For example, size 1000 with 512-byte
  // sectors takes 2 sectors, and the second contributes only 488 bytes.
  const std::vector<uint32_t> chain = chainOf(fat_, start, (size + sectorSize_ - 1) / sectorSize_, what);
  out.reserve(size_t(size));
  for (uint32_t n : chain) {
    const size_t need = size_t(std::min<uint64_t>(sectorSize_, size - out.size()));
    const std::string_view s = sector(n);
    if (s.size() < need) damaged("сектор " + num(n) + " " + what + " за концом файла");
    out.append(s.data(), need);
  }
  return out;
}

std::string CompoundFile::readMini(uint32_t start, uint64_t size) const {
  std::string out;
  if (size == 0) return out;
  // Read only when a small stream is wanted: a workbook seldom is one.
  if (!miniFatRead_) {
    miniFatRead_ = true;
    // Reads the mini table chain only when one is present. Otherwise miniFat_ stays empty, and any
    // chain lookup in it fails as out of range.
    if (miniFatStart_ != kEndOfChain)
      for (uint32_t n : chainOf(fat_, miniFatStart_, 0, "таблицы малых секторов")) {
        const std::string_view s = sector(n);
        if (s.size() < sectorSize_) damaged("сектор таблицы малых секторов " + num(n) + " за концом файла");
        for (uint32_t k = 0; k < sectorSize_ / 4; ++k) miniFat_.push_back(le32(s, 4 * k));
      }
  }
  // Small streams live inside the root entry's own stream, which is read as an ordinary sector
  // chain on each call.
  const std::string mini = readChain(dir_[0].start, dir_[0].size, "области малых потоков");
  const std::vector<uint32_t> chain = chainOf(miniFat_, start, (size + kMiniSectorSize - 1) / kMiniSectorSize,
                                              "малого потока");
  out.reserve(size_t(size));
  for (uint32_t n : chain) {
    const size_t need = size_t(std::min<uint64_t>(kMiniSectorSize, size - out.size()));
    // Mini sector n lies at n * 64 within that area.
    const uint64_t at = uint64_t(n) * kMiniSectorSize;
    if (at + need > mini.size()) damaged("малый сектор " + num(n) + " за концом области малых потоков");
    out.append(mini, size_t(at), need);
  }
  return out;
}

std::optional<std::string> CompoundFile::rootStream(std::string_view name) const {
  auto same = [&](const std::u16string& n) {
    if (n.size() != name.size()) return false;
    for (size_t i = 0; i < n.size(); ++i) {
      // Compares case-insensitively for ASCII letters only. Each byte of the requested name is
      // widened to one UTF-16 unit.
      char16_t a = n[i], b = char16_t(uint8_t(name[i]));
      if (a >= 'a' && a <= 'z') a = char16_t(a - 32);
      if (b >= 'a' && b <= 'z') b = char16_t(b - 32);
      if (a != b) return false;
    }
    return true;
  };
  // The root's children form a tree through their left and right links.
  std::vector<bool> seen(dir_.size(), false);
  std::vector<uint32_t> todo = {dir_[0].child};
  while (!todo.empty()) {
    const uint32_t i = todo.back();
    todo.pop_back();
    // The no-entry marker ends a branch of the tree. Any other index must exist and be visited
    // only once.
    if (i == kNoEntry) continue;
    if (i >= dir_.size()) damaged("каталог ссылается на запись " + num(i) + " за своими пределами");
    if (seen[i]) damaged("записи каталога замкнуты в кольцо");
    seen[i] = true;
    const Entry& e = dir_[i];
    if (e.type == 2 && same(e.name)) {
      const std::string what = "потока «" + std::string(name) + "»";
      if (e.size > file_.size()) damaged("размер " + what + " больше самого файла");
      // A stream smaller than the cutoff from the header is stored in mini sectors. A larger one
      // is stored in ordinary sectors.
      return e.size < miniCutoff_ ? readMini(e.start, e.size) : readChain(e.start, e.size, what);
    }
    // Only left and right links are followed, never child, so streams inside substorages are not
    // found.
    todo.push_back(e.left);
    todo.push_back(e.right);
  }
  return std::nullopt;
}

}  // namespace orv::cfb
