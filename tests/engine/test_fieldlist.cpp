/*
 * Tests the field-list texts. Create texts become field lists whose widths depend on the table
 * kind, and bad texts are refused with a Russian message naming the entry, together with an error
 * code. Add, delete and change texts parse into entries, and planRestructure combines them with a
 * current list into new fields plus a source index for each field. describe() renders a list as
 * one string to compare, errorOf() captures the thrown message, and kTable is the table the
 * restructure tests start from.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/error.h"
#include "engine/fieldlist.h"

using namespace dbf;

namespace {

// Each field becomes "NAME:C20 ", with ".dec" added only when decimals is nonzero; for example,
// AMOUNT N 10 2 gives "AMOUNT:N10.2 ". Every entry ends in a blank, and an empty list gives "".
std::string describe(const FieldList& fl) {
  std::string out;
  for (const FieldDef& f : fl) {
    out += f.name + ":" + f.type + std::to_string(f.length);
    if (f.decimals) out += "." + std::to_string(f.decimals);
    out += " ";
  }
  return out;
}

// The Russian text of the error a call throws ("" when it does not throw).
template <class F>
std::string errorOf(F&& f, int* code = nullptr) {
  // Only EngineError is caught, so any other exception still fails the test. code is left
  // untouched when nothing throws, so callers set it to 0 first.
  try {
    f();
  } catch (const EngineError& e) {
    if (code) *code = e.code();
    return e.text();
  }
  return "";
}

// The offset is left at its default; the restructure tests check the offsets that the plan
// computes, not these.
FieldDef field(const char* name, char type, uint32_t len, uint8_t dec = 0) {
  FieldDef f;
  f.name = name;
  f.type = type;
  f.length = len;
  f.decimals = dec;
  return f;
}

// Field indexes 0 to 4 (NAME, AMOUNT, BDATE, ACTIVE, NOTES) are the numbers that the sourceOf
// expectations refer to.
const FieldList kTable = {field("NAME", 'C', 20), field("AMOUNT", 'N', 10, 2), field("BDATE", 'D', 8),
                          field("ACTIVE", 'L', 1), field("NOTES", 'M', 10)};

}  // namespace

TEST(FieldListText, CreateTextsGiveFields) {
  struct Case {
    const char* text;
    TableKind kind;
    // The expected describe() output of the parsed list.
    const char* fields;
  } cases[] = {
      {"NAME,CHARACTER,20,0", TableKind::NTX, "NAME:C20 "},
      {"NAME,CHARACTER,20,0;", TableKind::NTX, "NAME:C20 "},  // a kept final ";" is harmless
      {"NAME,CHARACTER,20,0;SUM,NUMERIC,10,2", TableKind::CDX, "NAME:C20 SUM:N10.2 "},
      // lower case names and keywords, blanks around parts
      {"name , character, 5 ,0; d,date,0,0", TableKind::NTX, "NAME:C5 D:D8 "},
      // fixed widths win over what the text says; memo width follows the kind
      {"D,DATE,3,0;L,LOGICAL,9,0;M,MEMO,4,0", TableKind::NTX, "D:D8 L:L1 M:M10 "},
      {"P,IMAGE,0,0;M,MEMO,4,0", TableKind::CDX, "P:P10 M:M10 "},
      {"M,MEMO,10,0", TableKind::VFP, "M:M4 "},
      {"N,NUMERIC,1,0", TableKind::CDX, "N:N1 "},
      {"N,NUMERIC,3,1", TableKind::CDX, "N:N3.1 "},
      {"C,CHARACTER,300,0", TableKind::NTX, "C:C300 "},  // Clipper has long character fields
      {"C,CHARACTER,10,3", TableKind::NTX, "C:C10 "},    // decimals of a character field dropped
      {"I,INTEGER,4,0;Y,CURRENCY,8,0;T,DATETIME,8,0;V,VARCHAR,30,0", TableKind::VFP, "I:I4 Y:Y8.4 T:T8 V:V30 "},
      {"A_1,CHARACTER,1,0", TableKind::CDX, "A_1:C1 "},
      {"ABCDEFGHIJ,CHARACTER,1,0", TableKind::CDX, "ABCDEFGHIJ:C1 "},
  };
  for (const Case& c : cases) {
    // The list starts empty, so if the parse throws, describe gives "" and both checks fail, each
    // naming the text.
    FieldList fl;
    EXPECT_EQ(errorOf([&] { fl = fieldsFromCreateText(c.text, c.kind); }), "") << c.text;
    EXPECT_EQ(describe(fl), c.fields) << c.text;
  }
}

TEST(FieldListText, BadCreateTextsSayWhatAndWhere) {
  struct Case {
    const char* text;
    TableKind kind;
    // Matched with find, so a case needs only a telling fragment of the message.
    const char* message;  // a part of the expected text
  } cases[] = {
      {"", TableKind::NTX, "Список полей новой таблицы пуст"},
      {"NAME,CHARACTER,20", TableKind::NTX, "описание №1 «NAME,CHARACTER,20»: ожидается имя, тип, длина"},
      {"A,CHARACTER,1,0;;B,CHARACTER,1,0", TableKind::NTX, "описание №2: пустое описание поля"},
      {";A,CHARACTER,1,0", TableKind::NTX, "описание №1: пустое описание поля"},
      {"A,CHARACTER,1,0,(2)", TableKind::NTX, "ожидается имя, тип"},  // no positions when creating
      {"A,CHAR,1,0", TableKind::NTX, "неизвестный тип поля «CHAR»"},
      {"A,,1,0", TableKind::NTX, "не указан тип поля"},
      {",CHARACTER,1,0", TableKind::NTX, "не указано имя поля"},
      {"ABCDEFGHIJK,CHARACTER,1,0", TableKind::NTX, "«ABCDEFGHIJK» длиннее 10 символов"},
      {"1A,CHARACTER,1,0", TableKind::NTX, "должно начинаться с латинской буквы"},
      {"_A,CHARACTER,1,0", TableKind::NTX, "должно начинаться с латинской буквы"},
      {"A-B,CHARACTER,1,0", TableKind::NTX, "допустимы только латинские буквы, цифры и знак «_»"},
      {"A B,CHARACTER,1,0", TableKind::NTX, "допустимы только латинские буквы"},
      {"\x8f\xae\xab\xa5,CHARACTER,1,0", TableKind::NTX, "«????» должно начинаться"},  // 866 bytes shown as ?
      {"A,CHARACTER,1x,0", TableKind::NTX, "длина поля «1x» должна быть целым числом"},
      {"A,CHARACTER,,0", TableKind::NTX, "длина поля «» должна быть целым числом"},
      {"A,CHARACTER,-1,0", TableKind::NTX, "длина поля «-1»"},
      {"A,NUMERIC,5,", TableKind::NTX, "число десятичных знаков «» должно быть целым числом"},
      {"A,CHARACTER,0,0", TableKind::NTX, "длина символьного поля должна быть от 1 до 65000"},
      {"A,CHARACTER,255,0", TableKind::CDX, "от 1 до 254"},
      {"A,CHARACTER,1000000,0", TableKind::NTX, "длина поля «1000000»"},
      {"A,NUMERIC,0,0", TableKind::NTX, "длина числового поля должна быть от 1 до 20"},
      {"A,NUMERIC,21,0", TableKind::NTX, "от 1 до 20"},
      {"A,NUMERIC,5,4", TableKind::NTX, "при длине 5 число десятичных знаков может быть не больше 3"},
      {"A,NUMERIC,2,1", TableKind::NTX, "не больше 0"},
      {"A,DATE,8,2", TableKind::NTX, "не бывает десятичных знаков"},
      {"A,INTEGER,4,0", TableKind::CDX, "есть только в таблицах Visual FoxPro"},
      {"A,IMAGE,10,0", TableKind::NTX, "тип IMAGE недоступен в таблицах Clipper"},
      {"A,FLOAT,10,0", TableKind::NTX, "тип FLOAT недоступен в таблицах Clipper"},
      {"A,NUMERIC,20,16", TableKind::CDX, "не больше 15"},
      {"A,CHARACTER,1,0;a,NUMERIC,1,0", TableKind::NTX, "Описание поля №2 «A,NUMERIC,1,0»: поле с именем A уже есть в списке"},
  };
  for (const Case& c : cases) {
    // Starts at 0, so a text that wrongly parses fails the code check as well as the message
    // check, whose find on "" fails too.
    int code = 0;
    std::string text = errorOf([&] { fieldsFromCreateText(c.text, c.kind); }, &code);
    EXPECT_NE(text.find(c.message), std::string::npos) << c.text << " → " << text;
    // Every refusal of a create text carries ErrField, whatever part of the entry is wrong.
    EXPECT_EQ(code, ErrField) << c.text;
  }
}

TEST(FieldListText, AddDeleteAndChangeEntries) {
  auto adds = parseAddText("A,CHARACTER,5,0;B,NUMERIC,6,2,(3)");  // final ";" already removed
  ASSERT_EQ(adds.size(), 2u);
  // Position 0 means the entry gave none; "(3)" gives 3.
  EXPECT_EQ(adds[0].position, 0u);
  EXPECT_EQ(adds[1].name, "B");
  EXPECT_EQ(adds[1].position, 3u);
  EXPECT_EQ(adds[1].decimals, 2u);

  // Delete names come back upper-cased, a trailing ";" adds no entry, and empty text gives an
  // empty list.
  EXPECT_EQ(parseDeleteText("NAME;notes;"), (std::vector<ByteString>{"NAME", "NOTES"}));
  EXPECT_TRUE(parseDeleteText("").empty());
  EXPECT_TRUE(parseAddText("").empty());

  auto changes = parseChangeText("NAME,FIO,CHARACTER,30,0;BDATE,BDATE,DATE,8,0,(1)");
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].oldName, "NAME");
  EXPECT_EQ(changes[0].name, "FIO");
  EXPECT_EQ(changes[1].position, 1u);

  struct Bad {
    // Selects which parser the case goes to.
    int list;  // 0 add, 1 delete, 2 change
    const char* text;
    const char* message;
  } bad[] = {
      {0, "A,CHARACTER,5,0,3", "позиция поля «3» должна быть записана как (N)"},
      {0, "A,CHARACTER,5,0,(0)", "позиция поля «(0)»"},
      {0, "A,CHARACTER,5,0,(x)", "позиция поля «(x)»"},
      {0, "A,CHARACTER,5,0,(1),(2)", "ожидается имя, тип, длина, число десятичных знаков и, если нужно, позиция"},
      {1, "NAME,NOTES", "Список удаляемых полей, описание №1 «NAME,NOTES»: ожидается только имя поля"},
      {1, "NAME;;NOTES", "описание №2: пустое описание поля"},
      {2, "NAME,CHARACTER,30,0", "ожидается прежнее имя, новое имя"},
      {2, "NAME,1FIO,CHARACTER,30,0", "должно начинаться с латинской буквы"},
  };
  for (const Bad& b : bad) {
    // Only the parser the case selects runs, so the message comes from that list's own checks.
    std::string text = errorOf([&] {
      if (b.list == 0) parseAddText(b.text);
      if (b.list == 1) parseDeleteText(b.text);
      if (b.list == 2) parseChangeText(b.text);
    });
    EXPECT_NE(text.find(b.message), std::string::npos) << b.text << " → " << text;
  }
  // A field keeping a name old programs allowed is not refused for it.
  EXPECT_EQ(parseChangeText("\x88\x8c\x9f,\x88\x8c\x9f,CHARACTER,10,0").size(), 1u);
}

TEST(FieldListText, RestructurePlans) {
  struct Case {
    const char* add;
    const char* del;
    const char* change;
    const char* fields;
    // For each new field in order, the index in kTable whose data it takes, or -1 for a new empty
    // field. A position such as "(1)" puts the field first, and one past the end, such as "(99)",
    // appends it.
    std::vector<int> sources;
  } cases[] = {
      {"", "", "", "NAME:C20 AMOUNT:N10.2 BDATE:D8 ACTIVE:L1 NOTES:M10 ", {0, 1, 2, 3, 4}},
      {"", "BDATE;NOTES;", "", "NAME:C20 AMOUNT:N10.2 ACTIVE:L1 ", {0, 1, 3}},
      {"CODE,CHARACTER,5,0;X,NUMERIC,3,0,(1)", "", "", "X:N3 NAME:C20 AMOUNT:N10.2 BDATE:D8 ACTIVE:L1 NOTES:M10 CODE:C5 ",
       {-1, 0, 1, 2, 3, 4, -1}},
      {"X,LOGICAL,1,0,(99)", "", "", "NAME:C20 AMOUNT:N10.2 BDATE:D8 ACTIVE:L1 NOTES:M10 X:L1 ", {0, 1, 2, 3, 4, -1}},
      // rename with a wider type; a second change starts from the new name
      {"", "", "NAME,FIO,CHARACTER,30,0;FIO,FIO2,CHARACTER,25,0", "FIO2:C25 AMOUNT:N10.2 BDATE:D8 ACTIVE:L1 NOTES:M10 ",
       {0, 1, 2, 3, 4}},
      // moves as the structure dialog writes them: positions after each swap
      {"", "", "BDATE,BDATE,DATE,8,0,(2);ACTIVE,ACTIVE,LOGICAL,1,0,(3)",
       "NAME:C20 BDATE:D8 ACTIVE:L1 AMOUNT:N10.2 NOTES:M10 ", {0, 2, 3, 1, 4}},
      {"", "", "NOTES,NOTES,MEMO,4,0,(1)", "NOTES:M10 NAME:C20 AMOUNT:N10.2 BDATE:D8 ACTIVE:L1 ", {4, 0, 1, 2, 3}},
      // a type change keeps the data source
      {"", "", "AMOUNT,AMOUNT,CHARACTER,12,0", "NAME:C20 AMOUNT:C12 BDATE:D8 ACTIVE:L1 NOTES:M10 ", {0, 1, 2, 3, 4}},
      // deleting and adding a field of the same name gives a new, empty field
      {"NOTES,CHARACTER,10,0", "NOTES", "", "NAME:C20 AMOUNT:N10.2 BDATE:D8 ACTIVE:L1 NOTES:C10 ", {0, 1, 2, 3, -1}},
  };
  for (const Case& c : cases) {
    RestructurePlan plan = planRestructure(kTable, TableKind::NTX, c.add, c.del, c.change);
    EXPECT_EQ(describe(plan.fields), c.fields) << c.add << "|" << c.del << "|" << c.change;
    EXPECT_EQ(plan.sourceOf, c.sources) << c.add << "|" << c.del << "|" << c.change;
    // Offsets in the plan must run on without gaps from 1. For the added X:N3 case: X at 1, NAME
    // at 4, AMOUNT at 24, BDATE at 34, ACTIVE at 42, NOTES at 43 and CODE at 53.
    uint32_t offset = 1;
    for (const FieldDef& f : plan.fields) {
      EXPECT_EQ(f.offset, offset);
      offset += f.length;
    }
  }
}

TEST(FieldListText, RestructureRefusals) {
  struct Case {
    const char* add;
    const char* del;
    const char* change;
    // ErrNoField is for names missing from the table; ErrField is for everything else refused.
    int code;
    const char* message;
  } cases[] = {
      {"", "PHONE;", "", ErrNoField, "Список удаляемых полей, описание №1: поля «PHONE» нет в таблице"},
      {"", "NAME;NAME;", "", ErrNoField, "описание №2: поля «NAME» нет"},
      {"name,CHARACTER,5,0", "", "", ErrField, "поле с именем NAME уже есть в таблице"},
      {"", "", "PHONE,PHONE,CHARACTER,5,0", ErrNoField, "поля «PHONE» нет в таблице"},
      {"", "", "NAME,AMOUNT,CHARACTER,5,0", ErrField, "поле с именем AMOUNT уже есть в таблице"},
      {"", "NAME;AMOUNT;BDATE;ACTIVE;NOTES", "", ErrField, "хотя бы одно поле"},
      {"X,INTEGER,4,0", "", "", ErrField, "только в таблицах Visual FoxPro"},
  };
  for (const Case& c : cases) {
    int code = 0;
    std::string text = errorOf([&] { planRestructure(kTable, TableKind::NTX, c.add, c.del, c.change); }, &code);
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
    EXPECT_EQ(code, c.code) << text;
  }
}

TEST(FieldListText, ChangesKeepWhatTheTextCannotSay) {
  // Flags and autoincrement values cannot be written in a change text, so the plan must carry them
  // over from the current fields. The '0' type field is left out of the plan. Moving ID to
  // position 2 puts NAME first, so sourceOf becomes {1, 0}.
  FieldList vfp = {field("ID", 'I', 4), field("NAME", 'C', 10), field("_NullFlags", '0', 1)};
  vfp[0].flags = 0x0C;
  vfp[0].autoIncNext = 42;
  vfp[0].autoIncStep = 1;
  vfp[1].flags = 0x02;
  vfp[2].flags = 0x01;
  RestructurePlan plan = planRestructure(vfp, TableKind::VFP, "", "", "ID,ID,INTEGER,4,0,(2);NAME,NAME,CHARACTER,12,0");
  ASSERT_EQ(plan.fields.size(), 2u);  // the hidden field is the driver's business
  EXPECT_EQ(plan.fields[0].name, "NAME");
  EXPECT_EQ(plan.fields[0].flags, 0x02);
  EXPECT_EQ(plan.fields[0].length, 12u);
  EXPECT_EQ(plan.fields[1].flags, 0x0C);
  EXPECT_EQ(plan.fields[1].autoIncNext, 42u);
  EXPECT_EQ(plan.sourceOf, (std::vector<int>{1, 0}));
}

TEST(FieldListText, KeywordsRoundTrip) {
  // Each type letter must survive the trip to a keyword and back under VFP.
  for (char t : {'C', 'N', 'F', 'D', 'L', 'M', 'P', 'G', 'W', 'I', 'Y', 'T', 'V', 'Q'}) {
    FieldDef f = field("X", t, 1);
    EXPECT_EQ(typeFromKeyword(keywordOfField(f, TableKind::VFP)), t) << t;
  }
  // The keyword for 'B' depends on the kind: DOUBLE in VFP tables and IMAGE in CDX tables.
  EXPECT_EQ(keywordOfField(field("B", 'B', 8), TableKind::VFP), "DOUBLE");
  EXPECT_EQ(keywordOfField(field("B", 'B', 10), TableKind::CDX), "IMAGE");
  EXPECT_EQ(typeFromKeyword("memo"), 'M');
  // An unknown keyword gives 0, not an exception, while keywords are matched regardless of case.
  EXPECT_EQ(typeFromKeyword("TEXT"), 0);
  EXPECT_NO_THROW(checkFieldName("A1_"));
  EXPECT_THROW(checkFieldName(""), EngineError);
}

// A name in the table's own code page is named in the message as the grid
// shows it, in either code page; a name whose page is unknown shows as "?".
TEST(FieldListText, RefusalsNameCyrillicFieldsInTheirCodePage) {
  // The same word as bytes in the two code pages, so each case needs the page that matches its
  // bytes.
  const std::string imya866 = "\x88\x8c\x9f", imya1251 = "\xc8\xcc\xdf";  // ИМЯ
  struct Case {
    std::string name;
    std::optional<CharType> ct;
    const char* shown;
  } cases[] = {
      {imya866, CharType::OEM, "«ИМЯ»"},
      {imya1251, CharType::ANSI, "«ИМЯ»"},
      {imya866, std::nullopt, "«???»"},
  };
  for (const Case& c : cases) {
    // B keeps the list non-empty once the first entry has been deleted.
    FieldList current = {field(c.name.c_str(), 'C', 10), field("B", 'C', 5)};
    // The name is deleted twice, so the second entry is refused as absent, and its message must
    // show the name in the given code page.
    std::string text = errorOf([&] { planRestructure(current, TableKind::NTX, "", c.name + ";" + c.name, "", c.ct); });
    EXPECT_NE(text.find(c.shown), std::string::npos) << text;
    // A non-Latin name is refused here too, and the message must render it the same way.
    text = errorOf([&] { checkFieldName(c.name, c.ct); });
    EXPECT_NE(text.find(c.shown), std::string::npos) << text;
  }
}
