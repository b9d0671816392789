// Every effect preset of the cylinder bar, checked against its published values.
#include <gtest/gtest.h>

#include "components/ProgressCylModel.h"

using namespace orv;

namespace {

// One expected TPCColorStyle state, in the field order of the comment below; expectStyle compares
// the seven fields one by one with the style's getters.
struct Set {
  int irgb;
  float i, ifac;
  int range, crgb;
  float cfac, angle;
};
// IntensityRGB, Intensity, IntensityFactor, RangeRGB, ColorRGB, ColorFactor, LightAngle
const Set S[13] = {
    {},
    {255, 4, -1, 255, 255, -1, -3},
    {255, 4, -1, 255, 255, 1, -3},
    {255, 3, -0.8f, 255, 200, 1, -3},
    {-100, 4, -1.7f, -100, -100, -1, -1.5f},
    {-100, 4, -1.7f, -100, -100, -1, -1.6f},
    {255, 2, -1, 153, 0, 1, -3},
    {-50, 8, -1.5f, -150, -80, -1, -1.5f},
    {255, 4, -1.5f, 153, 0, 1, -3},
    {200, 4, -0.5f, 200, 200, -1.2f, -3},
    {255, 4, -1.5f, 153, 0, 1, -3.2f},
    {-100, 4, -1.5f, -80, -100, -1, -1.5f},
    {-100, 4, -1.5f, -80, -100, -1.5f, -1.5f},
};

// Font shadow colour set before each preset is applied. A row that expects KEPT checks that the
// preset leaves the shadow colour untouched, and any other row expects it overwritten.
constexpr TColor KEPT = 0x12345678;
TColor c(int r, int g, int b) { return rgbColor(r, g, b); }

// Expected model state after one preset. backSet and foreSet index S for the expected BackStyle
// and ForeStyle, and several presets share one set; all the metal colours, for example, use set 4
// for both.
struct Row {
  const char* name;
  TProEffect effect;
  TCylinderEffect cyl;
  TFontEffect fe;
  TColor shadow, fore, back, line;
  int backSet, foreSet;
};

// Rows with feNone, and the feInvert rows other than demoSunken, expect KEPT as the shadow colour,
// so those presets must not write it.
const Row kRows[] = {
    {"demoSystem", demoSystem, ceMaximum, feShadowBottomRight, clBtnFace, clBtnFace, clWhite, clHighlight, 1, 1},
    {"demoMetal", demoMetal, ceMaximum, feShadowBottomRight, clWhite, c(127, 212, 255), clWhite, clBlack, 5, 5},
    {"demoSunken", demoSunken, ceMaximum, feInvert, clBlack, clWhite, clMaroon, clRed, 6, 1},
    {"peGlassRed", peGlassRed, ceMaximum, feNone, KEPT, c(204, 0, 0), clGray, clWhite, 2, 3},
    {"peGlassOrange", peGlassOrange, ceMaximum, feNone, KEPT, c(255, 128, 0), clSilver, clMaroon, 2, 2},
    {"peGlassYellow", peGlassYellow, ceMaximum, feNone, KEPT, c(206, 206, 0), clSilver, clBlack, 2, 3},
    {"peGlassGreen", peGlassGreen, ceMaximum, feNone, KEPT, c(0, 128, 0), clGray, clWhite, 2, 2},
    {"peGlassCyan", peGlassCyan, ceMaximum, feNone, KEPT, c(0, 128, 128), c(192, 192, 192), c(255, 255, 0), 2, 2},
    {"peGlassBlue", peGlassBlue, ceMaximum, feNone, KEPT, 14117632, clGray, clWhite, 2, 3},
    {"peGlassViolet", peGlassViolet, ceMaximum, feNone, KEPT, c(102, 102, 179), clSilver, clBlack, 2, 2},
    {"peGlassPurple", peGlassPurple, ceMaximum, feNone, KEPT, c(128, 0, 128), clGray, clWhite, 2, 2},
    {"peSystem1", peSystem1, ceMaximum, feShadowBottomRight, clBtnFace, clBtnFace, clWindow, clHighlight, 1, 1},
    {"peSystem2", peSystem2, ceMaximum, feShadowBottomRight, clBtnFace, clBtnFace, clWindow, clHighlight, 4, 7},
    {"peSystem3", peSystem3, ceMaximum, feShadowBottomRight, clBtnFace, clBtnShadow, clBtnFace, clWindow, 1, 1},
    {"peSystem4", peSystem4, ceMaximum, feShadowBottomRight, clBtnFace, clBtnShadow, clBtnFace, clWindow, 4, 4},
    {"peSystem5", peSystem5, ceMaximum, feInvert, KEPT, clWindow, clHighlight, clHighlight, 6, 1},
    {"peSystem6", peSystem6, ceMaximum, feInvert, KEPT, clWindow, clHighlight, clHighlight, 8, 4},
    {"peSystem7", peSystem7, ceMaximum, feInvert, KEPT, clHighlight, clBtnShadow, clWindow, 6, 9},
    {"peSystem8", peSystem8, ceMaximum, feInvert, KEPT, clHighlight, clBtnShadow, clBtnFace, 10, 11},
    {"peUpLoad1", peUpLoad1, ceHigh, feInvert, KEPT, c(185, 0, 0), clWindow, clBlack, 1, 6},
    {"peUpLoad2", peUpLoad2, ceHigh, feInvert, KEPT, clBtnShadow, clBtnFace, clBlack, 12, 10},
    {"peMetalRed", peMetalRed, ceMaximum, feShadowBottomRight, clBtnFace, c(255, 0, 0), clWhite, clBlack, 4, 4},
    {"peMetalOrange", peMetalOrange, ceMaximum, feShadowBottomRight, clBtnFace, c(255, 150, 0), clWhite, clBlack, 4, 4},
    {"peMetalYellow", peMetalYellow, ceMaximum, feShadowBottomRight, clBtnFace, c(255, 255, 0), clWhite, clBlack, 4, 4},
    {"peMetalCyan", peMetalCyan, ceMaximum, feShadowBottomRight, clBtnFace, c(0, 255, 255), clWhite, clBlack, 4, 4},
    {"peMetalGreen", peMetalGreen, ceMaximum, feShadowBottomRight, clBtnFace, c(0, 255, 64), clWhite, clBlack, 4, 4},
    {"peMetalLightBlue", peMetalLightBlue, ceMaximum, feShadowBottomRight, clBtnFace, c(127, 212, 255), clWhite, clBlack, 4, 4},
    {"peMetalBlue", peMetalBlue, ceMaximum, feShadowBottomRight, clBtnFace, c(0, 155, 230), clWhite, clBlack, 4, 4},
    {"peMetalViolet", peMetalViolet, ceMaximum, feShadowBottomRight, clBtnFace, c(155, 155, 206), clWhite, clBlack, 4, 4},
    {"peMetalDarkGray", peMetalDarkGray, ceMaximum, feShadowBottomRight, clBtnFace, c(137, 139, 152), clWhite, clBlack, 4, 4},
    {"peMetalGold", peMetalGold, ceMaximum, feShadowBottomRight, clBtnFace, c(255, 204, 129), clWhite, clBlack, 4, 4},
    {"peStdRed", peStdRed, ceMaximum, feInvert, KEPT, c(204, 0, 0), c(102, 0, 0), clWhite, 6, 1},
    {"peStdYellow", peStdYellow, ceMaximum, feInvert, KEPT, c(255, 255, 0), c(153, 153, 0), clWhite, 6, 1},
    {"peStdGreen", peStdGreen, ceMaximum, feInvert, KEPT, c(0, 255, 51), c(0, 128, 64), clWhite, 6, 1},
    {"peStdBlue", peStdBlue, ceMaximum, feInvert, KEPT, c(0, 107, 215), c(29, 48, 99), clWhite, 6, 1},
};

// Floats are compared with EXPECT_EQ, so each style value must equal the table value exactly, such
// as -0.8f for the IntensityFactor of set 3.
void expectStyle(const TPCColorStyle& st, const Set& s) {
  EXPECT_EQ(st.IntensityRGB(), s.irgb);
  EXPECT_EQ(st.Intensity(), s.i);
  EXPECT_EQ(st.IntensityFactor(), s.ifac);
  EXPECT_EQ(st.RangeRGB(), s.range);
  EXPECT_EQ(st.ColorRGB(), s.crgb);
  EXPECT_EQ(st.ColorFactor(), s.cfac);
  EXPECT_EQ(st.LightAngle(), s.angle);
}

}  // namespace

TEST(ProgressCylPresets, EveryPresetSetsItsValues) {
  // The build fails when a row is added or removed without changing 35, the count of presets the
  // loop claims to cover.
  static_assert(sizeof(kRows) / sizeof(kRows[0]) == 35);
  for (const Row& r : kRows) {
    // Each failure message carries the preset name, so a bad row can be identified inside the
    // loop.
    SCOPED_TRACE(r.name);
    ProgressCylModel m;
    // A look that differs from every preset, so each value must really be set.
    m.setFontShadowColor(KEPT);
    m.setCylinderEffect(ceLow);
    m.setFontColor(clRed);
    m.setBackBorderColor(clRed);
    m.setColor(clRed);
    m.setBevelColor(clRed);
    // ColorRGB 7 appears in no entry of S, so both style checks fail if a preset does not write
    // ColorRGB.
    m.BackStyle().setColorRGB(7);
    m.ForeStyle().setColorRGB(7);
    m.setVisible(false);

    m.setProEffect(r.effect);
    EXPECT_EQ(m.ProEffect(), r.effect);
    EXPECT_EQ(m.CylinderEffect(), r.cyl);
    EXPECT_EQ(m.FontEffect(), r.fe);
    EXPECT_EQ(m.FontShadowColor(), r.shadow);
    EXPECT_EQ(m.ForeColor(), r.fore);
    EXPECT_EQ(m.BackColor(), r.back);
    EXPECT_EQ(m.ForeLineColor(), r.line);
    // These five values are the same after every preset, whatever the row says: font colour and
    // back border black, Color and BevelColor clBtnFace, and Visible true.
    EXPECT_EQ(m.Font().color, clBlack);
    EXPECT_EQ(m.BackBorderColor(), clBlack);
    EXPECT_EQ(m.Color(), clBtnFace);
    EXPECT_EQ(m.BevelColor(), clBtnFace);
    EXPECT_TRUE(m.Visible());
    // ApplyingPreset must read false once setProEffect returns, so no preset may leave the model
    // in that state.
    EXPECT_FALSE(m.ApplyingPreset());
    {
      SCOPED_TRACE("BackStyle");
      expectStyle(m.BackStyle(), S[r.backSet]);
    }
    {
      SCOPED_TRACE("ForeStyle");
      expectStyle(m.ForeStyle(), S[r.foreSet]);
    }
    // The factors follow the preset's own colours and styles.
    ProgressCylModel probe;
    // A fresh model receives only the preset's fore style and fore colour. If its factors equal
    // the preset's, the preset's factors were computed from those two final values and not left
    // over from earlier ones.
    probe.ForeStyle().assign(m.ForeStyle());
    probe.setForeColor(r.fore);
    EXPECT_EQ(m.ForeFactors(), probe.ForeFactors());
  }
}

TEST(ProgressCylPresets, DemoPresetsSetBevelsAndText) {
  // The expected bevels and ShowText for each demo preset; BorderWidth is expected to be 2 for all
  // three.
  struct Case {
    TProEffect e;
    TBevelCut outer, inner;
    bool text;
  } cases[] = {{demoSystem, bvLowered, bvRaised, true},
               {demoMetal, bvNone, bvLowered, false},
               {demoSunken, bvNone, bvRaised, true}};
  for (const Case& c : cases) {
    ProgressCylModel m;
    // The starting values differ from every expected one (border 1, both bevels bvSpace, ShowText
    // the opposite of the expected value), so each assertion sees a value the preset wrote.
    m.setBorderWidth(1);
    m.setBevelOuter(bvSpace);
    m.setBevelInner(bvSpace);
    m.setShowText(!c.text);
    m.setProEffect(c.e);
    EXPECT_EQ(m.BevelOuter(), c.outer) << c.e;
    EXPECT_EQ(m.BevelInner(), c.inner) << c.e;
    EXPECT_EQ(m.BorderWidth(), 2) << c.e;
    EXPECT_EQ(m.ShowText(), c.text) << c.e;
  }
  // Other presets leave bevels, border and text alone.
  ProgressCylModel m;
  m.setBorderWidth(1);
  m.setBevelOuter(bvSpace);
  m.setShowText(false);
  m.setProEffect(peMetalGold);
  EXPECT_EQ(m.BorderWidth(), 1);
  EXPECT_EQ(m.BevelOuter(), bvSpace);
  EXPECT_FALSE(m.ShowText());
}

TEST(ProgressCylPresets, CustomChangesOnlyTheProperty) {
  ProgressCylModel m;
  m.setProEffect(peGlassCyan);
  m.setVisible(false);
  // peCustom writes nothing. ForeColor keeps the teal set by peGlassCyan, and Visible stays false
  // even though every real preset sets it true.
  m.setProEffect(peCustom);
  EXPECT_EQ(m.ProEffect(), peCustom);
  EXPECT_EQ(m.ForeColor(), clTeal);
  EXPECT_FALSE(m.Visible());
  EXPECT_FALSE(m.ApplyingPreset());
  // A later change of one value keeps peCustom.
  m.setForeColor(clRed);
  EXPECT_EQ(m.ProEffect(), peCustom);
}

TEST(ProgressCylPresets, SamePresetAppliesAgain) {
  ProgressCylModel m;
  // Changing one style value and one colour switches ProEffect to peCustom; the ASSERT confirms
  // this before the preset is applied again.
  m.setProEffect(peGlassBlue);
  m.ForeStyle().setIntensity(9);
  m.setBackColor(clRed);
  ASSERT_EQ(m.ProEffect(), peCustom);
  // Applying peGlassBlue again restores its values: fore style set 3 has Intensity 3, and the
  // preset's back colour is clGray.
  m.setProEffect(peGlassBlue);
  EXPECT_EQ(m.ProEffect(), peGlassBlue);
  EXPECT_EQ(m.ForeStyle().Intensity(), 3.0f);
  EXPECT_EQ(m.BackColor(), clGray);
  // A third call, made while the preset is already active, still leaves ProEffect at peGlassBlue.
  m.setProEffect(peGlassBlue);
  EXPECT_EQ(m.ProEffect(), peGlassBlue);
}

TEST(ProgressCylPresets, OutOfRangeValueIsTreatedAsCustom) {
  ProgressCylModel m;
  m.setProEffect(peGlassCyan);
  // 99 lies outside the preset list. Like peCustom, it leaves ForeColor at the teal of peGlassCyan
  // and does not leave ApplyingPreset raised.
  m.setProEffect(TProEffect(99));
  EXPECT_EQ(m.ForeColor(), clTeal);
  EXPECT_FALSE(m.ApplyingPreset());
}
