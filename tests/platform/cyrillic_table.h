#pragma once
// Tables as other programs left them, written byte by byte so that nothing
// of ours decides what they may hold: a DOS table with field names in
// Cyrillic (866, like its text), and a 1251 table without a code page mark.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <vector>

#include "components/QStrings.h"

namespace cyrtable {

// Fields ИМЯ C(20), ПРИМЕЧАНИЕ C(40), ЕД_ИЗМ C(6), СУММа N(10,2) and the
// Latin CODE C(5); the FoxPro mark of 866.
inline const QStringList& names() {
  static const QStringList n = {QStringLiteral("ИМЯ"), QStringLiteral("ПРИМЕЧАНИЕ"), QStringLiteral("ЕД_ИЗМ"),
                                QStringLiteral("СУММа"), QStringLiteral("CODE")};
  return n;
}

// Three records: Cyrillic text with the CSV separator and quotes, an empty
// record, and a note whose leading blanks are data. The bytes the code-page
// sample takes from them ("кт") tell 866.
inline const std::vector<QStringList>& records() {
  static const std::vector<QStringList> r = {
      {QStringLiteral("Иванов Пётр"), QStringLiteral("Первая;\"в кавычках\""), QStringLiteral("шт"),
       QStringLiteral("123.45"), QStringLiteral("A1")},
      {QString(), QString(), QString(), QString(), QString()},
      {QStringLiteral("Ёлкина"), QStringLiteral("  с пробелами впереди"), QStringLiteral("кг"), QStringLiteral("-0.50"),
       QStringLiteral("Z-9")},
  };
  return r;
}

// withRecords false: the empty copy to import into.
inline bool write(const QString& path, bool withRecords = true) {
  struct F {
    char type;
    int length, decimals;
  };
  const F f[] = {{'C', 20, 0}, {'C', 40, 0}, {'C', 6, 0}, {'N', 10, 2}, {'C', 5, 0}};
  int recLen = 1;
  for (const F& x : f) recLen += x.length;
  const int headerLen = 32 + 32 * 5 + 1;
  const int count = withRecords ? int(records().size()) : 0;
  QByteArray b(32, '\0');
  b[0] = 0x03;
  b[1] = char(124), b[2] = 5, b[3] = 6;
  b[4] = char(count);
  b[8] = char(headerLen & 0xFF), b[9] = char(headerLen >> 8);
  b[10] = char(recLen & 0xFF), b[11] = char(recLen >> 8);
  b[29] = char(0x65);
  for (int i = 0; i < 5; ++i) {
    QByteArray d(32, '\0');
    const dbf::ByteString name = QStringToBytes(names()[i], QCodePage::Dos866);
    d.replace(0, int(name.size()), QByteArray(name.data(), int(name.size())));
    d[11] = f[i].type;
    d[16] = char(f[i].length);
    d[17] = char(f[i].decimals);
    b += d;
  }
  b += char(0x0D);
  for (int r = 0; r < count; ++r) {
    QByteArray rec(1, ' ');
    for (int i = 0; i < 5; ++i) {
      const dbf::ByteString v = QStringToBytes(records()[size_t(r)][i], QCodePage::Dos866);
      QByteArray cell(v.data(), int(v.size()));
      cell = f[i].type == 'N' ? cell.rightJustified(f[i].length, ' ') : cell.leftJustified(f[i].length, ' ');
      rec += cell;
    }
    b += rec;
  }
  b += char(0x1A);
  QFile out(path);
  return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(b) == b.size();
}

// NAME C(20), 30 records of `text` in 1251, no code page mark: as another
// xBase engine writes a Windows table.
inline bool writeUnmarked1251(const QString& path, const QString& text) {
  QByteArray b(32, '\0');
  b[0] = 0x03;
  b[4] = 30;
  b[8] = 65;
  b[10] = 21;
  QByteArray d(32, '\0');
  d.replace(0, 4, "NAME");
  d[11] = 'C';
  d[16] = 20;
  b += d + char(0x0D);
  const dbf::ByteString word = QStringToBytes(text, QCodePage::Win1251);
  for (int i = 0; i < 30; ++i) b += (" " + QByteArray(word.data(), int(word.size()))).leftJustified(21, ' ');
  b += char(0x1A);
  QFile out(path);
  return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(b) == b.size();
}

}  // namespace cyrtable
