#pragma once
// Files of the program itself: where its settings live, its private folder for
// temporary indexes, and the mask deletion used to clear such files.
#include <QString>

#include <functional>
#include <memory>

class QTemporaryDir;

namespace orv {

// Whether a file name matches a wildcard mask (* and ?), without regard to
// letter case: "*.dbf" matches "CLIENTS.DBF". "*.*" matches every name.
bool MaskMatches(const QString& mask, const QString& name);

// Deletes the plain files matching mask (a path whose file part holds
// wildcards). Entries whose name begins with "." and folders are skipped.
// Returns false when nothing matched, else the outcome of the last deletion
// attempted (true when every match was skipped). With stopAtFailure the first
// failed deletion ends the run.
bool DeleteFilesByMask(const QString& mask, bool stopAtFailure);

// Folder of "orventa.ini" and "menu.cfg": the program's folder when this user
// can write there, else $XDG_CONFIG_HOME/orventa (~/.config/orventa), created
// on demand. An override (tests) replaces both.
QString SettingsDir();
void SetSettingsDirOverride(const QString& dir);
QString IniFilePath();
QString MenuCfgPath();

// Whether this user may write the file (the read-only attribute of other
// systems): false when no one has the write bit, whoever runs the program
// (the superuser included), or when this user may not write it. False for a
// file that does not exist. Tests may replace the probe.
bool UserCanWrite(const QString& path);
void SetWriteProbe(std::function<bool(const QString&)> probe);

// Folder of the running program without a trailing separator.
QString ExeDirPath();

// The private folder of one run ("orventa-" and six characters) under base,
// the system's temporary folder by default, removed by remove() or with the
// object. The run holds a lock on the folder for as long as it lasts, so that
// a later start tells the folder of a run that was killed from the folder of
// one still running.
class RunFolder {
 public:
  explicit RunFolder(const QString& base = QString());
  ~RunFolder();
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;
  bool isValid() const;
  QString path() const;
  void remove();

 private:
  std::unique_ptr<QTemporaryDir> dir_;
  int lock_ = -1;
};

// Removes the run folders under base (the system's temporary folder by
// default) that no run holds: folders of this user, named as RunFolder names
// them, that nobody has locked and that have not changed for minAgeSeconds. A
// starting run makes its folder a moment before it locks it, and a run of a
// version that took no lock never locks it: ten minutes spare both. Returns
// how many were removed.
int RemoveLeftoverRunFolders(const QString& base = QString(), int minAgeSeconds = 600);

}  // namespace orv
