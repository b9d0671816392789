#pragma once
// Table text is bytes in the table's own code page (866 or 1251), never the
// locale's encoding. One type carries it through the whole program: the engine,
// the components and the editor all pass table text as ByteString, and only the
// code that shows text on screen turns it into QString (through the QStrings
// code-page tables).
#include <string>
#include <string_view>

namespace dbf {

using ByteString = std::string;
using ByteView = std::string_view;

}  // namespace dbf
