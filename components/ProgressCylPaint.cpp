// Composition of the cylinder bar in its off-screen image: shading rows (or
// columns), frames and bevels, then plain, shadowed or inverted text.
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>

#include <cmath>
#include <cstdlib>

#include "components/ProgressCylModel.h"

namespace orv {

namespace {

// Resolves c through colorToRgb before taking it apart, and qRgb sets alpha to 255, so every
// colour the bar writes is opaque.
QRgb toQRgb(TColor c) {
  const TColor rgb = colorToRgb(c);
  return qRgb(colorRed(rgb), colorGreen(rgb), colorBlue(rgb));
}

// Fills columns [x0, x1] of one row, held inside the image: the bar writes
// rows directly, so a stray index must never reach memory outside them.
void fillRow(QImage& img, int y, int x0, int x1, QRgb v) {
  // Rows outside the image are skipped and the column range is cut to the image, so x0 = -3, x1 =
  // 2 on a 10-pixel row fills columns 0 to 2. A range that ends before it begins after cutting,
  // such as x0 = 12, writes nothing.
  if (y < 0 || y >= img.height()) return;
  if (x0 < 0) x0 = 0;
  if (x1 >= img.width()) x1 = img.width() - 1;
  if (x0 > x1) return;
  QRgb* row = reinterpret_cast<QRgb*>(img.scanLine(y));
  for (int x = x0; x <= x1; ++x) row[x] = v;
}

void setPixel(QImage& img, int x, int y, QRgb v) {
  if (x < 0 || y < 0 || x >= img.width() || y >= img.height()) return;
  reinterpret_cast<QRgb*>(img.scanLine(y))[x] = v;
}

// Text needs a QGuiApplication for its fonts; under a plain QCoreApplication, or with no
// application object, the text passes are skipped and only the bar is drawn.
bool canDrawText() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

}  // namespace

// The level is |k| times step times ColorFactor plus ColorRGB, so k and -k shade alike; each
// channel scales the level by its own factor, truncates it and clamps it to 0..255. Example: k =
// -3, step 2, ColorFactor 1.5 and ColorRGB 100 give 109, and factors {1, 0.5, 2} give channels
// 109, 54 and 218.
std::uint32_t ProgressCylModel::shade(const TPCColorStyle& s, std::int64_t k, float step,
                                      const std::array<float, 3>& f) const {
  const double base = double(std::llabs(k)) * double(step) * double(s.ColorFactor()) + double(s.ColorRGB());
  int ch[3];
  for (int i = 0; i < 3; ++i) {
    const double v = std::trunc(base * double(f[i]));
    // Clamp in floating point first: a huge value must not overflow the cast.
    ch[i] = v >= 255.0 ? 255 : (v <= 0.0 ? 0 : int(v));
  }
  return qRgb(ch[0], ch[1], ch[2]);
}

// Nothing is drawn until the model is constructed and CalcRects succeeds, and the off-screen image
// is reallocated only when the size has changed. Text goes on last so it lies over the bar and
// frames; the inverted effect replaces plain or shadowed text rather than adding to it.
void ProgressCylModel::Paint() {
  if (!constructed_ || !CalcRects()) return;
  if (offscreen_.width() != width_ || offscreen_.height() != height_)
    offscreen_ = QImage(width_, height_, QImage::Format_RGB32);
  if (orientation_ == pbHorizontal) PaintHorizontal();
  else PaintVertical();
  if (showText_) {
    if (fontEffect_ == feInvert) PaintInvertedText();
    else PaintText();
  }
}

void ProgressCylModel::PaintHorizontal() {
  offscreen_.fill(toQRgb(color_));
  const int f = borderWidth_ + 2 * bevelWidth_;
  const int hI = height_ - 2 * f;
  // The shading index starts at the inner height over the light angle and grows by one per row.
  // Example: height 30, border 1 and bevel 2 give f = 5 and rows 5 to 24; with light angle 4, kF
  // starts at 5.
  std::int64_t kF = std::int64_t(std::trunc(double(hI) / double(foreStyle_->LightAngle())));
  std::int64_t kB = std::int64_t(std::trunc(double(hI) / double(backStyle_->LightAngle())));
  for (int y = f; y <= height_ - f - 1; ++y) {
    fillRow(offscreen_, y, f, fillEnd_, shade(*foreStyle_, kF, rowStep_, foreFactors_));
    // This column was just filled with the foreground and is now overwritten in the line colour,
    // which marks where the filled part ends.
    fillRow(offscreen_, y, fillEnd_, fillEnd_, shade(*foreStyle_, kF, rowStep_, lineFactors_));
    fillRow(offscreen_, y, fillEnd_ + 1, width_ - f - 1, shade(*backStyle_, kB, rowStep_, backFactors_));
    ++kF;
    ++kB;
  }
  PaintFrames();
}

// Shading here varies by column: each column's three colours are computed once, then whole rows
// are copied. Rows from f to fillEnd_ take the background, row fillEnd_ the line colour and the
// rows below it the foreground, so the filled part grows from the bottom.
void ProgressCylModel::PaintVertical() {
  offscreen_.fill(toQRgb(color_));
  const int f = borderWidth_ + 2 * bevelWidth_;
  const int wI = width_ - 2 * f;
  const std::int64_t kF0 = std::int64_t(std::trunc(double(wI) / double(foreStyle_->LightAngle())));
  const std::int64_t kB0 = std::int64_t(std::trunc(double(wI) / double(backStyle_->LightAngle())));
  const int x0 = f, x1 = width_ - f - 1;
  if (x1 < x0) {
    PaintFrames();
    return;
  }
  // One colour per column and part: compute the three column rows once.
  std::vector<QRgb> back(size_t(x1 - x0 + 1)), line(back.size()), fore(back.size());
  for (int x = x0; x <= x1; ++x) {
    back[size_t(x - x0)] = shade(*backStyle_, kB0 + (x - f), columnStep_, backFactors_);
    line[size_t(x - x0)] = shade(*foreStyle_, kF0 + (x - f), columnStep_, lineFactors_);
    fore[size_t(x - x0)] = shade(*foreStyle_, kF0 + (x - f), columnStep_, foreFactors_);
  }
  auto writeRow = [&](int y, const std::vector<QRgb>& src) {
    if (y < 0 || y >= offscreen_.height()) return;
    QRgb* row = reinterpret_cast<QRgb*>(offscreen_.scanLine(y));
    for (int x = std::max(x0, 0); x <= x1 && x < offscreen_.width(); ++x) row[x] = src[size_t(x - x0)];
  };
  for (int y = f; y <= fillEnd_; ++y) writeRow(y, back);
  writeRow(fillEnd_, line);
  for (int y = fillEnd_ + 1; y <= height_ - f - 1; ++y) writeRow(y, fore);
  PaintFrames();
}

// Nested one-pixel rings: left and top edges in the first colour, right and
// bottom edges (with the top-right and bottom-left corners) in the second.
void ProgressCylModel::frame3D(CylRect r, TColor top, TColor bottom, int width) {
  const QRgb t = toQRgb(top), b = toQRgb(bottom);
  // right and bottom lie one past the last pixel. Example: left 0, right 10 and width 2 draw
  // columns 0 and 9, then 1 and 8; a width of 0 or less draws nothing.
  int l = r.left, tp = r.top, rt = r.right - 1, bt = r.bottom - 1;
  for (int i = 0; i < width; ++i) {
    for (int y = tp + 1; y <= bt; ++y) setPixel(offscreen_, l, y, t);
    fillRow(offscreen_, tp, l, rt - 1, t);
    for (int y = tp; y <= bt; ++y) setPixel(offscreen_, rt, y, b);
    fillRow(offscreen_, bt, l, rt, b);
    ++l;
    ++tp;
    --rt;
    --bt;
  }
}

// The cylinder outline is a one-pixel ring in a single colour. A bevel set to bvNone is skipped,
// and the outer bevel goes last, so it wins where rings overlap.
void ProgressCylModel::PaintFrames() {
  frame3D(cylinderRect_, backBorderColor_, backBorderColor_, 1);
  if (bevelInner_ != bvNone) frame3D(innerBevelRect_, innerTopColor_, innerBottomColor_, bevelWidth_);
  if (bevelOuter_ != bvNone) frame3D(outerRect_, outerTopColor_, outerBottomColor_, bevelWidth_);
}

namespace {

struct TextPlacement {
  QFont font;
  QString text;
  int x = 0, y = 0;
  int ascent = 0;
  qreal angle = 0;
};

// Builds the font, measures the text and centres its cell in a w by h area. Left to right, w =
// 100, text width 40, h = 20 and line height 14 give x = 30 and y = 4. Turned by 90 degrees, the
// cell's origin sits on its right side, so x lies th beyond the left margin: w = 20 and th = 14
// give x = 16.
TextPlacement placeText(const CylFont& cf, const QString& text, TFontOrientation fo, int w, int h) {
  TextPlacement p;
  p.font = QFont(cf.name);
  // The size comes from the absolute height and is at least 1, so a negative height gives the same
  // size and 0 gives one pixel.
  p.font.setPixelSize(std::max(1, std::abs(cf.height)));
  p.font.setBold(cf.bold);
  p.font.setItalic(cf.italic);
  p.font.setUnderline(cf.underline);
  p.font.setStrikeOut(cf.strikeOut);
  // Plain pixels: the inverted effect works by exclusive or on whole glyphs.
  p.font.setStyleStrategy(QFont::NoAntialias);
  p.text = text;
  const QFontMetrics fm(p.font);
  const int tw = fm.horizontalAdvance(text), th = fm.height();
  p.ascent = fm.ascent();
  switch (fo) {
    case foLeftToRight:
      p.x = (w - tw) / 2;
      p.y = (h - th) / 2 + 1;
      break;
    case foTopToBottom:
      p.x = th + (w - th) / 2 - 1;
      p.y = (h - tw) / 2;
      p.angle = 90;
      break;
    case foBottomToTop:
      p.x = (w - th) / 2 + 1;
      p.y = tw + (h - tw) / 2;
      p.angle = -90;
      break;
  }
  return p;
}

// Draws the text cell with its top-left corner (in the text's own direction)
// at (x, y), clipped to the image.
void drawCell(QPainter& painter, const TextPlacement& p, int x, int y, QRgb color) {
  // Save and restore keep one cell's pen, translation and rotation from reaching the next; drawing
  // at y = ascent puts the baseline below the cell's top edge.
  painter.save();
  painter.setPen(color);
  painter.translate(x, y);
  painter.rotate(p.angle);
  painter.drawText(0, p.ascent, p.text);
  painter.restore();
}

}  // namespace

// Output is clipped to the outer bevel's rectangle. Any effect other than none first draws a copy
// shifted by shadowOffset_ on both axes in the shadow colour, and the text then goes over it.
void ProgressCylModel::PaintText() {
  if (!canDrawText()) return;
  const TextPlacement p = placeText(font_, shownText(), fontOrientation_, width_, height_);
  QPainter painter(&offscreen_);
  painter.setClipRect(QRect(outerRect_.left, outerRect_.top, outerRect_.right - outerRect_.left,
                            outerRect_.bottom - outerRect_.top));
  painter.setFont(p.font);
  if (fontEffect_ != feNone)
    drawCell(painter, p, p.x + shadowOffset_, p.y + shadowOffset_, toQRgb(fontShadowColor_));
  drawCell(painter, p, p.x, p.y, toQRgb(font_.color));
}

void ProgressCylModel::PaintInvertedText() {
  if (!canDrawText()) return;
  if (!invert_) invert_ = std::make_unique<QImage>();
  if (invert_->width() != width_ || invert_->height() != height_)
    *invert_ = QImage(width_, height_, QImage::Format_RGB32);
  invert_->fill(qRgb(0, 0, 0));
  const TextPlacement p = placeText(font_, shownText(), fontOrientation_, width_, height_);
  {
    QPainter painter(invert_.get());
    painter.setClipRect(QRect(0, 0, width_, height_));
    painter.setFont(p.font);
    drawCell(painter, p, p.x, p.y, qRgb(255, 255, 255));
  }
  // Exclusive or of the glyph mask onto the cylinder picture.
  for (int y = 0; y < height_; ++y) {
    const QRgb* src = reinterpret_cast<const QRgb*>(invert_->constScanLine(y));
    QRgb* dst = reinterpret_cast<QRgb*>(offscreen_.scanLine(y));
    // Where the mask is white every channel flips, and where it is black nothing changes; alpha is
    // forced opaque. Example: 0xFF336699 under a glyph becomes 0xFFCC9966.
    for (int x = 0; x < width_; ++x) dst[x] = (dst[x] ^ (src[x] & 0x00FFFFFFu)) | 0xFF000000u;
  }
}

}  // namespace orv
