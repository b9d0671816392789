#pragma once
// Builds small DBF files byte by byte, so a test can make exactly the damage
// it is about.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <string>
#include <vector>

namespace testdbf {

struct Field {
  std::string name;
  char type = 'C';
  int length = 10;
};

struct Layout {
  unsigned char version = 0x03;
  unsigned char yy = 124, mm = 3, dd = 9;
  std::vector<Field> fields;
  int extraHeader = 0;            // bytes after the terminator (263 for Visual FoxPro)
  std::vector<std::string> records;  // record bodies without the deletion flag
  bool eof = true;
  int headerSizeOverride = -1;
};

inline QByteArray build(const Layout& s) {
  int recLen = 1;
  for (const auto& f : s.fields) recLen += f.length;
  const int headerSize = 32 + 32 * int(s.fields.size()) + 1 + s.extraHeader;
  QByteArray b(32, '\0');
  b[0] = char(s.version);
  b[1] = char(s.yy);
  b[2] = char(s.mm);
  b[3] = char(s.dd);
  const unsigned n = unsigned(s.records.size());
  for (int i = 0; i < 4; ++i) b[4 + i] = char((n >> (8 * i)) & 0xFF);
  const int hs = s.headerSizeOverride >= 0 ? s.headerSizeOverride : headerSize;
  b[8] = char(hs & 0xFF);
  b[9] = char((hs >> 8) & 0xFF);
  b[10] = char(recLen & 0xFF);
  b[11] = char((recLen >> 8) & 0xFF);
  int offset = 1;
  for (const auto& f : s.fields) {
    QByteArray d(32, '\0');
    for (size_t i = 0; i < f.name.size() && i < 11; ++i) d[int(i)] = f.name[i];
    d[11] = f.type;
    d[12] = char(offset & 0xFF);
    d[16] = char(f.length);
    offset += f.length;
    b += d;
  }
  b += char(0x0D);
  b += QByteArray(s.extraHeader, '\0');
  for (const auto& r : s.records) {
    std::string rec(1, ' ');  // the deletion flag of a live record
    rec += r;
    rec.resize(size_t(recLen), ' ');
    b += QByteArray(rec.data(), int(rec.size()));
  }
  if (s.eof) b += char(0x1A);
  return b;
}

inline bool write(const QString& path, const QByteArray& data) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  return f.write(data) == data.size();
}

}  // namespace testdbf
