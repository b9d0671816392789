#pragma once
// The hidden temporaries a command makes beside a table (the folder a table
// is built in, ".T.dbf.newXXXXXX"; staged index copies, ".T.cdx.newXXXXXX.cdx";
// files written under a temporary name, ".T.dbf.tmpXXXXXX") stay behind for
// good when the command is killed. A command holds a lock on each of them
// while it works, so that what a killed command left can be told from what a
// running one (in this program or another) is still writing; the next open
// of the table, or the next command on it, removes the stale ones.
#include <optional>
#include <string>
#include <vector>

namespace dbf::leftovers {

// Marks the temporary file or folder open as fd as in use for as long as fd
// stays open (a lock of one byte that no xBase program takes). Best effort:
// where the file system has no locks, nothing is marked, and nothing there
// is ever taken for a leftover.
void holdInUse(int fd);

// Whether a running command holds the temporary at path; nothing when that
// cannot be told (no locks on that file system, no right to open it).
std::optional<bool> heldInUse(const std::string& path);

// Whether `name` (a folder entry, without a path) is one of the temporaries
// made for the files of the table named tableName (its table file, memo,
// indexes and their backups).
bool isLeftoverOf(const std::string& name, const std::string& tableName, bool isFolder);

struct Sweep {
  std::vector<std::string> removed;
  // Stale leftovers that could not be removed, each with the reason.
  std::vector<std::string> left;
};

// Removes the stale leftovers beside the table at tablePath. None is touched
// while a folder in which a command builds this table's files is held: that
// command's other temporaries are in use too.
Sweep removeStale(const std::string& tablePath);

}  // namespace dbf::leftovers
