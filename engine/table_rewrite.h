#pragma once
// What the operations that write a table's files anew (pack, restructure,
// recode...) share: the memo file kind and block type of the table they
// copy from, and its header as stored.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/memo_file.h"
#include "engine/table.h"

namespace dbf {

// The kind of the table's memo file: by its name (".fpt") or else by the
// version byte (dBase IV and later mark their memo blocks).
MemoKind memoKindOf(const Table& t);

// The block type a memo value of field f is written with.
uint32_t memoTypeOf(const FieldDef& f);

// The header bytes of the table file as they are on disk.
std::string readHeaderBytes(const Table& t);

// Rebuilds the indexes of a table whose files were written anew (no index
// observed the rewrite): the structural one it opens with and the named
// files. A failure is an AfterCommitError whose text begins with `done`.
void rebuildIndexes(Table& t, const std::vector<std::string>& indexFiles, const char* done);

}  // namespace dbf
