// Pixels of the cylinder bar's off-screen image.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include "components/ProgressCylModel.h"

using namespace orv;

// Font lookup caches its configuration for the life of the process; the
// leak checker of the sanitizer build is told so.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

QGuiApplication* app() {
  static int argc = 1;
  static char name[] = "test";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* a = new QGuiApplication(argc, argv);
  return a;
}

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Rgb& c) { return os << c.r << ',' << c.g << ',' << c.b; }

Rgb at(const ProgressCylModel& m, int x, int y) {
  const QRgb p = m.offscreenImage().pixel(x, y);
  return {qRed(p), qGreen(p), qBlue(p)};
}

Rgb rgbOf(TColor c) {
  const TColor v = colorToRgb(c);
  return {colorRed(v), colorGreen(v), colorBlue(v)};
}

// peGlassCyan on the stored dialog bar: 150 x 22, bevel 1, border 2.
void glassCyan(ProgressCylModel& m, int position, bool text = false) {
  m.setProEffect(peGlassCyan);
  m.setShowText(text);
  m.setPosition(position);
  m.Paint();
}

}  // namespace

TEST(ProgressCylPaint, GlassCyanRows) {
  app();
  ProgressCylModel m;
  glassCyan(m, 50);  // FillEnd 75
  ASSERT_EQ(m.FillEnd(), 75);
  const int filled = 40, line = 75, empty = 110;
  // Row 8 is the highlight row (distance 0).
  EXPECT_EQ(at(m, filled, 8), (Rgb{63, 159, 159}));
  EXPECT_EQ(at(m, line, 8), (Rgb{255, 255, 63}));
  EXPECT_EQ(at(m, empty, 8), (Rgb{207, 207, 207}));
  EXPECT_EQ(at(m, empty, 5), (Rgb{251, 251, 251}));
  EXPECT_EQ(at(m, empty, 11), (Rgb{251, 251, 251}));
  for (int y = 12; y <= 16; ++y) EXPECT_EQ(at(m, empty, y), (Rgb{255, 255, 255})) << y;
  // Filled part on row 16: distance 8, 144 + 255 = 399.
  EXPECT_EQ(at(m, filled, 16), (Rgb{99, 249, 249}));
  // Row 4 and row 17 carry the one-pixel frame of the cylinder area.
  EXPECT_EQ(at(m, filled, 4), (Rgb{0, 0, 0}));
  EXPECT_EQ(at(m, filled, 17), (Rgb{0, 0, 0}));
  EXPECT_EQ(at(m, 4, 10), (Rgb{0, 0, 0}));
  EXPECT_EQ(at(m, 145, 10), (Rgb{0, 0, 0}));
}

TEST(ProgressCylPaint, FramesAndBevels) {
  app();
  ProgressCylModel m;
  glassCyan(m, 0);
  const Rgb face = rgbOf(clBtnFace), light = rgbOf(clBtnHighlight), shadow = rgbOf(clBtnShadow);
  // Outer bevel, lowered: shadow on top and left, light on bottom and right.
  EXPECT_EQ(at(m, 50, 0), shadow);
  EXPECT_EQ(at(m, 0, 10), shadow);
  EXPECT_EQ(at(m, 50, 21), light);
  EXPECT_EQ(at(m, 149, 10), light);
  EXPECT_EQ(at(m, 149, 0), light);  // top-right corner takes the second colour
  EXPECT_EQ(at(m, 0, 21), light);   // so does bottom-left
  // The border band keeps Color.
  EXPECT_EQ(at(m, 50, 1), face);
  EXPECT_EQ(at(m, 2, 10), face);
  // Inner bevel, raised.
  EXPECT_EQ(at(m, 50, 3), light);
  EXPECT_EQ(at(m, 50, 18), shadow);
  EXPECT_EQ(at(m, 146, 10), shadow);
  // At Min only the end line shows at the left end, column 5.
  EXPECT_EQ(at(m, 5, 8), (Rgb{255, 255, 63}));
  EXPECT_EQ(at(m, 6, 8), (Rgb{207, 207, 207}));
}

TEST(ProgressCylPaint, FlatCylinderHasOneColourPerPart) {
  app();
  ProgressCylModel m;
  glassCyan(m, 50);
  m.setCylinderEffect(ceFlat);
  m.Paint();
  EXPECT_EQ(m.RowStep(), 0.0f);
  for (int y = 5; y <= 16; ++y) {
    EXPECT_EQ(at(m, 40, y), (Rgb{63, 159, 159})) << y;
    EXPECT_EQ(at(m, 110, y), (Rgb{207, 207, 207})) << y;
  }
}

TEST(ProgressCylPaint, VerticalBarFillsFromTheBottom) {
  app();
  ProgressCylModel m;
  m.setSize(22, 150);
  m.setOrientation(pbVertical);
  glassCyan(m, 100);
  // Everything visible is filled; the end line hides under the frame on row 4.
  const Rgb filledRow10 = at(m, 10, 10);
  for (int y = 5; y <= 144; ++y) EXPECT_EQ(at(m, 10, y), filledRow10) << y;
  EXPECT_EQ(at(m, 10, 4), (Rgb{0, 0, 0}));
  // Column 8 is the highlight column: k = -4 + (x - 4) = 0.
  EXPECT_EQ(at(m, 8, 50), (Rgb{63, 159, 159}));

  m.setPosition(50);
  m.Paint();
  EXPECT_EQ(at(m, 8, 30), (Rgb{207, 207, 207}));   // empty part on top
  EXPECT_EQ(at(m, 8, 120), (Rgb{63, 159, 159}));   // filled part below
}

TEST(ProgressCylPaint, NothingWhenTheCylinderAreaIsEmpty) {
  app();
  ProgressCylModel m;
  glassCyan(m, 50);
  const QImage before = m.offscreenImage();
  m.setSize(150, 8);
  m.Paint();
  EXPECT_EQ(m.offscreenImage(), before);
  m.setSize(0, 0);
  m.Paint();
  EXPECT_EQ(m.offscreenImage(), before);
}

TEST(ProgressCylPaint, NoTextWhenShowTextIsOff) {
  app();
  for (TFontEffect fe : {feNone, feInvert, feShadowTopLeft, feShadowBottomRight}) {
    ProgressCylModel plain, other;
    glassCyan(plain, 40);
    glassCyan(other, 40);
    other.setFontEffect(fe);
    other.Paint();
    EXPECT_EQ(plain.offscreenImage(), other.offscreenImage()) << fe;
  }
}

TEST(ProgressCylPaint, PlainTextInFontColour) {
  app();
  ProgressCylModel bare, text;
  glassCyan(bare, 40);
  glassCyan(text, 40, true);
  int black = 0, changed = 0;
  for (int y = 0; y < 22; ++y)
    for (int x = 0; x < 150; ++x) {
      if (at(text, x, y) != at(bare, x, y)) {
        ++changed;
        EXPECT_EQ(at(text, x, y), (Rgb{0, 0, 0}));
      }
      if (x > 20 && x < 130 && y > 4 && y < 17 && at(text, x, y) == Rgb{0, 0, 0}) ++black;
    }
  EXPECT_GT(changed, 10);
  EXPECT_GT(black, 10);
}

TEST(ProgressCylPaint, ShadowLiesOnePixelBelowRight) {
  app();
  ProgressCylModel plain, shadowed;
  glassCyan(plain, 40, true);
  glassCyan(shadowed, 40, true);
  shadowed.setFontShadowColor(clRed);
  shadowed.setFontEffect(feShadowBottomRight);
  shadowed.Paint();
  int red = 0;
  for (int y = 1; y < 22; ++y)
    for (int x = 1; x < 150; ++x)
      if (at(shadowed, x, y) == Rgb{255, 0, 0}) {
        ++red;
        EXPECT_EQ(at(plain, x - 1, y - 1), (Rgb{0, 0, 0})) << x << "," << y;
      }
  EXPECT_GT(red, 5);
}

TEST(ProgressCylPaint, InvertedTextComplementsEveryChannel) {
  app();
  ProgressCylModel bare, inv;
  glassCyan(bare, 50);
  glassCyan(inv, 50, true);
  inv.setFontEffect(feInvert);
  inv.Paint();
  int inverted = 0;
  for (int y = 0; y < 22; ++y)
    for (int x = 0; x < 150; ++x) {
      const Rgb a = at(bare, x, y), b = at(inv, x, y);
      if (a == b) continue;
      ++inverted;
      EXPECT_EQ(b, (Rgb{255 - a.r, 255 - a.g, 255 - a.b})) << x << "," << y;
    }
  EXPECT_GT(inverted, 10);
}

TEST(ProgressCylPaint, TextWiderThanTheControlIsClipped) {
  app();
  ProgressCylModel m;
  m.setSize(30, 22);
  m.setText(QString(40, QChar('W')));
  m.Paint();
  EXPECT_EQ(m.offscreenImage().size(), QSize(30, 22));
  for (TFontOrientation fo : {foTopToBottom, foBottomToTop}) {
    m.setFontOrientation(fo);
    m.Paint();
  }
  m.setFontEffect(feInvert);
  m.Paint();
  SUCCEED();
}
