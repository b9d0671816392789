/*
 * Splits the text into lines, then rebuilds it, joining each ordinary line to the open line before
 * it with one space.
 */
#include "editor/ReadmeText.h"

#include <vector>

namespace orv {

namespace {

std::string_view trimLeft(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

std::string_view trimRight(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool startsItem(std::string_view line) {
  const std::string_view t = trimLeft(line);
  return t.size() >= 2 && (t[0] == '-' || t[0] == '*') && t[1] == ' ';
}

// CR LF counts as one break, and a final break adds no empty line: "a\r\nb\n" gives "a" and "b".
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.push_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

}  // namespace

std::string JoinWrappedLines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool open = false;  // a line is written and may take the next one
  for (std::string_view line : splitLines(text)) {
    const std::string_view body = trimRight(line);
    // A blank line ends the open line and adds one LF, so "a", "", "b" gives "a\n\nb"; leading
    // blank lines write nothing.
    if (body.empty()) {
      if (open) out += '\n';
      open = false;
      if (!out.empty()) out += '\n';
      continue;
    }
    // An item line is never joined; it starts a new line and becomes the open one that its
    // continuation lines join.
    if (open && !startsItem(body)) {
      out += ' ';
      out += trimLeft(body);
      continue;
    }
    if (open) out += '\n';
    out += body;
    open = true;
  }
  const bool endsWithBreak = !text.empty() && (text.back() == '\n' || text.back() == '\r');
  if (open && endsWithBreak) out += '\n';
  return out;
}

}  // namespace orv
