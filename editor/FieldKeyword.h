#pragma once
// Field-type keywords ("LOGICAL", "NUMERIC", ...) that every dialog uses to
// decide how to treat a field. Qt-free.
#include <string>

namespace orv {

// The keyword of an engine field type code (dbf::FieldTypeCode): 0 "LOGICAL",
// 1 "NUMERIC", 2 "DATE", 3 "CHARACTER", 4 "MEMO", 6 "IMAGE". Any other type
// has no keyword and gives "": a caller must never fall back to the keyword of
// the field it looked at before.
std::string FieldTypeKeyword(int engineType);

}  // namespace orv
