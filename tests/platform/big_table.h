#pragma once
// Writes a plain dBase III table of n records straight to disk, quickly:
// ID N(8), NAME C(20), AMOUNT N(10,2), BDATE D. Record i has ID i, NAME
// "Name <i>", AMOUNT i/100 and a date; every 1000th record is deleted.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

inline bool writeBigTable(const std::string& path, uint32_t n) {
  struct F { const char* name; char type; uint8_t len; uint8_t dec; };
  const F fields[] = {{"ID", 'N', 8, 0}, {"NAME", 'C', 20, 0}, {"AMOUNT", 'N', 10, 2}, {"BDATE", 'D', 8, 0}};
  const int nf = 4;
  const uint16_t recLen = 1 + 8 + 20 + 10 + 8;
  const uint16_t hdrLen = 32 + 32 * nf + 1;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  uint8_t hdr[32] = {};
  hdr[0] = 0x03;
  hdr[1] = 126;
  hdr[2] = 12;
  hdr[3] = 12;
  std::memcpy(hdr + 4, &n, 4);
  std::memcpy(hdr + 8, &hdrLen, 2);
  std::memcpy(hdr + 10, &recLen, 2);
  hdr[29] = 0x65;
  std::fwrite(hdr, 1, 32, f);
  for (const F& fd : fields) {
    uint8_t d[32] = {};
    std::strncpy(reinterpret_cast<char*>(d), fd.name, 10);
    d[11] = static_cast<uint8_t>(fd.type);
    d[16] = fd.len;
    d[17] = fd.dec;
    std::fwrite(d, 1, 32, f);
  }
  std::fputc(0x0D, f);
  std::vector<char> chunk;
  chunk.reserve(static_cast<size_t>(recLen) * 4096 + 64);
  char rec[64];
  for (uint32_t i = 1; i <= n; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "Name %u", i);
    int m = 1 + static_cast<int>(i % 12), d = 1 + static_cast<int>(i % 28), y = 1950 + static_cast<int>(i % 60);
    std::snprintf(rec, sizeof rec, "%c%8u%-20s%10.2f%04d%02d%02d", i % 1000 == 0 ? '*' : ' ', i, name, i / 100.0, y, m, d);
    chunk.insert(chunk.end(), rec, rec + recLen);
    if (chunk.size() >= static_cast<size_t>(recLen) * 4096) {
      std::fwrite(chunk.data(), 1, chunk.size(), f);
      chunk.clear();
    }
  }
  chunk.push_back(0x1A);
  std::fwrite(chunk.data(), 1, chunk.size(), f);
  return std::fclose(f) == 0;
}
