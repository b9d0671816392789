// The readme's hard line breaks taken out for the about box, which wraps
// each paragraph to its own width.
#include <gtest/gtest.h>

#include "editor/ReadmeText.h"

TEST(ReadmeText, JoinsTheLinesOfAParagraphAndKeepsItsBreaks) {
  // Each case pairs an input with the text expected after joining; the name only labels a failure,
  // so the cases are run one after another in a single test.
  const struct {
    const char* name;
    const char* in;
    const char* out;
  } cases[] = {
      {"paragraph", "one two\nthree four\nfive\n", "one two three four five\n"},
      {"paragraphs and heading", "Heading\n\nfirst line\nsecond line\n\nnext\n",
       "Heading\n\nfirst line second line\n\nnext\n"},
      {"list items and their indented lines", "- item one\n  goes on\n- item two\n* item three\nmore\n",
       "- item one goes on\n- item two\n* item three more\n"},
      {"a paragraph then a list without a blank line", "Intro:\n- a\n- b\n", "Intro:\n- a\n- b\n"},
      {"CR LF, CR, trailing blanks", "a  \r\nb\rc\r\n\r\nd", "a b c\n\nd"},
      {"blank lines kept as they are, leading ones dropped", "\n\na\n\n\nb\n", "a\n\n\nb\n"},
      {"Cyrillic in UTF-8", "Орвента — редактор\nтаблиц DBF.\n", "Орвента — редактор таблиц DBF.\n"},
      {"no text", "", ""},
  };
  // EXPECT rather than ASSERT keeps the loop going after a mismatch, and the streamed name shows
  // which case failed; the last case checks that no text gives no text.
  for (const auto& c : cases) EXPECT_EQ(orv::JoinWrappedLines(c.in), c.out) << c.name;
}
