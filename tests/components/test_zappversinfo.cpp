// Version information: splitting, file-kind texts, flags, translations and
// the rules of AppName, with a small PE file built in the test.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "components/zAppVersInfo.h"

namespace {

// Stores the low byte first. The caller must have sized the array already, since operator[] does
// not grow it.
void put16(QByteArray& b, qint64 at, quint32 v) {
  b[at] = char(v & 0xFF);
  b[at + 1] = char((v >> 8) & 0xFF);
}
// Writes a 32-bit value as two little-endian halves, low half first.
void put32(QByteArray& b, qint64 at, quint32 v) {
  put16(b, at, v & 0xFFFF);
  put16(b, at + 2, v >> 16);
}
// Pads with zero bytes until the size of the whole array is a multiple of 4. Because each node is
// built from its own start, this aligns offsets within the node.
void pad4(QByteArray& b) {
  while (b.size() % 4) b.append('\0');
}
// Emits each UTF-16 code unit low byte first and ends with a two-byte zero terminator, so "1.7"
// gives 8 bytes.
QByteArray utf16z(const QString& s) {
  QByteArray out;
  for (QChar c : s) {
    out.append(char(c.unicode() & 0xFF));
    out.append(char(c.unicode() >> 8));
  }
  out.append(2, '\0');
  return out;
}

// One version-resource node: length, value length, type, key, value, children.
QByteArray node(const QString& key, const QByteArray& value, int valueLength, int type,
                const QList<QByteArray>& children = {}) {
  // The six header bytes stay zero until the end. They are filled in once the full size is known,
  // including the padded key, the value and every child.
  QByteArray b(6, '\0');
  b += utf16z(key);
  pad4(b);
  b += value;
  for (const QByteArray& c : children) {
    pad4(b);
    b += c;
  }
  put16(b, 0, quint32(b.size()));
  put16(b, 2, quint32(valueLength));
  put16(b, 4, quint32(type));
  return b;
}
QByteArray str(const QString& key, const QString& value) {
  const QByteArray v = utf16z(value);
  // A text value states its length in 16-bit units including the terminator: "1.7" takes 8 bytes,
  // so its length is 4. Type 1 marks a text node.
  return node(key, v, int(v.size() / 2), 1);
}

// Fills a 52-byte fixed block with the mask at offset 24, the flags at 28, the type at 36 and the
// subtype at 40. Its numeric version fields stay zero, so the versions the tests expect can only
// come from the string table.
QByteArray fixedInfo(quint32 flags, quint32 mask, quint32 type, quint32 subtype) {
  QByteArray f(52, '\0');
  put32(f, 0, 0xFEEF04BD);
  put32(f, 4, 0x10000);
  put32(f, 24, mask);
  put32(f, 28, flags);
  put32(f, 32, 4);
  put32(f, 36, type);
  put32(f, 40, subtype);
  return f;
}

// By default there are no flags, the low six mask bits are set, the file type is 1 (read as
// "Application"), the subtype is 0 and a fixed block is present.
struct VersionSpec {
  quint32 flags = 0, mask = 0x3F, type = 1, subtype = 0;
  bool fixed = true;
};

// The translation lists 0x0419 / 0x04E3, which matches the key of the second string block. The
// first block holds other values, so a reader that took the blocks in order would report "Wrong
// block" and "9.9".
QByteArray versionBlock(const VersionSpec& s) {
  QByteArray translation(4, '\0');
  put16(translation, 0, 0x0419);
  put16(translation, 2, 0x04E3);
  const QByteArray english = node("040904b0", {}, 0, 1,
                                  {str("CompanyName", "Wrong block"), str("ProductVersion", "9.9")});
  const QByteArray russian =
      node("041904E3", {}, 0, 1,
           {str("CompanyName", "Корвинел"), str("FileVersion", "1.7.5.0"), str("ProductVersion", "1.7"),
            str("LegalCopyright", "(c) 2001"), str("LegalTrademarks", "TM"), str("OriginalFilename", "orvt.exe"),
            str("ProductName", "Орвента")});
  const QByteArray sfi = node("StringFileInfo", {}, 0, 1, {english, russian});
  const QByteArray vfi = node("VarFileInfo", {}, 0, 1, {node("Translation", translation, 4, 0)});
  const QByteArray fixed = s.fixed ? fixedInfo(s.flags, s.mask, s.type, s.subtype) : QByteArray();
  return node("VS_VERSION_INFO", fixed, int(fixed.size()), 0, {sfi, vfi});
}

// A minimal PE32 file whose only section holds a resource tree with one
// version resource.
QByteArray peFile(const QByteArray& version) {
  // The resource tree has its root directory at 0, the second level at 0x18 and the third at 0x30.
  // Each is a 16-byte header, with its count of id entries at offset 14, followed by one 8-byte
  // entry. An offset with the high bit set leads to another directory. The data entry at 0x48
  // holds address 0x1000 + 0x58 = 0x1058, which the reader must map through the section to file
  // offset 0x258, where the version block starts.
  QByteArray rsrc(0x58, '\0');
  put16(rsrc, 14, 1);  // root: one id entry
  put32(rsrc, 16, 16);
  put32(rsrc, 20, 0x80000000u | 0x18);
  put16(rsrc, 0x18 + 14, 1);  // names
  put32(rsrc, 0x18 + 16, 1);
  put32(rsrc, 0x18 + 20, 0x80000000u | 0x30);
  put16(rsrc, 0x30 + 14, 1);  // languages
  put32(rsrc, 0x30 + 16, 0x419);
  put32(rsrc, 0x30 + 20, 0x48);
  put32(rsrc, 0x48, 0x1000 + 0x58);  // data entry
  put32(rsrc, 0x48 + 4, quint32(version.size()));
  rsrc += version;

  // The headers fill the first 0x200 bytes. The pointer at 0x3C leads to the signature at 0x40,
  // and the file header declares one section and a 224-byte optional header starting at 0x58. The
  // third data-directory entry (opt + 96 + 16) gives the resources' address and size. The single
  // section maps virtual address 0x1000 to file offset 0x200, where the resource bytes are
  // appended.
  QByteArray f(0x200, '\0');
  f[0] = 'M';
  f[1] = 'Z';
  put32(f, 0x3C, 0x40);
  f.replace(0x40, 4, QByteArray("PE\0\0", 4));
  put16(f, 0x44, 0x14C);
  put16(f, 0x46, 1);
  put16(f, 0x54, 224);
  const qint64 opt = 0x58;
  put16(f, opt, 0x10B);
  put32(f, opt + 92, 16);
  put32(f, opt + 96 + 16, 0x1000);
  put32(f, opt + 96 + 20, quint32(rsrc.size()));
  const qint64 sec = opt + 224;
  f.replace(sec, 5, ".rsrc");
  put32(f, sec + 8, quint32(rsrc.size()));
  put32(f, sec + 12, 0x1000);
  put32(f, sec + 16, quint32(rsrc.size()));
  put32(f, sec + 20, 0x200);
  return f + rsrc;
}

// A failed open is reported by the EXPECT, but the path is still returned. QFile closes the file
// when f goes out of scope, before the test reads it.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
  const QString path = dir.filePath(name);
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
  return path;
}

}  // namespace

// Parts are placed by their count. Four parts fill major, minor, release and build; two fill major
// and build; three fill major, minor and build; a single part fills build. Beyond four, the rest
// stays joined in build, as "4.5" shows.
TEST(TzAppVersInfo, SplitFileVersion) {
  struct Case {
    const char *v, *major, *minor, *release, *build;
  } cases[] = {
      {"1.7.5.0", "1", "7", "5", "0"}, {"1.75", "1", "", "", "75"}, {"2.0.1", "2", "0", "", "1"},
      {"1.2.3.4.5", "1", "2", "3", "4.5"}, {"175", "", "", "", "175"}, {"", "", "", "", ""},
  };
  for (const Case& c : cases) {
    const TzVersionParts p = SplitFileVersion(c.v);
    EXPECT_EQ(p.major, c.major) << c.v;
    EXPECT_EQ(p.minor, c.minor) << c.v;
    EXPECT_EQ(p.release, c.release) << c.v;
    EXPECT_EQ(p.build, c.build) << c.v;
  }
}

// Types 3 and 4 know a fixed set of subtypes and give empty text past it. Type 5 prints the
// subtype as eight hex digits. Types 6, 8 and above have no text.
TEST(TzAppVersInfo, FileFunctionRows) {
  struct Case {
    quint32 type, subtype;
    const char* text;
  } cases[] = {
      {0, 7, "Unknown"},
      {1, 0, "Application"},
      {2, 99, "DLL"},
      {3, 0, "Unknown Driver"},
      {3, 8, "InstallableDriver"},
      {3, 10, "Communications Driver"},
      {3, 11, ""},
      {4, 0, "Unknown Font"},
      {4, 3, "Truetype Font"},
      {4, 4, ""},
      {5, 0x1A2B, "Virtual Defice Identifier = 00001A2B"},
      {6, 0, ""},
      {7, 1, "Static-link Library"},
      {8, 0, ""},
      {0xFFFFFFFF, 0, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FileFunctionText(c.type, c.subtype), c.text) << c.type << "/" << c.subtype;
}

// The bare block is parsed with no file around it. Comments is absent from the chosen block, so it
// stays empty.
TEST(TzAppVersInfo, ReadsTheFirstTranslationsBlock) {
  const TzVersionData d = ParseVersionResource(versionBlock({}));
  EXPECT_EQ(d.companyName, QStringLiteral("Корвинел"));
  EXPECT_EQ(d.productVersion, "1.7");
  EXPECT_EQ(d.legalCopyright, "(c) 2001");  // keys match without regard to case
  EXPECT_EQ(d.legalTrademarks, "TM");
  EXPECT_EQ(d.originalFilename, "orvt.exe");
  EXPECT_TRUE(d.comments.isEmpty());
}

TEST(TzAppVersInfo, ReadsAPeFile) {
  QTemporaryDir dir;
  VersionSpec s;
  s.type = 3;
  s.subtype = 9;
  // Mask 0x3F lets both bits through: 0x01 gives DebugBuild and 0x20 gives SpecialBuild. Type 3
  // with subtype 9 reads as "Sound Driver".
  s.flags = 0x01 | 0x20;
  const QString exe = writeFile(dir, "tool.exe", peFile(versionBlock(s)));
  TzAppVersInfo v;
  v.setAppName(exe);
  EXPECT_EQ(v.AppName(), exe);
  EXPECT_EQ(v.ProductName(), QStringLiteral("Орвента"));
  EXPECT_EQ(v.ProductVersion(), "1.7");
  EXPECT_EQ(v.FileVersion(), "1.7.5.0");
  EXPECT_EQ(v.Major(), "1");
  EXPECT_EQ(v.Minor(), "7");
  EXPECT_EQ(v.Release(), "5");
  EXPECT_EQ(v.Build(), "0");
  EXPECT_EQ(v.FileFunction(), "Sound Driver");
  EXPECT_TRUE(v.DebugBuild());
  EXPECT_TRUE(v.SpecialBuild());
  EXPECT_FALSE(v.PreRelease());
  EXPECT_FALSE(v.Patched());
  EXPECT_FALSE(v.PrivateBuild());
  EXPECT_FALSE(v.InfoInferred());
  EXPECT_FALSE(v.FileType().isEmpty());

  // Read-only: assignments change nothing.
  v.setProductVersion("2.0");
  v.setDebugBuild(false);
  EXPECT_EQ(v.ProductVersion(), "1.7");
  EXPECT_TRUE(v.DebugBuild());
}

// A flag counts only when its mask bit is also set. For example, flags 0x3F under mask 0x0A leave
// 0x02 and 0x08, which read as PreRelease and PrivateBuild.
TEST(TzAppVersInfo, FlagsNeedTheirMaskBit) {
  struct Case {
    quint32 flags, mask;
    bool debug, pre, patched, priv, inferred, special;
  } cases[] = {
      {0x01, 0x3F, true, false, false, false, false, false},
      {0x01, 0x00, false, false, false, false, false, false},
      {0x3F, 0x3F, true, true, true, true, true, true},
      {0x3F, 0x0A, false, true, false, true, false, false},
  };
  QTemporaryDir dir;
  int n = 0;
  for (const Case& c : cases) {
    VersionSpec s;
    s.flags = c.flags;
    s.mask = c.mask;
    TzAppVersInfo v;
    // Each case gets its own file name, because setting an unchanged AppName does not read the
    // file again.
    v.setAppName(writeFile(dir, QStringLiteral("f%1.exe").arg(n++), peFile(versionBlock(s))));
    EXPECT_EQ(v.DebugBuild(), c.debug) << c.flags << "/" << c.mask;
    EXPECT_EQ(v.PreRelease(), c.pre);
    EXPECT_EQ(v.Patched(), c.patched);
    EXPECT_EQ(v.PrivateBuild(), c.priv);
    EXPECT_EQ(v.InfoInferred(), c.inferred);
    EXPECT_EQ(v.SpecialBuild(), c.special);
  }
}

TEST(TzAppVersInfo, NoFixedPartStillReadsTheStrings) {
  QTemporaryDir dir;
  VersionSpec s;
  s.fixed = false;
  TzAppVersInfo v;
  v.setAppName(writeFile(dir, "nofixed.exe", peFile(versionBlock(s))));
  EXPECT_EQ(v.ProductVersion(), "1.7");
  EXPECT_TRUE(v.FileFunction().isEmpty());
  EXPECT_FALSE(v.DebugBuild());
}

// Switching to a file without a version resource clears every field from the previous read, while
// FileType still gives a description.
TEST(TzAppVersInfo, DocumentsAndDamagedFilesLeaveEverythingEmpty) {
  QTemporaryDir dir;
  const QString exe = writeFile(dir, "tool.exe", peFile(versionBlock({})));
  const QString txt = writeFile(dir, "readme.txt", "Просто текст\n");
  TzAppVersInfo v;
  v.setAppName(exe);
  ASSERT_EQ(v.ProductVersion(), "1.7");
  v.setAppName(txt);
  EXPECT_EQ(v.AppName(), txt);
  EXPECT_FALSE(v.FileType().isEmpty());
  EXPECT_TRUE(v.ProductVersion().isEmpty());  // nothing survives from the earlier read
  EXPECT_TRUE(v.CompanyName().isEmpty());
  EXPECT_TRUE(v.Major().isEmpty());
  EXPECT_TRUE(v.FileFunction().isEmpty());
  EXPECT_FALSE(v.DebugBuild());

  // Cut and scrambled program files are read without harm.
  const QByteArray full = peFile(versionBlock({}));
  // The cuts fall in the stub header, the optional header and the resource directories, and the
  // last falls in the tail of the version block. Only a cut past 0x240 may keep any strings.
  for (int cut : {0x3C, 0x60, 0x210, 0x240, int(full.size()) - 40}) {
    TzAppVersInfo w;
    w.setAppName(writeFile(dir, QStringLiteral("cut%1.exe").arg(cut), full.left(cut)));
    EXPECT_TRUE(w.CompanyName().isEmpty() || cut > 0x240) << cut;
  }
  QByteArray loop = full;
  // Offset 20 of the section is the root entry's target. Setting it to 0x80000000 points it at the
  // root directory itself, so the reader must stop rather than descend forever.
  put32(loop, 0x200 + 20, 0x80000000u);  // type directory pointing at itself
  TzAppVersInfo w;
  w.setAppName(writeFile(dir, "loop.exe", loop));
  EXPECT_TRUE(w.ProductVersion().isEmpty());
}

TEST(TzAppVersInfo, AppNameRules) {
  QTemporaryDir dir;
  const QString exe = writeFile(dir, "tool.exe", peFile(versionBlock({})));
  TzAppVersInfo v;
  v.setAppName(exe);
  const int reads = v.readCount();
  v.setAppName(exe);  // same name: not read again
  // A missing file is ignored, and the name and data from the earlier read stay.
  v.setAppName(dir.filePath("missing.exe"));
  EXPECT_EQ(v.readCount(), reads);
  EXPECT_EQ(v.AppName(), exe);
  EXPECT_EQ(v.ProductVersion(), "1.7");
}

TEST(TzAppVersInfo, RunningProgramUsesCompiledInInformation) {
  TzVersionData d;
  d.productVersion = "3.1.4";
  d.fileVersion = "3.1.4.15";
  d.productName = QStringLiteral("Орвента");
  d.hasFixedInfo = true;
  d.fileType = 1;
  // The registered data stands for the running program when no AppName is set. Build "15" is the
  // fourth part of the file version, and file type 1 gives "Application".
  TzAppVersInfo::RegisterProgramInfo(d);
  TzAppVersInfo v;
  EXPECT_EQ(v.ProductVersion(), "3.1.4");
  EXPECT_EQ(v.Build(), "15");
  EXPECT_EQ(v.FileFunction(), "Application");
  EXPECT_FALSE(v.AppName().isEmpty());
  // The registration is shared by every instance, so it is cleared for later tests.
  TzAppVersInfo::RegisterProgramInfo({});
}

// Damaged program files come from outside: random damage anywhere in the
// headers, the resource tree or the version block must never read past the
// bytes (the sanitizer build checks this) nor hang.
TEST(TzAppVersInfo, RandomDamageIsHarmless) {
  const QByteArray good = peFile(versionBlock({}));
  quint32 seed = 12345;
  // A linear congruential generator with a fixed seed, so every run damages the same bytes. The
  // low eight bits are dropped.
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (int round = 0; round < 3000; ++round) {
    QByteArray b = good;
    // Each round changes one to six random bytes, and every seventh round also cuts the file at a
    // random length.
    const int flips = 1 + int(next() % 6);
    for (int i = 0; i < flips; ++i) b[int(next() % quint32(b.size()))] = char(next() & 0xFF);
    if (round % 7 == 0) b.truncate(int(next() % quint32(b.size())));
    // The version block is parsed only when the damaged file still yields one. The next line also
    // feeds prefixes of up to 399 bytes of an undamaged version block.
    if (auto block = PeVersionResource(b)) (void)ParseVersionResource(*block);
    (void)ParseVersionResource(versionBlock({}).left(int(next() % 400)));
  }
  // Passing means only that nothing crashed or hung.
  SUCCEED();
}
