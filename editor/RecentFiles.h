#pragma once
// The list of recently opened tables shown in the File menu, newest on top,
// and its file "menu.cfg" (one path a line, oldest first, CR LF).
#include <QString>
#include <QStringList>

#include <cstdint>

namespace orv {

class RecentFiles {
 public:
  // Entries from the top of the menu down (newest first).
  const QStringList& entries() const { return entries_; }

  uint16_t max() const { return max_; }
  void setMax(uint16_t m) { max_ = m; }

  // Every line of the file becomes an entry, the last line on top; the limit
  // is not applied and an empty line gives an empty entry. A missing file
  // leaves the list as it is.
  void loadLines(const QStringList& lines);

  // Puts name on top: an entry equal to it without regard to letter case goes
  // away first; then, when the list has grown beyond the limit, the one entry
  // just below the limit is dropped (so a list already longer stays so long).
  void putOnTop(const QString& name);

  // The lines to store: bottom of the list first, empty entries left out.
  QStringList fileLines() const;

 private:
  QStringList entries_;
  uint16_t max_ = 10;
};

// Reads a text file's lines, accepting CR, LF or CR LF. False when the file
// cannot be read.
bool ReadTextLines(const QString& path, QStringList* lines);
// Writes lines ended by CR LF beside the old file and renames it into place.
bool WriteTextLines(const QString& path, const QStringList& lines);

// The trimming the recent-count dialog does when the limit is lowered: given
// the stored lines (oldest first) and the new limit, the lines to keep, or
// nothing to do when the file holds no more than limit + 1 lines.
bool TrimmedLines(const QStringList& lines, uint16_t limit, QStringList* kept);

}  // namespace orv
