// The cylinder bar's model: clamping, stepping, percentage, text, extent and
// the property rules, without a display.
#include <gtest/gtest.h>

#include <climits>

#include "components/ProgressCylModel.h"

using namespace orv;

TEST(ProgressCylModel, ConstructedState) {
  ProgressCylModel m;
  EXPECT_EQ(m.ProEffect(), demoSystem);
  EXPECT_EQ(m.ShownPercent(), 0);
  EXPECT_EQ(m.shownText(), "0%");
  EXPECT_EQ(m.ShadowOffset(), 1);
  EXPECT_FALSE(m.hasInvertImage());
  EXPECT_EQ(m.Min(), 0);
  EXPECT_EQ(m.Max(), 100);
  EXPECT_EQ(m.ForeColor(), clWhite);
  EXPECT_EQ(m.BackColor(), clBtnFace);
  EXPECT_EQ(m.ShadeDepth(), 255);
  // The cylinder area is 14 rows high (18 - 4) and 142 columns wide (146 - 4). The steps are the
  // depth integer-divided by these, so 255 / 14 = 18 and 255 / 142 = 1.
  EXPECT_EQ(m.RowStep(), 18.0f);   // 255 div 14
  EXPECT_EQ(m.ColumnStep(), 1.0f);  // 255 div 142
  EXPECT_EQ(m.CylinderRect(), (CylRect{4, 4, 146, 18}));
  EXPECT_EQ(m.InnerBevelRect(), (CylRect{3, 3, 147, 19}));
  EXPECT_EQ(m.FillEnd(), 5);  // held at f + 1
  EXPECT_FALSE(m.ApplyingPreset());
}

// Equal bounds are pushed one apart. setMax(0) at Min 0 gives Max 1, and setMin(100) at Max 100
// gives Min 99, which also pushes Position from 0 up to 99. Bounds that would cross are refused.
TEST(ProgressCylModel, MinMaxAndPositionRules) {
  struct Case {
    const char* what;
    int min0, max0, pos0;
    int setMin, setMax, setPos;  // INT_MIN: not set
    int min, max, pos;
  } cases[] = {
      {"position above max", 0, 100, 0, INT_MIN, INT_MIN, 150, 0, 100, 100},
      {"position below min", 0, 100, 50, INT_MIN, INT_MIN, -5, 0, 100, 0},
      {"max equal to min is raised", 0, 100, 0, INT_MIN, 0, INT_MIN, 0, 1, 0},
      {"min equal to max is lowered", 0, 100, 0, 100, INT_MIN, INT_MIN, 99, 100, 99},
      {"min above max refused", 0, 100, 0, 200, INT_MIN, INT_MIN, 0, 100, 0},
      {"max below min refused", 10, 100, 20, INT_MIN, 5, INT_MIN, 10, 100, 20},
      {"lower max pulls position", 0, 100, 80, INT_MIN, 50, INT_MIN, 0, 50, 50},
      {"higher min pushes position", 0, 100, 10, 30, INT_MIN, INT_MIN, 30, 100, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgressCylModel m;
    m.setMax(c.max0);
    m.setMin(c.min0);
    m.setPosition(c.pos0);
    if (c.setMin != INT_MIN) m.setMin(c.setMin);
    if (c.setMax != INT_MIN) m.setMax(c.setMax);
    if (c.setPos != INT_MIN) m.setPosition(c.setPos);
    EXPECT_EQ(m.Min(), c.min);
    EXPECT_EQ(m.Max(), c.max);
    EXPECT_EQ(m.Position(), c.pos);
  }
}

// With StopAtMax, a step clamps to the range. Without it, 98 + 5 comes out as 3, which is 103
// minus the span of 100, while 0 + 1000 ends at 100.
TEST(ProgressCylModel, StepBy) {
  struct Case {
    int from, n;
    bool stopAtMax;
    int expected;
  } cases[] = {
      {98, 5, true, 100}, {98, 5, false, 3}, {5, -10, true, 0}, {10, 1, true, 11}, {0, 1000, false, 100},
  };
  for (const Case& c : cases) {
    ProgressCylModel m;
    m.StopAtMax = c.stopAtMax;
    m.setPosition(c.from);
    m.StepBy(c.n);
    EXPECT_EQ(m.Position(), c.expected) << c.from << " + " << c.n;
  }
}

// Ties round to the even integer: 1/8 = 12.5 % gives 12, 3/8 = 37.5 % gives 38, 5/8 = 62.5 % gives
// 62 and 7/8 = 87.5 % gives 88.
TEST(ProgressCylModel, PercentRoundsHalfToEven) {
  ProgressCylModel m;
  m.setMax(8);
  const int expected[] = {0, 12, 25, 38, 50, 62, 75, 88, 100};
  for (int p = 0; p <= 8; ++p) {
    m.setPosition(p);
    EXPECT_EQ(m.ShownPercent(), expected[p]) << p;
  }
  m.setPosition(3);
  EXPECT_EQ(m.shownText(), "38%");
}

// Positions 996 to 999 of 1000 round up to 100 % (996 is 99.6 %), so TextDone replaces the figure;
// 994 is 99.4 %, shown as 99 %.
TEST(ProgressCylModel, TextDoneAtHundredPercent) {
  ProgressCylModel m;
  m.setMax(1000);
  int done = 0;
  m.OnProgressDone = [&] { ++done; };
  for (int p : {996, 997, 998, 999}) {
    m.setPosition(p);
    EXPECT_EQ(m.shownText(), "Done") << p;
  }
  m.setPosition(994);
  EXPECT_EQ(m.shownText(), "99%");
  m.setPosition(999);
  // Moving from 999 to 1000 changes neither the extent nor the percentage, so there is no repaint
  // and no OnProgressDone; only the jump from 0 fires it once.
  const int repaints = m.repaintCount();
  m.setPosition(1000);
  EXPECT_EQ(m.repaintCount(), repaints);  // same extent, same percentage
  EXPECT_EQ(done, 0);
  m.setPosition(0);
  m.setPosition(1000);
  EXPECT_EQ(done, 1);

  m.setTextDone("");
  EXPECT_EQ(m.shownText(), "100%");
}

// OnProgressDone fires once per arrival at Max with a new extent. Repeating setPosition(100) does
// not fire it, a resize that changes the extent fires it again, and a resize to the same size does
// not.
TEST(ProgressCylModel, ProgressDoneOncePerChangeOfExtent) {
  ProgressCylModel m;
  int done = 0;
  m.OnProgressDone = [&] { ++done; };
  m.setPosition(100);
  m.setPosition(100);
  EXPECT_EQ(done, 1);
  m.setSize(200, 22);  // new extent at Max
  EXPECT_EQ(done, 2);
  m.setSize(200, 22);
  EXPECT_EQ(done, 2);
}

TEST(ProgressCylModel, ExtentAndFillEnd) {
  ProgressCylModel m;  // 150 x 22, f = 4
  m.setPosition(0);
  // At Min the extent is 8, twice the frame of 4, and FillEnd sits one column past the left
  // cylinder edge, at 5.
  EXPECT_EQ(m.Extent(), 8);
  EXPECT_EQ(m.FillEnd(), 5);
  m.setPosition(50);
  EXPECT_EQ(m.Extent(), 75 + 8 - 4);
  EXPECT_EQ(m.FillEnd(), 75);
  m.setPosition(100);
  EXPECT_EQ(m.Extent(), 150);
  EXPECT_EQ(m.FillEnd(), 146);

  m.setOrientation(pbVertical);
  EXPECT_EQ(m.FontOrientation(), foBottomToTop);
  m.setPosition(0);
  EXPECT_EQ(m.FillEnd(), 22 - 4);
  m.setPosition(100);
  EXPECT_EQ(m.FillEnd(), 4);
}

// Record counts in the billions: the products of width and position must
// not wrap around.
TEST(ProgressCylModel, LargeRangesDoNotOverflow) {
  // 1500 x 1,000,000,000 exceeds INT_MAX, so Extent needs a wider product. The expected value is
  // half of 1500 plus 4, with one pixel of tolerance.
  ProgressCylModel m;
  m.setSize(1500, 22);
  m.setMax(2000000000);
  m.setPosition(1000000000);
  EXPECT_EQ(m.ShownPercent(), 50);
  EXPECT_NEAR(m.Extent(), 750 + 4, 1);
  m.setPosition(2000000000);
  EXPECT_EQ(m.Extent(), 1500);
  EXPECT_EQ(m.ShownPercent(), 100);

  ProgressCylModel w;
  // The full int range spans 2^32 - 1, more than an int holds. Position 0 sits at its middle, 50
  // %, and StepBy(INT_MAX) from 0 must land exactly on INT_MAX without wrapping.
  w.setMin(INT_MIN);
  w.setMax(INT_MAX);
  w.setPosition(0);
  EXPECT_EQ(w.ShownPercent(), 50);
  EXPECT_GT(w.Extent(), 70);
  EXPECT_LT(w.Extent(), 82);
  w.StepBy(INT_MAX);
  EXPECT_EQ(w.Position(), INT_MAX);
}

TEST(ProgressCylModel, ChannelFactors) {
  ProgressCylModel m;
  for (float f : m.ForeFactors()) EXPECT_FLOAT_EQ(f, 1.0f);  // white, creation style
  m.setForeColor(clTeal);
  EXPECT_FLOAT_EQ(m.ForeFactors()[0], 0.25f);
  EXPECT_NEAR(m.ForeFactors()[1], 0.6265, 1e-4);
  EXPECT_NEAR(m.ForeFactors()[2], 0.6265, 1e-4);
}

// Zero values are refused and the old value is kept: Intensity stays 4, RangeRGB 255 and
// LightAngle -3, all from style set 2 of peGlassCyan. Neither refused writes nor equal writes
// change ProEffect.
TEST(ProgressCylModel, StyleValueRules) {
  ProgressCylModel m;
  m.setProEffect(peGlassCyan);
  m.ForeStyle().setIntensity(0.0f);
  m.ForeStyle().setRangeRGB(0);
  m.ForeStyle().setLightAngle(0.0f);
  EXPECT_EQ(m.ForeStyle().Intensity(), 4.0f);
  EXPECT_EQ(m.ForeStyle().RangeRGB(), 255);
  EXPECT_EQ(m.ForeStyle().LightAngle(), -3.0f);
  m.ForeStyle().setColorFactor(1.0f);  // equal: ignored
  EXPECT_EQ(m.ProEffect(), peGlassCyan);
  // Intensity 2 is accepted, marks the model custom, and halves channel 0's factor to (255 / 2) /
  // 255 = 0.5.
  m.ForeStyle().setIntensity(2.0f);
  EXPECT_EQ(m.ProEffect(), peCustom);
  // The factors follow the new style at once.
  EXPECT_FLOAT_EQ(m.ForeFactors()[0], float((255.0 / 2.0) / 255.0));
}

// setForeColor marks the model custom even with an equal value, setBackBorderColor with an equal
// value does not, and sysColorChange does.
TEST(ProgressCylModel, AppearanceSettersMarkCustom) {
  ProgressCylModel m;
  m.setProEffect(peGlassCyan);
  m.setForeColor(m.ForeColor());  // equal value still counts
  EXPECT_EQ(m.ProEffect(), peCustom);
  m.setProEffect(peGlassCyan);
  m.setBackBorderColor(m.BackBorderColor());  // ignored when equal
  EXPECT_EQ(m.ProEffect(), peGlassCyan);
  m.sysColorChange();
  EXPECT_EQ(m.ProEffect(), peCustom);
}

// Widths that would leave no cylinder are refused and the old value is kept: bevel 20 keeps 1, and
// border 9 keeps 2. Border 0 is accepted, and the cylinder then starts 2 pixels in, inside the two
// 1-pixel bevels.
TEST(ProgressCylModel, BevelsThatLeaveNoCylinderAreRefused) {
  ProgressCylModel m;
  m.setBevelWidth(20);
  EXPECT_EQ(m.BevelWidth(), 1);
  m.setBorderWidth(9);
  EXPECT_EQ(m.BorderWidth(), 2);
  m.setBorderWidth(0);
  EXPECT_EQ(m.BorderWidth(), 0);
  EXPECT_EQ(m.CylinderRect(), (CylRect{2, 2, 148, 20}));
}

TEST(ProgressCylModel, BevelColours) {
  ProgressCylModel m;
  // Constructed: outer lowered, inner raised, border 2.
  EXPECT_EQ(m.OuterTopColor(), clBtnShadow);
  EXPECT_EQ(m.OuterBottomColor(), clBtnHighlight);
  EXPECT_EQ(m.InnerTopColor(), clBtnHighlight);
  EXPECT_EQ(m.InnerBottomColor(), clBtnShadow);

  // BevelLight adds 64 to each channel, capped at 255, and BevelShadow subtracts 64, floored at 0.
  // So (100, 230, 20) gives (164, 255, 84) and (36, 166, 0).
  m.setBevelColor(rgbColor(100, 230, 20));
  EXPECT_EQ(m.BevelLight(), rgbColor(164, 255, 84));
  EXPECT_EQ(m.BevelShadow(), rgbColor(36, 166, 0));

  struct Case {
    TBevelCut inner, outer;
    int border;
    TColor innerTop, innerBottom, outerTop, outerBottom;
  } cases[] = {
      {bvLowered, bvLowered, 0, cl3DDkShadow, cl3DLight, clBtnShadow, clBtnHighlight},
      {bvLowered, bvLowered, 2, clBtnShadow, clBtnHighlight, clBtnShadow, clBtnHighlight},
      {bvRaised, bvRaised, 0, cl3DLight, clBtnShadow, clBtnHighlight, cl3DDkShadow},
      {bvRaised, bvRaised, 1, clBtnHighlight, clBtnShadow, clBtnHighlight, clBtnShadow},
      {bvSpace, bvSpace, 2, clBtnFace, clBtnFace, clBtnFace, clBtnFace},
  };
  // With border 0, the 3D dark shadow and 3D light colours appear on some edges; a border of 1 or
  // 2 replaces them with the plain button shadow and highlight. bvSpace paints all four edges
  // clBtnFace.
  for (const Case& c : cases) {
    ProgressCylModel b;
    b.setBorderWidth(c.border);
    b.setBevelInner(c.inner);
    b.setBevelOuter(c.outer);
    EXPECT_EQ(b.InnerTopColor(), c.innerTop) << c.inner << c.outer << c.border;
    EXPECT_EQ(b.InnerBottomColor(), c.innerBottom) << c.inner << c.outer << c.border;
    EXPECT_EQ(b.OuterTopColor(), c.outerTop) << c.inner << c.outer << c.border;
    EXPECT_EQ(b.OuterBottomColor(), c.outerBottom) << c.inner << c.outer << c.border;
  }
}

// An invert image is needed only while feInvert and ShowText both hold. ShadowOffset is -1 for the
// top-left shadow, 0 with no shadow, and 1 for the bottom-right shadow of the constructed model.
TEST(ProgressCylModel, InvertImageFollowsTextAndEffect) {
  ProgressCylModel m;
  m.setFontEffect(feInvert);
  EXPECT_TRUE(m.hasInvertImage());
  m.setShowText(false);
  EXPECT_FALSE(m.hasInvertImage());
  m.setShowText(true);
  EXPECT_TRUE(m.hasInvertImage());
  m.setFontEffect(feShadowTopLeft);
  EXPECT_FALSE(m.hasInvertImage());
  EXPECT_EQ(m.ShadowOffset(), -1);
  m.setFontEffect(feNone);
  EXPECT_EQ(m.ShadowOffset(), 0);
}

// A step of 1 out of 100000 keeps 0 % and the same extent. Setting Text and TextDone to the values
// already in use shows nothing new. Only a new suffix costs one repaint.
TEST(ProgressCylModel, RepaintOnlyWhenSomethingShowsDifferently) {
  ProgressCylModel m;
  m.setMax(100000);
  int before = m.repaintCount();
  m.StepBy(1);  // 0 % and the same extent
  EXPECT_EQ(m.repaintCount(), before);
  m.setText("%");
  m.setTextDone("Done");
  EXPECT_EQ(m.repaintCount(), before);
  m.setText(" шт.");
  EXPECT_EQ(m.repaintCount(), before + 1);
}

// Depth rises by 51 per level, with ceFlat at 1 rather than 0. RowStep is the depth
// integer-divided by 14 rows, so ceFlat gives 0 and ceUltraLow gives 3.
TEST(ProgressCylModel, CylinderEffectDepths) {
  const std::pair<TCylinderEffect, int> cases[] = {{ceFlat, 1},   {ceUltraLow, 51}, {ceLow, 102},
                                                   {ceMedium, 153}, {ceHigh, 204},  {ceMaximum, 255}};
  for (auto [effect, depth] : cases) {
    ProgressCylModel m;
    m.setCylinderEffect(effect);
    EXPECT_EQ(m.ShadeDepth(), depth);
    EXPECT_EQ(m.RowStep(), float(depth / 14));
  }
}
