// The structure dialogs' decisions without widgets: entries, defaults of a
// type choice, and the final field list compared with the loaded fields.
#include <gtest/gtest.h>

#include "editor/StructFields.h"

using namespace orv;

TEST(StructFields, EntriesAndTheMoveList) {
  // An entry is name, type, length and decimals joined by commas and closed by a semicolon; a
  // position is added in parentheses, and ChangeEntry and MoveEntry start with the old and new
  // name, which MoveEntry gives twice.
  EXPECT_EQ(CreateEntry("NAME", "CHARACTER", "20", "0"), "NAME,CHARACTER,20,0;");
  EXPECT_EQ(AddEntryAt("X", "NUMERIC", "5", "2", 4), "X,NUMERIC,5,2,(4);");
  EXPECT_EQ(ChangeEntry("A", "B", "DATE", "8", "0"), "A,B,DATE,8,0;");
  EXPECT_EQ(MoveEntry("A", "LOGICAL", "1", "0", 2), "A,A,LOGICAL,1,0,(2);");
  // Only a final semicolon is removed, and text without one comes back as it is.
  EXPECT_EQ(WithoutFinalSemicolon("A;B;"), "A;B");
  EXPECT_EQ(WithoutFinalSemicolon("A"), "A");

  // One item per field, found by its own name only: "NAME" must not take
  // the item of "NAME2", nor "1" the item of a field of length 1.
  std::vector<std::string> moves;
  RecordMove(moves, "NAME2", MoveEntry("NAME2", "CHARACTER", "1", "0", 1));
  RecordMove(moves, "NAME", MoveEntry("NAME", "CHARACTER", "5", "0", 1));
  // The second move of NAME replaces its earlier item in place, leaving NAME2's item and the order
  // as they were.
  RecordMove(moves, "NAME", MoveEntry("NAME", "CHARACTER", "5", "0", 2));
  EXPECT_EQ(moves, (std::vector<std::string>{"NAME2,NAME2,CHARACTER,1,0,(1);", "NAME,NAME,CHARACTER,5,0,(2);"}));
}

TEST(StructFields, TypeChoices) {
  struct Case {
    const char* type;
    std::optional<std::string> clipper, fox;
  };
  // The bool picks the column: true for the Clipper defaults and false for FoxPro; only MEMO
  // differs, 10 against 4, and IMAGE has no default length at all.
  for (const Case& c : {Case{"CHARACTER", "10", "10"}, Case{"MEMO", "10", "4"}, Case{"DATE", "8", "8"},
                        Case{"LOGICAL", "1", "1"}, Case{"NUMERIC", "1", "1"}, Case{"IMAGE", {}, {}}}) {
    EXPECT_EQ(CreateDefaultLength(c.type, true), c.clipper) << c.type;
    EXPECT_EQ(CreateDefaultLength(c.type, false), c.fox) << c.type;
  }
  const TypeRule date = FieldEditorTypeRule("DATE");
  // DATE fixes both length and decimals, so neither can be edited; of these three types, only
  // NUMERIC leaves decimals open.
  EXPECT_TRUE(date.known && date.length == 8 && date.decimals == 0 && !date.lengthEnabled && !date.decimalsEnabled);
  const TypeRule chr = FieldEditorTypeRule("CHARACTER");
  EXPECT_TRUE(chr.length == 10 && !chr.decimals && chr.lengthEnabled && !chr.decimalsEnabled);
  const TypeRule num = FieldEditorTypeRule("NUMERIC");
  EXPECT_TRUE(num.length == 10 && num.decimals == 0 && num.decimalsEnabled);
  // Lookup is by exact keyword, so a lower-case keyword is unknown.
  EXPECT_FALSE(FieldEditorTypeRule("numeric").known) << "exact keywords only";
  EXPECT_TRUE(KeywordHasDecimals("NUMERIC"));
  EXPECT_FALSE(KeywordHasDecimals("CHARACTER"));
}

TEST(StructFields, FieldDefinitionCheck) {
  struct Case {
    const char* name;
    const char* type;
    int len, dec;
    dbf::TableKind kind;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"SUMMA", "NUMERIC", 12, 2, dbf::TableKind::NTX, true},
      {"NOTE", "MEMO", 10, 0, dbf::TableKind::NTX, true},
      {"N_1", "CHARACTER", 300, 0, dbf::TableKind::NTX, true},   // Clipper text up to 65000
      {"N_1", "CHARACTER", 300, 0, dbf::TableKind::CDX, false},  // FoxPro up to 254
      {"QTY", "INTEGER", 4, 0, dbf::TableKind::VFP, true},
      {"QTY", "INTEGER", 4, 0, dbf::TableKind::NTX, false},
      {"", "CHARACTER", 5, 0, dbf::TableKind::NTX, false},
      {"A B", "CHARACTER", 5, 0, dbf::TableKind::NTX, false},
      {"ELEVENCHARS", "CHARACTER", 5, 0, dbf::TableKind::NTX, false},
      {"X", "", 5, 0, dbf::TableKind::NTX, false},
      {"X", "NUMERIC", 4, 3, dbf::TableKind::NTX, false},
      {"X", "CHARACTER", 5, 3, dbf::TableKind::NTX, true},  // decimals of text are dropped
  };
  for (const Case& c : cases) {
    // An empty result means the definition is accepted; the empty list gives no other names to
    // clash with, and the last argument is the field's place, which is used in the message.
    EXPECT_EQ(CheckFieldDefinition(c.name, c.type, c.len, c.dec, c.kind, {}, 1).empty(), c.ok)
        << c.name << " " << c.type;
  }
  // With NAME already in the list, "name" is refused.
  EXPECT_NE(CheckFieldDefinition("name", "CHARACTER", 5, 0, dbf::TableKind::NTX, {"ID", "NAME"}, 3), "");
  // A refusal names the field by its place in the table and by its name.
  EXPECT_EQ(CheckFieldDefinition("G", "CHARACTER", 0, 0, dbf::TableKind::CDX, {}, 7),
            "Описание поля №7 «G,CHARACTER,0,0»: длина символьного поля должна быть от 1 до 254.");
}

TEST(StructFields, CreateRefusalsNameEachRowTheCreationWouldRefuse) {
  const std::vector<CreateRow> rows = {
      {"NAME", "CHARACTER", "10", "0"},
      {"QTY", "INTEGER", "4", "0"},              // Visual FoxPro only
      {"\x88\x8c\x9f", "CHARACTER", "5", "0"},  // ИМЯ in 866: not a name a new table takes
      {"X", "NOPE", "1", "0"},
      {"AMT", "NUMERIC", "12", "2"},
  };
  // Messages number the rows from 1; the INTEGER row, the row whose name the new table refuses and
  // the unknown type are refused, while NAME and AMT pass, giving three refusals in row order.
  const std::vector<std::string> refused = CreateRefusals(rows, dbf::TableKind::CDX, dbf::CharType::OEM);
  ASSERT_EQ(refused.size(), 3u);
  // rfind with position 0 returning 0 checks only that the message starts with the given text.
  EXPECT_EQ(refused[0].rfind("Описание поля №2 «QTY,INTEGER,4,0»: тип INTEGER есть только в таблицах Visual FoxPro", 0), 0u)
      << refused[0];
  EXPECT_EQ(refused[1].rfind("Описание поля №3 «ИМЯ»: ", 0), 0u) << refused[1];
  EXPECT_EQ(refused[2].rfind("Описание поля №4 «X»: неизвестный тип поля", 0), 0u) << refused[2];
  // The same INTEGER row passes when the table kind is Visual FoxPro.
  EXPECT_TRUE(CreateRefusals({rows[1]}, dbf::TableKind::VFP, dbf::CharType::OEM).empty());
}

TEST(StructFields, FinalListKeepsUntouchedFieldsWhole) {
  const std::vector<OriginalField> original = {
      {"NAME", "CHARACTER", "10", "0"}, {"QTY", "INTEGER", "4", "0"}, {"SUM", "NUMERIC", "10", "2"}};
  const std::vector<GridField> rows = {
      {1, "QTY", "INTEGER", "4", "0"},     // moved, untouched: kept as it is
      {0, "FIO", "CHARACTER", "10", "0"},  // renamed
      {2, "SUM", "NUMERIC", "12", "2"},    // widened
      {-1, "X", "DATE", "8", "5"},         // new; a date has no decimals
  };
  // The list follows the grid order; the number before each row is its index in original, or -1
  // for a new field, and it decides sourceName.
  const std::vector<dbf::FinalField> list = FinalFieldList(original, rows);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].sourceName, "QTY");
  // An untouched field keeps an empty keyword, so it is carried over with its own type rather than
  // defined again.
  EXPECT_EQ(list[0].entry.keyword, "") << "kept with its own type";
  EXPECT_EQ(list[1].sourceName, "NAME");
  EXPECT_EQ(list[1].entry.name, "FIO");
  EXPECT_EQ(list[2].entry.keyword, "NUMERIC");
  EXPECT_EQ(list[2].entry.length, 12u);
  EXPECT_EQ(list[2].entry.decimals, 2u);
  EXPECT_EQ(list[3].sourceName, "");
  // The five decimals typed for the new date are stored as 0.
  EXPECT_EQ(list[3].entry.decimals, 0u);

  const StructChanges c = SummariseChanges(original, rows);
  // QTY's index 1 on the first row counts as a move.
  EXPECT_TRUE(c.moved && c.changed && c.added);
  EXPECT_FALSE(c.deleted);
  const StructChanges none = SummariseChanges(original, {{0, "NAME", "CHARACTER", "10", "0"},
                                                         {1, "QTY", "INTEGER", "4", "0"},
                                                         {2, "SUM", "NUMERIC", "10", "2"}});
  EXPECT_FALSE(none.any());
  // SUM's index 2 now sits on row 0, but with the other fields gone this alone is not reported as
  // a move.
  const StructChanges dropped = SummariseChanges(original, {{2, "SUM", "NUMERIC", "10", "2"}});
  EXPECT_TRUE(dropped.deleted);
  EXPECT_FALSE(dropped.moved);
}
