#include "editor/AppFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

namespace orv {

namespace {
QString g_settingsOverride;
std::function<bool(const QString&)> g_writeProbe;
}

bool UserCanWrite(const QString& path) {
  if (g_writeProbe) return g_writeProbe(path);
  const QByteArray native = QFile::encodeName(path);
  struct stat st;
  if (::stat(native.constData(), &st) != 0) return false;
  // No write bit for anyone is the read-only attribute of this system: the
  // superuser, whom access() lets write every file, must respect it too.
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
  return ::access(native.constData(), W_OK) == 0;
}

void SetWriteProbe(std::function<bool(const QString&)> probe) { g_writeProbe = std::move(probe); }

namespace {

// The whole-name pattern of a mask, built once for a run over many names.
QRegularExpression maskPattern(const QString& mask) {
  if (mask == QLatin1String("*.*") || mask == QLatin1String("*")) return QRegularExpression(QStringLiteral(".*"));
  return QRegularExpression(
      QRegularExpression::anchoredPattern(QRegularExpression::wildcardToRegularExpression(
          mask, QRegularExpression::UnanchoredWildcardConversion)),
      QRegularExpression::CaseInsensitiveOption);
}

}  // namespace

bool MaskMatches(const QString& mask, const QString& name) { return maskPattern(mask).match(name).hasMatch(); }

bool DeleteFilesByMask(const QString& mask, bool stopAtFailure) {
  const QFileInfo full(QDir::current(), mask);
  const QRegularExpression pattern = maskPattern(full.fileName());
  QDir dir(full.absolutePath());
  const QStringList entries =
      dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);

  // The file is deleted through the folder part exactly as the caller wrote it.
  const int slash = mask.lastIndexOf(QLatin1Char('/'));
  const QString prefix = slash >= 0 ? mask.left(slash + 1) : QString();

  bool any = false;
  bool result = false;
  for (const QString& name : entries) {
    if (!pattern.match(name).hasMatch()) continue;
    if (!any) {
      any = true;
      result = true;
    }
    if (name.startsWith(QLatin1Char('.'))) continue;
    const QFileInfo fi(dir, name);
    if (fi.isDir()) continue;
    result = QFile::remove(prefix + name);
    if (!result && stopAtFailure) break;
  }
  return any && result;
}

QString ExeDirPath() {
  QString dir = QCoreApplication::applicationDirPath();
  while (dir.size() > 1 && dir.endsWith(QLatin1Char('/'))) dir.chop(1);
  return dir;
}

void SetSettingsDirOverride(const QString& dir) { g_settingsOverride = dir; }

QString SettingsDir() {
  if (!g_settingsOverride.isEmpty()) return g_settingsOverride;
  const QString exe = ExeDirPath();
  if (::access(QFile::encodeName(exe).constData(), W_OK) == 0) return exe;
  QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.config");
  const QString dir = base + QStringLiteral("/orventa");
  QDir().mkpath(dir);
  return dir;
}

QString IniFilePath() { return SettingsDir() + QStringLiteral("/orventa.ini"); }
QString MenuCfgPath() { return SettingsDir() + QStringLiteral("/menu.cfg"); }

}  // namespace orv
