/*
 * Maps engine type codes to keyword strings; 5, negatives and codes above 6 give an empty string.
 */
#include "editor/FieldKeyword.h"

namespace orv {

std::string FieldTypeKeyword(int engineType) {
  switch (engineType) {
    case 0: return "LOGICAL";
    case 1: return "NUMERIC";
    case 2: return "DATE";
    case 3: return "CHARACTER";
    case 4: return "MEMO";
    case 6: return "IMAGE";
    default: return {};
  }
}

}  // namespace orv
