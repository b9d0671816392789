/*
 * Implements the cylinder bar's model: colour resolution, the two shading styles, every property
 * setter, the position arithmetic and the preset tables. Most setters follow one chain. They store
 * the value and call markCustom, so a hand-made change turns ProEffect into peCustom. They
 * recompute dependent state (shading factors, bevel colours, rectangles, fill extent) and end in
 * refresh, which counts the request and calls onRefresh only after construction and while the bar
 * is visible. Geometry changes finish in positionUpdate, so extent and percent follow size, bevels
 * and range. Presets hide the bar and set applyingPreset_ while they call the same setters.
 */
#include "components/ProgressCylModel.h"

#include <cmath>
#include <limits>

namespace orv {

// Three cases by high byte. 0 means plain RGB, returned unchanged. 0xFF means a system colour,
// looked up below by its low byte. Any other high byte is dropped and the low 24 bits are kept.
// Example: clHighlight is 0xFF00000D, so entry 13 is returned; an index of 31 or more yields 0,
// which is black.
TColor colorToRgb(TColor c) {
  if ((c & 0xFF000000u) == 0) return c;
  if ((c & 0xFF000000u) != 0xFF000000u) return c & 0x00FFFFFFu;
  // The classic desktop scheme, indexed by system colour number.
  static const TColor scheme[31] = {
      rgbColor(212, 208, 200),  // 0 scroll bar
      rgbColor(58, 110, 165),   // 1 background
      rgbColor(10, 36, 106),    // 2 active caption
      rgbColor(128, 128, 128),  // 3 inactive caption
      rgbColor(212, 208, 200),  // 4 menu
      rgbColor(255, 255, 255),  // 5 window
      rgbColor(0, 0, 0),        // 6 window frame
      rgbColor(0, 0, 0),        // 7 menu text
      rgbColor(0, 0, 0),        // 8 window text
      rgbColor(255, 255, 255),  // 9 caption text
      rgbColor(212, 208, 200),  // 10 active border
      rgbColor(212, 208, 200),  // 11 inactive border
      rgbColor(128, 128, 128),  // 12 app workspace
      rgbColor(10, 36, 106),    // 13 highlight
      rgbColor(255, 255, 255),  // 14 highlight text
      rgbColor(212, 208, 200),  // 15 button face
      rgbColor(128, 128, 128),  // 16 button shadow
      rgbColor(128, 128, 128),  // 17 grey text
      rgbColor(0, 0, 0),        // 18 button text
      rgbColor(212, 208, 200),  // 19 inactive caption text
      rgbColor(255, 255, 255),  // 20 button highlight
      rgbColor(64, 64, 64),     // 21 3D dark shadow
      rgbColor(212, 208, 200),  // 22 3D light
      rgbColor(0, 0, 0),        // 23 info text
      rgbColor(255, 255, 225),  // 24 info background
      rgbColor(181, 181, 181),  // 25
      rgbColor(0, 0, 128),      // 26 hot light
      rgbColor(166, 202, 240),  // 27 gradient active caption
      rgbColor(192, 192, 192),  // 28 gradient inactive caption
      rgbColor(49, 106, 197),   // 29 menu highlight
      rgbColor(236, 233, 216),  // 30 menu bar
  };
  // Only the low byte selects the entry; bits 8 to 23 of a system colour are ignored.
  unsigned idx = c & 0xFFu;
  return idx < 31 ? scheme[idx] : 0;
}

// ---------------------------------------------------------------------------
// Shading styles

void TPCColorStyle::changed() {
  // A style built without a bar only stores values. Otherwise each change recolours the bar:
  // ReapplyColors re-runs the colour setters, and they recompute the shading factors from the new
  // style values.
  if (!bar_) return;
  bar_->markCustom();
  bar_->ReapplyColors();
}

void TPCColorStyle::setIntensityRGB(int v) {
  if (v == intensityRGB_) return;
  intensityRGB_ = v;
  changed();
}
// Zero is refused because Intensity is a divisor in factorsFor.
void TPCColorStyle::setIntensity(float v) {
  if (v == intensity_ || v == 0.0f) return;
  intensity_ = v;
  changed();
}
void TPCColorStyle::setIntensityFactor(float v) {
  if (v == intensityFactor_) return;
  intensityFactor_ = v;
  changed();
}
// Zero is refused because RangeRGB is the final divisor in factorsFor.
void TPCColorStyle::setRangeRGB(int v) {
  if (v == rangeRGB_ || v == 0) return;
  rangeRGB_ = v;
  changed();
}
void TPCColorStyle::setColorRGB(int v) {
  if (v == colorRGB_) return;
  colorRGB_ = v;
  changed();
}
void TPCColorStyle::setColorFactor(float v) {
  if (v == colorFactor_) return;
  colorFactor_ = v;
  changed();
}
// Zero is refused here as well; the previous angle stays.
void TPCColorStyle::setLightAngle(float v) {
  if (v == lightAngle_ || v == 0.0f) return;
  lightAngle_ = v;
  changed();
}
// Each setter skips an equal value, and a zero Intensity, RangeRGB or LightAngle in other is not
// copied. Every value that does change triggers its own recolour of the bar.
void TPCColorStyle::assign(const TPCColorStyle& o) {
  setIntensityRGB(o.intensityRGB_);
  setIntensity(o.intensity_);
  setIntensityFactor(o.intensityFactor_);
  setRangeRGB(o.rangeRGB_);
  setColorRGB(o.colorRGB_);
  setColorFactor(o.colorFactor_);
  setLightAngle(o.lightAngle_);
}

// ---------------------------------------------------------------------------
// Construction

ProgressCylModel::ProgressCylModel() {
  // While constructed_ is false, refresh does not call the widget and setSize does not reallocate.
  // applyingPreset_ true keeps markCustom from turning the default ProEffect into peCustom while
  // the defaults are set.
  constructed_ = false;
  applyingPreset_ = true;
  width_ = 150;
  height_ = 22;
  offscreen_ = QImage(width_, height_, QImage::Format_RGB32);
  font_ = CylFont{};
  setText(QStringLiteral("%"));
  setTextDone(QStringLiteral("Done"));
  // The font effect comes before setShowText. With text still hidden, UpdateTextEffect changes
  // nothing here; the later setShowText(true) rebuilds the effect and sets the shadow offset to 1.
  setFontEffect(feShadowBottomRight);
  setFontShadowColor(clBtnFace);
  setFontOrientation(foLeftToRight);
  setShowText(true);
  setOrientation(pbHorizontal);
  // min_ is already 0, so setMin returns at once. setMax(100) then gives the range 0..100 and a
  // PositionScale of 0.01.
  setMin(0);
  setMax(100);
  setStep(1);
  StopAtMax = true;
  // Both styles must exist before the colour setters below, which compute factors only when the
  // matching style is present.
  foreStyle_ = std::make_unique<TPCColorStyle>(this);
  backStyle_ = std::make_unique<TPCColorStyle>(this);
  // Bevels and border widths are set while the size is still 150x22, so each CalcRects check
  // passes.
  setBevelOuter(bvLowered);
  setBorderWidth(2);
  setBevelWidth(1);
  setBevelInner(bvRaised);
  setBackColor(clBtnFace);
  setBackBorderColor(clBlack);
  setForeLineColor(clHighlight);
  setForeColor(clWhite);
  setColor(clBtnFace);
  setBevelColor(clBtnFace);
  setCylinderEffect(ceMaximum);
  lastExtent_ = 0;
  // Computes the first extent and percent; lastExtent_ was zeroed so that the comparison sees a
  // change.
  positionUpdate(0);
  constructed_ = true;
  applyingPreset_ = false;
}

ProgressCylModel::~ProgressCylModel() {
  onRefresh = nullptr;
  onVisibleChanged = nullptr;
  invert_.reset();
}

// While the constructor or a preset runs, applyingPreset_ keeps ProEffect as it is. Otherwise each
// setter that calls this makes ProEffect peCustom.
void ProgressCylModel::markCustom() {
  if (!applyingPreset_) proEffect_ = peCustom;
}

void ProgressCylModel::refresh() {
  // The count rises even when nothing is drawn, during construction or while hidden, so
  // repaintCount measures requests, not paints.
  ++repaintCount_;
  if (!constructed_ || !visible_) return;
  if (onRefresh) onRefresh();
}

// ---------------------------------------------------------------------------
// Simple properties

void ProgressCylModel::setBackBorderColor(TColor c) {
  if (c == backBorderColor_) return;
  backBorderColor_ = c;
  markCustom();
  refresh();
}

void ProgressCylModel::setFontShadowColor(TColor c) {
  if (c == fontShadowColor_) return;
  fontShadowColor_ = c;
  markCustom();
  refresh();
}

// Per channel: ((v * IntensityFactor + IntensityRGB) / Intensity + v) / RangeRGB, computed in
// double and narrowed to float. With the default style (255, 4, -1, 255), a channel of 255 gives
// ((-255 + 255) / 4 + 255) / 255 = 1.0. A channel of 0 gives (255 / 4) / 255 = 0.25.
std::array<float, 3> ProgressCylModel::factorsFor(TColor c, const TPCColorStyle& s) const {
  const TColor rgb = colorToRgb(c);
  const int ch[3] = {colorRed(rgb), colorGreen(rgb), colorBlue(rgb)};
  std::array<float, 3> out{};
  for (int i = 0; i < 3; ++i) {
    const double v = ch[i];
    out[i] = float(((v * double(s.IntensityFactor()) + double(s.IntensityRGB())) / double(s.Intensity()) + v) /
                   double(s.RangeRGB()));
  }
  return out;
}

void ProgressCylModel::setBackColor(TColor c) {
  // There is no equality check, because ReapplyColors calls this with the current colour to
  // recompute the factors after a style or system colour change.
  backColor_ = c;
  if (backStyle_) backFactors_ = factorsFor(c, *backStyle_);
  markCustom();
  refresh();
}

void ProgressCylModel::setForeColor(TColor c) {
  foreColor_ = c;
  if (foreStyle_) foreFactors_ = factorsFor(c, *foreStyle_);
  markCustom();
  refresh();
}

void ProgressCylModel::setForeLineColor(TColor c) {
  foreLineColor_ = c;
  // The line colour is shaded with the fore style, not a style of its own.
  if (foreStyle_) lineFactors_ = factorsFor(c, *foreStyle_);
  markCustom();
  refresh();
}

void ProgressCylModel::setBevelColor(TColor c) {
  bevelColor_ = c;
  // The button-face colour keeps the four system bevel colours, so they follow the scheme in
  // colorToRgb. Any other colour gets a lighter and a darker shade, each 64 steps away and
  // clamped: (100, 200, 250) gives light (164, 255, 255) and shadow (36, 136, 186).
  if (c == clBtnFace) {
    bevelLight_ = clBtnHighlight;
    bevelShadow_ = clBtnShadow;
    bevel3DLight_ = cl3DLight;
    bevel3DDark_ = cl3DDkShadow;
  } else {
    const TColor rgb = colorToRgb(c);
    const int r = colorRed(rgb), g = colorGreen(rgb), b = colorBlue(rgb);
    bevelLight_ = rgbColor(ClampByte(r + 64), ClampByte(g + 64), ClampByte(b + 64));
    bevelShadow_ = rgbColor(ClampByte(r - 64), ClampByte(g - 64), ClampByte(b - 64));
    bevel3DLight_ = bevelLight_;
    bevel3DDark_ = bevelShadow_;
  }
  markCustom();
  UpdateBevelColors();
  refresh();
}

void ProgressCylModel::setBevelInner(TBevelCut v) {
  if (v == bevelInner_) return;
  const TBevelCut old = bevelInner_;
  bevelInner_ = v;
  // The new cut is kept only if CalcRects still leaves a non-empty bevel ring and cylinder area;
  // otherwise the old value returns. Either way, UpdateBevelColors ends in UpdateGeometry, which
  // recomputes the rectangles from the value kept.
  if (!CalcRects()) bevelInner_ = old;
  UpdateBevelColors();
  refresh();
}

void ProgressCylModel::setBevelOuter(TBevelCut v) {
  if (v == bevelOuter_) return;
  const TBevelCut old = bevelOuter_;
  bevelOuter_ = v;
  if (!CalcRects()) bevelOuter_ = old;
  UpdateBevelColors();
  refresh();
}

void ProgressCylModel::setBevelWidth(int v) {
  // Widths below 1 are refused, and a width that leaves no cylinder area is rolled back as in
  // setBevelInner.
  if (v == bevelWidth_ || v < 1) return;
  const int old = bevelWidth_;
  bevelWidth_ = v;
  if (!CalcRects()) bevelWidth_ = old;
  UpdateBevelColors();
  refresh();
}

void ProgressCylModel::setBorderWidth(int v) {
  // Unlike the bevel, a border of 0 is allowed.
  if (v == borderWidth_ || v < 0) return;
  const int old = borderWidth_;
  borderWidth_ = v;
  if (!CalcRects()) borderWidth_ = old;
  UpdateBevelColors();
  refresh();
}

void ProgressCylModel::setCylinderEffect(TCylinderEffect v) {
  if (v == cylinderEffect_) return;
  // Depth rises by 51 per level: 1, 51, 102, 153, 204, and 255 for ceMaximum or any other value.
  // UpdateGeometry divides it by the inner height and width to get the row and column steps.
  switch (v) {
    case ceFlat: shadeDepth_ = 1; break;
    case ceUltraLow: shadeDepth_ = 51; break;
    case ceLow: shadeDepth_ = 102; break;
    case ceMedium: shadeDepth_ = 153; break;
    case ceHigh: shadeDepth_ = 204; break;
    default: shadeDepth_ = 255; break;
  }
  cylinderEffect_ = v;
  markCustom();
  UpdateGeometry();
  refresh();
}

void ProgressCylModel::setFontEffect(TFontEffect v) {
  if (v == fontEffect_) return;
  // The old inversion flag lets UpdateTextEffect drop the inverted image; UpdateTextEffect also
  // issues the refresh.
  const bool wasInverted = fontEffect_ == feInvert;
  fontEffect_ = v;
  markCustom();
  UpdateTextEffect(showText_, wasInverted);
}

void ProgressCylModel::setFontOrientation(TFontOrientation v) {
  if (v == fontOrientation_) return;
  fontOrientation_ = v;
  UpdateTextEffect(showText_, fontEffect_ == feInvert);
  refresh();
}

void ProgressCylModel::setOrientation(TProgressBarOrientation v) {
  if (v == orientation_) return;
  orientation_ = v;
  // The text direction is set straight from the bar's direction, bypassing setFontOrientation, so
  // the text effect is not rebuilt here.
  fontOrientation_ = v == pbHorizontal ? foLeftToRight : foBottomToTop;
  UpdateGeometry();
  refresh();
}

void ProgressCylModel::setShowText(bool v) {
  if (v == showText_) return;
  // UpdateTextEffect gets the previous state so it can release an inverted image that was showing.
  const bool was = showText_;
  showText_ = v;
  UpdateTextEffect(was, fontEffect_ == feInvert);
  refresh();
}

void ProgressCylModel::setText(const QString& v) {
  if (v == text_) return;
  text_ = v;
  refresh();
}

void ProgressCylModel::setTextDone(const QString& v) {
  if (v == textDone_) return;
  textDone_ = v;
  refresh();
}

void ProgressCylModel::setColor(TColor c) {
  if (c == color_) return;
  color_ = c;
  refresh();
}

void ProgressCylModel::setFont(const CylFont& f) {
  font_ = f;
  refresh();
}

void ProgressCylModel::setFontColor(TColor c) {
  if (c == font_.color) return;
  font_.color = c;
  refresh();
}

void ProgressCylModel::setVisible(bool v) {
  // The model only records the flag and tells the widget. While visible_ is false, refresh does
  // not reach onRefresh.
  if (v == visible_) return;
  visible_ = v;
  if (onVisibleChanged) onVisibleChanged(v);
}

void ProgressCylModel::setSize(int width, int height) {
  // The size is stored even when it is rejected. Only a size with room for the cylinder
  // reallocates the images and reflows; before construction ends, nothing more happens.
  width_ = width;
  height_ = height;
  if (!constructed_ || !CalcRects()) return;
  offscreen_ = QImage(width_, height_, QImage::Format_RGB32);
  // An inverted-text image must match the off-screen image's size.
  if (invert_) *invert_ = QImage(width_, height_, QImage::Format_RGB32);
  UpdateGeometry();
  refresh();
}

// ---------------------------------------------------------------------------
// Position arithmetic. Products are formed in 64 bits: a dialog sets Max to
// the record count, and Width x e overflows 32 bits on large tables.

void ProgressCylModel::positionUpdate(std::int64_t v) {
  // Clamp first. The 64-bit argument lets StepBy pass sums beyond the int range.
  if (v > max_) v = max_;
  else if (v < min_) v = min_;
  position_ = int(v);
  const std::int64_t e = std::int64_t(position_) - min_;
  const std::int64_t range = std::int64_t(max_) - min_;
  // The percent is rounded to the nearest integer; an empty range gives 0.
  shownPercent_ = range > 0 ? int(std::nearbyint(double(e) / double(range) * 100.0)) : 0;
  // f is the inset of the cylinder area on each side.
  const int f = borderWidth_ + 2 * bevelWidth_;
  const std::int64_t len = orientation_ == pbHorizontal ? width_ : height_;
  const double scale = double(positionScale_);
  // Worked example: width 150, border 2 and bevel 1 give f = 4; with range 0..100 and position 50,
  // e = 50 and scale = 0.01. Then full = 75, rim = round(8 * 50 * 0.01) = 4 and extent = 75 + 8 -
  // 4 = 79. At position 0 the extent is 8, and at 100 it is 150.
  const std::int64_t full = std::int64_t(std::nearbyint(double(len * e) * scale));
  const std::int64_t rim = std::int64_t(std::nearbyint(double(std::int64_t(2) * f * e) * scale));
  extent_ = int(full + 2 * f - rim);
  if (orientation_ == pbHorizontal) {
    // A horizontal fill ends f short of the extent and never before f + 1. In the example above it
    // ends at 75; at position 0 it ends at 5 instead of 4.
    fillEnd_ = extent_ - f;
    if (fillEnd_ < f + 1) fillEnd_ = f + 1;
  } else {
    // A vertical fill grows from the bottom. This is its top edge: height - f at Min, rising to f
    // at Max.
    fillEnd_ = (height_ - f) - (extent_ - 2 * f);
  }
  // A step that moves neither the drawn extent nor the shown percent returns here, so it causes no
  // repaint and no OnProgressDone.
  if (extent_ == lastExtent_ && shownPercent_ == lastPercent_) return;
  lastExtent_ = extent_;
  lastPercent_ = shownPercent_;
  // Done fires only on a change that lands on Max, so further steps held at Max do not call it
  // again.
  if (position_ == max_ && OnProgressDone) OnProgressDone();
  refresh();
}

void ProgressCylModel::StepBy(int n) {
  std::int64_t p = std::int64_t(position_) + n;
  // Past Max the position either stops there or, when StopAtMax is false, wraps by subtracting
  // Max. Example: Max 100, position 98 and n 5 give 103, then 3. Going below Min is left to the
  // clamp in positionUpdate.
  if (p > max_) p = StopAtMax ? max_ : p - max_;
  positionUpdate(p);
}

void ProgressCylModel::setMin(int v) {
  if (v == min_) return;
  // A Min equal to Max is moved one below it so the range stays at least 1; at the int minimum
  // that is impossible and the call is ignored. Example: with Max 100, setMin(100) stores 99 and a
  // scale of 1.0.
  if (v == max_) {
    if (v == std::numeric_limits<int>::min()) return;
    --v;
  }
  // A Min above Max is not stored, yet the geometry is still recomputed.
  if (v < max_) {
    min_ = v;
    positionScale_ = float(1.0 / double(std::int64_t(max_) - min_));
    if (position_ < min_) position_ = min_;
  }
  // UpdateGeometry ends in positionUpdate, which refreshes only if the extent or percent moved.
  UpdateGeometry();
}

void ProgressCylModel::setMax(int v) {
  if (v == max_) return;
  // This mirrors setMin: a Max equal to Min becomes one above it, unless that would overflow.
  if (v == min_) {
    if (v == std::numeric_limits<int>::max()) return;
    ++v;
  }
  if (v > min_) {
    max_ = v;
    positionScale_ = float(1.0 / double(std::int64_t(max_) - min_));
    if (position_ > max_) position_ = max_;
  }
  UpdateGeometry();
}

QString ProgressCylModel::shownText() const {
  // The done text needs the rounded percent at 100, so it can appear just before Max. With range
  // 0..1000, position 996 rounds 99.6 up to 100.
  if (!textDone_.isEmpty() && shownPercent_ == 100) return textDone_;
  return QString::number(shownPercent_) + text_;
}

// ---------------------------------------------------------------------------
// Geometry and bevels

bool ProgressCylModel::CalcRects() {
  // False means there is no room. The first check is the area inside the border and one bevel; the
  // second is the cylinder area inside the border and two bevels. Rectangles set before a false
  // return keep their new values. For 150x22 with border 2 and bevel 1, the cylinder is {4, 4,
  // 146, 18}.
  if (width_ < 1 || height_ < 1) return false;
  outerRect_ = {0, 0, width_, height_};
  const int a = borderWidth_ + bevelWidth_;
  innerBevelRect_ = {a, a, width_ - a, height_ - a};
  if (height_ - 2 * a < 1 || width_ - 2 * a < 1) return false;
  const int f = borderWidth_ + 2 * bevelWidth_;
  cylinderRect_ = {f, f, width_ - f, height_ - f};
  return height_ - 2 * f >= 1 && width_ - 2 * f >= 1;
}

void ProgressCylModel::UpdateGeometry() {
  // Gives the same rectangles as CalcRects but with no room check; the shade steps change only
  // while the cylinder area is non-empty.
  outerRect_ = {0, 0, width_, height_};
  const int a = borderWidth_ + bevelWidth_;
  innerBevelRect_ = {a, a, width_ - a, height_ - a};
  const int f = borderWidth_ + 2 * bevelWidth_;
  cylinderRect_ = {f, f, width_ - f, height_ - f};
  const int ih = height_ - 2 * f, iw = width_ - 2 * f;
  if (ih > 0 && iw > 0) {
    // The division is done on ints before the cast. A depth of 255 over an inner height of 14
    // gives 18; over an inner width of 142 it gives 1.
    rowStep_ = float(shadeDepth_ / ih);
    columnStep_ = float(shadeDepth_ / iw);
  }
  positionUpdate(position_);
}

void ProgressCylModel::UpdateBevelColors() {
  switch (bevelInner_) {
    case bvSpace:
      // bvSpace draws the cut in the control colour.
      innerTopColor_ = innerBottomColor_ = color_;
      break;
    case bvLowered: {
      // Two lowered cuts with no border between them use the 3D dark and light pair for the inner
      // cut. The raised cases below do the same with 3D light and 3D dark. bvNone leaves the
      // previous colours in place.
      const bool deep = bevelOuter_ == bvLowered && borderWidth_ == 0;
      innerTopColor_ = deep ? bevel3DDark_ : bevelShadow_;
      innerBottomColor_ = deep ? bevel3DLight_ : bevelLight_;
      break;
    }
    case bvRaised:
      innerTopColor_ = (bevelOuter_ == bvRaised && borderWidth_ == 0) ? bevel3DLight_ : bevelLight_;
      innerBottomColor_ = bevelShadow_;
      break;
    case bvNone:
      break;
  }
  switch (bevelOuter_) {
    case bvSpace:
      outerTopColor_ = outerBottomColor_ = color_;
      break;
    case bvLowered:
      outerTopColor_ = bevelShadow_;
      outerBottomColor_ = bevelLight_;
      break;
    case bvRaised:
      outerTopColor_ = bevelLight_;
      outerBottomColor_ = (bevelInner_ == bvRaised && borderWidth_ == 0) ? bevel3DDark_ : bevelShadow_;
      break;
    case bvNone:
      break;
  }
  // Colour changes end here in a full geometry and position update.
  UpdateGeometry();
}

void ProgressCylModel::UpdateTextEffect(bool wasShowing, bool wasInverted) {
  // build ends up true on every path, so while text is shown the effect is always rebuilt. The
  // result is either an inverted-text image sized like the off-screen image, or a shadow offset of
  // -1, +1 or 0. An old inverted image is released first only when text was showing.
  bool build = !wasShowing;
  if (wasShowing) {
    if (wasInverted) invert_.reset();
    build = true;
  }
  if (build && showText_) {
    if (fontEffect_ == feInvert) {
      invert_ = std::make_unique<QImage>(offscreen_.width(), offscreen_.height(), QImage::Format_RGB32);
    } else {
      invert_.reset();
      shadowOffset_ = fontEffect_ == feShadowTopLeft ? -1 : (fontEffect_ == feShadowBottomRight ? 1 : 0);
    }
  }
  refresh();
}

void ProgressCylModel::ReapplyColors() {
  // Re-running each setter with its own value recomputes shading factors and bevel shades from the
  // current styles and colorToRgb. The fore, line, back and bevel setters call markCustom, so
  // outside a preset this also sets ProEffect to peCustom.
  setForeColor(foreColor_);
  setForeLineColor(foreLineColor_);
  setFontShadowColor(fontShadowColor_);
  setBackColor(backColor_);
  setBackBorderColor(backBorderColor_);
  setBevelColor(bevelColor_);
}

void ProgressCylModel::mouseEnter() {
  // The widget calls the hooks itself and repaints through update; this path composes the image
  // directly.
  if (OnMouseEnter) OnMouseEnter();
  Paint();
}

void ProgressCylModel::mouseLeave() {
  if (OnMouseLeave) OnMouseLeave();
  Paint();
}

// ---------------------------------------------------------------------------
// Presets

namespace {

// Twelve shading rows, with fields in CylStyleSet order; presets refer to them by 1-based number.
const CylStyleSet kSets[12] = {
    {255, 4.0f, -1.0f, 255, 255, -1.0f, -3.0f},      // S1
    {255, 4.0f, -1.0f, 255, 255, 1.0f, -3.0f},       // S2
    {255, 3.0f, -0.8f, 255, 200, 1.0f, -3.0f},       // S3
    {-100, 4.0f, -1.7f, -100, -100, -1.0f, -1.5f},   // S4
    {-100, 4.0f, -1.7f, -100, -100, -1.0f, -1.6f},   // S5
    {255, 2.0f, -1.0f, 153, 0, 1.0f, -3.0f},         // S6
    {-50, 8.0f, -1.5f, -150, -80, -1.0f, -1.5f},     // S7
    {255, 4.0f, -1.5f, 153, 0, 1.0f, -3.0f},         // S8
    {200, 4.0f, -0.5f, 200, 200, -1.2f, -3.0f},      // S9
    {255, 4.0f, -1.5f, 153, 0, 1.0f, -3.2f},         // S10
    {-100, 4.0f, -1.5f, -80, -100, -1.0f, -1.5f},    // S11
    {-100, 4.0f, -1.5f, -80, -100, -1.5f, -1.5f},    // S12
};

// K only fills the shadow column of presets whose setsShadow is false, and setProEffect never
// reads it there.
constexpr TColor K = 0;  // shadow colour not assigned ("kept")
constexpr TCylinderEffect M = ceMaximum;
// The columns are effect, cylinder, font effect, setsShadow, shadow, fore, back, line, back set
// and fore set. cylPreset searches linearly, so the first row for an effect wins; peCustom has no
// row.
const CylPreset kPresets[] = {
    {demoSystem, M, feShadowBottomRight, true, clBtnFace, clBtnFace, clWhite, clHighlight, 1, 1},
    {demoMetal, M, feShadowBottomRight, true, clWhite, rgbColor(127, 212, 255), clWhite, clBlack, 5, 5},
    {demoSunken, M, feInvert, true, clBlack, clWhite, clMaroon, clRed, 6, 1},
    {peGlassRed, M, feNone, false, K, rgbColor(204, 0, 0), clGray, clWhite, 2, 3},
    {peGlassOrange, M, feNone, false, K, rgbColor(255, 128, 0), clSilver, clMaroon, 2, 2},
    {peGlassYellow, M, feNone, false, K, rgbColor(206, 206, 0), clSilver, clBlack, 2, 3},
    {peGlassGreen, M, feNone, false, K, clGreen, clGray, clWhite, 2, 2},
    {peGlassCyan, M, feNone, false, K, clTeal, clSilver, clYellow, 2, 2},
    {peGlassBlue, M, feNone, false, K, rgbColor(0, 107, 215), clGray, clWhite, 2, 3},
    {peGlassViolet, M, feNone, false, K, rgbColor(102, 102, 179), clSilver, clBlack, 2, 2},
    {peGlassPurple, M, feNone, false, K, clPurple, clGray, clWhite, 2, 2},
    {peSystem1, M, feShadowBottomRight, true, clBtnFace, clBtnFace, clWindow, clHighlight, 1, 1},
    {peSystem2, M, feShadowBottomRight, true, clBtnFace, clBtnFace, clWindow, clHighlight, 4, 7},
    {peSystem3, M, feShadowBottomRight, true, clBtnFace, clBtnShadow, clBtnFace, clWindow, 1, 1},
    {peSystem4, M, feShadowBottomRight, true, clBtnFace, clBtnShadow, clBtnFace, clWindow, 4, 4},
    {peSystem5, M, feInvert, false, K, clWindow, clHighlight, clHighlight, 6, 1},
    {peSystem6, M, feInvert, false, K, clWindow, clHighlight, clHighlight, 8, 4},
    {peSystem7, M, feInvert, false, K, clHighlight, clBtnShadow, clWindow, 6, 9},
    {peSystem8, M, feInvert, false, K, clHighlight, clBtnShadow, clBtnFace, 10, 11},
    {peUpLoad1, ceHigh, feInvert, false, K, rgbColor(185, 0, 0), clWindow, clBlack, 1, 6},
    {peUpLoad2, ceHigh, feInvert, false, K, clBtnShadow, clBtnFace, clBlack, 12, 10},
    {peMetalRed, M, feShadowBottomRight, true, clBtnFace, clRed, clWhite, clBlack, 4, 4},
    {peMetalOrange, M, feShadowBottomRight, true, clBtnFace, rgbColor(255, 150, 0), clWhite, clBlack, 4, 4},
    {peMetalYellow, M, feShadowBottomRight, true, clBtnFace, clYellow, clWhite, clBlack, 4, 4},
    {peMetalCyan, M, feShadowBottomRight, true, clBtnFace, clAqua, clWhite, clBlack, 4, 4},
    {peMetalGreen, M, feShadowBottomRight, true, clBtnFace, rgbColor(0, 255, 64), clWhite, clBlack, 4, 4},
    {peMetalLightBlue, M, feShadowBottomRight, true, clBtnFace, rgbColor(127, 212, 255), clWhite, clBlack, 4, 4},
    {peMetalBlue, M, feShadowBottomRight, true, clBtnFace, rgbColor(0, 155, 230), clWhite, clBlack, 4, 4},
    {peMetalViolet, M, feShadowBottomRight, true, clBtnFace, rgbColor(155, 155, 206), clWhite, clBlack, 4, 4},
    {peMetalDarkGray, M, feShadowBottomRight, true, clBtnFace, rgbColor(137, 139, 152), clWhite, clBlack, 4, 4},
    {peMetalGold, M, feShadowBottomRight, true, clBtnFace, rgbColor(255, 204, 129), clWhite, clBlack, 4, 4},
    {peStdRed, M, feInvert, false, K, rgbColor(204, 0, 0), rgbColor(102, 0, 0), clWhite, 6, 1},
    {peStdYellow, M, feInvert, false, K, clYellow, rgbColor(153, 153, 0), clWhite, 6, 1},
    {peStdGreen, M, feInvert, false, K, rgbColor(0, 255, 51), rgbColor(0, 128, 64), clWhite, 6, 1},
    {peStdBlue, M, feInvert, false, K, rgbColor(0, 107, 215), rgbColor(29, 48, 99), clWhite, 6, 1},
};

void applySet(TPCColorStyle& s, const CylStyleSet& v) {
  s.setIntensityRGB(v.intensityRGB);
  s.setIntensity(v.intensity);
  s.setIntensityFactor(v.intensityFactor);
  s.setRangeRGB(v.rangeRGB);
  s.setColorRGB(v.colorRGB);
  s.setColorFactor(v.colorFactor);
  s.setLightAngle(v.lightAngle);
}

}  // namespace

// Numbers outside 1..12 fall back to the first set.
const CylStyleSet& cylStyleSet(int number) { return kSets[(number < 1 || number > 12) ? 0 : number - 1]; }

const CylPreset* cylPreset(TProEffect effect) {
  for (const CylPreset& p : kPresets)
    if (p.effect == effect) return &p;
  return nullptr;
}

void ProgressCylModel::setProEffect(TProEffect v) {
  // The value is stored even when no preset exists, which is how peCustom is set explicitly.
  proEffect_ = v;
  const CylPreset* p = cylPreset(v);
  if (!p) {
    applyingPreset_ = false;
    return;
  }
  // applyingPreset_ stops the setters below from switching ProEffect to peCustom. Hiding the bar
  // makes refresh return early, so the many setters do not each repaint.
  applyingPreset_ = true;
  setVisible(false);
  setCylinderEffect(p->cylinder);
  switch (v) {
    case demoSystem:
      // Only the three demo presets change bevels, border width and text visibility; the others
      // keep the bar's current values.
      setBevelOuter(bvLowered); setBevelInner(bvRaised); setBorderWidth(2); setShowText(true);
      break;
    case demoMetal:
      setBevelOuter(bvNone); setBevelInner(bvLowered); setBorderWidth(2); setShowText(false);
      break;
    case demoSunken:
      setBevelOuter(bvNone); setBevelInner(bvRaised); setBorderWidth(2); setShowText(true);
      break;
    default:
      break;
  }
  // Colours go in before the style sets, because each changed style value calls ReapplyColors,
  // which recomputes factors from these colours.
  setFontColor(clBlack);
  if (p->setsShadow) setFontShadowColor(p->shadow);
  setFontEffect(p->fontEffect);
  setForeColor(p->fore);
  setBackColor(p->back);
  setForeLineColor(p->line);
  setBackBorderColor(clBlack);
  setColor(clBtnFace);
  setBevelColor(clBtnFace);
  // The back style is applied first, then the fore; the numbers are 1-based rows of kSets.
  applySet(*backStyle_, cylStyleSet(p->backSet));
  applySet(*foreStyle_, cylStyleSet(p->foreSet));
  // Showing the bar again calls onVisibleChanged; applyingPreset_ is cleared only after that.
  setVisible(true);
  applyingPreset_ = false;
}

}  // namespace orv
