/*
 * Exercises the status bar and its panels through their accessors and by painting single panels
 * into images. The BarTest fixture builds a fresh 600 x 19 bar for each test and resets the
 * injected clock and lock-key reader both before and after, so drawn dates and lock-key states
 * come only from what a test installs. Painted output is checked in three ways: pixels against a
 * marker background of rgb(1, 2, 3), counts of known colours, or a whole drawing against a text
 * panel that shows the expected string. Timer and lock-key tests count HandOverCount rather than
 * pixels to see which panels were redrawn.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QStatusTipEvent>
#include <QPainter>
#include <QTimer>
#include <QToolTip>
#include <QtTest/QTest>

#include "components/mxStatusBar.h"
#include "components/zHint.h"
#include "widget_app.h"

namespace {

struct BarTest : ::testing::Test {
  // Empty functions are passed to both hooks before each test, so a clock or lock-key reader
  // installed by one test does not carry into the next. app() is called before any widget is
  // built.
  void SetUp() override {
    app();
    mxSetClock({});
    mxSetLockKeyReader({});
    bar = new TmxStatusBar;
    // A height of 19 matches the default checked in DefaultsOfBarAndPanel and sets the box height
    // used in BoxProgress.
    bar->resize(600, 19);
  }
  // The hooks are reset again after the bar is gone, because some tests install lambdas that
  // capture their own locals by reference, and those locals die when the test ends.
  void TearDown() override {
    delete bar;
    mxSetClock({});
    mxSetLockKeyReader({});
  }
  // Draws one panel into an image of the given size filled with a marker colour.
  QImage draw(TmxStatusPanel* p, QSize size, QColor ground = QColor(1, 2, 3)) {
    // RGB32 stores no alpha, so pixel() returns opaque values that compare equal to QColor::rgb()
    // and qRgb() results.
    QImage img(size, QImage::Format_RGB32);
    img.fill(ground);
    QPainter painter(&img);
    painter.setFont(bar->font());
    // DrawPanel is called directly with a painter on the image, so the result does not depend on
    // the bar being shown or on where the panel sits in it.
    bar->DrawPanel(painter, p, QRect(QPoint(0, 0), size));
    painter.end();
    return img;
  }
  static int countColour(const QImage& img, QColor c) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) n += img.pixel(x, y) == c.rgb();
    return n;
  }
  TmxStatusBar* bar = nullptr;
};

}  // namespace

TEST_F(BarTest, DefaultsOfBarAndPanel) {
  // setVersion does not change the reported version.
  EXPECT_EQ(bar->Version(), "1.12");
  bar->setVersion("9.9");
  EXPECT_EQ(bar->Version(), "1.12");
  EXPECT_EQ(bar->height(), 19);
  EXPECT_EQ(bar->Color(), clBtnFace);
  EXPECT_TRUE(bar->SizeGrip());
  EXPECT_TRUE(bar->UseSystemFont());
  EXPECT_FALSE(bar->SimplePanel());
  // These are a new panel's defaults. Its display name is the class name until it has text, and
  // then it is the text.
  TmxStatusPanel* p = bar->Panels()->Add();
  EXPECT_EQ(p->Width(), 50);
  EXPECT_EQ(p->Bevel(), pbLowered);
  EXPECT_EQ(p->Style(), psText);
  EXPECT_EQ(p->Alignment(), taLeftJustify);
  EXPECT_EQ(p->Color(), clBtnFace);
  EXPECT_EQ(p->ImageIndex(), -1);
  EXPECT_EQ(p->HintType(), htSelfHint);
  EXPECT_EQ(p->LedStatus(), lsFree);
  EXPECT_TRUE(p->Enabled());
  EXPECT_TRUE(p->ParentBiDiMode());
  EXPECT_EQ(p->ProgressBar()->Max(), 100);
  EXPECT_EQ(p->ProgressBar()->BoxCount(), 10);
  EXPECT_TRUE(p->ProgressBar()->ShowStatus());
  EXPECT_EQ(p->GetDisplayName(), "TmxStatusPanel");
  p->setText("abc");
  EXPECT_EQ(p->GetDisplayName(), "abc");
  // Items returns null for an index past the end or below zero instead of failing.
  EXPECT_EQ(bar->Panels()->Items(1), nullptr);
  EXPECT_EQ(bar->Panels()->Items(-1), nullptr);
  EXPECT_EQ(bar->Panels()->IndexOfPanel(p), 0);
  EXPECT_FALSE(bar->LedFreeBitmap().isNull());
  // The two LED pictures are 32 x 15. The centring checks in LedPictureCentredAndPanelColourUnused
  // and MainWindowBarEndToEnd depend on that size.
  EXPECT_EQ(bar->LedFreeBitmap().size(), QSize(32, 15));
  EXPECT_EQ(bar->LedBusyBitmap().size(), QSize(32, 15));
}

TEST_F(BarTest, LayoutOfParts) {
  // No panels: one plain part across the bar.
  bar->UpdatePanels(true, false);
  EXPECT_TRUE(bar->PartEdges().empty());
  // With no panels, the single part starts 2 pixels down and fills the remaining 17 of the bar's
  // 19 pixels.
  EXPECT_EQ(bar->PartRect(0), QRect(0, 2, 600, 17));
  // The main window's seven panels.
  const int widths[] = {150, 150, 170, 100, 50, 250, 50};
  for (int w : widths) bar->Panels()->Add()->setWidth(w);
  // Edges are running totals of the widths: 150, 150 + 150 = 300, + 170 = 470, + 100 = 570, + 50 =
  // 620, + 250 = 870. The final -1 marks the part that stretches to the right edge.
  const std::vector<int> want = {150, 300, 470, 570, 620, 870, -1};
  EXPECT_EQ(bar->PartEdges(), want);
  // Part 1 lies between edges 150 and 300 but starts at x 152, so its width is 300 - 152 = 148.
  EXPECT_EQ(bar->PartRect(1), QRect(152, 2, 148, 17));
  // The last part always reaches the right edge, whatever its width.
  bar->Panels()->Items(6)->setWidth(5);
  // The last panel's width never enters the edges, so shrinking it to 5 changes nothing.
  EXPECT_EQ(bar->PartEdges(), want);
  bar->Panels()->Items(5)->setWidth(10);
  // Shrinking panel 5 to 10 moves its edge to 620 + 10 = 630.
  EXPECT_EQ(bar->PartEdges()[5], 630);
  // Panel draw rectangles sit inside the bevel.
  EXPECT_EQ(bar->PanelDrawRect(0), QRect(1, 3, 148, 15));
  bar->Panels()->Items(0)->setBevel(pbNone);
  EXPECT_EQ(bar->PanelDrawRect(0), bar->PartRect(0));
  // Deleting lays out again.
  bar->Panels()->Delete(0);
  // Once panel 0 is deleted, the old second panel's width of 150 becomes the first edge, and six
  // edges remain.
  EXPECT_EQ(bar->PartEdges().front(), 150);
  EXPECT_EQ(bar->PartEdges().size(), 6u);
}

TEST_F(BarTest, AtMost128Parts) {
  // 130 panels are added, but only 128 edges are kept. The first 127 are multiples of 3, so index
  // 126 is 127 * 3 = 381, and the last is -1 for the right edge. A part index past the kept ones
  // gives a null rect.
  for (int i = 0; i < 130; ++i) bar->Panels()->Add()->setWidth(3);
  ASSERT_EQ(bar->PartEdges().size(), 128u);
  EXPECT_EQ(bar->PartEdges()[126], 127 * 3);
  EXPECT_EQ(bar->PartEdges()[127], -1);
  EXPECT_TRUE(bar->PartRect(129).isNull());
}

TEST_F(BarTest, LedWidthFloor) {
  TmxStatusPanel* p = bar->Panels()->Add();
  p->setWidth(30);
  p->setStyle(psLed);
  EXPECT_EQ(p->Width(), 30);  // a style change keeps the width
  // On a LED panel, setWidth raises any width below 40 to 40: 31 and 20 both become 40, while 45
  // stays. Switching to psLed does not apply this floor to the existing 30.
  p->setWidth(31);
  EXPECT_EQ(p->Width(), 40);
  p->setWidth(20);
  EXPECT_EQ(p->Width(), 40);
  p->setWidth(45);
  EXPECT_EQ(p->Width(), 45);
}

TEST_F(BarTest, ChangeMarksPanelAndPaintHandsItOver) {
  TmxStatusPanel* p = bar->Panels()->Add();
  // Dirty marks a panel that changed since the last paint. grab() paints the bar, which hands each
  // marked panel over, clears its mark and adds one to HandOverCount.
  bar->grab();
  EXPECT_FALSE(p->Dirty());
  const int before = p->HandOverCount();
  p->setText(" Запись 1 из 10");
  EXPECT_TRUE(p->Dirty());
  bar->grab();  // a paint hands every marked panel over
  EXPECT_FALSE(p->Dirty());
  EXPECT_EQ(p->HandOverCount(), before + 1);
  // The same value neither marks nor redraws.
  p->setText(" Запись 1 из 10");
  // lsFree is already the LED status, so this does not mark the panel either.
  p->setLedStatus(lsFree);
  EXPECT_FALSE(p->Dirty());
  p->setLedStatus(lsBusy);
  EXPECT_TRUE(p->Dirty());
  // A date format change is handed over at once.
  bar->grab();
  const int n = p->HandOverCount();
  p->setDateFormat("dd.mm.yyyy");
  // Dirty stays false because the change went out at once through a hand-over, not through the
  // mark-and-paint route.
  EXPECT_FALSE(p->Dirty());
  EXPECT_EQ(p->HandOverCount(), n + 1);
}

TEST_F(BarTest, TextAppearsOnTheBarWithoutAnyFurtherCall) {
  bar->Panels()->Add()->setWidth(100);
  TmxStatusPanel* p = bar->Panels()->Add();
  bar->setFont(QFont("DejaVu Sans", 12, QFont::Bold));
  const QImage empty = bar->grab().toImage();
  p->setText("WWWW");
  const QImage shown = bar->grab().toImage();
  // Only the two parts' rectangles are compared. Part 1 changes after setText with no update call,
  // and part 0 stays pixel-identical, so the text landed in its own part only.
  EXPECT_NE(empty.copy(bar->PartRect(1)), shown.copy(bar->PartRect(1)));
  EXPECT_EQ(empty.copy(bar->PartRect(0)), shown.copy(bar->PartRect(0)));
}

TEST_F(BarTest, LedPictureCentredAndPanelColourUnused) {
  TmxStatusPanel* p = bar->Panels()->Add();
  p->setStyle(psLed);
  p->setColor(clRed);
  const QImage ledFree = bar->LedFreeBitmap().toImage();
  const QImage ledBusy = bar->LedBusyBitmap().toImage();
  // A part 50 wide and 16 high: the 32 x 15 picture 9 from the left, at the top.
  QImage img = draw(p, QSize(50, 16));
  // The picture starts (50 - 32) / 2 = 9 from the left and at row 0. Its far corner, picture pixel
  // (31, 14), lands at (40, 14).
  EXPECT_EQ(img.pixel(9, 0), ledFree.pixel(0, 0));
  EXPECT_EQ(img.pixel(9 + 8, 7), ledFree.pixel(8, 7));
  EXPECT_EQ(img.pixel(40, 14), ledFree.pixel(31, 14));
  // Columns 8 and 41 lie just outside 9..40, and row 15 lies below the 15-row picture, so all
  // three keep the marker.
  EXPECT_EQ(img.pixel(8, 0), qRgb(1, 2, 3));
  EXPECT_EQ(img.pixel(41, 0), qRgb(1, 2, 3));
  EXPECT_EQ(img.pixel(20, 15), qRgb(1, 2, 3));
  // clRed never appears, so a LED panel does not fill with its panel colour.
  EXPECT_EQ(countColour(img, QColor(255, 0, 0)), 0);
  // Lit lamps: green on the left when free, red on the right when busy.
  EXPECT_EQ(QColor(ledFree.pixel(8, 7)), QColor(64, 224, 64));
  EXPECT_EQ(QColor(ledFree.pixel(23, 7)), QColor(128, 128, 128));
  EXPECT_EQ(QColor(ledBusy.pixel(23, 7)), QColor(224, 64, 64));
  EXPECT_EQ(QColor(ledBusy.pixel(0, 0)), QColor(192, 192, 192));
  p->setLedStatus(lsBusy);
  img = draw(p, QSize(50, 16));
  EXPECT_EQ(img.pixel(9 + 23, 7), ledBusy.pixel(23, 7));
}

TEST_F(BarTest, TextPanelFillsWithItsColourInsideOnePixelMargins) {
  TmxStatusPanel* p = bar->Panels()->Add();
  p->setColor(clYellow);
  QImage img = draw(p, QSize(40, 16));
  // Columns 0 and 39 keep the marker, while rows 0 and 15 of the inner columns are yellow. The
  // margin is therefore one pixel on the left and right only.
  EXPECT_EQ(img.pixel(0, 5), qRgb(1, 2, 3));
  EXPECT_EQ(img.pixel(39, 5), qRgb(1, 2, 3));
  EXPECT_EQ(img.pixel(1, 0), qRgb(255, 255, 0));
  EXPECT_EQ(img.pixel(38, 15), qRgb(255, 255, 0));
}

TEST_F(BarTest, DisabledTextIsEmbossedOtherKindsIgnoreEnabled) {
  bar->setFont(QFont("DejaVu Sans", 14, QFont::Black));
  TmxStatusPanel* p = bar->Panels()->Add();
  p->setColor(clBlue);
  p->setText("HHHH");
  const QImage enabled = draw(p, QSize(80, 20));
  p->setEnabled(false);
  const QImage disabled = draw(p, QSize(80, 20));
  // A disabled text panel is drawn in clGrayText with some white and no clWindowText. The enabled
  // drawing uses clWindowText.
  EXPECT_GT(countColour(disabled, ColorToQColor(clGrayText)), 10);
  EXPECT_GT(countColour(disabled, Qt::white), 3);
  EXPECT_EQ(countColour(disabled, ColorToQColor(clWindowText)), 0);
  EXPECT_GT(countColour(enabled, ColorToQColor(clWindowText)), 10);

  // The clock is fixed and every lock key reads as on, so the enabled and disabled drawings can be
  // compared pixel for pixel. Date and insert panels must come out identical either way.
  mxSetClock([] { return QDateTime(QDate(2009, 12, 25), QTime(14, 3, 7)); });
  for (TStatusPanelStyle s : {psDate, psInsert}) {
    mxSetLockKeyReader([](int) { return true; });
    p->setStyle(s);
    p->setEnabled(true);
    const QImage a = draw(p, QSize(200, 20));
    p->setEnabled(false);
    EXPECT_EQ(a, draw(p, QSize(200, 20))) << s;
  }
}

TEST_F(BarTest, LockKeyPanelGreyWhileKeyIsOff) {
  bar->setFont(QFont("DejaVu Sans", 14, QFont::Black));
  TmxStatusPanel* p = bar->Panels()->Add();
  p->setStyle(psCapsLock);
  bool caps = false;
  // The reader says true only for VK_CAPITAL and only while caps is set. It captures caps by
  // reference, so flipping caps changes the next drawing without installing a new reader.
  mxSetLockKeyReader([&](int vk) { return vk == VK_CAPITAL && caps; });
  QImage off = draw(p, QSize(80, 20));
  EXPECT_GT(countColour(off, ColorToQColor(clGrayText)), 10);
  EXPECT_EQ(countColour(off, ColorToQColor(clWindowText)), 0);
  caps = true;
  QImage on = draw(p, QSize(80, 20));
  EXPECT_GT(countColour(on, ColorToQColor(clWindowText)), 10);
  EXPECT_EQ(countColour(on, ColorToQColor(clGrayText)), 0);
}

TEST(StatusBarDates, FormatLettersAndLiterals) {
  // mxFormatDateTime is checked on its own, with 45 ms so that zzz has something to show. Quoted
  // text is copied as is, m next to h or s means minutes, single letters drop leading zeros, and
  // the longer d and m runs give localised names.
  const QDateTime t(QDate(2009, 12, 25), QTime(14, 3, 7, 45));
  struct Case {
    const char* format;
    const char* want;
  } cases[] = {
      {"dd.mm.yyyy hh:mm:ss", "25.12.2009 14:03:07"},
      {"dd.mm.yyyy\"г.\"", "25.12.2009г."},
      {"dd.mm.yyyy'г.' hh:mm:ss", "25.12.2009г. 14:03:07"},
      {"d/m/yy", "25.12.09"},
      {"h:n:s", "14:3:7"},
      {"hh:nn", "14:03"},
      {"mm:ss", "03:07"},  // before seconds: minutes
      {"mmm mmmm", "дек Декабрь"},
      {"d mmmm yyyy", "25 декабря 2009"},
      {"ddd dddd", "Пт пятница"},
      {"ddddd", "25.12.2009"},
      {"dddddd", "25 декабря 2009 г."},
      {"tt", "14:03:07"},
      {"t", "14:03"},
      {"hh:nn am/pm", "02:03 pm"},
      {"zzz", "045"},
      {"'it''s'", "its"},
      {"c", "25.12.2009 14:03:07"},
  };
  // Formats and expected strings are both UTF-8 literals, converted the same way, so Cyrillic
  // names compare as QStrings.
  for (const auto& c : cases)
    EXPECT_EQ(mxFormatDateTime(QString::fromUtf8(c.format), t), QString::fromUtf8(c.want)) << c.format;
}

TEST_F(BarTest, ClockPanelTexts) {
  mxSetClock([] { return QDateTime(QDate(2009, 12, 25), QTime(14, 3, 7)); });
  bar->setFont(QFont("DejaVu Sans", 9));
  TmxStatusPanel* dt = bar->Panels()->Add();
  dt->setStyle(psDateTime);
  dt->setDateFormat("dd.mm.yyyy");
  dt->setTimeFormat("hh:mm:ss");
  TmxStatusPanel* txt = bar->Panels()->Add();
  txt->setText("25.12.2009 14:03:07");
  // The clock panel is compared with a text panel that holds the expected string. This checks that
  // date and time are joined with one space without depending on how the font renders.
  EXPECT_EQ(draw(dt, QSize(200, 16)), draw(txt, QSize(200, 16)));
  // An empty date format means the long date format.
  dt->setStyle(psDate);
  dt->setDateFormat("");
  txt->setText(QString::fromUtf8("25 декабря 2009 г."));
  EXPECT_EQ(draw(dt, QSize(200, 16)), draw(txt, QSize(200, 16)));
}

TEST_F(BarTest, EllipsisKindsShortenTheText) {
  bar->setFont(QFont("DejaVu Sans", 9));
  TmxStatusPanel* a = bar->Panels()->Add();
  TmxStatusPanel* b = bar->Panels()->Add();
  a->setStyle(psEndEllipsis);
  a->setText("A rather long text that does not fit");
  // 58 is the 60-pixel test width less the one-pixel margin on each side that
  // TextPanelFillsWithItsColourInsideOnePixelMargins shows.
  b->setText(QFontMetrics(bar->font()).elidedText(a->Text(), Qt::ElideRight, 58));
  EXPECT_EQ(draw(a, QSize(60, 16)), draw(b, QSize(60, 16)));
}

TEST_F(BarTest, BoxProgress) {
  bar->resize(600, 19);  // boxes 19 - 6 = 13 high
  TmxStatusPanel* p = bar->Panels()->Add();
  p->setStyle(psProgress);
  p->setWidth(100);
  TmxProgressBar* pb = p->ProgressBar();
  pb->setShowStatus(false);
  pb->setPosition(30);
  const QRgb fill = ColorToQColor(clHighlight).rgb();
  const QRgb back = ColorToQColor(clBtnFace).rgb();
  QImage img = draw(p, QSize(100, 16));
  // 3 boxes 8 wide at 10-pixel steps from the left edge plus one.
  for (int x : {1, 8, 11, 18, 21, 28}) EXPECT_EQ(img.pixel(x, 5), fill) << x;
  // Box n spans x 1 + 10n to 8 + 10n. Position 30 of 100 over 10 boxes lights three of them, 1..8,
  // 11..18 and 21..28, so 29 and 31 are background.
  for (int x : {0, 9, 10, 19, 29, 31, 50}) EXPECT_EQ(img.pixel(x, 5), back) << x;
  // Vertically, the boxes fill rows 1 to 13, the 13 pixels from the bar height, inside the 16-high
  // drawing.
  EXPECT_EQ(img.pixel(5, 0), back);
  EXPECT_EQ(img.pixel(5, 1), fill);
  EXPECT_EQ(img.pixel(5, 13), fill);
  EXPECT_EQ(img.pixel(5, 14), back);
  // At the maximum: 11 boxes, the last beyond the part (cut off).
  pb->setPosition(100);
  img = draw(p, QSize(100, 16));
  // x 98 lies in box 9 (91..98). In a 120-wide drawing, box 10 shows at 101..108, a box that the
  // 100-wide panel cuts off.
  EXPECT_EQ(img.pixel(98, 5), fill);
  QImage wide = draw(p, QSize(120, 16));
  EXPECT_EQ(wide.pixel(101, 5), fill);
  EXPECT_EQ(wide.pixel(108, 5), fill);
  EXPECT_EQ(wide.pixel(109, 5), back);
}

TEST_F(BarTest, SmoothProgressAndPercentText) {
  TmxStatusPanel* p = bar->Panels()->Add();
  p->setStyle(psProgress);
  p->setWidth(106);
  TmxProgressBar* pb = p->ProgressBar();
  pb->setSmooth(true);
  pb->setShowStatus(false);
  pb->setPosition(50);
  const QRgb fill = ColorToQColor(clHighlight).rgb();
  QImage img = draw(p, QSize(106, 16));
  EXPECT_EQ(img.pixel(1, 5), fill);
  // In smooth mode, half of the range fills up to column 50 and stops before column 51.
  EXPECT_EQ(img.pixel(50, 5), fill);
  EXPECT_NE(img.pixel(51, 5), fill);
  // The percentage: text colour over the bar, font colour beside it.
  bar->setFont(QFont("DejaVu Sans", 12, QFont::Black));
  pb->setShowStatus(true);
  p->setAlignment(taCenter);
  img = draw(p, QSize(106, 16));
  EXPECT_GT(countColour(img, ColorToQColor(clHighlightText)), 3);
  EXPECT_GT(countColour(img, ColorToQColor(clWindowText)), 3);
}

TEST_F(BarTest, ProgressDegenerateSettingsDrawWithoutFailing) {
  TmxStatusPanel* p = bar->Panels()->Add();
  p->setStyle(psProgress);
  TmxProgressBar* pb = p->ProgressBar();
  pb->setMax(0);  // Max = Min
  // The test only requires these draws to return without failing: an empty range, zero boxes, and
  // a zero-width smooth bar.
  EXPECT_EQ(pb->Position(), 0);
  draw(p, QSize(50, 16));
  pb->setMax(10);
  pb->setBoxCount(0);
  pb->setPosition(5);
  draw(p, QSize(50, 16));
  pb->setSmooth(true);
  p->setWidth(0);
  draw(p, QSize(50, 16));
}

TEST_F(BarTest, ProgressSetters) {
  TmxStatusPanel* p = bar->Panels()->Add();
  p->setStyle(psProgress);
  TmxProgressBar* pb = p->ProgressBar();
  pb->setPosition(60);
  int n = p->HandOverCount();
  pb->setPosition(120);  // outside Min..Max: ignored, no redraw
  EXPECT_EQ(pb->Position(), 60);
  EXPECT_EQ(p->HandOverCount(), n);
  // Lowering Max below the position pulls the position down to 40 and causes one redraw.
  pb->setMax(40);
  EXPECT_EQ(pb->Position(), 40);
  EXPECT_EQ(p->HandOverCount(), n + 1);
  pb->setBoxCount(60);  // kept, but redrawn
  // A box count of 60 is refused and the old 10 is kept, while 50 below is accepted.
  EXPECT_EQ(pb->BoxCount(), 10);
  EXPECT_EQ(p->HandOverCount(), n + 2);
  pb->setBoxCount(50);
  EXPECT_EQ(pb->BoxCount(), 50);
  // Copying settings from another object: Position first, so one outside the
  // current range is dropped.
  TmxProgressBar other(nullptr);
  other.setMax(1000);
  other.setPosition(500);
  other.setSmooth(true);
  p->setProgressBar(other);
  EXPECT_EQ(pb->Max(), 1000);
  // When Position is copied, 500 lies outside the current range 0..40, so it is dropped even
  // though Max then becomes 1000. Smooth stays false as well.
  EXPECT_EQ(pb->Position(), 40);
  EXPECT_FALSE(pb->Smooth());
}

TEST_F(BarTest, OwnerDrawPanel) {
  TmxStatusPanel* p = bar->Panels()->Add();
  p->setStyle(psOwnerDraw);
  p->setColor(clRed);
  QImage img = draw(p, QSize(30, 10));
  EXPECT_EQ(countColour(img, QColor(1, 2, 3)), 300);  // nothing drawn without a handler
  QRect seen;
  // The handler receives the bar, the panel and the full rect it was given. No inset is applied
  // for owner-draw panels.
  bar->OnDrawPanel = [&](TmxStatusBar* b, TmxStatusPanel* panel, QPainter& painter, const QRect& r) {
    EXPECT_EQ(b, bar);
    EXPECT_EQ(panel, p);
    seen = r;
    painter.fillRect(r, Qt::green);
  };
  img = draw(p, QSize(30, 10));
  EXPECT_EQ(seen, QRect(0, 0, 30, 10));
  EXPECT_EQ(countColour(img, QColor(Qt::green)), 300);
}

TEST_F(BarTest, OwnerDrawingThatFailsLeavesThePanelBlank) {
  TmxStatusPanel* p = bar->Panels()->Add();
  p->setStyle(psOwnerDraw);
  bar->OnDrawPanel = [](TmxStatusBar*, TmxStatusPanel*, QPainter&, const QRect&) {
    throw std::runtime_error("drawing failed");
  };
  QImage img;
  // An exception from OnDrawPanel escapes neither DrawPanel nor a real repaint, and the part keeps
  // the marker colour.
  EXPECT_NO_THROW(img = draw(p, QSize(30, 10)));
  EXPECT_EQ(countColour(img, QColor(1, 2, 3)), 300);
  bar->show();
  EXPECT_NO_THROW(bar->repaint());
}

TEST_F(BarTest, PanelHintsGoThroughTheHintWindow) {
  // A TzHint is created before the tooltip event is sent, so panel hints go to its hint window,
  // and the test checks that the Qt tooltip stays hidden.
  TzHint hook(nullptr, true);
  bar->setToolTip(QStringLiteral("Строка состояния"));
  TmxStatusPanel* a = bar->Panels()->Add();
  a->setWidth(100);
  a->setHint(QStringLiteral("Дата и время"));
  TmxStatusPanel* b = bar->Panels()->Add();
  b->setWidth(100);
  b->setHint(QStringLiteral("Число записей"));
  TmxStatusPanel* c = bar->Panels()->Add();
  c->setWidth(100);  // no hint of its own: the bar's
  bar->show();
  // HintAt picks the panel under the point. The third panel has no hint, so it falls back to the
  // bar's tooltip.
  EXPECT_EQ(bar->HintAt(QPoint(10, 5)), QStringLiteral("Дата и время"));
  EXPECT_EQ(bar->HintAt(QPoint(150, 5)), QStringLiteral("Число записей"));
  EXPECT_EQ(bar->HintAt(QPoint(250, 5)), QStringLiteral("Строка состояния"));
  QHelpEvent e(QEvent::ToolTip, QPoint(150, 5), bar->mapToGlobal(QPoint(150, 5)));
  QApplication::sendEvent(bar, &e);
  ASSERT_NE(TzHint::HintWindow(), nullptr);
  EXPECT_TRUE(TzHint::HintWindow()->isVisible());
  EXPECT_EQ(TzHint::HintWindow()->Caption(), QStringLiteral("Число записей"));
  EXPECT_FALSE(QToolTip::isVisible());
}

TEST_F(BarTest, ClockTimerFollowsTheClockPanels) {
  QDateTime now(QDate(2026, 1, 1), QTime(23, 59, 59));
  // now is captured by reference, so moving it forward changes what each tick reads. 23:59:59 puts
  // the next second on a new date.
  mxSetClock([&] { return now; });
  TmxStatusPanels* panels = bar->Panels();
  TmxStatusPanel* a = panels->Add();
  EXPECT_EQ(panels->Timer(), nullptr);  // a new text panel is not registered
  a->setStyle(psDate);
  ASSERT_NE(panels->Timer(), nullptr);
  EXPECT_EQ(panels->Timer()->interval(), 1000);  // a new timer keeps 1000, also for dates alone
  EXPECT_TRUE(panels->Timer()->isActive());
  EXPECT_EQ(panels->LastDate(), QDate(2026, 1, 1));

  // Date panels redraw only on the first tick after the date changes.
  const int n = a->HandOverCount();
  panels->PanelTimerTick();
  EXPECT_EQ(a->HandOverCount(), n);
  // One second past 23:59:59 is midnight on 2 January, the date change that the next tick notices.
  now = now.addSecs(1);
  panels->PanelTimerTick();
  EXPECT_EQ(a->HandOverCount(), n + 1);
  panels->PanelTimerTick();
  EXPECT_EQ(a->HandOverCount(), n + 1);

  TmxStatusPanel* b = panels->Add();
  b->setStyle(psTime);
  EXPECT_EQ(panels->TimedPanels().size(), 2u);
  panels->PanelTimerTick();
  // A time panel redraws on every tick, while the date panel stays put because its date has not
  // changed again.
  EXPECT_EQ(b->HandOverCount(), 1);
  EXPECT_EQ(a->HandOverCount(), n + 1);
  // Removing the time panel leaves dates only: a slow tick.
  b->setStyle(psText);
  EXPECT_EQ(panels->Timer()->interval(), 100000);
  // Date to time: listed once, one-second tick.
  a->setStyle(psTime);
  EXPECT_EQ(panels->TimedPanels().size(), 1u);
  EXPECT_EQ(panels->Timer()->interval(), 1000);
  // AddTimedPanel leaves the list alone when the panel is already in it.
  panels->AddTimedPanel(a);
  EXPECT_EQ(panels->TimedPanels().size(), 1u);
  // The last clock panel gone: no timer; a new one later starts afresh.
  panels->Delete(0);
  EXPECT_EQ(panels->Timer(), nullptr);
  b->setStyle(psDateTime);
  ASSERT_NE(panels->Timer(), nullptr);
  EXPECT_EQ(panels->Timer()->interval(), 1000);
}

TEST_F(BarTest, LockKeyWatcherSharedByAllBars) {
  // The lock-key watcher and its panel list are global and shared by every bar, so the test first
  // checks that no earlier test left one installed.
  ASSERT_FALSE(LockKeyHookInstalled());
  TmxStatusBar* other = new TmxStatusBar;
  TmxStatusPanel* caps = bar->Panels()->Add();
  TmxStatusPanel* num1 = bar->Panels()->Add();
  TmxStatusPanel* num2 = other->Panels()->Add();
  TmxStatusPanel* text = other->Panels()->Add();
  caps->setStyle(psCapsLock);
  EXPECT_TRUE(LockKeyHookInstalled());
  num1->setStyle(psNumLock);
  num2->setStyle(psNumLock);
  EXPECT_EQ(LockKeyPanels().size(), 3u);
  bar->Panels()->AddLockKeyPanel(num1);  // never listed twice
  EXPECT_EQ(LockKeyPanels().size(), 3u);

  const int c0 = caps->HandOverCount(), n1 = num1->HandOverCount(), n2 = num2->HandOverCount(),
            t0 = text->HandOverCount();
  // A NumLock call redraws the NumLock panels on both bars and leaves the Caps Lock and text
  // panels alone.
  LockKeyHookProc(VK_NUMLOCK, false, false);
  EXPECT_EQ(num1->HandOverCount(), n1 + 1);
  EXPECT_EQ(num2->HandOverCount(), n2 + 1);
  EXPECT_EQ(caps->HandOverCount(), c0);
  EXPECT_EQ(text->HandOverCount(), t0);
  // Holding Caps Lock: only the first key-down counts.
  LockKeyHookProc(VK_CAPITAL, false, false);
  LockKeyHookProc(VK_CAPITAL, true, false);
  LockKeyHookProc(VK_CAPITAL, true, false);
  // Of these four calls, only the first, with both flags false, is counted, so caps gets exactly
  // one redraw.
  LockKeyHookProc(VK_CAPITAL, false, true);
  EXPECT_EQ(caps->HandOverCount(), c0 + 1);

  // A real key press reaches the watcher, once per press however far it
  // propagates, and so does the next press of the same key.
  QTest::keyClick(bar, Qt::Key_NumLock);
  EXPECT_EQ(num1->HandOverCount(), n1 + 2);
  QTest::keyClick(bar, Qt::Key_NumLock);
  EXPECT_EQ(num1->HandOverCount(), n1 + 3);
  QWidget host;
  auto* inner = new QWidget(&host);
  QTest::keyClick(inner, Qt::Key_NumLock);  // passed on from inner to host
  EXPECT_EQ(num1->HandOverCount(), n1 + 4);

  // The watcher stays while any lock-key panel of either bar is left.
  caps->setStyle(psText);
  // Caps becomes a text panel, and Delete(1) removes num1. num2 on the other bar still keeps the
  // watcher until that bar is deleted.
  bar->Panels()->Delete(1);
  EXPECT_TRUE(LockKeyHookInstalled());
  delete other;
  EXPECT_FALSE(LockKeyHookInstalled());
  EXPECT_TRUE(LockKeyPanels().empty());
}

TEST_F(BarTest, MouseEventsAreRelativeToThePanel) {
  for (int w : {150, 150, 100}) bar->Panels()->Add()->setWidth(w);
  TmxStatusPanel* third = bar->Panels()->Items(2);
  int downX = -1, downY = -1, clicks = 0, barClicks = 0;
  third->OnMouseDown = [&](TmxStatusPanel*, Qt::MouseButton b, Qt::KeyboardModifiers, int x, int y) {
    EXPECT_EQ(b, Qt::LeftButton);
    downX = x;
    downY = y;
  };
  third->OnClick = [&](TmxStatusPanel*) { ++clicks; };
  bar->OnClick = [&](TmxStatusBar*) { ++barClicks; };
  // x 305 is 5 past the third part's edge at 150 + 150 = 300, and y 8 is passed through unchanged.
  // Both the panel's and the bar's click handlers fire.
  QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(305, 8));
  EXPECT_EQ(bar->MousePanel(), third);
  EXPECT_EQ(downX, 5);
  EXPECT_EQ(downY, 8);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(barClicks, 1);
  // A disabled panel: its click is skipped, its mouse-down is not.
  third->setEnabled(false);
  downX = -1;
  QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(310, 8));
  EXPECT_EQ(downX, 10);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(barClicks, 2);
  // The gap between two parts belongs to no panel.
  EXPECT_EQ(bar->GetPanelAt(QPoint(151, 8)), nullptr);
  EXPECT_EQ(bar->GetPanelAt(QPoint(0, 8)), bar->Panels()->Items(0));
}

TEST_F(BarTest, HintTextByHintType) {
  bar->setToolTip("bar hint");
  TmxStatusPanel* p = bar->Panels()->Add();
  p->setWidth(100);
  p->setText("panel text");
  QMouseEvent move(QEvent::MouseMove, QPointF(10, 8), bar->mapToGlobal(QPointF(10, 8)), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  // The move sets MousePanel, and PanelHintText reads from it.
  QApplication::sendEvent(bar, &move);
  ASSERT_EQ(bar->MousePanel(), p);
  for (TmxHintType t : {htParentHint, htSelfHint, htTextHint}) {
    p->setHintType(t);
    EXPECT_EQ(bar->PanelHintText(), "bar hint") << t;  // empty panel hint: the bar's
  }
  p->setHint("panel hint");
  // With a panel hint set, htParentHint still gives the bar's hint, htSelfHint gives the panel's
  // own hint, and htTextHint gives the panel's text.
  p->setHintType(htParentHint);
  EXPECT_EQ(bar->PanelHintText(), "bar hint");
  p->setHintType(htSelfHint);
  EXPECT_EQ(bar->PanelHintText(), "panel hint");
  p->setHintType(htTextHint);
  EXPECT_EQ(bar->PanelHintText(), "panel text");
}

TEST_F(BarTest, AssignCopiesSettingsButNotTagOrEvents) {
  QMenu menu;
  TmxStatusPanel* src = bar->Panels()->Add();
  TmxStatusPanel* dst = bar->Panels()->Add();
  src->setText("t");
  src->setWidth(77);
  src->setStyle(psLed);
  src->setPopupMenu(&menu);
  src->setLedStatus(lsBusy);
  src->setTag(5);
  dst->setTag(9);
  bool fired = false;
  dst->OnClick = [&](TmxStatusPanel*) { fired = true; };
  // Assign copies text, width, style, menu and LED status, but dst keeps its own Tag and its
  // OnClick handler.
  dst->Assign(*src);
  EXPECT_EQ(dst->Text(), "t");
  EXPECT_EQ(dst->Width(), 77);
  EXPECT_EQ(dst->Style(), psLed);
  EXPECT_EQ(dst->PopupMenu(), &menu);
  EXPECT_EQ(dst->LedStatus(), lsBusy);
  EXPECT_EQ(dst->Tag(), 9);
  ASSERT_TRUE(dst->OnClick);

  // Writing the collection rebuilds it from the source's panels.
  TmxStatusBar other;
  other.Panels()->Add()->setText("x");
  // setPanels replaces the single panel already in the other bar with copies of bar's two, rather
  // than adding to it.
  other.setPanels(*bar->Panels());
  EXPECT_EQ(other.Panels()->Count(), 2);
  EXPECT_EQ(other.Panels()->Items(1)->Width(), 77);
}

TEST_F(BarTest, DestroyedPopupMenuIsDropped) {
  TmxStatusPanel* p = bar->Panels()->Add();
  auto* menu = new QMenu;
  p->setPopupMenu(menu);
  delete menu;
  // The panel notices that the menu was destroyed and clears its pointer, so it holds no dangling
  // menu.
  EXPECT_EQ(p->PopupMenu(), nullptr);
}

TEST_F(BarTest, SystemFontFollowedByPanelsThatSharedTheBarFont) {
  TmxStatusPanel* same = bar->Panels()->Add();
  TmxStatusPanel* own = bar->Panels()->Add();
  own->setFont(QFont("DejaVu Serif", 20));
  bar->setUseSystemFont(false);
  bar->setFont(QFont("DejaVu Sans", 7));
  // same gets the bar's 7-point font. When the system font is turned back on, the bar takes
  // QToolTip::font() and so does same, while own keeps its serif font.
  same->setFont(bar->font());
  bar->setUseSystemFont(true);
  EXPECT_EQ(bar->font(), QToolTip::font());
  EXPECT_EQ(same->Font(), QToolTip::font());
  EXPECT_EQ(own->Font().family(), "DejaVu Serif");
}

TEST_F(BarTest, MainWindowBarEndToEnd) {
  QMainWindow w;
  auto* stat = new TmxStatusBar(&w);
  w.setStatusBar(nullptr);
  stat->setGeometry(0, 0, 1000, 19);
  const int widths[] = {150, 150, 170, 100, 50, 250, 50};
  for (int width : widths) stat->Panels()->Add()->setWidth(width);
  stat->Panels()->Items(0)->setStyle(psDateTime);
  stat->Panels()->Items(0)->setAlignment(taCenter);
  stat->Panels()->Items(0)->setDateFormat("dd.mm.yyyy\"г.\"");
  stat->Panels()->Items(0)->setTimeFormat("hh:mm:ss");
  stat->Panels()->Items(4)->setStyle(psLed);
  stat->Panels()->Items(1)->setText(QString::fromUtf8(" Запись 1 из 3"));
  stat->Panels()->Items(4)->setLedStatus(lsBusy);
  ASSERT_NE(stat->Panels()->Timer(), nullptr);
  EXPECT_EQ(stat->Panels()->Timer()->interval(), 1000);
  const QImage img = stat->grab().toImage();
  const QRect led = stat->PanelDrawRect(4);
  const QImage busy = stat->LedBusyBitmap().toImage();
  // x follows the same horizontal centring as LedPictureCentredAndPanelColourUnused: (width - 32)
  // / 2 from the draw rect's left.
  const int x = led.left() + (led.width() - 32) / 2;
  const int y = led.top() + (led.height() - 16) / 2;
  EXPECT_EQ(img.pixel(x + 23, y + 7), busy.pixel(23, 7));
}

TEST_F(BarTest, FlipChildrenMirrorsThePanels) {
  bar->resize(400, 19);
  const char* texts[] = {"a", "b", "c"};
  const int widths[] = {100, 50, 30};
  for (int i = 0; i < 3; ++i) {
    TmxStatusPanel* p = bar->Panels()->Add();
    p->setWidth(widths[i]);
    p->setText(texts[i]);
  }
  // FlipChildren reverses the panel order. The new first panel takes 400 - 50 - 100 = 250, the
  // width the old last panel stretched to, while the other two keep theirs.
  bar->FlipChildren();
  EXPECT_EQ(bar->Panels()->Items(0)->Text(), "c");
  EXPECT_EQ(bar->Panels()->Items(0)->Width(), 250);
  EXPECT_EQ(bar->Panels()->Items(1)->Text(), "b");
  EXPECT_EQ(bar->Panels()->Items(1)->Width(), 50);
  EXPECT_EQ(bar->Panels()->Items(2)->Text(), "a");
  EXPECT_EQ(bar->Panels()->Items(2)->Width(), 100);
}

TEST_F(BarTest, ApplicationHintsWithAutoHint) {
  QMainWindow w;
  auto* stat = new TmxStatusBar;
  w.setStatusBar(stat);
  TmxStatusPanel* first = stat->Panels()->Add();
  first->setText("kept");
  QStatusTipEvent tip("Открыть таблицу");
  // A status tip sent to the main window reaches the bar, which stores it as ApplicationHint.
  // AutoHint is off here, so the first panel's text is left alone.
  QApplication::sendEvent(&w, &tip);
  EXPECT_EQ(first->Text(), "kept");  // AutoHint off
  EXPECT_EQ(stat->ApplicationHint(), QString::fromUtf8("Открыть таблицу"));
  stat->setAutoHint(true);
  QStatusTipEvent leave("");  // the pointer left the item: the hint becomes empty
  QApplication::sendEvent(&w, &leave);
  EXPECT_EQ(first->Text(), "");
  QApplication::sendEvent(&w, &tip);
  EXPECT_EQ(first->Text(), QString::fromUtf8("Открыть таблицу"));
  // With OnHint the handler shows it instead.
  int calls = 0;
  stat->OnHint = [&](TmxStatusBar*) { ++calls; };
  QStatusTipEvent other("x");
  QApplication::sendEvent(&w, &other);
  EXPECT_EQ(calls, 1);
  // With OnHint set, the handler runs instead, and the first panel keeps the previous hint.
  EXPECT_EQ(first->Text(), QString::fromUtf8("Открыть таблицу"));
  // Simple mode takes it as the simple text.
  stat->OnHint = nullptr;
  stat->setSimplePanel(true);
  QApplication::sendEvent(&w, &leave);
  QApplication::sendEvent(&w, &tip);
  // In simple mode, the hint becomes SimpleText instead of the first panel's text.
  EXPECT_EQ(stat->SimpleText(), QString::fromUtf8("Открыть таблицу"));
}
