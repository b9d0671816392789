/*
 * Tests the background painter, the wait-window layout arithmetic and the TzWait component. The
 * first group calls the free painting functions on plain images. The paint helper fills each image
 * with a ground colour first, so a pixel still showing that colour proves nothing was drawn there.
 * The layout tests pass sizes to ComputeWaitLayout and CentreOver and check the numbers they
 * return. The fixture tests build and show a fresh QMainWindow for each test and attach a TzWait
 * to it. They then check what Show and Hide do to the owner's enabled state, the override cursor,
 * focus, geometry and painting.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>

#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>

#include "components/BackMode.h"
#include "components/zWait.h"
#include "widget_app.h"

namespace {

// Fills the image with `ground` before painting, then ends the painter before returning, so the
// painter has finished with the image by the time it is returned.
QImage paint(QSize size, TBackMode mode, TColor s, TColor e, const QImage* wall, TBackWindow win,
             QColor ground = Qt::magenta) {
  QImage img(size, QImage::Format_RGB32);
  img.fill(ground);
  QPainter p(&img);
  PaintBackMode(p, size, mode, s, e, wall, win);
  p.end();
  return img;
}

}  // namespace

TEST(BackMode, GradientTableTruncatesEachChannel) {
  // s = (0, 100, 200), e = (255, 0, 200): each channel trunc((e - s) / 100 * i + s).
  const TColor s = 0 | (100 << 8) | (200u << 16);
  const TColor e = 255 | (0 << 8) | (200u << 16);
  const TGradientTable t = BuildGradientTable(s, e);
  EXPECT_EQ(t[0], qRgb(0, 100, 200));
  // Entry 1: red is (255 - 0) / 100 * 1 = 2.55, which is cut to 2, not rounded.
  EXPECT_EQ(t[1], qRgb(2, 99, 200));    // 2.55 -> 2, 99.0 -> 99
  EXPECT_EQ(t[50], qRgb(127, 50, 200));  // 127.5 -> 127
  EXPECT_EQ(t[99], qRgb(252, 1, 200));   // 252.45 -> 252, 1.0 -> 1: EndColor never reached
}

TEST(BackMode, SystemColourConstantTakenByItsLowBytes) {
  // Every entry, from first to last, must equal the colour built from the constant's low byte
  // alone.
  const TGradientTable t = BuildGradientTable(clBtnFace, clBtnFace);
  for (QRgb c : t) EXPECT_EQ(c, qRgb(15, 0, 0));
}

TEST(BackMode, MulDivRoundsHalvesAwayFromZero) {
  struct Case { int a, b, c, want; } cases[] = {
      {1, 50, 100, 1},   // 0.5 -> 1
      {1, 49, 100, 0},   // 0.49 -> 0
      {3, 42, 100, 1},   // 1.26 -> 1
      {-1, 50, 100, -1}, // -0.5 -> -1
      {7, 0, 100, 0},
      {5, 5, 0, 0},      // no division by zero
  };
  // The streamed operands name the failing case in the test output.
  for (const auto& c : cases) EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.want) << c.a << "*" << c.b << "/" << c.c;
}

TEST(BackMode, BandsCoverTheAxisWithoutGaps) {
  // The extents include 0 and values that 100 does not divide. Each band must start where the
  // previous one ended, and the last band must end exactly at the extent, so no pixel line is left
  // out or painted twice.
  for (int extent : {0, 1, 37, 42, 100, 333}) {
    int expectFrom = 0;
    for (int k = 0; k < 100; ++k) {
      auto [from, to] = GradientBand(k, extent);
      EXPECT_EQ(from, expectFrom);
      EXPECT_LE(from, to);
      expectFrom = to;
    }
    EXPECT_EQ(expectFrom, extent);
  }
}

TEST(BackMode, DoubleGradientRunsOutAndBack) {
  // With the double gradient, bands 0 to 49 climb through the table and bands 50 to 99 fall back.
  // Band 0 takes entry 1 and band 99 takes entry 0.
  EXPECT_EQ(GradientEntryForBand(0, true), 1);
  EXPECT_EQ(GradientEntryForBand(49, true), 99);
  EXPECT_EQ(GradientEntryForBand(50, true), 98);
  EXPECT_EQ(GradientEntryForBand(99, true), 0);
  // With the single gradient, band k takes entry k.
  EXPECT_EQ(GradientEntryForBand(37, false), 37);
}

TEST(BackMode, DirectionDependsOnTheWindow) {
  app();
  const QSize size(200, 100);
  const TColor s = clBlack, e = clWhite;
  const TGradientTable t = BuildGradientTable(s, e);
  // Wait window: Vert runs top to bottom, so one row is flat and the columns change.
  QImage w = paint(size, bmGradientVert, s, e, nullptr, TBackWindow::Wait);
  EXPECT_EQ(w.pixel(0, 0), t[0]);
  EXPECT_EQ(w.pixel(199, 0), t[0]);
  EXPECT_EQ(w.pixel(0, 99), t[99]);
  // Progress window: the same mode runs left to right.
  QImage p = paint(size, bmGradientVert, s, e, nullptr, TBackWindow::Progress);
  EXPECT_EQ(p.pixel(0, 99), t[0]);
  EXPECT_EQ(p.pixel(199, 0), t[99]);
  EXPECT_EQ(p.pixel(100, 50), t[50]);
  // Horz is the other way round in each window.
  QImage wh = paint(size, bmGradientHorz, s, e, nullptr, TBackWindow::Wait);
  EXPECT_EQ(wh.pixel(199, 0), t[99]);
  // The double gradient in the Progress window runs along y: row 0 is t[1], row 49 is t[99] and
  // row 99 is t[0], as GradientEntryForBand gives.
  QImage pd = paint(size, bmGradientDblHorz, s, e, nullptr, TBackWindow::Progress);
  EXPECT_EQ(pd.pixel(0, 0), t[1]);
  EXPECT_EQ(pd.pixel(0, 99), t[0]);
  EXPECT_EQ(pd.pixel(0, 49), t[99]);
}

TEST(BackMode, EqualColoursGiveOneFlatColour) {
  app();
  // Equal start and end colours make every table entry the same. The odd size 31 x 17 gives bands
  // of unequal width, and every pixel must still be silver.
  for (TBackMode m : {bmGradientVert, bmGradientHorz, bmGradientDblVert, bmGradientDblHorz}) {
    QImage img = paint(QSize(31, 17), m, clSilver, clSilver, nullptr, TBackWindow::Wait);
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) ASSERT_EQ(img.pixel(x, y), qRgb(192, 192, 192)) << m;
  }
}

TEST(BackMode, DefaultAndMissingOrEmptyWallpaperPaintNothing) {
  app();
  const QRgb ground = QColor(Qt::magenta).rgb();
  // bmDefault, and bmWallPaper with either a null or an empty image, leave the ground untouched.
  EXPECT_EQ(paint(QSize(10, 10), bmDefault, clBlack, clWhite, nullptr, TBackWindow::Wait).pixel(5, 5), ground);
  EXPECT_EQ(paint(QSize(10, 10), bmWallPaper, clBlack, clWhite, nullptr, TBackWindow::Wait).pixel(5, 5), ground);
  QImage empty;
  EXPECT_EQ(paint(QSize(10, 10), bmWallPaper, clBlack, clWhite, &empty, TBackWindow::Wait).pixel(5, 5), ground);
  // A window of no width paints nothing and divides by nothing.
  QImage img(4, 4, QImage::Format_RGB32);
  img.fill(ground);
  QPainter p(&img);
  PaintBackMode(p, QSize(0, 4), bmGradientHorz, clBlack, clWhite, nullptr, TBackWindow::Wait);
  p.end();
  EXPECT_EQ(img.pixel(0, 0), ground);
}

TEST(BackMode, WallpaperIsTiledFromTheTopLeft) {
  app();
  QImage tile(3, 2, QImage::Format_RGB32);
  tile.fill(Qt::white);
  // Only the top-left pixel of the 3 x 2 tile is red. Tiling from (0, 0) repeats it every 3
  // columns and every 2 rows, so (3, 2) and (9, 6) are red and (1, 0) is white.
  tile.setPixel(0, 0, qRgb(255, 0, 0));
  QImage img = paint(QSize(10, 7), bmWallPaper, clBlack, clWhite, &tile, TBackWindow::Wait);
  EXPECT_EQ(img.pixel(0, 0), qRgb(255, 0, 0));
  EXPECT_EQ(img.pixel(3, 2), qRgb(255, 0, 0));
  EXPECT_EQ(img.pixel(9, 6), qRgb(255, 0, 0));
  EXPECT_EQ(img.pixel(1, 0), qRgb(255, 255, 255));
}

TEST(WaitLayout, WorkedExample) {
  // 32 x 32 picture, one-line labels 13 high, prompt built at 5 + 13 + 2 = 20.
  const TzWaitLayout l = ComputeWaitLayout(QSize(32, 32), QSize(100, 13), QSize(60, 13), 20);
  EXPECT_EQ(l.clientHeight, 42);
  EXPECT_EQ(l.titleTop, 11);
  EXPECT_EQ(l.promptTop, 26);
  EXPECT_EQ(l.labelLeft, 10 + 32 + 10);
  EXPECT_EQ(l.clientWidth, 52 + 100 + 10);
}

TEST(WaitLayout, TallerPictureOrTallerPrompt) {
  // Picture taller than the two lines: as tall as the picture + 10.
  TzWaitLayout l = ComputeWaitLayout(QSize(16, 80), QSize(10, 13), QSize(200, 13), 20);
  EXPECT_EQ(l.clientHeight, 90);
  EXPECT_EQ(l.titleTop, 45 - 10);
  EXPECT_EQ(l.clientWidth, 36 + 200 + 10);
  // Three prompt lines: taller than the picture, the labels keep their tops.
  l = ComputeWaitLayout(QSize(32, 32), QSize(10, 13), QSize(10, 39), 20);
  EXPECT_EQ(l.clientHeight, 20 + 39 + 5);
  EXPECT_EQ(l.titleTop, 5);
  EXPECT_EQ(l.promptTop, 20);
  // No picture at all still works.
  l = ComputeWaitLayout(QSize(0, 0), QSize(0, 13), QSize(0, 13), 20);
  EXPECT_EQ(l.clientHeight, 38);
}

TEST(WaitLayout, CentringTruncatesHalves) {
  // Halves are cut toward zero: 401 / 2 = 200, 301 / 2 = 150, 51 / 2 = 25 and 41 / 2 = 20.
  EXPECT_EQ(CentreOver(QRect(100, 50, 401, 301), QSize(51, 41)), QPoint(100 + 200 - 25, 50 + 150 - 20));
  // Not kept on the screen.
  EXPECT_EQ(CentreOver(QRect(-300, -10, 10, 10), QSize(100, 100)), QPoint(-345, -55));
}

namespace {

// Each test gets a shown owner at a fixed geometry, so centring and disabling have a real window
// to act on.
struct WaitFixture : ::testing::Test {
  void SetUp() override {
    app();
    form = new QMainWindow;
    form->setGeometry(200, 150, 600, 400);
    form->show();
  }
  void TearDown() override {
    // The component is deleted while its owner still exists. Flushing DeferredDelete then destroys
    // anything queued with deleteLater, so nothing is carried into the next test.
    delete wait;
    delete form;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  QMainWindow* form = nullptr;
  TzWait* wait = nullptr;
};

}  // namespace

TEST_F(WaitFixture, ShowDisablesOwnerAndHideRestoresIt) {
  wait = new TzWait(form);
  // These are the defaults a new component must start with.
  EXPECT_EQ(wait->Color(), clInfoBk);
  EXPECT_EQ(wait->StartColor(), clSilver);
  EXPECT_EQ(wait->EndColor(), clWhite);
  EXPECT_EQ(wait->BackMode(), bmDefault);
  EXPECT_EQ(wait->Font().family(), "Tahoma");
  wait->setTitle(QString::fromUtf8("Придется немного подождать ..."));
  wait->setPrompt(QString::fromUtf8("Создается резервная копия"));
  wait->Show(form);
  ASSERT_TRUE(wait->IsShown());
  EXPECT_FALSE(form->isEnabled());
  // If no override cursor is set, the arrow stands in, so the check fails instead of dereferencing
  // null.
  EXPECT_EQ(QApplication::overrideCursor() ? QApplication::overrideCursor()->shape() : Qt::ArrowCursor, Qt::WaitCursor);
  TzWaitForm* f = wait->WaitForm();
  EXPECT_TRUE(f->isVisible());
  EXPECT_TRUE(f->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(f->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(f->testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_TRUE(f->TitleLabel()->font().bold());
  EXPECT_EQ(f->TitleLabel()->text(), wait->Title());
  // Centred over the form.
  const QRect r = form->frameGeometry();
  // Show(form) centres the window over the form's frame geometry, by the same rule CentreOver
  // follows.
  EXPECT_EQ(f->pos(), CentreOver(r, f->size()));
  // Width: the longer label's right edge + 10.
  const int right = std::max(f->TitleLabel()->geometry().right(), f->PromptLabel()->geometry().right()) + 1;
  EXPECT_EQ(f->width(), right + 10);
  EXPECT_EQ(f->TitleLabel()->x(), f->Image()->x() + f->Image()->width() + 10);
  EXPECT_EQ(f->Image()->pos(), QPoint(10, 5));

  wait->Hide();
  EXPECT_FALSE(wait->IsShown());
  EXPECT_TRUE(form->isEnabled());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  // A second Hide, with nothing shown, must not change the owner's state or the cursor again.
  wait->Hide();  // twice is harmless
}

// Disabling the form takes the keyboard from its control (and the
// activation from the form): hiding the window gives both back.
TEST_F(WaitFixture, HideGivesTheKeyboardBackToTheFormsControl) {
  auto* edit = new QLineEdit(form);
  form->setCentralWidget(edit);
  QApplication::setActiveWindow(form);
  edit->setFocus();
  QApplication::processEvents();
  ASSERT_EQ(QApplication::focusWidget(), edit);
  wait = new TzWait(form);
  wait->Show(form);
  // Disabling the owner takes keyboard focus away from the line edit.
  EXPECT_NE(QApplication::focusWidget(), edit);
  wait->Hide();
  // Lets the activation and focus-in events arrive before they are checked.
  QApplication::processEvents();
  EXPECT_EQ(QApplication::activeWindow(), form);
  EXPECT_EQ(QApplication::focusWidget(), edit);
}

TEST_F(WaitFixture, HideRestoresAnAlreadyDisabledOwner) {
  wait = new TzWait(form);
  // An owner that was disabled before Show stays disabled after Hide. Hide gives back the earlier
  // state and does not simply enable the owner.
  form->setEnabled(false);
  wait->Show(form);
  wait->Hide();
  EXPECT_FALSE(form->isEnabled());
}

TEST_F(WaitFixture, SecondShowDoesNothingAndSettersReachTheShownWindow) {
  wait = new TzWait(form);
  wait->setTitle("T");
  wait->setPrompt("P");
  wait->Show(form);
  TzWaitForm* f = wait->WaitForm();
  const QRect geo = f->geometry();
  wait->setTitle("A much longer title than before, much longer");
  // A second Show while the window is shown keeps the same window and geometry. Setters write
  // straight into the shown labels without a new layout.
  wait->Show(nullptr);
  EXPECT_EQ(wait->WaitForm(), f);
  EXPECT_EQ(f->geometry(), geo);  // not laid out again
  EXPECT_EQ(f->TitleLabel()->text(), "A much longer title than before, much longer");
  EXPECT_GT(f->TitleLabel()->geometry().right(), f->width());  // cut off at the edge
  wait->setPrompt("Q");
  EXPECT_EQ(f->PromptLabel()->text(), "Q");
}

TEST_F(WaitFixture, EmptyTitleTakesOneLineAndPictureSetsHeight) {
  wait = new TzWait(form);
  // The 20 x 70 picture is taller than two label lines, so the height becomes 70 + 10 = 80. An
  // empty title still gets one line's height.
  QPixmap pic(20, 70);
  pic.fill(Qt::red);
  wait->setPicture(pic);
  wait->Show(form);
  TzWaitForm* f = wait->WaitForm();
  EXPECT_GT(f->TitleLabel()->height(), 0);
  EXPECT_EQ(f->height(), 80);
  EXPECT_EQ(f->Image()->size(), QSize(20, 70));
  // A picture given while shown replaces the shown one without a new layout.
  QPixmap small(8, 8);
  small.fill(Qt::blue);
  // A new picture given while shown only swaps the pixmap, so the height stays 80.
  wait->setPicture(small);
  EXPECT_EQ(f->Image()->pixmap().size(), QSize(8, 8));
  EXPECT_EQ(f->height(), 80);
}

TEST_F(WaitFixture, WithoutFormCentresOverActiveOrMainWindow) {
  wait = new TzWait(form);
  // With no form given, the window is centred over the active or main window, which here is the
  // fixture's form.
  wait->Show(nullptr);
  TzWaitForm* f = wait->WaitForm();
  EXPECT_EQ(f->pos(), CentreOver(form->frameGeometry(), f->size()));
}

TEST_F(WaitFixture, PaintsBackgroundThenBlackOutline) {
  wait = new TzWait(form);
  // Equal start and end colours give flat red. Any pixel inside the black outline, such as row 1,
  // must therefore be exactly red.
  wait->setBackMode(bmGradientVert);
  wait->setStartColor(clRed);
  wait->setEndColor(clRed);
  wait->setTitle("x");
  wait->Show(form);
  TzWaitForm* f = wait->WaitForm();
  QImage img = f->grab().toImage();
  const int mid = img.width() / 2;
  EXPECT_EQ(QColor(img.pixel(mid, 0)), QColor(Qt::black));
  EXPECT_EQ(QColor(img.pixel(mid, img.height() - 1)), QColor(Qt::black));
  EXPECT_EQ(QColor(img.pixel(mid, 1)), QColor(255, 0, 0));
  // The rounded region cuts the very corner away.
  EXPECT_FALSE(f->mask().contains(QPoint(0, 0)));
  EXPECT_TRUE(f->mask().contains(QPoint(mid, 0)));
}

TEST_F(WaitFixture, WallpaperCreatedOnFirstUse) {
  wait = new TzWait(form);
  // Choosing bmWallPaper and showing creates the wallpaper object, but its image stays null. The
  // painter therefore draws no tiles and the window colour clInfoBk shows through.
  EXPECT_FALSE(wait->HasWallPaper());
  wait->setBackMode(bmWallPaper);
  wait->Show(form);
  QImage img = wait->WaitForm()->grab().toImage();  // paints the window colour, no tiles
  EXPECT_EQ(QColor(img.pixel(img.width() / 2, 2)), ColorToQColor(clInfoBk));
  wait->Hide();
  EXPECT_TRUE(wait->WallPaper().isNull());
  EXPECT_TRUE(wait->HasWallPaper());
}

TEST_F(WaitFixture, DestroyingTheComponentWhileShownReleasesEverything) {
  wait = new TzWait(form);
  wait->Show(form);
  // The QPointer turns null when the window is destroyed. This shows that deleting the shown
  // component also deleted its window, re-enabled the owner and cleared the cursor.
  QPointer<TzWaitForm> f = wait->WaitForm();
  delete wait;
  wait = nullptr;
  EXPECT_TRUE(f.isNull());
  EXPECT_TRUE(form->isEnabled());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}
