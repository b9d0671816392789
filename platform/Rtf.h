#pragma once
// Rich text in RTF: a reader and a writer of the subset the memo viewer shows
// and edits (paragraphs, line breaks, tabs, bold, italic, underline, strike,
// font size, text colour, alignment). Qt-free, so it can be fuzzed alone.
//
// The reader takes any bytes: it never throws and never recurses, limits the
// group depth, skips destinations and binary data it does not show, and
// decodes 8-bit text through the document's code page (\ansicpg or the
// font's \fcharset; 204 is Cyrillic, code page 1251). The writer puts
// characters of code page 1251 out as \'hh and every other one as \uN?.
// The subset is lossy: a memo that was not edited is never rewritten.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orv::rtf {

struct TColor {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const TColor&) const = default;
};

struct TCharFormat {
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strike = false;
  int halfPoints = 24;  // font size in half points (\fsN)
  int color = 0;        // index into the colour table; 0 is the default colour
  bool operator==(const TCharFormat&) const = default;
};

// A run of text of one format. Text is UTF-32; '\t' is a tab, '\n' a line
// break inside the paragraph (\line).
struct TSpan {
  std::u32string text;
  TCharFormat format;
  bool operator==(const TSpan&) const = default;
};

enum class TAlign { Left, Center, Right, Justify };

struct TParagraph {
  TAlign align = TAlign::Left;
  std::vector<TSpan> spans;
  bool operator==(const TParagraph&) const = default;
};

struct TDocument {
  // Entry 0 of the colour table is the default ("auto") colour; the reader
  // puts a placeholder there when the table gives none.
  std::vector<TColor> colors;
  std::vector<TParagraph> paragraphs;
  // Plain text of the document: paragraphs joined by '\n'.
  std::u32string plainText() const;
};

// Deepest group nesting the reader follows; deeper groups are skipped.
inline constexpr int kMaxDepth = 64;

// Whether the bytes start like an RTF document ("{\rtf", blanks allowed before).
bool LooksLikeRtf(std::string_view bytes);

// Reads RTF. Never throws for any input (only std::bad_alloc on exhaustion).
TDocument Read(std::string_view bytes);

// Writes the document as RTF (7-bit ASCII output).
std::string Write(const TDocument& doc);

// Helpers for callers that hold UTF-8 text.
std::u32string FromUtf8(std::string_view utf8);
std::string ToUtf8(std::u32string_view text);

}  // namespace orv::rtf
