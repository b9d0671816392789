/*
 * Keeps registry-style keys as sections of one ini file, each section named by the root's name and
 * a backslash-separated path. TRegistry opens a key by storing its full section name in current_,
 * and the value calls then read and write entries of that section through TIniFile. Key lookups
 * ignore letter case, and any section below a key's path counts as proof that the key exists. A
 * key must be opened first: until then reads give empty results and WriteString throws.
 */
#include "platform/Registry.h"

#include <QDir>
#include <QStandardPaths>
#include <stdexcept>

#include "platform/IniFile.h"

namespace {

// Gives the first part of every section name, so the same path under two roots names two different
// sections.
QString rootName(HKEY root) {
  switch (root) {
    case HKEY_CLASSES_ROOT: return QStringLiteral("HKEY_CLASSES_ROOT");
    case HKEY_CURRENT_USER: return QStringLiteral("HKEY_CURRENT_USER");
    case HKEY_LOCAL_MACHINE: return QStringLiteral("HKEY_LOCAL_MACHINE");
  }
  return QString();
}

// Turns forward slashes into backslashes and strips leading and trailing ones, so "/Software/X/"
// and "Software\X" name the same section.
QString normalise(QString key) {
  key.replace(QLatin1Char('/'), QLatin1Char('\\'));
  while (key.startsWith(QLatin1Char('\\'))) key.remove(0, 1);
  while (key.endsWith(QLatin1Char('\\'))) key.chop(1);
  return key;
}

// The prefix ends in a backslash, so "A\Bc" does not count as a child of "A\B".
bool keyPresent(const TIniFile& ini, const QString& name) {
  // A key exists on its own or as the parent of a deeper key.
  const QString prefix = name + QLatin1Char('\\');
  for (const QString& s : ini.ReadSections()) {
    if (s.compare(name, Qt::CaseInsensitive) == 0 || s.startsWith(prefix, Qt::CaseInsensitive)) return true;
  }
  return false;
}

}  // namespace

// The explicit file wins over the configuration folder, and a variable set to an empty text counts
// as unset.
QString TRegistry::storageFile() {
  QString explicitFile = qEnvironmentVariable("ORVENTA_REGISTRY_FILE");
  if (!explicitFile.isEmpty()) return explicitFile;
  QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.config");
  return base + QStringLiteral("/orventa/registry.ini");
}

TRegistry::TRegistry() : ini_(std::make_unique<TIniFile>(storageFile())) {}

TRegistry::~TRegistry() = default;

// An empty or all-slash key gives the root alone; with HKEY_CURRENT_USER, "\Software\" gives
// "HKEY_CURRENT_USER\Software".
QString TRegistry::fullName(const QString& key) const {
  QString k = normalise(key);
  return k.isEmpty() ? rootName(RootKey) : rootName(RootKey) + QLatin1Char('\\') + k;
}

bool TRegistry::OpenKey(const QString& key, bool canCreate) {
  QString name = fullName(key);
  // A key that exists only as the parent of deeper keys opens as it is:
  // opening without creating never writes.
  if (!keyPresent(*ini_, name)) {
    if (!canCreate) return false;
    // An empty section marks the key; the ini writer keeps the header.
    ini_->beginUpdate();
    ini_->WriteString(name, QStringLiteral("@"), QString());
    ini_->DeleteKey(name, QStringLiteral("@"));
    ini_->endUpdate();
  }
  // The full name is stored, so later value calls keep using this section even if RootKey changes.
  current_ = name;
  return true;
}

void TRegistry::CloseKey() { current_.clear(); }

bool TRegistry::KeyExists(const QString& key) const { return keyPresent(*ini_, fullName(key)); }

// Erases the key's own section and every section beneath it in one update, and reports whether any
// was found.
bool TRegistry::DeleteKey(const QString& key) {
  QString name = fullName(key);
  bool found = false;
  const QString prefix = name + QLatin1Char('\\');
  ini_->beginUpdate();
  for (const QString& s : ini_->ReadSections()) {
    if (s.compare(name, Qt::CaseInsensitive) == 0 || s.startsWith(prefix, Qt::CaseInsensitive)) {
      ini_->EraseSection(s);
      found = true;
    }
  }
  ini_->endUpdate();
  // Only an open key equal to the deleted one is closed.
  if (current_.compare(name, Qt::CaseInsensitive) == 0) current_.clear();
  return found;
}

QString TRegistry::ReadString(const QString& name) const {
  if (current_.isEmpty()) return QString();
  return ini_->ReadString(current_, name, QString());
}

void TRegistry::WriteString(const QString& name, const QString& value) {
  // With no open key there is no section to write into, so this throws instead.
  if (current_.isEmpty()) throw std::runtime_error("Не удается записать значение реестра: раздел не открыт");
  ini_->WriteString(current_, name, value);
}

bool TRegistry::ValueExists(const QString& name) const {
  return !current_.isEmpty() && ini_->ValueExists(current_, name);
}

// Returns false when no key is open or the value is missing, and writes nothing in either case.
bool TRegistry::DeleteValue(const QString& name) {
  if (!ValueExists(name)) return false;
  ini_->DeleteKey(current_, name);
  return true;
}

// Lists the value names of the open key, or an empty list when no key is open.
QStringList TRegistry::GetValueNames() const {
  return current_.isEmpty() ? QStringList() : ini_->ReadSection(current_);
}
