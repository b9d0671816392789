// The data-aware rich-text memo and the picture control's field link over
// the data-set layer: reading, writing back only user edits, code pages.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>

#include "components/EDBImage.h"
#include "platform/AdsTable.h"
#include "platform/DBImageLink.h"
#include "platform/DBRichEdit.h"
#include "qt_app.h"

namespace {

QByteArray fileBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Types text as key presses (Cyrillic too, which QTest's key tables lack).
void typeText(QWidget* w, const QString& text) {
  for (const QChar ch : text) {
    QKeyEvent press(QEvent::KeyPress, ch == '\n' ? Qt::Key_Return : 0, Qt::NoModifier,
                    ch == '\n' ? QString("\r") : QString(ch));
    QApplication::sendEvent(w, &press);
  }
}

class RichMemo : public ::testing::Test {
 protected:
  void SetUp() override {
    ensureApp();
    path = dir.filePath("memo.dbf");
  }
  // A FoxPro table with a memo and a picture field, in the given code page,
  // with the memo texts given (UTF-8).
  void create(TAdsCharType cp, std::initializer_list<const char*> memos) {
    TAdsTable::AdsCreateTable(path, ttAdsCDX, "ID,NUMERIC,5,0;NOTE,MEMO,10,0;PIC,IMAGE,10,0", 0, cp);
    t.SetTableName(path);
    t.SetTableType(ttAdsCDX);
    t.AdsTableOptions.AdsCharType = cp;
    t.Open();
    int id = 1;
    for (const char* m : memos) {
      t.Append();
      t.FieldByName("ID")->SetAsInteger(id++);
      if (*m) t.FieldByName("NOTE")->SetText(QString::fromUtf8(m));
      t.Post();
    }
    t.First();
    source.SetDataSet(&t);
  }
  QString memoPath() const { return dir.filePath("memo.fpt"); }

  QTemporaryDir dir;
  QString path;
  TAdsTable t;
  TDataSource source;
};

TEST_F(RichMemo, FollowsTheCurrentRecordWithoutWritingAnything) {
  create(ANSI, {"первая\r\nстрока", "{\\rtf1\\ansi\\ansicpg1251{\\b \\'e6\\'e8\\'f0}\\par}"});
  const QByteArray memoBefore = fileBytes(memoPath());
  TDBRichEdit edit;
  edit.SetDataSource(&source);
  edit.SetDataField("NOTE");
  EXPECT_EQ(edit.toPlainText(), QString::fromUtf8("первая\nстрока"));
  t.Next();
  // Plain mode shows RTF as its markup; RTF mode shows it formatted.
  EXPECT_TRUE(edit.toPlainText().startsWith("{\\rtf1"));
  edit.SetPlainText(false);
  EXPECT_EQ(edit.toPlainText(), QString::fromUtf8("жир"));
  EXPECT_EQ(edit.document()->begin().begin().fragment().charFormat().fontWeight(), QFont::Bold);
  // Plain text in RTF mode is shown as text.
  t.Prior();
  EXPECT_EQ(edit.toPlainText(), QString::fromUtf8("первая\nстрока"));
  EXPECT_FALSE(edit.Modified());
  EXPECT_EQ(t.State(), dsBrowse);
  // Posting an edit that did not touch the memo leaves it alone.
  t.Edit();
  t.Post();
  t.Close();
  EXPECT_EQ(fileBytes(memoPath()), memoBefore);
}

TEST_F(RichMemo, UserEditGoesInOnPostThroughTheTablesCodePage) {
  create(OEM, {"старое"});
  TDBRichEdit edit;
  edit.SetDataSource(&source);
  edit.SetDataField("NOTE");
  edit.show();
  QTextCursor c(edit.document());
  c.movePosition(QTextCursor::End);
  edit.setTextCursor(c);
  typeText(&edit, QString::fromUtf8(" и новое\nЁж"));
  EXPECT_TRUE(edit.Modified());
  EXPECT_EQ(t.State(), dsEdit);  // the first keystroke put the record in edit mode
  t.Post();
  EXPECT_FALSE(edit.Modified());
  // 866 bytes, DOS line end.
  const dbf::ByteString stored = t.FieldByName("NOTE")->AsBytes();
  EXPECT_EQ(stored, std::string("\xE1\xE2\xA0\xE0\xAE\xA5 \xA8 \xAD\xAE\xA2\xAE\xA5\r\n\xF0\xA6"));
}

TEST_F(RichMemo, RtfEditIsWrittenAsRtfAndUneditedRtfIsSavedAsStored) {
  const char* rtf = "{\\rtf1\\ansi\\ansicpg1251{\\*\\generator Other;}{\\b \\'e6\\'e8\\'f0}\\par}";
  create(ANSI, {rtf});
  TDBRichEdit edit;
  edit.SetDataSource(&source);
  edit.SetDataField("NOTE");
  edit.SetPlainText(false);
  // Not edited: saving gives the stored bytes, whatever the subset keeps.
  const QString saved = dir.filePath("saved.rtf");
  ASSERT_TRUE(edit.SaveToFile(saved));
  EXPECT_EQ(fileBytes(saved), QByteArray(rtf));
  QTextCursor c(edit.document());
  c.movePosition(QTextCursor::End);
  c.insertText(QString::fromUtf8(" Ω"));
  EXPECT_TRUE(edit.Modified());
  t.Post();
  const dbf::ByteString stored = t.FieldByName("NOTE")->AsBytes();
  EXPECT_EQ(stored.rfind("{\\rtf1", 0), 0u);
  EXPECT_NE(stored.find("\\b"), std::string::npos);
  EXPECT_NE(stored.find("\\u937?"), std::string::npos);
  edit.SetPlainText(true);
  edit.SetPlainText(false);
  EXPECT_EQ(edit.toPlainText(), QString::fromUtf8("жир Ω"));
}

TEST_F(RichMemo, ReadOnlyMemoRefusesEditsAndFileLoads) {
  create(ANSI, {"текст"});
  TDBRichEdit edit;
  edit.SetDataSource(&source);
  edit.SetDataField("NOTE");
  edit.SetMemoReadOnly(true);
  edit.show();
  QTest::keyClicks(&edit, "xyz");
  EXPECT_EQ(edit.toPlainText(), QString::fromUtf8("текст"));
  EXPECT_EQ(t.State(), dsBrowse);
  QFile f(dir.filePath("in.txt"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("new");
  f.close();
  EXPECT_THROW(edit.LoadFromFile(f.fileName()), std::runtime_error);
  EXPECT_THROW(edit.LoadFromFile(dir.filePath("missing.txt")), std::runtime_error);
  EXPECT_EQ(edit.toPlainText(), QString::fromUtf8("текст"));
}

TEST_F(RichMemo, PictureLinkStoresOnlyChangedPicturesAndFollowsRecords) {
  create(ANSI, {"", ""});
  QImage img(3, 2, QImage::Format_RGB32);
  img.fill(Qt::red);
  QByteArray png;
  {
    QBuffer b(&png);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "png");
  }
  const QString pngPath = dir.filePath("p.png");
  {
    QFile f(pngPath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(png);
  }
  TEDBImage control;
  TDBImageLink link;
  control.setDataLink(&link);
  link.SetDataSource(&source);
  link.SetFieldName("PIC");
  EXPECT_TRUE(control.PictureShown());
  EXPECT_FALSE(control.Picture.HasGraphic());
  t.Edit();
  control.Picture.LoadFromFile(pngPath);
  EXPECT_TRUE(link.FieldModified());
  t.Post();
  EXPECT_EQ(QByteArray::fromStdString(t.FieldByName("PIC")->AsBytes()), png);
  ASSERT_TRUE(control.Picture.HasGraphic());  // read again after the post
  t.Next();
  EXPECT_FALSE(control.Picture.HasGraphic());
  t.Prior();
  EXPECT_EQ(control.Picture.Graphic()->image.size(), QSize(3, 2));
  // Clearing and posting empties the field.
  t.Edit();
  control.Picture.Clear();
  t.Post();
  EXPECT_TRUE(t.FieldByName("PIC")->AsBytes().empty());
  // A read-only link refuses edits, and the control's clear does nothing.
  t.Edit();
  control.Picture.LoadFromFile(pngPath);
  t.Post();
  link.SetReadOnly(true);
  control.ClearPicture();
  EXPECT_TRUE(control.Picture.HasGraphic());
  EXPECT_EQ(t.State(), dsBrowse);
}

}  // namespace
