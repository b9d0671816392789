#pragma once
// Version information of a program file as read-only properties. The running
// program carries its information compiled in (RegisterProgramInfo); another
// file is read from its Windows version resource when it is a PE file that
// has one. Reading never fails: what is missing stays empty or false.
#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>

// The values a version resource holds, as the component takes them.
struct TzVersionData {
  QString companyName, fileDescription, fileVersion, internalName, legalCopyright, legalTrademarks,
      originalFilename, productName, productVersion, comments, specialBuild, privateBuild;
  std::uint32_t fileFlags = 0, fileFlagsMask = 0, fileType = 0, fileSubtype = 0;
  bool hasFixedInfo = false;
};

// The text naming a file's kind from the file type and subtype.
QString FileFunctionText(std::uint32_t fileType, std::uint32_t fileSubtype);

struct TzVersionParts {
  QString major, minor, release, build;
};
// Splits a version text at its first three dots.
TzVersionParts SplitFileVersion(const QString& fileVersion);

// Reads the version resource of a PE image held in memory: nothing when the
// bytes are no PE file or carry no version resource.
std::optional<QByteArray> PeVersionResource(const QByteArray& image);
// Queries a version resource block the way the platform's version query does:
// the first translation, then "\StringFileInfo\<lang><codepage>\<key>",
// keys compared without regard to case.
TzVersionData ParseVersionResource(const QByteArray& block);

class TzAppVersInfo : public QObject {
  Q_OBJECT
 public:
  explicit TzAppVersInfo(QObject* owner = nullptr);

  // The information compiled into the running program; the component reads
  // it whenever AppName names the program's own file.
  static void RegisterProgramInfo(const TzVersionData& data);

#define ORV_READONLY_STRING(Name, member) \
  QString Name() const { return member; } \
  void set##Name(const QString&) {}
#define ORV_READONLY_FLAG(Name, member) \
  bool Name() const { return member; }  \
  void set##Name(bool) {}
  ORV_READONLY_STRING(FileType, fileType_)
  ORV_READONLY_STRING(CompanyName, d_.companyName)
  ORV_READONLY_STRING(FileDescription, d_.fileDescription)
  ORV_READONLY_STRING(FileVersion, d_.fileVersion)
  ORV_READONLY_STRING(InternalName, d_.internalName)
  ORV_READONLY_STRING(LegalCopyRight, d_.legalCopyright)
  ORV_READONLY_STRING(LegalTradeMarks, d_.legalTrademarks)
  ORV_READONLY_STRING(OriginalFileName, d_.originalFilename)
  ORV_READONLY_STRING(ProductName, d_.productName)
  ORV_READONLY_STRING(ProductVersion, d_.productVersion)
  ORV_READONLY_STRING(Comments, d_.comments)
  ORV_READONLY_STRING(SpecialBuildStr, d_.specialBuild)
  ORV_READONLY_STRING(PrivateBuildStr, d_.privateBuild)
  ORV_READONLY_STRING(FileFunction, fileFunction_)
  ORV_READONLY_FLAG(DebugBuild, debugBuild_)
  ORV_READONLY_FLAG(PreRelease, preRelease_)
  ORV_READONLY_FLAG(SpecialBuild, specialBuild_)
  ORV_READONLY_FLAG(PrivateBuild, privateBuild_)
  ORV_READONLY_FLAG(Patched, patched_)
  ORV_READONLY_FLAG(InfoInferred, infoInferred_)
  ORV_READONLY_STRING(Major, parts_.major)
  ORV_READONLY_STRING(Minor, parts_.minor)
  ORV_READONLY_STRING(Release, parts_.release)
  ORV_READONLY_STRING(Build, parts_.build)
#undef ORV_READONLY_STRING
#undef ORV_READONLY_FLAG

  QString AppName() const { return appName_; }
  // Takes a different, existing file and reads it; anything else is ignored.
  void setAppName(const QString& v);

  // How many times the information was read (a second read of the same
  // file is never done by setAppName).
  int readCount() const { return readCount_; }

 private:
  void ReadVersionInfo();
  void clear();

  QString appName_;
  QString fileType_, fileFunction_;
  TzVersionData d_;
  TzVersionParts parts_;
  bool debugBuild_ = false, preRelease_ = false, specialBuild_ = false, privateBuild_ = false, patched_ = false,
       infoInferred_ = false;
  int readCount_ = 0;
};
