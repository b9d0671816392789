/*
 * Reads a DBF file's first 32 bytes and its field descriptors through a POSIX descriptor handed to
 * QFile. It turns the header into display texts (header size, update date) and a list of trimmed
 * field names, all returned in one DbfHeaderInfo whose status tells how far the read got. The
 * helpers beside it map the version byte to a table kind, word an errno for the user and collect
 * repeated names for the refusal message; none of them keeps state between calls.
 */
#include "editor/DbfHeader.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "components/QStrings.h"
#include "engine/fileio.h"

namespace orv {

// The listed version bytes fall into three groups. An unlisted byte leaves code at kKindVfp and
// returns false, so a caller that ignores the result still gets a kind.
bool DbfVersionToTableType(uint8_t version, uint8_t& code) {
  code = kKindVfp;
  switch (version) {
    case 0x03: case 0x04: case 0x05: case 0x07: case 0x43: case 0xF5: case 0xF7:
      code = kKindCdx;
      return true;
    case 0x83: case 0x87: case 0x8E: case 0xB3:
      code = kKindNtx;
      return true;
    case 0x30: case 0x31: case 0x32: case 0xF8:
      code = kKindVfp;
      return true;
    default:
      return false;
  }
}

// A header with n descriptors is 32 + 32n + 1 bytes: for 3 fields, 129 / 32 = 4, minus 1 gives 3.
// The trailing byte is lost in the integer division.
int FieldLimit(int headerSize) { return headerSize / 32 - 1; }

// Worked bounds: byte 79 gives 2079, byte 80 gives 1980, byte 255 gives 2155.
QString YearText(uint8_t yearByte) { return QString::number((yearByte < 80 ? 2000 : 1900) + int(yearByte)); }

QString TwoDigitText(uint8_t value) {
  return QStringLiteral("%1").arg(int(value), 2, 10, QLatin1Char('0'));
}

namespace {

// Drops bytes 0 to 32 from both ends, so padding blanks and control bytes around a name go while
// those inside it stay. An all-blank name becomes empty.
dbf::ByteString trimControl(const dbf::ByteString& s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  return s.substr(b, e - b);
}

}  // namespace

DbfHeaderInfo ReadDbfHeader(const QString& path) {
  DbfHeaderInfo info;
  // Opened here rather than by QFile, which keeps the system's reason to
  // itself and opens a folder as if it were a file.
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  // A failed fstat or a folder is refused like a failed open. The errno is stored in info.error
  // before close can change it.
  if (fd < 0 || ::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    info.error = fd < 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : errno;
    if (fd >= 0) ::close(fd);
    info.status = DbfHeaderInfo::Status::CannotOpen;
    return info;
  }
  QFile f;
  // On success the QFile owns fd and closes it when f goes out of scope; only a refused open
  // closes fd by hand.
  if (!f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    info.error = EIO;
    ::close(fd);
    info.status = DbfHeaderInfo::Status::CannotOpen;
    return info;
  }
  if (f.read(reinterpret_cast<char*>(info.header.data()), 32) != 32) {
    info.status = DbfHeaderInfo::Status::TooShort;
    return info;
  }
  const auto& h = info.header;
  // Bytes 8 and 9 hold the header size, low byte first: 0x81, 0x00 gives 129.
  info.headerSize = int(h[8]) | (int(h[9]) << 8);
  info.headerSizeText = QString::number(info.headerSize);
  info.fieldLimit = FieldLimit(info.headerSize);
  info.yearText = YearText(h[1]);
  info.monthText = TwoDigitText(h[2]);
  info.dayText = TwoDigitText(h[3]);

  // A limit of 0 or less (a header size below 64) never ends the loop by
  // count: the terminator or the end of the file does. No 16-bit header size
  // holds more than kMaxDescriptors, so a damaged size never turns a large
  // data area into millions of names.
  constexpr int kMaxDescriptors = 65536 / 32 - 1;
  int read = 0;
  char d[32];
  while (read < kMaxDescriptors) {
    if (f.read(d, 32) != 32) {
      info.status = DbfHeaderInfo::Status::DescriptorsCut;
      return info;
    }
    ++read;
    const auto first = static_cast<unsigned char>(d[0]);
    // A first byte of 0x0D or 0x00 ends the list. It has already been counted in read but adds no
    // name.
    if (first == 0x0D || first == 0x00) break;
    size_t len = 0;
    while (len < 11 && d[len] != 0) ++len;
    info.names.push_back(trimControl(dbf::ByteString(d, len)));
    // With a limit of 3 the loop stops after the third name even when no terminator follows it.
    if (info.fieldLimit > 0 && read >= info.fieldLimit) break;
  }
  info.status = DbfHeaderInfo::Status::Ok;
  return info;
}

QString CannotOpenText(const QString& path, int error) {
  QString reason;
  switch (error) {
    case ENOENT:
    case ENOTDIR: reason = QStringLiteral("нет такого файла"); break;
    case EISDIR: reason = QStringLiteral("это папка, а не файл"); break;
    case EACCES:
    case EPERM: reason = QStringLiteral("нет прав на чтение этого файла"); break;
    default: reason = QString::fromStdString(dbf::fileio::systemText(error)); break;
  }
  return QStringLiteral("Не могу открыть файл ") + path + QStringLiteral(": ") + reason + QLatin1Char('.');
}

// Compares each name with every later one. The inner break adds a name at most once per earlier
// position, in order of first sight: A, B, A, B gives A, B.
std::vector<dbf::ByteString> FindDuplicateNames(const std::vector<dbf::ByteString>& names) {
  std::vector<dbf::ByteString> dups;
  for (size_t i = 0; i + 1 < names.size(); ++i) {
    for (size_t j = i + 1; j < names.size(); ++j) {
      if (names[i] == names[j]) {
        dups.push_back(names[i]);
        break;
      }
    }
  }
  return dups;
}

QString FieldNameText(const dbf::ByteString& name) { return QBytesToString(name, QCodePage::Dos866); }

QString DuplicateNamesMessage(const std::vector<dbf::ByteString>& duplicates) {
  QStringList list;
  for (const auto& n : duplicates) list << FieldNameText(n);
  return QStringLiteral("В структуре базы данных обнаружены поля с одинаковыми именами - ") +
         list.join(QStringLiteral(", ")) +
         QStringLiteral(" !!! К сожалению, Орвента не может работать с такими файлами. Автор "
                        "приносит свои извинения за неудобства. Воспользуйтесь другим редактором "
                        "для просмотра и редактирования структуры.");
}

}  // namespace orv
