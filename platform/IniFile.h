#pragma once
// Ini file access in the shape the editor's settings code expects: sections
// and keys matched without regard to letter case, every write reaching the
// file at once (unless batched with beginUpdate/endUpdate).
//
// Reading takes UTF-8 (with or without a byte-order mark) and, when the file
// is not valid UTF-8, code page 1251 as older copies of the program wrote it.
// Writing always produces UTF-8: every value (a path with any letters in it)
// survives, and the reader still accepts the old files. A file is replaced
// whole through a temporary file and a rename, so a crash never leaves half
// an ini file behind.
#include <QString>
#include <QStringList>
#include <QDateTime>
#include <vector>

class TIniFile {
 public:
  explicit TIniFile(const QString& fileName);
  ~TIniFile();
  TIniFile(const TIniFile&) = delete;
  TIniFile& operator=(const TIniFile&) = delete;

  const QString& FileName() const { return fileName_; }

  QString ReadString(const QString& section, const QString& key, const QString& def) const;
  int ReadInteger(const QString& section, const QString& key, int def) const;
  // "1"/"0" as written; also "true"/"false" in any case.
  bool ReadBool(const QString& section, const QString& key, bool def) const;

  // Each write is saved at once; a failure to save throws std::runtime_error
  // carrying a Russian message.
  void WriteString(const QString& section, const QString& key, const QString& value);
  void WriteInteger(const QString& section, const QString& key, int value);
  void WriteBool(const QString& section, const QString& key, bool value);

  bool SectionExists(const QString& section) const;
  bool ValueExists(const QString& section, const QString& key) const;
  QStringList ReadSection(const QString& section) const;  // key names in file order
  QStringList ReadSections() const;
  void DeleteKey(const QString& section, const QString& key);
  void EraseSection(const QString& section);

  // Batch several writes into one save.
  void beginUpdate();
  void endUpdate();
  // Writes pending changes now.
  void UpdateFile();

  // True when the file was read as code page 1251.
  bool readAs1251() const { return was1251_; }

 private:
  struct Line {
    QString key;    // empty for comments and blank lines
    QString value;  // the raw text for comments
  };
  struct Section {
    QString name;
    std::vector<Line> lines;
  };

  void reloadIfChanged() const;
  void load() const;
  void save();
  void changed();
  Section* find(const QString& section) const;

  QString fileName_;
  mutable std::vector<Section> sections_;  // sections_[0] holds lines before any header (name empty)
  mutable QDateTime loadedTime_;
  mutable qint64 loadedSize_ = -1;
  mutable bool was1251_ = false;
  int updateDepth_ = 0;
  bool dirty_ = false;
};

// Decodes 8-bit Windows-1251 text.
QString DecodeCp1251(const QByteArray& bytes);
