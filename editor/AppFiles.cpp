#include "editor/AppFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "engine/fileio.h"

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
  // The engine's rule, so that what the window offers to change is what the
  // engine lets be written.
  return dbf::fileio::mayWrite(native.toStdString());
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

namespace {

QString runPrefix() { return QStringLiteral("orventa-"); }

QString tempBase(const QString& base) { return base.isEmpty() ? QDir::tempPath() : base; }

// A descriptor of the folder with an exclusive lock on it, or -1 when it
// cannot be opened or another run holds it. The lock goes with the
// descriptor: a run that is killed releases it.
int lockFolder(const QString& path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

RunFolder::RunFolder(const QString& base)
    : dir_(std::make_unique<QTemporaryDir>(tempBase(base) + QLatin1Char('/') + runPrefix() + QStringLiteral("XXXXXX"))) {
  if (dir_->isValid()) lock_ = lockFolder(dir_->path());
}

RunFolder::~RunFolder() { remove(); }

bool RunFolder::isValid() const { return dir_->isValid(); }

QString RunFolder::path() const { return dir_->isValid() ? dir_->path() : QString(); }

void RunFolder::remove() {
  if (dir_->isValid()) dir_->remove();
  if (lock_ >= 0) {
    ::close(lock_);
    lock_ = -1;
  }
}

int RemoveLeftoverRunFolders(const QString& base, int minAgeSeconds) {
  const QString dir = tempBase(base);
  const QStringList names =
      QDir(dir).entryList({runPrefix() + QStringLiteral("??????")}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
  const std::time_t now = std::time(nullptr);
  int removed = 0;
  for (const QString& name : names) {
    const QString path = dir + QLatin1Char('/') + name;
    struct stat st {};
    // Never through a link, never another user's folder.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
      continue;
    if (now - st.st_mtime < minAgeSeconds) continue;
    const int fd = lockFolder(path);
    if (fd < 0) continue;  // its run is still going
    if (QDir(path).removeRecursively()) ++removed;
    ::close(fd);
  }
  return removed;
}

}  // namespace orv
