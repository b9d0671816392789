#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>

#include "components/BackMode.h"

namespace {

QApplication& app() {
  static int argc = 1;
  static char name[] = "test_zwait";
  static char* argv[] = {name, nullptr};
  static QApplication* a = new QApplication(argc, argv);
  return *a;
}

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
  EXPECT_EQ(t[1], qRgb(2, 99, 200));    // 2.55 -> 2, 99.0 -> 99
  EXPECT_EQ(t[50], qRgb(127, 50, 200));  // 127.5 -> 127
  EXPECT_EQ(t[99], qRgb(252, 1, 200));   // 252.45 -> 252, 1.0 -> 1: EndColor never reached
}

TEST(BackMode, SystemColourConstantTakenByItsLowBytes) {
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
  for (const auto& c : cases) EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.want) << c.a << "*" << c.b << "/" << c.c;
}

TEST(BackMode, BandsCoverTheAxisWithoutGaps) {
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
  EXPECT_EQ(GradientEntryForBand(0, true), 1);
  EXPECT_EQ(GradientEntryForBand(49, true), 99);
  EXPECT_EQ(GradientEntryForBand(50, true), 98);
  EXPECT_EQ(GradientEntryForBand(99, true), 0);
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
  QImage pd = paint(size, bmGradientDblHorz, s, e, nullptr, TBackWindow::Progress);
  EXPECT_EQ(pd.pixel(0, 0), t[1]);
  EXPECT_EQ(pd.pixel(0, 99), t[0]);
  EXPECT_EQ(pd.pixel(0, 49), t[99]);
}

TEST(BackMode, EqualColoursGiveOneFlatColour) {
  app();
  for (TBackMode m : {bmGradientVert, bmGradientHorz, bmGradientDblVert, bmGradientDblHorz}) {
    QImage img = paint(QSize(31, 17), m, clSilver, clSilver, nullptr, TBackWindow::Wait);
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) ASSERT_EQ(img.pixel(x, y), qRgb(192, 192, 192)) << m;
  }
}

TEST(BackMode, DefaultAndMissingOrEmptyWallpaperPaintNothing) {
  app();
  const QRgb ground = QColor(Qt::magenta).rgb();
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
  tile.setPixel(0, 0, qRgb(255, 0, 0));
  QImage img = paint(QSize(10, 7), bmWallPaper, clBlack, clWhite, &tile, TBackWindow::Wait);
  EXPECT_EQ(img.pixel(0, 0), qRgb(255, 0, 0));
  EXPECT_EQ(img.pixel(3, 2), qRgb(255, 0, 0));
  EXPECT_EQ(img.pixel(9, 6), qRgb(255, 0, 0));
  EXPECT_EQ(img.pixel(1, 0), qRgb(255, 255, 255));
}
