#pragma once
// Every engine failure is an EngineError: a numeric code the callers can test
// and a Russian text (UTF-8) they can show to the user as it stands.
#include <stdexcept>
#include <string>

namespace dbf {

// Error codes. Keep the numbers stable: the editor and tests compare them.
enum ErrorCode : int {
  ErrNone = 0,
  ErrIo = 1000,             // a read, write, seek, flush or rename failed
  ErrNotFound = 1001,       // a file does not exist
  ErrAccess = 1002,         // no permission
  ErrLocked = 1003,         // exclusive access refused / record or file lock held elsewhere
  ErrCorrupt = 1010,        // a damaged table file (header, descriptors, sizes)
  ErrBadVersion = 1011,     // unknown version byte
  ErrMemo = 1020,           // memo file missing, damaged, or pointer past its end
  ErrField = 1030,          // bad field definition (name, type, width)
  ErrFieldValue = 1031,     // a value that does not fit its field
  ErrNoField = 1032,        // no such field
  ErrRecord = 1040,         // record number out of range
  ErrState = 1041,          // operation not allowed in this state (read-only, not open...)
  ErrExpr = 1050,           // expression: syntax
  ErrExprType = 1051,       // expression: mixed or wrong types
  ErrExprName = 1052,       // expression: unknown field or function
  ErrExprEval = 1053,       // expression: failure while evaluating
  ErrIndex = 1060,          // index file damaged or unreadable
  ErrIndexForeign = 1061,   // index does not belong to this table / unknown writer
  ErrIndexUnique = 1062,    // unique key violated
  ErrIndexTag = 1063,       // no such tag
  ErrInternal = 1099,
};

// A file could not be read or written (a full disk, no rights, a lock, a
// file that is not there), as opposed to a request the engine refuses.
inline bool isFileFailure(int code) {
  return code == ErrIo || code == ErrNotFound || code == ErrAccess || code == ErrLocked;
}

class EngineError : public std::runtime_error {
 public:
  EngineError(int code, const std::string& text) : std::runtime_error(text), code_(code) {}
  int code() const noexcept { return code_; }
  // The Russian text, UTF-8.
  std::string text() const { return what(); }

 private:
  int code_;
};

}  // namespace dbf
