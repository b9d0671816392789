/*
 * Declares the model behind the cylinder bar, plus the enums, small structs and preset rows it
 * uses. Each ProgressCylModel owns two TPCColorStyle objects that point back at it. Through the
 * friend declaration, a changed style value calls the model's private markCustom and
 * ReapplyColors, so style edits recolour the bar at once. Two flags order the work: constructed_
 * holds back refresh and setSize until the constructor ends, and applyingPreset_ keeps ProEffect
 * from becoming peCustom while the constructor or setProEffect runs. The widget connects through
 * onRefresh and onVisibleChanged and reads the finished offscreenImage.
 */
#pragma once
// The cylinder progress bar without its widget: every property rule, the
// position arithmetic, the presets and the composition of the picture into
// an off-screen image. The widget (ProgressCyl.h) only forwards size, mouse
// and paint events, so all of this runs and is tested without a display.
#include <QImage>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "components/ProgressCylColor.h"

namespace orv {

// peCustom is what markCustom stores after a hand-made change. It has no preset row, so
// setProEffect with it applies nothing.
enum TProEffect {
  demoSystem, demoMetal, demoSunken, peCustom,
  peGlassRed, peGlassOrange, peGlassYellow, peGlassGreen, peGlassCyan, peGlassBlue, peGlassViolet,
  peGlassPurple,
  peSystem1, peSystem2, peSystem3, peSystem4, peSystem5, peSystem6, peSystem7, peSystem8,
  peUpLoad1, peUpLoad2,
  peMetalRed, peMetalOrange, peMetalYellow, peMetalCyan, peMetalGreen, peMetalLightBlue,
  peMetalBlue, peMetalViolet, peMetalDarkGray, peMetalGold,
  peStdRed, peStdYellow, peStdGreen, peStdBlue
};
// setCylinderEffect turns these into shade depths 1, 51, 102, 153, 204 and 255.
enum TCylinderEffect { ceFlat, ceUltraLow, ceLow, ceMedium, ceHigh, ceMaximum };
// feInvert makes the model keep a second image the size of the off-screen one; the two shadow
// effects set a text offset of -1 and +1.
enum TFontEffect { feNone, feInvert, feShadowTopLeft, feShadowBottomRight };
enum TFontOrientation { foLeftToRight, foTopToBottom, foBottomToTop };
enum TProgressBarOrientation { pbHorizontal, pbVertical };
// bvSpace paints the cut in the control Color; bvNone leaves the cut colours as they were last
// computed.
enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };

struct CylRect {
  // right and bottom are coordinates, not sizes: an inset of 4 in a 150x22 control gives {4, 4,
  // 146, 18}.
  int left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const CylRect&) const = default;
};

struct CylFont {
  QString name = QStringLiteral("Arial");
  int height = -12;  // negative: character height in pixels, as stored with the forms
  bool bold = true;
  bool italic = false;
  bool underline = false;
  bool strikeOut = false;
  TColor color = clBlack;
};

class ProgressCylModel;

// Seven shading parameters; the bar owns two of them.
class TPCColorStyle {
 public:
  // A style with no bar only stores values; the model passes itself so that every change reaches
  // it.
  explicit TPCColorStyle(ProgressCylModel* bar = nullptr) : bar_(bar) {}

  int IntensityRGB() const { return intensityRGB_; }
  float Intensity() const { return intensity_; }
  float IntensityFactor() const { return intensityFactor_; }
  int RangeRGB() const { return rangeRGB_; }
  int ColorRGB() const { return colorRGB_; }
  float ColorFactor() const { return colorFactor_; }
  float LightAngle() const { return lightAngle_; }

  // Each setter ignores a value equal to the current one; setIntensity, setRangeRGB and
  // setLightAngle also ignore zero.
  void setIntensityRGB(int v);
  void setIntensity(float v);
  void setIntensityFactor(float v);
  void setRangeRGB(int v);
  void setColorRGB(int v);
  void setColorFactor(float v);
  void setLightAngle(float v);

  // Copies the seven values through the setters, in declaration order.
  void assign(const TPCColorStyle& other);

 private:
  void changed();

  // Not owned: it points to the model that owns this style.
  ProgressCylModel* bar_;
  // These defaults match row 1 of the preset table.
  int intensityRGB_ = 255;
  float intensity_ = 4.0f;
  float intensityFactor_ = -1.0f;
  int rangeRGB_ = 255;
  int colorRGB_ = 255;
  float colorFactor_ = -1.0f;
  float lightAngle_ = -3.0f;
};

class ProgressCylModel {
 public:
  ProgressCylModel();
  ~ProgressCylModel();
  ProgressCylModel(const ProgressCylModel&) = delete;
  ProgressCylModel& operator=(const ProgressCylModel&) = delete;

  // --- published properties -------------------------------------------------
  TColor BackBorderColor() const { return backBorderColor_; }
  void setBackBorderColor(TColor c);
  TColor BackColor() const { return backColor_; }
  void setBackColor(TColor c);
  TPCColorStyle& BackStyle() { return *backStyle_; }
  const TPCColorStyle& BackStyle() const { return *backStyle_; }
  // Copies values into the owned style through assign rather than replacing it, so the style keeps
  // its bar pointer. The constructor creates both styles, so the getters can dereference them.
  void setBackStyle(const TPCColorStyle& s) { backStyle_->assign(s); }
  TColor BevelColor() const { return bevelColor_; }
  void setBevelColor(TColor c);
  TBevelCut BevelInner() const { return bevelInner_; }
  void setBevelInner(TBevelCut v);
  TBevelCut BevelOuter() const { return bevelOuter_; }
  void setBevelOuter(TBevelCut v);
  int BevelWidth() const { return bevelWidth_; }
  void setBevelWidth(int v);
  int BorderWidth() const { return borderWidth_; }
  void setBorderWidth(int v);
  TCylinderEffect CylinderEffect() const { return cylinderEffect_; }
  void setCylinderEffect(TCylinderEffect v);
  TFontEffect FontEffect() const { return fontEffect_; }
  void setFontEffect(TFontEffect v);
  TFontOrientation FontOrientation() const { return fontOrientation_; }
  void setFontOrientation(TFontOrientation v);
  TColor FontShadowColor() const { return fontShadowColor_; }
  void setFontShadowColor(TColor c);
  TColor ForeColor() const { return foreColor_; }
  void setForeColor(TColor c);
  TColor ForeLineColor() const { return foreLineColor_; }
  void setForeLineColor(TColor c);
  TPCColorStyle& ForeStyle() { return *foreStyle_; }
  const TPCColorStyle& ForeStyle() const { return *foreStyle_; }
  void setForeStyle(const TPCColorStyle& s) { foreStyle_->assign(s); }
  int Max() const { return max_; }
  void setMax(int v);
  int Min() const { return min_; }
  void setMin(int v);
  TProgressBarOrientation Orientation() const { return orientation_; }
  void setOrientation(TProgressBarOrientation v);
  int Position() const { return position_; }
  // Clamped to Min..Max; it repaints only if the drawn extent or percent changes.
  void setPosition(int v) { positionUpdate(v); }
  TProEffect ProEffect() const { return proEffect_; }
  // A preset effect overwrites colours, font effect, cylinder depth and both styles; peCustom only
  // records the value.
  void setProEffect(TProEffect v);
  bool ShowText() const { return showText_; }
  void setShowText(bool v);
  QString Text() const { return text_; }
  void setText(const QString& v);
  QString TextDone() const { return textDone_; }
  void setTextDone(const QString& v);
  int Step() const { return step_; }
  void setStep(int v) { if (v != step_) step_ = v; }
  // When true, StepBy stops at Max; when false, it wraps past Max by subtracting Max.
  bool StopAtMax = true;
  // Called from positionUpdate when a change lands the position on Max.
  std::function<void()> OnProgressDone;
  std::function<void()> OnMouseEnter;
  std::function<void()> OnMouseLeave;

  // Inherited control properties the bar reads.
  TColor Color() const { return color_; }
  void setColor(TColor c);
  const CylFont& Font() const { return font_; }
  void setFont(const CylFont& f);
  void setFontColor(TColor c);
  bool Visible() const { return visible_; }
  // A hidden model still counts refresh requests but does not call onRefresh.
  void setVisible(bool v);
  int Width() const { return width_; }
  int Height() const { return height_; }
  // The platform reports a new size (the control's Resize).
  void setSize(int width, int height);

  // --- operations -----------------------------------------------------------
  void StepBy(int n);
  // The text drawn on the bar.
  QString shownText() const;
  // Composes the whole control into OffscreenImage (nothing while the
  // cylinder area is empty).
  void Paint();
  void mouseEnter();
  void mouseLeave();
  // The system colours changed.
  void sysColorChange() { ReapplyColors(); }

  // --- internal state, readable for the widget and for checks --------------
  const QImage& offscreenImage() const { return offscreen_; }
  // True while an inverted-text image is allocated, which UpdateTextEffect does for feInvert when
  // text is shown.
  bool hasInvertImage() const { return invert_ != nullptr; }
  int ShownPercent() const { return shownPercent_; }
  int Extent() const { return extent_; }
  int FillEnd() const { return fillEnd_; }
  // 1 / (Max - Min) as a float: 0.01 for the default range 0..100.
  float PositionScale() const { return positionScale_; }
  int ShadeDepth() const { return shadeDepth_; }
  // The shade depth divided, as integers, by the cylinder area's inner height for rows or inner
  // width for columns.
  float RowStep() const { return rowStep_; }
  float ColumnStep() const { return columnStep_; }
  std::array<float, 3> ForeFactors() const { return foreFactors_; }
  std::array<float, 3> LineFactors() const { return lineFactors_; }
  std::array<float, 3> BackFactors() const { return backFactors_; }
  TColor InnerTopColor() const { return innerTopColor_; }
  TColor InnerBottomColor() const { return innerBottomColor_; }
  TColor OuterTopColor() const { return outerTopColor_; }
  TColor OuterBottomColor() const { return outerBottomColor_; }
  TColor BevelLight() const { return bevelLight_; }
  TColor BevelShadow() const { return bevelShadow_; }
  int ShadowOffset() const { return shadowOffset_; }
  // True during construction and setProEffect.
  bool ApplyingPreset() const { return applyingPreset_; }
  CylRect OuterRect() const { return outerRect_; }
  CylRect InnerBevelRect() const { return innerBevelRect_; }
  CylRect CylinderRect() const { return cylinderRect_; }
  // How often the bar asked for a repaint; a step that changes nothing on
  // the screen must not add to it.
  int repaintCount() const { return repaintCount_; }

  // Hooks for the widget: an immediate repaint and a change of visibility.
  std::function<void()> onRefresh;
  // The widget shows or hides itself from this, but only when it has a parent.
  std::function<void(bool)> onVisibleChanged;

  // Example: r + 64 with r = 220 gives 255, and r - 64 with r = 30 gives 0.
  static int ClampByte(std::int64_t v) { return v > 255 ? 255 : (v < 0 ? 0 : int(v)); }

 private:
  // TPCColorStyle::changed calls markCustom and ReapplyColors.
  friend class TPCColorStyle;
  void markCustom();
  void refresh();
  void positionUpdate(std::int64_t v);
  bool CalcRects();
  void UpdateGeometry();
  void UpdateBevelColors();
  void UpdateTextEffect(bool wasShowing, bool wasInverted);
  void ReapplyColors();
  std::array<float, 3> factorsFor(TColor c, const TPCColorStyle& s) const;
  std::uint32_t shade(const TPCColorStyle& s, std::int64_t k, float step,
                      const std::array<float, 3>& f) const;
  void PaintHorizontal();
  void PaintVertical();
  void PaintFrames();
  void frame3D(CylRect r, TColor top, TColor bottom, int width);
  void PaintText();
  void PaintInvertedText();

  std::unique_ptr<TPCColorStyle> foreStyle_, backStyle_;
  TColor backBorderColor_ = clBlack, backColor_ = 0, bevelColor_ = 0, fontShadowColor_ = 0;
  TColor foreColor_ = 0, foreLineColor_ = 0, color_ = 0;
  TBevelCut bevelInner_ = bvNone, bevelOuter_ = bvNone;
  int bevelWidth_ = 0, borderWidth_ = 0;
  TCylinderEffect cylinderEffect_ = ceFlat;
  TFontEffect fontEffect_ = feNone;
  TFontOrientation fontOrientation_ = foLeftToRight;
  // Once the model is constructed, the setters keep min_ below max_, and each positionUpdate
  // leaves position_ between them.
  int max_ = 0, min_ = 0, position_ = 0, step_ = 0;
  TProgressBarOrientation orientation_ = pbHorizontal;
  TProEffect proEffect_ = demoSystem;
  bool showText_ = false;
  QString text_, textDone_;
  CylFont font_;
  bool visible_ = true;
  int width_ = 150, height_ = 22;

  QImage offscreen_;
  std::unique_ptr<QImage> invert_;
  // Starts true so that the constructor's setters do not mark the bar custom.
  bool applyingPreset_ = true;
  // Gates refresh and setSize until the constructor's last step.
  bool constructed_ = false;
  CylRect outerRect_, innerBevelRect_, cylinderRect_;
  // Stays 0 until setMin or setMax first stores a value.
  float positionScale_ = 0.0f;
  // lastExtent_ and lastPercent_ hold the values from the last position change that was accepted;
  // positionUpdate compares against them to skip repaints.
  int shownPercent_ = 0, extent_ = 0, fillEnd_ = 0, lastExtent_ = 0, lastPercent_ = 0;
  int shadeDepth_ = 0;
  float rowStep_ = 0.0f, columnStep_ = 0.0f;
  std::array<float, 3> foreFactors_{}, lineFactors_{}, backFactors_{};
  // Derived by setBevelColor; UpdateBevelColors maps them onto the four cut colours.
  TColor bevelLight_ = 0, bevelShadow_ = 0, bevel3DLight_ = 0, bevel3DDark_ = 0;
  TColor innerTopColor_ = 0, innerBottomColor_ = 0, outerTopColor_ = 0, outerBottomColor_ = 0;
  int shadowOffset_ = 0;
  int repaintCount_ = 0;
};

// One row of preset data, exposed so the table can be checked as data.
struct CylStyleSet {
  int intensityRGB;
  float intensity, intensityFactor;
  int rangeRGB, colorRGB;
  float colorFactor, lightAngle;
};
struct CylPreset {
  TProEffect effect;
  TCylinderEffect cylinder;
  TFontEffect fontEffect;
  bool setsShadow;
  // shadow is applied only when setsShadow is true.
  TColor shadow, fore, back, line;
  int backSet, foreSet;  // 1-based style set numbers
};
const CylStyleSet& cylStyleSet(int number);      // 1..12
const CylPreset* cylPreset(TProEffect effect);   // nullptr for peCustom

}  // namespace orv
