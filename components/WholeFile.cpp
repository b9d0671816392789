#include "components/WholeFile.h"

#include <QFile>
#include <QSaveFile>

#include "engine/fileio.h"

namespace orv {

bool WriteWholeFile(const QString& path, const QByteArray& bytes) {
  // A file without a write bit stays as it is even for the superuser, whom
  // the system lets replace it.
  if (!dbf::fileio::mayWrite(QFile::encodeName(path).toStdString())) return false;
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return false;
  if (f.write(bytes) != bytes.size()) {
    f.cancelWriting();
    return false;
  }
  return f.commit();
}

}  // namespace orv
