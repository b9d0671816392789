/*
 * Reads the version information of a program file into read-only fields. The constructor takes the
 * running program's path, and setAppName can point it at another file; both end in
 * ReadVersionInfo. ReadVersionInfo first clears every derived field and records the file's MIME
 * comment. For the running program it then takes the info stored by RegisterProgramInfo. For any
 * other file it reads the bytes, finds the version resource with PeVersionResource and decodes it
 * with ParseVersionResource. The flags, file function and version parts are then derived from the
 * result, and anything missing stays empty or false.
 */
#include "components/zAppVersInfo.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>

#include <vector>

namespace {

// Function-local static shared by every instance; it stays empty until RegisterProgramInfo runs,
// so the running program then shows no version data.
std::optional<TzVersionData>& programInfo() {
  static std::optional<TzVersionData> info;
  return info;
}

// Without a QCoreApplication, the resolved /proc/self/exe link stands in for the application path.
QString runningProgram() {
  if (QCoreApplication::instance()) return QCoreApplication::applicationFilePath();
  return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

// Canonical paths let a symlink or relative name of the program match; an empty self path never
// matches anything.
bool isRunningProgram(const QString& path) {
  const QString self = QFileInfo(runningProgram()).canonicalFilePath();
  return !self.isEmpty() && QFileInfo(path).canonicalFilePath() == self;
}

// Bounds-checked little-endian reads: every offset in a foreign file is
// untrusted, so an out-of-range read yields nothing instead of memory.
struct Bytes {
  const QByteArray& b;
  // Written as n <= size - at rather than at + n <= size so that a huge offset cannot overflow.
  bool has(qint64 at, qint64 n) const { return at >= 0 && n >= 0 && at <= b.size() && n <= b.size() - at; }
  // Little-endian: bytes 0x34 0x12 give 0x1234; an out-of-range read gives 0.
  std::uint32_t u16(qint64 at) const {
    return has(at, 2) ? std::uint32_t(quint8(b[at])) | (std::uint32_t(quint8(b[at + 1])) << 8) : 0;
  }
  // Low half first; a read that is only partly in range still gives 0 because has checks all four
  // bytes.
  std::uint32_t u32(qint64 at) const { return has(at, 4) ? u16(at) | (u16(at + 2) << 16) : 0; }
};

// One node of a version resource: key, value bytes and children.
struct VerNode {
  QString key;
  QByteArray value;
  // Counts UTF-16 units when type is 1 and bytes otherwise (see the value step below).
  int valueLength = 0;
  int type = 0;
  std::vector<VerNode> children;
};

// Rounds up to a multiple of 4: 6 gives 8, and 8 stays 8.
qint64 align4(qint64 v) { return (v + 3) & ~qint64(3); }

// Node layout: u16 length, u16 valueLength, u16 type, a NUL-terminated UTF-16 key, padding, the
// value, padding, then children. Each child must fit inside its parent's end, and depth is capped
// at 8, so bad data stops parsing while keeping what was already read.
std::optional<VerNode> parseNode(const QByteArray& data, qint64 at, qint64 end, int depth) {
  const Bytes r{data};
  if (depth > 8 || !r.has(at, 6) || at + 6 > end) return std::nullopt;
  // The length covers the whole node with its children; anything under the 6-byte header is
  // rejected.
  const qint64 length = r.u16(at);
  if (length < 6 || at + length > end) return std::nullopt;
  const qint64 nodeEnd = at + length;
  VerNode n;
  n.valueLength = int(r.u16(at + 2));
  n.type = int(r.u16(at + 4));
  qint64 p = at + 6;
  // Without a NUL terminator the key runs up to the node's end.
  while (p + 2 <= nodeEnd) {
    const char16_t ch = char16_t(r.u16(p));
    p += 2;
    if (ch == 0) break;
    n.key.append(QChar(ch));
  }
  p = align4(p);
  // Text values count UTF-16 units, binary values bytes.
  const qint64 valueBytes = n.type == 1 ? qint64(n.valueLength) * 2 : qint64(n.valueLength);
  // The value is cut to what the node still holds; a type-1 valueLength of 5 asks for 10 bytes.
  if (valueBytes > 0 && p < nodeEnd) {
    const qint64 len = std::min(valueBytes, nodeEnd - p);
    n.value = data.mid(p, len);
    p += len;
  }
  p = align4(p);
  while (p + 6 <= nodeEnd) {
    const qint64 childLength = r.u16(p);
    // A zero length would never move p forward, so it ends the children.
    if (childLength == 0) break;
    auto child = parseNode(data, p, nodeEnd, depth + 1);
    // A malformed child drops itself and every sibling after it.
    if (!child) break;
    n.children.push_back(std::move(*child));
    p = align4(p + childLength);
  }
  return n;
}

const VerNode* child(const VerNode& n, const QString& key) {
  for (const VerNode& c : n.children)
    if (c.key.compare(key, Qt::CaseInsensitive) == 0) return &c;
  return nullptr;
}

// Decodes little-endian UTF-16 up to the first NUL; an odd trailing byte is ignored.
QString textValue(const QByteArray& v) {
  QString s;
  for (qint64 i = 0; i + 1 < v.size(); i += 2) {
    const char16_t ch = char16_t(quint8(v[i]) | (quint8(v[i + 1]) << 8));
    if (ch == 0) break;
    s.append(QChar(ch));
  }
  return s;
}

}  // namespace

// Subtype tables hold 11 driver and 4 font names; a subtype past them gives empty text. Type 5
// prints the subtype as eight upper-case hex digits, so 0x1A gives "0000001A". Types 6 and above 7
// give empty text.
QString FileFunctionText(std::uint32_t fileType, std::uint32_t fileSubtype) {
  static const char* const drivers[] = {"Unknown Driver",  "Printer Driver", "Keyboard Driver",
                                        "Language Driver", "Display Driver", "Mouse Driver",
                                        "Network Driver",  "System Driver",  "InstallableDriver",
                                        "Sound Driver",    "Communications Driver"};
  static const char* const fonts[] = {"Unknown Font", "Raster Font", "Vector Font", "Truetype Font"};
  switch (fileType) {
    case 0: return QStringLiteral("Unknown");
    case 1: return QStringLiteral("Application");
    case 2: return QStringLiteral("DLL");
    case 3: return fileSubtype <= 10 ? QString::fromLatin1(drivers[fileSubtype]) : QString();
    case 4: return fileSubtype <= 3 ? QString::fromLatin1(fonts[fileSubtype]) : QString();
    case 5:
      return QStringLiteral("Virtual Defice Identifier = ") +
             QStringLiteral("%1").arg(fileSubtype, 8, 16, QLatin1Char('0')).toUpper();
    case 7: return QStringLiteral("Static-link Library");
    default: return QString();
  }
}

// Trace "1.2": major is "1", then "2" has no dot, so minor and release are cleared and build
// becomes "2". For "1.2.3.4.5", build is "4.5".
TzVersionParts SplitFileVersion(const QString& v) {
  TzVersionParts p;
  auto split = [](const QString& s, QString& before) {
    const int dot = s.indexOf(QLatin1Char('.'));
    if (dot < 0) {
      before.clear();
      return s;
    }
    before = s.left(dot);
    return s.mid(dot + 1);
  };
  const QString r1 = split(v, p.major);
  const QString r2 = split(r1, p.minor);
  p.build = split(r2, p.release);
  return p;
}

// Needs a 0x40-byte header starting "MZ". The u32 at 0x3C locates the "PE" signature, and the
// optional-header magic (PE32 or PE32+) decides where the data-directory count and table sit.
std::optional<QByteArray> PeVersionResource(const QByteArray& image) {
  const Bytes r{image};
  if (!r.has(0, 0x40) || image[0] != 'M' || image[1] != 'Z') return std::nullopt;
  const qint64 pe = r.u32(0x3C);
  if (!r.has(pe, 24) || image.mid(pe, 4) != QByteArray("PE\0\0", 4)) return std::nullopt;
  const qint64 sections = r.u16(pe + 6);
  const qint64 optSize = r.u16(pe + 20);
  const qint64 opt = pe + 24;
  const std::uint32_t magic = r.u16(opt);
  qint64 dirs, count;
  if (magic == 0x10B) {
    count = r.u32(opt + 92);
    dirs = opt + 96;
  } else if (magic == 0x20B) {
    count = r.u32(opt + 108);
    dirs = opt + 112;
  } else {
    return std::nullopt;
  }
  // The resource table is directory entry 2, at byte 16 of the table, so fewer than three entries
  // means no resources.
  if (count < 3 || !r.has(dirs + 16, 8)) return std::nullopt;
  const std::uint32_t resRva = r.u32(dirs + 16);
  if (resRva == 0) return std::nullopt;
  const qint64 secTable = opt + optSize;
  // Finds the section whose address range holds the RVA, using the larger of its virtual and raw
  // sizes. At most 96 sections are scanned, and -1 means no section matched.
  auto rvaToOffset = [&](std::uint32_t rva) -> qint64 {
    for (qint64 i = 0; i < sections && i < 96; ++i) {
      const qint64 s = secTable + i * 40;
      if (!r.has(s, 40)) return -1;
      const std::uint32_t va = r.u32(s + 12);
      const std::uint32_t size = std::max(r.u32(s + 8), r.u32(s + 16));
      if (rva >= va && rva - va < size) return qint64(r.u32(s + 20)) + (rva - va);
    }
    return -1;
  };
  const qint64 root = rvaToOffset(resRva);
  if (root < 0) return std::nullopt;
  // Type RT_VERSION (16), then the first name, then the first language.
  auto findEntry = [&](qint64 dir, bool byId, std::uint32_t id) -> std::optional<std::uint32_t> {
    // With byId, only ID entries (those after the named ones) are compared; otherwise the first
    // entry of any kind wins. At most 4096 entries are scanned.
    if (!r.has(dir, 16)) return std::nullopt;
    const qint64 named = r.u16(dir + 12), ids = r.u16(dir + 14);
    for (qint64 i = 0; i < named + ids && i < 4096; ++i) {
      const qint64 e = dir + 16 + i * 8;
      if (!r.has(e, 8)) return std::nullopt;
      if (!byId || (i >= named && r.u32(e) == id)) return r.u32(e + 4);
    }
    return std::nullopt;
  };
  auto typeEntry = findEntry(root, true, 16);
  // The high bit marks a subdirectory: the type and name entries must have it, and the language
  // entry must not, since it points to a data entry. Offsets are relative to the resource root.
  if (!typeEntry || !(*typeEntry & 0x80000000u)) return std::nullopt;
  auto nameEntry = findEntry(root + (*typeEntry & 0x7FFFFFFFu), false, 0);
  if (!nameEntry || !(*nameEntry & 0x80000000u)) return std::nullopt;
  auto langEntry = findEntry(root + (*nameEntry & 0x7FFFFFFFu), false, 0);
  if (!langEntry || (*langEntry & 0x80000000u)) return std::nullopt;
  const qint64 dataEntry = root + *langEntry;
  if (!r.has(dataEntry, 16)) return std::nullopt;
  // The data entry holds an RVA and a size; the returned bytes are exactly that range.
  const qint64 at = rvaToOffset(r.u32(dataEntry));
  const qint64 size = r.u32(dataEntry + 4);
  if (at < 0 || size <= 0 || !r.has(at, size)) return std::nullopt;
  return image.mid(at, size);
}

TzVersionData ParseVersionResource(const QByteArray& block) {
  TzVersionData d;
  const auto root = parseNode(block, 0, block.size(), 0);
  if (!root) return d;
  const Bytes r{root->value};
  // A fixed-info value needs at least 52 bytes and the signature; flags mask, flags, type and
  // subtype are read from offsets 24, 28, 36 and 40.
  if (root->value.size() >= 52 && r.u32(0) == 0xFEEF04BDu) {
    d.hasFixedInfo = true;
    d.fileFlagsMask = r.u32(24);
    d.fileFlags = r.u32(28);
    d.fileType = r.u32(36);
    d.fileSubtype = r.u32(40);
  }
  const VerNode* var = child(*root, QStringLiteral("VarFileInfo"));
  const VerNode* translation = var ? child(*var, QStringLiteral("Translation")) : nullptr;
  if (!translation || translation->value.size() < 4) return d;
  const Bytes t{translation->value};
  const std::uint32_t lang = t.u16(0), codePage = t.u16(2);
  // Language 0x0409 with code page 0x04B0 gives "040904b0"; the lower-case hex still matches
  // because child ignores case.
  const QString block8 = QStringLiteral("%1%2").arg(lang, 4, 16, QLatin1Char('0')).arg(codePage, 4, 16, QLatin1Char('0'));
  const VerNode* sfi = child(*root, QStringLiteral("StringFileInfo"));
  const VerNode* table = sfi ? child(*sfi, block8) : nullptr;
  // Without a matching string table the string fields stay empty, but the fixed info is kept.
  if (!table) return d;
  auto get = [&](const char* key) {
    const VerNode* n = child(*table, QString::fromLatin1(key));
    return n ? textValue(n->value) : QString();
  };
  d.companyName = get("CompanyName");
  d.fileDescription = get("FileDescription");
  d.fileVersion = get("FileVersion");
  d.internalName = get("InternalName");
  d.legalCopyright = get("LegalCopyRight");
  d.legalTrademarks = get("LegalTradeMarks");
  d.originalFilename = get("OriginalFileName");
  d.productName = get("ProductName");
  d.productVersion = get("ProductVersion");
  d.comments = get("Comments");
  d.specialBuild = get("SpecialBuild");
  d.privateBuild = get("PrivateBuild");
  return d;
}

// ---------------------------------------------------------------------------

void TzAppVersInfo::RegisterProgramInfo(const TzVersionData& data) { programInfo() = data; }

// The running program is read at once, so its properties are filled right after construction.
TzAppVersInfo::TzAppVersInfo(QObject* owner) : QObject(owner) {
  appName_ = runningProgram();
  ReadVersionInfo();
}

void TzAppVersInfo::setAppName(const QString& v) {
  // An unchanged name or a path that is not a file is ignored, so no reread and no count.
  if (v == appName_ || !QFileInfo(v).isFile()) return;
  appName_ = v;
  ReadVersionInfo();
}

void TzAppVersInfo::clear() {
  fileType_.clear();
  fileFunction_.clear();
  d_ = TzVersionData{};
  parts_ = TzVersionParts{};
  // AppName and readCount are left untouched.
  debugBuild_ = preRelease_ = specialBuild_ = privateBuild_ = patched_ = infoInferred_ = false;
}

void TzAppVersInfo::ReadVersionInfo() {
  // Counted even when the name is empty or nothing is found.
  ++readCount_;
  clear();
  if (appName_.isEmpty()) return;
  const QFileInfo fi(appName_);
  // The MIME comment, capped at 80 characters, is set even when no version data follows.
  if (fi.exists()) fileType_ = QMimeDatabase().mimeTypeForFile(fi).comment().left(80);

  std::optional<TzVersionData> data;
  // The running program never reads its own file; it relies only on the registered info.
  if (isRunningProgram(appName_)) {
    data = programInfo();
  } else {
    QFile f(appName_);
    // A version resource lives in the first megabytes of any sane program
    // file; a huge document is not read whole for it.
    if (f.open(QIODevice::ReadOnly) && f.size() < (qint64(256) << 20)) {
      const QByteArray image = f.readAll();
      if (auto block = PeVersionResource(image)) data = ParseVersionResource(*block);
    }
  }
  if (!data) return;
  d_ = *data;
  if (d_.hasFixedInfo) {
    // Only flags also present in the mask count: flags 0x03 with mask 0x01 set DebugBuild alone.
    const std::uint32_t set = d_.fileFlags & d_.fileFlagsMask;
    debugBuild_ = set & 0x01;
    preRelease_ = set & 0x02;
    patched_ = set & 0x04;
    privateBuild_ = set & 0x08;
    infoInferred_ = set & 0x10;
    specialBuild_ = set & 0x20;
    fileFunction_ = FileFunctionText(d_.fileType, d_.fileSubtype);
  }
  // The parts come from the FileVersion string, not from the fixed-info numbers.
  parts_ = SplitFileVersion(d_.fileVersion);
}
