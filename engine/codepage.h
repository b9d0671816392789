#pragma once
// Which Cyrillic code page a table's text is in. A DBF file says nothing
// reliable about it: many writers leave the mark in the header (byte 29)
// empty or wrong. The program decides it one way for every table it reads or
// writes, the editor's grid, the import, the export and the command-line
// tool alike (Table::open makes the decision when its caller names no page):
// a sample of the data area when its bytes tell 866 from 1251, else the
// header's mark when it names one of the two, else the text of the character
// fields of the first records when it tells, else 1251. A sample that reads as
// well in 866 as in another page does not tell: a single letter such as 0xE2
// is lower case both in 866 and in 1251.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/bytes.h"
#include "engine/field.h"

namespace dbf {

// The single-byte Cyrillic pages the detector tells apart.
enum class CyrillicPage { Win1251, Koi8, Dos866, Iso88595 };

// What the detector made of a text: the page it chose and every page that
// scored as well as that one.
struct CyrillicGuess {
  // The page with the most lower-case letters, else the most upper-case
  // ones; a tie goes to the first in CyrillicPage order, and text without a
  // high byte reads as 1251.
  CyrillicPage page = CyrillicPage::Win1251;
  // One bit (1 << page) for each page whose count equals the chosen one's,
  // the chosen page included: all four when no high byte was examined.
  unsigned tied = 0xF;

  bool ties(CyrillicPage p) const { return (tied >> unsigned(p)) & 1u; }
  // The text names one page: no other scored as well.
  bool decided() const { return (tied & (tied - 1)) == 0; }
};

// Guesses the page of a piece of text from how many of its high bytes are
// lower- and upper-case letters of each page; examines at most maxLength
// bytes.
CyrillicGuess guessCyrillicPage(ByteView text, size_t maxLength = 4096);
// The chosen page alone.
CyrillicPage detectCyrillicPage(ByteView text, size_t maxLength = 4096);

// Every 31st byte of the data area from its first byte (the deletion flag of
// the first record), at most 133 of them, stopping at the end mark 0x1A, cut
// at the first zero byte and trimmed of bytes <= 32. Nothing when there is
// nothing to sample or a read fails.
std::optional<ByteString> sampleDataArea(int fd, uint64_t headerLength, uint64_t fileSize);
// The same for a file by name; cannotOpen tells a file that could not be opened.
std::optional<ByteString> sampleDataArea(const std::string& path, uint64_t headerLength, bool* cannotOpen = nullptr);

// The bytes of the character fields (C and V, not binary) of the records at
// the start of the data area, at most 64 KB of it: for a table whose spread
// sample is cut short by the zero bytes of a number field before its text.
ByteString sampleFieldText(int fd, uint64_t headerLength, uint32_t recordLength, const FieldList& fields,
                           uint64_t fileSize);

// Whether a sample can tell 866 from 1251 at all: only bytes of 0x80 and
// above differ between them.
bool sampleTellsCodePage(const std::optional<ByteString>& sample);

// The page the header's mark names: 866 for 0x65 (FoxPro) and 0x26 (dBase);
// 1251 for 0xC9 and the Windows marks 0x57 and 0x03. Any other mark names none.
std::optional<CharType> charTypeOfMark(uint8_t mark);

// The decision: the sample when it tells, else the mark, else the field text
// when it tells (asked for only then), else 1251 (ANSI). A sample in which
// 866 and another page score alike tells only when there is no mark to ask:
// such a table keeps the detector's first choice.
CharType chooseCharType(const std::optional<ByteString>& sample, uint8_t mark,
                        const std::function<std::optional<ByteString>()>& fieldText = {});

}  // namespace dbf
