// Field keywords and history lists: the small rules every dialog shares.
#include <gtest/gtest.h>

#include "editor/FieldKeyword.h"
#include "editor/HistoryList.h"

TEST(FieldKeyword, KnownTypesAndNoFallback) {
  const struct { int code; const char* keyword; } cases[] = {
      {0, "LOGICAL"}, {1, "NUMERIC"}, {2, "DATE"}, {3, "CHARACTER"}, {4, "MEMO"}, {6, "IMAGE"},
      // Types with no keyword give an empty text, never the keyword of the previous field.
      {5, ""}, {7, ""}, {8, ""}, {9, ""}, {10, ""}, {11, ""}, {12, ""}, {99, ""}, {-1, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(orv::FieldTypeKeyword(c.code), c.keyword) << c.code;
}

TEST(HistoryList, NewOnTopDuplicatesKeptInPlaceOldestDropped) {
  std::vector<std::string> h;
  EXPECT_TRUE(orv::AddToHistory(h, "a", 3));
  EXPECT_TRUE(orv::AddToHistory(h, "b", 3));
  EXPECT_FALSE(orv::AddToHistory(h, "a", 3));  // present: neither added nor moved
  EXPECT_EQ(h, (std::vector<std::string>{"b", "a"}));
  EXPECT_TRUE(orv::AddToHistory(h, "c", 3));
  EXPECT_TRUE(orv::AddToHistory(h, "d", 3));  // the fourth pushes the oldest out
  EXPECT_EQ(h, (std::vector<std::string>{"d", "c", "b"}));
  EXPECT_TRUE(orv::AddToHistory(h, "", 3));  // an empty text is an entry too
  EXPECT_EQ(h.front(), "");
}
