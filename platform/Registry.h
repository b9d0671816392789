#pragma once
// A stand-in for the system registry: keys and string values kept in a small
// settings file in the user's configuration folder ($XDG_CONFIG_HOME/orventa,
// default ~/.config/orventa, file "registry.ini"). Each key is one section
// named by its root and path, for example
//   [HKEY_LOCAL_MACHINE\Software\Korvinel\Орвента]
//   Version=1.0.0
// Key paths are matched without regard to letter case, as the registry does.
#include <QString>
#include <QStringList>
#include <memory>

class TIniFile;

enum class HKEY { HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE };
using enum HKEY;

class TRegistry {
 public:
  TRegistry();
  ~TRegistry();
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  // The file holding every key; tests point it elsewhere through
  // ORVENTA_REGISTRY_FILE or XDG_CONFIG_HOME.
  static QString storageFile();

  HKEY RootKey = HKEY_CURRENT_USER;

  // Opens a key (a leading "\" is allowed); creates it when canCreate. False when missing.
  bool OpenKey(const QString& key, bool canCreate);
  void CloseKey();
  bool KeyExists(const QString& key) const;
  // Deletes the key and everything under it. False when it did not exist.
  bool DeleteKey(const QString& key);
  QString CurrentPath() const { return current_; }

  // Values of the open key. Reading a missing value gives an empty text.
  QString ReadString(const QString& name) const;
  void WriteString(const QString& name, const QString& value);
  bool ValueExists(const QString& name) const;
  bool DeleteValue(const QString& name);
  QStringList GetValueNames() const;

 private:
  QString fullName(const QString& key) const;
  std::unique_ptr<TIniFile> ini_;
  QString current_;  // full section name of the open key, empty when none
};
