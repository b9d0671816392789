/*
 * Keeps the recent-file list newest first in memory while its file stores it oldest first, so
 * loadLines and fileLines each reverse the order; ReadTextLines and WriteTextLines move those
 * lines to and from disk.
 */
#include "editor/RecentFiles.h"

#include <QFile>

#include "components/WholeFile.h"

namespace orv {

void RecentFiles::loadLines(const QStringList& lines) {
  for (const QString& line : lines) entries_.prepend(line);
}

void RecentFiles::putOnTop(const QString& name) {
  for (int i = 0; i < entries_.size(); ++i) {
    if (entries_[i].compare(name, Qt::CaseInsensitive) == 0) {
      entries_.removeAt(i);
      break;
    }
  }
  entries_.prepend(name);
  // Only the entry at index max_ goes, one per call: with max 10 an eleventh entry is dropped, but
  // a list of 15 stays 15 long.
  if (entries_.size() > int(max_)) entries_.removeAt(int(max_));
}

QStringList RecentFiles::fileLines() const {
  QStringList out;
  for (int i = entries_.size() - 1; i >= 0; --i)
    if (!entries_[i].isEmpty()) out << entries_[i];
  return out;
}

bool ReadTextLines(const QString& path, QStringList* lines) {
  lines->clear();
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return false;
  const QString text = QString::fromUtf8(f.readAll());
  QString cur;
  bool pending = false;  // a line has started and is not yet ended
  for (int i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
      *lines << cur;
      cur.clear();
      pending = false;
      if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) ++i;
    } else {
      cur += c;
      pending = true;
    }
  }
  // A last line without a break still counts; a break at the very end adds no empty line.
  if (pending) *lines << cur;
  return true;
}

bool WriteTextLines(const QString& path, const QStringList& lines) {
  QByteArray data;
  for (const QString& l : lines) {
    data += l.toUtf8();
    data += "\r\n";
  }
  return orv::WriteWholeFile(path, data);
}

bool TrimmedLines(const QStringList& lines, uint16_t limit, QStringList* kept) {
  kept->clear();
  // With limit 10, 11 lines need no trim, while 12 keep the first 10 (the oldest), empty ones left
  // out.
  if (!(lines.size() - 1 > int(limit))) return false;
  for (int i = 0; i < int(limit) && i < lines.size(); ++i)
    if (!lines[i].isEmpty()) *kept << lines[i];
  return true;
}

}  // namespace orv
