#pragma once
// The readme text the about box shows. Qt-free: text is UTF-8.
#include <string>
#include <string_view>

namespace orv {

// The text with the line breaks a writer put in to keep lines short taken
// out, so that a window wraps each paragraph to its own width. A paragraph
// ends at a blank line; a line that begins with "- " or "* " (after blanks)
// starts a list item, whose following lines, indented or not, join it; a
// line that follows a blank line (a heading or a paragraph's first line) is
// never joined to what came before. Line ends CR LF, CR or LF come out as
// LF; blanks at line ends are dropped.
std::string JoinWrappedLines(std::string_view text);

}  // namespace orv
