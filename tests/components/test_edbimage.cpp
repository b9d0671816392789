// The picture control: format recognition, fitting, reading and storing the
// field, and the clipboard commands, over a fake field link.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QKeyEvent>
#include <QMimeData>
#include <QTemporaryDir>

#include "components/EDBImage.h"
#include "widget_app.h"

namespace {

// Saves img into an in-memory buffer in the named format; a quality of -1 leaves the choice to the
// format's default. A failed save is reported by EXPECT_TRUE but the test still goes on with
// whatever bytes were written, possibly none.
QByteArray encode(const QImage& img, const char* format, int quality = -1) {
  QByteArray out;
  QBuffer buf(&out);
  buf.open(QIODevice::WriteOnly);
  EXPECT_TRUE(img.save(&buf, format, quality)) << format;
  return out;
}

// A picture filled with one colour, 40×20 by default. The clipboard test expects exactly this
// 40×20 size back, and the JPEG test checks the decoded pixel against these red, green and blue
// values.
QImage sample(int w = 40, int h = 20, QColor c = QColor(200, 30, 40)) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(c);
  return img;
}

// Stands in for the control's field link. Each flag below chooses one of its answers, and each
// counter records how often a call came, so tests can set a case up and check what the control
// did.
class FakeLink : public TBlobFieldLink {
 public:
  bool hasField = true, blob = true, readOnly = false, editAllowed = true, editing = false, throwOnRead = false;
  std::optional<QByteArray> content;
  // modified counts Modified calls since the last record change or post, which is why tests can
  // expect exactly 0 or 1 after a command.
  int modified = 0, cleared = 0, writes = 0, reads = 0;

  bool HasField() const override { return hasField; }
  bool IsBlob() const override { return blob; }
  bool IsNull() const override { return !content.has_value(); }
  QByteArray Read() const override {
    // Read is const, so the cast is what lets it be counted. The count goes up even when the read
    // then throws.
    ++const_cast<FakeLink*>(this)->reads;
    if (throwOnRead) throw std::runtime_error("read failed");
    // A null field reads as an empty array, not as an error.
    return content.value_or(QByteArray());
  }
  void Write(const QByteArray& b) override {
    ++writes;
    content = b;
  }
  void Clear() override {
    ++cleared;
    content.reset();
  }
  bool ReadOnly() const override { return readOnly; }
  // A refused Edit leaves the editing flag as it was, so Editing stays false.
  bool Edit() override {
    if (editAllowed) editing = true;
    return editAllowed;
  }
  bool Editing() const override { return editing; }
  void Modified() override { ++modified; }
  // Escape and undo land here. A reset reloads the current content by the same path as a record
  // change, so the control reads the field again.
  void Reset() override { moveTo(content); }
  // Posting calls UpdateData, the control's store step, only when something was marked Modified.
  // It then clears the mark and leaves edit mode, so an unmarked change never reaches Write.
  void UpdateRecord() override {
    if (modified && UpdateData) UpdateData();
    modified = 0;
    editing = false;
  }
  QString DisplayLabel() const override { return QStringLiteral("PHOTO"); }

  // A record change: new content, the control is told, the mark is cleared.
  void moveTo(std::optional<QByteArray> c) {
    // Content is replaced before DataChanged so the control reads the new value. The mark is
    // cleared after the callback, so anything the reload marks does not count.
    content = std::move(c);
    if (DataChanged) DataChanged();
    modified = 0;
  }
};

}  // namespace

// Worked case: 400×100 in 200×200 scales by 0.5 to 200×50, centred at top (200−50)/2 = 75. For 3×1
// in 101×100 the height is 101/3 = 33 after truncation and the top is (100−33)/2 = 33, giving
// bottom 66. A picture with a zero or negative side leaves the rect unchanged.
TEST(EDBImageGeometry, FitPictureRect) {
  struct Case {
    TPicRect r;
    QSize p;
    TPicRect expected;
  } cases[] = {
      {{0, 0, 200, 200}, {400, 100}, {0, 75, 200, 125}},
      {{0, 0, 200, 200}, {100, 400}, {75, 0, 125, 200}},
      {{0, 0, 200, 100}, {20, 10}, {0, 0, 200, 100}},  // equal proportions
      {{10, 20, 110, 70}, {30, 30}, {35, 20, 85, 70}},
      {{0, 0, 200, 200}, {0, 50}, {0, 0, 200, 200}},
      {{0, 0, 200, 200}, {50, -1}, {0, 0, 200, 200}},
      {{0, 0, 0, 0}, {50, 50}, {0, 0, 0, 0}},  // no room: nothing divides by zero
      {{0, 0, 101, 100}, {3, 1}, {0, 33, 101, 66}},
  };
  for (const Case& c : cases) {
    const TPicRect r = FitPictureRect(c.r, c.p);
    EXPECT_EQ(r, c.expected) << c.p.width() << "x" << c.p.height() << " -> " << r.left << "," << r.top << ","
                             << r.right << "," << r.bottom;
  }
}

// fitted is true only where shrink or zoom scaled the picture, even to the same size (200×200 with
// zoom); natural size gives false. Unscaled and centred, 301×300 in 200×200 starts at (200−301)/2
// = −50 after truncation, so the rect reaches outside the client.
TEST(EDBImageGeometry, PlacePicture) {
  struct Case {
    const char* what;
    QSize pic, client, outer;
    bool shrink, zoom, center;
    bool fitted;
    TPicRect rect;
  } cases[] = {
      {"shrink a wide picture", {400, 100}, {200, 200}, {204, 204}, true, false, true, true, {0, 75, 200, 125}},
      {"client-sized picture with zoom", {200, 200}, {200, 200}, {204, 204}, false, true, true, true, {0, 0, 200, 200}},
      {"client-sized picture, natural", {200, 200}, {200, 200}, {204, 204}, false, false, true, false, {0, 0, 200, 200}},
      {"zoom shrinks a wider, shorter picture", {300, 50}, {200, 200}, {204, 204}, false, true, true, true, {0, 83, 200, 116}},
      {"not centred", {50, 40}, {200, 200}, {204, 204}, false, false, false, false, {0, 0, 50, 40}},
      {"centred", {50, 40}, {200, 200}, {204, 204}, false, false, true, false, {75, 80, 125, 120}},
      {"larger than the control", {301, 300}, {200, 200}, {204, 204}, false, false, true, false, {-50, -50, 251, 250}},
  };
  for (const Case& c : cases) {
    const TPicturePlacement p = PlacePicture(c.pic, c.client, c.outer, c.shrink, c.zoom, c.center);
    EXPECT_EQ(p.fitted, c.fitted) << c.what;
    EXPECT_EQ(p.rect, c.rect) << c.what << ": " << p.rect.left << "," << p.rect.top << "," << p.rect.right << ","
                              << p.rect.bottom;
  }
}

// Runs both recognisers on each sample: the list of content tests and the first-word test. The
// word test answers Icon for the Targa and Photo CD samples too, since they begin 00 00, while the
// list names them exactly.
TEST(EDBImageFormats, ContentTestsInOrder) {
  app();
  // Pads with 0x11 to the length a test needs, so a match rests on the leading bytes rather than
  // on the buffer being short. The unpadded two-byte BM shows that too little data matches
  // nothing.
  auto bytes = [](std::initializer_list<int> v, int size = 0) {
    QByteArray b;
    for (int x : v) b.append(char(x));
    if (b.size() < size) b.append(QByteArray(size - b.size(), '\x11'));
    return b;
  };
  using K = TGraphicKind;
  // A minimal TGA header: image type 2 at byte 2, width 4 at byte 12, height 4 at byte 14, 24 bits
  // per pixel at byte 16.
  QByteArray tga(18, '\0');
  tga[2] = 2;
  tga[12] = 4;
  tga[14] = 4;
  tga[16] = 24;
  // The Photo CD mark lies 0x800 bytes in, so the buffer must be longer than that.
  QByteArray pcd(0x900, '\0');
  pcd.replace(0x800, 7, "PCD_IPI");
  const QByteArray png = encode(sample(), "png");
  struct Case {
    const char* what;
    QByteArray b;
    std::optional<K> list;
    TWordResult word;
  } cases[] = {
      {"targa", tga, K::Targa, TWordResult::Icon},
      {"tiff little-endian", bytes({'I', 'I', '*', 0}, 16), K::Tiff, TWordResult::None},
      {"tiff big-endian", bytes({'M', 'M', 0, '*'}, 16), K::Tiff, TWordResult::Tiff},
      {"MM without the tiff mark", bytes({'M', 'M', 7, 7}, 16), std::nullopt, TWordResult::Tiff},
      {"eps", QByteArray("%!PS-Adobe-3.0 EPSF-3.0\n"), K::Eps, TWordResult::None},
      {"photoshop", bytes({'8', 'B', 'P', 'S'}, 40), K::Psd, TWordResult::None},
      {"portable pixmap", QByteArray("P6\n2 2\n255\n"), K::Ppm, TWordResult::None},
      {"photo cd", pcd, K::Pcd, TWordResult::Icon},
      {"sgi", bytes({0x01, 0xDA}, 512), K::Sgi, TWordResult::None},
      {"png", png, K::Png, TWordResult::None},
      {"bitmap", bytes({'B', 'M'}, 60), std::nullopt, TWordResult::Bitmap},
      {"icon", bytes({0, 0, 1, 0}, 60), std::nullopt, TWordResult::Icon},
      {"metafile", bytes({0xD7, 0xCD, 0xC6, 0x9A}, 60), std::nullopt, TWordResult::Metafile},
      {"jpeg", bytes({0xFF, 0xD8, 0xFF}, 60), std::nullopt, TWordResult::Jpeg},
      {"graphic field", bytes({0x01, 0x00, 0x00, 0x01}, 60), std::nullopt, TWordResult::FieldConversion},
      {"two bytes", bytes({'B', 'M'}), std::nullopt, TWordResult::None},
      {"unknown", QByteArray("hello world"), std::nullopt, TWordResult::None},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SniffFormatList(c.b), c.list) << c.what;
    EXPECT_EQ(SniffWord(c.b), c.word) << c.what;
  }
}

// JPEG is lossy, so colours are compared within 6 levels, and within 3 for the grey picture.
TEST(EDBImageFormats, DecodesWhatItRecognises) {
  app();
  const QImage img = sample(33, 17);
  const QByteArray jpeg = encode(img, "jpg", 95);
  const QImage j = DecodeJpeg(jpeg);
  ASSERT_EQ(j.size(), QSize(33, 17));
  const QColor px = j.pixelColor(16, 8);
  EXPECT_NEAR(px.red(), 200, 6);
  EXPECT_NEAR(px.green(), 30, 6);
  EXPECT_NEAR(px.blue(), 40, 6);

  const QImage grey = sample(8, 8, QColor(128, 128, 128)).convertToFormat(QImage::Format_Grayscale8);
  EXPECT_NEAR(DecodeJpeg(encode(grey, "jpg", 95)).pixelColor(3, 3).red(), 128, 3);

  // BMP has no entry in the content list, so its kind comes from the first-word test at the next
  // step, the same order the control uses.
  for (const char* f : {"png", "bmp", "ppm"}) {
    const QByteArray b = encode(img, f);
    std::optional<TGraphicKind> k = SniffFormatList(b);
    if (!k && SniffWord(b) == TWordResult::Bitmap) k = TGraphicKind::Bitmap;
    ASSERT_TRUE(k.has_value()) << f;
    const TGraphic g = DecodeGraphic(*k, b);
    EXPECT_EQ(g.image.size(), QSize(33, 17)) << f;
    EXPECT_EQ(g.Save(), b) << f;  // saved in its own format, as it came
  }
}

// A valid JPEG start followed by garbage, a 30-byte truncation and an empty array must each throw
// TGraphicError rather than yield a picture. A kind with no reader, and a metafile of zeros, fail
// the same way.
TEST(EDBImageFormats, DamagedPicturesFail) {
  app();
  const QByteArray jpeg = encode(sample(), "jpg");
  const QByteArray cases[] = {QByteArray("\xFF\xD8\xFF\xE0garbage", 11), jpeg.left(30), QByteArray()};
  for (const QByteArray& b : cases) EXPECT_THROW(DecodeJpeg(b), TGraphicError) << b.size();
  EXPECT_THROW(DecodeGraphic(TGraphicKind::Png, QByteArray("\x89PNG\r\n\x1a\nbroken", 14)), TGraphicError);
  EXPECT_THROW(DecodeGraphic(TGraphicKind::Cut, QByteArray(64, '\0')), TGraphicError);  // no reader
  EXPECT_THROW(DecodeGraphic(TGraphicKind::Metafile, QByteArray(64, '\0')), TGraphicError);
}

TEST(EDBImageLoad, FromBlob) {
  app();
  const QByteArray png = encode(sample(), "png");
  const QByteArray bmp = encode(sample(), "bmp");
  int handlerCalls = 0;
  // Declines anything but "XY" by returning nullopt and throws for "boom". This covers all three
  // outcomes of a custom handler.
  TLoadCustomImageEvent handler = [&](const QByteArray& b) -> std::optional<TGraphic> {
    ++handlerCalls;
    if (b == "XY") {
      TGraphic g;
      g.image = sample(2, 2);
      return g;
    }
    if (b.startsWith("boom")) throw std::runtime_error("handler failed");
    return std::nullopt;
  };
  struct Case {
    const char* what;
    std::optional<QByteArray> content;
    bool expectGraphic;
    // The handler is asked only after the built-in recognition gives nothing. A word that looks
    // like an icon but fails to decode also falls back to it, and a handler that throws just
    // leaves the picture empty.
    int handler;  // calls expected
  } cases[] = {
      {"null field", std::nullopt, false, 0},
      {"png", png, true, 0},
      {"bitmap by its first word", bmp, true, 0},
      {"two bytes: only the handler", QByteArray("XY"), true, 1},
      {"00 00 that is no icon", QByteArray("\0\0garbage-not-an-icon", 21), false, 1},
      {"handler fails", QByteArray("boom!"), false, 1},
      {"unknown, handler declines", QByteArray("plain text"), false, 1},
  };
  for (const Case& c : cases) {
    // A fresh link and picture for each case, and the call counter reset, so no case sees
    // another's result.
    FakeLink link;
    link.content = c.content;
    TPicture pic;
    handlerCalls = 0;
    LoadPictureFromBlob(pic, &link, handler);
    EXPECT_EQ(pic.HasGraphic(), c.expectGraphic) << c.what;
    EXPECT_EQ(handlerCalls, c.handler) << c.what;
  }

  // No field linked, or a field that is not a BLOB: the picture is emptied.
  TPicture pic;
  pic.Assign(DecodeGraphic(TGraphicKind::Png, png));
  LoadPictureFromBlob(pic, nullptr, handler);
  EXPECT_FALSE(pic.HasGraphic());
}

// Unlike other undecodable content, these failures propagate. A read error comes out as
// std::runtime_error, and a graphic-field header followed by bytes that are no bitmap throws
// TGraphicError.
TEST(EDBImageLoad, FailuresThatReachTheCaller) {
  app();
  FakeLink link;
  link.content = QByteArray("data");
  link.throwOnRead = true;
  TPicture pic;
  EXPECT_THROW(LoadPictureFromBlob(pic, &link, nullptr), std::runtime_error);

  link.throwOnRead = false;
  link.content = QByteArray("\x01\x00\x00\x01\x10\x00\x00\x00not a bitmap", 20);
  EXPECT_THROW(LoadPictureFromBlob(pic, &link, nullptr), TGraphicError);

  // The eight-byte graphic-field header before a real BMP decodes to that bitmap's 5×4 size.
  QByteArray field("\x01\x00\x00\x01\x00\x00\x00\x00", 8);
  field += encode(sample(5, 4), "bmp");
  link.content = field;
  LoadPictureFromBlob(pic, &link, nullptr);
  ASSERT_TRUE(pic.HasGraphic());
  EXPECT_EQ(pic.Graphic()->image.size(), QSize(5, 4));
}

TEST(EDBImageControl, RecordChangesAndAutoDisplay) {
  app();
  const QByteArray png = encode(sample(), "png");
  FakeLink link;
  TEDBImage c;
  c.setDataLink(&link);
  // With AutoDisplay on, a record change reads and shows the field without marking it modified.
  link.moveTo(png);
  EXPECT_TRUE(c.PictureShown());
  EXPECT_TRUE(c.Picture.HasGraphic());
  EXPECT_EQ(link.modified, 0);

  link.moveTo(std::nullopt);  // null BLOB: shown, and empty
  EXPECT_TRUE(c.PictureShown());
  EXPECT_FALSE(c.Picture.HasGraphic());

  c.setAutoDisplay(false);
  link.moveTo(png);
  EXPECT_FALSE(c.PictureShown());  // the placeholder until asked
  // By here only the first moveTo has read. The null field was not read, and with AutoDisplay off
  // the record change was not read either.
  EXPECT_EQ(link.reads, 1);
  c.ShowFieldPicture();
  EXPECT_TRUE(c.PictureShown());
  EXPECT_TRUE(c.Picture.HasGraphic());
  c.ShowFieldPicture();  // already shown: not read again
  // The explicit request read once more, giving 2; asking again while shown reads nothing.
  EXPECT_EQ(link.reads, 2);

  link.blob = false;  // a field that is not a BLOB is never read
  c.setAutoDisplay(true);
  link.moveTo(png);
  EXPECT_FALSE(c.PictureShown());
  c.grab();  // paints the placeholder without trouble

  link.blob = true;
  // The read throws inside DataChanged; the exception must not leave moveTo, and the picture stays
  // empty.
  link.throwOnRead = true;  // a failing read leaves the control usable
  link.moveTo(png);
  EXPECT_FALSE(c.Picture.HasGraphic());
  c.setDataLink(nullptr);
}

TEST(EDBImageControl, ChangesMarkTheFieldAndAreStored) {
  app();
  const QByteArray png = encode(sample(), "png");
  FakeLink link;
  TEDBImage c;
  c.setDataLink(&link);
  link.moveTo(png);
  ASSERT_TRUE(c.Picture.HasGraphic());

  // Clearing in edit mode, then posting: the field is cleared.
  ASSERT_TRUE(link.Edit());
  c.ClearPicture();
  EXPECT_FALSE(c.Picture.HasGraphic());
  EXPECT_GT(link.modified, 0);
  link.UpdateRecord();
  EXPECT_FALSE(link.content.has_value());

  // A picture loaded from a file is stored in its own format.
  QTemporaryDir dir;
  const QString path = dir.filePath("p.png");
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(png);
  }
  link.Edit();
  // Loading marks the field too; otherwise the post would not write and the content would stay
  // null. The original PNG bytes are stored, not a re-encoding.
  c.Picture.LoadFromFile(path);
  link.UpdateRecord();
  EXPECT_EQ(link.content, png);

  // And saved to a file again, unchanged.
  const QString out = dir.filePath("out.png");
  EXPECT_TRUE(c.Picture.SaveToFile(out));
  QFile f(out);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), png);
  c.setDataLink(nullptr);
}

TEST(EDBImageControl, Clipboard) {
  app();
  QClipboard* cb = QApplication::clipboard();
  FakeLink link;
  TEDBImage c;
  c.setDataLink(&link);
  link.moveTo(std::nullopt);
  ASSERT_TRUE(c.PictureShown());

  // Cutting from an empty picture does nothing.
  cb->setText(QStringLiteral("text"));
  c.CutPicture();
  EXPECT_EQ(link.modified, 0);

  // Pasting with no picture on the clipboard changes nothing but marks the field.
  c.PastePicture();
  EXPECT_FALSE(c.Picture.HasGraphic());
  // The paste marked the field once even though the picture stayed empty.
  EXPECT_EQ(link.modified, 1);

  cb->setImage(sample(7, 5));
  c.PastePicture();
  ASSERT_TRUE(c.Picture.HasGraphic());
  EXPECT_EQ(c.Picture.Graphic()->image.size(), QSize(7, 5));
  link.UpdateRecord();
  ASSERT_TRUE(link.content.has_value());
  // Whatever its source, a pasted picture is stored as BMP bytes.
  EXPECT_TRUE(link.content->startsWith("BM"));  // a pasted picture is stored as a bitmap

  cb->clear();
  link.Edit();
  c.CutPicture();
  EXPECT_FALSE(c.Picture.HasGraphic());
  // The cut put the 7×5 picture on the cleared clipboard before emptying the control.
  EXPECT_EQ(cb->image().size(), QSize(7, 5));

  // A read-only field refuses the editing commands.
  link.moveTo(encode(sample(), "png"));
  // Read-only: cut and clear are refused, and the picture stays.
  link.readOnly = true;
  c.CutPicture();
  c.ClearPicture();
  EXPECT_TRUE(c.Picture.HasGraphic());
  c.setDataLink(nullptr);
}

TEST(EDBImageControl, Keyboard) {
  app();
  const QByteArray png = encode(sample(), "png");
  FakeLink link;
  TEDBImage c;
  c.setDataLink(&link);
  c.setAutoDisplay(false);
  link.moveTo(png);
  ASSERT_FALSE(c.PictureShown());
  auto press = [&](int key, Qt::KeyboardModifiers mods) {
    QKeyEvent e(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(&c, &e);
  };
  press(Qt::Key_Return, Qt::NoModifier);  // Enter shows the field's picture
  ASSERT_TRUE(c.Picture.HasGraphic());
  press(Qt::Key_Insert, Qt::ControlModifier);  // copy
  // The clipboard holds sample's default 40×20 picture.
  EXPECT_EQ(QApplication::clipboard()->image().size(), QSize(40, 20));
  press(Qt::Key_Delete, Qt::ShiftModifier);  // cut
  EXPECT_FALSE(c.Picture.HasGraphic());
  // Escape resets the link; with AutoDisplay off, the placeholder shows again.
  press(Qt::Key_Escape, Qt::NoModifier);  // the stored content again (placeholder until asked)
  EXPECT_FALSE(c.PictureShown());
  press(Qt::Key_Enter, Qt::NoModifier);
  EXPECT_TRUE(c.Picture.HasGraphic());
  link.Edit();
  press(Qt::Key_Delete, Qt::ControlModifier);  // clear
  EXPECT_FALSE(c.Picture.HasGraphic());
  // Paste succeeds because the cut at Shift+Delete left the picture on the clipboard.
  press(Qt::Key_V, Qt::ControlModifier);  // paste
  EXPECT_TRUE(c.Picture.HasGraphic());
  // Undo resets the link as Escape does, dropping the pasted picture.
  press(Qt::Key_Z, Qt::ControlModifier);  // undo: the link is reset
  EXPECT_FALSE(c.PictureShown());
  c.setDataLink(nullptr);
}

TEST(EDBImageControl, LinkFailuresNeverReachTheEventLoop) {
  app();
  // A data set that refuses edit mode (a locked record) and cannot re-read
  // the field: key and clipboard commands just do nothing.
  struct RefusingLink : FakeLink {
    // Both calls throw. Each command must swallow the error, keep the picture and never write.
    bool Edit() override { throw std::runtime_error("record locked"); }
    void Reset() override { throw std::runtime_error("read failed"); }
  } link;
  TEDBImage c;
  c.setDataLink(&link);
  link.moveTo(encode(sample(), "png"));
  ASSERT_TRUE(c.Picture.HasGraphic());
  auto press = [&](int key, Qt::KeyboardModifiers mods) {
    QKeyEvent e(QEvent::KeyPress, key, mods);
    EXPECT_NO_THROW(QApplication::sendEvent(&c, &e)) << key;
  };
  press(Qt::Key_Delete, Qt::ShiftModifier);    // cut
  press(Qt::Key_Delete, Qt::ControlModifier);  // clear
  press(Qt::Key_V, Qt::ControlModifier);       // paste
  press(Qt::Key_Z, Qt::ControlModifier);       // undo
  press(Qt::Key_Escape, Qt::NoModifier);
  EXPECT_TRUE(c.Picture.HasGraphic());
  EXPECT_EQ(link.writes, 0);
  c.setDataLink(nullptr);
}

// The link is destroyed while attached, and the control is left with no link. Paste and painting
// must then work without touching the destroyed object.
TEST(EDBImageControl, LinkGoingAwayIsDropped) {
  app();
  TEDBImage c;
  {
    FakeLink link;
    c.setDataLink(&link);
    link.moveTo(encode(sample(), "png"));
  }
  EXPECT_EQ(c.DataLink(), nullptr);
  c.PastePicture();  // nothing to edit; must not touch the old link
  c.grab();
}

// BLOB contents come from old tables: randomly damaged pictures of every
// kind are refused or read, never read past their bytes.
TEST(EDBImageFormats, RandomDamageIsHarmless) {
  app();
  const QByteArray sources[] = {encode(sample(), "jpg"), encode(sample(), "png"), encode(sample(), "bmp")};
  // A fixed seed makes the 600 rounds the same on every run. Shifting off the low 8 bits drops the
  // generator's weakest bits.
  quint32 seed = 777;
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  FakeLink link;
  for (int round = 0; round < 600; ++round) {
    QByteArray b = sources[round % 3];
    // One to eight bytes are each set to a random value, which may equal the old one.
    const int flips = 1 + int(next() % 8);
    for (int i = 0; i < flips; ++i) b[int(next() % quint32(b.size()))] = char(next() & 0xFF);
    // Every fifth round also truncates to a random shorter length, possibly zero.
    if (round % 5 == 0) b.truncate(int(next() % quint32(b.size())));
    link.content = b;
    TPicture pic;
    // Any exception other than TGraphicError fails the test, as does a crash.
    try {
      LoadPictureFromBlob(pic, &link, nullptr);
    } catch (const TGraphicError&) {
      // only the graphic-field conversion may fail loudly
    }
  }
  SUCCEED();
}
