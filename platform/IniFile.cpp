/*
 * Keeps an ini file in memory as ordered sections of lines, so comments, blank lines and key order
 * survive a rewrite. load fills sections_ from the file. Every public read first calls
 * reloadIfChanged, so edits made to the file elsewhere are picked up while nothing is pending.
 * Every write goes through changed, which saves at once unless beginUpdate has opened a batch.
 * save rebuilds the whole text as UTF-8, replaces the file, and records its time and size so the
 * next read does not reload the program's own write.
 */
#include "platform/IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <stdexcept>

#include "components/QStrings.h"

namespace {

bool sameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

}  // namespace

QString DecodeCp1251(const QByteArray& bytes) {
  return QBytesToString(dbf::ByteView(bytes.constData(), size_t(bytes.size())), QCodePage::Win1251);
}

TIniFile::TIniFile(const QString& fileName) : fileName_(fileName) { load(); }

TIniFile::~TIniFile() {
  if (dirty_) {
    try {
      save();
    } catch (...) {
      // A destructor cannot report; the explicit writes already did.
    }
  }
}

// sections_[0] is always pushed first so lines before any header have a home. A missing or
// unreadable file leaves only that empty section, with an invalid time and size -1, the same
// values reloadIfChanged computes for a missing file.
void TIniFile::load() const {
  sections_.clear();
  sections_.push_back(Section{});
  was1251_ = false;
  QFile f(fileName_);
  QFileInfo info(fileName_);
  loadedTime_ = info.exists() ? info.lastModified() : QDateTime();
  loadedSize_ = info.exists() ? info.size() : -1;
  if (!f.open(QIODevice::ReadOnly)) return;
  QByteArray data = f.readAll();
  QString text;
  // The byte-order mark is dropped and never written back, since save emits UTF-8 without it.
  if (data.startsWith("\xEF\xBB\xBF")) data.remove(0, 3);
  {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    text = utf8.decode(data);
    // A single invalid UTF-8 sequence anywhere makes the whole file decode as code page 1251
    // instead.
    if (utf8.hasError()) {
      text = DecodeCp1251(data);
      was1251_ = true;
    }
  }
  const QStringList lines = text.split(QLatin1Char('\n'));
  for (int i = 0; i < lines.size(); ++i) {
    QString line = lines[i];
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    // split yields an empty last piece when the file ends in a newline; skipping it keeps each
    // load/save round trip from adding a blank line.
    if (i == lines.size() - 1 && line.isEmpty()) break;
    QString t = line.trimmed();
    if (t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']'))) {
      // Duplicate section names become separate entries, but find only ever returns the first of
      // them.
      sections_.push_back(Section{t.mid(1, t.size() - 2).trimmed(), {}});
      continue;
    }
    int eq = line.indexOf(QLatin1Char('='));
    // eq > 0 leaves a line that starts with '=' as raw text; a line starting with ';' stays a
    // comment even when it contains '=', so "; a=b" is never read as key "; a".
    if (eq > 0 && !t.startsWith(QLatin1Char(';'))) {
      sections_.back().lines.push_back(Line{line.left(eq).trimmed(), line.mid(eq + 1).trimmed()});
    } else {
      sections_.back().lines.push_back(Line{QString(), line});
    }
  }
}

void TIniFile::reloadIfChanged() const {
  // A reload while dirty would discard unsaved changes, so pending edits win over the file.
  if (dirty_) return;
  QFileInfo info(fileName_);
  QDateTime t = info.exists() ? info.lastModified() : QDateTime();
  qint64 s = info.exists() ? info.size() : -1;
  if (t != loadedTime_ || s != loadedSize_) load();
}

TIniFile::Section* TIniFile::find(const QString& section) const {
  // Index 0 is skipped so an empty section name never matches the headerless lines.
  for (size_t i = 1; i < sections_.size(); ++i) {
    if (sameName(sections_[i].name, section)) return &sections_[i];
  }
  return nullptr;
}

QString TIniFile::ReadString(const QString& section, const QString& key, const QString& def) const {
  reloadIfChanged();
  if (Section* s = find(section)) {
    for (const Line& l : s->lines) {
      if (!l.key.isEmpty() && sameName(l.key, key)) return l.value;
    }
  }
  return def;
}

int TIniFile::ReadInteger(const QString& section, const QString& key, int def) const {
  QString v = ReadString(section, key, QString()).trimmed();
  if (v.isEmpty()) return def;
  bool ok = false;
  int r;
  // Hex after '$' or '0x' is parsed unsigned and then cast, so "$FFFFFFFF" gives -1; any text that
  // does not parse returns def.
  if (v.startsWith(QLatin1Char('$'))) r = static_cast<int>(v.mid(1).toUInt(&ok, 16));
  else if (v.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) r = static_cast<int>(v.mid(2).toUInt(&ok, 16));
  else r = v.toInt(&ok);
  return ok ? r : def;
}

bool TIniFile::ReadBool(const QString& section, const QString& key, bool def) const {
  QString v = ReadString(section, key, QString()).trimmed();
  if (v.isEmpty()) return def;
  if (sameName(v, QStringLiteral("true"))) return true;
  if (sameName(v, QStringLiteral("false"))) return false;
  bool ok = false;
  int n = v.toInt(&ok);
  // Any nonzero integer counts as true; text such as "yes" returns def.
  return ok ? n != 0 : def;
}

void TIniFile::WriteString(const QString& section, const QString& key, const QString& value) {
  reloadIfChanged();
  // Line breaks would split the entry in two on the next read.
  QString v = value;
  v.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
  Section* s = find(section);
  if (!s) {
    // A new section is appended at the end of the file.
    sections_.push_back(Section{section, {}});
    s = &sections_.back();
  }
  for (Line& l : s->lines) {
    if (!l.key.isEmpty() && sameName(l.key, key)) {
      // Settings are written back whole on every close; a value that did
      // not change leaves the file alone.
      if (l.value == v) return;
      l.value = v;
      changed();
      return;
    }
  }
  // Keep trailing blank lines after the new key.
  auto it = s->lines.end();
  while (it != s->lines.begin() && (it - 1)->key.isEmpty() && (it - 1)->value.trimmed().isEmpty()) --it;
  s->lines.insert(it, Line{key, v});
  changed();
}

void TIniFile::WriteInteger(const QString& section, const QString& key, int value) {
  WriteString(section, key, QString::number(value));
}

void TIniFile::WriteBool(const QString& section, const QString& key, bool value) {
  WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool TIniFile::SectionExists(const QString& section) const {
  reloadIfChanged();
  return find(section) != nullptr;
}

bool TIniFile::ValueExists(const QString& section, const QString& key) const {
  reloadIfChanged();
  if (Section* s = find(section)) {
    for (const Line& l : s->lines) {
      if (!l.key.isEmpty() && sameName(l.key, key)) return true;
    }
  }
  return false;
}

QStringList TIniFile::ReadSection(const QString& section) const {
  reloadIfChanged();
  QStringList keys;
  if (Section* s = find(section)) {
    for (const Line& l : s->lines) {
      if (!l.key.isEmpty()) keys << l.key;
    }
  }
  return keys;
}

QStringList TIniFile::ReadSections() const {
  reloadIfChanged();
  QStringList names;
  for (size_t i = 1; i < sections_.size(); ++i) names << sections_[i].name;
  return names;
}

void TIniFile::DeleteKey(const QString& section, const QString& key) {
  reloadIfChanged();
  if (Section* s = find(section)) {
    for (auto it = s->lines.begin(); it != s->lines.end(); ++it) {
      if (!it->key.isEmpty() && sameName(it->key, key)) {
        s->lines.erase(it);
        changed();
        return;
      }
    }
  }
}

void TIniFile::EraseSection(const QString& section) {
  reloadIfChanged();
  for (size_t i = 1; i < sections_.size(); ++i) {
    if (sameName(sections_[i].name, section)) {
      // Only the first section with that name is removed.
      sections_.erase(sections_.begin() + static_cast<long>(i));
      changed();
      return;
    }
  }
}

void TIniFile::beginUpdate() { ++updateDepth_; }

void TIniFile::endUpdate() {
  // An unmatched endUpdate does nothing; only closing the outermost batch saves.
  if (updateDepth_ > 0 && --updateDepth_ == 0 && dirty_) save();
}

void TIniFile::UpdateFile() {
  if (dirty_) save();
}

void TIniFile::changed() {
  dirty_ = true;
  // dirty_ is set before saving, so if save throws it stays set and the destructor tries again.
  if (updateDepth_ == 0) save();
}

void TIniFile::save() {
  QString text;
  for (size_t i = 0; i < sections_.size(); ++i) {
    const Section& s = sections_[i];
    // Section 0 gets no header line, so the text before the first header is written back as it
    // was.
    if (i > 0) text += QLatin1Char('[') + s.name + QLatin1String("]\n");
    for (const Line& l : s.lines) {
      if (l.key.isEmpty()) text += l.value + QLatin1Char('\n');
      else text += l.key + QLatin1Char('=') + l.value + QLatin1Char('\n');
    }
  }
  QFileInfo info(fileName_);
  // Creates the folder so the first write to a new settings path can succeed.
  if (!info.absoluteDir().exists()) info.absoluteDir().mkpath(QStringLiteral("."));
  QSaveFile f(fileName_);
  if (!f.open(QIODevice::WriteOnly) || f.write(text.toUtf8()) < 0 || !f.commit()) {
    throw std::runtime_error(QStringLiteral("Не удается записать файл настроек %1").arg(fileName_).toStdString());
  }
  dirty_ = false;
  // The file on disk is now UTF-8, so readAs1251 reports false from here on.
  was1251_ = false;
  QFileInfo after(fileName_);
  // Taken after commit, so reloadIfChanged sees the file just written as unchanged.
  loadedTime_ = after.lastModified();
  loadedSize_ = after.size();
}
