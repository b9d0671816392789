#pragma once
// Files of the program itself: where its settings live, its private folder for
// temporary indexes, and the mask deletion used to clear such files.
#include <QString>

#include <functional>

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

}  // namespace orv
